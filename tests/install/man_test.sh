#!/bin/sh
# The manual page formats without a single groff warning, and names every
# option that --help names and every exit status.
#   man_test.sh SOURCE_DIR PROGRAM
page="$1/doc/diskhop.1"
program="$2"
status=0
command -v groff >/dev/null 2>&1 || { echo "FAIL: groff is not installed (apt-get install groff)"; exit 1; }
warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff warns:"; echo "$warnings"; status=1; }
text=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-c -rLL=100n "$page" 2>/dev/null | sed 's/.\x08//g')
for option in $("$program" --help | grep -E '^  -' | grep -oE -- '--?[a-z]+' | sort -u); do
    printf '%s\n' "$text" | grep -qF -- "$option" || { echo "FAIL: the manual page does not name $option"; status=1; }
done
for section in SYNOPSIS DESCRIPTION OPTIONS DRIVES KEYS "FILES AND ATTRIBUTES" NAMES "EXIT STATUS" EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$section" || { echo "FAIL: no section $section"; status=1; }
done
for piece in "user.DOSATTRIB" "ln -sfn disk2 slot" "120" "128+N" "~DHnnnnn.TMP" "block device" "mount point"; do
    printf '%s\n' "$text" | grep -qF -- "$piece" || { echo "FAIL: the manual page does not say $piece"; status=1; }
done
exit $status
