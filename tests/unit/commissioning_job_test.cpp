#include "checks/acceptance.h"
#include "checks/check_wording.h"
#include "job/commissioning_job.h"
#include "job/job_summary.h"
#include "registers/module_file_names.h"

#include <gtest/gtest.h>

namespace kalvo {
namespace {

constexpr const char* kJob = R"(; the day's job
[job]
customer=Stadtwerke Beispiel
site=Substation North   ; the old one
engineer=A. Engineer
duration=90
nominal-voltage=400

# feeders
[module Feeder 1]
connection=tcp 192.0.2.10
tag=F-001
wiring=3p4w
generation=no
ct-ratio=200/5
nominal-voltage=230

[module Feeder 2]
connection=rtu /dev/ttyUSB0 9600 3
notes="cable; replaced ; see \"photo\""
)";

CheckResult Concluded(CheckId check, Verdict verdict) {
    return CheckResult::Of(check).Conclude(verdict);
}

// A job reads as written; what a commissioning concluded goes into its file without losing a
// comment, and reads back.
TEST(CommissioningJob, ReadsAJobAndRecordsInItsFile) {
    CommissioningJob job = CommissioningJob::Parse(kJob, "day.ini");
    EXPECT_EQ(job.Customer(), "Stadtwerke Beispiel");
    EXPECT_EQ(job.Site(), "Substation North");
    EXPECT_EQ(job.DurationS(), 90);
    ASSERT_EQ(job.Modules().size(), 2U);
    const CommissioningJob::Module& first = job.Modules()[0];
    EXPECT_EQ(first.Connection.Text(), "tcp 192.0.2.10:502");
    EXPECT_EQ(first.Checks.NominalVoltage, 230);
    EXPECT_EQ(first.Checks.SiteWiring, Wiring::FourWire);
    EXPECT_EQ(first.Checks.SiteGeneration, Generation::None);
    EXPECT_EQ(first.CtRatio, "200/5");
    const CommissioningJob::Module& second = job.Modules()[1];
    EXPECT_EQ(second.Connection.Text(), "rtu /dev/ttyUSB0 9600 3");
    EXPECT_EQ(second.Checks.NominalVoltage, 400);
    EXPECT_EQ(second.Notes, "cable; replaced ; see \"photo\"");
    EXPECT_FALSE(second.Last);

    job.Record(1, {Acceptance::Outcome::NotAccepted,
                   "12345678",
                   "Feeder 2.html",
                   "2026-12-12 14:03:12",
                   {"phase_sequence", "clock"},
                   {"current_balance"}});
    const std::string text = job.Text();
    for (const char* kept : {"; the day's job\n", "site=Substation North   ; the old one\n",
                             "# feeders\n", "notes=\"cable; replaced ; see \\\"photo\\\"\"\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_LT(text.find("verdict=not-accepted"), text.size());
    EXPECT_GT(text.find("verdict=not-accepted"), text.find("[module Feeder 2]"));
    const CommissioningJob again = CommissioningJob::Parse(text, "day.ini");
    ASSERT_TRUE(again.Modules()[1].Last);
    EXPECT_EQ(again.Modules()[1].Last->Verdict, Acceptance::Outcome::NotAccepted);
    EXPECT_EQ(again.Modules()[1].Last->Failed,
              (std::vector<std::string>{"phase_sequence", "clock"}));
    EXPECT_EQ(again.Modules()[1].Notes, second.Notes);
    EXPECT_FALSE(again.Modules()[0].Last);

    EXPECT_EQ(JobSummary::Counts(again),
              "2 modules: 0 accepted, 1 not accepted, 0 incomplete, 1 not yet commissioned");
    EXPECT_EQ(
        JobSummary::Csv(again),
        "Module,Tag,Connection,\"Serial number\",Verdict,\"Failed checks\",\"Warned "
        "checks\",Report,Reported\r\n"
        "\"Feeder 1\",F-001,\"tcp 192.0.2.10:502\",,\"Not yet commissioned\",,,,\r\n"
        "\"Feeder 2\",,\"rtu /dev/ttyUSB0 9600 3\",12345678,\"Not accepted\",\"Phase "
        "sequence, Clock\",\"Current balance\",\"Feeder 2.html\",\"2026-12-12 14:03:12\"\r\n");
}

// A job that cannot be run is refused with the line that says why.
// Names of any script are names of their own: letters a byte-wise rule would have made the
// same are two modules with two reports.
TEST(CommissioningJob, NamesOfAnyScriptAreTheirOwn) {
    const CommissioningJob job = CommissioningJob::Parse(
        "[module Zähler Süd]\nconnection=tcp a\n[module Zöhler Süd]\nconnection=tcp b\n",
        "day.ini");
    ASSERT_EQ(job.Modules().size(), 2U);
    EXPECT_EQ(ModuleFileNames::Stem(job.Modules()[0].Name), "Zähler Süd");
    EXPECT_EQ(ModuleFileNames::Stem(job.Modules()[1].Name), "Zöhler Süd");
}

TEST(CommissioningJob, RefusesWhatItCannotRun) {
    const std::string module = "[module A]\nconnection=tcp 10.0.0.1\n";
    const struct {
        std::string text;
        const char* said;
    } cases[] = {
        {"[job]\ncustomer=x\n", "day.ini names no modules"},
        {"customer=x\n" + module, "day.ini line 1: a setting before any [section]"},
        {module + "wiring=4p\n", "day.ini line 3: wiring takes 3p4w, 3p3w or 1p, not '4p'"},
        {module + "generation=maybe\n", "day.ini line 3: generation takes no or yes"},
        {module + "colour=blue\n", "day.ini line 3: [module A] has no setting 'colour'"},
        {module + "frozen=-1\n", "day.ini line 3: frozen takes a number from 0 up"},
        {"[job]\nduration=0\n" + module, "day.ini line 2: duration takes whole seconds"},
        {"[job]\nduration=1.5\n" + module, "day.ini line 2: duration takes whole seconds"},
        {"[module A]\nconnection=udp 10.0.0.1\n", "day.ini line 2: connection: say tcp"},
        {"[module A]\nconnection=rtu ttyS0 1200 1\n", "connection: the speed takes 2400"},
        {"[module A]\nconnection=rtu ttyS0 9600 248\n", "connection: the address takes 1 to 247"},
        {"[module A]\ntag=x\n", "day.ini line 1: [module A] needs a connection= line"},
        {module + module, "day.ini line 3: a second module named A"},
        {module + "[module A/]\nconnection=tcp b\n[module a:]\nconnection=tcp c\n",
         "line 5: modules A/ and a: would write the same files"},
        {"[module A\x01]\nconnection=tcp b\n[module A\x02]\nconnection=tcp c\n",
         "line 3: modules A\x01 and A\x02 would write the same files"},
        {"[module Summary]\nconnection=tcp b\n",
         "line 1: a module named Summary would write the files of the job's summary"},
        {module + "[stations]\n", "day.ini line 3: say [job] or [module NAME], not [stations]"},
        {module + "notes=\"open\n", "day.ini line 3: a value in double quotes must end"},
        {module + "just words\n", "day.ini line 3: say [section] or key=value"},
        {module + "verdict=fine\n", "line 3: verdict takes accepted, not-accepted or incomplete"},
        {"[job]\n[module Z\xE4hler]\n", "day.ini line 2 is not UTF-8 text (byte 10)"},
    };
    for (const auto& c : cases) {
        try {
            CommissioningJob::Parse(c.text, "day.ini");
            ADD_FAILURE() << c.text << ": taken";
        } catch (const CommissioningJob::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos)
                << c.text << ": " << error.what();
        }
    }
}

// Values read back as they were set, whatever they hold.
TEST(IniDocument, ValuesReadBackAsSet) {
    IniDocument document = IniDocument::Parse("[a]\nkey=old ; comment\n");
    for (const std::string value : {"plain", "", "  spaced  ", "a ; b", "a # b", "\"quoted\"",
                                    "back\\slash", "two\nlines", "; leading", "50%;x"}) {
        document.Set("a", "key", value);
        document.Set("new section", "other", value);
        const IniDocument again = IniDocument::Parse(document.Text());
        EXPECT_EQ(again.Find("a")->Find("key")->Value, value);
        EXPECT_EQ(again.Find("new section")->Find("other")->Value, value);
        EXPECT_EQ(again.Sections().size(), 2U);
    }
}

// The overall verdict: a failed check refuses; a run that was not judged, read nothing or was
// cut short is incomplete; warnings are named but accepted.
TEST(Acceptance, TheRule) {
    using O = Acceptance::Outcome;
    const std::vector<CheckResult> healthy = {Concluded(CheckId::Clock, Verdict::Passed),
                                              Concluded(CheckId::ClockRuns, Verdict::Waiting)};
    const std::vector<CheckResult> warned = {Concluded(CheckId::Clock, Verdict::Passed),
                                             Concluded(CheckId::CurrentBalance, Verdict::Warning)};
    const std::vector<CheckResult> failed = {Concluded(CheckId::PhaseSequence, Verdict::Failed),
                                             Concluded(CheckId::Clock, Verdict::Failed)};
    const struct {
        std::vector<CheckResult> checks;
        std::size_t readings;
        std::optional<Acceptance::Cut> cutShort;
        O outcome;
        const char* reason;
    } cases[] = {
        {healthy, 30, {}, O::Accepted, "no check failed"},
        {warned, 30, {}, O::Accepted, "no check failed; 1 check warned: Current balance"},
        {failed, 30, {}, O::NotAccepted, "2 checks failed: Phase sequence, Clock"},
        {failed, 3, Acceptance::Cut{5, 60}, O::NotAccepted, "2 checks failed"},
        {{}, 30, {}, O::Incomplete, "the run was not judged"},
        {healthy, 0, {}, O::Incomplete, "no reading of both blocks was taken"},
        {healthy, 30, Acceptance::Cut{5, 60}, O::Incomplete, "stopped after 5 of 60 s"},
    };
    for (const auto& c : cases) {
        const Acceptance acceptance = Acceptance::Of(c.checks, c.readings, c.cutShort);
        const std::string reason = CheckWording::Reason(acceptance);
        EXPECT_EQ(acceptance.Result(), c.outcome) << reason;
        EXPECT_EQ(reason.rfind(c.reason, 0), 0U) << reason;
        EXPECT_EQ(Acceptance::Parse(Acceptance::Key(c.outcome)), c.outcome);
    }
}

} // namespace
} // namespace kalvo
