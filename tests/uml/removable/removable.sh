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
for tool in mkfs.fat fsck.fat mcopy mtype tmux python3; do
    command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (dosfstools, mtools, tmux, python3)"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
# The two media, 2 MiB as the scsi_debug disk: the source with REPORT.TXT,
# an empty target.
head -c 200000 /dev/urandom > REPORT.TXT
for medium in source target; do
    rm -f $medium.img && mkfs.fat -C $medium.img 2048 >/dev/null || exit 1
done
mcopy -i source.img REPORT.TXT :: || exit 1

sh "$lib/boot.sh" -w "$work" -t 200 "$here/removable_guest.sh" "$program"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the boot failed ($status):"; tail -n 40 "$work/guest.log"; exit 1; }

check() { name=$1; shift; if "$@" >> readback.log 2>&1; then echo "PASS $name"; else echo "FAIL $name: $* (readback.log)"; fi >> results; }
copy_is_whole() { mtype -i after.img ::REPORT.TXT > copied && cmp copied REPORT.TXT; }
check CopyOnTheSecondMedium copy_is_whole
check SecondMediumClean fsck.fat -n after.img
sh "$lib/results.sh" results FoundAsAWithNoOption SameDriveCopyNeedsOnlyTheDisks LetGoAtTheDiskPrompt EjectedAtTheDiskPrompt \
    LetGoAfterTheCopy ProtectedMediumIsAProtectedDisk MediumWithoutFileSystemIsNamed \
    SlotBackUnderAnotherNameIsStillA TerminationLeavesNothingMounted CopyOnTheSecondMedium SecondMediumClean
