/*
 * Builds the commissioning report as one self-contained HTML page, with inline style, inline SVG
 * pictures, and every value formatted to its resolution with the job's decimal separator. Html
 * puts the checks in verdict order and joins the sections into one <main> string: the header with
 * acceptance and findings, then checks, phasors, trends, communication and the register tables.
 * The footer carries that string's SHA-256, and DataSection cuts the same bytes back out of a
 * saved page so the hash can be compared. Text from the job and the meter passes through
 * MarkupText before it enters markup.
 */
#include "report/commissioning_report.h"

#include "checks/acceptance.h"
#include "checks/check_text.h"
#include "checks/check_wording.h"
#include "checks/verdict_counts.h"
#include "registers/markup_text.h"
#include "registers/register_map.h"
#include "registers/register_sheet.h"
#include "registers/resolution.h"
#include "registers/value_text.h"
#include "report/phasor_picture.h"
#include "report/sha256.h"
#include "report/trend_picture.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <span>
#include <sstream>

namespace kalvo {

namespace {

// Inlined in the page's head, so the file needs nothing beside it. The print rules set A4 pages,
// repeat table headers on each page, keep rows and figures whole, and start each .page section on
// a new sheet.
constexpr std::string_view kStyle = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #111;
       max-width: 186mm; margin: 1em auto; }
h1 { font-size: 16pt; margin: 0 0 4pt; }
h2 { font-size: 13pt; margin: 14pt 0 4pt; break-after: avoid; }
h3 { font-size: 10pt; margin: 8pt 0 2pt; break-after: avoid; }
table { border-collapse: collapse; margin: 2pt 0 6pt; }
table.checks, table.registers { width: 100%; }
.checks { font-size: 9pt; }
th, td { border: 1px solid #bbb; padding: 1pt 4pt; text-align: left; vertical-align: top; }
th { background: #eee; }
thead { display: table-header-group; }
tr, figure { break-inside: avoid; }
figure { margin: 0 0 6pt; }
svg { max-width: 100%; height: auto; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 11px; }
.summary { font-size: 12pt; font-weight: bold; margin: 4pt 0; }
.acceptance { font-size: 18pt; font-weight: bold; margin: 6pt 0 2pt; padding: 4pt 8pt; }
.accepted { background: #d8f0d8; }
.not-accepted { background: #f8d0d0; }
.incomplete { background: #fbe8b0; }
.advice { color: #333; }
table.signatures { width: 100%; margin-top: 10pt; }
table.signatures td { height: 14mm; width: 25%; }
.findings li { margin: 1pt 0; }
.failed { background: #f8d0d0; }
.warning { background: #fbe8b0; }
.passed { background: #d8f0d8; }
.registers { font-size: 7.5pt; }
.registers td, .registers th { padding: 0 3pt; }
.page { break-before: page; }
footer { margin-top: 12pt; font-size: 8pt; color: #444; overflow-wrap: anywhere; }
@page { size: A4; margin: 14mm 12mm; }
@media print { body { margin: 0; max-width: none; } }
)";

// Whether the module's serial number was read.
bool Read(const ReportData& data) {
    // SerialText gives "module" when no serial could be shown, so any other text counts as read.
    return CommissioningReport::SerialText(data) != "module";
}

// Fractions are floored before formatting, so a time is never shown later than it happened.
std::string Time(double seconds) {
    return CheckText::LocalTime(std::floor(seconds));
}

// `text` is escaped, while `tag` and `cls` are written into the markup as they are.
std::string Cell(std::string_view tag, std::string_view text, std::string_view cls = {}) {
    std::string cell = "<" + std::string(tag);
    if (!cls.empty()) {
        cell += " class=\"" + std::string(cls) + "\"";
    }
    return cell + ">" + MarkupText(text) + "</" + std::string(tag) + ">";
}

// Every cell of the row gets the same tag: "td" for body rows, "th" for header rows.
std::string Row(std::span<const std::string_view> cells, std::string_view tag = "td") {
    std::string row = "<tr>";
    for (const std::string_view cell : cells) {
        row += Cell(tag, cell);
    }
    return row + "</tr>\n";
}

// Lets a call list its cells in braces, as most rows here do.
std::string Row(std::initializer_list<std::string_view> cells, std::string_view tag = "td") {
    return Row(std::span<const std::string_view>(cells.begin(), cells.size()), tag);
}

// For rows built at run time, such as the phasor table's, whose cell count depends on the ratios.
std::string Row(const std::vector<std::string>& cells, std::string_view tag = "td") {
    const std::vector<std::string_view> views(cells.begin(), cells.end());
    return Row(std::span<const std::string_view>(views), tag);
}

// The column names come from CheckWording::Headers, as each row's cells come from
// CheckWording::Cells.
std::string HeaderRow() {
    std::string row = "<tr>";
    for (const std::string_view name : CheckWording::Headers()) {
        row += Cell("th", name);
    }
    return row + "</tr>\n";
}

// Sort key for the report: failures first, then warnings, passes, checks still waiting and those
// that do not apply. A value outside the enumeration sorts last.
int Rank(Verdict verdict) {
    switch (verdict) {
    case Verdict::Failed:
        return 0;
    case Verdict::Warning:
        return 1;
    case Verdict::Passed:
        return 2;
    case Verdict::Waiting:
        return 3;
    case Verdict::NotApplicable:
        return 4;
    }
    return 5;
}

// Stable, so checks of one verdict keep the order the job gave them: failures A then B stay A then
// B.
std::vector<CheckResult> FailuresFirst(std::vector<CheckResult> checks) {
    std::stable_sort(checks.begin(), checks.end(), [](const CheckResult& a, const CheckResult& b) {
        return Rank(a.Outcome) < Rank(b.Outcome);
    });
    return checks;
}

// Empty when no block was read at all, so an unread meter leaves blank cells rather than error
// texts. A decoded value is formatted to its resolution; otherwise the register's own text is
// shown, such as the unavailable text.
std::string ValueText(const ReportData& data, Quantity quantity) {
    if (!data.AnyBlockRead) {
        return "";
    }
    if (const std::optional<double> value = data.Image.Value(quantity)) {
        return Resolution::Text(*value, quantity, &data.Image, data.DecimalSeparator);
    }
    const RegisterDef& def = RegisterOf(quantity);
    return RegisterValueText(data.Image, def.Decoder, def.Index, data.DecimalSeparator);
}

// What failed and why, and what it usually means in the field, before anything else.
std::string Findings(const std::vector<CheckResult>& checks) {
    std::string list;
    for (const CheckResult& check : checks) {
        // Only failures and warnings are listed. The verdict text serves both as the span's class,
        // which the style colours, and as its visible word.
        if (check.Outcome == Verdict::Failed || check.Outcome == Verdict::Warning) {
            list +=
                "<li><span class=\"" + std::string(VerdictText(check.Outcome)) + "\">" +
                MarkupText(VerdictText(check.Outcome)) + "</span> " + MarkupText(check.Title()) +
                (check.Findings.empty() ? "" : ": " + MarkupText(CheckWording::Findings(check))) +
                (check.Meaning().empty() ? ""
                                         : "<br><span class=\"advice\">What it usually means: " +
                                               MarkupText(check.Meaning()) + "</span>") +
                "</li>\n";
        }
    }
    // Gives no list at all when nothing failed or warned, rather than an empty ul.
    return list.empty() ? "" : "<ul class=\"findings\">\n" + list + "</ul>\n";
}

// Acceptance weighs the checks, the readings and whether the run was cut short. Its Key is added
// as a class next to "acceptance", so a key that matches a style rule gets that rule's background.
std::string Overall(const ReportData& data) {
    const Acceptance acceptance = Acceptance::Of(data.Checks, data.Readings, data.CutShort);
    return "<p class=\"acceptance " + std::string(Acceptance::Key(acceptance.Result())) + "\">" +
           MarkupText(Acceptance::Text(acceptance.Result())) + "</p>\n<p>" +
           MarkupText(CheckWording::Reason(acceptance)) + "</p>\n";
}

std::string Signatures(const ReportData& data) {
    std::string engineer;
    for (const auto& [name, value] : data.Commissioning) {
        // Runs over every fact, so if "Engineer" appears twice the last one wins; without it the
        // name cell stays empty.
        engineer = name == "Engineer" ? value : engineer;
    }
    return "<table class=\"signatures\">\n" +
           Row({"Commissioned by", engineer, "Date and signature", ""}) +
           Row({"Accepted for the customer by", "", "Date and signature", ""}) + "</table>\n";
}

// `checks` is already sorted failures-first, so the findings list opens with the failures. The
// count summary uses data.Checks, where order does not matter.
std::string Header(const ReportData& data, const std::vector<CheckResult>& checks) {
    std::string html = "<h1>KALVO commissioning report</h1>\n" + Overall(data) +
                       "<p class=\"summary\">" +
                       MarkupText(data.Checks.empty() ? std::string("No checks")
                                                      : VerdictCounts(data.Checks).Summary()) +
                       "</p>\n" + Findings(checks) + "<table class=\"facts\">\n";
    for (const auto& [name, value] : data.Commissioning) {
        html += Row({name, value});
    }
    html += Row({"Module serial number",
                 Read(data) ? CommissioningReport::SerialText(data) : std::string("not read")});
    // Both rows depend on ComputerClock: without it, both say "not read". With it, a module time
    // that is absent shows as having no valid date and time.
    const auto clock = [&data](const std::optional<double>& time) {
        return !data.ComputerClock ? std::string("not read")
               : time              ? CheckText::LocalTime(*time)
                                   : std::string("no valid date and time");
    };
    html += Row({"Module clock at the first read", clock(data.ModuleClock)});
    html += Row({"Computer clock at the first read", clock(data.ComputerClock)});
    html += Row({"Connection", data.Connection});
    // A Started of 0 stands for no run, and then Ended is not shown either.
    html += Row({"Run", data.Started > 0 ? Time(data.Started) + " to " + Time(data.Ended)
                                         : std::string("none")});
    html += Row({"Client version", data.Version});
    html += Row({"Computer", data.Host});
    html += Row({"User", data.User});
    html += "</table>\n" + Signatures(data) + "<h2>Settings</h2>\n<table class=\"settings\">\n";
    for (const auto& [name, value] : data.Settings) {
        html += Row({name, value});
    }
    return html + "</table>\n";
}

std::string Verdicts(const std::vector<CheckResult>& checks) {
    std::string html = "<section id=\"checks\">\n<h2>Checks</h2>\n<table class=\"checks\">\n"
                       "<thead>" +
                       HeaderRow() + "</thead>\n<tbody>\n";
    for (const CheckResult& check : checks) {
        const auto cells = CheckWording::Cells(check);
        html += "<tr>";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // The second column's text is also its class, so a verdict word that names a style
            // class, such as failed, colours that cell.
            html += c == 1 ? Cell("td", cells[c], cells[c]) : Cell("td", cells[c]);
        }
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

// A transformer's ratio as the job gives it: "200/5", "40" or "11000/110"; none when it is not
// one or is 1 (the values read are the primary ones).
std::optional<double> Ratio(const ReportData& data, std::string_view fact) {
    for (const auto& [name, value] : data.Commissioning) {
        if (name != fact) {
            continue;
        }
        // A missing slash makes the secondary 1: "40" gives 40, "200/5" gives 200/5 = 40, and
        // "11000/110" gives 100.
        const std::size_t slash = value.find('/');
        const auto number = [](std::string_view text) {
            double parsed = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), parsed);
            // The whole part must parse and be positive, so "200 /5", "0/5" and "-40" give no
            // ratio.
            return error == std::errc() && end == text.data() + text.size() && parsed > 0
                       ? std::optional(parsed)
                       : std::nullopt;
        };
        const std::optional<double> primary = number(std::string_view(value).substr(0, slash));
        const std::optional<double> secondary =
            slash == std::string::npos ? std::optional(1.0)
                                       : number(std::string_view(value).substr(slash + 1));
        // Equal sides, as in "1" or "5/5", mean the readings are primary already. An entry that
        // does not parse is skipped, and a later fact of the same name is tried.
        if (primary && secondary && *primary != *secondary) {
            return *primary / *secondary;
        }
    }
    return std::nullopt;
}

// The phase values as read and, where the job gives a CT or VT ratio, on the primary side.
std::string Phasors(const ReportData& data) {
    const PhasorSet set = PhasorSet::From(data.Image);
    const std::optional<double> vt = Ratio(data, "VT ratio");
    const std::optional<double> ct = Ratio(data, "CT ratio");
    std::vector<std::string> header = {"Phase",       "Voltage (V)",       "Voltage angle (°)",
                                       "Current (A)", "Current angle (°)", "cos φ"};
    // Each primary column sits right after the value it scales. With both ratios the order is
    // Phase, Voltage, Primary voltage, Voltage angle, Current, Primary current, Current angle, cos
    // φ. That is why the current's column goes at index 5 with a VT column and at 4 without.
    if (vt) {
        header.insert(header.begin() + 2, "Primary voltage (V)");
    }
    if (ct) {
        header.insert(header.begin() + (vt ? 5 : 4), "Primary current (A)");
    }
    // With nothing read, the picture gets an empty set, drawn as zeros, while the table's cells
    // stay blank through ValueText.
    std::string html = "<section id=\"phasors\" class=\"page\">\n<h2>Phasor diagram</h2>\n"
                       "<figure>" +
                       PhasorPicture::Svg(data.AnyBlockRead ? set : PhasorSet()) +
                       "</figure>\n<table class=\"phasors\">\n<thead>" + Row(header, "th") +
                       "</thead>\n<tbody>\n";
    const Quantity voltages[] = {Quantity::VoltageL1, Quantity::VoltageL2, Quantity::VoltageL3};
    const Quantity currents[] = {Quantity::CurrentL1, Quantity::CurrentL2, Quantity::CurrentL3};
    const Quantity shifts[] = {Quantity::CurrentAngleL1, Quantity::CurrentAngleL2,
                               Quantity::CurrentAngleL3};
    // L1's voltage is the angle reference, so its angle is 0 by definition and is not read.
    const std::string voltageAngles[] = {data.AnyBlockRead ? "0" : "",
                                         ValueText(data, Quantity::VoltageAngleL2),
                                         ValueText(data, Quantity::VoltageAngleL3)};
    // Primary values scale the set's numbers, not the texts, and pass no image, so their decimals
    // come from the unit: 230.1 V on a ratio of 100 is 23010.0 V.
    const auto primary = [&data](double value, double ratio, Quantity quantity) {
        return data.AnyBlockRead
                   ? Resolution::Text(value * ratio, quantity, nullptr, data.DecimalSeparator)
                   : std::string();
    };
    for (std::size_t j = 0; j < 3; ++j) {
        // cos φ of each phase's own current shift, shown with the power factor's three decimals: a
        // shift of 0.5236 rad gives 0.866.
        const std::string cosine =
            data.AnyBlockRead
                ? Resolution::Text(std::cos(set.Phases[j].Shift), Quantity::MeanPowerFactor,
                                   nullptr, data.DecimalSeparator)
                : "";
        std::vector<std::string> cells = {PhasorSet::Name(j), ValueText(data, voltages[j])};
        if (vt) {
            cells.push_back(primary(set.Phases[j].Voltage, *vt, voltages[j]));
        }
        cells.insert(cells.end(), {voltageAngles[j], ValueText(data, currents[j])});
        if (ct) {
            cells.push_back(primary(set.Phases[j].Current, *ct, currents[j]));
        }
        cells.insert(cells.end(), {ValueText(data, shifts[j]), cosine});
        html += Row(cells);
    }
    html += "</tbody>\n</table>\n<table class=\"totals\">\n";
    html += Row({"Frequency (Hz)", ValueText(data, Quantity::Frequency)});
    html += Row({"Total active power (kW)", ValueText(data, Quantity::ActivePowerTotal)});
    // Power scales with both ratios, a missing one counting as 1: 0.5 kW through VT 100 and CT 40
    // is 2000.000 kW.
    if (vt || ct) {
        html += Row({"Total active power, primary (kW)",
                     primary(set.ActivePowerKw, vt.value_or(1) * ct.value_or(1),
                             Quantity::ActivePowerTotal)});
    }
    return html + "</table>\n</section>\n";
}

// One picture per followed quantity, all over the same span: from the first reading of any to
// the last.
std::string Trends(const ReportData& data) {
    // The span is found first so that every picture shares one time axis. Series with no points do
    // not set it, though they still get a picture below.
    double from = 0;
    double to = 0;
    bool any = false;
    for (const ReportData::Trend& trend : data.Trends) {
        if (trend.Series.Size() > 0) {
            from = any ? std::min(from, trend.Series.FirstTime()) : trend.Series.FirstTime();
            to = any ? std::max(to, trend.Series.LastTime()) : trend.Series.LastTime();
            any = true;
        }
    }
    std::string html = "<section id=\"trends\" class=\"page\">\n<h2>Trends</h2>\n";
    // Only when every series is empty does the section say so instead of drawing.
    if (!any) {
        return html + "<p>Nothing was read.</p>\n</section>\n";
    }
    for (const ReportData::Trend& trend : data.Trends) {
        html += "<figure>\n<h3>" + MarkupText(trend.Name) +
                (trend.Unit.empty() ? "" : " (" + MarkupText(trend.Unit) + ")") + "</h3>\n" +
                TrendPicture::Svg(trend.Series, from, to, trend.Unit, data.DecimalSeparator) +
                "</figure>\n";
    }
    return html + "</section>\n";
}

std::string Communication(const ReportData& data) {
    const CommStatisticsRecord& s = data.Statistics;
    std::string html = "<section id=\"communication\" class=\"page\">\n<h2>Communication</h2>\n"
                       "<table class=\"statistics\">\n";
    html += Row({"Requests", std::to_string(s.Requests)});
    html += Row({"Responses", std::to_string(s.Responses)});
    // Every request that got no reply: a time-out, and over TCP a refused or lost connection.
    html += Row({"No response", std::to_string(s.NoResponses)});
    html += Row({"Mismatched replies", std::to_string(s.Unmatched)});
    html += Row({"Exception replies", std::to_string(s.Exceptions)});
    html += Row({"Invalid replies", std::to_string(s.Invalid)});
    const auto seconds = [](CommStatisticsRecord::Time time) {
        return std::chrono::duration<double>(time.time_since_epoch()).count();
    };
    // A run of 0 errors has no times to show; otherwise the run's count is given with its first
    // and last time.
    html += Row({"Longest error run", s.MaxConsecErrors == 0
                                          ? std::string("0")
                                          : std::to_string(s.MaxConsecErrors) + " (" +
                                                Time(seconds(s.MaxRunStart)) + " to " +
                                                Time(seconds(s.MaxRunEnd)) + ")"});
    html += "</table>\n<h3>Failed reads</h3>\n";
    // A run without failed reads still gets the heading, with "None." under it.
    if (data.Failures.empty()) {
        return html + "<p>None.</p>\n</section>\n";
    }
    html += "<table class=\"failures\">\n<thead>" + Row({"Time", "What happened"}, "th") +
            "</thead>\n<tbody>\n";
    for (const ReportData::Event& event : data.Failures) {
        html += Row({Time(event.Time), event.Text});
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

// The four tables with the texts of the CSV export.
std::string Tables(const ReportData& data) {
    // Without any block read the sheets are drawn blank, so the tables keep their shape.
    const std::vector<RegisterSheet> sheets =
        data.AnyBlockRead ? RegisterSheet::RenderAll(data.Image, data.DecimalSeparator)
                          : RegisterSheet::BlankAll();
    std::string html;
    for (const RegisterSheet& sheet : sheets) {
        html += "<section class=\"page\">\n<h2>" + MarkupText(sheet.Caption()) +
                "</h2>\n<table class=\"registers\">\n";
        const std::vector<RegisterSheet::Row>& rows = sheet.Rows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Each sheet's first row is its header and goes into thead, so a printed table repeats
            // it on each page.
            html += r == 0 ? "<thead><tr>" : "<tr>";
            for (const std::string& cell : rows[r]) {
                html += Cell(r == 0 ? "th" : "td", cell);
            }
            html += r == 0 ? "</tr></thead>\n<tbody>\n" : "</tr>\n";
        }
        html += "</tbody>\n</table>\n</section>\n";
    }
    return html;
}

} // namespace

std::string CommissioningReport::Html(const ReportData& data, double createdAt) {
    // Sorted once here and shared by the header's findings and the checks table, so both list
    // failures first.
    const std::vector<CheckResult> checks = FailuresFirst(data.Checks);
    // The hash in the footer covers exactly this string. Anything that must be covered has to be
    // inside it; the title, style and footer are not.
    const std::string section = "<main id=\"data\">\n" + Header(data, checks) + Verdicts(checks) +
                                Phasors(data) + Trends(data) + Communication(data) + Tables(data) +
                                "</main>";
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
           "KALVO commissioning report" +
           MarkupText(Read(data) ? " " + SerialText(data) : std::string()) + "</title>\n<style>" +
           std::string(kStyle) + "</style>\n</head>\n<body>\n" + section +
           "\n<footer>\n<p>Report created " + Time(createdAt) +
           ". SHA-256 of the data section (the bytes from &lt;main to &lt;/main&gt;): <code>" +
           Sha256::Hex(section) + "</code></p>\n</footer>\n</body>\n</html>\n";
}

// Returns the bytes from the first "<main" through the first "</main>" (7 bytes), the same bytes
// Html hashed. Returns empty when either is missing or they are out of order.
std::string_view CommissioningReport::DataSection(std::string_view html) {
    const std::size_t begin = html.find("<main");
    const std::size_t end = html.find("</main>");
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
        return {};
    }
    return html.substr(begin, end + 7 - begin);
}

std::string CommissioningReport::RunningHeader(const ReportData& data) {
    std::string where;
    for (const auto& [name, value] : data.Commissioning) {
        // Customer and site values follow the module, the first after " · " and the rest after ",
        // ", giving "… module 123 · X, Y".
        if ((name == "Customer" || name == "Site") && !value.empty()) {
            where += (where.empty() ? " \u00B7 " : ", ") + value;
        }
    }
    return "KALVO commissioning report \u00B7 module " +
           (Read(data) ? SerialText(data) : std::string("not read")) + where;
}

std::string_view CommissioningReport::Style() {
    return kStyle;
}

std::string CommissioningReport::SerialText(const ReportData& data) {
    const std::string text = ValueText(data, Quantity::SerialNumber);
    // Both an empty text (nothing read) and the register's unavailable text become "module", which
    // Read treats as not read and FileName puts in the name.
    return text.empty() || text.starts_with(kUnavailableText) ? "module" : text;
}

std::string CommissioningReport::FileName(const ReportData& data, double time) {
    // Fractions of a second are dropped. The local time gives a 15-character stamp of year, month,
    // day, "_", hour, minute and second, so reports of one module sort by creation time.
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return "KALVO_" + SerialText(data) + "_report_" + stamp;
}

} // namespace kalvo
