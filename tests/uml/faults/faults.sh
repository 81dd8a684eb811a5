#!/bin/sh
# Failing devices under a copy onto a FAT floppy (FailingDeviceCases.cpp,
# inside the real kernel): error_writes, bad blocks and a changed byte under
# the FAT, the directory and the data.
#   faults.sh WORK CASES_PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 cases=$2
. "$lib/host.sh"
rig_need "e2fsprogs, dosfstools, mtools" mkfs.ext4 mkfs.fat mcopy
rig_fresh a
head -c 3000 /dev/urandom > a/KEEP.TXT
mkfs.fat -C floppy.img 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i floppy.img a/KEEP.TXT :: || exit 1
# The scratch disk's root holds a/ (A:, with KEEP.TXT) and tmp/.
mkdir -p root/a root/tmp && cp a/KEEP.TXT root/a/ && truncate -s 64M scratch.img &&
    mkfs.ext4 -q -F -d root scratch.img || exit 1
rig_boot 30 -t 200 -d floppy.img -d scratch.img "$here/faults_guest.sh" "$cases"
sh "$lib/results.sh" results WritesThatFailUnderEachRegion BadBlocksUnderTheFatAndTheDirectory BadBlocksUnderTheSourcesData \
    VerifyCatchesAByteChangedOnItsWayToTheDisk
