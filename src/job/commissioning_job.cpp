/*
 * Reads a job file made of a [job] section and [module NAME] sections into a CommissioningJob, and
 * keeps the parsed IniDocument so that results written later land in the same file text. The [job]
 * section is read before any module, wherever it stands, because each module's check settings
 * start as a copy of the job's and are then overridden by its own lines. Record and Correct change
 * both the module and the document; Save writes the document, ResultText gives one module's result
 * as its own section, and Merge folds a results file back in through Record. Every malformed line
 * throws Error naming the file and line.
 */
#include "job/commissioning_job.h"

#include "checks/check_setting_field.h"
#include "checks/check_text.h"
#include "checks/check_wording.h"
#include "registers/module_file_names.h"
#include "registers/utf8_text.h"
#include "registers/whole_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kalvo {

namespace {

// The module's name is whatever follows this prefix, so "[module Feeder 1]" names "Feeder 1".
constexpr std::string_view kModulePrefix = "module ";
// Upper bound for both duration and unreachable: a day, 86400 seconds.
constexpr int kLongestDurationS = 24 * 3600;

std::string At(const std::string& where, const IniDocument::Setting& setting) {
    return where + " line " + std::to_string(setting.Line);
}

// Parses the whole value as a double. from_chars must consume every character, so "12.5x", " 12"
// and "+12" are rejected, and !(value >= 0) turns away negatives and NaN alike.
double Number(const IniDocument::Setting& setting, const std::string& where) {
    double value = 0;
    const std::string& text = setting.Value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0)) {
        throw CommissioningJob::Error(At(where, setting) + ": " + setting.Key +
                                      " takes a number from 0 up, not '" + Excerpt(text) + "'");
    }
    return value;
}

// A check setting, the wiring or the generation; false when `setting` is none of them.
bool ReadCheck(const IniDocument::Setting& setting, const std::string& where,
               CheckSettings& checks) {
    // Wiring and generation take words, not numbers. Each value is parsed once to check it and
    // again to store it, and an unknown word throws instead of falling through to the numeric
    // fields.
    if (setting.Key == "wiring" || setting.Key == "generation") {
        const bool wiring = setting.Key == "wiring";
        const bool known = wiring ? Installation::ParseWiring(setting.Value).has_value()
                                  : Installation::ParseGeneration(setting.Value).has_value();
        if (!known) {
            throw CommissioningJob::Error(At(where, setting) + ": " + setting.Key + " takes " +
                                          (wiring ? "3p4w, 3p3w or 1p" : "no or yes") + ", not '" +
                                          Excerpt(setting.Value) + "'");
        }
        if (wiring) {
            checks.SiteWiring = *Installation::ParseWiring(setting.Value);
        } else {
            checks.SiteGeneration = *Installation::ParseGeneration(setting.Value);
        }
        return true;
    }
    // Any other key is looked up among the numeric check fields. A miss returns false so the
    // caller can report the key as unknown in its own section's words.
    const CheckSettingField* field = CheckSettingField::Find(setting.Key);
    if (field == nullptr) {
        return false;
    }
    checks.*field->Field = Number(setting, where);
    return true;
}

// Always throws, so callers can end an else chain with it.
[[noreturn]] void Unknown(const IniDocument::Setting& setting, const std::string& where,
                          std::string_view section) {
    throw CommissioningJob::Error(At(where, setting) + ": " + std::string(section) +
                                  " has no setting '" + Excerpt(setting.Key) + "'");
}

// Joins with commas and no trailing comma, as the failed= and warned= lines hold them.
std::string Joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) {
        text += (text.empty() ? "" : ",") + key;
    }
    return text;
}

// Empty items are dropped, so an empty value gives no keys and "a,,b" gives two.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream items(text);
    for (std::string key; std::getline(items, key, ',');) {
        if (!key.empty()) {
            keys.push_back(key);
        }
    }
    return keys;
}

