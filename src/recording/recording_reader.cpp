/*
 * Reads a recording of a Run a line at a time, within byte, row and line-length limits. The
 * constructor checks the size of a seekable stream, reads the header and matches each column to a
 * quantity. Next then calls ReadLine until RowOf accepts a line as a row, finds a cut last row, or
 * the stream ends. Skip keeps the reasons for the first rows it refuses and counts the rest, for
 * SkippedText. Passing the byte or row limit throws instead of skipping.
 */
#include "recording/recording_reader.h"

#include "recording/recorded_run.h"
#include "recording/run_record.h"
#include "registers/csv_text.h"
#include "registers/utf8_text.h"

#include <deque>
#include <map>
#include <stdexcept>

namespace kalvo {

namespace {

constexpr std::size_t kTimeColumn = 0;
constexpr std::size_t kBlockColumn = 1;
constexpr std::size_t kFirstQuantityColumn = 2;

std::runtime_error Fault(std::size_t line, const std::string& what) {
    return std::runtime_error("Line " + std::to_string(line) + ": " + what);
}

// Appended to, not concatenated: GCC 12 at -O3 takes `"\"" + string` for an overlapping copy.
std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    return quoted.append(Excerpt(text)).append(1, '"');
}

// The quantity of each column: every one of this program's, each at most once.
std::vector<std::optional<Quantity>> ColumnsOf(const std::vector<std::string>& header) {
    const std::vector<std::string> ours = RunRecord::Header();
    // Only the first two columns must equal this program's header; the quantity columns may come
    // in any order, and any subset of them may appear.
    if (header.size() < kFirstQuantityColumn || header[kTimeColumn] != ours[kTimeColumn] ||
        header[kBlockColumn] != ours[kBlockColumn]) {
        throw Fault(1, "not a recording of a Run (its columns do not begin \"Time\", \"Block\")");
    }
    // Rows without a code of their own share a description (the two profiles' stamps): such
    // columns are taken in the map's order.
    std::map<std::string, std::deque<Quantity>> known;
    // A description shared by several quantities maps to a queue of them, so each of its columns
    // takes the next one; repeating a description more often than that is refused below.
    for (std::size_t c = kFirstQuantityColumn; c < ours.size(); ++c) {
        known[ours[c]].push_back(static_cast<Quantity>(c - kFirstQuantityColumn));
    }
    // Time and Block take the first two slots with no quantity, so the indexes here match a row's
    // cells.
    std::vector<std::optional<Quantity>> columns(kFirstQuantityColumn);
    for (std::size_t c = kFirstQuantityColumn; c < header.size(); ++c) {
        const auto found = known.find(header[c]);
        // An unknown name and a name whose quantities are all used up are refused alike.
        if (found == known.end() || found->second.empty()) {
            throw Fault(1, "column " + std::to_string(c + 1) + " " + Quoted(header[c]) +
                               " is no quantity of the register map, or one named before");
        }
        columns.push_back(found->second.front());
        found->second.pop_front();
    }
    return columns;
}

} // namespace

RecordingReader::RecordingReader(std::istream& input, Limits limits)
    : fInput(input), fLimits(limits), fBuffer(fLimits.LineBytes + 2) {
    // A file says its size: one past the limit is refused before it is read.
    const std::istream::pos_type start = fInput.tellg();
    // A stream that cannot seek (tellg gives -1) skips this check; the running count in ReadLine
    // still bounds it.
    if (start != std::istream::pos_type(-1) && fInput.seekg(0, std::ios::end)) {
        const auto size = static_cast<std::uint64_t>(fInput.tellg() - start);
        fInput.seekg(start);
        if (size > fLimits.Bytes) {
            throw std::runtime_error("the recording is " + std::to_string(size) +
                                     " bytes, more than the " + std::to_string(fLimits.Bytes) +
                                     " bytes a recording is read to");
        }
    }
    // Clears any failure state left by the seeks, so the header is read from a clean stream.
    fInput.clear();
    std::string header;
    const LineEnd end = ReadLine(header);
    if (end == LineEnd::None) {
        throw Fault(1, "the file is empty");
    }
    if (end == LineEnd::TooLong) {
        throw Fault(1, "longer than " + std::to_string(fLimits.LineBytes) +
                           " bytes: not a recording of a Run");
    }
    fLine = 1;
    fColumns = ColumnsOf(CsvCells(header));
}

