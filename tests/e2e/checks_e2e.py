"""The module checks through kalvo-poll --check against kalvo-sim: the healthy simulator
passes every check, read 200 times by Steps and by a Run, and each of its data faults is caught by the checks this table names,
every other check passing, waiting or not applicable; the exit status and the JUnit report
say so.

Usage: checks_e2e.py KALVO_SIM KALVO_POLL
"""
import concurrent.futures
import contextlib
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# A run of about 14 s: enough for the energy check (20 counts at some 6 kW); the frozen-data
# check is told to judge after 5 s, through its tolerance as a user would.
RUN = ["--run", "140", "--interval", "100", "--tolerance", "frozen=5"]
SHORT = ["--run", "60", "--interval", "100", "--tolerance", "frozen=5"]

FINE = {"passed", "waiting", "not applicable"}

# fault flags -> {check: verdict it must have}; everything else passed, waiting or n/a.
CASES = [
    ([], {}, RUN),
    # Every reading is judged: the L2 dip warns as low and as unbalanced while it lasts.
    (["--events"], {"voltages": {"warning", "passed"}, "supply_quality": {"warning", "passed"}},
     RUN),
    (["--clock-offset", "60"], {"clock": "failed"}, RUN),
    (["--clock-drift", "500000"], {"clock_runs": "failed"}, SHORT),
    (["--reverse-sequence"], {"phase_sequence": "failed"}, RUN),
    (["--reverse-ct", "L2"], {"current_direction": "warning"}, RUN),
    (["--reverse-ct", "L2"], {"current_direction": "warning"}, SHORT + ["--strict"]),
    (["--missing-phase", "L3"], {"voltages": "failed", "phase_sequence": "not applicable"}, RUN),
    (["--frequency", "51.5"], {"frequency": "warning"}, SHORT),
    (["--frequency", "70"], {"frequency": "failed"}, SHORT),
    (["--encoding-error", "2.8.0"], {"totaliser_encodings": "failed"}, SHORT),
    (["--reactive-mismatch"], {"reactive_identities": "failed"}, SHORT),
    (["--energy-rate", "2"], {"energy_follows_power": "failed"}, RUN),
    # A frozen module's clock stands still too: its drift follows from the frozen data.
    (["--frozen"], {"data_alive": "failed", "clock_runs": "not applicable"}, SHORT),
    # Heavy current harmonics are no fault: P and Q are the fundamentals'.
    (["--current-thd", "45"], {}, RUN),
    # The installation: one live phase warns until the site is declared single-phase; a
    # site that exports passes until it is declared not to generate.
    (["--single-phase"], {"voltages": "warning"}, RUN),
    (["--single-phase"], {}, RUN + ["--wiring", "1p"]),
    (["--three-wire"], {}, RUN + ["--wiring", "3p3w", "--tolerance", "nominal-voltage=400"]),
    (["--exporting"], {}, RUN),
    (["--exporting"], {"current_direction": "failed"}, SHORT + ["--generation", "none"]),
    (["--ct-on", "L1:L2"], {"current_wiring": "failed"}, SHORT),
    (["--swap-cts", "L1,L2"], {"current_wiring": "failed"}, SHORT),
    # Two-element metering: an idling motor's element 1 beyond 90° is no reversed
    # transformer, declared or not (undeclared, the voltages warn what the site looks like);
    # a reversed element is named.
    (["--three-wire", "--power-factor", "0.3"], {},
     RUN + ["--wiring", "3p3w", "--tolerance", "nominal-voltage=400", "--generation", "none"]),
    (["--three-wire", "--power-factor", "0.3"], {"voltages": "warning"}, RUN),
    (["--three-wire", "--reverse-ct", "L3"], {"current_direction": "failed"},
     SHORT + ["--wiring", "3p3w", "--tolerance", "nominal-voltage=400", "--generation", "none"]),
    # A capacitor on a light phase: an uneven load, not a transformer on another phase.
    (["--capacitor", "L1"], {"current_balance": {"warning", "passed"}}, RUN),
    (["--shorting-link", "L2"], {"current_balance": "warning"}, SHORT),
    (["--decimals-change", "3"], {"totalisers_increase": "warning"}, SHORT),
    # A phase lost for two seconds and back: failed, with how often and when.
    (["--missing-phase", "L3", "--fault-window", "2:2"], {"voltages": "failed"}, SHORT),
    # A totaliser that rolls over at its full scale goes on.
    (["--rollover"], {}, RUN),
    (["--wrong-quadrant"], {"reactive_quadrants": "failed"}, RUN),
    (["--unbalance", "3"], {"supply_quality": "warning"}, SHORT),
    (["--voltage-thd", "15"], {"supply_quality": "failed"}, SHORT),
    (["--lp-mismatch"], {"load_profiles": "failed"}, SHORT),
    # The totaliser follows the true power, not the misreported one: over a longer run the
    # energy check fails too, over this one it may still be within its two counts.
    (["--power-mismatch", "10"],
     {"power_triangle": "failed", "energy_follows_power": FINE | {"failed"}}, RUN),
]


