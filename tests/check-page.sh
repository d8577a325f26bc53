#!/bin/sh
# The HTML page of a run as a real browser shows it: pages of runs ended in
# every way (completed with and without failures, at the first failure, by
# Ctrl+C and SIGTERM, by a crash in the first pass and a later one, by a
# hang), and one cut short by a kill (made afterwards from its report), each
# loaded in headless Chromium. Its headline says how the run ended, a mark
# on the time-line shows where, the rendered page holds the failing passes'
# numbers and steps, and the browser has nothing to say about it: no error,
# and nothing refused by the page's ban on loading anything from elsewhere.
# Then a report that holds no pass, runs compared (one a side, and sides of
# two runs), and bench's histories of nights, one with a night that stands
# out.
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
  grep -q -e '</svg>' -e 'No interval was recorded' "$work/$name.dom" || fail "$page: no drawing in the rendered page"
  for text in "$@"; do
    grep -qF -- "$text" "$work/$name.dom" || fail "$page: '$text' is not in the rendered page"
  done
  if grep -E 'CONSOLE|Refused|Uncaught' "$work/$name.log"; then fail "$page: the browser reported the above"; fi
  echo "ok: $page"
}

# headline PAGE TEXT: the rendered page's headline is "stream-test: TEXT",
# and an ending other than completing is marked on the time-line.
headline() {
  name=$(basename "$1" .html)
  got=$(sed -n 's:.*<h1>\(.*\)</h1>.*:\1:p' "$work/$name.dom")
  [ "$got" = "stream-test: $2" ] || fail "$1: headline '$got', expected 'stream-test: $2'"
  if grep -q 'Time-line of the run' "$work/$name.dom"; then
    case $2 in
    *\;*) grep -q 'class="ending"' "$work/$name.dom" || fail "$1: no mark of the ending on the time-line" ;;
    esac
  fi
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

# counted JOURNAL: the passes a run of every third frame failing made, as
# its headline counts them ("6 passes: 4 OK, 2 failed"), from the closes its
# journal holds.
counted() {
  passes=$(grep -c '^DIO_StreamClose ' "$1") || passes=0
  [ "$passes" -ge 5 ] || fail "$1: the run stopped after $passes passes, before the fifth"
  echo "$passes passes: $((passes - passes / 3)) OK, $((passes / 3)) failed"
}

# A run that ends: failures at passes 3 and 7.
TRESKO_SIM='fail=DIO_StreamFrame:7:call=3;fail=DIO_StreamClose:9:call=7' \
  "$runner" -n 10 --interval 50ms --json "$work/ended.jsonl" --html "$work/ended.html" > /dev/null || [ $? = 1 ]
check "$work/ended.html" '<summary>pass 3 ' '<summary>pass 7 ' 'DIO_StreamFrame: Error 7.' 'DIO_StreamClose: Error 9.' \
  'completed' 'PX-4471 (simulated)'
headline "$work/ended.html" '10 passes: 8 OK, 2 failed'
"$runner" report "$work/ended.jsonl" --html "$work/ended-again.html" > /dev/null
check "$work/ended-again.html" '<summary>pass 3 ' '<summary>pass 7 ' 'DIO_StreamClose: Error 9.' 'completed'
headline "$work/ended-again.html" '10 passes: 8 OK, 2 failed'

# Completed without a failure; stopped at the first failure.
"$runner" -n 5 --html "$work/clean.html" > /dev/null
check "$work/clean.html" 'No failures.'
headline "$work/clean.html" '5 passes: 5 OK, 0 failed'
TRESKO_SIM='fail=DIO_StreamFrame:7:call=3' "$runner" -n 10 -x --html "$work/fail-fast.html" > /dev/null || [ $? = 1 ]
check "$work/fail-fast.html" '<summary>pass 3 '
headline "$work/fail-fast.html" '3 passes: 2 OK, 1 failed; stopped at the first failure, in pass 3'

# A run interrupted with Ctrl+C in its fifth pass.
TRESKO_SIM="delay=DIO_StreamFrame:100;fail=DIO_StreamFrame:7:every=3;journal=$work/interrupted.journal" \
  "$runner" -n 0 --json "$work/interrupted.jsonl" --html "$work/interrupted.html" > /dev/null 2>&1 &
runner_pid=$!
wait_for "$work/interrupted.journal" '^DIO_StreamOpen ' 5
kill -INT $runner_pid
wait $runner_pid || true
check "$work/interrupted.html" '<summary>pass 3 ' 'DIO_StreamFrame: Error 7.'
# The pass under way when the signal came ends first; on a busy machine that
# may be a later one than the fifth: the headline counts what the journal
# shows was run.
expected=$(counted "$work/interrupted.journal")
headline "$work/interrupted.html" "$expected; stopped by Ctrl+C after pass ${expected%% *}"

# The same, ended by SIGTERM.
TRESKO_SIM="delay=DIO_StreamFrame:100;fail=DIO_StreamFrame:7:every=3;journal=$work/terminated.journal" \
  "$runner" -n 0 --html "$work/terminated.html" > /dev/null 2>&1 &
runner_pid=$!
wait_for "$work/terminated.journal" '^DIO_StreamOpen ' 5
kill -TERM $runner_pid
wait $runner_pid || true
check "$work/terminated.html" '<summary>pass 3 '
expected=$(counted "$work/terminated.journal")
headline "$work/terminated.html" "$expected; terminated after pass ${expected%% *}"

