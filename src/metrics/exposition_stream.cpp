/*
 * Streams a metrics scrape, in the Prometheus text format or in OpenMetrics, producing it piece by
 * piece as Read asks for bytes. The constructor fills each module's SameSerialAs and, when there
 * is a probe, writes the two probe families into fPending first. Sections() is a fixed list, built
 * once, that pairs each family with a function writing one module's samples of it. Produce steps
 * through that list one section and module per call and writes the family header before the first
 * module, so each family's samples follow a single header. Writer does the formatting: name
 * suffixes, label escaping and number text.
 */
#include "metrics/exposition_stream.h"

#include "registers/quantity_info.h"
#include "registers/serial_registry.h"
#include "registers/utf8_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

namespace kalvo {

namespace {

using Format = MetricsExposition::Format;
using Label = std::pair<std::string_view, std::string_view>;

// Name is the base name; Writer appends _total for a counter and _info for an info family.
struct Family {
    std::string_view Name; // without "_total" for a counter
    std::string_view Type; // "gauge", "counter", "info"
    std::string_view Unit; // the name's unit suffix, for OpenMetrics; may be empty
    std::string_view Help;
};

// A quantity's sample: its family and the labels that tell it from its siblings.
struct QuantitySample {
    Quantity Id;
    // Index into kQuantityFamilies; a sample is written only under the family at that index.
    std::size_t FamilyIndex;
    std::string_view Key1;
    std::string_view Value1;
    // An empty value drops the label, so Frequency's sample carries only target.
    std::string_view Key2 = {};
    std::string_view Value2 = {};
};

// QuantitySamples refers to these families by position, from 0 for voltage to 14 for apparent
// energy, so their order must not change.
constexpr std::array kQuantityFamilies = {
    Family{"kalvo_voltage_volts", "gauge", "volts", "Phase to neutral voltage."},
    Family{"kalvo_voltage_harmonic_volts", "gauge", "volts", "Voltage harmonic."},
    Family{"kalvo_current_amperes", "gauge", "amperes", "Phase current."},
    Family{"kalvo_current_harmonic_amperes", "gauge", "amperes", "Current harmonic."},
    Family{"kalvo_voltage_angle_radians", "gauge", "radians", "Voltage angle from L1 voltage."},
    Family{"kalvo_current_angle_radians", "gauge", "radians", "Current angle from its voltage."},
    Family{"kalvo_frequency_hertz", "gauge", "hertz", "Mean frequency."},
    Family{"kalvo_power_factor_ratio", "gauge", "ratio", "Mean power factor."},
    Family{"kalvo_active_power_watts", "gauge", "watts", "Total active power."},
    Family{"kalvo_reactive_power_volt_amperes_reactive", "gauge", "volt_amperes_reactive",
           "Total reactive power."},
    Family{"kalvo_apparent_power_volt_amperes", "gauge", "volt_amperes", "Total apparent power."},
    Family{"kalvo_active_energy_joules", "counter", "joules", "Active energy totaliser."},
    Family{"kalvo_reactive_energy_volt_ampere_reactive_seconds", "counter",
           "volt_ampere_reactive_seconds", "Reactive energy totaliser."},
    Family{"kalvo_reactive_energy_quadrant_volt_ampere_reactive_seconds", "counter",
           "volt_ampere_reactive_seconds", "Reactive energy totaliser of one quadrant."},
    Family{"kalvo_apparent_energy_volt_ampere_seconds", "counter", "volt_ampere_seconds",
           "Apparent energy totaliser."},
};

const std::vector<QuantitySample>& QuantitySamples() {
    using Q = Quantity;
    // Built on the first call only, by the language's thread-safe static initialisation.
    static const std::vector<QuantitySample> samples = {
        {Q::VoltageL1, 0, "phase", "L1"},
        {Q::VoltageL2, 0, "phase", "L2"},
        {Q::VoltageL3, 0, "phase", "L3"},
        {Q::VoltageL1Harmonic3, 1, "phase", "L1", "harmonic", "3"},
        {Q::VoltageL1Harmonic5, 1, "phase", "L1", "harmonic", "5"},
        {Q::VoltageL1Harmonic7, 1, "phase", "L1", "harmonic", "7"},
        {Q::VoltageL2Harmonic3, 1, "phase", "L2", "harmonic", "3"},
        {Q::VoltageL2Harmonic5, 1, "phase", "L2", "harmonic", "5"},
        {Q::VoltageL2Harmonic7, 1, "phase", "L2", "harmonic", "7"},
        {Q::VoltageL3Harmonic3, 1, "phase", "L3", "harmonic", "3"},
        {Q::VoltageL3Harmonic5, 1, "phase", "L3", "harmonic", "5"},
        {Q::VoltageL3Harmonic7, 1, "phase", "L3", "harmonic", "7"},
        {Q::CurrentL1, 2, "phase", "L1"},
        {Q::CurrentL2, 2, "phase", "L2"},
        {Q::CurrentL3, 2, "phase", "L3"},
        {Q::CurrentL1Harmonic3, 3, "phase", "L1", "harmonic", "3"},
        {Q::CurrentL1Harmonic5, 3, "phase", "L1", "harmonic", "5"},
        {Q::CurrentL1Harmonic7, 3, "phase", "L1", "harmonic", "7"},
        {Q::CurrentL2Harmonic3, 3, "phase", "L2", "harmonic", "3"},
        {Q::CurrentL2Harmonic5, 3, "phase", "L2", "harmonic", "5"},
        {Q::CurrentL2Harmonic7, 3, "phase", "L2", "harmonic", "7"},
        {Q::CurrentL3Harmonic3, 3, "phase", "L3", "harmonic", "3"},
        {Q::CurrentL3Harmonic5, 3, "phase", "L3", "harmonic", "5"},
        {Q::CurrentL3Harmonic7, 3, "phase", "L3", "harmonic", "7"},
        {Q::VoltageAngleL2, 4, "phase", "L2"},
        {Q::VoltageAngleL3, 4, "phase", "L3"},
        {Q::CurrentAngleL1, 5, "phase", "L1"},
        {Q::CurrentAngleL2, 5, "phase", "L2"},
        {Q::CurrentAngleL3, 5, "phase", "L3"},
        {Q::Frequency, 6, {}, {}},
        {Q::MeanPowerFactor, 7, {}, {}},
        {Q::ActivePowerTotal, 8, {}, {}},
        {Q::ReactivePowerTotal, 9, {}, {}},
        {Q::ApparentPowerTotal, 10, {}, {}},
        {Q::ActiveEnergyImport, 11, "direction", "import"},
        {Q::ActiveEnergyExport, 11, "direction", "export"},
        {Q::ReactiveEnergyImport, 12, "direction", "import"},
        {Q::ReactiveEnergyExport, 12, "direction", "export"},
        {Q::ReactiveEnergyQ1, 13, "quadrant", "1"},
        {Q::ReactiveEnergyQ2, 13, "quadrant", "2"},
        {Q::ReactiveEnergyQ3, 13, "quadrant", "3"},
        {Q::ReactiveEnergyQ4, 13, "quadrant", "4"},
        {Q::ApparentEnergyImport, 14, "direction", "import"},
        {Q::ApparentEnergyExport, 14, "direction", "export"},
    };
    return samples;
}

class Writer {
public:
    Writer(std::string& out, Format format, const Family& family)
        : fOut(out), fFormat(format), fFamily(&family) {}

