#!/usr/bin/env python3
"""The runner's peak memory after 10,000 and after 1,000,000 passes against
the simulated board, every 5,000th pass failing, its report written to a
file: a soak's memory must not grow with its passes.

    tools/soak-memory.py build/native/bin/stream-test
"""
import os
import sys
import tempfile


def peak_kib(runner, passes, report):
    env = dict(os.environ, TRESKO_SIM="fail=DIO_StreamFrame:7:every=5000")
    with open(os.devnull, "wb") as nowhere:
        pid = os.posix_spawn(runner, [runner, "--count", str(passes), "--json", report], env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, nowhere.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"{runner} --count {passes} failed with status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_maxrss, os.path.getsize(report)


def main(runner):
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "report.jsonl")
        for passes in (10_000, 1_000_000):
            kib, size = peak_kib(runner, passes, report)
            print(f"{passes:>9,} passes: peak memory {kib:,} KiB, report {size:,} bytes")


if __name__ == "__main__":
    main(sys.argv[1])
