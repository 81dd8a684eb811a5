#!/bin/sh
# make install into a scratch DESTDIR puts the program, its manual page and
# its license under PREFIX, the installed program passes its start-up check,
# cmake --install does the same, and make uninstall removes all of it.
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

files="bin/diskhop share/man/man1/diskhop.1 share/doc/diskhop/copyright"

make -s -C "$src" install DESTDIR="$scratch/dest" PREFIX=/opt/dh INSTALLED_LIST="$scratch/list" \
    >"$scratch/log" 2>&1 || { cat "$scratch/log"; echo "FAIL: make install"; exit 1; }
for f in $files; do
    [ -f "$scratch/dest/opt/dh/$f" ] || fail "make install did not put $f under PREFIX"
done
[ -x "$scratch/dest/opt/dh/bin/diskhop" ] || fail "bin/diskhop is not executable"
cmp -s "$src/doc/diskhop.1" "$scratch/dest/opt/dh/share/man/man1/diskhop.1" || fail "the manual page differs"
cmp -s "$src/LICENSE" "$scratch/dest/opt/dh/share/doc/diskhop/copyright" || fail "the license differs"
out=$("$scratch/dest/opt/dh/bin/diskhop" --version 2>&1) || fail "the installed program does not start: $out"
[ "$out" = "DISKHOP 1.0 (2026)" ] || fail "the installed program says: $out"
extra=$(cd "$scratch/dest" && find . -type f | sed 's|^\./opt/dh/||' | grep -vxF "$(printf '%s\n' $files)")
[ -z "$extra" ] || fail "make install put more there: $extra"

# cmake --install with --prefix gives the same files.
DESTDIR="$scratch/cm" cmake --install "$src/build" --prefix /usr/x >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "cmake --install"; }
a=$(cd "$scratch/dest/opt/dh" && find . | sort)
b=$(cd "$scratch/cm/usr/x" 2>/dev/null && find . | sort)
[ "$a" = "$b" ] || fail "cmake --install installs other files: $b"

make -s -C "$src" uninstall INSTALLED_LIST="$scratch/list" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "make uninstall"; }
left=$(find "$scratch/dest" -type f)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -e "$scratch/dest/opt/dh/share/doc/diskhop" ] || fail "make uninstall left share/doc/diskhop"
[ ! -e "$scratch/list" ] || fail "make uninstall left its list"
# A second uninstall has nothing to do and says so.
if make -s -C "$src" uninstall INSTALLED_LIST="$scratch/list" >"$scratch/log" 2>&1; then
    fail "a second make uninstall succeeded"
fi
grep -q "nothing to uninstall" "$scratch/log" || { cat "$scratch/log"; fail "no clear message"; }
exit $status