# A run whose library crashed in the frame call of its fifth pass.
TRESKO_SIM='crash=DIO_StreamFrame:call=5;fail=DIO_StreamOpen:31:call=2' \
  "$runner" -n 10 --json "$work/crashed.jsonl" --html "$work/crashed.html" > /dev/null 2>&1 || [ $? = 4 ]
# The pass it crashed in is a failing pass of its own.
check "$work/crashed.html" '<summary>pass 2 ' 'during DIO_StreamFrame' 'DIO_StreamOpen: Error 31.' \
  '<summary>pass 5 ' 'DIO_StreamFrame: crashed: '
headline "$work/crashed.html" '5 passes: 3 OK, 2 failed; DIO_StreamFrame crashed in pass 5'

# A crash in the first pass: the board identified before it is there.
TRESKO_SIM='crash=DIO_StreamFrame:call=1' "$runner" -n 10 --html "$work/crashed-first.html" > /dev/null 2>&1 || [ $? = 4 ]
check "$work/crashed-first.html" 'Board [0] 800E: PX-4471 (simulated)' 'during DIO_StreamFrame'
headline "$work/crashed-first.html" '1 pass: 0 OK, 1 failed; DIO_StreamFrame crashed in pass 1'

# A call that never returns.
TRESKO_SIM='hang=DIO_StreamOpen:call=3' "$runner" -n 10 --timeout 300ms --html "$work/hung.html" > /dev/null 2>&1 || [ $? = 3 ]
check "$work/hung.html" 'did not return within 0.3 s' 'DIO_StreamOpen: did not return within 0.3 s'
headline "$work/hung.html" '3 passes: 2 OK, 1 failed; DIO_StreamOpen did not return within 0.3 s in pass 3'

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
passes=$(jq -r 'select(.type == "interval" or .type == "pass") | (.last_pass // .pass)' "$work/killed-whole.jsonl" |
  awk '$1 > n {n = $1} END {print n}')
failed=$(grep -c '"type":"pass"' "$work/killed-whole.jsonl")
check "$work/killed.html" '<summary>pass 4 ' 'cut short' 'DIO_StreamFrame: Error 7.' "<b>At least $passes passes</b>" \
  ">$failed failed<"

# A report of no pass, cut short before it recorded one: its page says so,
# and report ends with 2.
head -n 1 "$work/killed.jsonl" > "$work/no-pass.jsonl"
status=0
"$runner" report "$work/no-pass.jsonl" --html "$work/no-pass.html" > /dev/null || status=$?
[ "$status" = 2 ] || fail "report of a report of no pass ended with $status, not 2"
check "$work/no-pass.html" 'No pass was recorded'
headline "$work/no-pass.html" 'no pass was recorded: the report was cut short before its first interval or a failing pass was written'

# Runs compared, on one page.
"$runner" report "$work/ended.jsonl" "$work/interrupted.jsonl" "$work/crashed.jsonl" --html "$work/compared.html" > /dev/null
check "$work/compared.html" 'Verdicts' 'failure rate' 'DIO_StreamFrame median' 'Newcombe' 'Frame times' \
  'How the verdicts are reached' "Each measure's verdict" \
  '>Ended<' 'C: ending: C crashed where A did not: DIO_StreamFrame crashed in pass 5 (A: ran to its end)'
headline "$work/compared.html" '3 runs, each held against A'
# Sides of two runs each: every run has its row, and each side its pooled one.
"$runner" report --runs 2 "$work/ended.jsonl" "$work/interrupted.jsonl" "$work/crashed.jsonl" "$work/killed.jsonl" \
  --html "$work/sides.html" > /dev/null
check "$work/sides.html" '<b>A1</b>' '<b>A2</b>' '<b>B1</b>' '<b>B2</b>' '2 runs of one setting'
headline "$work/sides.html" '2 sides of 2 runs each, each held against A'

# A bench's history: 12 nights, the driver new from the fifth (which changes
# nothing), the frame slower from the ninth; one report broken.
mkdir -p "$work/nights"
"$build/bin/make-nights" "$work/nights" --nights 12 --passes 200 --interval 2000 --scenario 'delay=DIO_StreamFrame:10' \
  --from 9 --scenario-from 'delay=DIO_StreamFrame:13' --driver-from 5 --driver-version 2.2.0 > /dev/null
echo 'not a report' > "$work/nights/broken.jsonl"
"$runner" history "$work/nights" --html "$work/history.html" > /dev/null 2>&1 || [ $? = 65 ]
check "$work/history.html" 'from night09.jsonl' 'DIO_StreamFrame median 1.30 times slower' 'no change found' \
  'broken.jsonl'
headline "$work/history.html" '12 nights in 1 series'

# Eleven clean nights and one of ten times the failures and frames half as
# long again: no change, but a night that stands out, marked on the chart
# and in the table.
mkdir -p "$work/odd-nights"
"$build/bin/make-nights" "$work/odd-nights" --nights 12 --passes 500 --interval 2000 \
  --scenario 'delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.007' \
  --odd 7 --scenario-odd 'delay=DIO_StreamFrame:29;fail=DIO_StreamFrame:7:chance=0.107' > /dev/null
"$runner" history "$work/odd-nights" --html "$work/odd-nights.html" > /dev/null
check "$work/odd-nights.html" 'night07.jsonl stands out: failure rate ' '<g class="standout">' '<tr class="standout"' \
  'How the changes are found'
headline "$work/odd-nights.html" '12 nights in 1 series'

echo "ok: every page loads in the browser with its failing passes and steps, and nothing to report"
