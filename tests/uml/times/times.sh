#!/bin/sh
# A copy's date and time on a FAT disk: the source's exact time kept as far
# as FAT holds it (two-second steps, from 1980), with no word that anything
# was not kept; read back from the disk after it was mounted again.
#   times.sh WORK PROGRAM
set -u
lib=$(cd "$(dirname "$0")/../rig" && pwd)
work=$1
program=$2
command -v mkfs.fat >/dev/null 2>&1 || { echo "SKIP: mkfs.fat is not installed (dosfstools)"; exit 77; }
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work/src" "$work/b" || exit 1
mkfs.fat -C "$work/fat.img" 1440 >/dev/null || exit 1
# An odd second with nanoseconds; a time before 1980, which FAT cannot hold.
printf 'odd second\n' > "$work/src/stamp.txt" && touch -d @1772710353.308000123 "$work/src/stamp.txt" || exit 1
printf 'from 1975\n' > "$work/src/old.txt" && touch -d @170856000 "$work/src/old.txt" || exit 1
sh "$lib/boot.sh" -w "$work" -t 150 -d "$work/fat.img" -e "DISKHOP=$program" "$(dirname "$0")/guest.sh"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the boot failed ($status)"; cat "$work/guest.log"; exit 1; }
sh "$lib/results.sh" "$work/results" CopiedToFat.stamp.txt CopiedToFat.old.txt \
    FatKeepsTheTimeToTheEvenSecond FatKeepsThe1980LimitForAnEarlierTime NoWordOfAnythingNotKept
