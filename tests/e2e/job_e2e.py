"""A commissioning job without a display: kalvo-poll --job against kalvo-sim modules.

Three modules on the network (healthy, with a reversed phase sequence, and one nobody answers)
and two on one serial line: each is read for the job's duration, those on the network side
by side with the line's first, the line's second after it; each has its report with the job's
facts and its verdict first, the summary (HTML and CSV) says Accepted, Not accepted and
Incomplete, and the exit status is 3. A job stopped by SIGTERM says its running modules were
cut short and leaves the rest not yet commissioned. A job file with a fault is refused naming
its line. Names of every shape get files of their own, the summary is safe to open, a second
run leaves modules with a verdict alone unless asked and then replaces no report, and a folder
that takes no file is found before any module is read.

Usage: job_e2e.py KALVO_SIM KALVO_POLL [MODULES_OF_THE_LARGE_JOB]
"""
import contextlib
import csv
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from prometheus_e2e import fail, free_port, start_sim

DURATION = 5


@contextlib.contextmanager
def modules(sim, work):
    started = []
    try:
        healthy, healthy_port = start_sim(sim)
        reversed_, reversed_port = start_sim(sim, "--reverse-sequence")
        started += [healthy, reversed_]
        link = os.path.join(work, "line")
        started.append(subprocess.Popen([sim, "--rtu", link, "--address", "1,7", "--serial",
                                         "100"], stdout=subprocess.PIPE, text=True))
        started[-1].stdout.readline()
        yield healthy_port, reversed_port, free_port(), link
    finally:
        for process in started:
            process.terminate()
            process.wait(timeout=10)


def write_job(path, healthy, reversed_, dead, link, duration):
    with open(path, "w", encoding="utf-8") as job:
        job.write("""; the day's job
[job]
customer=Stadtwerke Beispiel
site=Substation North
engineer=A. Engineer
duration=%d   ; seconds
unreachable=2
frozen=3

[module Feeder 1]
connection=tcp 127.0.0.1:%d
tag=F-001
wiring=3p4w
generation=no
ct-ratio=200/5

[module Feeder 2]
connection=tcp 127.0.0.1:%d
notes="replaced; see photo"

[module Nobody]
connection=tcp 127.0.0.1:%d

[module Line 1]
connection=rtu %s 9600 1

[module Line 7]
connection=rtu %s 9600 7
""" % (duration, healthy, reversed_, dead, link, link))


def summary(out):
    with open(os.path.join(out, "summary.csv"), encoding="utf-8", newline="") as file:
        return {row["Module"]: row for row in csv.DictReader(file)}


def report(out, name):
    with open(os.path.join(out, name + ".html"), encoding="utf-8") as file:
        return file.read()


