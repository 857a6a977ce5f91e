/*
 * Turns a recording's text back into numbers. TimeOf reads a time stamp into seconds since the
 * epoch, and ValueOf reads a value cell. Read runs a RecordingReader over the stream and keeps,
 * for each wanted quantity, the time and value from that quantity's column. The reader decides
 * which lines are rows; Read only matches columns to quantities and copies the reader's cut-row
 * and skipped-row notes into the run.
 */
#include "recording/recorded_run.h"

#include "registers/csv_text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace kalvo {

std::optional<double> RecordedRun::TimeOf(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    int offsetHours = 0, offsetMinutes = 0, consumed = 0;
    char sign = 0;
    const std::string cell(text);
    // The %n count must equal the cell's length, so any text after the offset refuses the cell; %c
    // takes the sign, which must then be '+' or '-'.
    if (std::sscanf(cell.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d%n", &year, &month, &day,
                    &hour, &minute, &second, &millis, &sign, &offsetHours, &offsetMinutes,
                    &consumed) != 10 ||
        static_cast<std::size_t>(consumed) != cell.size() || (sign != '+' && sign != '-')) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // No zone is more than 14 hours from UTC; this program writes no leap second.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59 || offsetHours > 14 ||
        offsetMinutes > 59) {
        return std::nullopt;
    }
    const double days = std::chrono::sys_days(date).time_since_epoch().count();
    // Local time minus its offset is UTC: "14:05:03.120+01:00" gives an offset of 3600, so
    // 13:05:03 UTC is returned, plus 0.12 from the milliseconds.
    const int offset = (sign == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    return days * 86400 + hour * 3600 + minute * 60 + second - offset + millis / 1000.0;
}

// from_chars, not strtod: the user's locale must not decide what a point means.
std::optional<double> RecordedRun::ValueOf(std::string_view text) {
    std::string cell(text);
    // "1,5" and "1.5" both read as 1.5.
    std::replace(cell.begin(), cell.end(), ',', '.');
    double value = 0;
    const char* end = cell.data() + cell.size();
    const auto [stop, error] = std::from_chars(cell.data(), end, value);
    // An empty cell, trailing text such as "1.5V", or an infinite or NaN result all give nothing.
    if (cell.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

RecordedRun RecordedRun::Read(std::istream& input, const std::vector<Quantity>& wanted,
                              RecordingReader::Limits limits) {
    RecordingReader reader(input, limits);
    std::vector<std::pair<Quantity, std::size_t>> columns;
    // Time and Block have no quantity, so they never match; columns not in `wanted` are left out.
    for (std::size_t c = 0; c < reader.Columns().size(); ++c) {
        const std::optional<Quantity> quantity = reader.Columns()[c];
        if (quantity && std::find(wanted.begin(), wanted.end(), *quantity) != wanted.end()) {
            columns.emplace_back(*quantity, c);
        }
    }
    RecordedRun run;
    while (const std::optional<RecordingReader::Row> row = reader.Next()) {
        for (const auto& [quantity, column] : columns) {
            // An empty cell adds no reading, while a cell that is no number adds NaN.
            if (!row->Cells[column].empty()) {
                run.fReadings[static_cast<std::size_t>(quantity)].push_back(
                    {row->Time, ValueOf(row->Cells[column]).value_or(std::nan(""))});
            }
        }
        // Every row the reader returns is counted, even one with no wanted cell filled.
        ++run.fRows;
    }
    run.fCutRow = reader.CutRow();
    run.fSkipped = reader.SkippedText();
    return run;
}

} // namespace kalvo