# fault flags -> (check, finding kind, what it names): the JSON carries findings as data.
FINDINGS = {
    "--reverse-ct L2": ("current_direction", "mixed_directions", ["L2"]),
    "--missing-phase L3": ("voltages", "phases_missing", ["L3"]),
    "--lp-mismatch": ("load_profiles", "channel_copies_disagree", ["P.02"]),
    "--ct-on L1:L2": ("current_wiring", "carries_other_phase", ["L1"]),
    "--swap-cts L1,L2": ("current_wiring", "transformers_swapped", ["L1", "L2"]),
    "--single-phase": ("voltages", "one_phase_live", ["L1"]),
    "--wrong-quadrant": ("reactive_quadrants", "booked_in_wrong_quadrant", ["6.8.0"]),
    "--unbalance 3": ("supply_quality", "voltages_unbalanced", []),
    "--three-wire --power-factor 0.3": ("voltages", "looks_three_wire", ["L1", "L3"]),
    "--capacitor L1": ("current_wiring", "light_leading_phase", ["L1"]),
    "--shorting-link L2": ("current_balance", "almost_no_current", ["L2"]),
    "--decimals-change 3": ("totalisers_increase", "decimals_changed", ["3", "2"]),
    # Its times are the run's: any.
    "--missing-phase L3 --fault-window 2:2": ("voltages", "in_readings", None),
}


@contextlib.contextmanager
def simulator(sim, *fault):
    """kalvo-sim with `fault` on a free loopback port: yields its HOST:PORT."""
    process = subprocess.Popen([sim, "--listen", "127.0.0.1:0", *fault],
                               stdout=subprocess.PIPE, text=True)
    try:
        yield "127.0.0.1:" + re.search(r"127\.0\.0\.1:(\d+)",
                                       process.stdout.readline()).group(1)
    finally:
        process.terminate()
        process.wait(timeout=10)


def run_case(sim, poller, fault, expected, run):
    with tempfile.TemporaryDirectory() as folder:
        junit = os.path.join(folder, "checks.xml")
        with simulator(sim, *fault) as target:
            result = subprocess.run([poller, "--tcp", target, *run, "--check",
                                     "--junit", junit, "--format", "json"],
                                    capture_output=True, text=True, timeout=120)
        # The poller's own settings beyond the run's length name the case too.
        declared = [word for word in run if word not in RUN + SHORT]
        return judge(fault + declared, expected, result, ElementTree.parse(junit))


def verdict_of(case):
    text = case.find("system-out").text
    return text.split("\n")[0].split(":")[0]


def judge(fault, expected, result, tree):
    faults = []
    name = " ".join(fault) or "healthy"
    verdicts = {case.get("name"): verdict_of(case) for case in tree.iter("testcase")}
    if len(verdicts) != 18:
        faults.append("%s: %d test cases in the JUnit report" % (name, len(verdicts)))
    for check, verdict in verdicts.items():
        wanted = expected.get(check, FINE)
        wanted = {wanted} if isinstance(wanted, str) else wanted
        if verdict not in wanted:
            faults.append("%s: %s is %s, not %s" % (name, check, verdict, "/".join(sorted(wanted))))
    # With --strict a warning fails as a failure does.
    failing = ("failed", "warning") if "--strict" in fault else ("failed",)
    failed = sum(1 for v in verdicts.values() if v in failing)
    suite = tree.find("testsuite")
    if int(suite.get("failures")) != failed:
        faults.append("%s: the suite counts %s failures, its cases %d"
                      % (name, suite.get("failures"), failed))
    for case in tree.iter("testcase"):
        verdict = verdicts[case.get("name")]
        if (case.find("failure") is not None) != (verdict in failing):
            faults.append("%s: %s's failure element disagrees with its verdict"
                          % (name, case.get("name")))
        # A check that could not conclude is no pass for a CI that counts the cases.
        if (case.find("skipped") is not None) != (verdict in ("waiting", "not applicable")):
            faults.append("%s: %s's skipped element disagrees with its verdict %s"
                          % (name, case.get("name"), verdict))
        # One class per module, its serial number; a case lasts as long as what it judged.
        if case.get("classname") != "kalvo.12345678" or float(case.get("time")) <= 0:
            faults.append("%s: %s's classname %s, time %s" % (name, case.get("name"),
                                                             case.get("classname"),
                                                             case.get("time")))
    status = 3 if failed else 0
    if result.returncode != status:
        faults.append("%s: exit status %d, not %d\n%s" % (name, result.returncode, status,
                                                           result.stderr[-2000:]))
    return faults + judge_json(name, verdicts, result.stdout)


