#!/usr/bin/env python3
"""How long a history of a year of nights takes, and how much memory: a
report of a night of 1,000,000 passes (make-nights makes one of the
simulated board in a simulated time: about 35 minutes of 2 ms frames, its
intervals every 10 s), copied 1,000 times into a folder, each copy a day
later than the one before (a history counts a copy of one run once, so
the copies must be runs of their own); `stream-test history` over it, and
over 100 of them for the memory beside. Prints the median time of 5 runs
each and the peak memory.

    tools/history-bench.py build/native/bin/stream-test NIGHT.jsonl
"""
import datetime
import os
import re
import statistics
import subprocess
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


STAMP = re.compile(r'"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z"')


def later(text, days):
    """The report with every time in it so many days later."""
    def moved(m):
        at = datetime.datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%f") + datetime.timedelta(days=days)
        return '"' + at.strftime("%Y-%m-%dT%H:%M:%S.") + f"{at.microsecond // 1000:03d}Z" + '"'
    return STAMP.sub(moved, text)


def main(runner, night):
    with tempfile.TemporaryDirectory() as folder:
        size, lines = os.path.getsize(night), sum(1 for _ in open(night))
        with open(night, encoding="utf-8", newline="") as f:
            text = f.read()
        nights = os.path.join(folder, "nights")
        os.mkdir(nights)
        for i in range(1000):
            with open(os.path.join(nights, f"night{i:04d}.jsonl"), "w", encoding="utf-8", newline="") as f:
                f.write(later(text, i))
        for count in (100, 1000):
            year = os.path.join(folder, f"nights{count}")
            os.mkdir(year)
            for i in range(count):
                os.link(os.path.join(nights, f"night{i:04d}.jsonl"), os.path.join(year, f"night{i:04d}.jsonl"))
            took, peak = timed([runner, "history", year])
            # Every copy a night of its own, or the figure is of fewer.
            listed = subprocess.run([runner, "history", year], capture_output=True, text=True).stdout
            if f"1 series, {count:,} nights" not in listed and f"1 series, {count} nights" not in listed:
                sys.exit(f"the history of {count} copies did not count {count} nights: {listed.splitlines()[:1]}")
            print(f"{count:,} reports of 1,000,000 passes ({size:,} bytes, {lines:,} lines each): "
                  f"{took * 1000:.0f} ms, peak {peak:,} KiB")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