// A part of the last commissioning's result other than its verdict; false for other keys.
bool ReadResult(const IniDocument::Setting& setting, CommissioningJob::Result& result) {
    using R = CommissioningJob::Result;
    // Each plain text key maps to a member pointer of Result. The verdict and earlier lines are
    // left to the callers, which treat them differently.
    const std::pair<const char*, std::string R::*> texts[] = {{"serial", &R::Serial},
                                                              {"report", &R::Report},
                                                              {"reported", &R::Reported},
                                                              {"reason", &R::Reason}};
    for (const auto& [key, field] : texts) {
        if (setting.Key == key) {
            result.*field = setting.Value;
            return true;
        }
    }
    if (setting.Key == "failed" || setting.Key == "warned") {
        (setting.Key == "failed" ? result.Failed : result.Warned) = Split(setting.Value);
        return true;
    }
    return false;
}

constexpr std::string_view kRunSeparator = " | ";
constexpr std::size_t kTimeLength = 19; // "2026-12-12 14:03:12"

// "accepted 2026-12-12 14:03:12 Feeder 1.html | ...": a file name cannot hold '|'.
std::string RunsText(const std::vector<CommissioningJob::Run>& runs) {
    std::string text;
    // Each run is written as its verdict key, its 19-character time and its report name, which
    // Runs below reads back field by field.
    for (const CommissioningJob::Run& run : runs) {
        text += (text.empty() ? "" : std::string(kRunSeparator)) +
                std::string(Acceptance::Key(run.Verdict)) + ' ' + run.Reported + ' ' + run.Report;
    }
    return text;
}

std::vector<CommissioningJob::Run> Runs(const IniDocument::Setting& setting,
                                        const std::string& where) {
    std::vector<CommissioningJob::Run> runs;
    // Each pass takes the text up to the next separator, or to the end. start then jumps past the
    // separator, so after the last item it lies beyond the value and the loop stops; a trailing
    // separator adds no empty item.
    for (std::size_t start = 0; start < setting.Value.size();) {
        const std::size_t end =
            std::min(setting.Value.find(kRunSeparator, start), setting.Value.size());
        const std::string_view item = std::string_view(setting.Value).substr(start, end - start);
        start = end + kRunSeparator.size();
        const std::size_t space = item.find(' ');
        const auto verdict = Acceptance::Parse(item.substr(0, space));
        // An item must be a known verdict, a space, a time of exactly kTimeLength characters, a
        // space and a report of at least one character. For "accepted" the space is at 8, the time
        // fills 9 to 27, position 28 must be a space and the item needs 30 characters. The time is
        // only measured, not parsed.
        if (!verdict || space == std::string_view::npos || item.size() < space + kTimeLength + 3 ||
            item[space + kTimeLength + 1] != ' ') {
            throw CommissioningJob::Error(At(where, setting) +
                                          ": earlier takes 'verdict yyyy-MM-dd HH:mm:ss report' "
                                          "items separated by ' | ', not '" +
                                          Excerpt(item) + "'");
        }
        runs.push_back({*verdict, std::string(item.substr(space + 1, kTimeLength)),
                        std::string(item.substr(space + kTimeLength + 2))});
    }
    return runs;
}

std::string Section(const std::string& module) {
    return std::string(kModulePrefix) + module;
}

} // namespace

