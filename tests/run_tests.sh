#!/bin/sh
# make test's run of ctest, shown for a person: each failing test as it ends,
# with its output; a line every 100 tests; then the skipped tests, one line
# each with the reason the test gave; a closing count; and last ctest's own
# summary lines as ctest wrote them (CI reads those). ctest's whole output is
# kept in BUILD/Testing/make-test.log, each test's in LastTest.log beside it.
#   run_tests.sh BUILD JOBS [CTEST_ARGUMENT]...
# With REPORT_AS set (run_as_user.sh), the count names it, the skips stay in
# BUILD/Testing/make-test.skips and ctest's summary in the log.
build=$1 jobs=$2 as=$REPORT_AS
shift 2
unset REPORT_AS # not for the tests' own runs of this script
mkdir -p "$build/Testing" || exit 1
log="$build/Testing/make-test.log"
status_file="$build/Testing/make-test.status"
echo 1 >"$status_file"
{ (cd "$build" && ctest --output-on-failure -j "$jobs" "$@"); echo $? >"$status_file"; } 2>&1 | tee "$log" | awk -v as="${as:+ $as}" '
    # From the summary on, read to the end: an awk that stopped reading would
    # end tee (and ctest) by SIGPIPE before the log has the list of skips.
    quiet { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
        show = 0; done++
        if ($0 ~ /\*\*\*Skipped/ || ($0 ~ / Passed / && $0 !~ /\*\*\*/)) {
            if (done % 100 == 0) { split($1, n, "/"); printf "make test%s: %d of %d tests done, %d failed\n", as, done, n[2], failed }
            next
        }
        failed++; show = 1; print; fflush(); next
    }
    /^ *Start +[0-9]+: / { show = 0; next }
    /^[0-9]+% tests passed/ { quiet = 1; next }
    /^Test project / || /^ *$/ { if (show) print; next }
    { print; fflush() }'
status=$(cat "$status_file")

# The skipped tests, from ctest's list of those that did not run, each with
# the reason in its output: the line after GoogleTest'"'"'s "...: Skipped", or
# else the last line of the output that is not GoogleTest'"'"'s own.
sed -n '/^The following tests did not run:/,/^[^\t]/s/^\t *[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" >"$build/Testing/make-test.skipped"
skipped=$(wc -l <"$build/Testing/make-test.skipped")
if [ "$skipped" -gt 0 ]; then
    echo "Skipped ($skipped):"
    awk '
        FNR == NR { wanted[$0] = 1; next }
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); inside = 0; next }
        /^Output:$/ { getline; inside = (name in wanted); reason = ""; after = 0; next }
        inside && /^<end of output>$/ {
            inside = 0; found[name] = 1
            printf "  %s: %s\n", name, reason == "" ? "(no reason given)" : reason
            next
        }
        inside {
            if (after) { reason = $0; after = 0; gotSkipLine[name] = 1; next }
            if ($0 ~ /: Skipped$/) { after = 1; next }
            if (!(name in gotSkipLine) && $0 !~ /^(\[|Note: |Running main|$)/) reason = $0
        }
        END { for (n in wanted) if (!(n in found)) printf "  %s: (no output)\n", n }
    ' "$build/Testing/make-test.skipped" "$build/Testing/Temporary/LastTest.log"
fi >"$build/Testing/make-test.skips"
[ -n "$as" ] || cat "$build/Testing/make-test.skips"

total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
if [ -n "$total" ]; then
    echo "make test${as:+ $as}: $total tests, $((total - failed - skipped)) passed, $skipped skipped, $failed failed"
fi
[ -n "$as" ] && [ "$skipped" -gt 0 ] && echo "  (the skipped tests and why: $build/Testing/make-test.skips)"
[ -n "$as" ] && exit "$status"
echo
sed -n '/^[0-9]*% tests passed/,$p' "$log"
exit "$status"
