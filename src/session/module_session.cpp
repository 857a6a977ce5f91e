/*
 * Holds one module's run behind a single mutex. The acquisition thread calls Begin, BlockRead,
 * ReadFailed, Unanswered and End, and each of these updates the image, the staleness flags, the
 * reading assembler, the checks and the journal under the lock, so a view calling ImageCopy,
 * StaleSince, Checks, Verdicts or FillReport never sees them half updated. Methods ending in
 * Locked expect the caller to hold fMutex already. Begin sets the plan that decides whether
 * readings are judged and whether whole results are kept.
 */
#include "session/module_session.h"

#include "registers/quantity.h"

namespace kalvo {

ModuleSession::ModuleSession(ModuleIdentity identity) : fIdentity(std::move(identity)) {}

double ModuleSession::Seconds(Clock::time_point time) {
    // Seconds since the clock's epoch as a double: the unit the journal and the reading assembler
    // work in.
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

void ModuleSession::Begin(Clock::time_point now, SessionPlan plan) {
    std::lock_guard lock(fMutex);
    fPlan = std::move(plan);
    fStale = {};
    fRead = {};
    fAnyBlockRead = false;
    fAssembler = ReadingAssembler();
    // A plan without check settings leaves fChecks empty, and the run's readings are counted but
    // not judged.
    fChecks = fPlan.Checks ? std::make_unique<ModuleChecks>(*fPlan.Checks) : nullptr;
    // Runs after fChecks is replaced, so the kept verdicts and results are those of the new plan,
    // not the previous run's.
    JudgeLocked();
    fReadings = 0;
    fStatistics.BeginRun();
    fJournal.Start(Seconds(now), fPlan.Trends);
}

void ModuleSession::Fill() {
    std::lock_guard lock(fMutex);
    fImage.Fill();
}

void ModuleSession::LogLine(const std::string& text) {
    std::lock_guard lock(fMutex);
    fJournal.LogLine(text);
}

// The recording and the report's trends take the same time for a reading, so a recording
// loaded back shows the points the report drew.
ModuleSession::Outcome ModuleSession::BlockRead(RegisterBlock block,
                                                std::span<const std::uint16_t> registers,
                                                Clock::time_point time) {
    std::lock_guard lock(fMutex);
    Outcome outcome;
    // Stored at the block's first address before anything else reads the image, so the recorder,
    // journal and assembler all see this block's new values.
    fImage.Store(SpanOf(block).First, registers);
    fStale[static_cast<std::size_t>(block)] = false;
    fRead[static_cast<std::size_t>(block)] = true;
    fReadAt[static_cast<std::size_t>(block)] = time;
    fAnyBlockRead = true;
    outcome.RecordingStopped = fRecorder.Write(time, block, fImage);
    const double seconds = Seconds(time);
    fJournal.BlockRead(block, seconds, fImage);
    // The assembler gives a reading only once both blocks of a cycle are in. Every reading is
    // counted even when the run is not judged, but only a judged one sets Outcome.Reading.
    if (const std::optional<MeterReading> reading = fAssembler.BlockRead(block, seconds, fImage);
        reading) {
        ++fReadings;
        if (fChecks) {
            KeepLocked(fChecks->Add(*reading));
            outcome.Reading = true;
        }
    }
    return outcome;
}

// Only values that were read can go stale.
void ModuleSession::ReadFailed(RegisterBlock block, Clock::time_point time) {
    std::lock_guard lock(fMutex);
    // A block not yet read in this run stays not stale; a block read before turns stale, and
    // StaleSince then gives the time of its last good read.
    fStale[static_cast<std::size_t>(block)] = fRead[static_cast<std::size_t>(block)];
    // The journal records the failure with the newest log line as its reason.
    fJournal.ReadFailed(block, Seconds(time));
    fAssembler.BlockFailed();
    if (fChecks) {
        fChecks->Break();
    }
}

void ModuleSession::Unanswered() {
    std::lock_guard lock(fMutex);
    // Stale now matches read exactly: every block read in this run turns stale, and the rest stay
    // as they are.
    fStale = fRead;
}

void ModuleSession::End(Clock::time_point now) {
    std::lock_guard lock(fMutex);
    fJournal.End(Seconds(now));
}

void ModuleSession::StartRecording(std::string path, RecordFile::Split split,
                                   std::string decimalSeparator, std::chrono::milliseconds hold) {
    std::lock_guard lock(fMutex);
    fRecorder.Start(std::move(path), split, std::move(decimalSeparator), hold);
}

std::string ModuleSession::StopRecording() {
    std::lock_guard lock(fMutex);
    return fRecorder.Stop();
}

bool ModuleSession::Recording() const {
    std::lock_guard lock(fMutex);
    return fRecorder.Recording();
}

ModbusRegisters ModuleSession::ImageCopy() const {
    std::lock_guard lock(fMutex);
    return fImage;
}

std::optional<ModuleSession::Clock::time_point>
ModuleSession::StaleSince(RegisterBlock block) const {
    std::lock_guard lock(fMutex);
    const auto b = static_cast<std::size_t>(block);
    return fStale[b] ? std::optional(fReadAt[b]) : std::nullopt;
}

bool ModuleSession::WasRead(RegisterBlock block) const {
    std::lock_guard lock(fMutex);
    return fRead[static_cast<std::size_t>(block)];
}

bool ModuleSession::AnyBlockRead() const {
    std::lock_guard lock(fMutex);
    return fAnyBlockRead;
}

std::string ModuleSession::SerialNumber() const {
    std::lock_guard lock(fMutex);
    return SerialNumberLocked();
}

std::string ModuleSession::SerialNumberLocked() const {
    const std::optional<double> serial =
        fAnyBlockRead ? fImage.Value(Quantity::SerialNumber) : std::nullopt;
    return serial ? std::to_string(static_cast<std::uint32_t>(*serial)) : std::string();
}

std::vector<CheckResult> ModuleSession::Checks() const {
    std::lock_guard lock(fMutex);
    return ChecksLocked();
}

std::vector<CheckVerdict> ModuleSession::Verdicts() const {
    std::lock_guard lock(fMutex);
    return fVerdicts;
}

std::vector<CheckResult> ModuleSession::ChecksLocked() const {
    // When results are kept, or the run is not judged, the stored ones are returned; otherwise the
    // checks produce their results again on each call.
    if (!fChecks || fPlan.KeepResults) {
        return fResults;
    }
    return fChecks->Results();
}

// At the start, every check waiting.
void ModuleSession::JudgeLocked() {
    KeepLocked(fChecks ? fChecks->Results() : std::vector<CheckResult>());
}

// Once per reading, on the thread that feeds the session: a refresh, a report or a scrape
// reads what was judged.
void ModuleSession::KeepLocked(std::vector<CheckResult> results) {
    fVerdicts = VerdictsOf(results);
    // Verdicts are kept for every reading; the full results only when the plan keeps them.
    fResults = fPlan.KeepResults ? std::move(results) : std::vector<CheckResult>();
}

void ModuleSession::FillReport(ReportData& data) const {
    std::lock_guard lock(fMutex);
    // The journal fills its fields first, and the session's own fields are set alongside them.
    fJournal.Fill(data);
    data.Image = fImage;
    data.Serial = SerialNumberLocked();
    data.Checks = ChecksLocked();
    data.Connection = fPlan.Connection;
    data.Settings = fPlan.Settings;
    data.Statistics = fStatistics.RunSnapshot();
    data.Readings = fReadings;
}

} // namespace kalvo
