#!/bin/sh
# The runner's layers as the build sees them: nothing that reads a report
# (report/) or models a run (figures/, with common/ and cli/ beneath them)
# reaches the run itself (run/), however a file spells its include. Every
# header each of their objects was compiled with, as Ninja recorded it, lies
# outside runner/run/; and their libraries link whole without it (the
# report_layers program, built with them alone).
set -eu
build="$1"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
deps=$(ninja -C "$build" -t deps 2>/dev/null) || { echo "no Ninja dependencies in $build"; exit 1; }
checked=0
bad=$(printf '%s\n' "$deps" | awk -v run="$source_dir/runner/run/" '
  /^[^ ].*\.o(bj)?: #deps/ { object = $1; keep = object ~ /runner_(report|figures|common|cli)\.dir\//; if (keep) seen++ ; next }
  keep && index($1, run) == 1 { print object " reads " $1 }
  END { if (seen == 0) print "no object of the report, figures, common or cli layers was found" }')
if [ -n "$bad" ]; then
  echo "$bad"
  exit 1
fi
test -x "$build/bin/report_layers" || test -f "$build/bin/report_layers.exe" || { echo "the report layers did not link on their own"; exit 1; }
echo "ok: report/, figures/, common/ and cli/ read nothing of run/ and link without it"
