"""A commissioning job of N modules, headless: kalvo-poll --job with a duration of 1 s against
addresses where nothing listens (each module refused, given up, reported as incomplete), so
that what is measured is the job's own work: reading the job file, recording each verdict,
writing each report, the summary and the results. Prints the wall time beyond the duration
per module, and the peak memory, for each N.

Usage: python3 bench/job_bench.py BUILD_DIR [N...]   (default 1000 2000 4000 10000)
"""
import os
import resource
import subprocess
import sys
import tempfile
import time


def job_text(modules):
    lines = ["[job]", "duration=1", "unreachable=1", ""]
    for m in range(modules):
        lines += ["[module M%d]" % m,
                  "connection=tcp 127.1.%d.%d:1" % (m // 250, m % 250 + 1), ""]
    return "\n".join(lines)


def main():
    build = sys.argv[1]
    sizes = [int(n) for n in sys.argv[2:]] or [1000, 2000, 4000, 10000]
    poller = os.path.join(build, "tools/kalvo-poll/kalvo-poll")
    for modules in sizes:
        with tempfile.TemporaryDirectory() as work:
            job = os.path.join(work, "day.ini")
            with open(job, "w", encoding="utf-8") as file:
                file.write(job_text(modules))
            started = time.monotonic()
            result = subprocess.run([poller, "--job", job, "--out", os.path.join(work, "out")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seconds = time.monotonic() - started
            peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
            summary = os.path.exists(os.path.join(work, "out", "summary.html"))
            print("N = %5d: %.2f s, %.3f ms per module beyond the duration, peak %.0f MB, "
                  "exit %d, summary %s" % (modules, seconds, (seconds - 1) * 1000 / modules, peak,
                                           result.returncode, "written" if summary else "MISSING"))


if __name__ == "__main__":
    main()