# The JSON and the JUnit file come from one evaluation: the same verdicts, and the finding
# in words is the findings' data worded.
def judge_json(name, verdicts, stdout):
    checks = {check["id"]: check for check in json.loads(stdout).get("checks", [])}
    if not checks:
        return ["%s: no checks in the JSON output" % name]
    faults = ["%s: %s is %s in the JSON, %s in JUnit"
              % (name, key, check["verdict"], verdicts.get(key))
              for key, check in checks.items() if check["verdict"] != verdicts.get(key)]
    if name in FINDINGS:
        key, kind, of = FINDINGS[name]
        found = [(f["kind"], f["of"] if of is not None else None)
                 for f in checks[key]["findings"]]
        if (kind, of) not in found:
            faults.append("%s: %s found %s, not %s %s" % (name, key, found, kind, of))
    for key, check in checks.items():
        if bool(check["findings"]) != bool(check["finding"]):
            faults.append("%s: %s's finding %r beside %r" % (name, key, check["finding"],
                                                              check["findings"]))
    return faults


# No check fails a healthy module however often it is read: 200 Steps, and a Run of 200
# readings, every one of them judged.
def read_often(sim, poller, pool):
    with simulator(sim) as target:
        read = lambda run: subprocess.run([poller, "--tcp", target, *run, "--check", "--format",
                                           "json"], capture_output=True, text=True, timeout=120)
        steps = list(pool.map(lambda _: read(["--step"]), range(200)))
        runs = [read(["--run", "400", "--interval", "20"])]
    faults = []
    for name, results in (("step", steps), ("run of 200 readings", runs)):
        for result in results:
            checks = json.loads(result.stdout).get("checks", []) if result.stdout else []
            bad = ["%s %s: %s" % (c["id"], c["verdict"], c["finding"]) for c in checks
                   if c["verdict"] in ("failed", "warning")]
            if result.returncode != 0 or not checks or bad:
                faults.append("healthy, %s: exit %d, %s %s" % (name, result.returncode, bad,
                                                               result.stderr[-500:]))
    return faults


def verdicts(result, junit):
    """The checks' verdicts of a run's JSON and of its JUnit file, each as a dict."""
    from_json = {c["id"]: c["verdict"] for c in json.loads(result.stdout).get("checks", [])}
    from_junit = {case.get("name"): verdict_of(case)
                  for case in ElementTree.parse(junit).iter("testcase")}
    return from_json, from_junit


# A recorded run judged afterwards gives the live run's verdicts, in JSON and JUnit; judged
# with the site's wiring corrected, exactly the checks the wrong declaration failed change.
def replay(sim, poller):
    faults = []
    fault = ["--three-wire", "--power-factor", "0.3", "--fault-window", "3:2",
             "--missing-phase", "L3"]
    judged = ["--tolerance", "frozen=5", "--wiring", "3p4w"]
    with tempfile.TemporaryDirectory() as folder:
        record = os.path.join(folder, "run.csv")
        with simulator(sim, *fault) as target:
            live = subprocess.run([poller, "--tcp", target, *SHORT, *judged, "--record", record,
                                   "--check", "--junit", os.path.join(folder, "live.xml"),
                                   "--format", "json"],
                                  capture_output=True, text=True, timeout=120)
        runs = {}
        for name, settings in (("same", judged),
                               ("corrected", ["--tolerance", "frozen=5", "--wiring", "3p3w",
                                              "--tolerance", "nominal-voltage=400"])):
            junit = os.path.join(folder, name + ".xml")
            result = subprocess.run([poller, "--replay", record, *settings, "--junit", junit,
                                     "--format", "json"], capture_output=True, text=True,
                                    timeout=120)
            runs[name] = (result, verdicts(result, junit))
        live_json, live_junit = verdicts(live, os.path.join(folder, "live.xml"))
        same_json, same_junit = runs["same"][1]
        if not (live_json == live_junit == same_json == same_junit):
            faults.append("replay: live %s / %s, replayed %s / %s"
                          % (live_json, live_junit, same_json, same_junit))
        if runs["same"][0].returncode != live.returncode:
            faults.append("replay: exit %d, live %d" % (runs["same"][0].returncode,
                                                        live.returncode))
        # Declared right, the site passes but for the phase it lost for two seconds.
        corrected = runs["corrected"][1][0]
        wrong = {k: v for k, v in corrected.items() if v in ("failed", "warning")}
        if wrong != {"voltages": "failed"} or live_json.get("voltages") != "failed":
            faults.append("replay with the wiring corrected: %s (live %s)" % (wrong, live_json))
    return faults


def main():
    sim, poller = sys.argv[1:3]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = pool.map(lambda case: run_case(sim, poller, *case), CASES)
        faults = [fault for case in results for fault in case]
        faults += read_often(sim, poller, pool)
    faults += replay(sim, poller)
    if faults:
        sys.exit("FAIL:\n" + "\n".join(faults))
    print("ok: %d cases" % len(CASES))


if __name__ == "__main__":
    main()
