#!/bin/sh
# The udisks2 road under the real kernel: dbus-daemon, systemd-udevd and
# udisksd started inside it, scsi_debug as the removable drive, the
# same-drive copy with the program mounting and letting go through udisks2.
# A desktop's mount let go of through udisks2 at the disk prompt, or its
# reason said when it is busy; a refusal named on the source side as on the
# target side. Skipped with one line where udisks2 is not installed or
# cannot run there.
#   udisks.sh WORK PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 program=$2
. "$lib/host.sh"
. "$here/removable_host.sh"
rig_need "udisks2, udev, dbus-daemon, libglib2.0-bin" mkfs.fat fsck.fat mcopy mtype tmux python3 dbus-daemon gdbus \
    udevadm /lib/systemd/systemd-udevd /usr/libexec/udisks2/udisksd
rig_fresh
make_media
rig_boot 40 -t 200 "$here/udisks_guest.sh" "$program"
[ -f skip ] && { cat skip; exit 77; }
rig_read_back UdisksCopyOnTheSecondMedium copy_is_whole
sh "$lib/results.sh" results UdisksLetGoAtTheDiskPrompt UdisksLetGoAfterTheCopy \
    UdisksSameDriveCopy MountedThroughUdisks UdisksCopyOnTheSecondMedium WithoutRootTheRefusalIsNamed \
    WithoutRootTheSourceRefusalIsNamed DesktopMountLetGoThroughUdisks UdisksReasonIsSaidAtThePrompt
