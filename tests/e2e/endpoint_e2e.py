"""kalvo-poll's metrics endpoint against clients that would starve or swell it.

One kalvo-sim module, polled and recorded by kalvo-poll with an endpoint. With two clients
that trickle a request a byte at a time and 300 that connect and say nothing, every scrape
and health check still answers at once; a trickling client is cut off at its request's
deadline; a request with endless header lines, or with a 300 MB body, is refused early and
leaves the process small; SIGTERM with such clients connected ends kalvo-poll at once, with
its recording whole and its statistics written. An endpoint beyond loopback is warned of; an
IPv6 one answers.

Usage: endpoint_e2e.py KALVO_SIM KALVO_POLL
"""
import contextlib
import csv
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

# Bounds that tell an answer from a wait on the slow clients (they stay for minutes).
PROMPT = 2.0
MEMORY_MB = 100


def fail(message):
    sys.exit("FAIL: " + message)


@contextlib.contextmanager
def simulator(sim):
    process = subprocess.Popen([sim, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                               text=True)
    try:
        found = re.search(r"127\.0\.0\.1:(\d+)", process.stdout.readline())
        if not found:
            fail("no banner from kalvo-sim")
        yield int(found.group(1))
    finally:
        process.kill()
        process.wait()


def start_poller(poller, *arguments):
    process = subprocess.Popen([poller, "--interval", "100", *arguments],
                               stderr=subprocess.PIPE, text=True,
                               env=dict(os.environ, LC_ALL="C"))
    line = process.stderr.readline()
    found = re.search(r"http://(.+):(\d+)/metrics", line)
    if not found:
        process.kill()
        fail("no endpoint named: %r" % line)
    return process, found.group(1).strip("[]"), int(found.group(2))


def timed_get(url):
    started = time.monotonic()
    with urllib.request.urlopen(url, timeout=30) as reply:
        reply.read()
        status = reply.status
    return status, time.monotonic() - started


class Trickler(threading.Thread):
    """Sends a request a byte every half second; notes when the server ends the connection."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.started = time.monotonic()
        self.cut_after = None

    def run(self):
        request = b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 1000
        for byte in request:
            try:
                self.sock.send(bytes([byte]))
                time.sleep(0.5)
                self.sock.setblocking(False)
                if self.sock.recv(1) == b"":
                    break
            except BlockingIOError:
                pass
            except OSError:
                break
            finally:
                self.sock.setblocking(True)
        self.cut_after = time.monotonic() - self.started


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    fail("no VmHWM for %d" % pid)


def check_starved(port):
    tricklers = [Trickler(port) for _ in range(2)]
    for trickler in tricklers:
        trickler.start()
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(300)]
    time.sleep(1)
    for path in ("/metrics", "/-/healthy") * 3:
        status, seconds = timed_get("http://127.0.0.1:%d%s" % (port, path))
        if status != 200 or seconds > PROMPT:
            fail("%s with slow clients connected: %d after %.1f s" % (path, status, seconds))
    for trickler in tricklers:
        trickler.join(20)
        if trickler.cut_after is None or trickler.cut_after > 12:
            fail("a trickling client was not cut off at its deadline")
    for sock in idle:
        sock.close()


def reply_to(sock):
    sock.settimeout(PROMPT)
    try:
        return sock.recv(200).decode("latin-1")
    except (socket.timeout, ConnectionResetError):
        return ""


def check_swollen(port, pid):
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        line = b"X-Padding: " + b"a" * 1000 + b"\r\n"
        sent = 0
        try:
            while sent < 300 * 1024 * 1024:
                sock.sendall(line)
                sent += len(line)
        except OSError:
            pass
        if sent >= 300 * 1024 * 1024:
            fail("300 MB of header lines were all taken")
        if not reply_to(sock).startswith("HTTP/1.1 4"):
            fail("endless header lines were not refused")
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.sendall(b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 314572800\r\n\r\n")
        sock.sendall(b"b" * 65536)
        reply = reply_to(sock)
        if not reply.startswith("HTTP/1.1 405") or "Allow: GET, HEAD" not in reply:
            fail("a POST with a 300 MB body: %r" % reply[:80])
    if peak_memory_mb(pid) > MEMORY_MB:
        fail("kalvo-poll grew to %.0f MB" % peak_memory_mb(pid))


def check_stopped(process, port, folder):
    tricklers = [Trickler(port) for _ in range(2)]
    for trickler in tricklers:
        trickler.start()
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(50)]
    time.sleep(1)
    started = time.monotonic()
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("SIGTERM with slow clients connected did not stop kalvo-poll")
    seconds = time.monotonic() - started
    said = process.stderr.read()
    if process.returncode != 0 or seconds > PROMPT or "Requests: " not in said:
        fail("SIGTERM: exit %d after %.1f s, %r" % (process.returncode, seconds, said[-200:]))
    (name,) = os.listdir(folder)
    with open(os.path.join(folder, name), encoding="utf-8", newline="") as recorded:
        text = recorded.read()
    rows = list(csv.reader(text.splitlines()))
    if not text.endswith("\r\n") or len(rows) < 3 or {len(row) for row in rows} != {len(rows[0])}:
        fail("the recording is not whole after SIGTERM: %r" % text[-80:])
    for sock in idle:
        sock.close()


def check_addresses(poller, module):
    process, _, _ = start_poller(poller, "--tcp", "127.0.0.1:%d" % module, "--metrics-listen",
                                 "0.0.0.0:0")
    warning = process.stderr.readline()
    process.terminate()
    process.wait(10)
    if "reachable from other machines" not in warning:
        fail("an endpoint beyond loopback was not warned of: %r" % warning)
    if not socket.has_ipv6:
        return
    process, host, port = start_poller(poller, "--tcp", "127.0.0.1:%d" % module,
                                       "--metrics-listen", "[::1]:0")
    try:
        if host != "::1" or timed_get("http://[::1]:%d/-/healthy" % port)[0] != 200:
            fail("the IPv6 endpoint does not answer")
    finally:
        process.terminate()
        process.wait(10)


def main():
    sim, poller = sys.argv[1:3]
    with simulator(sim) as module, tempfile.TemporaryDirectory() as folder:
        process, _, port = start_poller(poller, "--tcp", "127.0.0.1:%d" % module,
                                        "--metrics-listen", "127.0.0.1:0", "--record", folder)
        try:
            check_starved(port)
            check_swollen(port, process.pid)
            check_stopped(process, port, folder)
        finally:
            process.kill()
            process.wait()
        check_addresses(poller, module)
    print("endpoint end-to-end: passed")


if __name__ == "__main__":
    main()