def check_day(sim, poller):
    with tempfile.TemporaryDirectory() as work, modules(sim, work) as (healthy, reversed_, dead,
                                                                        link):
        job, out = os.path.join(work, "day.ini"), os.path.join(work, "out")
        write_job(job, healthy, reversed_, dead, link, DURATION)
        with open(job, encoding="utf-8") as file:
            written = file.read()
        started = time.monotonic()
        result = subprocess.run([poller, "--job", job, "--out", out, "--interval", "200",
                                 "--timeout", "1000"], capture_output=True, text=True,
                                timeout=120)
        seconds = time.monotonic() - started
        if result.returncode != 3:
            fail("exit %d, not 3\n%s" % (result.returncode, result.stderr[-3000:]))
        # Two rounds: the line's modules one after the other, the rest beside the first.
        if not 2 * DURATION <= seconds < 3 * DURATION + 5:
            fail("the job took %.1f s for two rounds of %d s" % (seconds, DURATION))
        rows = summary(out)
        wanted = {"Feeder 1": ("Accepted", "12345678"), "Feeder 2": ("Not accepted", "12345678"),
                  "Nobody": ("Incomplete", ""), "Line 1": ("Accepted", "100"),
                  "Line 7": ("Accepted", "101")}
        got = {name: (row["Verdict"], row["Serial number"]) for name, row in rows.items()}
        if got != wanted:
            fail("the summary says %s" % got)
        if rows["Feeder 2"]["Failed checks"] != "Phase sequence":
            fail("Feeder 2's failed checks: %r" % rows["Feeder 2"]["Failed checks"])
        with open(os.path.join(out, "summary.html"), encoding="utf-8") as file:
            page = file.read()
        if "5 modules: 3 accepted, 1 not accepted, 1 incomplete" not in page or \
                '<a href="Feeder%202.html">' not in page:
            fail("the summary page: %s" % page[:400])
        first = report(out, "Feeder 2")
        main = first[first.index("<main"):]
        if not main.index("Not accepted") < main.index("phase sequence reversed") < \
                main.index("Stadtwerke Beispiel"):
            fail("Feeder 2's report does not begin with its verdict and finding")
        for text in ("replaced; see photo", "Substation North", "A. Engineer",
                     "Accepted for the customer by"):
            if text not in first:
                fail("Feeder 2's report lacks %r" % text)
        if "no reading of both blocks" not in report(out, "Nobody") or \
                "<td>Module serial number</td><td>not read</td>" not in report(out, "Nobody"):
            fail("the unreachable module's report does not say why it is incomplete")
        # The day as one document: the cover, the summary, every report inside, the sign-off.
        with open(os.path.join(out, "summary-document.html"), encoding="utf-8") as file:
            document = file.read()
        parts = [document.find(text) for text in (
            "<h1>KALVO commissioning day</h1>", "<h2>Summary</h2>", 'id="module-1"',
            'id="module-5"', "<h2>Sign-off</h2>")]
        if -1 in parts or parts != sorted(parts) or document.count("<main id=\"data\">") != 5:
            fail("the day's document: %s" % parts)
        if rows["Nobody"]["Reason"] != "unreachable: no answer in 2 s" or \
                "given up: no answer in 2 s" not in result.stderr:
            fail("the unreachable module was not given up: %r" % rows["Nobody"]["Reason"])
        # The run's statistics: 200 ms reads over 5 s, not the module's whole life.
        requests = int(re.search(r"<td>Requests</td><td>(\d+)</td>", first).group(1))
        if not 10 <= requests <= 2 * (DURATION * 1000 // 200) + 4:
            fail("Feeder 2's report counts %d requests" % requests)
        with open(job, encoding="utf-8") as file:
            if file.read() != written:
                fail("kalvo-poll changed the job file")


def check_stopped(sim, poller):
    with tempfile.TemporaryDirectory() as work, modules(sim, work) as (healthy, reversed_, dead,
                                                                        link):
        job, out = os.path.join(work, "day.ini"), os.path.join(work, "out")
        write_job(job, healthy, reversed_, dead, link, 60)
        process = subprocess.Popen([poller, "--job", job, "--out", out, "--interval", "200"],
                                   stderr=subprocess.PIPE, text=True)
        # The first round is under way once the module nobody answers for has failed a read.
        early = []
        while not any(":%d" % dead in line for line in early):
            line = process.stderr.readline()
            if not line:
                fail("the job ended before its first round:\n" + "".join(early))
            early.append(line)
        process.send_signal(signal.SIGTERM)
        try:
            _, said = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            fail("SIGTERM did not stop the job")
        said = "".join(early) + said
        rows = summary(out)
        verdicts = {name: row["Verdict"] for name, row in rows.items()}
        if process.returncode != 3 or verdicts["Feeder 1"] != "Incomplete" or \
                verdicts["Line 7"] != "Not yet commissioned":
            fail("stopped: exit %d, %s\n%s" % (process.returncode, verdicts, said[-2000:]))
        if not re.search(r"stopped after \d of 60 s", report(out, "Feeder 1")):
            fail("the report of a module cut short does not say so")


def check_refused(poller):
    with tempfile.TemporaryDirectory() as work:
        job = os.path.join(work, "bad.ini")
        with open(job, "w", encoding="utf-8") as file:
            file.write("[job]\nduration=60\n[module A]\nconnection=tcp 127.0.0.1:502\n"
                       "wiring=4p\n")
        for arguments, said in (
                (["--job", job, "--out", work], job + " line 5: wiring takes 3p4w, 3p3w or 1p"),
                (["--job", job], "--job FILE and --out DIR go together"),
                (["--job", job, "--out", work, "--tcp", "a"], "--tcp has no place beside --job")):
            result = subprocess.run([poller, *arguments], capture_output=True, text=True,
                                    timeout=30)
            if result.returncode != 2 or said not in result.stderr:
                fail("%s: exit %d, %r" % (arguments, result.returncode, result.stderr[:300]))


NAMES = ["L" * 250, "Z\u00e4hler S\u00fcd", "Z\u00f6hler S\u00fcd", "=cmd|' /C calc'!A0",
         "F#1?50%"]


def run_job(poller, job, out, *more):
    return subprocess.run([poller, "--job", job, "--out", out, "--interval", "200", *more],
                          capture_output=True, text=True, timeout=120)


def check_names(sim, poller):
    with tempfile.TemporaryDirectory() as work:
        # One module answers at several addresses of the loopback network.
        healthy = subprocess.Popen([sim, "--listen", "0.0.0.0:0"], stdout=subprocess.PIPE,
                                   text=True)
        port = int(re.search(r":(\d+)", healthy.stdout.readline()).group(1))
        try:
            job, out = os.path.join(work, "day.ini"), os.path.join(work, "out")
            with open(job, "w", encoding="utf-8") as file:
                file.write("[job]\nduration=2\n")
                for k, name in enumerate(NAMES):
                    file.write("[module %s]\nconnection=tcp 127.0.0.%d:%d\ntag=@%s\n"
                               % (name, k + 1, port, name[:3]))
                file.write("[module Done]\nconnection=tcp 127.0.1.1:%d\nverdict=accepted\n"
                           "report=javascript:alert(1)\n" % port)
            result = run_job(poller, job, out)
            files = set(os.listdir(out)) if os.path.isdir(out) else set()
            long_report = [f for f in files if f.startswith("L" * 150)]
            wanted = {NAMES[1] + ".html", NAMES[2] + ".html", "=cmd_' _C calc'!A0.html",
                      "F#1_50%.html", "summary.html", "summary.csv"}
            if result.returncode != 0 or not wanted <= files or len(long_report) != 1 or \
                    len(long_report[0].encode()) > 210 or "Done.html" in files:
                fail("names: exit %d, files %s\n%s" % (result.returncode, sorted(files),
                                                       result.stderr[-2000:]))
            with open(os.path.join(out, "summary.csv"), encoding="utf-8") as file:
                table = file.read()
            with open(os.path.join(out, "summary.html"), encoding="utf-8") as file:
                page = file.read()
            if "\n\"'=cmd|" not in table or ",'@Z" not in table or 'href="javascript' in page \
                    or '<a href="F%231_50%25.html">' not in page:
                fail("the summary is unsafe:\n%s\n%s" % (table, page))
            # Again: a module with a verdict is left alone unless named, and then its earlier
            # report stays beside the new one.
            result = run_job(poller, job, out, "--again", "F#1?50%")
            rows = summary(out)
            if result.returncode != 0 or "F#1_50% (2).html" not in os.listdir(out) or \
                    rows["F#1?50%"]["Report"] != "F#1_50% (2).html" or \
                    "F#1_50%.html" not in rows["F#1?50%"]["Earlier reports"] or \
                    "Z\u00e4hler S\u00fcd (2).html" in os.listdir(out):
                fail("again: exit %d, %s\n%s" % (result.returncode, rows["F#1?50%"],
                                                 result.stderr[-2000:]))
        finally:
            healthy.terminate()
            healthy.wait(timeout=10)


def check_unwritable(poller):
    with tempfile.TemporaryDirectory() as work:
        job = os.path.join(work, "day.ini")
        with open(job, "w", encoding="utf-8") as file:
            file.write("[job]\nduration=60\n[module A]\nconnection=tcp 127.0.0.1:%d\n"
                       % free_port())
        # Root writes into a folder of mode 555; /sys/kernel refuses even root.
        out = "/sys/kernel" if os.geteuid() == 0 else os.path.join(work, "out")
        if os.geteuid() != 0:
            os.mkdir(out, 0o555)
        started = time.monotonic()
        result = run_job(poller, job, out)
        if result.returncode != 2 or "cannot write into " + out not in result.stderr or \
                time.monotonic() - started > 30:
            fail("read-only: exit %d, %r" % (result.returncode, result.stderr[-500:]))


def check_large(poller, modules):
    """10 000 modules nobody answers, read for a second: every one recorded and summarised (a
    quadratic recording took more than ten minutes)."""
    with tempfile.TemporaryDirectory() as work:
        job, out = os.path.join(work, "day.ini"), os.path.join(work, "out")
        with open(job, "w", encoding="utf-8") as file:
            file.write("[job]\nduration=1\nunreachable=1\n")
            for m in range(modules):
                file.write("[module M%d]\nconnection=tcp 127.1.%d.%d:1\n"
                           % (m, m // 250, m % 250 + 1))
        result = run_job(poller, job, out)
        rows = summary(out)
        if result.returncode != 3 or len(rows) != modules or \
                any(row["Verdict"] != "Incomplete" for row in rows.values()):
            fail("%d modules: exit %d, %d rows\n%s" % (modules, result.returncode, len(rows),
                                                            result.stderr[-1000:]))


def main():
    sim, poller = sys.argv[1:3]
    check_large(poller, int(sys.argv[3]) if len(sys.argv) > 3 else 10000)
    check_refused(poller)
    check_unwritable(poller)
    check_names(sim, poller)
    check_day(sim, poller)
    check_stopped(sim, poller)
    print("job end-to-end: passed")


if __name__ == "__main__":
    main()
