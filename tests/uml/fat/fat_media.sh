#!/bin/sh
# FAT as it is: floppies (FAT12 360K, 720K, 1.44M) and sticks (FAT16 32 MiB,
# FAT32 256 MiB) mounted as vfat inside the real kernel. The images are made
# and filled here with mtools, the copies are made inside (fat_guest.sh),
# and what stands on the images is read back here after the kernel halts:
# attributes (mattrib), date and time (mdir -a), bytes (mcopy and cmp), and
# a clean file system (fsck.fat -n).
#   fat_media.sh WORK CASES_PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../rig
work=$1 cases=$2
. "$lib/host.sh"
rig_need "dosfstools, mtools" mkfs.fat fsck.fat mcopy mattrib mdir mtype
rig_fresh files
results=$work/results
export MTOOLS_SKIP_CHECK=1 TZ=UTC
pass() { echo "PASS $1" >> "$results.host"; }
fail() { name=$1; shift; echo "FAIL $name: $*" >> "$results.host"; }
check() { name=$1; shift; if "$@" >> readback.log 2>&1; then pass "$name"; else fail "$name" "$* (readback.log)"; fi; }
free_bytes() { mdir -i "$1" :: | sed -n 's/ bytes free//p' | tr -d ' '; }
cluster_bytes() { fsck.fat -v -n "$1" | sed -n 's/ *\([0-9]*\) bytes per cluster/\1/p'; }

mkfs.fat -C src.img 1440 >/dev/null && mkfs.fat -C extra.img 1440 >/dev/null &&
mkfs.fat -C t360.img 360 >/dev/null && mkfs.fat -C t720.img 720 >/dev/null &&
mkfs.fat -C t1440.img 1440 >/dev/null && mkfs.fat -F 16 -C t16.img 32768 >/dev/null &&
mkfs.fat -F 32 -C t32.img 262144 >/dev/null && mkfs.fat -C case.img 1440 >/dev/null &&
mkfs.fat -C full.img 1440 >/dev/null && mkfs.fat -C tight.img 720 >/dev/null &&
mkfs.fat -C full223.img 1440 >/dev/null &&
mkfs.fat -C ro.img 1440 >/dev/null || exit 1

# The source: every combination of read-only, hidden, system and archive
# (F<n>.TXT, n = R 1 + H 2 + S 4 + A 8), each with a date and time of its own
# (seconds odd, as FAT keeps them in twos), and files of sizes around the
# sector and the cluster.
n=0
while [ $n -lt 16 ]; do
    name=F$n.TXT
    head -c $((n * 37 + 5)) /dev/urandom > "files/$name"
    touch -d "2003-04-05 $(printf %02d $n):$(printf %02d $((n * 3))):$(printf %02d $((n * 2 + 1)))" "files/$name"
    mcopy -m -i src.img "files/$name" ::$name || exit 1
    flags="-a -r -h -s"
    [ $((n & 1)) != 0 ] && flags=$(echo $flags | sed 's/-r/+r/')
    [ $((n & 2)) != 0 ] && flags=$(echo $flags | sed 's/-h/+h/')
    [ $((n & 4)) != 0 ] && flags=$(echo $flags | sed 's/-s/+s/')
    [ $((n & 8)) != 0 ] && flags=$(echo $flags | sed 's/-a/+a/')
    mattrib -i src.img $flags ::$name || exit 1
    n=$((n + 1))
done
for size in 0 1 511 512 513 1024 1025 4097 100000; do
    head -c $size /dev/urandom > "files/Z$size.BIN"
    touch -d "1999-12-31 23:59:58" "files/Z$size.BIN"
    mcopy -m -i src.img "files/Z$size.BIN" ::Z$size.BIN || exit 1
done

# The other cases' sources and disks.
echo "the new report" > files/REPORT.TXT
echo "the new long one" > files/LONGNEW.TXT
echo "new" > files/NEW.TXT
for name in REPORT.TXT LONGNEW.TXT NEW.TXT; do mcopy -i extra.img "files/$name" ::$name || exit 1; done
echo "the old report" > files/report.old
echo "the old long one" > files/long.old
mcopy -i case.img files/report.old ::report.txt && mcopy -i case.img files/long.old "::Long File Name.txt" || exit 1
: > files/empty
i=1
while [ $i -le 224 ]; do mcopy -i full.img files/empty ::E$i.TXT || exit 1; i=$((i + 1)); done
# One entry left: the temporary takes it, and its rename finds none free.
i=1
while [ $i -le 223 ]; do mcopy -i full223.img files/empty ::E$i.TXT || exit 1; i=$((i + 1)); done
# 200 clusters left on the 720K disk: EXACT.DAT fills them, BIG.DAT is one byte more.
head -c $(( $(free_bytes tight.img) - 200 * 1024 )) /dev/zero > files/filler
mcopy -i tight.img files/filler ::FILLER.BIN || exit 1
[ "$(free_bytes tight.img)" = $((200 * 1024)) ] || { echo "the tight disk has $(free_bytes tight.img) bytes free"; exit 1; }
head -c $((200 * 1024)) /dev/urandom > files/EXACT.DAT
head -c $((200 * 1024 + 1)) /dev/urandom > files/BIG.DAT
mcopy -i extra.img files/EXACT.DAT ::EXACT.DAT && mcopy -i extra.img files/BIG.DAT ::BIG.DAT || exit 1
# A file whose listed spelling is its long name, mixed case.
echo "spelt as it is listed" > files/Spelt.Txt
mcopy -i extra.img files/Spelt.Txt ::Spelt.Txt || exit 1
# The same disk under another volume serial number.
cp extra.img twin.img && mlabel -i twin.img -N 1234abcd :: || exit 1
# The same pair once more, to be put in one loop device in turn inside.
cp extra.img same.img && cp twin.img clone.img || exit 1
cp ro.img ro.before
# A scratch disk with user extended attributes for the tests' own folders.
truncate -s 64M scratch.img && mkfs.ext4 -q -F scratch.img || exit 1
mdir -a -i src.img :: > src.mdir.before
mattrib -i src.img '::/*' > src.mattrib.before

