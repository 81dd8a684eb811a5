#!/bin/sh
# make help prints the Makefile's header, and it names every target and
# every variable a user may set on make's command line (those set with ?=,
# and ARGS and DESTDIR, which the recipes read).
#   make_help_test.sh SOURCE_DIR
src="$1"
unset MAKEFLAGS MFLAGS MAKELEVEL
help=$(make -s -C "$src" help 2>&1) || { echo "$help"; echo "FAIL: make help"; exit 1; }
status=0
targets=$(sed -n 's/^\.PHONY: *//p' "$src/Makefile")
variables="$(sed -n 's/^\([A-Z_]*\) *?=.*/\1/p' "$src/Makefile") ARGS DESTDIR"
for target in $targets; do
    [ "$target" = all ] || [ "$target" = build ] && continue  # plain make
    printf '%s\n' "$help" | grep -qE "make $target( |,|$)" || { echo "FAIL: make help does not name make $target"; status=1; }
done
for variable in $variables; do
    printf '%s\n' "$help" | grep -qw "$variable" || { echo "FAIL: make help does not name $variable"; status=1; }
done
exit $status
