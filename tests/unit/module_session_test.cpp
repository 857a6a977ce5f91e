#include "checks/check_wording.h"
#include "meter_model.h"
#include "session/module_session.h"
#include "session/recording_replay.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kalvo {
namespace {

using Clock = ModuleSession::Clock;
using namespace std::chrono_literals;

// What an acquisition tells a session: a log line, a block read (from the model's image at
// that moment) or a read that failed.
struct Event {
    enum class Kind { Line, Read, Failed } What;
    RegisterBlock Block = RegisterBlock::A;
    std::string Text;
};

Event Read(RegisterBlock block) {
    return {Event::Kind::Read, block, {}};
}
Event Failed(RegisterBlock block, std::string why) {
    return {Event::Kind::Failed, block, std::move(why)};
}

struct Case {
    const char* Name;
    std::vector<Event> Events;
    std::array<bool, 2> Stale;
    std::size_t Rows;
    // Block A then block B, both read: a reading the checks judge.
    int Readings;
    std::vector<std::string> Failures;
    // The phase sequence's verdict once the run has ended.
    Verdict Sequence;
};

std::size_t RowsIn(const std::filesystem::path& path) {
    std::ifstream file(path);
    const auto lines =
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n');
    return lines > 0 ? static_cast<std::size_t>(lines - 1) : 0;
}

Verdict VerdictOf(const std::vector<CheckResult>& results, const std::string& id) {
    const auto found = std::find_if(results.begin(), results.end(),
                                    [&id](const CheckResult& r) { return r.Key() == id; });
    return found == results.end() ? Verdict::NotApplicable : found->Outcome;
}

// Whatever polls the module, the same events leave the same session: its image, the stale
// blocks, the recorded rows, the journal's failures and the verdicts. A failed read makes its
// block stale and breaks the pair it belongs to; a block read again is current.
TEST(ModuleSession, KeepsWhatARunsEventsLeave) {
    const Case cases[] = {
        {"a step",
         {Read(RegisterBlock::A), Read(RegisterBlock::B)},
         {false, false},
         2,
         1,
         {},
         Verdict::Passed},
        {"a run with failed reads",
         {Read(RegisterBlock::A), Read(RegisterBlock::B), Read(RegisterBlock::A),
          Failed(RegisterBlock::B, "Invalid reply"), Failed(RegisterBlock::A, "No reply"),
          Read(RegisterBlock::B), Read(RegisterBlock::A), Read(RegisterBlock::B)},
         {false, false},
         6,
         2,
         {"Block B: Invalid reply", "Block A: No reply"},
         Verdict::Passed},
        {"a run that ends with an error",
         {Read(RegisterBlock::A), Failed(RegisterBlock::B, "Connection refused")},
         {false, false},
         1,
         0,
         {"Block B: Connection refused"},
         Verdict::Waiting},
        {"a block that fails after it was read",
         {Read(RegisterBlock::A), Read(RegisterBlock::B), Read(RegisterBlock::A),
          Failed(RegisterBlock::B, "Invalid reply")},
         {false, true},
         3,
         1,
         {"Block B: Invalid reply"},
         Verdict::Passed},
    };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kalvo_session_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Clock::time_point now = Clock::now();
        sim::MeterModel model({}, now);
        ModuleSession session({"127.0.0.1:1502", "feeder"});
        session.Begin(now, {CheckSettings{}, {Quantity::VoltageL1}, "Modbus/TCP", {}});
        const std::filesystem::path record = folder / (std::string(c.Name) + ".csv");
        session.StartRecording(record.string(), RecordFile::Split::None, ".");
        ModbusRegisters last;
        int readings = 0;
        for (const Event& event : c.Events) {
            now += 500ms;
            const ModbusRegisters image = model.Image(now);
            const BlockSpan& span = SpanOf(event.Block);
            if (event.What == Event::Kind::Read) {
                readings +=
                    session.BlockRead(event.Block, image.Range(span.First, span.Count), now).Reading
                        ? 1
                        : 0;
                last.Store(span.First, image.Range(span.First, span.Count));
            } else {
                session.LogLine(event.Text);
                session.ReadFailed(event.Block, now);
            }
        }
        session.End(now);
        EXPECT_EQ(session.StopRecording(), "");
        for (const BlockSpan& span : kRegisterBlocks) {
            EXPECT_EQ(session.StaleSince(span.Id).has_value(),
                      c.Stale[static_cast<std::size_t>(span.Id)]);
            for (int i = span.First; i < span.First + span.Count; ++i) {
                if (std::none_of(c.Events.begin(), c.Events.end(), [&](const Event& e) {
                        return e.What == Event::Kind::Read && e.Block == span.Id;
                    })) {
                    break;
                }
                ASSERT_EQ(session.Image()[i], last[i]) << i;
            }
        }
        EXPECT_EQ(RowsIn(record), c.Rows);
        EXPECT_EQ(readings, c.Readings);
        ReportData data;
        session.FillReport(data);
        std::vector<std::string> failures;
        for (const ReportData::Event& failure : data.Failures) {
            failures.push_back(failure.Text);
        }
        EXPECT_EQ(failures, c.Failures);
        EXPECT_EQ(data.Connection, "Modbus/TCP");
        ASSERT_EQ(data.Trends.size(), 1U);
        EXPECT_EQ(VerdictOf(session.Checks(), "phase_sequence"), c.Sequence);
        EXPECT_EQ(data.Checks.size(), session.Checks().size());
        EXPECT_EQ(session.SerialNumber(), "12345678");
    }
    std::filesystem::remove_all(folder);
}

