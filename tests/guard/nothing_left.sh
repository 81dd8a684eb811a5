#!/bin/sh
# Runs after every test that may attach a loop device: none of the devices
# the run's tests attached is still attached, and nothing is mounted from
# one. A device is the run's own when its backing file is, exactly, an image
# named in the ledger (tests/unit/LoopDevices.h), so another run at the same
# time, or a clone at any path, is never taken for this one. What is found
# is said, unmounted (lazily, so a process still holding it cannot keep it),
# detached, and fails this test; the ledger then starts empty.
#   nothing_left.sh LEDGER
ledger=$1
[ -s "$ledger" ] || exit 0
left=0
for block in /sys/block/loop*; do
    [ -r "$block/loop/backing_file" ] || continue
    backing=$(cat "$block/loop/backing_file" 2>/dev/null) || continue
    backing=${backing% (deleted)}
    grep -qxF -- "$backing" "$ledger" || continue
    device=/dev/${block##*/}
    number=$(cat "$block/dev")
    # mountinfo: field 3 is major:minor, field 5 the mount point with
    # blanks, tabs, line ends and backslashes as three octal digits.
    for point in $(awk -v d="$number" '$3 == d { print $5 }' /proc/self/mountinfo); do
        point=$(printf '%b' "$(printf '%s' "$point" | sed 's/\\\([0-7][0-7][0-7]\)/\\0\1/g')")
        echo "nothing_left.sh: $device ($backing) was still mounted at $point"
        umount -l "$point"
    done
    echo "nothing_left.sh: $device ($backing) was still attached"
    losetup -d "$device" 2>/dev/null
    left=1
done
: >"$ledger"
exit $left
