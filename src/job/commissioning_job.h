#pragma once

#include "acquisition/module_connection.h"
#include "checks/acceptance.h"
#include "checks/check_settings.h"
#include "job/ini_document.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kalvo {

// A commissioning job as its file says: who it is for, how long each module is read for its
// verdict, the check settings (under [job], each overridden under a module's section), and its
// modules ("[module NAME]") with their connection, installation and notes, and what the last
// commissioning of each concluded. Saving keeps the file's comments and order.
class CommissioningJob {
public:
    // What a module's last commissioning concluded.
    struct Result {
        Acceptance::Outcome Verdict = Acceptance::Outcome::Incomplete;
        std::string Serial;
        std::string Report;   // the report's file name, in the job's folder
        std::string Reported; // local time, "2026-12-12 14:03:12"
        // The keys of the checks that failed, and of those that warned.
        std::vector<std::string> Failed;
        std::vector<std::string> Warned;

        // The verdict, and the checks that failed and warned.
        static Result Of(const Acceptance& acceptance);
    };
    struct Module {
        std::string Name;
        ModuleConnection Connection;
        std::string Tag;
        std::string CtRatio = "1";
        std::string VtRatio = "1";
        std::string Firmware;
        std::string Notes;
        CheckSettings Checks;
        // None before the first commissioning.
        std::optional<Result> Last;
    };

    // "jobs/day.ini line 7: ...".
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr int kDefaultDurationS = 60;

    // `where` names the text in errors (the file's path).
    static CommissioningJob Parse(std::string_view text, const std::string& where);
    // A regular file of UTF-8 text only.
    static CommissioningJob Read(const std::string& path);

    const std::string& Customer() const { return fCustomer; }
    const std::string& Site() const { return fSite; }
    const std::string& Engineer() const { return fEngineer; }
    // Seconds each module is read for its verdict.
    int DurationS() const { return fDurationS; }
    const std::vector<Module>& Modules() const { return fModules; }

    // Keeps what a module's commissioning concluded.
    void Record(std::size_t module, Result result);
    // The file's text with what was recorded.
    std::string Text() const { return fDocument.Text(); }
    // Written whole or not at all.
    void Save(const std::string& path) const;

    // The job's facts and the module's, in the order a report shows them.
    std::vector<std::pair<std::string, std::string>> Facts(std::size_t module) const;

private:
    void ReadJob(const IniDocument::Section& section, const std::string& where);
    Module ReadModule(const IniDocument::Section& section, const std::string& where) const;

    IniDocument fDocument;
    std::string fCustomer;
    std::string fSite;
    std::string fEngineer;
    int fDurationS = kDefaultDurationS;
    CheckSettings fChecks;
    std::vector<Module> fModules;
};

} // namespace kalvo
