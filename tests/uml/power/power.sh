#!/bin/sh
# Power cuts at each platform operation of a whole copy, on ext4 or on vfat
# (PowerCutCases.cpp, inside the real kernel). WORK/cuts.txt lists, after
# the run, every cut after which the file system check found something.
#   power.sh WORK CASES_PROGRAM ext4|vfat
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 cases=$2 type=$3
. "$lib/host.sh"
rig_need "e2fsprogs, dosfstools" mkfs.ext4 e2fsck mkfs.fat fsck.fat
rig_fresh
for disk in same atob; do
    if [ "$type" = ext4 ]; then
        truncate -s 8M $disk.img && mkfs.ext4 -q -F -b 1024 $disk.img || exit 1
    else
        mkfs.fat -C $disk.img 1440 >/dev/null || exit 1
    fi
done
truncate -s 64M scratch.img && mkfs.ext4 -q -F scratch.img || exit 1
# On vfat, which has no journal, the copies are also replayed write by write
# from a dm-log-writes log (on ext4 the journal orders the writes itself).
replayed=""
if [ "$type" = vfat ]; then
    mkfs.fat -C same2.img 1440 >/dev/null && mkfs.fat -C atob2.img 1440 >/dev/null && truncate -s 64M log.img || exit 1
    replayed="-d same2.img -d atob2.img -d log.img"
fi
rig_boot 30 -t 240 -d same.img -d atob.img -d scratch.img $replayed "$here/power_guest.sh" "$cases" "$type"
[ -f cuts.txt ] && echo "cuts after which the check found something: $(grep -c " check exit " cuts.txt)"
sh "$lib/results.sh" results "SameDriveReplace.$type" "AToBReplacingAFile.$type"
