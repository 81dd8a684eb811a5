#!/bin/sh
# The whole program on real media: the built program in tmux inside the real
# kernel, on FAT floppies mounted as vfat and named by their block devices;
# the disks of the one-drive copy are swapped from outside the kernel. The
# copies are judged here, from the images, after the kernel halts.
#   program.sh WORK PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 program=$2
. "$lib/host.sh"
rig_need "dosfstools, mtools, tmux, uml-utilities" mkfs.fat fsck.fat mcopy mattrib mdir mtype tmux uml_mconsole
rig_fresh files
. "$lib/fatimage.sh"
export TZ=UTC
for disk in a b d1 d2 d3; do mkfs.fat -C $disk.img 1440 >/dev/null || exit 1; done
head -c 3000 /dev/urandom > files/REPORT.TXT
head -c 500000 /dev/urandom > files/BIG.BIN
head -c 300000 /dev/urandom > files/DATA.BIN
touch -d "2004-05-06 07:08:09" files/REPORT.TXT
touch -d "2011-12-13 14:15:17" files/DATA.BIN
mcopy -m -i a.img files/REPORT.TXT files/BIG.BIN :: && mattrib -i a.img +h +r ::REPORT.TXT &&
mcopy -m -i d1.img files/DATA.BIN :: && mattrib -i d1.img +s -a ::DATA.BIN || exit 1
fat_entries d1.img > d1.before && mattrib -i d1.img '::/*' >> d1.before

rig_boot 30 -t 180 -d a.img -d b.img -d d1.img "$here/program_guest.sh" "$program"

d1_unchanged() { { fat_entries d1.img; mattrib -i d1.img '::/*'; } | cmp - d1.before; }
rig_read_back CopyOnB fat_same_file a.img b.img REPORT.TXT
rig_read_back VerifiedCopyOnB fat_same_file a.img b.img BIG.BIN
rig_read_back CopyOnTheSwappedDisk fat_same_file d1.img d2.img DATA.BIN
rig_read_back CopyFromMemoryOnTheThirdDisk fat_same_file d1.img d3.img DATA.BIN
rig_read_back SourceDiskUnchanged d1_unchanged
for disk in a b d1 d2 d3; do rig_read_back "FileSystemClean.$disk" fsck.fat -n $disk.img; done
sh "$lib/results.sh" results AToBOnTwoFloppies SameDriveWithTheDiskSwapped SecondCopyFromMemory VerifiedAToB \
    CopyOnB VerifiedCopyOnB CopyOnTheSwappedDisk CopyFromMemoryOnTheThirdDisk SourceDiskUnchanged
