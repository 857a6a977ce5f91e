#pragma once

#include "recording/recording_reader.h"
#include "registers/quantity.h"

#include <array>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// A recording of a Run read back, as this program writes it: per wanted quantity, the
// readings in the order of the file, read within the reader's bounds. Cells left empty (the
// quantity's block was not read in that row) give no reading; a value that is no number
// (Unavailable) is a reading without a value (NaN), as the live trend has it. A last row that
// does not end its line, or has fewer cells than the header, was cut while it was written: it
// is left out, the rows before it kept; rows that are no reading are skipped and said.
class RecordedRun {
public:
    struct Reading {
        double Time; // seconds since the epoch
        double Value;
    };

    // Raises std::runtime_error naming the line at fault when `input` is not such a recording.
    static RecordedRun Read(std::istream& input, const std::vector<Quantity>& wanted,
                            RecordingReader::Limits limits = {});
    const std::vector<Reading>& Readings(Quantity quantity) const {
        return fReadings[static_cast<std::size_t>(quantity)];
    }
    std::size_t Rows() const { return fRows; }
    // Why the last row was left out ("Line 12: cut off ..."), or empty: a recording read
    // while it is written, or ended by a full disk, may end inside a row.
    const std::string& CutRow() const { return fCutRow; }
    // "2 rows skipped: Line 7: ..." or empty.
    const std::string& Skipped() const { return fSkipped; }
    // "2026-12-10T14:05:03.120+01:00" as seconds since the epoch.
    static std::optional<double> TimeOf(std::string_view text);
    // A value cell, with a point or a comma: nothing when it is no finite number.
    static std::optional<double> ValueOf(std::string_view text);

private:
    std::array<std::vector<Reading>, static_cast<std::size_t>(kQuantityCount)> fReadings;
    std::size_t fRows = 0;
    std::string fCutRow;
    std::string fSkipped;
};

} // namespace kalvo