envs=""
for t in t360 t720 t1440 t16 t32; do
    envs="$envs -e CLUSTER_$t=$(cluster_bytes $t.img) -e FREE_$t=$(free_bytes $t.img)"
done
disks=""
for disk in src extra t360 t720 t1440 t16 t32 case full tight; do disks="$disks -d $disk.img"; done
rig_boot 20 -t 150 $envs $disks -r ro.img -d scratch.img -d full223.img -d twin.img "$here/fat_guest.sh" "$cases"

. "$lib/fatimage.sh"
# ---- Read back from the images.
: > "$results.host"
# A file's line of mdir -a: name, extension, size, date, time, long name.
entries() { mdir -a -i "$1" :: | grep -v '^ Volume\|^Directory\|files *[0-9 ]* bytes$\|bytes free$\|^$'; }
same_attributes() { mattrib -i "$1" '::/*' | sort > "$1.mattrib"; mattrib -i src.img '::/*' | sort | cmp - "$1.mattrib"; }
same_entries() { entries "$1" | sort > "$1.mdir"; [ -s "$1.mdir" ] && entries src.img | sort | cmp - "$1.mdir"; }
same_bytes() {
    for file in files/F*.TXT files/Z*.BIN; do
        mcopy -n -i "$1" "::$(basename "$file")" "$1.out" && cmp "$file" "$1.out" || return 1
    done
}
source_unchanged() { mdir -a -i src.img :: | cmp - src.mdir.before && mattrib -i src.img '::/*' | cmp - src.mattrib.before; }
capital_name_replaced() {
    [ "$(entries case.img | grep -ic report)" = 1 ] && mtype -i case.img ::report.txt | cmp - files/REPORT.TXT
}
# Replaced through its 8.3 alias, the file keeps its long name.
long_name_replaced() {
    [ "$(entries case.img | grep -vc '<DIR>')" = 2 ] && entries case.img | grep -q ' Long File Name.txt$' &&
        mtype -i case.img "::Long File Name.txt" | cmp - files/LONGNEW.TXT
}
# IMAGE COUNT: the root holds its COUNT files and nothing more.
root_unchanged() { [ "$(entries "$1" | wc -l)" = "$2" ] && ! entries "$1" | grep -qi '^~DH\|^new'; }
tight_holds_exact() {
    mtype -i tight.img ::EXACT.DAT | cmp - files/EXACT.DAT && [ "$(entries tight.img | wc -l)" = 2 ]
}
for t in t360 t720 t1440 t16 t32; do
    check "AttributesReadBack.$t" same_attributes $t.img
    check "DateTimeAndSizeReadBack.$t" same_entries $t.img
    check "BytesReadBack.$t" same_bytes $t.img
    check "FileSystemClean.$t" fsck.fat -n $t.img
done
check SourceUnchanged source_unchanged
check CapitalNameReplacedInItsOneEntry capital_name_replaced
check LongNamedFileReplacedInItsOneEntry long_name_replaced
check FullRootDirectoryUnchanged root_unchanged full.img 224
check OneEntryLeftUnchanged root_unchanged full223.img 223
check TightDiskHoldsTheExactFileOnly tight_holds_exact
check WriteProtectedMediumUnchanged cmp ro.img ro.before
check NestedDirectoriesOnTheImage sh -c "mtype -i case.img ::SUB/DEEP/NEW.TXT | cmp - files/NEW.TXT"
check CopyListedByItsLongNameOnTheImage sh -c "mdir -a -i case.img ::SPELT | grep -q ' Spelt.Txt\$' &&
    mtype -i case.img ::SPELT/Spelt.Txt | cmp - files/Spelt.Txt"
for disk in case full full223 tight src; do check "FileSystemClean.$disk" fsck.fat -n $disk.img; done
cat "$results.host" >> "$results"
entries case.img > case.mdir

sh "$lib/results.sh" "$results" UnitCasesOnFat SourceKnownAgainAfterARemount WriteProtectedMedium OneClusterTooFew FullRootDirectory \
    OneEntryLeft OneEntryLeftUnchanged NestedDirectoriesMade NestedDirectoriesOnTheImage \
    SpellingAsListed CopyListedByItsLongNameOnTheImage CloneInTheSameDrive \
    CapitalNameIsTheSmallLetteredFile ShortNameIsTheLongNamedFile EveryFileCopies.t360 EveryFileCopies.t32 \
    AttributesReadBack.t360 AttributesReadBack.t32 BytesReadBack.t16 SourceUnchanged
