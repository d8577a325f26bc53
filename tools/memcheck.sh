#!/bin/sh
# Runs the console runner under valgrind's memcheck for a few scenarios of the
# simulated board; fails on any error and on any byte not freed.
set -eu
runner=$1
for scenario in "" "fail=all:9" "name=$(printf '%0260d' 0);namesize=4294967295" "board=none" "product=800F"; do
  echo "memcheck: TRESKO_SIM='$scenario'"
  TRESKO_SIM=$scenario valgrind --quiet --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --error-exitcode=99 "$runner" >/dev/null || status=$?
  case ${status:-0} in 0|1|2) ;; *) echo "memcheck failed for '$scenario' (status $status)" >&2; exit 1 ;; esac
  status=0
done
# A system whose OpenSSL configuration loads a module, which keeps what it
# made until the end: the runner hashes its driver without reading it.
echo "memcheck: under an OpenSSL configuration that loads a module"
OPENSSL_CONF=$(dirname "$0")/../tests/data/openssl-with-a-module.cnf valgrind --quiet --leak-check=full \
  --show-leak-kinds=all --errors-for-leak-kinds=all --error-exitcode=99 "$runner" >/dev/null || status=$?
case ${status:-0} in 0) ;; *) echo "memcheck failed under an OpenSSL configuration (status $status)" >&2; exit 1 ;; esac
# A soak with failures and a report.
report=$(mktemp)
echo "memcheck: a soak of 20 passes with a report"
TRESKO_SIM='fail=DIO_StreamFrame:7:every=3;fail=ResolveDeviceIndex:4294967295:call=10' valgrind --quiet \
  --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --error-exitcode=99 \
  "$runner" --count 20 --json "$report" --html "$report.html" >/dev/null || status=$?
rm -f "$report" "$report.html"
case ${status:-0} in 0|1) ;; *) echo "memcheck failed for the soak (status $status)" >&2; exit 1 ;; esac
echo "memcheck: no errors, nothing lost"
