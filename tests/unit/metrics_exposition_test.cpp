#include "metrics/exposition_stream.h"
#include "metrics/metrics_exposition.h"
#include "registers/serial_registry.h"
#include "registers/utf8_text.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace kalvo {
namespace {

std::vector<ModuleSnapshot> TwoModules() {
    ModuleSnapshot up;
    up.Target = "10.0.0.7:502";
    up.Name = "feeder \"A\"\\1\nnorth";
    up.SerialNumber = "12345678";
    up.Up = true;
    up.LastGoodReadSeconds = 1.8e9;
    up.ReadDurationSeconds = 0.0125;
    up.Statistics.Requests = 10;
    up.Statistics.Responses = 10;
    up.Registers.Put(Quantity::VoltageL1, 230.5);
    up.Registers.Put(Quantity::CurrentAngleL1, 30);
    up.Registers.Put(Quantity::ActivePowerTotal, 12.5);
    up.Registers.Put(Quantity::ActiveEnergyImport, 1234.5);
    CheckResult passed = CheckResult::Of(CheckId::Frequency);
    passed.Conclude(Verdict::Passed);
    CheckResult failed = CheckResult::Of(CheckId::PhaseSequence);
    failed.Conclude(Verdict::Failed, {FindingKind::SequenceReversed});
    up.Checks = VerdictsOf({passed, failed, CheckResult::Of(CheckId::ClockRuns)});
    ModuleSnapshot down = up;
    down.Target = "10.0.0.8:502";
    down.Name.clear();
    down.SerialNumber = "87654321";
    down.Up = false;
    down.Statistics.NoResponses = 3;
    return {up, down};
}

bool Has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

// A module that answers shows its quantities in base units with their labels, its
// totalisers as counters and its concluded checks; one that does not, only its state and
// counters: none of its last values.
TEST(MetricsExposition, QuantitiesInBaseUnitsAndNothingStaleOfAModuleThatIsDown) {
    const std::string text =
        MetricsExposition::Text(TwoModules(), MetricsExposition::Format::Prometheus);
    const std::string a = "target=\"10.0.0.7:502\"";
    const std::string b = "target=\"10.0.0.8:502\"";
    for (const std::string& line : {
             "kalvo_up{" + a + "} 1",
             "kalvo_up{" + b + "} 0",
             "kalvo_module_info{" + a +
                 ",name=\"feeder \\\"A\\\"\\\\1\\nnorth\",serial=\"12345678\"} 1",
             "kalvo_voltage_volts{" + a + ",phase=\"L1\"} 230.5",
             "kalvo_current_angle_radians{" + a + ",phase=\"L1\"} 0.5235987755982988",
             "kalvo_active_power_watts{" + a + "} 12500",
             std::string("# TYPE kalvo_active_energy_joules_total counter"),
             "kalvo_active_energy_joules_total{" + a + ",direction=\"import\"} 4444200000",
             "kalvo_timeouts_total{" + b + "} 3",
             "kalvo_check_passed{" + a + ",check=\"frequency\"} 1",
             "kalvo_check_passed{" + a + ",check=\"phase_sequence\"} 0",
         }) {
        EXPECT_TRUE(Has(text, line)) << line << "\nin\n" << text;
    }
    EXPECT_EQ(text.find("kalvo_voltage_volts{" + b), std::string::npos);
    EXPECT_EQ(text.find("check=\"clock_runs\""), std::string::npos);
    EXPECT_EQ(text.find("kalvo_check_passed{" + b), std::string::npos);
}

// A module's series keep their labels when its serial number is first read: only its info
// says what was read.
TEST(MetricsExposition, AModulesSeriesKeepTheirLabelsWhenItsSerialIsRead) {
    std::vector<ModuleSnapshot> unread = TwoModules();
    unread[0].SerialNumber.clear();
    const std::string before =
        MetricsExposition::Text(unread, MetricsExposition::Format::Prometheus);
    const std::string after =
        MetricsExposition::Text(TwoModules(), MetricsExposition::Format::Prometheus);
    const auto series = [](const std::string& text) {
        std::set<std::string> names;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with('#') && !line.starts_with("kalvo_module_info")) {
                names.insert(line.substr(0, line.rfind(' ')));
            }
        }
        return names;
    };
    EXPECT_EQ(series(before), series(after));
    EXPECT_NE(after.find("serial=\"12345678\""), std::string::npos);
    EXPECT_EQ(after.find("same_serial_as"), std::string::npos);
    // Never read: no time of its last read (not 1970).
    unread[0].LastGoodReadSeconds = 0;
    EXPECT_EQ(MetricsExposition::Text(unread, MetricsExposition::Format::Prometheus)
                  .find("kalvo_last_read_timestamp_seconds{target=\"10.0.0.7:502\"}"),
              std::string::npos);
    // Two targets that read one serial number: each names the other.
    std::vector<ModuleSnapshot> twice = TwoModules();
    twice[1].SerialNumber = twice[0].SerialNumber;
    const std::string same = MetricsExposition::Text(twice, MetricsExposition::Format::Prometheus);
    EXPECT_NE(same.find(R"(serial="12345678",same_serial_as="10.0.0.8:502"} 1)"),
              std::string::npos);
    EXPECT_TRUE(Has(
        same,
        R"(kalvo_module_info{target="10.0.0.8:502",serial="12345678",same_serial_as="10.0.0.7:502"} 1)"));
}

