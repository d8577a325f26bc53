#!/bin/sh
# Starts the program with the simulated board on the current (virtual)
# display, presses "Test" with the mouse and saves a picture of the window.
#   screenshot.sh BUILD_DIR OUTPUT.png
set -eu
build=$1
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
TRESKO_SIM= "$here/tests/wine/run" "$build/bin/StreamTest.exe" &
program=$!
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Form1$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; kill $program; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
# The button's middle, at 96 pixels per inch: the client area is 305 wide
# and 257 high inside the frame, the button at 8,8 size 73x25.
border=$(( (WIDTH - 305) / 2 ))
xdotool mousemove --window "$window" $((border + 44)) $((HEIGHT - 257 - border + 20)) click 1
sleep 1
mkdir -p "$(dirname "$out")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
kill $program
wait $program 2>/dev/null || true
echo "$out"
