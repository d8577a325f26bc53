#!/usr/bin/env python3
"""How long comparing reports takes, and how much memory: a report of a
night of 1,000,000 passes (make-nights makes one of the simulated board in
a simulated time: about 35 minutes of 2 ms frames, its intervals every
10 s), compared ten times over (ten copies of it, each moved a millisecond
from the others to be a run of its own, since a comparison takes each run
once); beside it, the report read whole for its summary and for its page.
Prints the median time of 7 runs each and the peak memory.

    tools/compare-bench.py build/native/bin/stream-test NIGHT.jsonl
"""
import json
import os
import statistics
import sys
import tempfile
import time


def timed(command):
    times, peak = [], 0
    for _ in range(7):
        start = time.perf_counter()
        pid = os.posix_spawn(command[0], command, dict(os.environ),
                             file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
        _, status, usage = os.wait4(pid, 0)
        times.append(time.perf_counter() - start)
        peak = max(peak, usage.ru_maxrss)
        if os.waitstatus_to_exitcode(status) not in (0, 1):
            sys.exit(f"{' '.join(command)} failed")
    return statistics.median(times), peak


def other_runs(report, folder, count):
    """Copies of the report, the start of each run a millisecond apart."""
    with open(report, encoding="utf-8") as source:
        first, rest = source.readline(), source.read()
    copies = []
    for n in range(count):
        run = json.loads(first)
        start = run["start"]  # 2026-01-01T21:00:00.000Z
        run["start"] = f"{start[:20]}{(int(start[20:23]) + n) % 1000:03d}{start[23:]}"
        path = os.path.join(folder, f"night-{n}.jsonl")
        with open(path, "w", encoding="utf-8") as copy:
            copy.write(json.dumps(run, ensure_ascii=False, separators=(",", ":")) + "\n" + rest)
        copies.append(path)
    return copies


def main(runner, report):
    with tempfile.TemporaryDirectory() as folder:
        size = os.path.getsize(report)
        lines = sum(1 for _ in open(report))
        one, one_peak = timed([runner, "report", report])
        ten, ten_peak = timed([runner, "report"] + other_runs(report, folder, 10))
        page, page_peak = timed([runner, "report", report, "--html", os.path.join(folder, "night.html")])
        print(f"a report of 1,000,000 passes: {size:,} bytes, {lines:,} lines")
        print(f"its summary: {one * 1000:.0f} ms, peak {one_peak:,} KiB")
        print(f"ten of them compared: {ten * 1000:.0f} ms, peak {ten_peak:,} KiB")
        print(f"its page, the report read whole: {page * 1000:.0f} ms, peak {page_peak:,} KiB")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
