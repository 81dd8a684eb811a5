# Inside the kernel: every image mounted as vfat, the program's copies
# between them (FatMediaCases.cpp), the FAT case of the flush order test.
#   fat_guest.sh CASES   (the disks in the order fat_media.sh gives them)
. "$RIG_LIB/guest.sh"
cases=$1
rig_modprobe fat vfat nls_cp437 nls_iso8859-1 loop || exit 1
set -- src extra t360 t720 t1440 t16 t32 case full tight ro
letters=abcdefghijklmnop
i=1
for disk in "$@"; do
    mkdir -p "mnt/$disk"
    device=/dev/ubd$(echo $letters | cut -c$i)
    mount -t vfat "$device" "mnt/$disk" 2>>mount.log || mount -t vfat -o ro "$device" "mnt/$disk" ||
        rig_fail "Mount.$disk" "$device does not mount as vfat"
    i=$((i + 1))
done

for t in t360 t720 t1440 t16 t32; do
    eval cluster=\$CLUSTER_$t free=\$FREE_$t
    rig_gtest "ClusterAndFreeSpace.$t" "$cases" FatMedia.ClusterBytesIsTheDisksCluster \
        RIG_SOURCE=mnt/src RIG_TARGET="mnt/$t" RIG_CLUSTER="$cluster" RIG_FREE="$free"
    rig_gtest "EveryFileCopies.$t" "$cases" FatMedia.EveryFileOfTheSourceCopies RIG_SOURCE=mnt/src RIG_TARGET="mnt/$t"
done
rig_gtest CapitalNameIsTheSmallLetteredFile "$cases" FatMedia.ATypedCapitalNameIsTheSmallLetteredFile \
    RIG_SOURCE=mnt/extra RIG_TARGET=mnt/case
rig_gtest ShortNameIsTheLongNamedFile "$cases" FatMedia.AShortNameIsTheLongNamedFile \
    RIG_SOURCE=mnt/extra RIG_TARGET=mnt/case
rig_gtest NestedDirectoriesMade "$cases" FatMedia.NestedDirectoriesAreMadeForTheCopy \
    RIG_SOURCE=mnt/extra RIG_TARGET=mnt/case
rig_gtest SpellingAsListed "$cases" FatMedia.ACopyKeepsTheSpellingItsSourceIsListedBy \
    RIG_SOURCE=mnt/extra RIG_TARGET=mnt/case
rig_gtest FullRootDirectory "$cases" FatMedia.AFullRootDirectoryGivesTheWarning RIG_SOURCE=mnt/extra RIG_TARGET=mnt/full \
    RIG_REASON="The folder is full: it can hold no more files."
mkdir -p mnt/full223
mount -t vfat /dev/ubdm mnt/full223 || rig_fail Mount.full223 "/dev/ubdm does not mount as vfat"
rig_gtest OneEntryLeft "$cases" FatMedia.AFullRootDirectoryGivesTheWarning RIG_SOURCE=mnt/extra RIG_TARGET=mnt/full223 \
    RIG_REASON="The folder has no free entry left for the file's name."
umount mnt/full223
rig_gtest OneClusterTooFew "$cases" FatMedia.OneClusterTooFewGivesTheRoomPrompt RIG_SOURCE=mnt/extra RIG_TARGET=mnt/tight
rig_gtest WriteProtectedMedium "$cases" FatMedia.AWriteProtectedMediumAsksToRemoveProtection \
    RIG_SOURCE=mnt/extra RIG_TARGET=mnt/ro
rig_gtest CloneInTheSameDrive "$cases" FatMedia.ACloneWithAnotherSerialInTheSameDriveIsAnotherDisk \
    RIG_SOURCE=mnt/extra RIG_TARGET=mnt/t1440 RIG_IMAGE="$RIG_WORK/same.img" RIG_CLONE="$RIG_WORK/clone.img"
rig_gtest SourceKnownAgainAfterARemount "$cases" FatMedia.TheSourceIsKnownAgainOnceItsDiskIsMountedAgain \
    RIG_SOURCE=mnt/extra RIG_TARGET=mnt/t1440 RIG_DEVICE=/dev/ubdb RIG_TWIN=/dev/ubdn
# The cases of the unit tests that need a FAT disk of their own (a loop
# device; their names end in OnFat), skipped on the machine's own kernel for
# want of vfat. Their A: is in TMPDIR, which needs user extended attributes
# (tmpfs has none before Linux 6.6): an ext4 disk.
mkdir -p scratch
mount -t ext4 /dev/ubdl scratch || rig_fail UnitCasesOnFat "no ext4 scratch disk"
TMPDIR=$RIG_WORK/scratch rig_gtest UnitCasesOnFat "$cases" '*' DISKHOP_FAT_CASES=1
umount scratch

for disk in "$@"; do umount "mnt/$disk" || rig_fail "Unmount.$disk" "busy"; done
