/*
 * Tests CommStatistics, which tallies the outcome of each exchange per link and takes each record
 * through Snapshot. Play gives the counter a clock that reads a captured second, so every outcome
 * it plays carries a known time. With that clock, the error-run test can check when the longest
 * run started and ended. Other tests pin down which counters each outcome bumps on each link, and
 * what Reset clears.
 */
#include "registers/comm_statistics.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace kalvo {
namespace {

using Time = CommStatisticsRecord::Time;

// Plays a sequence of outcomes ('E' error, 'G' good reply) at seconds 1, 2, 3, ...
CommStatisticsRecord Play(const std::string& outcomes) {
    // The second is raised before each Count, so the first outcome is stamped at second 1 and the
    // n-th at second n.
    int second = 0;
    // The lambda captures second by reference, so each Count sees the value raised just before it.
    CommStatistics statistics([&second] { return Time(std::chrono::seconds(second)); });
    for (char outcome : outcomes) {
        ++second;
        statistics.Count(CommLink::Rtu,
                         outcome == 'E' ? CommOutcome::TimedOut : CommOutcome::Response);
    }
    return statistics.Snapshot();
}

TEST(CommStatistics, TracksRunsOfConsecutiveErrors) {
    struct Case {
        const char* outcomes;
        int consec;
        int max;
        int maxStart;
        int maxEnd;
    };
    // "EEEGEE" runs errors over seconds 1 to 3, the G ends that run, and the last two errors leave
    // ConsecErrors at 2 under a maximum of 3 spanning 1 to 3. With nothing played, both times stay
    // at zero seconds.
    const Case cases[] = {
        {"EEEGEE", 2, 3, 1, 3}, {"EEGE", 1, 2, 1, 2},
        {"EEGEE", 2, 2, 1, 2}, // an equal run keeps the first
        {"GEEEE", 4, 4, 2, 5},  {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CommStatisticsRecord r = Play(c.outcomes);
        EXPECT_EQ(r.ConsecErrors, c.consec) << c.outcomes;
        EXPECT_EQ(r.MaxConsecErrors, c.max) << c.outcomes;
        EXPECT_EQ(r.MaxRunStart, Time(std::chrono::seconds(c.maxStart))) << c.outcomes;
        EXPECT_EQ(r.MaxRunEnd, Time(std::chrono::seconds(c.maxEnd))) << c.outcomes;
    }
}

// What each outcome adds to, on each link: the one table every acquisition counts through.
TEST(CommStatistics, EachOutcomeCountsAsItsLinkSays) {
    struct Case {
        CommLink link;
        CommOutcome outcome;
        // Responses, NoResponses, Unmatched, Exceptions, Invalid, ConsecErrors
        std::array<int, 6> counts;
    };
    using O = CommOutcome;
    const CommLink tcp = CommLink::Tcp;
    const CommLink rtu = CommLink::Rtu;
    // The link changes the tally: a Tcp timeout is a missing response but does not extend an error
    // run, while an Rtu timeout does. A Tcp exception or unmatched reply also counts as no
    // response. An Rtu exception counts only under Exceptions.
    const Case cases[] = {
        {tcp, O::Response, {1, 0, 0, 0, 0, 0}},  {tcp, O::TimedOut, {0, 1, 0, 0, 0, 0}},
        {tcp, O::Refused, {0, 1, 0, 0, 0, 1}},   {tcp, O::Unmatched, {0, 1, 1, 0, 0, 1}},
        {tcp, O::Exception, {0, 1, 0, 0, 1, 1}}, {tcp, O::Invalid, {0, 1, 0, 0, 0, 1}},
        {rtu, O::Response, {1, 0, 0, 0, 0, 0}},  {rtu, O::TimedOut, {0, 1, 0, 0, 0, 1}},
        {rtu, O::Refused, {0, 1, 0, 0, 0, 1}},   {rtu, O::Unmatched, {0, 0, 1, 0, 0, 1}},
        {rtu, O::Exception, {0, 0, 0, 1, 0, 1}}, {rtu, O::Invalid, {0, 0, 0, 0, 1, 1}},
        {rtu, O::PortLost, {0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        CommStatistics statistics;
        statistics.Count(c.link, c.outcome);
        const CommStatisticsRecord r = statistics.Snapshot();
        const std::array<int, 6> counts = {r.Responses,  r.NoResponses, r.Unmatched,
                                           r.Exceptions, r.Invalid,     r.ConsecErrors};
        EXPECT_EQ(counts, c.counts)
            << (c.link == tcp ? "tcp " : "rtu ") << static_cast<int>(c.outcome);
        // After a single Count on a fresh counter, the run record and the user's record must agree
        // field by field.
        EXPECT_EQ(r, statistics.RunSnapshot()) << "the run counts as the user's record does";
    }
}

TEST(CommStatistics, ResetClearsEverything) {
    CommStatistics statistics;
    // The last outcome played is Exception, so LastWasError holds before the reset.
    statistics.CountRequest();
    for (CommOutcome outcome :
         {CommOutcome::Response, CommOutcome::TimedOut, CommOutcome::Unmatched,
          CommOutcome::Invalid, CommOutcome::Exception}) {
        statistics.Count(CommLink::Rtu, outcome);
    }
    EXPECT_EQ(statistics.Snapshot().Requests, 1);
    EXPECT_TRUE(statistics.Snapshot().LastWasError);
    statistics.Reset();
    const CommStatisticsRecord r = statistics.Snapshot();
    // One sum checks all the counters at once.
    EXPECT_EQ(r.Requests + r.Responses + r.NoResponses + r.Unmatched + r.Invalid + r.Exceptions +
                  r.MaxConsecErrors + r.ConsecErrors,
              0);
    EXPECT_EQ(r.LastRequestTime, Time{});
    EXPECT_FALSE(r.LastWasError);
}

} // namespace
} // namespace kalvo
