/*
 * Tests the commissioning job file and what is built from it. The file is parsed into modules, and
 * each module takes its settings from the [job] section unless its own section overrides them.
 * Record writes a result into the module's section while keeping comments and spacing. ResultText
 * and Merge move results between files, and JobSummary turns a job into counts, CSV and HTML. Also
 * covered: the error text for each input that is refused, Excerpt's cutting of quoted text, the
 * IniDocument round trip and the Acceptance rule that decides a verdict.
 */
#include "checks/acceptance.h"
#include "checks/check_wording.h"
#include "job/commissioning_job.h"
#include "job/job_summary.h"
#include "registers/module_file_names.h"
#include "registers/utf8_text.h"

#include <gtest/gtest.h>

namespace kalvo {
namespace {

// The job-level nominal voltage of 400 is a default: Feeder 1 overrides it with 230 and Feeder 2
// inherits it. The whole-line comments, the trailing comment after site and the quoted notes
// holding semicolons and escaped quotes are all expected to survive a rewrite.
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

// Every result built here carries the same serial, so two modules recorded through it read as one
// device to JobSummary::SameSerial.
CommissioningJob::Result Recorded(Acceptance::Outcome verdict, std::string report,
                                  std::string reported, std::vector<std::string> failed = {},
                                  std::vector<std::string> warned = {}) {
    CommissioningJob::Result result;
    result.Verdict = verdict;
    result.Serial = "12345678";
    result.Report = std::move(report);
    result.Reported = std::move(reported);
    // The reason has to be read from failed before the next line moves it away; in the other
    // order, the size would come from a moved-from vector.
    result.Reason = failed.empty() ? "" : std::to_string(failed.size()) + " checks failed";
    result.Failed = std::move(failed);
    result.Warned = std::move(warned);
    return result;
}

CheckResult Concluded(CheckId check, Verdict verdict) {
    return CheckResult::Of(check).Conclude(verdict);
}

// A job reads as written; what a commissioning concluded goes into its file without losing a
// comment, and reads back.
TEST(CommissioningJob, ReadsAJobAndRecordsInItsFile) {
    CommissioningJob job = CommissioningJob::Parse(kJob, "day.ini");
    EXPECT_EQ(job.Customer(), "Stadtwerke Beispiel");
    // The trailing "; the old one" is a comment, so it is not part of the value.
    EXPECT_EQ(job.Site(), "Substation North");
    EXPECT_EQ(job.DurationS(), 90);
    ASSERT_EQ(job.Modules().size(), 2U);
    const CommissioningJob::Module& first = job.Modules()[0];
    // A tcp connection that names no port reads back with :502 appended.
    EXPECT_EQ(first.Connection.Text(), "tcp 192.0.2.10:502");
    EXPECT_EQ(first.Checks.NominalVoltage, 230);
    EXPECT_EQ(first.Checks.SiteWiring, Wiring::FourWire);
    EXPECT_EQ(first.Checks.SiteGeneration, Generation::None);
    EXPECT_EQ(first.CtRatio, "200/5");
    const CommissioningJob::Module& second = job.Modules()[1];
    EXPECT_EQ(second.Connection.Text(), "rtu /dev/ttyUSB0 9600 3");
    EXPECT_EQ(second.Checks.NominalVoltage, 400);
    EXPECT_EQ(second.Notes, "cable; replaced ; see \"photo\"");
    // Nothing recorded yet, so Last is empty.
    EXPECT_FALSE(second.Last);

    // Index 1 is the second module, Feeder 2.
    job.Record(1, Recorded(Acceptance::Outcome::NotAccepted, "Feeder 2.html", "2026-12-12 14:03:12",
                           {"phase_sequence", "clock"}, {"current_balance"}));
    const std::string text = job.Text();
    // Each of these lines must come back byte for byte, including the escaped quotes inside the
    // notes.
    for (const char* kept : {"; the day's job\n", "site=Substation North   ; the old one\n",
                             "# feeders\n", "notes=\"cable; replaced ; see \\\"photo\\\"\"\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_LT(text.find("verdict=not-accepted"), text.size());
    // The verdict must be written under Feeder 2's header, not at the end of the job section.
    EXPECT_GT(text.find("verdict=not-accepted"), text.find("[module Feeder 2]"));
    const CommissioningJob again = CommissioningJob::Parse(text, "day.ini");
    ASSERT_TRUE(again.Modules()[1].Last);
    EXPECT_EQ(again.Modules()[1].Last->Verdict, Acceptance::Outcome::NotAccepted);
    EXPECT_EQ(again.Modules()[1].Last->Failed,
              (std::vector<std::string>{"phase_sequence", "clock"}));
    EXPECT_EQ(again.Modules()[1].Notes, second.Notes);
    EXPECT_FALSE(again.Modules()[0].Last);

    // Feeder 1 has no recorded result, so it counts as not yet commissioned.
    EXPECT_EQ(JobSummary::Counts(again),
              "2 modules: 0 accepted, 1 not accepted, 0 incomplete, 1 not yet commissioned");
    // Cells holding spaces or commas are quoted, and rows end in CRLF. Failed and warned check
    // keys are shown in their wording, joined by ", ". Feeder 2 has no tag, so its cell is empty.
    EXPECT_EQ(JobSummary::Csv(again),
              "Module,Tag,Connection,\"Serial number\",Verdict,\"Failed checks\",\"Warned "
              "checks\",Report,Reported,Reason,\"Earlier reports\",\"Same serial as\"\r\n"
              "\"Feeder 1\",F-001,\"tcp 192.0.2.10:502\",,\"Not yet commissioned\",,,,,,,\r\n"
              "\"Feeder 2\",,\"rtu /dev/ttyUSB0 9600 3\",12345678,\"Not accepted\",\"Phase "
              "sequence, Clock\",\"Current balance\",\"Feeder 2.html\",\"2026-12-12 "
              "14:03:12\",\"2 checks failed\",,\r\n");
}

// A job that cannot be run is refused with the line that says why.
// Names of any script are names of their own: letters a byte-wise rule would have made the
// same are two modules with two reports.
TEST(CommissioningJob, NamesOfAnyScriptAreTheirOwn) {
    // The two names differ only in one non-ASCII letter. Stem keeps them as written, so they are
    // not taken as one file name and parse gives no collision error.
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
        {"[job]\nunreachable=2.5\n" + module, "line 2: unreachable takes whole seconds from 0"},
        {module + "earlier=accepted yesterday A.html\n", "line 3: earlier takes 'verdict"},
        {module + "tag\n" + std::string(100000, 'x') + "\n", "line 3: say [section] or key=value"},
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
    // A Parse that returns instead of throwing is a failure.
    for (const auto& c : cases) {
        try {
            CommissioningJob::Parse(c.text, "day.ini");
            ADD_FAILURE() << c.text << ": taken";
        } catch (const CommissioningJob::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos)
                << c.text.substr(0, 80) << ": " << std::string(error.what()).substr(0, 300);
            // The 700-byte bound shows that a long offending line is quoted only by its start.
            EXPECT_LT(std::string(error.what()).size(), 700U) << "a line is quoted whole";
        }
    }
    // A huge line, a huge name and a huge value are each quoted by their start only.
    for (const std::string& text :
         {"[module A]\nconnection=tcp a\n" + std::string(1 << 20, 'x') + "\n",
          "[module " + std::string(1 << 20, 'n') + "]\ncolour=blue\n",
          "[module A]\nconnection=tcp a\nwiring=" + std::string(1 << 20, 'w') + "\n"}) {
        try {
            CommissioningJob::Parse(text, "day.ini");
            ADD_FAILURE() << "taken";
        } catch (const CommissioningJob::Error& error) {
            EXPECT_LT(std::string(error.what()).size(), 700U);
        }
    }
}

// Commissioning a module again keeps the earlier run's report and verdict beside the new one,
// in the file and in the summary; results kept apart (the job file did not read as a job when
// they were made) go where their modules are.
TEST(CommissioningJob, KeepsEarlierRunsAndMergesResultsKeptApart) {
    // Three Records on the same module: the newest becomes Last and the two before it go to
    // Earlier, oldest first.
    CommissioningJob job = CommissioningJob::Parse(kJob, "day.ini");
    job.Record(0, Recorded(Acceptance::Outcome::Accepted, "Feeder 1.html", "2026-12-12 10:00:00"));
    job.Record(
        0, Recorded(Acceptance::Outcome::Incomplete, "Feeder 1 (2).html", "2026-12-12 11:00:00"));
    job.Record(
        0, Recorded(Acceptance::Outcome::Incomplete, "Feeder 1 (3).html", "2026-12-12 12:00:00"));
    const CommissioningJob again = CommissioningJob::Parse(job.Text(), "day.ini");
    const auto& last = again.Modules()[0].Last;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Report, "Feeder 1 (3).html");
    EXPECT_EQ(last->Earlier,
              (std::vector<CommissioningJob::Run>{
                  {Acceptance::Outcome::Accepted, "2026-12-12 10:00:00", "Feeder 1.html"},
                  {Acceptance::Outcome::Incomplete, "2026-12-12 11:00:00", "Feeder 1 (2).html"}}));
    const std::string html = JobSummary::Html(again);
    // Report links are percent-encoded in the href, with a space as %20 and parentheses as %28 and
    // %29, while the link text stays as written.
    EXPECT_NE(html.find("<a href=\"Feeder%201.html\">Feeder 1.html</a> (Accepted"),
              std::string::npos);
    EXPECT_NE(html.find("<a href=\"Feeder%201%20%283%29.html\">"), std::string::npos);

    // The edited file gains Feeder 3. Merge places module 0's results by name and returns the
    // names it found no module for, here "Gone".
    CommissioningJob edited = CommissioningJob::Parse(
        std::string(kJob) + "[module Feeder 3]\nconnection=tcp c\n", "day.ini");
    const std::vector<std::string> unknown =
        edited.Merge(again.ResultText(0) + "[module Gone]\nverdict=accepted\n", "day.ini.results");
    EXPECT_EQ(unknown, std::vector<std::string>{"Gone"});
    ASSERT_TRUE(edited.Modules()[0].Last);
    // The merged result brings its earlier runs along, not only the latest.
    EXPECT_EQ(edited.Modules()[0].Last->Earlier.size(), 2U);
    EXPECT_EQ(edited.Modules()[0].Last->Report, "Feeder 1 (3).html");
    EXPECT_NE(edited.Text().find("[module Feeder 3]\nconnection=tcp c\n"), std::string::npos);
}

// The summary opens safely: what someone wrote into the job file runs neither as a formula in
// a spreadsheet nor as a link in a browser, and links lead to the file they name.
TEST(JobSummary, IsSafeToOpen) {
    // Cells starting with =, +, @ or - must not read as formulas. A report naming a script scheme
    // must not become a link. Markup in notes must be escaped, and #, ? and % in file names must
    // be encoded in links.
    CommissioningJob job =
        CommissioningJob::Parse("[module =HYPERLINK(\"http://x\")]\nconnection=tcp a\ntag=+1\n"
                                "verdict=accepted\nreport=javascript:alert(1)\n"
                                "[module F#1?50%]\nconnection=tcp b\ntag=@x\n"
                                "[module -2]\nconnection=tcp c\nnotes=\"<script>\"\n",
                                "day.ini");
    // Modules 1 and 2 get the same serial from Recorded. Module 0's verdict comes from the file
    // and has no serial.
    job.Record(1, Recorded(Acceptance::Outcome::Accepted, "F#1?50%.html", "2026-12-12 10:00:00"));
    job.Record(2, Recorded(Acceptance::Outcome::Accepted, "-2.html", "2026-12-12 10:00:00"));
    const std::string html = JobSummary::Html(job);
    EXPECT_EQ(html.find("href=\"javascript"), std::string::npos);
    EXPECT_NE(html.find("<td>javascript:alert(1)</td>"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"F%231%3F50%25.html\">F#1?50%.html</a>"), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    const std::string csv = JobSummary::Csv(job);
    // Such cells gain a leading apostrophe. The "\n'-2," cell sits at the start of a row, just
    // after the CRLF.
    for (const char* cell : {"\"'=HYPERLINK(\"\"http://x\"\")\"", ",'+1,", ",'@x,", "\n'-2,"}) {
        EXPECT_NE(csv.find(cell), std::string::npos) << cell << " in " << csv;
    }
    // Two modules that read one serial number are named at each other.
    const std::vector<std::string> same = JobSummary::SameSerial(job);
    // Each entry names the other module with the same serial. Module 0 shares none, so its entry
    // is empty.
    EXPECT_EQ(same, (std::vector<std::string>{"", "-2", "F#1?50%"}));
    EXPECT_NE(html.find("<td class=\"duplicate\">-2</td>"), std::string::npos);
}

// What an error quotes of a text: its first characters, cut at a character's end.
TEST(Excerpt, CutsAtACharacter) {
    // The default limit is 200 characters. One more cuts back to 200 and adds an ellipsis.
    EXPECT_EQ(Excerpt("short"), "short");
    EXPECT_EQ(Excerpt(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(Excerpt(std::string(201, 'a')), std::string(200, 'a') + "\u2026");
    // The limit counts characters, not bytes: two two-byte letters are kept whole before the
    // ellipsis.
    EXPECT_EQ(Excerpt("\u00e4\u00e4\u00e4", 2), "\u00e4\u00e4\u2026");
}

// Values read back as they were set, whatever they hold.
TEST(IniDocument, ValuesReadBackAsSet) {
    IniDocument document = IniDocument::Parse("[a]\nkey=old ; comment\n");
    // The values hold comment signs, quotes, a backslash, a newline and outer spaces, and each
    // must be escaped by Set so that Parse gives back the exact string.
    for (const std::string value : {"plain", "", "  spaced  ", "a ; b", "a # b", "\"quoted\"",
                                    "back\\slash", "two\nlines", "; leading", "50%;x"}) {
        document.Set("a", "key", value);
        // The first Set creates the section and later Sets reuse it, so the count stays at two.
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
    // A Waiting check does not count against acceptance, so this set is accepted.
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
        // rfind at position 0 tests for a prefix, so a reason may go on beyond the expected start.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0U) << reason;
        // An outcome written out by Key must parse back to the same outcome.
        EXPECT_EQ(Acceptance::Parse(Acceptance::Key(c.outcome)), c.outcome);
    }
}

} // namespace
} // namespace kalvo
