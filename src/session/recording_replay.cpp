/*
 * Replays a recording through a ModuleSession. Each row is turned back into the raw registers of
 * its block in one image kept across rows. It is then fed to BlockRead at the row's time. When the
 * same block comes twice running, a ReadFailed of the other block is fed first. The session's run
 * begins at the first row and ends at the last.
 */
#include "session/recording_replay.h"

#include "recording/recorded_run.h"
#include "registers/register_map.h"

namespace kalvo {

ModuleSession::Clock::time_point RecordingReplay::At(double seconds) {
    // Seconds are converted to the clock's own duration type, and duration_cast drops any part
    // finer than one tick.
    return ModuleSession::Clock::time_point(
        std::chrono::duration_cast<ModuleSession::Clock::duration>(
            std::chrono::duration<double>(seconds)));
}

// The row's block as the module sent it: each value encoded again (the recording writes them
// whole), Unavailable and the words between the rows as the fill value.
void RecordingReplay::Take(const RecordingReader::Row& row,
                           const std::vector<std::optional<Quantity>>& columns,
                           ModbusRegisters& image) {
    const BlockSpan& span = SpanOf(row.Block);
    const std::vector<std::uint16_t> fill(static_cast<std::size_t>(span.Count),
                                          ModbusRegisters::kFillValue);
    // The block is reset to the fill value first, so words no column covers, and cells without a
    // value, do not keep an earlier row's data.
    image.Store(span.First, fill);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Columns with no known quantity, and quantities of the other block, are skipped.
        if (!columns[c] || RegisterOf(*columns[c]).Block != row.Block) {
            continue;
        }
        if (const std::optional<double> value = RecordedRun::ValueOf(row.Cells[c])) {
            image.Put(*columns[c], *value);
        }
    }
}

RecordingReplay::Outcome RecordingReplay::Feed(RecordingReader& reader, ModuleSession& session,
                                               const SessionPlan& plan) {
    Outcome outcome;
    ModbusRegisters image;
    image.Fill();
    std::optional<RegisterBlock> last;
    while (const std::optional<RecordingReader::Row> row = reader.Next()) {
        if (outcome.Rows++ == 0) {
            outcome.First = row->Time;
            session.Begin(At(row->Time), plan);
        }
        // For example, rows A, B, B, A feed a failed read of A just before the second B, at that
        // B's time.
        if (last == row->Block) {
            session.ReadFailed(row->Block == RegisterBlock::A ? RegisterBlock::B : RegisterBlock::A,
                               At(row->Time));
        }
        Take(*row, reader.Columns(), image);
        const BlockSpan& span = SpanOf(row->Block);
        // The session gets the block's whole register range from the image, as a live read would
        // give it.
        session.BlockRead(row->Block, image.Range(span.First, span.Count), At(row->Time));
        last = row->Block;
        outcome.Last = row->Time;
    }
    if (outcome.Rows > 0) {
        session.End(At(outcome.Last));
    }
    return outcome;
}

} // namespace kalvo
