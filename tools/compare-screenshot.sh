#!/bin/sh
# A picture of the page of two real soaks against the simulated board
# compared, for the README: a night whose frames take 20 ms and fail one
# time in 100, and one whose frames take 26 ms and fail one time in 25.
#   compare-screenshot.sh NATIVE_BUILD_DIR OUTPUT.png
set -eu
build=$(cd "$1" && pwd)
out=$2
work=$build/compare-screenshot
rm -rf "$work" && mkdir -p "$work"
browser=$(command -v chromium || command -v chromium-browser) || { echo "no chromium" >&2; exit 1; }
TRESKO_SIM='delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.01;random=2' \
  "$build/bin/stream-test" --count 400 --interval 1s --json "$work/monday.jsonl" > /dev/null || [ $? = 1 ]
TRESKO_SIM='delay=DIO_StreamFrame:26;fail=DIO_StreamFrame:7:chance=0.04;random=3' \
  "$build/bin/stream-test" --count 400 --interval 1s --json "$work/tuesday.jsonl" > /dev/null || [ $? = 1 ]
(cd "$work" && "$build/bin/stream-test" report monday.jsonl tuesday.jsonl --html compare.html > /dev/null)
mkdir -p "$(dirname "$out")"
"$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
  --window-size=1040,1700 --screenshot="$out" "file://$work/compare.html" 2>/dev/null
echo "$out"
