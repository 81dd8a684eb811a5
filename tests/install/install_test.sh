#!/bin/sh
# make install into a scratch DESTDIR puts the program, its manual page
# (compressed, naming the license where it was installed), its changelog and
# its license under PREFIX, the installed program passes its start-up check,
# cmake --install does the same, and make uninstall removes all of it with
# the same PREFIX and DESTDIR, from a tree without build/, and refuses, with
# a message and nothing removed, values that do not match what was installed.
#   install_test.sh SOURCE_DIR
src="$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/diskhop-install-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
# Run from make test: the outer make's jobserver is not ours.
unset MAKEFLAGS MFLAGS MAKELEVEL
# One test at a time runs make on the main build.
mkdir -p "$src/build" && exec 9>"$src/build/.make-lock" && flock 9
status=0
fail() { echo "FAIL: $*"; status=1; }

files="bin/diskhop share/man/man1/diskhop.1.gz share/doc/diskhop/changelog.gz share/doc/diskhop/copyright
share/doc/diskhop/behaviour.md.gz"
record=share/doc/diskhop/installed-files
dest="$scratch/dest" root="$scratch/dest/opt/dh"

make -s -C "$src" install DESTDIR="$dest" PREFIX=/opt/dh >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; echo "FAIL: make install"; exit 1; }
for f in $files $record; do
    [ -f "$root/$f" ] || fail "make install did not put $f under PREFIX"
done
[ -x "$root/bin/diskhop" ] || fail "bin/diskhop is not executable"
page=$(gzip -dc "$root/share/man/man1/diskhop.1.gz") || fail "the manual page is not gzip"
sed -e 's|@DISKHOP_COPYRIGHT_FILE@|/opt/dh/share/doc/diskhop/copyright|' \
    -e 's|@DISKHOP_BEHAVIOUR_FILE@|/opt/dh/share/doc/diskhop/behaviour.md.gz|' "$src/doc/diskhop.1" >"$scratch/page"
[ "$page" = "$(cat "$scratch/page")" ] || fail "the manual page differs from doc/diskhop.1 with PREFIX's license path"
gzip -dc "$root/share/doc/diskhop/changelog.gz" | cmp -s - "$src/doc/changelog" || fail "the changelog differs"
cmp -s "$src/LICENSE" "$root/share/doc/diskhop/copyright" || fail "the license differs"
gzip -dc "$root/share/doc/diskhop/behaviour.md.gz" | cmp -s - "$src/doc/behaviour.md" || fail "the behaviour page differs"
out=$("$root/bin/diskhop" --version 2>&1) || fail "the installed program does not start: $out"
[ "$out" = "DISKHOP 1.0 (2026)" ] || fail "the installed program says: $out"
extra=$(cd "$dest" && find . -type f | sed 's|^\./opt/dh/||' | grep -vxF "$(printf '%s\n' $files $record)")
[ -z "$extra" ] || fail "make install put more there: $extra"

# cmake --install with --prefix gives the same files, less the record.
DESTDIR="$scratch/cm" cmake --install "$src/build" --prefix /usr/x >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "cmake --install"; }
a=$(cd "$root" && find . ! -path "./$record" | sort)
b=$(cd "$scratch/cm/usr/x" 2>/dev/null && find . | sort)
[ "$a" = "$b" ] || fail "cmake --install installs other files: $b"
gzip -dc "$scratch/cm/usr/x/share/man/man1/diskhop.1.gz" | grep -qF /usr/x/share/doc/diskhop/copyright ||
    fail "the manual page of cmake --install --prefix /usr/x does not name /usr/x/share/doc/diskhop/copyright"

# make uninstall needs nothing of build/: it runs from a tree that has none.
mkdir "$scratch/tree" && cp -R "$src/Makefile" "$src/cmake" "$scratch/tree/"
uninstall() { make -s -C "$scratch/tree" uninstall "$@" >"$scratch/log" 2>&1; }
all_there() {
    for f in $files $record; do [ -f "$root/$f" ] || { fail "$1 removed $f"; return; }; done
}
# Values that do not match the install remove nothing and say why.
uninstall PREFIX=/opt/other DESTDIR="$dest" && fail "make uninstall with another PREFIX succeeded"
grep -q "nothing to uninstall" "$scratch/log" || { cat "$scratch/log"; fail "no clear message for another PREFIX"; }
all_there "make uninstall with another PREFIX"
uninstall PREFIX=/opt/dh && fail "make uninstall without the DESTDIR succeeded"
all_there "make uninstall without the DESTDIR"
# The record found, but made for another PREFIX (the same place split otherwise).
uninstall PREFIX=/dh DESTDIR="$dest/opt" && fail "make uninstall with a split PREFIX succeeded"
grep -q "records an install with PREFIX=/opt/dh" "$scratch/log" ||
    { cat "$scratch/log"; fail "no clear message for a record of another PREFIX"; }
all_there "make uninstall with a split PREFIX"
# Files that make install did not put there (here cmake --install's) stay.
uninstall PREFIX=/usr/x DESTDIR="$scratch/cm" && fail "make uninstall without a record succeeded"
grep -q "was not put there by make install" "$scratch/log" || { cat "$scratch/log"; fail "no clear message without a record"; }
[ -f "$scratch/cm/usr/x/bin/diskhop" ] || fail "make uninstall without a record removed the program"

# The matching values (PREFIX written with a trailing slash) remove it all.
uninstall PREFIX=/opt/dh/ DESTDIR="$dest" || { cat "$scratch/log"; fail "make uninstall"; }
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -e "$root/share/doc/diskhop" ] || fail "make uninstall left share/doc/diskhop"
# A second uninstall has nothing to do and says so.
uninstall PREFIX=/opt/dh DESTDIR="$dest" && fail "a second make uninstall succeeded"
grep -q "nothing to uninstall: DiskHop is not installed" "$scratch/log" || { cat "$scratch/log"; fail "no clear message"; }
grep -q "CMake Error\|Call Stack" "$scratch/log" && { cat "$scratch/log"; fail "the refusal comes with cmake's own report"; }
exit $status