    void Begin() {
        const Family& family = *fFamily;
        const std::string name = NameOfFamily();
        fOut += "# HELP " + name + ' ' + std::string(family.Help) + '\n';
        fOut += "# TYPE " + name + ' ' + TypeText() + '\n';
        if (fFormat == Format::OpenMetrics && !family.Unit.empty()) {
            fOut += "# UNIT " + name + ' ' + std::string(family.Unit) + '\n';
        }
    }

    void Sample(std::span<const Label> labels, double value) {
        // A counter below zero (a totaliser misread, or a signed register gone negative) is no
        // counter value: Prometheus's strict parser would refuse the whole scrape for it.
        if (fFamily->Type == "counter" && !(value >= 0)) {
            // !(value >= 0) is also true for NaN, so a NaN counter sample is skipped too.
            return;
        }
        // The sample name always carries the suffix, in both formats: counter kalvo_requests is
        // written as kalvo_requests_total, and info kalvo_module as kalvo_module_info.
        fOut += fFamily->Name;
        if (fFamily->Type == "counter") {
            fOut += "_total";
        } else if (fFamily->Type == "info") {
            fOut += "_info";
        }
        // The brace opens at the first non-empty label, and a separator of ',' shows that one was
        // written. {target "m1"} with {"phase" ""} gives kalvo_x{target="m1"} 5. All-empty labels
        // give kalvo_x 5 with no braces.
        char separator = '{';
        for (const auto& [key, text] : labels) {
            if (text.empty()) {
                continue;
            }
            fOut += separator;
            fOut += key;
            fOut += "=\"";
            AppendEscaped(text);
            fOut += '"';
            separator = ',';
        }
        if (separator == ',') {
            fOut += '}';
        }
        fOut += ' ';
        AppendNumber(value);
        fOut += '\n';
    }

private:
    // OpenMetrics names the family without the counter's and the info's suffix; the older
    // text format names it as its samples are named, and knows no info type.
    std::string NameOfFamily() const {
        // In Prometheus the header reads "# TYPE kalvo_requests_total counter". In OpenMetrics it
        // reads "# TYPE kalvo_requests counter", while the samples still end in _total.
        std::string name(fFamily->Name);
        if (fFormat == Format::Prometheus && fFamily->Type == "counter") {
            name += "_total";
        } else if (fFormat == Format::Prometheus && fFamily->Type == "info") {
            name += "_info";
        }
        return name;
    }

