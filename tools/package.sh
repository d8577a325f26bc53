#!/bin/sh
# Makes the zip for Windows users, and its SHA-256, from a Windows build:
#   OUT/StreamTest-VERSION-win64.zip          StreamTest.exe, stream-test.exe
#                                             and README.txt at the top; the
#                                             simulated TRESKO.dll and its two
#                                             scripts in simulated\
#   OUT/StreamTest-VERSION-win64.zip.sha256   as sha256sum writes it
# Two builds of the same commit, in any folders, give the same zip.
# The simulated library is never put beside the programs, where Windows would
# load it in place of the vendor's.
#   package.sh BUILD_DIR OUT_DIR
set -eu
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=StreamTest-$version-win64
strip=${STRIP:-x86_64-w64-mingw32-strip}

# The same source gives the same zip, byte for byte: the programs' and the
# zip's times are the commit's (strip takes SOURCE_DATE_EPOCH for the PE
# headers), the zip's entries in a fixed order (README.txt says how to check it).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

stage=$out/StreamTest
rm -rf "$stage" "$out/$name.zip" "$out/$name.zip.sha256"
mkdir -p "$stage/simulated"
cp "$build/bin/StreamTest.exe" "$build/bin/stream-test.exe" "$stage/"
cp "$build/simulated/TRESKO.dll" "$stage/simulated/"
"$strip" "$stage/StreamTest.exe" "$stage/stream-test.exe" "$stage/simulated/TRESKO.dll"

# Text for Windows: CRLF line ends; the README in UTF-8 with a byte-order
# mark, so that Notepad shows its "…" as it is. The build made the README
# from README.md and its template (tools/package-readme.py).
readme=$build/package/README.txt
[ -f "$readme" ] || { echo "no $readme: build $build first" >&2; exit 1; }
crlf() { sed 's/\r*$/\r/' "$1"; }
{ printf '\357\273\277'; crlf "$readme"; } > "$stage/README.txt"
for script in "$here/package/simulated/"*.cmd; do
  crlf "$script" > "$stage/simulated/$(basename "$script")"
done

/usr/bin/python3 "$here/package-zip.py" "$stage" "$out/$name.zip"
(cd "$out" && sha256sum "$name.zip" > "$name.zip.sha256")
echo "$out/$name.zip"
echo "$out/$name.zip.sha256"
