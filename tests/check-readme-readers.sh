#!/bin/sh
# The guides' commands that read what stream-test writes do what the guides
# say, each taken from the guide that shows it:
# - docs/report-format.md's two readers of a report (Python and jq) read a
#   report cut short, run on a report whose last line was cut in the middle;
# - README.md's CI job compares with a reference night and fails on a night
#   worse than it, and only then (nights made in a time of their own, so
#   that what they tell follows from them);
# - docs/comparison-json.md's readers of a comparison (jq and Python) find
#   the worse night's slower frame in the job's JSON document.
#   check-readme-readers.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
readme=$here/../README.md
format=$here/../docs/report-format.md
json_doc=$here/../docs/comparison-json.md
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

python=$(grep -E "^python3 -c 'import json" "$format") || fail "docs/report-format.md has no Python reader"
jq=$(grep -E "^jq -cR " "$format") || fail "docs/report-format.md has no jq reader"
got=$(cd "$work" && sh -c "$python") || fail "the Python reader failed on a report cut short"
[ "$got" = "[3, 6]" ] || fail "the Python reader gave '$got', expected '[3, 6]'"
got=$(cd "$work" && sh -c "$jq" | tr '\n' ' ') || fail "the jq reader failed on a report cut short"
[ "$got" = '[3,"DIO_StreamFrame","Error 7."] [6,"DIO_StreamFrame","Error 7."] ' ] || fail "the jq reader gave '$got'"
echo "ok: docs/report-format.md's readers read a report cut short"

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

job=$(grep -E '^    - stream-test report .* --fail-on-worse' "$readme" | sed 's/^    - stream-test /"$runner" /') ||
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

# The same line may stand in the document twice: each is run once.
reader=$(grep -E "^jq -r '\.verdicts\[\] \| select\(\.kind == \"time\"" "$json_doc" | sort -u) ||
  fail "docs/comparison-json.md has no jq reader of the differences in time"
got=$(cd "$work/worse" && sh -c "$reader") || fail "the comparison's jq reader of differences failed"
case $got in
  "B	DIO_StreamFrame median	1.2"* | "B	DIO_StreamFrame median	1.3"*) ;;
  *) fail "the comparison's jq reader of differences gave '$got'" ;;
esac
reader=$(grep -E "^jq -r '\.verdicts\[\] \| select\(\.worse\)" "$json_doc" | sort -u) ||
  fail "docs/comparison-json.md has no jq reader of the verdicts that fail a job"
got=$(cd "$work/worse" && sh -c "$reader") || fail "the comparison's jq reader of worse verdicts failed"
case $got in
  "B: DIO_StreamFrame median: B is 1."*" times slower than A"*) ;;
  *) fail "the comparison's jq reader of worse verdicts gave '$got'" ;;
esac
# The document's Python reader, its block as it stands.
sed -n '/^```python$/,/^```$/p' "$json_doc" | sed '1d;$d' > "$work/reader.py"
[ -s "$work/reader.py" ] || fail "docs/comparison-json.md has no Python reader"
got=$(cd "$work/worse" && python3 -c "exec(open('$work/reader.py').read()); print(slower)") ||
  fail "docs/comparison-json.md's Python reader failed"
case $got in
  *"'DIO_StreamFrame median'"*) ;;
  *) fail "docs/comparison-json.md's Python reader found as slower: $got" ;;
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
echo "ok: README's CI job and docs/comparison-json.md's readers read and act on a comparison"
