#!/usr/bin/env python3
"""Plants faults, one at a time, into Windows-only code, and says which ones
no test under Wine caught: the native check of planted faults never
compiles app/, components/ or the Windows fault guard.

    tools/mutants-windows.py --tests REGEX [--max N] [--order K] [--timeout S] FILE...

Run it from the project's root on a clean work tree, after `make windows`.
Each fault (a comparison off by one, == for !=, && for ||, a dropped +1 or
-1, min for max, true for false, a dropped break or continue) is applied
alone to one line of FILE; the Windows build is rebuilt, and the tests whose
names match REGEX run under Wine on a virtual display (the build's own
prefixes, as `make test-windows` runs them), stopping at the first failure.
The file is put back after each. It prints KILLED (with the first test that
failed) or SURVIVED (with the change) for each fault, then the counts.
Each fault costs a rebuild and the tests named: choose REGEX to be the
tests that cover FILE.
"""
import argparse
import os
import random
import re
import signal
import subprocess
import sys

RULES = [
    (r"(?<=\s)<=(?=\s)", "<"), (r"(?<=\s)<(?=\s)", "<="), (r"(?<=\s)>=(?=\s)", ">"), (r"(?<=\s)>(?=\s)", ">="),
    (r"==", "!="), (r"!=", "=="), (r"&&", "||"), (r"\|\|", "&&"),
    (r"(?<=[\w)\]])\s*\+\s*1\b(?![.\w])", ""), (r"(?<=[\w)\]])\s*-\s*1\b(?![.\w])", ""),
    (r"\bstd::min\b", "std::max"), (r"\bstd::max\b", "std::min"),
    (r"\btrue\b", "false"), (r"\bfalse\b", "true"), (r"\bbreak;", ";"), (r"\bcontinue;", ";"),
]
# Lines where a change is no fault of behaviour: preprocessor, comments,
# templates and operators that the rules would garble.
SKIP = re.compile(r"^\s*(#|//|/\*|\*)|\btemplate\s*<|static_assert|\boperator\b|->\s*\w+\s*>|std::\w+<|<<|>>")
BUILD = "build/windows"


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def faults(path):
    text = open(path, encoding="utf-8").read().split("\n")
    found = []
    for n, line in enumerate(text, 1):
        if SKIP.search(line) or not line.strip():
            continue
        quotes = [m.span() for m in re.finditer(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])+\'', line)]
        code_end = next((m.start() for m in re.finditer(r"//", line)
                         if not any(a <= m.start() < b for a, b in quotes)), len(line))
        for pattern, replacement in RULES:
            for m in re.finditer(pattern, line[:code_end]):
                if any(a <= m.start() < b for a, b in quotes):
                    continue
                found.append((path, n, line, line[:m.start()] + replacement + line[m.end():]))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tests", required=True, help="ctest -R pattern of the tests that cover the files")
    ap.add_argument("--max", type=int, default=8)
    ap.add_argument("--order", type=int, default=1, help="which shuffled order of the faults to take")
    ap.add_argument("--timeout", type=int, default=300, help="seconds a test may take before it counts as failing")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    if run(["git", "status", "--porcelain", "--untracked-files=no"]).stdout.strip():
        sys.exit("mutants-windows: commit or stash your change first: the work tree must be clean")
    pool = [f for path in a.files for f in faults(path)]
    random.Random(a.order).shuffle(pool)
    current = {}

    def restore(*_):
        if current:
            run(["git", "checkout", "--", current["file"]])
        sys.exit(130)
    signal.signal(signal.SIGINT, restore)
    signal.signal(signal.SIGTERM, restore)
    killed = survived = 0
    here = os.path.dirname(os.path.abspath(__file__))
    session = os.path.join(here, "..", "tests", "wine", "session")
    for path, n, old, new in pool:
        if killed + survived >= a.max:
            break
        current["file"] = path
        lines = open(path, encoding="utf-8").read().split("\n")
        lines[n - 1] = new
        open(path, "w", encoding="utf-8").write("\n".join(lines))
        try:
            built = run(["cmake", "--build", BUILD])
            if built.returncode != 0 or "no work to do" in built.stdout:
                continue  # does not compile, or the file is not in this build
            tests = run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset", session, BUILD, "ctest", "--test-dir", BUILD,
                         "-R", a.tests, "-LE", "statistical", "--timeout", str(a.timeout), "--stop-on-failure",
                         "--output-on-failure"])
            where = f"{path}:{n}: {old.strip()}  ->  {new.strip()}"
            if tests.returncode != 0:
                failed = re.findall(r"\d+/\d+ Test\s+#\d+: (\S+) \.+\*+", tests.stdout) or ["(see ctest)"]
                killed += 1
                print(f"KILLED    {where}   [{failed[0]}]", flush=True)
            else:
                survived += 1
                print(f"SURVIVED  {where}", flush=True)
        finally:
            run(["git", "checkout", "--", path])
            current.clear()
    run(["cmake", "--build", BUILD])
    print(f"mutants-windows: {killed} killed, {survived} survived, of {len(pool)} candidates in {', '.join(a.files)}")
    sys.exit(1 if survived else 0)


if __name__ == "__main__":
    main()
