#!/bin/sh
# The machine's removable drive under the real kernel: scsi_debug as a
# removable SCSI disk, found as A: with no drive option, its FAT medium
# mounted by the program, let go at the disk prompt, another medium written
# onto it and mounted at Enter; a protected medium, one with no file system,
# the slot's host removed and added so the disk comes back under another
# name, and a termination signal. The copy is judged here, after the kernel
# halts, from the medium as the guest saved it (mtools, cmp, fsck.fat).
#   removable.sh WORK PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 program=$2
. "$lib/host.sh"
. "$here/removable_host.sh"
rig_need "dosfstools, mtools, tmux, python3" mkfs.fat fsck.fat mcopy mtype tmux python3
rig_fresh
make_media
rig_boot 40 -t 200 "$here/removable_guest.sh" "$program"

rig_read_back CopyOnTheSecondMedium copy_is_whole
rig_read_back SecondMediumClean fsck.fat -n after.img
sh "$lib/results.sh" results FoundAsAWithNoOption SameDriveCopyNeedsOnlyTheDisks LetGoAtTheDiskPrompt EjectedAtTheDiskPrompt \
    LetGoAfterTheCopy ProtectedMediumIsAProtectedDisk MediumWithoutFileSystemIsNamed \
    SlotBackUnderAnotherNameIsStillA TerminationLeavesNothingMounted CopyOnTheSecondMedium SecondMediumClean
