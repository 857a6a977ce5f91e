/*
 * Unit tests for the report side: SHA-256 digests of known messages, the commissioning report's
 * HTML built from a ReportData, the SVG trend and phasor pictures, the run journal that fills a
 * ReportData from a run, and markup escaping. Most tests render a hand-built ReportData or
 * register image and look for substrings in the output rather than parsing it, and they check
 * order by comparing find() positions. SampleData is the shared input, with checks of every
 * verdict these tests use. kStart anchors every time, so the times in the output are predictable.
 */
#include "checks/module_checks.h"
#include "registers/markup_text.h"
#include "registers/register_map.h"
#include "report/commissioning_report.h"
#include "report/phasor_picture.h"
#include "report/run_journal.h"
#include "report/sha256.h"
#include "report/trend_picture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace kalvo {
namespace {

// Seconds since the Unix epoch, held as a double so that later times can add fractions of a
// second.
constexpr double kStart = 1'796'904'000; // 2026-12-10 12:00:00 UTC
// A NaN value marks a failed read in a TrendSeries; the tests below expect the picture to break
// its line there and the journal to write one.
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// Overlapping matches count too, because each search restarts one character after the last match:
// "aaa" occurs twice in "aaaa", at 0 and at 1.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// FIPS 180-4 examples, and lengths on both sides of where the length field needs a second
// block.
TEST(Sha256, KnownDigests) {
    // 55 bytes, plus the padding byte and the 8-byte length, fill exactly one 64-byte block; 64
    // bytes push the padding into a second block; the million-byte message runs through many
    // blocks.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, digest] : cases) {
        // Only the size is streamed on failure, so the million-byte case does not flood the
        // output.
        EXPECT_EQ(Sha256::Hex(message), digest) << message.size() << " bytes";
    }
}

// The run lasts 60 s from kStart, with one failure 30 s in and request statistics whose single
// no-response the report must show.
ReportData SampleData() {
    ReportData data;
    data.Image.Fill();
    data.Image.Put(Quantity::SerialNumber, 20261210);
    data.Image.Put(Quantity::VoltageL1, 230.5);
    // A default ReportData leaves this false, and BeforeAnyReadItSaysSo shows that such data
    // reports the serial number as not read.
    data.AnyBlockRead = true;
    data.Connection = "Modbus/TCP 10.0.0.7:502";
    data.Started = kStart;
    data.Ended = kStart + 60;
    // The lambda saves repeating Of(...).Conclude(...) for the checks that carry a finding; the
    // Clock check concludes without one.
    auto check = [](CheckId id, Verdict verdict, Finding finding) {
        return CheckResult::Of(id).Conclude(verdict, std::move(finding));
    };
    // The checks are in neither verdict order nor table order, so the ordering asserted in the
    // report comes from the report itself.
    data.Checks = {
        CheckResult::Of(CheckId::Clock).Conclude(Verdict::Passed),
        check(CheckId::Voltages, Verdict::Warning, {FindingKind::PhasesOffNominal, {"L1"}}),
        check(CheckId::PhaseSequence, Verdict::Failed, {FindingKind::SequenceReversed}),
        check(CheckId::Harmonics, Verdict::Failed, {FindingKind::Impossible, {"51.7.5"}}),
        check(CheckId::ClockRuns, Verdict::Waiting, {FindingKind::NeedsLongerRun})};
    data.Statistics.Requests = 7;
    data.Statistics.Responses = 6;
    data.Statistics.NoResponses = 1;
    data.Failures = {{kStart + 30, "Block B: Read timeout"}};
    return data;
}

