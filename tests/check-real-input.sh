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

TRESKO_SIM="delay=DIO_StreamFrame:2000;journal=$journal" "$here/wine/run" "$build/bin/StreamTest.exe" &
program=$!
window=""
for _ in $(seq 1 200); do
  window=$(xdotool search --name '^Form1$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || fail "the window did not appear"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
# The button's middle, at 96 pixels per inch: the client area is 305 wide
# and 257 high inside the frame, the button at 8,8 size 73x25.
border=$(( (WIDTH - 305) / 2 ))
x=$((border + 44)); y=$((HEIGHT - 257 - border + 20))

xdotool mousemove --window "$window" $x $y click 1
wait_for DIO_StreamOpen 1
# The frame call is under way: the user clicks again and presses Space.
xdotool mousemove --window "$window" $x $y click 1
xdotool windowfocus "$window" key space
wait_for DIO_StreamClose 1
sleep 2
passes=$(count DIO_StreamOpen)
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null || true
[ "$passes" = 1 ] || fail "input made during the pass started $((passes - 1)) more pass(es)"
echo "ok: one pass; the click and the key made during it were dropped"
