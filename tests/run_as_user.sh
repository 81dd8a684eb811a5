#!/bin/sh
# make test run as root (as CI runs it): the tests a user meets, the unit,
# screen and terminal tests, once more as an ordinary user (nobody), where
# permissions, mounts and ownership behave otherwise. Run by an ordinary
# user, make test is that run already, and this does nothing. Where it
# cannot run, it says why in one line and ends with 0.
#   run_as_user.sh BUILD JOBS
# Left out: the tests that run make on the main build (which an ordinary
# user may not write), the real-kernel batches, the DOS scenarios and the
# fuzz targets. The run's tree is BUILD/as-user (its log in Testing/).
[ "$(id -u)" = 0 ] || exit 0
build=$(cd "$1" && pwd) || exit 1
jobs=$2
here=$(cd "$(dirname "$0")" && pwd)
user=nobody
not_run() { echo "make test: the tests were not run again as an ordinary user: $*"; exit 0; }
command -v setpriv >/dev/null 2>&1 || not_run "setpriv (util-linux) is not installed"
group=$(id -gn "$user" 2>/dev/null) || not_run "there is no user $user"
as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }
as_user test -x "$build/tests/diskhop_tests" -a -r "$here/run_tests.sh" ||
    not_run "$user cannot reach $build (a folder on the way is closed to other users)"

# ctest writes its records beside the test files it reads: a copy of those,
# the user's own, with a home and a TMPDIR of its own, and no SHELL (as in
# a CI job, where nothing sets it).
tree=$build/as-user
rm -rf "$tree" && mkdir -p "$tree/home" "$tree/tmp" || exit 1
(cd "$build" && find . -path ./as-user -prune -o -name CTestTestfile.cmake -print |
    while read -r file; do mkdir -p "$tree/${file%/*}" && cp "$file" "$tree/$file"; done)
chown -R "$user:$group" "$tree" || exit 1
cd "$tree" || exit 1
REPORT_AS="as $user" as_user env -u XDG_RUNTIME_DIR -u SHELL HOME="$tree/home" TMPDIR="$tree/tmp" USER="$user" LOGNAME="$user" \
    sh "$here/run_tests.sh" "$tree" "$jobs" -LE 'uml|install|dos|fuzz' -E '^(Readme|QuickStart)\.'
