#!/bin/sh
# lintian, as strict as it goes (-I -E --pedantic), finds no error and no
# warning in the package make package builds; its other findings are shown.
# Exit 77 (skipped) where lintian or dpkg-deb is not installed.
#   lintian_test.sh SOURCE_DIR
src="$1"
command -v lintian >/dev/null 2>&1 || { echo "lintian is not installed: skipped"; exit 77; }
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed: skipped"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/diskhop-lintian-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL
# One test at a time runs make on the main build; the package is copied
# out under the lock, so that lintian reads it while others build.
mkdir -p "$src/build" && exec 9>"$src/build/.make-lock" && flock 9
make -s -C "$src" package >"$scratch/log" 2>&1 || { cat "$scratch/log"; echo "FAIL: make package"; exit 1; }
set -- "$src"/build/diskhop_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: no single build/diskhop_*.deb"; exit 1; }
cp "$1" "$scratch/"
flock -u 9
lintian -I -E --pedantic "$scratch/$(basename "$1")" >"$scratch/report" 2>"$scratch/errors"
grep -E '^[A-Z]: ' "$scratch/report" || true
if grep -qE '^[EW]: ' "$scratch/report"; then
    echo "FAIL: lintian reports errors or warnings (above)"
    exit 1
fi
# lintian that could not read the package reports no tags either.
if ! grep -qE '^[A-Z]: ' "$scratch/report" && grep -qiE 'error|fail' "$scratch/errors"; then
    cat "$scratch/errors"
    echo "FAIL: lintian did not check the package"
    exit 1
fi
exit 0
