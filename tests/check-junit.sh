#!/bin/sh
# The JUnit XML of runs as the readers CI servers use read it: junit2json
# reads the suite and each test case, and xunit-viewer renders a page of it,
# loaded in headless Chromium. Several simulated boards, one of which fails
# its frames; a crash; no board.
#   check-junit.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runner=$build/bin/stream-test
work=$build/junit-check
readers=$build/junit-readers
rm -rf "$work" && mkdir -p "$work"
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
command -v node >/dev/null || fail "no node to run the readers with"
browser=$(command -v chromium || command -v chromium-browser) || fail "no chromium to load the page in"

# The readers, as the lock file pins them.
mkdir -p "$readers"
cp "$here/junit/package.json" "$here/junit/package-lock.json" "$here/junit/.npmrc" "$here/junit/read.mjs" \
  "$here/junit/view.mjs" "$readers/"
(cd "$readers" && npm ci --ignore-scripts > "$work/npm.log" 2>&1) || { cat "$work/npm.log" >&2; fail "npm ci"; }

# run FILE STATUS SCENARIO ARGS...: a run written as JUnit XML to FILE,
# ending with STATUS.
run() {
  file=$work/$1.xml status=$2 scenario=$3
  shift 3
  got=0
  TRESKO_SIM="$scenario" "$runner" "$@" --junit "$file" > "$work/$(basename "$file" .xml).log" 2>&1 || got=$?
  [ "$got" -eq "$status" ] || fail "$file: stream-test ended with $got, not $status"
}
run board1 1 'boards=3;1:fail=DIO_StreamFrame:7:every=2;1:fail=DIO_ConfigureEx:9:every=3' --board 1 -n 6
run board0 0 'boards=3;1:fail=DIO_StreamFrame:7:every=2;1:fail=DIO_ConfigureEx:9:every=3' --board 0 -n 6
run crash 4 'crash=DIO_StreamOpen:call=2' -n 5
run none 2 'boards=0' -n 3
node "$readers/read.mjs" "$work/board1.xml" "$work/board0.xml" "$work/crash.xml" "$work/none.xml" \
  > "$work/read.txt" 2>&1 || { cat "$work/read.txt" >&2; fail "junit2json could not read the XML"; }

# expect TEXT...: each TEXT stands in a line that junit2json's reading
# printed.
expect() {
  for text in "$@"; do
    grep -qF -- "$text" "$work/read.txt" || { cat "$work/read.txt" >&2; fail "junit2json did not read '$text'"; }
  done
}
expect "board1.xml suite stream-test on" \
  "board1.xml suite stream-test on $(sed -n 's/^host: \([^,;]*\).*/\1/p' "$work/board1.log"), board [1] 800E: PX-4471 (simulated #1) tests=8 failures=1 errors=0 skipped=1" \
  "board1.xml case DIO_StreamFrame failure failed: failed in 3 of 6 passes (first pass 2, last pass 6)" \
  "board1.xml case DIO_ConfigureEx skipped: DIO_ConfigureEx returned non-zero in 2 of 6 passes (not checked)" \
  "board1.xml case ending passed" \
  ", board [0] 800E: PX-4471 (simulated #0) tests=8 failures=0 errors=0 skipped=1" \
  "board0.xml case DIO_StreamFrame passed" \
  "board0.xml case DIO_ConfigureEx skipped: DIO_ConfigureEx returned non-zero in 0 of 6 passes (not checked)" \
  "crash.xml case DIO_StreamOpen error crashed: DIO_StreamOpen crashed in pass 2: " \
  "crash.xml case ending error crashed: DIO_StreamOpen crashed in pass 2: " \
  "none.xml case ending failure ended-early: stopped: the first pass ended early" \
  "none.xml case ResolveDeviceIndex failure failed: failed in 1 of 1 pass (pass 1)"
cases=$(grep -c ' case ' "$work/read.txt")
[ "$cases" -eq 32 ] || fail "junit2json read $cases test cases, not 8 in each of 4 files"
echo "ok: junit2json read the suites and their test cases"

# The viewer's page of board 1's run, opened in Chromium: the suite, its
# summary, each test case, and that six passed, one failed and one, the
# configuration whose result is never checked, was skipped.
"$readers/node_modules/.bin/xunit-viewer" -r "$work/board1.xml" -o "$work/page.html" > "$work/viewer.log" 2>&1 ||
  { cat "$work/viewer.log" >&2; fail "xunit-viewer made no page"; }
node "$readers/view.mjs" "$work/page.html" "$browser" 8 > "$work/page.txt" 2> "$work/browser.log" ||
  { cat "$work/browser.log" >&2; fail "Chromium did not show the viewer's page"; }
shown() { grep -qF -- "$1" "$work/page.txt" || { cat "$work/page.txt" >&2; fail "the viewer's page does not show '$1'"; }; }
shown "stream-test on"
shown "board [1] 800E: PX-4471 (simulated #1)"
shown "failed in 3 of 6 passes (first pass 2, last pass 6)"
shown "Error 7.  3 times (first pass 2, last pass 6)"
shown "--- 6 passes: 3 OK, 3 failed ---"
shown "DIO_ConfigureEx returned non-zero in 2 of 6 passes (not checked)"
[ "$(grep -c '^classname = stream-test' "$work/page.txt")" -eq 8 ] || fail "the viewer's page does not show 8 test cases"
tr -s '\t' ' ' < "$work/page.txt" | grep -qx 'TESTS 0 / 6 1 / 1 0 / 1' ||
  fail "the viewer does not count 6 tests passed, 1 failed and 1 skipped"
echo "ok: the viewer's page shows the suite and its eight test cases, six passed, one failed and one skipped"
