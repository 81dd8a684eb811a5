#!/bin/sh
# Failing devices under a copy onto a FAT floppy (FailingDeviceCases.cpp,
# inside the real kernel): error_writes, bad blocks and a changed byte under
# the FAT, the directory and the data.
#   faults.sh WORK CASES_PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 cases=$2
for tool in mkfs.ext4 mkfs.fat mcopy; do
    command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (e2fsprogs, dosfstools, mtools)"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/a" || exit 1
cd "$work" || exit 1
head -c 3000 /dev/urandom > a/KEEP.TXT
mkfs.fat -C floppy.img 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i floppy.img a/KEEP.TXT :: || exit 1
# The scratch disk's root holds a/ (A:, with KEEP.TXT) and tmp/.
mkdir -p root/a root/tmp && cp a/KEEP.TXT root/a/ && truncate -s 64M scratch.img &&
    mkfs.ext4 -q -F -d root scratch.img || exit 1
sh "$lib/boot.sh" -w "$work" -t 200 -d floppy.img -d scratch.img "$here/faults_guest.sh" "$cases"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the boot failed ($status):"; tail -n 30 "$work/guest.log"; exit 1; }
sh "$lib/results.sh" results WritesThatFailUnderEachRegion BadBlocksUnderTheFatAndTheDirectory BadBlocksUnderTheSourcesData \
    VerifyCatchesAByteChangedOnItsWayToTheDisk
