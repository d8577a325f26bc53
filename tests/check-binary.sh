#!/bin/sh
# Checks what a built binary exports or imports.
#   check-binary.sh exports LIBRARY   exactly the seven TRESKO functions
#   check-binary.sh imports PROGRAM   TRESKO.dll by an ordinary import with the
#                                     seven names; otherwise Windows system DLLs
set -eu
mode=$1
file=$2
expected="DIO_ConfigureEx DIO_StreamClose DIO_StreamFrame DIO_StreamOpen DIO_StreamSetClocks QueryDeviceInfo ResolveDeviceIndex"
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
fail() { echo "FAIL: $file: $*" >&2; exit 1; }
sorted() { tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'; }

case $mode in
exports)
  case $file in
  *.dll) names=$("$objdump" -p "$file" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p') ;;
  *) names=$(nm -D --defined-only "$file" | awk '{print $3}') ;;
  esac
  got=$(echo $names | sorted)
  [ "$got" = "$expected" ] || fail "exports '$got', expected '$expected'"
  ;;
imports)
  dump=$("$objdump" -p "$file")
  dlls=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  for dll in $dlls; do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
    tresko.dll|kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll|comctl32.dll|advapi32.dll|shell32.dll|bcrypt.dll|version.dll|ucrtbase.dll|api-ms-win-*) ;;
    *) fail "imports non-system DLL $dll" ;;
    esac
  done
  names=$(echo "$dump" | sed -n '/DLL Name: TRESKO.dll/,/^$/p' | awk 'NF==3 && $2 ~ /^[0-9]+$/ {print $3}')
  got=$(echo $names | sorted)
  [ "$got" = "$expected" ] || fail "imports '$got' from TRESKO.dll, expected '$expected'"
  delay=$(echo "$dump" | awk '/Delay Import Directory/ {print $3 $4}')
  [ -z "$delay" ] || [ "$delay" = "000000000000000000000000" ] || fail "has a delay-load import table ($delay)"
  ;;
*) echo "usage: $0 exports|imports FILE" >&2; exit 2 ;;
esac
echo "ok: $mode of $file"
