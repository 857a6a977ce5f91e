/*
 * Renders one register image into the text outputs: a column-aligned table, CSV on a stream or as
 * one file per sheet, and a JSON object that adds the raw registers and the communication
 * counters. The constructor builds the sheets once, rendered from the registers or left blank when
 * no block was read. Every writer reads those same sheets, so table, CSV and JSON show the same
 * cells. WriteStatistics is static and needs no report.
 */
#include "poller/poll_report.h"

#include "registers/json_text.h"
#include "registers/whole_file.h"

#include <algorithm>
#include <filesystem>

namespace kalvo::poll {

namespace {

// Display width of UTF-8 text: one column per code point.
std::size_t Columns(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "25 °C" (6 bytes, °
    // taking two) is 5 columns; wide or combining characters still count as one each.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Tabs become spaces so a cell cannot push later columns out of line; no other character is
// changed.
std::string OnOneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

// Milliseconds since the clock's epoch, as a plain integer for the JSON.
std::int64_t EpochMs(CommStatisticsRecord::Time time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

} // namespace

// The sheets are made here, once; the decimal separator only matters when the registers are
// rendered.
PollReport::PollReport(const ModbusRegisters& registers, bool anyBlockRead,
                       std::string decimalSeparator)
    : fRegisters(registers),
      fSheets(anyBlockRead ? RegisterSheet::RenderAll(registers, decimalSeparator)
                           : RegisterSheet::BlankAll()) {}

// Two passes per sheet: the first finds each column's widest cell, the second prints the cells
// padded to that width.
void PollReport::WriteTable(std::ostream& out) const {
    for (const RegisterSheet& sheet : fSheets) {
        std::vector<std::size_t> widths(kRegisterColumnCount, 0);
        for (const RegisterSheet::Row& row : sheet.Rows()) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                widths[c] = std::max(widths[c], Columns(row[c]));
            }
        }
        out << sheet.Caption() << '\n';
        for (const RegisterSheet::Row& row : sheet.Rows()) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                out << OnOneLine(row[c]);
                if (c + 1 < row.size()) {
                    // Pads to the column's width plus a two-space gap, e.g. width 7 and cell "abc"
                    // give 7 - 3 + 2 = 6 spaces; the last cell of a row gets none, so lines end
                    // without trailing spaces.
                    out << std::string(widths[c] - Columns(row[c]) + 2, ' ');
                }
            }
            out << '\n';
        }
        out << '\n';
    }
}

void PollReport::WriteCsv(std::ostream& out) const {
    for (const RegisterSheet& sheet : fSheets) {
        // Each sheet's CSV is followed by a CRLF, leaving a blank line between sheets.
        out << sheet.Csv() << "\r\n";
    }
}

void PollReport::WriteJson(std::ostream& out, const CommStatisticsRecord& statistics,
                           const std::string& checksJson) const {
    // Keys in order: registers, tables, statistics, then checks only when given.
    out << "{\n  \"registers\": [";
    for (int i = 0; i < ModbusRegisters::kCount; ++i) {
        out << (i == 0 ? "" : ", ") << fRegisters[i];
    }
    out << "],\n  \"tables\": [";
    for (std::size_t t = 0; t < fSheets.size(); ++t) {
        const auto& rows = fSheets[t].Rows();
        out << (t == 0 ? "\n" : ",\n") << "    {\"caption\": " << JsonString(fSheets[t].Caption())
            << ", \"rows\": [";
        // Row 0 is the header: each later row becomes an object keyed by the header's cells. A
        // sheet holding only its header gives an empty "rows" array.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            out << (r == 1 ? "\n" : ",\n") << "      {";
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                out << (c == 0 ? "" : ", ") << JsonString(rows[0][c]) << ": "
                    << JsonString(rows[r][c]);
            }
            out << '}';
        }
        out << "\n    ]}";
    }
    out << "\n  ],\n  \"statistics\": {\"requests\": " << statistics.Requests
        << ", \"responses\": " << statistics.Responses
        << ", \"timeouts\": " << statistics.NoResponses
        << ", \"unmatched\": " << statistics.Unmatched << ", \"invalid\": " << statistics.Invalid
        << ", \"exceptions\": " << statistics.Exceptions
        << ", \"maxConsecutiveErrors\": " << statistics.MaxConsecErrors
        << ", \"lastRequestMs\": " << EpochMs(statistics.LastRequestTime)
        << ", \"lastResponseMs\": " << EpochMs(statistics.LastResponseTime) << "}";
    // The text goes in as it is, so it must already be a JSON array.
    if (!checksJson.empty()) {
        out << ",\n  \"checks\": " << checksJson;
    }
    out << "\n}\n";
}

// Creates the folder and any missing parents. Every file's name uses the serial number read from
// the first sheet's second row, value column; at() throws std::out_of_range if that sheet has
// fewer than two rows.
std::vector<std::string> PollReport::WriteCsvFiles(const std::string& folder) const {
    std::filesystem::create_directories(folder);
    const std::string& serial = fSheets.front().Rows().at(1).at(kColumnValue);
    std::vector<std::string> paths;
    for (const RegisterSheet& sheet : fSheets) {
        const std::filesystem::path path =
            std::filesystem::path(folder) /
            (RegisterSheet::DefaultExportName(serial, sheet.Caption()) + ".csv");
        WriteFileWhole(path.string(), sheet.Csv());
        paths.push_back(path.string());
    }
    return paths;
}

// The same counters as the JSON's "statistics", without the times, on one line.
void PollReport::WriteStatistics(std::ostream& out, const CommStatisticsRecord& statistics) {
    out << "Requests: " << statistics.Requests << ", responses: " << statistics.Responses
        << ", timeout responses: " << statistics.NoResponses
        << ", unmatched: " << statistics.Unmatched << ", invalid: " << statistics.Invalid
        << ", exceptions: " << statistics.Exceptions
        << ", max consec errors: " << statistics.MaxConsecErrors << '\n';
}

} // namespace kalvo::poll
