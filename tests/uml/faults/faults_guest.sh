# Inside the kernel: the failing devices of FailingDeviceCases.cpp.
# /dev/ubda is the FAT floppy (with KEEP.TXT), /dev/ubdb an ext4 scratch
# disk holding A: (with the same KEEP.TXT) and TMPDIR.
#   faults_guest.sh CASES
. "$RIG_LIB/guest.sh"
cases=$1
rig_modprobe dm-mod dm-flakey dm-dust fat vfat nls_cp437 nls_iso8859-1 || exit 1
mkdir -p scratch
mount -t ext4 /dev/ubdb scratch || { rig_fail Scratch "no ext4 scratch disk"; exit 1; }
for test in WritesThatFailUnderEachRegion BadBlocksUnderTheFatAndTheDirectory BadBlocksUnderTheSourcesData \
    VerifyCatchesAByteChangedOnItsWayToTheDisk; do
    TMPDIR=$RIG_WORK/scratch/tmp rig_gtest "$test" "$cases" "FailingDevice.$test" \
        RIG_DEVICE=/dev/ubda RIG_SOURCE="$RIG_WORK/scratch/a"
done
umount scratch
