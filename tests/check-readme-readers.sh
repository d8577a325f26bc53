#!/bin/sh
# The README's two readers of a report (Python and jq) read a report cut
# short, as README says they do: the lines are taken from README itself, and
# run on a report whose last line was cut in the middle. Then README's
# reader of a comparison's JSON document, and its CI job's comparison,
# which fails on a night worse than the reference and only then (nights
# made in a time of their own, so that what they tell follows from them).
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

# A reference night of 10 ms frames, and tonight, a day later: the same
# setting, or frames of 13 ms.
make_night() {
  rm -rf "$work/made" && "$build/bin/make-nights" "$work/made" --nights "$2" --passes 300 --first "$2" --scenario "$3" > /dev/null
  mv "$work/made/night0$2.jsonl" "$1"
}
mkdir -p "$work/same" "$work/worse"
make_night "$work/same/reference.jsonl" 1 'delay=DIO_StreamFrame:10'
cp "$work/same/reference.jsonl" "$work/worse/reference.jsonl"
make_night "$work/same/night.jsonl" 2 'delay=DIO_StreamFrame:10'
make_night "$work/worse/night.jsonl" 2 'delay=DIO_StreamFrame:13'

job=$(grep -E '^    - stream-test report .* --fail-on-worse' "$here/../README.md" | sed 's/^    - stream-test /"$runner" /') ||
  fail "README has no CI job that compares with --fail-on-worse"
runner=$build/bin/stream-test
for case in same:0 worse:1; do
  folder=${case%:*} expected=${case#*:}
  status=0
  (cd "$work/$folder" && runner=$runner sh -c "$job" > out.txt 2> err.txt) || status=$?
  [ "$status" = "$expected" ] || fail "README's CI job ended with $status on the $folder night, not $expected: $(cat "$work/$folder/err.txt")"
  [ -s "$work/$folder/compared.json" ] && [ -s "$work/$folder/compared.html" ] || fail "README's CI job wrote no document or page"
done
grep -qF 'stream-test: --fail-on-worse: B was told worse than A' "$work/worse/err.txt" || fail "the job did not say why it failed"

reader=$(grep -E "^jq -r '\.verdicts\[\]" "$here/../README.md") || fail "README has no jq reader of a comparison"
got=$(cd "$work/worse" && sh -c "$reader") || fail "the comparison's jq reader failed"
case $got in
  "B	DIO_StreamFrame median	1.2"* | "B	DIO_StreamFrame median	1.3"*) ;;
  *) fail "the comparison's jq reader gave '$got'" ;;
esac
python3 - "$work/worse/compared.json" <<'PY' || fail "Python's json did not read the comparison as docs/comparison-json.md has it"
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["type"] == "comparison" and doc["version"] == 1
said = sorted(k for line in doc["glance"] for k in line["verdicts"])
assert said == list(range(len(doc["verdicts"]))), "each verdict is said by one line"
worse = [doc["verdicts"][k] for k in doc["worse"]]
assert worse and all(v["worse"] for v in worse)
assert any(v["kind"] == "time" and v["is"] == "slower" and v["ratio"]["low"] > 1.05 for v in worse)
PY
echo "ok: README's comparison reader and CI job read and act on a comparison"