CommissioningJob CommissioningJob::Parse(std::string_view text, const std::string& where) {
    CommissioningJob job;
    if (const std::size_t bad = Utf8ErrorAt(text); bad != std::string::npos) {
        const std::string_view before = text.substr(0, bad);
        const std::size_t start = before.rfind('\n') + 1;
        throw Error(where + " line " +
                    std::to_string(std::count(before.begin(), before.end(), '\n') + 1) +
                    " is not UTF-8 text (byte " + std::to_string(bad - start + 1) +
                    "); save the file as UTF-8");
    }
    try {
        // A leading UTF-8 byte order mark is dropped so that it does not become part of the first
        // line.
        job.fDocument =
            IniDocument::Parse(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
    } catch (const IniDocument::Error& error) {
        throw Error(where + ' ' + error.what());
    }
    // [job] is read here, before the loop below skips it, so modules take its check settings even
    // when it comes after them.
    if (const IniDocument::Section* section = job.fDocument.Find("job")) {
        job.ReadJob(*section, where);
    }
    ModuleFileNames files;
    for (const IniDocument::Section& section : job.fDocument.Sections()) {
        const std::string at = where + " line " + std::to_string(section.Line);
        if (section.Name == "job") {
            continue;
        }
        if (!section.Name.starts_with(kModulePrefix)) {
            throw Error(at + ": say [job] or [module NAME], not [" + Excerpt(section.Name) + "]");
        }
        Module module = job.ReadModule(section, where);
        // Module names are also checked against each other as file names, and a clash stops the
        // parse at the later section.
        if (const std::optional<ModuleFileNames::Clash> clash = files.Add(module.Name)) {
            throw Error(at + ": " + ModuleFileNames::ClashText(module.Name, *clash));
        }
        job.fModules.push_back(std::move(module));
    }
    if (job.fModules.empty()) {
        throw Error(where + " names no modules: add a [module NAME] section for each");
    }
    return job;
}

void CommissioningJob::ReadJob(const IniDocument::Section& section, const std::string& where) {
    for (const IniDocument::Setting& setting : section.Settings) {
        if (setting.Key == "customer") {
            fCustomer = setting.Value;
        } else if (setting.Key == "site") {
            fSite = setting.Value;
        } else if (setting.Key == "engineer") {
            fEngineer = setting.Value;
        } else if (setting.Key == "duration" || setting.Key == "unreachable") {
            const bool duration = setting.Key == "duration";
            const double seconds = Number(setting, where);
            // The range tests come before the cast, so the cast only ever sees values from 0 to a
            // day. It then rejects fractions: "1.5" fails. duration must be at least 1, while
            // unreachable may be 0.
            if (seconds < (duration ? 1 : 0) || seconds > kLongestDurationS ||
                seconds != static_cast<int>(seconds)) {
                throw Error(At(where, setting) + ": " + setting.Key + " takes whole seconds from " +
                            (duration ? "1" : "0") + " to " + std::to_string(kLongestDurationS) +
                            ", not '" + Excerpt(setting.Value) + "'");
            }
            (duration ? fDurationS : fUnreachableS) = static_cast<int>(seconds);
        } else if (!ReadCheck(setting, where, fChecks)) {
            // Reached for keys that are neither job keys nor check settings, and throws.
            Unknown(setting, where, "[job]");
        }
    }
}

CommissioningJob::Module CommissioningJob::ReadModule(const IniDocument::Section& section,
                                                      const std::string& where) const {
    Module module;
    module.Name = section.Name.substr(kModulePrefix.size());
    // Starting from the job's settings is why Parse reads [job] first; the module's own check
    // lines then override them.
    module.Checks = fChecks;
    const std::pair<const char*, std::string Module::*> texts[] = {{"tag", &Module::Tag},
                                                                   {"ct-ratio", &Module::CtRatio},
                                                                   {"vt-ratio", &Module::VtRatio},
                                                                   {"firmware", &Module::Firmware},
                                                                   {"notes", &Module::Notes}};
    // Set by a connection line; a module without one is refused after the loop.
    bool connected = false;
    // The last result counts once its verdict is given, wherever its other lines stand.
    Result last;
    bool judged = false;
    for (const IniDocument::Setting& setting : section.Settings) {
        const auto text = std::find_if(std::begin(texts), std::end(texts), [&](const auto& entry) {
            return setting.Key == entry.first;
        });
        // Keys are tried in this order: connection, verdict, earlier, result text, detail text,
        // check setting. A key matching none of them throws.
        if (setting.Key == "connection") {
            try {
                module.Connection = ModuleConnection::Parse(setting.Value);
            } catch (const std::invalid_argument& error) {
                // Connection parse failures are rethrown with the file and line.
                throw Error(At(where, setting) + ": connection: " + Excerpt(error.what()));
            }
            connected = true;
        } else if (setting.Key == "verdict") {
            const std::optional<Acceptance::Outcome> verdict = Acceptance::Parse(setting.Value);
            if (!verdict) {
                throw Error(At(where, setting) +
                            ": verdict takes accepted, not-accepted or "
                            "incomplete, not '" +
                            Excerpt(setting.Value) + "'");
            }
            last.Verdict = *verdict;
            judged = true;
        } else if (setting.Key == "earlier") {
            last.Earlier = Runs(setting, where);
        } else if (ReadResult(setting, last)) {
            continue;
        } else if (text != std::end(texts)) {
            module.*(text->second) = setting.Value;
        } else if (!ReadCheck(setting, where, module.Checks)) {
            Unknown(setting, where, "[" + Excerpt(section.Name) + "]");
        }
    }
    // Result lines without a verdict line are dropped, so Last stays empty.
    if (judged) {
        module.Last = std::move(last);
    }
    // Checked after the loop, so an error on one of the section's lines is reported before a
    // missing name or connection.
    if (module.Name.empty() || !connected) {
        throw Error(where + " line " + std::to_string(section.Line) + ": [" +
                    Excerpt(section.Name) + "] " +
                    (module.Name.empty() ? "needs a name" : "needs a connection= line"));
    }
    return module;
}

CommissioningJob CommissioningJob::Read(const std::string& path) {
    std::error_code error;
    // status takes an error_code, so a missing path does not throw here. Only an existing path
    // that is not a regular file, such as a directory, gets its own message; a missing one ends at
    // the open failure below.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw Error("the job file " + path + " is not a regular file");
    }
    // Opened in binary so the bytes reach Parse unchanged, for its UTF-8 check and byte order mark
    // test.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) {
        throw Error("cannot read the job file " + path);
    }
    return Parse(text.str(), path);
}

