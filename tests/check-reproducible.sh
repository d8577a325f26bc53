#!/bin/sh
# The Windows zip can be rebuilt bit for bit: the zip of the given build and
# that of a second build of the same source in another folder have the same
# SHA-256.
#   check-reproducible.sh BUILD_DIR OTHER_BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "$1" && pwd)
other=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$root" -B "$other" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF > /dev/null
cmake --build "$other" --target StreamTest stream-test TRESKO package_readme > /dev/null
sh "$root/tools/package.sh" "$build" "$build/reproducible-dist" > /dev/null
sh "$root/tools/package.sh" "$other" "$other/reproducible-dist" > /dev/null
first=$(cut -d' ' -f1 "$build"/reproducible-dist/*.zip.sha256)
second=$(cut -d' ' -f1 "$other"/reproducible-dist/*.zip.sha256)
[ "$first" = "$second" ] || fail "two builds gave two zips: $first and $second"
echo "ok: two builds in two folders gave the same zip, SHA-256 $first"