    std::string TypeText() const {
        // Prometheus has no info type, so kalvo_module_info is declared a gauge there.
        return fFormat == Format::Prometheus && fFamily->Type == "info"
                   ? std::string("gauge")
                   : std::string(fFamily->Type);
    }

    // Label values must be UTF-8, or Prometheus drops the scrape: a name or serial number in
    // another encoding is served with its stray bytes replaced.
    void AppendEscaped(std::string_view text) {
        if (Utf8ErrorAt(text) != std::string_view::npos) {
            AppendEscaped(ValidUtf8(text));
            return;
        }
        // Only backslash, double quote and newline are escaped, as both formats require in label
        // values.
        for (const char c : text) {
            if (c == '\\' || c == '"') {
                fOut += '\\';
                fOut += c;
            } else if (c == '\n') {
                fOut += "\\n";
            } else {
                fOut += c;
            }
        }
    }

    void AppendNumber(double value) {
        // NaN and the infinities are spelled the way the exposition formats write them; to_chars
        // would write "nan" and "inf".
        if (std::isnan(value)) {
            fOut += "NaN";
            return;
        }
        if (std::isinf(value)) {
            fOut += value > 0 ? "+Inf" : "-Inf";
            return;
        }
        std::array<char, 32> text{};
        // Writes the shortest text that reads back as the same double, e.g. 230.5 as "230.5". 32
        // bytes holds any such text.
        char* end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
        fOut.append(text.data(), static_cast<std::size_t>(end - text.data()));
    }

