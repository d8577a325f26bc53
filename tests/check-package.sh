#!/bin/sh
# Makes the Windows zip from this build, unzips it into a fresh folder and
# checks it as a user meets it: what it holds, its text files, its checksum,
# that its README names every option and exit status `stream-test --help`
# prints, and (under Wine) its scripts and programs.
#   check-package.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$build/package-check
rm -rf "$work"
mkdir -p "$work"
sh "$root/tools/package.sh" "$build" "$work/dist" >/dev/null
zip=$(ls "$work"/dist/StreamTest-*-win64.zip)
(cd "$work/dist" && sha256sum --quiet -c "$(basename "$zip").sha256")
mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
fail() { echo "FAIL: $*" >&2; exit 1; }

got=$(cd "$work/unzipped" && find . -type f | LC_ALL=C sort | tr '\n' '|')
want='./README.txt|./StreamTest.exe|./simulated/TRESKO.dll|./simulated/Try StreamTest with the simulated board.cmd|./simulated/stream-test with the simulated board.cmd|./stream-test.exe|'
[ "$got" = "$want" ] || fail "the zip holds $got"
for text in README.txt "simulated/Try StreamTest with the simulated board.cmd" "simulated/stream-test with the simulated board.cmd"; do
  if tr -d '\r' < "$work/unzipped/$text" | cmp -s - "$work/unzipped/$text"; then fail "$text has no CRLF line ends"; fi
  [ "$(grep -c "$(printf '\r')\$" "$work/unzipped/$text")" = "$(wc -l < "$work/unzipped/$text")" ] || fail "$text has a line without CR"
done
for exe in StreamTest stream-test; do
  /usr/bin/python3 "$here/check-version.py" "$work/unzipped/$exe.exe" "$exe" $( [ $exe = StreamTest ] && echo --manifest ) >/dev/null
done

# Every option and exit status the program prints is in the README.
"$here/wine/run" "$build/bin/stream-test.exe" --help > "$work/help.txt"
/usr/bin/python3 - "$work/help.txt" "$work/unzipped/README.txt" <<'PY'
import re, sys
help_text = open(sys.argv[1], encoding="utf-8").read().replace("\r", "")
readme = open(sys.argv[2], encoding="utf-8-sig").read().replace("\r", "")
options = set()
for line in help_text.splitlines():
    if line.startswith("  -"):
        options.update(re.findall(r"--?[a-z][a-z-]*", line.split()[0]))
statuses = re.findall(r"^  (\d+) ", help_text[help_text.index("Exit status:"):], re.M)
readme_statuses = readme[readme.index("Exit status:"):]
missing = [o for o in sorted(options) if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", readme)]
missing += ["exit status " + s for s in statuses if not re.search(r"^\s+" + s + r"\s", readme_statuses, re.M)]
if len(options) < 12 or len(statuses) < 10:
    sys.exit(f"FAIL: read only {sorted(options)} and {statuses} from --help")
if missing:
    sys.exit("FAIL: README.txt does not mention " + ", ".join(missing))
print(f"ok: README.txt names {len(options)} options and {len(statuses)} exit statuses")
PY

# Under Wine, with no simulated library on the search path.
STREAMTEST_NO_SIMULATED=1 STREAMTEST_PACKAGE="$work/unzipped" "$here/wine/run" "$build/bin/package_tests.exe"
