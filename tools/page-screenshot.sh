#!/bin/sh
# A picture of the page of a real soak against the simulated board, for the
# README: the run, its page, and the page as headless Chromium draws it.
#   page-screenshot.sh NATIVE_BUILD_DIR OUTPUT.png
set -eu
build=$(cd "$1" && pwd)
out=$2
work=$build/page-screenshot
rm -rf "$work" && mkdir -p "$work"
TRESKO_SIM='fail=DIO_StreamFrame:7:chance=0.01;random=4;delay=DIO_StreamFrame:2;fail=DIO_StreamOpen:31:call=300' \
  "$build/bin/stream-test" --count 1500 --interval 250ms --json "$work/soak.jsonl" --html "$work/soak.html" \
  > /dev/null || [ $? = 1 ]
sh "$(dirname "$0")/shoot-page.sh" "$work/soak.html" "$out" 1040,1480
echo "$out"