CommissioningJob::Result CommissioningJob::Result::Of(const Acceptance& acceptance,
                                                      std::string serial, double reportedAt,
                                                      std::optional<int> unreachableS) {
    Result result;
    result.Verdict = acceptance.Result();
    result.Serial = std::move(serial);
    // The time is floored to whole seconds before formatting, matching the seconds-only time an
    // earlier item holds.
    result.Reported = CheckText::LocalTime(std::floor(reportedAt));
    // An unreachable module's reason names the wait in seconds instead of the checks' own wording.
    result.Reason = unreachableS
                        ? "unreachable: no answer in " + std::to_string(*unreachableS) + " s"
                        : CheckWording::Reason(acceptance);
    // Failed and warned checks are stored by their keys, which Joined writes into failed= and
    // warned=.
    for (const CheckId check : acceptance.Failed()) {
        result.Failed.emplace_back(InfoOf(check).Key);
    }
    for (const CheckId check : acceptance.Warned()) {
        result.Warned.emplace_back(InfoOf(check).Key);
    }
    return result;
}

// Only the four fields Correct can change; firmware is not among them.
CommissioningJob::Details CommissioningJob::DetailsOf(const Module& module) {
    return {module.Tag, module.CtRatio, module.VtRatio, module.Notes};
}

void CommissioningJob::Correct(std::size_t module, const Details& details) {
    // at throws std::out_of_range for an index past the modules, as in Record, ResultText and
    // Facts.
    Module& corrected = fModules.at(module);
    const std::string section = Section(corrected.Name);
    const std::pair<const char*, std::string Details::*> fields[] = {
        {"tag", &Details::Tag},
        {"ct-ratio", &Details::CtRatio},
        {"vt-ratio", &Details::VtRatio},
        {"notes", &Details::Notes}};
    const Details before = DetailsOf(corrected);
    for (const auto& [key, field] : fields) {
        // Only changed keys are written, so untouched details keep their line in the file, or stay
        // absent.
        if (details.*field != before.*field) {
            fDocument.Set(section, key, details.*field);
        }
    }
    corrected.Tag = details.Tag;
    corrected.CtRatio = details.CtRatio;
    corrected.VtRatio = details.VtRatio;
    corrected.Notes = details.Notes;
}

void CommissioningJob::Record(std::size_t module, Result result) {
    Module& recorded = fModules.at(module);
    // A result that brings no earlier runs inherits the module's. The previous result joins them
    // when it had a report that differs from the new one, so recording the same report twice adds
    // no duplicate. A result with its own earlier list, as Merge gives, replaces the history.
    if (recorded.Last && result.Earlier.empty()) {
        result.Earlier = recorded.Last->Earlier;
        if (!recorded.Last->Report.empty() && recorded.Last->Report != result.Report) {
            result.Earlier.push_back(
                {recorded.Last->Verdict, recorded.Last->Reported, recorded.Last->Report});
        }
    }
    const std::string section = Section(recorded.Name);
    fDocument.Set(section, "verdict", Acceptance::Key(result.Verdict));
    fDocument.Set(section, "serial", result.Serial);
    fDocument.Set(section, "report", result.Report);
    fDocument.Set(section, "reported", result.Reported);
    fDocument.Set(section, "reason", result.Reason);
    // failed and warned are written even when empty, so a previous run's lists do not survive in
    // the file.
    fDocument.Set(section, "failed", Joined(result.Failed));
    fDocument.Set(section, "warned", Joined(result.Warned));
    // earlier is written only when there are runs to list.
    if (!result.Earlier.empty()) {
        fDocument.Set(section, "earlier", RunsText(result.Earlier));
    }
    recorded.Last = std::move(result);
}

