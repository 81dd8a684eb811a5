#!/bin/sh
# make package gives a Debian package holding the program (stripped), its
# manual page (compressed, naming the packaged license), its changelog and
# its license, depending on the wide ncurses library; the packaged, stripped
# program passes its start-up check. Exit 77 (skipped) without dpkg-deb.
#   package_test.sh SOURCE_DIR
src="$1"
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed: skipped"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/diskhop-package-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL
# One test at a time runs make on the main build.
mkdir -p "$src/build" && exec 9>"$src/build/.make-lock" && flock 9
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -f "$src"/build/diskhop_*.deb
make -s -C "$src" package >"$scratch/log" 2>&1 || { cat "$scratch/log"; echo "FAIL: make package"; exit 1; }
set -- "$src"/build/diskhop_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: no build/diskhop_*.deb"; exit 1; }
deb="$1"
listing=$(dpkg-deb -c "$deb")
contents=$(printf '%s\n' "$listing" | awk '{print $NF}')
for f in ./usr/bin/diskhop ./usr/share/man/man1/diskhop.1.gz ./usr/share/doc/diskhop/copyright \
         ./usr/share/doc/diskhop/changelog.gz ./usr/share/doc/diskhop/behaviour.md.gz; do
    printf '%s\n' "$contents" | grep -qxF "$f" || fail "the package lacks $f"
done
[ "$(dpkg-deb -f "$deb" Package)" = diskhop ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0 ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
printf '%s\n' "$depends" | grep -qE '(^|, )libncursesw6( |,|$)' || fail "Depends lacks libncursesw6: $depends"
printf '%s\n' "$listing" | grep -q '^-rwxr-xr-x root/root .* ./usr/bin/diskhop$' || fail "bin/diskhop is not root's 0755"
dpkg-deb -x "$deb" "$scratch/root"
cmp -s "$src/LICENSE" "$scratch/root/usr/share/doc/diskhop/copyright" || fail "the packaged license differs"
gzip -dc "$scratch/root/usr/share/man/man1/diskhop.1.gz" | grep -qF /usr/share/doc/diskhop/copyright ||
    fail "the packaged manual page does not name /usr/share/doc/diskhop/copyright"
[ -f "$scratch/root/usr/share/doc/diskhop/installed-files" ] && fail "the package holds make install's record"
program="$scratch/root/usr/bin/diskhop"
if command -v readelf >/dev/null 2>&1; then
    sections=$(readelf -SW "$program" | grep -oE '\.(symtab|debug_[a-z]+|comment)( |$)' | tr '\n' ' ')
    [ -z "$sections" ] || fail "the packaged program is not stripped: it holds $sections"
fi
# The start-up check comes before the options are read: exit 120 if it fails.
"$program" --version >"$scratch/out" 2>&1
code=$?
[ $code -eq 0 ] && [ "$(cat "$scratch/out")" = "DISKHOP 1.0 (2026)" ] ||
    fail "the packaged program ended with $code: $(cat "$scratch/out")"
exit $status
