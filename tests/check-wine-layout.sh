#!/bin/sh
# A program the tests start under Wine, and a program that one starts, have
# the loader's heap right after the loader: where the kernel places it at
# random, about one start in 5,000 it covers the page Wine maps its shared
# user data at, and Wine ends the program with status 1 before its first line.
#   check-wine-layout.sh BUILD_DIR
# cmd.exe, started through tests/wine/run, starts stream-test.exe on a board
# whose frame takes 3 s; meanwhile both Wine processes are looked at.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
journal=$work/journal.txt
job=
trap '[ -z "$job" ] || kill "$job" 2>/dev/null; rm -rf "$work"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

runner="Z:$(printf '%s' "$build/bin/stream-test.exe" | tr / '\\')"
TRESKO_SIM="delay=DIO_StreamFrame:3000;journal=$journal" STREAMTEST_BUILD=$build \
  "$here/wine/run" 'C:\windows\system32\cmd.exe' /c "$runner" --count 1 > "$work/out.txt" 2>&1 &
job=$!
for _ in $(seq 1 300); do
  grep -q '^DIO_StreamOpen ' "$journal" 2>/dev/null && break
  sleep 0.05
done
grep -q '^DIO_StreamOpen ' "$journal" 2>/dev/null || fail "stream-test.exe never reached its frame: $(cat "$work/out.txt")"

# The Wine processes of this check, told apart from others' by the journal
# in their environment.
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
[ "$looked" -eq 2 ] || fail "found $looked Wine processes of this check, not 2 (cmd.exe and stream-test.exe)"
wait "$job" || fail "cmd.exe and stream-test.exe ended with status $?: $(cat "$work/out.txt")"
job=
echo "ok: cmd.exe and the stream-test.exe it started have the loader's heap right after the loader"
