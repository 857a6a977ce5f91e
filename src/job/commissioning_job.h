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
    // An earlier commissioning of a module: its report is kept beside the latest.
    struct Run {
        Acceptance::Outcome Verdict = Acceptance::Outcome::Incomplete;
        std::string Reported;
        std::string Report;

        bool operator==(const Run&) const = default;
    };
    // What a module's last commissioning concluded.
    struct Result {
        Acceptance::Outcome Verdict = Acceptance::Outcome::Incomplete;
        std::string Serial;
        std::string Report;   // the report's file name, in the job's folder
        std::string Reported; // local time, "2026-12-12 14:03:12"
        // The verdict's reason in words ("stopped after 12 of 30 s").
        std::string Reason;
        // The keys of the checks that failed, and of those that warned.
        std::vector<std::string> Failed;
        std::vector<std::string> Warned;
        // The commissionings before it, oldest first.
        std::vector<Run> Earlier;

        // The verdict and its reason, the checks that failed and warned, the serial number read
        // and when (seconds since the epoch); `unreachableS`: the module was given up after
        // that many seconds without an answer, which is then the reason.
        static Result Of(const Acceptance& acceptance, std::string serial, double reportedAt,
                         std::optional<int> unreachableS = std::nullopt);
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
    static constexpr int kDefaultUnreachableS = 10;

    // `where` names the text in errors (the file's path).
    static CommissioningJob Parse(std::string_view text, const std::string& where);
    // A regular file of UTF-8 text only.
    static CommissioningJob Read(const std::string& path);

    const std::string& Customer() const { return fCustomer; }
    const std::string& Site() const { return fSite; }
    const std::string& Engineer() const { return fEngineer; }
    // Seconds each module is read for its verdict.
    int DurationS() const { return fDurationS; }
    // Seconds after which a module that has not answered once ends as unreachable; 0: never.
    int UnreachableS() const { return fUnreachableS; }
    const std::vector<Module>& Modules() const { return fModules; }

    // What the engineer may correct of a module where it is commissioned.
    struct Details {
        std::string Tag;
        std::string CtRatio;
        std::string VtRatio;
        std::string Notes;
    };
    static Details DetailsOf(const Module& module);
    void Correct(std::size_t module, const Details& details);

    // Keeps what a module's commissioning concluded; the one before it, when its report was
    // another file, joins the earlier ones.
    void Record(std::size_t module, Result result);
    // The module's last result as a section of its own ("[module NAME]" and its lines), for
    // the results file kept beside a job file that no longer reads as a job.
    std::string ResultText(std::size_t module) const;
    // Every module's last result so, for kalvo-poll's record of its runs beside the reports.
    std::string ResultsText() const;
    // Records the results of such a file ("job.ini.results") where their modules are; the
    // names of those it has that the job no longer has.
    std::vector<std::string> Merge(std::string_view results, const std::string& where);
    // Merge with the file at `path`, when there is one.
    std::vector<std::string> MergeFile(const std::string& path);
    static std::string ResultsPath(const std::string& jobPath) { return jobPath + ".results"; }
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
    int fUnreachableS = kDefaultUnreachableS;
    CheckSettings fChecks;
    std::vector<Module> fModules;
};

} // namespace kalvo
