#!/bin/sh
# make test's report (run_tests.sh) on a small ctest project: a failing test
# shows with its output and a passing one not at all, each skipped test is
# one line with its reason (GoogleTest's and a shell test's exit 77), then
# the count, and the output ends with ctest's own summary lines; the exit
# status is ctest's.
#   run_tests_test.sh SOURCE_DIR
src="$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/diskhop-report-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
mkdir "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(report NONE)
enable_testing()
add_test(NAME Quiet COMMAND sh -c "echo passing-output")
add_test(NAME Broken COMMAND sh -c "echo first-failure-line; echo second-failure-line; exit 1")
add_test(NAME ShellSkip COMMAND sh -c "echo 'some-tool is not installed: skipped'; exit 77")
set_tests_properties(ShellSkip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME GtestSkip COMMAND sh -c "printf '%s\\n' '[ RUN      ] A.B' 'x.cpp:3: Skipped' 'no loop devices here' '[  SKIPPED ] A.B (1 ms)'")
set_tests_properties(GtestSkip PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
PROJECT
cmake -S "$scratch/project" -B "$scratch/build" >/dev/null 2>&1 || { echo "FAIL: cmake"; exit 1; }
sh "$src/tests/run_tests.sh" "$scratch/build" 2 >"$scratch/out" 2>&1 && fail "a failing test run ended with 0"
out=$(cat "$scratch/out")
has() { printf '%s\n' "$out" | grep -qxF -- "$1" || fail "no line: $1"; }
printf '%s\n' "$out" | grep -q 'Test #[0-9]*: Broken .*\*\*\*Failed' || fail "the failure is not shown"
has "first-failure-line"
has "second-failure-line"
printf '%s\n' "$out" | grep -q "passing-output\|Quiet" && fail "a passing test is shown"
has "Skipped (2):"
has "  ShellSkip: some-tool is not installed: skipped"
has "  GtestSkip: no loop devices here"
has "make test: 4 tests, 1 passed, 2 skipped, 1 failed"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "Errors while running CTest" ] || fail "ctest's summary is not last"
last_ours=$(printf '%s\n' "$out" | grep -n "^make test: 4 tests" | cut -d: -f1)
summary=$(printf '%s\n' "$out" | grep -n "tests passed, 1 tests failed out of 4" | cut -d: -f1)
[ -n "$summary" ] && [ "$summary" -gt "${last_ours:-0}" ] || fail "ctest's count does not follow ours"
[ $status -eq 0 ] || cat "$scratch/out"
exit $status
