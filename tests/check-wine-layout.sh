#!/bin/sh
# A program the tests start under Wine has the loader's heap right after the
# loader: where the kernel places it at random, about one start in 5,000 it
# covers the page Wine maps its shared user data at, and Wine ends the
# program with status 1 before its first line. (A program it starts inherits
# the setting from it.)
#   check-wine-layout.sh BUILD_DIR
# stream-test.exe, started through tests/wine/run on a board whose frame
# takes 3 s, is looked at meanwhile.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
journal=$work/journal.txt
job=
trap '[ -z "$job" ] || kill "$job" 2>/dev/null; rm -rf "$work"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

TRESKO_SIM="delay=DIO_StreamFrame:3000;journal=$journal" "$here/wine/run" "$build/bin/stream-test.exe" --count 1 \
  > "$work/out.txt" 2>&1 &
job=$!
for _ in $(seq 1 300); do
  grep -q '^DIO_StreamOpen ' "$journal" 2>/dev/null && break
  sleep 0.05
done
grep -q '^DIO_StreamOpen ' "$journal" 2>/dev/null || fail "stream-test.exe never reached its frame: $(cat "$work/out.txt")"

# The Wine process of this check, told apart from others' by the journal in
# its environment.
looked=0
for environ in /proc/[0-9]*/environ; do
  dir=${environ%/environ}
  [ "$(readlink "$dir/exe" 2>/dev/null)" = /usr/lib/wine/wine64 ] || continue
  tr '\0' '\n' < "$environ" 2>/dev/null | grep -qF "journal=$journal" || continue
  name=$(tr '\0' ' ' < "$dir/cmdline" | sed 's/ *$//')
  loader_end=$(awk '$6 == "/usr/lib/wine/wine64" { split($1, a, "-"); end = a[2] } END { print end }' "$dir/maps")
  heap_start=$(awk '$6 == "[heap]" { split($1, a, "-"); print a[1]; exit }' "$dir/maps")
  [ -n "$heap_start" ] || fail "$name: no heap in its memory map"
  [ "$heap_start" = "$loader_end" ] ||
    fail "$name: the loader's heap starts at $heap_start, not right after the loader ($loader_end): its place is random"
  looked=$((looked + 1))
done
[ "$looked" -eq 1 ] || fail "found $looked Wine processes of this check, not 1"
wait "$job" || fail "stream-test.exe ended with status $?: $(cat "$work/out.txt")"
job=
echo "ok: stream-test.exe has the loader's heap right after the loader"
