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
TRESKO_SIM='delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.01;random=2' \
  "$build/bin/stream-test" --count 400 --interval 1s --json "$work/monday.jsonl" > /dev/null || [ $? = 1 ]
TRESKO_SIM='delay=DIO_StreamFrame:26;fail=DIO_StreamFrame:7:chance=0.04;random=3' \
  "$build/bin/stream-test" --count 400 --interval 1s --json "$work/tuesday.jsonl" > /dev/null || [ $? = 1 ]
(cd "$work" && "$build/bin/stream-test" report monday.jsonl tuesday.jsonl --html compare.html > /dev/null)
sh "$(dirname "$0")/shoot-page.sh" "$work/compare.html" "$out" 1280,1700
echo "$out"
