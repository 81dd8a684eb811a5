#!/bin/sh
# Proves the guard against tests that end the process: each test of the
# ends-early program must fail, under run_guarded.sh and (for an exit that
# runs the exit handlers) without it; a test that passes must still pass.
# Arguments: run_guarded.sh, the ends-early test program.
unset TEST_PREMATURE_EXIT_FILE
guard=$1
program=$2
failures=0
output=$(mktemp "${TMPDIR:-/tmp}/diskhop-guard-check-XXXXXX") || exit 1
trap 'rm -f "$output"' EXIT

expect() { # expect pass|fail|fail-unguarded TEST MESSAGE
    if [ "$1" = fail-unguarded ]; then
        "$program" --gtest_filter="EndsEarly.$2" >"$output" 2>&1
    else
        sh "$guard" "$program" --gtest_filter="EndsEarly.$2" >"$output" 2>&1
    fi
    status=$?
    if [ "$1" = pass ]; then
        [ "$status" -eq 0 ] && return
        echo "EndsEarly.$2 should pass, but ended with status $status:"
    elif [ "$status" -eq 0 ]; then
        echo "EndsEarly.$2 ($1) ended the process and was counted as passed:"
    elif grep -q "$3" "$output"; then
        return
    else
        echo "EndsEarly.$2 ($1) failed, but without \"$3\":"
    fi
    cat "$output"
    failures=$((failures + 1))
}

expect fail EndProcessOutsideAHarnessRun "ended before its tests were done"
expect fail-unguarded EndProcessOutsideAHarnessRun "ended during EndsEarly.EndProcessOutsideAHarnessRun"
expect fail-unguarded FieldFunctionGivenTooLongAText "ended during EndsEarly.FieldFunctionGivenTooLongAText"
expect fail ImmediateExit "ended before its tests were done"
expect pass Passes
[ "$failures" -eq 0 ] && echo "every early end was caught"
exit "$failures"
