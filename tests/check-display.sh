#!/bin/sh
# Programs that connect to the display while others leave it are all let
# in. An X server that resets once its last client has gone refuses those
# that connect meanwhile, and Wine ends such a program with status 1 before
# its first line; tests start and end programs back to back.
#   check-display.sh [CLIENTS]
# Two loops of short clients on $DISPLAY, side by side; each of the
# CLIENTS (400 by default) must be let in. A display that resets refused
# about one in twenty-five of them.
set -eu
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no display (DISPLAY is not set)" >&2; exit 1; }
clients=${1:-400}
loop() {
  refused=0
  for _ in $(seq 1 "$clients"); do
    xdotool getdisplaygeometry >/dev/null 2>&1 || refused=$((refused + 1))
  done
  echo "$refused"
}
first=$(mktemp) second=$(mktemp)
trap 'rm -f "$first" "$second"' EXIT
loop > "$first" & a=$!
loop > "$second"
wait $a
refused=$(( $(cat "$first") + $(cat "$second") ))
[ "$refused" -eq 0 ] || { echo "FAIL: the display $DISPLAY refused $refused of $((2 * clients)) clients that came as others left" >&2; exit 1; }
echo "ok: the display $DISPLAY let in all $((2 * clients)) clients"
