"""CPU of a start: kalvo-poll --version, against an empty libmodbus program, interleaved in
rounds of 50 starts each; prints the medians per start and the shared libraries kalvo-poll
loads without an endpoint.

Usage: python3 bench/poll_start_bench.py BUILD_DIR [ROUNDS]
"""
import resource
import statistics
import subprocess
import sys


def cpu_ms(command, starts=50):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(starts):
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return used * 1000 / starts


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    programs = {"kalvo-poll --version": [build + "/tools/kalvo-poll/kalvo-poll", "--version"],
                "empty libmodbus program": [build + "/bench/kalvo_empty_modbus"]}
    found = {name: [] for name in programs}
    for _ in range(rounds):
        for name, command in programs.items():
            found[name].append(cpu_ms(command))
    medians = {name: statistics.median(values) for name, values in found.items()}
    for name, value in medians.items():
        print("%s: %.2f ms CPU per start (median of %d rounds)" % (name, value, rounds))
    print("ratio: %.2f" % (medians["kalvo-poll --version"] / medians["empty libmodbus program"]))
    libraries = subprocess.run(["ldd", programs["kalvo-poll --version"][0]], capture_output=True,
                               text=True).stdout
    print("kalvo-poll loads: " + ", ".join(line.split()[0] for line in libraries.splitlines()))


if __name__ == "__main__":
    main()
