"""kalvo-poll reading N simulated TCP modules at a 1 s interval (both blocks of each module per
second), against the obvious alternative: one kalvo-poll process per module. One kalvo-sim
serves all modules (a connection each). Prints, per N: CPU per module read and in % of a core,
resident memory, whether every module was read every second, the read cycles' durations, and
the /metrics scrape time.

With --prometheus S, a real Prometheus scrapes kalvo-poll every S seconds instead of the
bench's own two scrapes, and the figures add kalvo-poll's memory before the first scrape and at
its peak under scraping, and the scrapes' duration as Prometheus measured it. --interval sets
the read interval; the process-per-module comparison is left out above 1 000 modules. With
--pymodbus, the same fleet is also polled by pymodbus's asyncio client (pymodbus_fleet.py), in
the same run.

Usage: fleet_bench.py BUILD_DIR [SECONDS] [N...] [--interval MS] [--prometheus S] [--pymodbus]
       (defaults: 30 s; 10 100 1000; 1000 ms)
"""
import argparse
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

def cpu_seconds(pid):
    """The process's CPU time, to the nanosecond: the sum of its threads' run times (the clock
    ticks of /proc/PID/stat round a poller reading one module to nothing)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task), encoding="ascii") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def rss_mb(pid, field="VmRSS"):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        return int(re.search(field + r":\s+(\d+)", status.read()).group(1)) / 1024


def scrape(port):
    started = time.monotonic()
    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=30) as reply:
        text = reply.read().decode()
    return text, time.monotonic() - started


def address(module):
    """A loopback address of the module's own: a module may be listed once."""
    return "127.0.%d.%d" % (1 + module // 250, 1 + module % 250)


def start_poll(build, port, count, interval, folder):
    targets = os.path.join(folder, "targets")
    with open(targets, "w", encoding="ascii") as file:
        for i in range(count):
            file.write("tcp %s:%d m%d\n" % (address(i), port, i))
    # Its log goes to a file: a pipe nobody reads would stop it at the end (a line of
    # statistics per module).
    log_path = os.path.join(folder, "log")
    with open(log_path, "w", encoding="utf-8") as log:
        poll = subprocess.Popen([os.path.join(build, "tools/kalvo-poll/kalvo-poll"),
                                 "--targets", targets, "--interval", str(interval), "--timeout",
                                 "3000", "--metrics-listen", "127.0.0.1:0"], stderr=log)
    while True:
        time.sleep(0.1)
        with open(log_path, encoding="utf-8") as log:
            text = log.read()
        if poll.poll() is not None:
            sys.exit("kalvo-poll ended: " + text)
        found = re.search(r":(\d+)/metrics", text)
        if found:
            return poll, int(found.group(1))


def figures(cpu, seconds, interval, rss, before, after):
    done = responses(after)
    reads = [done[target] - before[target] for target in done if target in before]
    durations = samples_of(after, "duration")
    return {"cpu": cpu, "reads": sum(reads), "rss": rss,
            "fewest": int(min(reads) // 2), "intervals": seconds * 1000 // interval,
            "median_ms": statistics.median(durations) * 1000,
            "longest_ms": max(durations) * 1000}


def samples_of(counters, kind):
    return [value for (target, which), value in counters.items() if which == kind]


def own_counters(text):
    """Responses and read durations per target, from one exposition."""
    found = {}
    for line in text.splitlines():
        for name, kind in (("kalvo_responses_total", "responses"),
                           ("kalvo_read_duration_seconds", "duration")):
            if line.startswith(name + "{"):
                target = re.search(r'target="([^"]*)"', line).group(1)
                found[(target, kind)] = float(line.rsplit(" ", 1)[1])
    return found


def fleet(build, port, count, seconds, interval, folder):
    poll, metrics = start_poll(build, port, count, interval, folder)
    time.sleep(3 + 2 * interval / 1000)
    before_text, _ = scrape(metrics)
    before_cpu = cpu_seconds(poll.pid)
    time.sleep(seconds)
    cpu = cpu_seconds(poll.pid) - before_cpu
    after_text, scrape_seconds = scrape(metrics)
    rss = rss_mb(poll.pid)
    poll.terminate()
    poll.wait()
    before, after = own_counters(before_text), own_counters(after_text)
    result = figures(cpu, seconds, interval, rss, responses(before), after)
    result.update(scrape_ms=scrape_seconds * 1000, scrape_kb=len(after_text) / 1024)
    return result


def responses(counters):
    return {target: value for (target, kind), value in counters.items() if kind == "responses"}


def prometheus_query(api, expression, at=None):
    arguments = {"query": expression}
    if at is not None:
        arguments["time"] = "%.3f" % at
    with urllib.request.urlopen(api + "/api/v1/query?" + urllib.parse.urlencode(arguments),
                                timeout=30) as reply:
        return json.loads(reply.read().decode())["data"]["result"]


def prometheus_counters(api, at):
    found = {}
    for name, kind in (("kalvo_responses_total", "responses"),
                       ("kalvo_read_duration_seconds", "duration")):
        for sample in prometheus_query(api, name, at):
            found[(sample["metric"]["target"], kind)] = float(sample["value"][1])
    return found


def start_prometheus(metrics, every, folder):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        web_port = probe.getsockname()[1]
    config = os.path.join(folder, "prometheus.yml")
    with open(config, "w", encoding="utf-8") as file:
        file.write("global:\n  scrape_interval: %ds\n  scrape_timeout: %ds\n"
                   "scrape_configs:\n  - job_name: kalvo\n    static_configs:\n"
                   "      - targets: ['127.0.0.1:%d']\n" % (every, every, metrics))
    process = subprocess.Popen(
        ["prometheus", "--config.file=" + config,
         "--storage.tsdb.path=" + os.path.join(folder, "prometheus"),
         "--web.listen-address=127.0.0.1:%d" % web_port],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, "http://127.0.0.1:%d" % web_port


def scraped(api):
    """Prometheus's own figures of its scrapes of kalvo-poll: the last, and the longest."""
    last = prometheus_query(api, "scrape_duration_seconds")
    longest = prometheus_query(api, "max_over_time(scrape_duration_seconds[1h])")
    samples_scraped = prometheus_query(api, "scrape_samples_scraped")
    up = prometheus_query(api, "up")
    return (float(last[0]["value"][1]) if last else float("nan"),
            float(longest[0]["value"][1]) if longest else float("nan"),
            int(float(samples_scraped[0]["value"][1])) if samples_scraped else 0,
            bool(up) and up[0]["value"][1] == "1")


def fleet_under_prometheus(build, port, count, seconds, interval, every, folder):
    poll, metrics = start_poll(build, port, count, interval, folder)
    time.sleep(3 + 2 * interval / 1000)
    own_rss = rss_mb(poll.pid)
    prometheus, api = start_prometheus(metrics, every, folder)
    try:
        first = None
        while first is None:
            time.sleep(0.5)
            try:
                first = prometheus_counters(api, None) or None
            except (OSError, ValueError):
                pass
        started = time.time()
        before_cpu = cpu_seconds(poll.pid)
        time.sleep(seconds)
        cpu = cpu_seconds(poll.pid) - before_cpu
        time.sleep(every + 1)
        before = responses(prometheus_counters(api, started))
        after = prometheus_counters(api, started + seconds)
        last, longest, scraped_samples, up = scraped(api)
        result = figures(cpu, seconds, interval, rss_mb(poll.pid), before, after)
        result.update(own_rss=own_rss, peak_rss=rss_mb(poll.pid, "VmHWM"), scrape_s=last,
                      longest_scrape_s=longest, scraped_samples=scraped_samples, up=up)
        return result
    finally:
        prometheus.terminate()
        prometheus.wait()
        poll.terminate()
        poll.wait()


def processes(build, port, count, seconds):
    program = os.path.join(build, "tools/kalvo-poll/kalvo-poll")
    # One module per process reads one block per interval: 500 ms gives both blocks a second.
    polls = [subprocess.Popen([program, "--tcp", "%s:%d" % (address(i), port), "--run",
                               "100000000", "--interval", "500", "--timeout", "3000"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for i in range(count)]
    time.sleep(3)
    before = sum(cpu_seconds(p.pid) for p in polls)
    time.sleep(seconds)
    cpu = sum(cpu_seconds(p.pid) for p in polls) - before
    rss = sum(rss_mb(p.pid) for p in polls)
    for p in polls:
        p.terminate()
    for p in polls:
        p.wait()
    return {"cpu": cpu, "reads": count * 2 * seconds, "rss": rss}


def pymodbus_peer(port, count, seconds, interval):
    """The same fleet polled by pymodbus's asyncio client (Debian's python3-pymodbus)."""
    peer = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "pymodbus_fleet.py"),
         str(port), str(interval)] + [address(i) for i in range(count)],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        time.sleep(3 + 2 * interval / 1000)
        peer.send_signal(signal.SIGUSR1)
        before = [int(n) for n in peer.stdout.readline().split()]
        before_cpu = cpu_seconds(peer.pid)
        time.sleep(seconds)
        cpu = cpu_seconds(peer.pid) - before_cpu
        peer.send_signal(signal.SIGUSR1)
        after = [int(n) for n in peer.stdout.readline().split()]
        rss = rss_mb(peer.pid)
    finally:
        peer.terminate()
        peer.wait()
    reads = [a - b for a, b in zip(after, before)]
    return {"cpu": cpu, "reads": sum(reads), "rss": rss, "fewest": min(reads) // 2,
            "intervals": seconds * 1000 // interval}


def report(count, seconds, one):
    print("N=%d one process: %.1f us CPU per module read, %.2f %% of a core, RSS %.0f MB; "
          "each module read at least %d times in %d intervals; read cycle median %.1f ms, "
          "longest %.1f ms" % (count, one["cpu"] / one["reads"] * 1e6, one["cpu"] / seconds * 100,
                               one["rss"], one["fewest"], one["intervals"], one["median_ms"],
                               one["longest_ms"]),
          flush=True)
    if "scrape_kb" in one:
        print("N=%d /metrics %.0f KB in %.1f ms" % (count, one["scrape_kb"], one["scrape_ms"]),
              flush=True)
    if "own_rss" in one:
        print("N=%d under Prometheus: RSS %.0f MB before the first scrape, %.0f MB at its peak "
              "(%.2fx); scrape %.2f s (longest %.2f s), %d samples, up %s"
              % (count, one["own_rss"], one["peak_rss"], one["peak_rss"] / one["own_rss"],
                 one["scrape_s"], one["longest_scrape_s"], one["scraped_samples"], one["up"]),
              flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("seconds", nargs="?", type=int, default=30)
    parser.add_argument("counts", nargs="*", type=int, default=[10, 100, 1000])
    parser.add_argument("--interval", type=int, default=1000)
    parser.add_argument("--prometheus", type=int, metavar="S")
    parser.add_argument("--pymodbus", action="store_true")
    options = parser.parse_args()
    build, seconds, interval = options.build, options.seconds, options.interval
    # Every loopback address reaches a simulator listening on them all: one simulator serves
    # each module at an address of its own.
    sim = subprocess.Popen([os.path.join(build, "tools/kalvo-sim/kalvo-sim"), "--listen",
                            "0.0.0.0:0"], stdout=subprocess.PIPE, text=True)
    port = int(re.search(r"0\.0\.0\.0:(\d+)", sim.stdout.readline()).group(1))
    try:
        with tempfile.TemporaryDirectory() as folder:
            for count in options.counts:
                if options.prometheus:
                    report(count, seconds, fleet_under_prometheus(
                        build, port, count, seconds, interval, options.prometheus, folder))
                    continue
                report(count, seconds, fleet(build, port, count, seconds, interval, folder))
                if options.pymodbus:
                    peer = pymodbus_peer(port, count, seconds, interval)
                    print("N=%d pymodbus asyncio, one process: %.1f us CPU per module read, "
                          "%.2f %% of a core, RSS %.0f MB; each module read at least %d times "
                          "in %d intervals"
                          % (count, peer["cpu"] / max(peer["reads"], 1) * 1e6,
                             peer["cpu"] / seconds * 100, peer["rss"], peer["fewest"],
                             peer["intervals"]), flush=True)
                if count > 1000:
                    continue
                many = processes(build, port, count, seconds)
                print("N=%d one process per module: %.1f us CPU per module read, %.2f %% of a "
                      "core, RSS %.0f MB in all"
                      % (count, many["cpu"] / many["reads"] * 1e6, many["cpu"] / seconds * 100,
                         many["rss"]), flush=True)
    finally:
        sim.terminate()
        sim.wait()


if __name__ == "__main__":
    main()
