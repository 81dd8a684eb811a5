#!/bin/sh
# The udisks2 road under the real kernel: dbus-daemon, systemd-udevd and
# udisksd started inside it, scsi_debug as the removable drive, the
# same-drive copy with the program mounting and letting go through udisks2.
# Skipped with one line where udisks2 is not installed or cannot run there.
#   udisks.sh WORK PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 program=$2
for tool in mkfs.fat fsck.fat mcopy mtype tmux python3 dbus-daemon gdbus udevadm /lib/systemd/systemd-udevd \
    /usr/libexec/udisks2/udisksd; do
    command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (udisks2, udev, dbus-daemon, libglib2.0-bin)"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
head -c 200000 /dev/urandom > REPORT.TXT
for medium in source target; do
    rm -f $medium.img && mkfs.fat -C $medium.img 2048 >/dev/null || exit 1
done
mcopy -i source.img REPORT.TXT :: || exit 1
sh "$lib/boot.sh" -w "$work" -t 200 "$here/udisks_guest.sh" "$program"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the boot failed ($status):"; tail -n 40 "$work/guest.log"; exit 1; }
[ -f skip ] && { cat skip; exit 77; }
check() { name=$1; shift; if "$@" >> readback.log 2>&1; then echo "PASS $name"; else echo "FAIL $name: $* (readback.log)"; fi >> results; }
copy_is_whole() { mtype -i after.img ::REPORT.TXT > copied && cmp copied REPORT.TXT; }
check UdisksCopyOnTheSecondMedium copy_is_whole
sh "$lib/results.sh" results UdisksLetGoAtTheDiskPrompt UdisksLetGoAfterTheCopy \
    UdisksSameDriveCopy MountedThroughUdisks UdisksCopyOnTheSecondMedium WithoutRootTheRefusalIsNamed