// The checks are judged when a reading is complete and the verdicts kept, whether the results
// are kept whole (the window) or not (a fleet): what a scrape or a caption reads is the
// newest reading's, between readings too.
TEST(ModuleSession, VerdictsAreJudgedOncePerReadingAndKept) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "results kept" : "verdicts alone");
        Clock::time_point now = Clock::now();
        sim::MeterModel model({}, now);
        ModuleSession session;
        SessionPlan plan{CheckSettings{}, {}, {}, {}};
        plan.KeepResults = keep;
        session.Begin(now, plan);
        const std::vector<CheckVerdict> waiting = session.Verdicts();
        ASSERT_FALSE(waiting.empty());
        EXPECT_TRUE(std::ranges::none_of(waiting, [](const CheckVerdict& v) {
            return v.Outcome == Verdict::Passed || v.Outcome == Verdict::Failed;
        }));
        const ModbusRegisters image = model.Image(now);
        const BlockSpan& a = SpanOf(RegisterBlock::A);
        const BlockSpan& b = SpanOf(RegisterBlock::B);
        session.BlockRead(RegisterBlock::A, image.Range(a.First, a.Count), now);
        EXPECT_EQ(session.Verdicts(), waiting) << "half a reading is judged by nobody";
        session.BlockRead(RegisterBlock::B, image.Range(b.First, b.Count), now);
        const std::vector<CheckVerdict> judged = session.Verdicts();
        EXPECT_EQ(judged, VerdictsOf(session.Checks()));
        EXPECT_EQ(VerdictOf(session.Checks(), "phase_sequence"), Verdict::Passed);
        session.ReadFailed(RegisterBlock::A, now + 1s);
        EXPECT_EQ(session.Verdicts(), judged) << "a failed read judges nothing anew";
    }
}

// Only values that were read go stale, and they say when they were read: after a failed read
// of their block, and all of them once the module has not answered for long.
TEST(ModuleSession, StaleValuesSayWhenTheyWereRead) {
    const Clock::time_point start = Clock::now();
    const ModbusRegisters image = sim::MeterModel({}, start).Image(start);
    const BlockSpan& a = SpanOf(RegisterBlock::A);
    ModuleSession session;
    session.Begin(start, {});
    session.BlockRead(RegisterBlock::A, image.Range(a.First, a.Count), start + 1s);
    session.ReadFailed(RegisterBlock::B, start + 2s);
    EXPECT_FALSE(session.StaleSince(RegisterBlock::A));
    EXPECT_FALSE(session.StaleSince(RegisterBlock::B)) << "never read, never stale";
    session.Unanswered();
    EXPECT_EQ(session.StaleSince(RegisterBlock::A), start + 1s);
    EXPECT_FALSE(session.StaleSince(RegisterBlock::B));
    session.BlockRead(RegisterBlock::A, image.Range(a.First, a.Count), start + 3s);
    EXPECT_FALSE(session.StaleSince(RegisterBlock::A));
    session.ReadFailed(RegisterBlock::A, start + 4s);
    EXPECT_EQ(session.StaleSince(RegisterBlock::A), start + 3s);
}

