"""Prometheus probing modules through two kalvo-poll instances that share them by hashmod.

Four kalvo-sim modules; two kalvo-poll instances started with --metrics-listen alone; a real
Prometheus with the shipped probe configuration, its example addresses replaced by these.
Every module must be probed, successfully, by exactly the instance its address hashes to,
with its own serial number and voltages; a module that is killed shows kalvo_probe_success 0
and no quantities. A bad request is refused with 400, and a probe honours Prometheus's
scrape time-out against a module that never answers.

Usage: probe_e2e.py KALVO_SIM KALVO_POLL
"""
import hashlib
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from prometheus_e2e import fail, free_port, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "packaging", "prometheus-kalvo-probe.yml")


def start(started, command, banner):
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    started.append(process)
    stream = process.stdout if banner == "stdout" else process.stderr
    found = re.search(r"127\.0\.0\.1:(\d+)", stream.readline())
    if not found:
        fail("no address named by %s" % command[0])
    return process, int(found.group(1))


def get(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=20) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()
    except (urllib.error.URLError, ConnectionError, TimeoutError):
        return 0, ""


def shard(address):
    """Prometheus's hashmod: the MD5 of the value, its last 8 bytes as a number, modulo."""
    return int.from_bytes(hashlib.md5(address.encode()).digest()[8:], "big") % 2


def query(api, expression):
    status, body = get(api + "/api/v1/query?" + urllib.parse.urlencode({"query": expression}))
    if status != 200:
        fail("Prometheus answered %d to %s" % (status, expression))
    return json.loads(body)["data"]["result"]


def configuration(modules, pollers):
    with open(EXAMPLE, encoding="utf-8") as file:
        text = file.read()
    listed = "[%s]" % ", ".join("'%s'" % module for module in modules)
    for old, new in (("['192.0.2.10:502', '192.0.2.11:502']", listed),
                     ("poller-a.example:9850", "127.0.0.1:%d" % pollers[0]),
                     ("poller-b.example:9850", "127.0.0.1:%d" % pollers[1]),
                     ("scrape_interval: 15s", "scrape_interval: 1s"),
                     ("scrape_timeout: 10s", "scrape_timeout: 1s")):
        if old not in text:
            fail("the shipped example lacks %r" % old)
        text = text.replace(old, new)
    return text


def check_direct(poller_port):
    base = "http://127.0.0.1:%d/probe" % poller_port
    for query_text in ("", "?target=", "?target=127.0.0.1:99999", "?target=a&address=0"):
        if get(base + query_text)[0] != 400:
            fail("/probe%s was not refused" % query_text)
    # A listening socket that never answers: the probe ends within the scrape's time-out.
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        started = time.monotonic()
        status, text = get(base + "?target=127.0.0.1:%d" % silent.getsockname()[1],
                           {"X-Prometheus-Scrape-Timeout-Seconds": "2"})
        seconds = time.monotonic() - started
    if status != 200 or "\nkalvo_probe_success 0\n" not in text or seconds > 3:
        fail("a silent module's probe: %d after %.1f s" % (status, seconds))
    # 70 probes of silent modules at once: 64 run, the others are refused at once. The probes'
    # time-out outlasts the slowest start of 70 requests; once the refused ones are answered,
    # the silent module goes (its waiting connections reset) and the 64 end.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(100)
    url = base + "?target=127.0.0.1:%d" % silent.getsockname()[1]
    statuses = []
    threads = [threading.Thread(target=lambda: statuses.append(
        get(url, {"X-Prometheus-Scrape-Timeout-Seconds": "60"})[0])) for _ in range(70)]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + 60
    while len(statuses) < 6 and time.monotonic() < deadline:
        time.sleep(0.05)
    silent.close()
    for thread in threads:
        thread.join()
    if sorted(statuses) != [200] * 64 + [503] * 6:
        fail("70 probes at once: %s" % sorted(statuses))


def check_stop(poller):
    """SIGTERM with probes of silent modules under way ends kalvo-poll at once."""
    started = []
    try:
        process, port = start(started, [poller, "--metrics-listen", "127.0.0.1:0"], "stderr")
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen(10)
            url = "http://127.0.0.1:%d/probe?target=127.0.0.1:%d" % (
                port, silent.getsockname()[1])
            for _ in range(5):
                threading.Thread(target=get, args=(url,), daemon=True).start()
            time.sleep(1)
            began = time.monotonic()
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                fail("SIGTERM with probes under way did not stop kalvo-poll")
            seconds = time.monotonic() - began
        if process.returncode != 0 or seconds > 2:
            fail("SIGTERM with probes under way: exit %d after %.1f s"
                 % (process.returncode, seconds))
    finally:
        for process in started:
            process.kill()
            process.wait()


def main():
    sim, poller = sys.argv[1:3]
    started = []
    try:
        sims = [start(started, [sim, "--listen", "127.0.0.1:0", "--serial",
                                "4444444%d" % index], "stdout") for index in range(4)]
        modules = ["127.0.0.1:%d" % port for _, port in sims]
        pollers = [start(started, [poller, "--metrics-listen", "127.0.0.1:0"], "stderr")[1]
                   for _ in range(2)]
        check_direct(pollers[0])
        check_stop(poller)
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "prometheus.yml")
            with open(config, "w", encoding="utf-8") as file:
                file.write(configuration(modules, pollers))
            web = free_port()
            started.append(subprocess.Popen(
                ["prometheus", "--config.file=" + config,
                 "--storage.tsdb.path=" + os.path.join(folder, "data"),
                 "--web.listen-address=127.0.0.1:%d" % web],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            api = "http://127.0.0.1:%d" % web
            wait_for("Prometheus", lambda: get(api + "/-/ready")[0] == 200)
            probed = wait_for("every module probed", lambda: (lambda found: found if len(
                found) == 4 else None)(query(api, "kalvo_probe_success")))
            jobs = {sample["metric"]["instance"]: sample["metric"]["job"] for sample in probed}
            expected = {module: "kalvo-probe-" + "ab"[shard(module)] for module in modules}
            if jobs != expected or any(sample["value"][1] != "1" for sample in probed):
                fail("probed %s; the shards are %s" % (probed, expected))
            # A module's samples are named by its target; its serial number is in its info.
            serials = {s["metric"]["instance"]: s["metric"]["serial"]
                       for s in query(api, "kalvo_module_info")}
            voltages = {s["metric"]["instance"]
                        for s in query(api, 'kalvo_voltage_volts{phase="L1"}')}
            if serials != {module: "4444444%d" % i for i, module in enumerate(modules)} \
                    or voltages != set(modules):
                fail("serials by module: %s; voltages of %s" % (serials, voltages))
            sims[1][0].kill()
            wait_for("the killed module's probe to fail", lambda: any(
                s["metric"]["instance"] == modules[1] and s["value"][1] == "0"
                for s in query(api, "kalvo_probe_success")))
            # Its next scrape has no voltages: Prometheus marks the series stale.
            wait_for("the killed module's voltages to go", lambda: modules[1] not in {
                s["metric"]["instance"] for s in query(api, 'kalvo_voltage_volts{phase="L1"}')},
                10)
    finally:
        for process in started:
            process.kill()
            process.wait()
    print("probe end-to-end: passed")


if __name__ == "__main__":
    main()
