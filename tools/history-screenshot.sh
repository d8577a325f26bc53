#!/bin/sh
# A picture of the page of a bench's history, for the README: 24 nights of
# the simulated board, made in a time of their own; frames of 10 ms that
# fail one time in 200 until the driver changes at night 9 (which changes
# nothing), then 13 ms frames from night 15 on.
#   history-screenshot.sh NATIVE_BUILD_DIR OUTPUT.png
set -eu
build=$(cd "$1" && pwd)
out=$2
work=$build/history-screenshot
rm -rf "$work" && mkdir -p "$work/nights"
"$build/bin/make-nights" "$work/nights" --nights 24 --passes 600 --interval 5000 --host bench-1 \
  --scenario 'delay=DIO_StreamFrame:10;fail=DIO_StreamFrame:7:chance=0.005;load=0.05:3:200' \
  --from 15 --scenario-from 'delay=DIO_StreamFrame:13;fail=DIO_StreamFrame:7:chance=0.005;load=0.05:3:200' \
  --driver-from 9 --driver-version 2.2.0 > /dev/null
(cd "$work" && "$build/bin/stream-test" history nights --html history.html > history.txt) || [ $? = 1 ]
sh "$(dirname "$0")/shoot-page.sh" "$work/history.html" "$out" 1040,1000
echo "$out"
