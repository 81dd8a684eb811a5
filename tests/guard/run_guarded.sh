#!/bin/sh
# Runs a GoogleTest program and fails it when it ended before its tests were
# done. GoogleTest makes the file named by TEST_PREMATURE_EXIT_FILE when its
# tests start and removes it when they are finished, so a process that ends
# in the middle (exit, _exit, a signal) leaves it behind, whatever its exit
# status. The file is made here first, so an end before GoogleTest starts is
# caught as well.
# Under another such guard already: that one watches.
[ -n "$TEST_PREMATURE_EXIT_FILE" ] && exec "$@"
marker=$(mktemp "${TMPDIR:-/tmp}/diskhop-tests-running-XXXXXX") || exit 1
TEST_PREMATURE_EXIT_FILE=$marker "$@"
status=$?
if [ -e "$marker" ]; then
    rm -f "$marker"
    echo "run_guarded.sh: $1 ended before its tests were done (exit status $status)" >&2
    [ "$status" -eq 0 ] && status=1
fi
exit "$status"
