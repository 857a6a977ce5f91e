// A module session's work per reading: both blocks taken in, with the run judged; and what a
// view pays to read the verdicts.
#include "meter_model.h"
#include "session/module_session.h"

#include <benchmark/benchmark.h>

namespace kalvo {
namespace {

using Clock = ModuleSession::Clock;

struct Fed {
    Fed() : Model({}, Clock::now()) { Session.Begin(Clock::now(), {CheckSettings{}, {}, {}, {}}); }

    void Reading(Clock::time_point time) {
        const ModbusRegisters image = Model.Image(time);
        for (const BlockSpan& span : kRegisterBlocks) {
            Session.BlockRead(span.Id, image.Range(span.First, span.Count), time);
        }
    }

    sim::MeterModel Model;
    ModuleSession Session;
};

void ReadingTakenIn(benchmark::State& state) {
    Fed fed;
    Clock::time_point time = Clock::now();
    for (auto _ : state) {
        time += std::chrono::seconds(1);
        fed.Reading(time);
    }
}
BENCHMARK(ReadingTakenIn);

void VerdictsRead(benchmark::State& state) {
    Fed fed;
    fed.Reading(Clock::now());
    for (auto _ : state) {
        benchmark::DoNotOptimize(fed.Session.Checks());
    }
}
BENCHMARK(VerdictsRead);

} // namespace
} // namespace kalvo