    std::string& fOut;
    Format fFormat;
    const Family* fFamily;
};

// A family and how one module's samples of it are written.
struct Section {
    Family Head;
    // Called once per module, after the family header has been written.
    std::function<void(Writer&, const ModuleSnapshot&)> Samples;
};

// A module's series are named by its target alone: a label that changed when the serial
// number was first read would start every series of the module afresh. What is known of it
// stands in kalvo_module_info.
std::array<Label, 1> ModuleLabels(const ModuleSnapshot& module) {
    return {{{"target", module.Target}}};
}

Section ModuleFamily(Family head, double (*value)(const ModuleSnapshot&)) {
    // value is a plain function pointer, so only captureless lambdas can be passed, as every call
    // below does.
    return {head, [value](Writer& writer, const ModuleSnapshot& module) {
                writer.Sample(ModuleLabels(module), value(module));
            }};
}

void ModuleSections(std::vector<Section>& sections) {
    sections.push_back(
        {{"kalvo_module", "info", "",
          "The module's target, name and serial number (once read), and the other targets that "
          "read the same serial number."},
         [](Writer& writer, const ModuleSnapshot& module) {
             // An empty serial or same_serial_as is left out by Writer, so a module whose serial
             // number has not been read carries only target and name.
             const std::array<Label, 4> labels{{{"target", module.Target},
                                                {"name", module.Name},
                                                {"serial", module.SerialNumber},
                                                {"same_serial_as", module.SameSerialAs}}};
             // Each info sample's value is 1; its content is in the labels.
             writer.Sample(labels, 1);
         }});
    sections.push_back(
        ModuleFamily({"kalvo_up", "gauge", "", "Whether the module's last read cycle succeeded."},
                     [](const ModuleSnapshot& m) { return m.Up ? 1.0 : 0.0; }));
    // A module never read has no time of it: a 0 (1970) would read as read long ago.
    sections.push_back({{"kalvo_last_read_timestamp_seconds", "gauge", "seconds",
                         "When the module was last read in full."},
                        [](Writer& writer, const ModuleSnapshot& module) {
                            if (module.LastGoodReadSeconds > 0) {
                                writer.Sample(ModuleLabels(module), module.LastGoodReadSeconds);
                            }
                        }});
    sections.push_back(ModuleFamily({"kalvo_read_duration_seconds", "gauge", "seconds",
                                     "How long the module's last read cycle took."},
                                    [](const ModuleSnapshot& m) { return m.ReadDurationSeconds; }));
    sections.push_back(
        ModuleFamily({"kalvo_requests", "counter", "", "Requests sent to the module."},
                     [](const ModuleSnapshot& m) { return double(m.Statistics.Requests); }));
    sections.push_back(
        ModuleFamily({"kalvo_responses", "counter", "", "Replies that answered a request."},
                     [](const ModuleSnapshot& m) { return double(m.Statistics.Responses); }));
    sections.push_back(
        ModuleFamily({"kalvo_timeouts", "counter", "", "Requests left without a reply."},
                     [](const ModuleSnapshot& m) { return double(m.Statistics.NoResponses); }));
    sections.push_back(ModuleFamily(
        {"kalvo_mismatches", "counter", "", "Replies that did not match their request."},
        [](const ModuleSnapshot& m) { return double(m.Statistics.Unmatched); }));
    sections.push_back(
        ModuleFamily({"kalvo_exceptions", "counter", "", "Exception replies."},
                     [](const ModuleSnapshot& m) { return double(m.Statistics.Exceptions); }));
    sections.push_back(
        ModuleFamily({"kalvo_invalid_replies", "counter", "", "Replies that broke the protocol."},
                     [](const ModuleSnapshot& m) { return double(m.Statistics.Invalid); }));
}

void QuantitySections(std::vector<Section>& sections) {
    for (std::size_t index = 0; index < kQuantityFamilies.size(); ++index) {
        sections.push_back(
            {kQuantityFamilies[index], [index](Writer& writer, const ModuleSnapshot& module) {
                 // A module that is not up writes no quantity samples.
                 if (!module.Up) {
                     return;
                 }
                 for (const QuantitySample& sample : QuantitySamples()) {
                     // Each family scans every sample and keeps only those with its own index. A
                     // quantity that ScaledValue gives no value for is left out.
                     const std::optional<double> value =
                         sample.FamilyIndex == index ? module.Registers.ScaledValue(sample.Id)
                                                     : std::nullopt;
                     if (!value) {
                         continue;
                     }
                     const std::array<Label, 3> labels{{{"target", module.Target},
                                                        {sample.Key1, sample.Value1},
                                                        {sample.Key2, sample.Value2}}};
                     // The scaled register value is multiplied by InfoOf's BaseFactor for the
                     // quantity before it is written.
                     writer.Sample(labels, *value * InfoOf(sample.Id).BaseFactor);
                 }
             }});
    }
}

// Concluded checks only: one waiting for more readings says nothing yet.
Section CheckFamily(Family head, Verdict shownAsOne) {
    return {head, [shownAsOne](Writer& writer, const ModuleSnapshot& module) {
                if (!module.Up) {
                    return;
                }
                for (const CheckVerdict& check : module.Checks) {
                    const Verdict outcome = check.Outcome;
                    // A check with any other outcome has no series, rather than a 0.
                    if (outcome != Verdict::Passed && outcome != Verdict::Warning &&
                        outcome != Verdict::Failed) {
                        continue;
                    }
                    const std::array<Label, 2> labels{
                        {{"target", module.Target}, {"check", check.Key()}}};
                    // Passed gives passed 1 and warning 0. Warning gives 1 and 1. Failed gives 0
                    // and 0.
                    const bool shown = shownAsOne == Verdict::Passed ? outcome != Verdict::Failed
                                                                     : outcome == Verdict::Warning;
                    writer.Sample(labels, shown ? 1 : 0);
                }
            }};
}

const std::vector<Section>& Sections() {
    // This order is the order of families in every scrape: module families, then quantity
    // families, then the two check families.
    static const std::vector<Section> sections = [] {
        std::vector<Section> all;
        ModuleSections(all);
        QuantitySections(all);
        all.push_back(CheckFamily({"kalvo_check_passed", "gauge", "",
                                   "1 when the check passed (a warning included), 0 when it "
                                   "failed."},
                                  Verdict::Passed));
        all.push_back(CheckFamily(
            {"kalvo_check_warning", "gauge", "", "1 when the check passed with a warning."},
            Verdict::Warning));
        return all;
    }();
    return sections;
}

} // namespace

ExpositionStream::ExpositionStream(std::vector<ModuleSnapshot> modules,
                                   MetricsExposition::Format format, std::optional<Probe> probe)
    : fModules(std::move(modules)), fFormat(format) {
    // One serial per module, in fModules order, so the indices in shared refer back to fModules.
    std::vector<std::string> serials;
    for (const ModuleSnapshot& module : fModules) {
        serials.push_back(module.SerialNumber);
    }
    const std::vector<std::vector<std::size_t>> shared = SerialRegistry::Shared(serials);
    for (std::size_t m = 0; m < fModules.size(); ++m) {
        std::vector<std::string> targets;
        for (const std::size_t other : shared[m]) {
            targets.push_back(fModules[other].Target);
        }
        // Filled before any Read, so kalvo_module_info can carry same_serial_as.
        fModules[m].SameSerialAs = SerialRegistry::Listed(targets);
    }
    if (!probe) {
        return;
    }
    static const Family success{"kalvo_probe_success", "gauge", "",
                                "Whether the probe read both blocks of the module."};
    static const Family duration{"kalvo_probe_duration_seconds", "gauge", "seconds",
                                 "How long the probe took."};
    // The probe families go into fPending before any section, so they open the scrape. Their
    // samples have no labels.
    Writer successWriter(fPending, fFormat, success);
    successWriter.Begin();
    successWriter.Sample({}, probe->Success ? 1 : 0);
    Writer durationWriter(fPending, fFormat, duration);
    durationWriter.Begin();
    durationWriter.Sample({}, probe->Seconds);
}

std::size_t ExpositionStream::Read(char* into, std::size_t size) {
    // Produce runs until enough is pending or everything is written. One call may add more than
    // size, and the rest waits in fPending for the next Read. Read returns fewer than size bytes
    // only at the end, and 0 once everything has been read.
    while (fPending.size() < size && !fProduced) {
        Produce();
    }
    const std::size_t count = std::min(size, fPending.size());
    fPending.copy(into, count);
    fPending.erase(0, count);
    return count;
}

void ExpositionStream::Produce() {
    const std::vector<Section>& sections = Sections();
    // After the last section, OpenMetrics needs the closing "# EOF". fProduced then stops Read
    // from calling Produce again.
    if (fSection == sections.size()) {
        if (fFormat == Format::OpenMetrics) {
            fPending += "# EOF\n";
        }
        fProduced = true;
        return;
    }
    const Section& section = sections[fSection];
    Writer writer(fPending, fFormat, section.Head);
    // Only the first module of a section writes the HELP, TYPE and UNIT lines.
    if (fModule == 0) {
        writer.Begin();
    }
    // With no modules, the header is still written and fModule becomes 1, which moves to the next
    // section at once. Every family then appears with no samples.
    if (fModule < fModules.size()) {
        section.Samples(writer, fModules[fModule]);
    }
    // Each call covers one module of one section. With 3 modules, section s takes the calls for
    // modules 0, 1 and 2, and the third call moves fSection to s+1.
    if (++fModule >= fModules.size()) {
        ++fSection;
        fModule = 0;
    }
}

} // namespace kalvo
