#!/bin/sh
# The HTML page of a run as a real browser shows it: pages of a run that
# ended, one that was interrupted, one whose library crashed, and one cut
# short by a kill (made afterwards from its report), each loaded in headless
# Chromium. The rendered page must hold the failing passes' numbers and
# steps, and the browser must have nothing to say about it: no error, and
# nothing refused by the page's ban on loading anything from elsewhere.
#   check-page.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
runner=$build/bin/stream-test
work=$build/page-check
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
browser=$(command -v chromium || command -v chromium-browser) || fail "no chromium to load the pages in"

# check PAGE TEXT...: the page, rendered, holds each TEXT.
check() {
  page=$1; shift
  [ -s "$page" ] || fail "$page was not written"
  name=$(basename "$page" .html)
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile-$name" --enable-logging=stderr --v=0 \
    --dump-dom "file://$page" > "$work/$name.dom" 2> "$work/$name.log" || fail "the browser did not load $page"
  grep -q '</svg>' "$work/$name.dom" || fail "$page: no drawing in the rendered page"
  for text in "$@"; do
    grep -qF -- "$text" "$work/$name.dom" || fail "$page: '$text' is not in the rendered page"
  done
  if grep -E 'CONSOLE|Refused|Uncaught' "$work/$name.log"; then fail "$page: the browser reported the above"; fi
  echo "ok: $page"
}

# wait_for FILE PATTERN COUNT: until FILE holds COUNT lines matching PATTERN.
wait_for() {
  for _ in $(seq 1 400); do
    n=$(grep -c "$2" "$1" 2>/dev/null) || n=0
    [ "$n" -ge "$3" ] && return 0
    sleep 0.05
  done
  fail "$1 never held $3 lines like '$2'"
}

# A run that ends: failures at passes 3 and 7.
TRESKO_SIM='fail=DIO_StreamFrame:7:call=3;fail=DIO_StreamClose:9:call=7' \
  "$runner" -n 10 --interval 50ms --json "$work/ended.jsonl" --html "$work/ended.html" > /dev/null || [ $? = 1 ]
check "$work/ended.html" '<summary>pass 3 ' '<summary>pass 7 ' 'DIO_StreamFrame: Error 7.' 'DIO_StreamClose: Error 9.' \
  'completed' 'PX-4471 (simulated)'
"$runner" report "$work/ended.jsonl" --html "$work/ended-again.html" > /dev/null
check "$work/ended-again.html" '<summary>pass 3 ' '<summary>pass 7 ' 'DIO_StreamClose: Error 9.' 'completed'

# A run interrupted with Ctrl+C in its fifth pass.
TRESKO_SIM="delay=DIO_StreamFrame:100;fail=DIO_StreamFrame:7:every=3;journal=$work/interrupted.journal" \
  "$runner" -n 0 --json "$work/interrupted.jsonl" --html "$work/interrupted.html" > /dev/null 2>&1 &
runner_pid=$!
wait_for "$work/interrupted.journal" '^DIO_StreamOpen ' 5
kill -INT $runner_pid
wait $runner_pid || true
check "$work/interrupted.html" '<summary>pass 3 ' 'interrupted' 'DIO_StreamFrame: Error 7.'

# A run whose library crashed in the frame call of its fifth pass.
TRESKO_SIM='crash=DIO_StreamFrame:call=5;fail=DIO_StreamOpen:31:call=2' \
  "$runner" -n 10 --json "$work/crashed.jsonl" --html "$work/crashed.html" > /dev/null 2>&1 || [ $? = 4 ]
check "$work/crashed.html" '<summary>pass 2 ' 'library-crashed' 'during DIO_StreamFrame' 'DIO_StreamOpen: Error 31.'

# A run killed: its page is made afterwards from the report as it stands.
TRESKO_SIM='delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:every=4' \
  "$runner" -n 0 --interval 100ms --json "$work/killed.jsonl" > /dev/null 2>&1 &
runner_pid=$!
wait_for "$work/killed.jsonl" '"type":"interval"' 3
kill -KILL $runner_pid
wait $runner_pid 2>/dev/null || true
"$runner" report "$work/killed.jsonl" --html "$work/killed.html" > /dev/null
# Its figures count every pass its whole lines show: up to the last
# interval's last pass, or the last failing pass recorded after it; every
# failing pass.
grep -E '^\{.*\}$' "$work/killed.jsonl" > "$work/killed-whole.jsonl"
passes=$(grep -E '"type":"(interval|pass)"' "$work/killed-whole.jsonl" |
  sed -E 's/.*"(last_pass|pass)":([0-9]*).*/\2/' | awk '$1 > n {n = $1} END {print n}')
failed=$(grep -c '"type":"pass"' "$work/killed-whole.jsonl")
check "$work/killed.html" '<summary>pass 4 ' 'cut short' 'DIO_StreamFrame: Error 7.' "<b>$passes</b> passes" \
  ">$failed failed<"

echo "ok: every page loads in the browser with its failing passes and steps, and nothing to report"
