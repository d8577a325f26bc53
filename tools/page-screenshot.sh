#!/bin/sh
# A picture of the page of a real soak against the simulated board, for the
# README: the run, its page, and the page as headless Chromium draws it.
#   page-screenshot.sh NATIVE_BUILD_DIR OUTPUT.png
set -eu
build=$(cd "$1" && pwd)
out=$2
work=$build/page-screenshot
rm -rf "$work" && mkdir -p "$work"
browser=$(command -v chromium || command -v chromium-browser) || { echo "no chromium" >&2; exit 1; }
TRESKO_SIM='fail=DIO_StreamFrame:7:chance=0.01;random=4;delay=DIO_StreamFrame:2;fail=DIO_StreamOpen:31:call=300' \
  "$build/bin/stream-test" --count 1500 --interval 250ms --json "$work/soak.jsonl" --html "$work/soak.html" \
  > /dev/null || [ $? = 1 ]
mkdir -p "$(dirname "$out")"
"$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
  --window-size=1040,1480 --screenshot="$out" "file://$work/soak.html" 2>/dev/null
echo "$out"
