#!/usr/bin/env python3
"""How long a history of a year of nights takes, and how much memory: a
report of a night of 1,000,000 passes (make-nights makes one of the
simulated board in a simulated time: about 35 minutes of 2 ms frames, its
intervals every 10 s), linked 1,000 times into a folder; `stream-test
history` over it, and over 100 of them for the memory beside. Prints the
median time of 5 runs each and the peak memory.

    tools/history-bench.py build/native/bin/stream-test NIGHT.jsonl
"""
import os
import statistics
import sys
import tempfile
import time


def timed(command):
    times, peak = [], 0
    for _ in range(5):
        start = time.perf_counter()
        pid = os.posix_spawn(command[0], command, dict(os.environ),
                             file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
        _, status, usage = os.wait4(pid, 0)
        times.append(time.perf_counter() - start)
        peak = max(peak, usage.ru_maxrss)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{' '.join(command)} failed")
    return statistics.median(times), peak


def main(runner, night):
    with tempfile.TemporaryDirectory() as folder:
        size, lines = os.path.getsize(night), sum(1 for _ in open(night))
        for count in (100, 1000):
            year = os.path.join(folder, f"nights{count}")
            os.mkdir(year)
            for i in range(count):
                os.link(night, os.path.join(year, f"night{i:04d}.jsonl"))
            took, peak = timed([runner, "history", year])
            print(f"{count:,} reports of 1,000,000 passes ({size:,} bytes, {lines:,} lines each): "
                  f"{took * 1000:.0f} ms, peak {peak:,} KiB")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
