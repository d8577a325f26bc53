#!/bin/sh
# The README's two readers of a report (Python and jq) read a report cut
# short, as README says they do: the lines are taken from README itself, and
# run on a report whose last line was cut in the middle.
#   check-readme-readers.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$build/readme-readers
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

TRESKO_SIM='fail=DIO_StreamFrame:7:every=3' "$build/bin/stream-test" -n 10 --json "$work/whole.jsonl" > /dev/null || [ $? = 1 ]
# Cut in the middle of the last pass record: passes 3 and 6 stay whole.
python3 - "$work/whole.jsonl" "$work/soak.jsonl" <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines(True)
last = max(i for i, l in enumerate(lines) if '"type":"pass"' in l)
open(sys.argv[2], "w").write("".join(lines[:last]) + lines[last][: len(lines[last]) // 2])
PY

python=$(grep -E "^python3 -c 'import json" "$here/../README.md") || fail "README has no Python reader"
jq=$(grep -E "^jq -cR " "$here/../README.md") || fail "README has no jq reader"
got=$(cd "$work" && sh -c "$python") || fail "the Python reader failed on a report cut short"
[ "$got" = "[3, 6]" ] || fail "the Python reader gave '$got', expected '[3, 6]'"
got=$(cd "$work" && sh -c "$jq" | tr '\n' ' ') || fail "the jq reader failed on a report cut short"
[ "$got" = '[3,"DIO_StreamFrame","Error 7."] [6,"DIO_StreamFrame","Error 7."] ' ] || fail "the jq reader gave '$got'"
echo "ok: README's readers read a report cut short"
