#!/bin/sh
# Starts the program with the simulated board on the current (virtual)
# display, presses "Test" with the mouse and saves a picture of the window.
#   screenshot.sh BUILD_DIR OUTPUT.png
set -eu
build=$1
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/tests/wine/form1.sh"
TRESKO_SIM= "$here/tests/wine/run" "$build/bin/StreamTest.exe" &
program=$!
window=$(form1_window) || { echo "the window did not appear" >&2; kill $program; exit 1; }
click_test "$window"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
mkdir -p "$(dirname "$out")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
kill $program
wait $program 2>/dev/null || true
echo "$out"
