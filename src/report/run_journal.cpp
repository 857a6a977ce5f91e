/*
 * Collects a run's facts between Start and End: its start and end times, the clocks at the first
 * read of the clock's block, one trend series per followed quantity, and a capped list of failed
 * reads. Fill then copies them into a ReportData. Each series lines up with fQuantities by index.
 */
#include "report/run_journal.h"

#include "checks/check_text.h"
#include "checks/reading_checks.h"
#include "registers/quantity_info.h"
#include "registers/register_map.h"

#include <algorithm>
#include <limits>

namespace kalvo {

void RunJournal::Start(double now, const std::vector<Quantity>& quantities) {
    *this = RunJournal();
    fStarted = now;
    fEnded = now;
    // In map order, however they were picked.
    fQuantities = quantities;
    std::sort(fQuantities.begin(), fQuantities.end());
    // Sized after the sort, so fSeries[i] always belongs to fQuantities[i].
    fSeries.resize(fQuantities.size());
}

void RunJournal::LogLine(const std::string& text) {
    fLastLogLine = text;
}

void RunJournal::BlockRead(RegisterBlock block, double time, const ModbusRegisters& image) {
    fAnyBlockRead = true;
    // Only the first read of the block holding the clock's hour sets both clocks; later reads
    // leave them as they are.
    if (!fComputerClock && RegisterOf(Quantity::ClockHour).Block == block) {
        fComputerClock = time;
        fModuleClock = ReadingChecks::LocalTime(image, Quantity::ClockHour, time);
    }
    for (std::size_t i = 0; i < fQuantities.size(); ++i) {
        if (RegisterOf(fQuantities[i]).Block == block) {
            // A followed quantity the image cannot give a value for is appended as NaN, the same
            // mark a failed read leaves in the trend.
            fSeries[i].Append(time, image.ScaledValue(fQuantities[i])
                                        .value_or(std::numeric_limits<double>::quiet_NaN()));
        }
    }
    fEnded = time;
}

void RunJournal::ReadFailed(RegisterBlock block, double time) {
    for (std::size_t i = 0; i < fQuantities.size(); ++i) {
        if (RegisterOf(fQuantities[i]).Block == block) {
            fSeries[i].Append(time, std::numeric_limits<double>::quiet_NaN());
        }
    }
    // Once kMostFailures entries are kept, further failures are only counted; Fill then adds one
    // closing line at the run's end time, such as "12 later failures are not listed".
    if (fFailures.size() < kMostFailures) {
        fFailures.push_back(
            {time, std::string("Block ") + SpanOf(block).Letter + ": " + fLastLogLine});
    } else {
        ++fFailuresLeftOut;
    }
    fEnded = time;
}

void RunJournal::End(double now) {
    fEnded = now;
}

void RunJournal::Fill(ReportData& data) const {
    data.Started = fStarted;
    data.Ended = fEnded;
    data.ModuleClock = fModuleClock;
    data.ComputerClock = fComputerClock;
    data.AnyBlockRead = fAnyBlockRead;
    data.Failures = fFailures;
    if (fFailuresLeftOut > 0) {
        data.Failures.push_back(
            {fEnded, std::to_string(fFailuresLeftOut) + " later failures are not listed"});
    }
    data.Trends.clear();
    for (std::size_t i = 0; i < fQuantities.size(); ++i) {
        const RegisterDef& def = RegisterOf(fQuantities[i]);
        const QuantityInfo& info = InfoOf(fQuantities[i]);
        data.Trends.push_back({std::string(def.OBIS) + " " + std::string(info.Name),
                               std::string(info.Unit), fSeries[i]});
    }
}

} // namespace kalvo
