#include "poller/module_probe.h"
#include "poller/poll_target.h"
#include "poller/probe_counters.h"
#include "scripted_modbus_server.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>
#include <unistd.h>

namespace kalvo::poll {
namespace {

using test::ScriptedModbusServer;
using namespace std::chrono_literals;

// A probe asks the module itself (the direct unit) unless the query names a gateway's device;
// the unit asked is the one in every request on the wire.
TEST(ModuleProbe, AsksTheUnitItsQueryNames) {
    std::array<std::uint16_t, ModbusRegisters::kCount> image{};
    std::iota(image.begin(), image.end(), std::uint16_t{1});
    ScriptedModbusServer server(ScriptedModbusServer::Serving(image));
    const std::string where = "127.0.0.1:" + std::to_string(server.Port());
    struct Case {
        const char* unit;
        std::uint8_t asked;
    };
    const Case cases[] = {{nullptr, 255}, {"7", 7}, {"255", 255}, {"1", 1}};
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit == nullptr ? "no address" : c.unit);
        ModuleProbe probe(PollTarget::Probed(where, c.unit), {}, 2000ms,
                          std::make_shared<CommStatistics>());
        probe.Run();
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), seen + 2);
        for (; seen < requests.size(); ++seen) {
            EXPECT_EQ(requests[seen][6], c.asked);
        }
        EXPECT_NE(probe.Metrics(MetricsExposition::Format::Prometheus).find("probe_success 1"),
                  std::string::npos);
    }
}

// A module's counters go on from one probe to the next, so that a rate over them means
// something; a module not probed for long, or the oldest when there is no room, is forgotten.
TEST(ProbeCounters, AModulesCountersGoOnBetweenItsProbes) {
    std::array<std::uint16_t, ModbusRegisters::kCount> image{};
    ScriptedModbusServer server(ScriptedModbusServer::Serving(image));
    const PollTarget target =
        PollTarget::Probed("127.0.0.1:" + std::to_string(server.Port()), nullptr);
    ProbeCounters counters;
    const auto now = ProbeCounters::Clock::now();
    for (int probe = 1; probe <= 2; ++probe) {
        ModuleProbe(target, {}, 2000ms, counters.For("m", now)).Run();
    }
    EXPECT_EQ(counters.For("m", now)->Snapshot().Requests, 4);
    EXPECT_EQ(counters.For("m", now + ProbeCounters::kKept)->Snapshot().Requests, 4);
    EXPECT_EQ(counters.For("m", now + 2 * ProbeCounters::kKept + 1s)->Snapshot().Requests, 0);
    // Forgotten when asked for after its time, also between two sweeps of the old ones.
    counters.For("m", now + 3 * ProbeCounters::kKept)->CountRequest();
    counters.For("other", now + 4 * ProbeCounters::kKept);
    EXPECT_EQ(counters.For("m", now + 4 * ProbeCounters::kKept + 30s)->Snapshot().Requests, 0);

    ProbeCounters full;
    for (std::size_t m = 0; m < ProbeCounters::kMostModules; ++m) {
        full.For(std::to_string(m), now + std::chrono::microseconds(m))->CountRequest();
    }
    full.For("one more", now + 1s);
    EXPECT_EQ(full.Size(), ProbeCounters::kMostModules);
    EXPECT_EQ(full.For("1", now + 1s)->Snapshot().Requests, 1) << "a recent one is kept";
    EXPECT_EQ(full.For("0", now + 1s)->Snapshot().Requests, 0) << "the oldest went";
}

TEST(PollTarget, ProbeQueriesAreCheckedAsEveryConnection) {
    for (const auto& [where, unit] : {std::pair<const char*, const char*>{"h:0", nullptr},
                                      {":502", nullptr},
                                      {"h", "0"},
                                      {"h", "256"},
                                      {"h", "x"}}) {
        EXPECT_THROW(PollTarget::Probed(where, unit), std::invalid_argument) << where;
    }
}

// A targets file and the command line name modules as a job file does: one connection type,
// one range of serial addresses, one name-to-file rule.
TEST(PollTarget, TargetsFilesAreReadAndCheckedWhole) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kalvo-targets-" + std::to_string(getpid()));
    struct Case {
        const char* text;
        const char* said; // empty: taken
    };
    const Case cases[] = {
        {"tcp 10.0.0.7 Zähler\ntcp 10.0.0.8 Zöhler\n", ""},
        {"rtu /dev/ttyS0 9600 1,247 a,b\n", ""},
        {"rtu /dev/ttyS0 9600 248\n", "the address takes 1 to 247, not '248'"},
        {"rtu /dev/ttyS0 1200 1\n", "the speed takes 2400"},
        {"tcp 10.0.0.7:70000\n", "the port takes 1 to 65535"},
        {"tcp 10.0.0.7 Meter\ntcp 10.0.0.8 meter\n",
         "modules Meter and meter would write the same files"},
        {"tcp 10.0.0.7 summary\n", "would write the files of the job's summary"},
        {"tcp 10.0.0.7\ntcp 10.0.0.7:502\n", "10.0.0.7:502 is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path) << c.text;
        try {
            const std::vector<PollTarget> targets = PollTarget::ReadFile(path.string());
            PollTarget::CheckUnique(targets);
            EXPECT_STREQ(c.said, "");
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
            EXPECT_STRNE(c.said, "");
        }
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace kalvo::poll
