#!/bin/sh
# Real mouse and keyboard input made while a pass waits on a slow library
# call must not start another pass once it ends: starts the program with a
# board that takes two seconds over each frame, presses "Test", then clicks
# it again and presses Space during the frame call, and counts the passes
# the simulated library saw. In two orders: the first press a real click on
# the window; and the first press posted by another program, so that the
# window is not the active one when the real click comes.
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

# press_with HOW: one run; HOW is "click" or "post" for the first press.
press_with() {
  rm -f "$journal"
  TRESKO_SIM="delay=DIO_StreamFrame:2000;journal=$journal" "$here/wine/run" "$build/bin/StreamTest.exe" &
  program=$!
  window=$(form1_window) || fail "the window did not appear"
  if [ "$1" = click ]; then
    click_test "$window"
  else
    "$here/wine/run" "$build/bin/post_click.exe" || fail "post_click did not find the button"
  fi
  wait_for DIO_StreamOpen 1
  # The frame call is under way: the user clicks again and presses Space.
  click_test "$window"
  xdotool windowfocus "$window" key space
  wait_for DIO_StreamClose 1
  sleep 2
  passes=$(count DIO_StreamOpen)
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null || true
  [ "$passes" = 1 ] || fail "first press by $1: input made during the pass started $((passes - 1)) more pass(es)"
  echo "ok: first press by $1: one pass; the click and the key made during it were dropped"
}

press_with click
press_with post