TEST(SerialRegistry, ModulesThatReadOneSerialNumber) {
    SerialRegistry registry;
    EXPECT_TRUE(registry.Add(0, "42").empty());
    EXPECT_TRUE(registry.Add(1, "").empty());
    EXPECT_EQ(registry.Add(2, "42"), std::vector<std::size_t>{0});
    // Read again, nothing new; read otherwise, it leaves the first.
    EXPECT_TRUE(registry.Add(2, "42").empty());
    EXPECT_TRUE(registry.Add(0, "7").empty());
    EXPECT_EQ(registry.Add(3, "42"), std::vector<std::size_t>{2});
    EXPECT_EQ(SerialRegistry::Shared({"42", "", "42", "7", "42", ""}),
              (std::vector<std::vector<std::size_t>>{{2, 4}, {}, {0, 4}, {}, {0, 2}, {}}));
    EXPECT_EQ(SerialRegistry::Listed({"a", "b", "c"}, 2), "a, b and 1 more");
}

TEST(MetricsExposition, OpenMetricsWhenAskedForNamesFamiliesAndUnitsAndEnds) {
    EXPECT_EQ(MetricsExposition::Negotiate("application/openmetrics-text;version=1.0.0,*/*"),
              MetricsExposition::Format::OpenMetrics);
    EXPECT_EQ(MetricsExposition::Negotiate("text/plain"), MetricsExposition::Format::Prometheus);
    const std::string text =
        MetricsExposition::Text(TwoModules(), MetricsExposition::Format::OpenMetrics);
    EXPECT_TRUE(Has(text, "# TYPE kalvo_active_energy_joules counter"));
    EXPECT_TRUE(Has(text, "# UNIT kalvo_active_energy_joules joules"));
    EXPECT_TRUE(Has(text, "# TYPE kalvo_module info"));
    EXPECT_TRUE(text.ends_with("\n# EOF\n"));
}

// What Prometheus would refuse the whole scrape for never goes out: a name or serial number
// that is not UTF-8 is served with its stray bytes replaced, a totaliser below zero is no
// counter sample (the other modules' stay).
TEST(MetricsExposition, NothingThatWouldLoseTheScrape) {
    std::vector<ModuleSnapshot> modules = TwoModules();
    modules[1].Up = true;
    modules[1].Name = "Z\xE4hler-1";
    modules[1].SerialNumber = "8765\xFF";
    modules[1].Registers.Put(Quantity::ActiveEnergyImport, -2.5);
    for (const auto format :
         {MetricsExposition::Format::Prometheus, MetricsExposition::Format::OpenMetrics}) {
        const std::string text = MetricsExposition::Text(modules, format);
        EXPECT_EQ(Utf8ErrorAt(text), std::string::npos);
        EXPECT_NE(text.find("name=\"Z\xEF\xBF\xBDhler-1\""), std::string::npos);
        EXPECT_NE(text.find("direction=\"import\"} 4444200000"), std::string::npos);
        EXPECT_EQ(text.find("import\"} -"), std::string::npos) << text;
    }
}

// Prometheus's own checker reads the text format without a complaint.
TEST(MetricsExposition, PromtoolFindsNothingToSay) {
    const std::string text =
        MetricsExposition::Text(TwoModules(), MetricsExposition::Format::Prometheus);
    FILE* check = popen("promtool check metrics >/dev/null 2>&1", "w");
    ASSERT_NE(check, nullptr);
    std::fwrite(text.data(), 1, text.size(), check);
    EXPECT_EQ(pclose(check), 0) << text;
}

// Served a stretch at a time, the exposition is the whole text whatever the stretches'
// length: no byte lost or repeated where a stretch ends within a line, a family's heading
// or the probe's lines, and nothing after the end.
TEST(MetricsExposition, AStreamReadInAnyStretchesIsTheWholeText) {
    for (const auto format :
         {MetricsExposition::Format::Prometheus, MetricsExposition::Format::OpenMetrics}) {
        const std::string whole = MetricsExposition::ProbeText(TwoModules()[0], true, 0.25, format);
        for (const std::size_t stretch : {1, 7, 100, 4096}) {
            ExpositionStream stream({TwoModules()[0]}, format, ExpositionStream::Probe{true, 0.25});
            std::string read;
            std::string buffer(stretch, '\0');
            while (const std::size_t count = stream.Read(buffer.data(), stretch)) {
                ASSERT_LE(count, stretch);
                read.append(buffer, 0, count);
            }
            EXPECT_EQ(read, whole) << "in stretches of " << stretch;
            EXPECT_EQ(stream.Read(buffer.data(), stretch), 0u);
        }
    }
}

} // namespace
} // namespace kalvo
