#!/bin/sh
# Installs the npm packages of a list (NAME@VERSION, one a line, # comments)
# into DIR/node_modules where that exact version is not there yet, with the
# machine's npm. Where it cannot (no npm, no registry), it says in one line
# what is missing and goes on; what needs a missing package then says so.
#   install-npm-packages.sh LIST DIR
list=$1 dir=$2
missing=""
for p in $(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list"); do
    name=${p%@*} version=${p##*@}
    manifest="$dir/node_modules/$name/package.json"
    if [ -f "$manifest" ] && grep -q "\"version\": *\"$version\"" "$manifest"; then continue; fi
    missing="$missing $p"
done
[ -n "$missing" ] || exit 0
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
    echo "npm packages missing:$missing (no node or npm here: install Node.js 18 or later with npm)"
    exit 0
fi
mkdir -p "$dir" || exit 0
# A folder of its own, not a project: no package.json or lock of ours to
# write, no scripts of the package run.
echo "installing from npm:$missing (into $dir)"
# shellcheck disable=SC2086
npm install --prefix "$dir" --no-save --no-package-lock --no-audit --no-fund --ignore-scripts \
    --loglevel=error $missing >"$dir/npm-install.log" 2>&1 ||
    echo "could not install$missing from npm (see $dir/npm-install.log); the DOS scenarios on DOSBox-X will say so"
exit 0
