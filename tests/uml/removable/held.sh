#!/bin/sh
# Media that stay mounted under the real kernel, with scsi_debug as the
# machine's removable drive: the three ways (mounted by hand, DiskHop's own
# mount kept busy, one left by a DiskHop that was killed and kept busy) are
# each named at the disk prompt, and a second disk put in under the mount
# anyway is refused; that disk's own file stays whole, judged here from the
# disk as the guest saved it after each case. DiskHop's own mount is
# private (its FAT masks, noexec, nosuid, nodev, a folder nobody else
# enters); a mount left by a killed DiskHop is said by --drives and taken
# down at the next run.
#   held.sh WORK PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 program=$2
. "$lib/host.sh"
. "$here/removable_host.sh"
rig_need "dosfstools, mtools, tmux, python3" mkfs.fat fsck.fat mcopy mtype mdir tmux python3
rig_fresh
make_media
# A source of 1.5 MB, so that reading it takes a moment.
head -c 1500000 /dev/urandom > REPORT.TXT
rm -f source.img && mkfs.fat -i 1111AAAA -C source.img 2048 >/dev/null && mcopy -i source.img REPORT.TXT :: || exit 1
# The second disk: a file of its own, another serial.
head -c 10000 /dev/urandom > OWN.DAT
rm -f second.img && mkfs.fat -i 2222BBBB -C second.img 2048 >/dev/null && mcopy -i second.img OWN.DAT :: || exit 1
rig_boot 40 -t 300 "$here/held_guest.sh" "$program"

# The second disk as the guest saved it after a case: its own file whole,
# nothing of the copy on it, a clean file system.
second_whole() {
    mtype -i "$1" ::OWN.DAT > own.read && cmp own.read OWN.DAT && ! mdir -i "$1" ::REPORT.TXT >/dev/null 2>&1 &&
        fsck.fat -n "$1"
}
for way in Hand Busy LeftOver; do
    rig_read_back "SecondDiskWholeAfter$way" second_whole "after-$way.img"
done
sh "$lib/results.sh" results \
    ByHandIsSaidAtThePrompt ByHandSwapIsRefused SecondDiskWholeAfterHand \
    OwnMountIsForItsUserAlone BusyIsSaidAtThePrompt BusySwapIsRefused SecondDiskWholeAfterBusy \
    LeftOverIsSaidByDrives LeftOverIsSaidAtThePrompt LeftOverSwapIsRefused SecondDiskWholeAfterLeftOver \
    LeftOverTakenDownAtTheNextRun NothingMountedAtTheEnd
