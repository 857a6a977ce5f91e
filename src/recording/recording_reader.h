#pragma once

#include "registers/quantity.h"
#include "registers/register_block.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace kalvo {

// A recording of a Run read a row at a time, within bounds: a file from elsewhere, of any size
// and shape, is read in time and memory bounded by the limits, whatever it holds. The header
// must be this program's (Time, Block, then quantities of the map, each once): a column it
// does not know is refused by name. A row that is no reading (its time, block or cells), or
// whose time goes back, is skipped and said by its line; a last row that does not end its line
// was cut while it was written.
class RecordingReader {
public:
    struct Limits {
        // A day at a 200 ms interval is 432 000 rows of about 800 bytes: 350 MB.
        std::uint64_t Bytes = 512ull * 1024 * 1024;
        std::size_t Rows = 500'000;
        std::size_t LineBytes = 64 * 1024;
    };
    struct Row {
        std::size_t Line = 0;
        double Time = 0; // seconds since the epoch
        RegisterBlock Block = RegisterBlock::A;
        // The cell of each column, the header's order.
        std::vector<std::string> Cells;
    };
    // The rows skipped whose reasons are kept: the first of them; the count goes on.
    static constexpr std::size_t kSkippedKept = 20;

    // Raises std::runtime_error naming the line (and column) when the header is not a
    // recording's.
    RecordingReader(std::istream& input, Limits limits);
    RecordingReader(std::istream& input) : RecordingReader(input, Limits{}) {}

    // The next reading; none at the end. Raises std::runtime_error when a limit is passed.
    std::optional<Row> Next();
    // The quantity of each column; none for Time and Block.
    const std::vector<std::optional<Quantity>>& Columns() const { return fColumns; }
    // "Line 12: cut off while it was written", or empty.
    const std::string& CutRow() const { return fCutRow; }
    const std::vector<std::string>& Skipped() const { return fSkipped; }
    std::size_t SkippedCount() const { return fSkippedCount; }
    // "3 rows skipped: Line 7: ...; Line 9: ..." or empty.
    std::string SkippedText() const;

private:
    enum class LineEnd { Ended, Unended, TooLong, None };
    LineEnd ReadLine(std::string& line);
    void Skip(std::size_t line, const std::string& why);
    std::optional<Row> RowOf(const std::string& text, bool ended);

    std::istream& fInput;
    Limits fLimits;
    // A line is read into this once, not into a buffer of the line limit made for each.
    std::vector<char> fBuffer;
    std::vector<std::optional<Quantity>> fColumns;
    std::size_t fLine = 0;
    std::size_t fRows = 0;
    std::uint64_t fBytes = 0;
    std::optional<double> fLastTime;
    std::vector<std::string> fSkipped;
    std::size_t fSkippedCount = 0;
    std::string fCutRow;
};

} // namespace kalvo
