#!/bin/sh
# Installs the Debian packages of the lists given (one a line, # comments)
# that are not installed yet, where apt-get can: as root, or through sudo
# without a password. Elsewhere, or off Debian, it says in one line what is
# missing and goes on; what needs a missing package then says so itself.
# (npm's packages: tools/install-npm-packages.sh.)
#   install-packages.sh LIST...
missing=""
for list in "$@"; do
    for p in $(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list"); do
        command -v dpkg-query >/dev/null 2>&1 || continue
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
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

exit 0
