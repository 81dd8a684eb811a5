# Helpers for a batch's host script, around boot.sh: . "$lib/host.sh", with
# $lib the rig's folder and $work the batch's work directory.

# The tools of /usr/sbin and /sbin (mkfs.fat, dmsetup) are found with an
# ordinary user's PATH too, which lacks those folders.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

# rig_need WHY TOOL...: exits 77 with one line when a tool is missing (WHY:
# the packages that bring them).
rig_need() {
    why=$1; shift
    for tool in "$@"; do
        command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed ($why)"; exit 77; }
    done
}

# rig_fresh [SUBFOLDER]...: $work made empty (with its subfolders) and
# entered.
rig_fresh() {
    rm -rf "$work" && mkdir -p "$work" || exit 1
    for folder in "$@"; do mkdir -p "$work/$folder" || exit 1; done
    cd "$work" || exit 1
}

# rig_boot LINES BOOT_ARGUMENT...: boot.sh -w $work with the rest; a kernel
# that cannot boot here skips (77), a failed boot shows the last LINES lines
# of the guest's log and ends the batch.
rig_boot() {
    lines=$1; shift
    sh "$lib/boot.sh" -w "$work" "$@"
    status=$?
    [ $status = 77 ] && exit 77
    [ $status = 0 ] || { echo "the boot failed ($status):"; tail -n "$lines" "$work/guest.log"; exit 1; }
}

# rig_read_back NAME COMMAND...: a check of the images after the kernel
# halted, one line PASS/FAIL in ./results; the command's output goes to
# readback.log.
rig_read_back() {
    name=$1; shift
    if "$@" >> readback.log 2>&1; then echo "PASS $name"; else echo "FAIL $name: $* (readback.log)"; fi >> results
}
