#!/bin/sh
# Installs the packages of the lists given (one a line, # comments) that are
# not installed yet, where it can:
# - a Debian package (a plain name) with apt-get, as root or through sudo
#   without a password;
# - an npm package (a line npm:NAME@VERSION) with npm, into build/npm (its
#   node_modules there), as whoever runs make; where npm is missing, Debian's
#   npm package (with nodejs) is installed first as above.
# Elsewhere, or off Debian, it says in one line what is missing and goes on;
# what needs a missing package then says so itself.
#   install-packages.sh LIST...
npm_prefix=build/npm
missing="" npm_missing=""
for list in "$@"; do
    for p in $(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list"); do
        case $p in
        npm:*)
            p=${p#npm:}
            name=${p%@*} version=${p##*@}
            grep -qs "\"version\": *\"$version\"" "$npm_prefix/node_modules/$name/package.json" ||
                npm_missing="$npm_missing $p"
            # A machine without npm gets Debian's (and node with it) first.
            case " $missing " in *" npm "*) ;; *)
                command -v npm >/dev/null 2>&1 || missing="$missing npm" ;;
            esac
            ;;
        *)
            command -v dpkg-query >/dev/null 2>&1 || continue
            dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
            ;;
        esac
    done
done

if [ -n "$missing" ]; then
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "packages missing:$missing (no apt-get here)"
    elif [ "$(id -u)" != 0 ] && ! sudo -n true 2>/dev/null; then
        echo "packages missing:$missing (install them as root: apt-get install$missing)"
    else
        sudo=""
        [ "$(id -u)" = 0 ] || sudo="sudo -n"
        echo "installing:$missing"
        # shellcheck disable=SC2086
        { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing; } >/dev/null 2>&1 ||
            echo "could not install$missing; what needs them will say so"
    fi
fi

if [ -n "$npm_missing" ]; then
    if ! command -v npm >/dev/null 2>&1; then
        echo "npm packages missing:$npm_missing (npm is not installed)"
    else
        echo "installing (npm, in $npm_prefix):$npm_missing"
        # shellcheck disable=SC2086
        mkdir -p "$npm_prefix" && npm install --prefix "$npm_prefix" --no-save --no-audit --no-fund $npm_missing >/dev/null 2>&1 ||
            echo "could not install$npm_missing with npm; what needs them will say so"
    fi
fi
exit 0
