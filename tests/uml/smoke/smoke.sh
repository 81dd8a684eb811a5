#!/bin/sh
# The rig itself: a boot runs a case script, vfat works, a disk is swapped
# from outside, tmux runs, and what the guest wrote is read back from the
# image.
#   smoke.sh WORK
set -u
lib=$(cd "$(dirname "$0")/../rig" && pwd)
work=$1
. "$lib/host.sh"
rig_need "dosfstools, mtools, uml-utilities, tmux" mkfs.fat mcopy mtype uml_mconsole tmux
rm -rf "$work" && mkdir -p "$work" || exit 1
mkfs.fat -C "$work/first.img" 1440 >/dev/null && mkfs.fat -C "$work/second.img" 720 >/dev/null || exit 1
echo second | mcopy -i "$work/second.img" - ::SECOND.TXT || exit 1
sh "$lib/boot.sh" -w "$work" -t 90 -d "$work/first.img" "$(dirname "$0")/guest.sh"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the boot failed ($status)"; cat "$work/guest.log"; exit 1; }
if [ "$(mtype -i "$work/first.img" ::HELLO.TXT 2>/dev/null)" = hello ]; then
    echo "PASS TheGuestsWriteIsOnTheImage" >> "$work/results"
else
    echo "FAIL TheGuestsWriteIsOnTheImage: HELLO.TXT is not on the image" >> "$work/results"
fi
sh "$lib/results.sh" "$work/results" VfatMountsAndWrites DiskPutInAndTakenOutFromOutside \
    TerminalDevicesForTmux TmuxRunsAProgram TheGuestsWriteIsOnTheImage