// At most the line limit is kept of a line; a longer one is read past, its bytes counted.
RecordingReader::LineEnd RecordingReader::ReadLine(std::string& line) {
    fInput.getline(fBuffer.data(), static_cast<std::streamsize>(fBuffer.size()));
    auto read = static_cast<std::uint64_t>(fInput.gcount());
    const bool eof = fInput.eof();
    // Filled without meeting the line's end.
    const bool tooLong = fInput.fail() && !eof;
    // gcount also counts the newline, which getline consumes but does not store, so an ended line
    // drops one byte; at the end of the stream, or for an overlong line, no newline was read.
    line.assign(fBuffer.data(), tooLong || eof ? read : read - 1);
    if (tooLong) {
        fInput.clear();
        // The rest of a long line is discarded up to its newline, but never more bytes than remain
        // within the overall limit; those bytes count toward fBytes too.
        fInput.ignore(static_cast<std::streamsize>(fLimits.Bytes - std::min(fLimits.Bytes, fBytes)),
                      '\n');
        read += static_cast<std::uint64_t>(fInput.gcount());
    }
    fBytes += read;
    // With Bytes 100 and 95 read so far, a 10-byte line makes 105 and throws, naming the line
    // being read.
    if (fBytes > fLimits.Bytes) {
        throw Fault(fLine + 1,
                    "past the " + std::to_string(fLimits.Bytes) + " bytes a recording is read to");
    }
    if (tooLong) {
        return LineEnd::TooLong;
    }
    // Nothing read at the end of the stream means no more lines; a last line with no newline is
    // Unended.
    if (eof && read == 0) {
        return LineEnd::None;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return eof ? LineEnd::Unended : LineEnd::Ended;
}

void RecordingReader::Skip(std::size_t line, const std::string& why) {
    if (fSkipped.size() < kSkippedKept) {
        fSkipped.push_back("Line " + std::to_string(line) + ": " + why);
    }
    ++fSkippedCount;
}

std::optional<RecordingReader::Row> RecordingReader::Next() {
    std::string text;
    for (;;) {
        const LineEnd end = ReadLine(text);
        if (end == LineEnd::None) {
            return std::nullopt;
        }
        ++fLine;
        // An overlong line is noted and skipped, and it does not count toward the row limit.
        if (end == LineEnd::TooLong) {
            Skip(fLine, "longer than " + std::to_string(fLimits.LineBytes) + " bytes");
            continue;
        }
        // Blank lines, such as one at the end of the file, are passed over without a note.
        if (text.empty()) {
            continue;
        }
        // RowOf returns nothing both for a skipped line and for a cut one; only a cut line, marked
        // in fCutRow, ends the reading.
        if (std::optional<Row> row = RowOf(text, end == LineEnd::Ended); row || !fCutRow.empty()) {
            return row;
        }
    }
}

std::optional<RecordingReader::Row> RecordingReader::RowOf(const std::string& text, bool ended) {
    Row row{fLine, 0, RegisterBlock::A, CsvCells(text)};
    // Peeking at the end of the stream shows that this line is the file's last.
    const bool last = fInput.peek() == std::char_traits<char>::eof();
    // A line without its newline, or a last line short of cells, counts as cut; a short line
    // before the end is only skipped below.
    if (!ended || (last && row.Cells.size() < fColumns.size())) {
        fCutRow = "Line " + std::to_string(fLine) + ": cut off while it was written";
        return std::nullopt;
    }
    if (row.Cells.size() != fColumns.size()) {
        Skip(fLine, std::to_string(row.Cells.size()) + " cells, the header has " +
                        std::to_string(fColumns.size()));
        return std::nullopt;
    }
    const std::optional<double> time = RecordedRun::TimeOf(row.Cells[kTimeColumn]);
    const std::string& block = row.Cells[kBlockColumn];
    if (!time || (block != "A" && block != "B")) {
        Skip(fLine, time ? Quoted(block) + " is no block"
                         : Quoted(row.Cells[kTimeColumn]) + " is not a time");
        return std::nullopt;
    }
    // Equal times are kept; only a time earlier than the last accepted row's time is skipped.
    if (fLastTime && *time < *fLastTime) {
        Skip(fLine, row.Cells[kTimeColumn] + " is before the row before it");
        return std::nullopt;
    }
    // Only accepted rows count toward the limit, and the check comes before the row is returned.
    if (++fRows > fLimits.Rows) {
        throw Fault(fLine, "more than the " + std::to_string(fLimits.Rows) +
                               " rows a recording is read to");
    }
    fLastTime = time;
    row.Time = *time;
    row.Block = block == "A" ? RegisterBlock::A : RegisterBlock::B;
    return row;
}

std::string RecordingReader::SkippedText() const {
    if (fSkippedCount == 0) {
        return {};
    }
    std::string text =
        std::to_string(fSkippedCount) + (fSkippedCount == 1 ? " row skipped: " : " rows skipped: ");
    for (std::size_t k = 0; k < fSkipped.size(); ++k) {
        text += (k == 0 ? "" : "; ") + fSkipped[k];
    }
    // The ellipsis shows that more rows were skipped than reasons were kept.
    return text + (fSkippedCount > fSkipped.size() ? "; …" : "");
}

} // namespace kalvo
