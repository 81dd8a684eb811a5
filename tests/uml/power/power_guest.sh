# Inside the kernel: the power cuts of PowerCutCases.cpp on one kind of
# file system. /dev/ubda and /dev/ubdb hold fresh file systems (one for each
# copy), /dev/ubdc is an ext4 scratch disk (A: of the A: to B: copy, TMPDIR).
#   power_guest.sh CASES TYPE
. "$RIG_LIB/guest.sh"
cases=$1 type=$2
rig_modprobe dm-mod dm-flakey fat vfat nls_cp437 nls_iso8859-1 || exit 1
mkdir -p scratch
mount -t ext4 /dev/ubdc scratch || { rig_fail Scratch "no ext4 scratch disk"; exit 1; }
mkdir -p scratch/tmp scratch/a
TMPDIR=$RIG_WORK/scratch/tmp rig_gtest "SameDriveReplace.$type" "$cases" PowerCut.SameDriveReplaceOfTheSource \
    RIG_DEVICE=/dev/ubda RIG_FSTYPE=$type RIG_SOURCE="$RIG_WORK/scratch/a" RIG_REPORT="$RIG_WORK/cuts.txt"
TMPDIR=$RIG_WORK/scratch/tmp rig_gtest "AToBReplacingAFile.$type" "$cases" PowerCut.AToBReplacingAFile \
    RIG_DEVICE=/dev/ubdb RIG_FSTYPE=$type RIG_SOURCE="$RIG_WORK/scratch/a" RIG_REPORT="$RIG_WORK/cuts.txt"
# The same copies once more, on dm-log-writes, replayed to each logged write
# (/dev/ubdd and /dev/ubde fresh file systems, /dev/ubdf the log).
if [ -b /dev/ubdf ]; then
    rig_modprobe dm-log-writes || exit 1
    TMPDIR=$RIG_WORK/scratch/tmp rig_gtest "SameDriveReplaceReplayed.$type" "$cases" PowerCut.SameDriveReplaceOfTheSource \
        RIG_DEVICE=/dev/ubdd RIG_FSTYPE=$type RIG_SOURCE="$RIG_WORK/scratch/a" RIG_REPORT="$RIG_WORK/cuts.txt" RIG_LOG=/dev/ubdf
    TMPDIR=$RIG_WORK/scratch/tmp rig_gtest "AToBReplacingAFileReplayed.$type" "$cases" PowerCut.AToBReplacingAFile \
        RIG_DEVICE=/dev/ubde RIG_FSTYPE=$type RIG_SOURCE="$RIG_WORK/scratch/a" RIG_REPORT="$RIG_WORK/cuts.txt" RIG_LOG=/dev/ubdf
fi
umount scratch
