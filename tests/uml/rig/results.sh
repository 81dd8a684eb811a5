#!/bin/sh
# Reads a batch's results file: prints every line and fails when a case
# failed, when an expected case left no line, or when there is none at all.
#   results.sh RESULTS [EXPECTED_NAME]...
results=$1; shift
[ -s "$results" ] || { echo "no results in $results"; exit 1; }
cat "$results"
failed=0
grep -q '^FAIL ' "$results" && failed=1
for name in "$@"; do
    grep -q "^\(PASS\|FAIL\) $name\(:\|\$\)" "$results" || { echo "MISSING $name"; failed=1; }
done
exit $failed