// The first lines say what failed and why; the table puts failures, then warnings, first;
// the footer's digest is that of the data section; nothing is fetched and nothing runs.
TEST(CommissioningReport, LeadsWithWhatFailedAndSealsItsData) {
    // The report is rendered 30 s after the run ended.
    const std::string html = CommissioningReport::Html(SampleData(), kStart + 90);
    const std::size_t findings = html.find("<ul class=\"findings\">");
    ASSERT_NE(findings, std::string::npos);
    // The list of findings must come before the table of module data.
    EXPECT_LT(findings, html.find("Module serial number"));
    // The acceptance verdict and the count of failed checks precede the findings, and the two
    // failed checks are named in the order they have in data.Checks.
    EXPECT_LT(html.find("<p class=\"acceptance not-accepted\">Not accepted</p>\n<p>2 checks "
                        "failed: Phase sequence, Harmonics</p>"),
              findings);
    EXPECT_NE(html.find("Phase sequence: phase sequence reversed<br><span class=\"advice\">What "
                        "it usually means: A reversed sequence"),
              std::string::npos);
    EXPECT_NE(html.find("Harmonics: 51.7.5 impossible<br>"), std::string::npos);
    // The rule text passes through escaping: its "<=" appears only as "&lt;=", and the next line
    // proves that no raw "<= harmonic" is left anywhere.
    EXPECT_NE(html.find("<td>0 &lt;= harmonic &lt;= RMS value of its phase</td>"),
              std::string::npos);
    EXPECT_EQ(html.find("<= harmonic"), std::string::npos);
    // Searches start at the checks table so that names in the findings above it don't count; the
    // expected order is failed, then warning, then passed, then waiting.
    const std::size_t table = html.find("<table class=\"checks\">");
    EXPECT_LT(html.find("<td>Phase sequence</td>", table), html.find("<td>Voltages</td>", table));
    EXPECT_LT(html.find("<td>Voltages</td>", table), html.find("<td>Clock</td>", table));
    EXPECT_LT(html.find("<td>Clock</td>", table), html.find("<td>Clock runs</td>", table));
    // Tally of SampleData: Clock passed, Voltages warning, Phase sequence and Harmonics failed,
    // Clock runs waiting.
    EXPECT_NE(html.find("5 checks: 1 passed, 1 warning, 2 failed, 1 waiting"), std::string::npos);
    EXPECT_NE(html.find("<td>20261210</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>No response</td><td>1</td>"), std::string::npos);
    EXPECT_NE(html.find("Block B: Read timeout"), std::string::npos);
    // DataSection is a view into html running from "<main" to "</main>"; the footer's digest must
    // equal the hash of exactly those bytes, so any change inside it must be sealed again.
    const std::string_view data = CommissioningReport::DataSection(html);
    ASSERT_TRUE(data.starts_with("<main") && data.ends_with("</main>"));
    EXPECT_NE(html.find("<code>" + Sha256::Hex(data) + "</code>"), std::string::npos);
    // None of these strings may appear anywhere, so the report neither fetches nor runs anything;
    // "http" also rules out any link text.
    for (const char* outside : {"http", "src=", "<script", "url(", "@import", "<link"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    // For this sample the report lays out four page sections; a change of layout changes this
    // count.
    EXPECT_EQ(Count(html, "<section class=\"page\">"), 4U);
}

TEST(CommissioningReport, BeforeAnyReadItSaysSo) {
    // A default ReportData has no image read, no checks and no run times.
    ReportData data;
    const std::string html = CommissioningReport::Html(data, kStart);
    EXPECT_NE(html.find("<td>Run</td><td>none</td>"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"summary\">No checks</p>"), std::string::npos);
    // With no serial number read, SerialText falls back to "module", and FileName builds on it.
    EXPECT_EQ(CommissioningReport::SerialText(data), "module");
    EXPECT_TRUE(
        CommissioningReport::FileName(data, kStart).starts_with("KALVO_module_report_2026"));
    EXPECT_NE(html.find("<td>Module serial number</td><td>not read</td>"), std::string::npos);
    EXPECT_NE(html.find("<title>KALVO commissioning report</title>"), std::string::npos);
    EXPECT_NE(CommissioningReport::RunningHeader(data).find("module not read"), std::string::npos);
}

// A job's CT and VT ratios put the primary values beside those read; a ratio of 1, or one
// that is no ratio, adds nothing.
TEST(CommissioningReport, PrimaryValuesBesideTheSecondary) {
    // A secondary current of 2.5 A on L1, next to the 230.5 V from SampleData.
    ReportData data = SampleData();
    data.Image.Put(Quantity::CurrentL1, 2.5);
    // Worked numbers: 200/5 is 40, and 2.5 A x 40 gives 100.000; 20000/100 is 200, and 230.5 V x
    // 200 gives 46100.0; "1" and "5/5" are ratios of 1, and "abc" is no ratio, so those add no
    // primary column.
    const struct {
        const char* ct;
        const char* vt;
        std::vector<const char*> found;
        std::vector<const char*> absent;
    } cases[] = {
        {"200/5",
         "1",
         {"<th>Primary current (A)</th>", "<td>2.500</td><td>100.000</td>"},
         {"Primary voltage"}},
        {"1",
         "20000/100",
         {"<th>Primary voltage (V)</th>", "<td>230.5</td><td>46100.0</td>"},
         {"Primary current"}},
        {"5/5", "abc", {}, {"Primary"}},
    };
    for (const auto& c : cases) {
        // Replaced on each pass, so each case sees only its own ratios.
        data.Commissioning = {{"CT ratio", c.ct}, {"VT ratio", c.vt}};
        const std::string html = CommissioningReport::Html(data, kStart);
        for (const char* text : c.found) {
            EXPECT_NE(html.find(text), std::string::npos) << c.ct << ' ' << c.vt << ": " << text;
        }
        for (const char* text : c.absent) {
            EXPECT_EQ(html.find(text), std::string::npos) << c.ct << ' ' << c.vt << ": " << text;
        }
    }
}

// A failed read breaks the line; a lone reading between failures is a dot; a single reading
// sits in the middle; a quantity never read says so.
TEST(TrendPicture, BreaksWhereReadsFailed) {
    TrendSeries series;
    // The point at index k has time kStart + k; the gaps leave runs [1,2,3], [4] and [5,6], giving
    // two polylines and one lone circle.
    for (const double value : {1.0, 2.0, 3.0, kGap, 4.0, kGap, 5.0, 6.0}) {
        series.Append(kStart + static_cast<double>(series.Size()), value);
    }
    // The time axis from kStart to kStart + 7 spans all eight points.
    const std::string svg = TrendPicture::Svg(series, kStart, kStart + 7, "V", ".");
    EXPECT_EQ(Count(svg, "<polyline"), 2U);
    EXPECT_EQ(Count(svg, "<circle"), 1U);

    TrendSeries single;
    single.Append(kStart, 230);
    // With start equal to end the axis has no width, and the single point must still land at x
    // 390.0, with its value labelled without decimals.
    const std::string one = TrendPicture::Svg(single, kStart, kStart, "V", ".");
    EXPECT_NE(one.find("<circle cx=\"390.0\""), std::string::npos);
    EXPECT_NE(one.find(">230</text>"), std::string::npos);

    TrendSeries unread;
    // A series holding only a gap draws no point and says "not read" instead.
    unread.Append(kStart, kGap);
    EXPECT_NE(TrendPicture::Svg(unread, kStart, kStart, "V", ".").find(">not read<"),
              std::string::npos);
}

// The tip of each arrow, by the diagram's rules: 0° up, angles clockwise, each circle scaled
// to its largest phasor, currents on the inner circle.
TEST(PhasorPicture, ArrowsPointAsTheDiagramDraws) {
    PhasorSet set;
    // The expected tips below place each current at its voltage's angle plus its own: I1 at 0 +
    // pi/2 points right, and I2 at 2pi/3 + 0 points along U2.
    set.Phases[0] = {230, 0, 10, std::numbers::pi / 2};
    set.Phases[1] = {230, 2 * std::numbers::pi / 3, 5, 0};
    set.Phases[2] = {115, 4 * std::numbers::pi / 3, 0, 0};
    const std::string svg = PhasorPicture::Svg(set);
    // Each head's first point is its tip.
    std::vector<std::pair<double, double>> tips;
    // The first x,y pair after points=" is taken as the tip; stod on the rest stops at the first
    // character that is not part of the number.
    for (std::size_t at = svg.find("<polygon"); at != std::string::npos;
         at = svg.find("<polygon", at + 1)) {
        const std::size_t x = svg.find("points=\"", at) + 8;
        const std::size_t comma = svg.find(',', x);
        tips.emplace_back(std::stod(svg.substr(x, comma - x)), std::stod(svg.substr(comma + 1)));
    }
    // U1, I1, U2, I2, U3 (no current on L3).
    ASSERT_EQ(tips.size(), 5U);
    // c is the centre; r is the outer radius, half the picture less a border of kSize /
    // kBorderDivisor.
    const double c = PhasorPicture::kSize / 2.0;
    const double r = c - PhasorPicture::kSize / PhasorSet::kBorderDivisor;
    // Lengths as fractions of r: U1 and U2 at 230 V are the largest voltage, so 1; U3 at 115 V
    // gives 0.5; I1 at 10 A is the largest current on the inner circle of 0.8; I2 at 5 A gives
    // 0.4; I3 at 0 A draws no arrow.
    const std::pair<double, double> expected[] = {
        {c, c - r},
        {c + 0.8 * r, c},
        {c + r * std::sin(2 * std::numbers::pi / 3), c - r * std::cos(2 * std::numbers::pi / 3)},
        {c + 0.4 * r * std::sin(2 * std::numbers::pi / 3),
         c - 0.4 * r * std::cos(2 * std::numbers::pi / 3)},
        {c + 0.5 * r * std::sin(4 * std::numbers::pi / 3),
         c - 0.5 * r * std::cos(4 * std::numbers::pi / 3)}};
    // The 0.06 tolerance allows for rounding in the coordinates written to the SVG.
    for (std::size_t k = 0; k < tips.size(); ++k) {
        EXPECT_NEAR(tips[k].first, expected[k].first, 0.06) << k;
        EXPECT_NEAR(tips[k].second, expected[k].second, 0.06) << k;
    }
}

// The journal keeps the clocks of the first read, a failure with the log line that explains
// it (up to its limit), and the followed quantities with a break where a read failed.
TEST(RunJournal, KeepsWhatTheReportNeeds) {
    RunJournal journal;
    // The quantities to follow come out as trends in this same order, Frequency first.
    journal.Start(kStart, {Quantity::Frequency, Quantity::VoltageL1});
    ModbusRegisters image;
    image.Fill();
    image.Put(Quantity::VoltageL1, 231);
    image.Put(Quantity::Frequency, 50);
    // This log line comes before a successful read and must not end up in any failure text.
    journal.LogLine("Modbus/TCP reading 121 registers ...");
    journal.BlockRead(RegisterOf(Quantity::VoltageL1).Block, kStart + 1, image);
    // This is the last log line before the failure, so the failure reads as the block's letter
    // followed by "Read timeout".
    journal.LogLine("Read timeout");
    // A failure between two reads gives the middle NaN in the voltage trend.
    journal.ReadFailed(RegisterOf(Quantity::VoltageL1).Block, kStart + 2);
    journal.BlockRead(RegisterOf(Quantity::VoltageL1).Block, kStart + 3, image);
    // k runs from 1 to kMostFailures + 4, so with the earlier failure there are kMostFailures + 5
    // in all: kMostFailures are kept, and one more line says the 5 not listed.
    for (std::size_t k = 1; k < RunJournal::kMostFailures + 5; ++k) {
        journal.ReadFailed(RegisterBlock::B, kStart + 4);
    }
    journal.End(kStart + 5);
    ReportData data;
    journal.Fill(data);
    EXPECT_TRUE(data.AnyBlockRead);
    // kStart + 1 is the first BlockRead, not the Start time.
    EXPECT_EQ(data.ComputerClock, kStart + 1) << "the clock's block first read";
    // The image from Fill holds no valid date and time, so no module clock is taken from it.
    EXPECT_FALSE(data.ModuleClock) << "no valid date and time";
    EXPECT_EQ(data.Started, kStart);
    EXPECT_EQ(data.Ended, kStart + 5);
    ASSERT_EQ(data.Failures.size(), RunJournal::kMostFailures + 1);
    const char block = SpanOf(RegisterOf(Quantity::VoltageL1).Block).Letter;
    EXPECT_EQ(data.Failures[0].Text, std::string("Block ") + block + ": Read timeout");
    EXPECT_EQ(data.Failures.back().Text, "5 later failures are not listed");
    ASSERT_EQ(data.Trends.size(), 2U);
    EXPECT_EQ(data.Trends[0].Name, "14.7.0 Frequency");
    EXPECT_EQ(data.Trends[1].Name, "32.7.0 L1 voltage");
    const TrendSeries& volts = data.Trends[1].Series;
    // Points at +1 (231), +2 (the failure, NaN) and +3 (231); further points, if any, are not
    // checked.
    ASSERT_GE(volts.Size(), 3U);
    EXPECT_EQ(volts.ValueAt(0), 231);
    EXPECT_TRUE(std::isnan(volts.ValueAt(1)));
    EXPECT_EQ(volts.ValueAt(2), 231);
}

// All five of < > " ' & are escaped, and the & in the output's own entities is not escaped a
// second time.
TEST(MarkupText, EscapesMarkup) {
    EXPECT_EQ(MarkupText(R"(<a href="x">'&'</a>)"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

} // namespace
} // namespace kalvo
