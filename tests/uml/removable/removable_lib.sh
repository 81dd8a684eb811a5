# What the removable-drive batches use inside the guest, after guest.sh:
# . "$(dirname "$0")/removable_lib.sh"; the helpers below read $dev, the
# folder of the device nodes, when they run.
# The program in tmux: the rig's tm_start, tm_wait, tm_keys, tm_ended, tm_stop.
. "$RIG_LIB/tmux.sh"
sdebug=/sys/bus/pseudo/drivers/scsi_debug

# scsi_debug as the machine's removable drive, with FAT; a /run of the
# guest's own (the program's folders there never reach the host's files,
# whatever the end of the boot); the guest's own device nodes (the root is
# the host's files) under a short name in $dev, so that a line naming a
# device fits the screen, given to the program: in the boot's own short
# folder, which no other run shares. Waits up to 30 s for the disk: a loaded
# machine is slow.
removable_drive() {
    rig_modprobe fat vfat nls_cp437 nls_iso8859-1 || return 1
    modprobe -d "$RIG_MODULES" scsi_debug removable=1 dev_size_mb=2 && rig_modprobe sd_mod || return 1
    mount -t tmpfs tmpfs /run || return 1
    mkdir -p "$RIG_WORK/gtmp/dev" && mount -t devtmpfs devtmpfs "$RIG_WORK/gtmp/dev" || return 1
    dev=$RIG_SHORT/dev
    ln -sfn "$RIG_WORK/gtmp/dev" $dev
    export DISKHOP_DEV_ROOT=$dev
    i=0; while [ ! -b $dev/sda ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done
}
# What of the disk is mounted in this kernel, one line each: a mount whose
# source is one of the disk's nodes (/dev/sdX[N] or $dev/sdX[N], exactly),
# or any mount in the program's own folder /run/diskhop. Never a word of a
# path: the rig's own mounts lie under the clone's path, which may hold any.
mounted_of_disk() {
    awk -v dev="$dev" '
        function node(source, dir) {
            if (index(source, dir "/") != 1) return 0
            return substr(source, length(dir) + 2) ~ /^sd[a-z]+[0-9]*$/
        }
        node($1, "/dev") || node($1, dev) || index($2, "/run/diskhop/") == 1' /proc/mounts
}
nothing_mounted() { [ -z "$(mounted_of_disk)" ]; }
# A medium put in: the drive started again (the program ejects it at a
# prompt for another disk), the image written onto the disk.
start_drive() {
    python3 -c 'import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
try: fcntl.ioctl(fd, 0x5319)  # CDROMCLOSETRAY: START STOP UNIT, start
except OSError: pass' $dev/sda
}
insert() {
    start_drive
    dd if="$RIG_WORK/$1" of=$dev/sda bs=64k conv=fsync 2>/dev/null && blockdev --rereadpt $dev/sda 2>/dev/null
    true
}
# finish_copy COPY LET_GO SECONDS: at the target disk prompt with the medium
# put in, Enter makes the copy; SECONDS later nothing of the disk is
# mounted (case LET_GO), and Escape ends the program with 0 (case COPY).
finish_copy() {
    if tm_keys Enter && tm_wait "File copied." && tm_wait "Make another copy: [M]"; then
        sleep "$3"
        # Let go at the menu's key wait: up to 20 s more on a loaded machine.
        i=0; while ! nothing_mounted && [ $i -lt 40 ]; do sleep 0.5; i=$((i + 1)); done
        if nothing_mounted; then rig_pass "$2"; else rig_fail "$2" "still mounted"; fi
        tm_keys Escape
        [ "$(tm_ended)" = 0 ] && rig_pass "$1" || rig_fail "$1" "exit code"
    else
        rig_fail "$1" "no copy"
    fi
}
