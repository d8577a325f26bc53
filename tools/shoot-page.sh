#!/bin/sh
# A page as headless Chromium draws it, as a PNG.
#   shoot-page.sh PAGE.html OUTPUT.png WIDTH,HEIGHT
set -eu
page=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
size=$3
browser=$(command -v chromium || command -v chromium-browser) || { echo "no chromium" >&2; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -p "$(dirname "$out")"
"$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile" --hide-scrollbars \
  --window-size="$size" --screenshot="$out" "file://$page" 2>/dev/null
