#!/bin/sh
# Real mouse and keyboard input made while a pass waits on a slow library
# call must not start another pass once it ends. Each row starts the
# program with a board whose frames take a while, presses "Test", makes
# real input through the X server during the frame call, and counts the
# passes the simulated library saw; then the same input once more with the
# window idle must start exactly one pass, so that a row cannot pass
# because its input never reached the window.
#   check-real-input.sh [--busy] BUILD_DIR [ROW...]
# --busy runs a busy loop beside it, as a machine doing other work would.
#
# A row is BEFORE/PRESS/INPUT:
#   BEFORE  none, or box: a first pass whose frame faults, its error box
#           closed with OK by another program
#   PRESS   click: a real click on the window (then the active one)
#           queue: posted by another program, the window left as it came up
#           post: posted by another program whose own window is then the
#           active one
#           send-post: a whole pass by a press another program sends, then
#           a press it posts, the window left as it was
#   INPUT   click, space, enter, or click-space (a click, then Space)
set -eu
busy=
row="(none yet)"
# However it ends, it says how: a command that failed ends it at once.
ended() {
  status=$?
  [ -z "$busy" ] || kill "$busy" 2>/dev/null || true
  [ "$status" -eq 0 ] || echo "check-real-input.sh: ended with status $status, in or after row $row" >&2
  exit "$status"
}
trap ended EXIT
if [ "${1:-}" = --busy ]; then
  shift
  sh -c 'while :; do :; done' &
  busy=$!
fi
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$build/real-input-check
rm -rf "$work" && mkdir -p "$work"
journal=$work/journal.txt
program=
fail() { echo "FAIL: $*" >&2; [ -z "$program" ] || kill "$program" 2>/dev/null; exit 1; }
calls() { n=$(grep -c "^$1 " "$journal" 2>/dev/null) || true; echo "${n:-0}"; }
passes() { calls ResolveDeviceIndex; }
wait_for() {  # wait_for CALL N: until the journal holds N lines of CALL
  for _ in $(seq 1 300); do [ "$(calls "$1")" -ge "$2" ] && return 0; sleep 0.05; done
  fail "$row: the journal never showed $2 $1 call(s)"
}
press() { "$here/wine/run" "$build/bin/post_click.exe" "$1" || fail "$row: post_click $1 found no button or box"; }

. "$here/wine/form1.sh"

# input HOW: real input through the X server, to whatever has the focus.
input() {
  case $1 in
    click) click_test "$window" ;;
    space) xdotool key space ;;
    enter) xdotool key Return ;;
    click-space) click_test "$window"; xdotool key space ;;
  esac
}

check() {
  row=$1
  before=${row%%/*}
  rest=${row#*/}
  how=${rest%%/*}
  what=${rest#*/}
  rm -f "$journal"
  sim="delay=DIO_StreamFrame:2500;journal=$journal"
  [ "$before" = box ] && sim="crash=DIO_StreamFrame:call=1;$sim"
  TRESKO_SIM="$sim" "$here/wine/run" "$build/bin/StreamTest.exe" &
  program=$!
  window=$(form1_window) || fail "$row: the window did not appear"
  expected=1
  if [ "$before" = box ]; then
    press queue
    press ok
    expected=2
  fi
  helper=
  case $how in
    click) click_test "$window" ;;
    queue) press queue ;;
    post) press post & helper=$! ;;
    send-post) press send; press queue; expected=$((expected + 1)) ;;
  esac
  # The journal has a call's line when it has returned.
  wait_for DIO_StreamOpen "$expected"
  frames=$(calls DIO_StreamFrame)
  closes=$(calls DIO_StreamClose)
  sleep 0.3
  # The frame call is under way: the user clicks or presses a key.
  input "$what"
  if [ "$(calls DIO_StreamFrame)" != "$frames" ]; then
    # A slow machine made the input only after the frame: the row cannot
    # tell, and runs again.
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null || true
    program=
    echo "again: $row: the input was made after the frame call had returned"
    return 2
  fi
  # The pass ends, and a while more for anything queued to act: input
  # that acts starts its pass within milliseconds of the last.
  wait_for DIO_StreamClose "$((closes + 1))"
  sleep 1.5
  [ -z "$helper" ] || wait "$helper"
  [ "$(passes)" = "$expected" ] || fail "$row: input made during the pass started $(($(passes) - expected)) more pass(es)"
  # The same input with the window idle starts one pass.
  xdotool windowfocus "$window" 2>/dev/null || true
  input "$what"
  wait_for ResolveDeviceIndex "$((expected + 1))"
  sleep 1
  [ "$(passes)" = "$((expected + 1))" ] || fail "$row: one press with the window idle started $(($(passes) - expected)) passes"
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null || true
  program=
  echo "ok: $row: one pass; the input made during it was dropped"
}

[ $# -gt 0 ] || set -- none/click/click none/click/space none/click/enter none/queue/click none/queue/space \
  none/post/click none/post/click-space \
  box/send-post/click box/send-post/space box/send-post/enter box/post/click-space box/click/space
for row; do
  tries=0
  while :; do
    status=0
    check "$row" || status=$?
    [ "$status" = 2 ] || break
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || fail "$row: three times the input came only after the frame call"
  done
  [ "$status" = 0 ] || fail "$row: its check ended with status $status"
done