// A run begins afresh: what the last one read, judged, failed and counted is gone from its
// report (the statistics since the user's reset go on), and a run that is not judged has no
// verdicts.
TEST(ModuleSession, ARunBeginsAfresh) {
    const Clock::time_point now = Clock::now();
    sim::MeterModel model({}, now);
    const ModbusRegisters image = model.Image(now);
    ModuleSession session;
    session.Begin(now, {CheckSettings{}, {}, {}, {}});
    for (const BlockSpan& span : kRegisterBlocks) {
        session.BlockRead(span.Id, image.Range(span.First, span.Count), now);
    }
    session.ReadFailed(RegisterBlock::A, now);
    session.Statistics().CountRequest();
    session.Statistics().Count(CommLink::Tcp, CommOutcome::Refused);
    ASSERT_TRUE(session.StaleSince(RegisterBlock::A));
    session.Begin(now, {});
    session.Statistics().CountRequest();
    session.Statistics().Count(CommLink::Tcp, CommOutcome::Response);
    EXPECT_FALSE(session.StaleSince(RegisterBlock::A));
    EXPECT_FALSE(session.AnyBlockRead());
    EXPECT_EQ(session.SerialNumber(), "");
    EXPECT_TRUE(session.Checks().empty());
    ReportData data;
    session.FillReport(data);
    EXPECT_TRUE(data.Failures.empty());
    EXPECT_EQ(data.Readings, 0U);
    EXPECT_EQ(data.Statistics.Requests, 1);
    EXPECT_EQ(data.Statistics.NoResponses, 0);
    EXPECT_EQ(data.Statistics.MaxConsecErrors, 0);
    EXPECT_EQ(session.Statistics().Snapshot().Requests, 2);
    EXPECT_EQ(session.Statistics().Snapshot().MaxConsecErrors, 1);
}

// A recorded run judged again from its file gives the live run's verdicts and findings: a
// phase lost for a few seconds, and the decimals changed, over 80 readings; a read that failed
// (no row) is fed as failed.
TEST(RecordingReplay, GivesTheVerdictsOfTheLiveRun) {
    const std::filesystem::path record = std::filesystem::temp_directory_path() /
                                         ("kalvo_replay_" + std::to_string(getpid()) + ".csv");
    Clock::time_point now = Clock::now();
    sim::MeterModel::Settings faults;
    faults.MissingPhase = 2;
    faults.FaultWindowS = {{20.0, 4.0}};
    faults.DecimalsChangeS = 50;
    sim::MeterModel model(faults, now);
    const SessionPlan plan{CheckSettings{}, {Quantity::VoltageL1}, "Modbus/TCP", {}};
    ModuleSession live({"127.0.0.1:1502", "feeder"});
    live.Begin(now, plan);
    live.StartRecording(record.string(), RecordFile::Split::None, ".");
    for (int k = 0; k < 160; ++k) {
        now += 500ms;
        const BlockSpan& span = kRegisterBlocks[static_cast<std::size_t>(k % 2)];
        if (k == 91) {
            live.ReadFailed(span.Id, now);
            continue;
        }
        live.BlockRead(span.Id, model.Image(now).Range(span.First, span.Count), now);
    }
    live.End(now);
    ASSERT_EQ(live.StopRecording(), "");
    ModuleSession again({"127.0.0.1:1502", "feeder"});
    std::ifstream file(record);
    RecordingReader reader(file);
    const RecordingReplay::Outcome outcome = RecordingReplay::Feed(reader, again, plan);
    EXPECT_EQ(outcome.Rows, 159U);
    const std::vector<CheckResult> expected = live.Checks();
    const std::vector<CheckResult> replayed = again.Checks();
    ASSERT_EQ(expected.size(), replayed.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
        EXPECT_EQ(replayed[c].Outcome, expected[c].Outcome) << expected[c].Key();
        EXPECT_EQ(CheckWording::Findings(replayed[c]), CheckWording::Findings(expected[c]))
            << expected[c].Key();
    }
    EXPECT_EQ(VerdictOf(replayed, "voltages"), Verdict::Failed);
    EXPECT_EQ(VerdictOf(replayed, "totalisers_increase"), Verdict::Warning);
    ReportData liveData;
    ReportData replayData;
    live.FillReport(liveData);
    again.FillReport(replayData);
    EXPECT_EQ(replayData.Failures.size(), liveData.Failures.size());
    EXPECT_EQ(replayData.Readings, liveData.Readings);
    std::filesystem::remove(record);
}

} // namespace
} // namespace kalvo
