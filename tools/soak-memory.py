#!/usr/bin/env python3
"""The runner's peak memory after 10,000 and after 1,000,000 passes against
the simulated board, every 5,000th pass failing, its report written to a
file: a soak's memory must not grow with its passes.

Each count runs three times, in turn, so that the run-to-run noise of the
peak (the spread of one count's three runs) is known; the memory is called
flat only when the two counts' peaks lie within that noise of each other.

    tools/soak-memory.py build/native/bin/stream-test
"""
import os
import sys
import tempfile

COUNTS = (10_000, 1_000_000)
TRIES = 3


def peak_kib(runner, passes, report):
    env = dict(os.environ, TRESKO_SIM="fail=DIO_StreamFrame:7:every=5000")
    with open(os.devnull, "wb") as nowhere:
        pid = os.posix_spawn(runner, [runner, "--count", str(passes), "--json", report], env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, nowhere.fileno(), 1),
                                           (os.POSIX_SPAWN_DUP2, nowhere.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"{runner} --count {passes} failed with status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_maxrss, os.path.getsize(report)


def main(runner):
    peaks = {count: [] for count in COUNTS}
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "report.jsonl")
        for _ in range(TRIES):
            for passes in COUNTS:
                kib, size = peak_kib(runner, passes, report)
                peaks[passes].append(kib)
                print(f"{passes:>9,} passes: peak memory {kib:,} KiB, report {size:,} bytes")
    noise = max(max(p) - min(p) for p in peaks.values())
    few, many = (sorted(peaks[c])[TRIES // 2] for c in COUNTS)
    verdict = "flat" if abs(many - few) <= noise else ("grows" if many > few else "shrinks")
    print(f"median peak {few:,} KiB after {COUNTS[0]:,} passes, {many:,} KiB after {COUNTS[1]:,}; "
          f"run-to-run noise {noise:,} KiB (the widest spread of one count's {TRIES} runs): {verdict}")


if __name__ == "__main__":
    main(sys.argv[1])
