"""A day's recording judged afterwards: kalvo-sim read for a few seconds with --record, its
rows repeated at a 200 ms interval for ROWS rows (default 432 000, a day), then
kalvo-poll --replay of that file. Prints the file's size, the replay's wall time and its peak
memory: the reader streams, so memory stays that of one session whatever the file.

Usage: python3 bench/replay_bench.py BUILD_DIR [ROWS]
"""
import datetime
import os
import re
import resource
import subprocess
import sys
import tempfile
import time


def record(build, folder):
    sim = os.path.join(build, "tools/kalvo-sim/kalvo-sim")
    poller = os.path.join(build, "tools/kalvo-poll/kalvo-poll")
    path = os.path.join(folder, "run.csv")
    process = subprocess.Popen([sim, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                               text=True)
    try:
        port = re.search(r"127\.0\.0\.1:(\d+)", process.stdout.readline()).group(1)
        subprocess.run([poller, "--tcp", "127.0.0.1:" + port, "--run", "4", "--interval", "50",
                        "--record", path], capture_output=True, check=True)
    finally:
        process.terminate()
        process.wait()
    with open(path, newline="") as file:
        return file.read().split("\r\n")


def main():
    build = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 432000
    with tempfile.TemporaryDirectory() as folder:
        lines = record(build, folder)
        blocks = [line.split(",", 1)[1] for line in lines[1:3]]
        day = os.path.join(folder, "day.csv")
        start = datetime.datetime(2026, 12, 14)
        with open(day, "w", newline="") as file:
            file.write(lines[0] + "\r\n")
            for k in range(rows):
                t = start + datetime.timedelta(milliseconds=200 * k)
                file.write(t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d+00:00," % (t.microsecond // 1000)
                           + blocks[k % 2] + "\r\n")
        began = time.monotonic()
        subprocess.run([os.path.join(build, "tools/kalvo-poll/kalvo-poll"), "--replay", day],
                       capture_output=True)
        seconds = time.monotonic() - began
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        print("%d rows, %.0f MB: replayed in %.1f s, peak %.1f MB"
              % (rows, os.path.getsize(day) / 1e6, seconds, peak))


if __name__ == "__main__":
    main()
