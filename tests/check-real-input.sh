#!/bin/sh
# Real mouse and keyboard input made while a pass waits on a slow library
# call must not start another pass once it ends: starts the program with a
# board that takes two seconds over each frame, clicks "Test", then clicks
# it again and presses Space during the frame call, and counts the passes
# the simulated library saw.
#   check-real-input.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$build/real-input-check
rm -rf "$work" && mkdir -p "$work"
journal=$work/journal.txt
fail() { echo "FAIL: $*" >&2; kill "$program" 2>/dev/null; exit 1; }
count() { grep -c "^$1 " "$journal" 2>/dev/null || true; }
wait_for() {  # wait_for CALL N: until the journal holds N lines of CALL
  for _ in $(seq 1 200); do [ "$(count "$1")" -ge "$2" ] && return 0; sleep 0.05; done
  fail "the journal never showed $2 $1 call(s)"
}

. "$here/wine/form1.sh"

TRESKO_SIM="delay=DIO_StreamFrame:2000;journal=$journal" "$here/wine/run" "$build/bin/StreamTest.exe" &
program=$!
window=$(form1_window) || fail "the window did not appear"

click_test "$window"
wait_for DIO_StreamOpen 1
# The frame call is under way: the user clicks again and presses Space.
click_test "$window"
xdotool windowfocus "$window" key space
wait_for DIO_StreamClose 1
sleep 2
passes=$(count DIO_StreamOpen)
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null || true
[ "$passes" = 1 ] || fail "input made during the pass started $((passes - 1)) more pass(es)"
echo "ok: one pass; the click and the key made during it were dropped"