std::string CommissioningJob::ResultText(std::size_t module) const {
    const Module& m = fModules.at(module);
    // A fresh document holding only this module's result section, with the keys Record writes.
    // Nothing is set when the module has no result.
    IniDocument section;
    if (m.Last) {
        const std::string name = Section(m.Name);
        section.Set(name, "verdict", Acceptance::Key(m.Last->Verdict));
        section.Set(name, "serial", m.Last->Serial);
        section.Set(name, "report", m.Last->Report);
        section.Set(name, "reported", m.Last->Reported);
        section.Set(name, "reason", m.Last->Reason);
        section.Set(name, "failed", Joined(m.Last->Failed));
        section.Set(name, "warned", Joined(m.Last->Warned));
        if (!m.Last->Earlier.empty()) {
            section.Set(name, "earlier", RunsText(m.Last->Earlier));
        }
    }
    return section.Text();
}

std::string CommissioningJob::ResultsText() const {
    std::string text;
    // Sections follow the job's module order.
    for (std::size_t m = 0; m < fModules.size(); ++m) {
        text += ResultText(m);
    }
    return text;
}

std::vector<std::string> CommissioningJob::MergeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A results file that cannot be opened merges nothing and is not an error.
    if (!file) {
        return {};
    }
    std::ostringstream text;
    if (!(text << file.rdbuf())) {
        throw Error("cannot read " + path);
    }
    return Merge(text.str(), path);
}

std::vector<std::string> CommissioningJob::Merge(std::string_view results,
                                                 const std::string& where) {
    IniDocument document;
    try {
        document = IniDocument::Parse(results);
    } catch (const IniDocument::Error& error) {
        throw Error(where + ' ' + error.what());
    }
    std::vector<std::string> unknown;
    for (const IniDocument::Section& section : document.Sections()) {
        // Results sections may be named with or without the module prefix.
        const std::string name =
            section.Name.substr(section.Name.starts_with(kModulePrefix) ? kModulePrefix.size() : 0);
        const auto found = std::find_if(fModules.begin(), fModules.end(),
                                        [&name](const Module& m) { return m.Name == name; });
        Result result;
        bool judged = false;
        for (const IniDocument::Setting& setting : section.Settings) {
            // The last verdict line decides whether the section counts. An unreadable one keeps
            // the verdict read before it but leaves the section unjudged.
            if (setting.Key == "verdict") {
                judged = Acceptance::Parse(setting.Value).has_value();
                result.Verdict = Acceptance::Parse(setting.Value).value_or(result.Verdict);
            } else if (setting.Key == "earlier") {
                result.Earlier = Runs(setting, where);
            } else {
                // Other keys go to ReadResult, and keys it does not know are ignored here, unlike
                // in the job file.
                ReadResult(setting, result);
            }
        }
        // Sections that name no module of the job, or lack a readable verdict, are returned by
        // name and left out of the document.
        if (found == fModules.end() || !judged) {
            unknown.push_back(name);
            continue;
        }
        // Going through Record updates the document too, and the history follows Record's rule.
        Record(static_cast<std::size_t>(found - fModules.begin()), std::move(result));
    }
    return unknown;
}

void CommissioningJob::Save(const std::string& path) const {
    // Writes the document's text, with every change Record and Correct made to it.
    WriteFileWhole(path, Text());
}

std::vector<std::pair<std::string, std::string>> CommissioningJob::Facts(std::size_t module) const {
    const Module& m = fModules.at(module);
    // Label and value pairs in a fixed order, job facts first. Empty values are kept.
    std::vector<std::pair<std::string, std::string>> facts = {
        {"Customer", fCustomer}, {"Site", fSite},          {"Engineer", fEngineer},
        {"Module", m.Name},      {"Tag", m.Tag},           {"CT ratio", m.CtRatio},
        {"VT ratio", m.VtRatio}, {"Firmware", m.Firmware}, {"Notes", m.Notes}};
    return facts;
}

} // namespace kalvo
