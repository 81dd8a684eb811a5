# What both removable-drive batches use inside the guest, after $dev (the
# device nodes) is set: . "$(dirname "$0")/removable_lib.sh"
# tmux at 80 x 25 (its socket in TMUX_TMPDIR, a tmpfs).
tm() { tmux -L rm$$ -f /dev/null "$@"; }
tm_start() { rm -f "$RIG_WORK/gtmp/rc"; tm new-session -d -s main -x 80 -y 25 "$*; echo \$? > $RIG_WORK/gtmp/rc; sleep 600"; }
tm_wait() {
    end=$(( $(date +%s) + ${2:-20} ))
    while [ "$(date +%s)" -le $end ]; do tm capture-pane -p -t main | grep -qF -- "$1" && return 0; sleep 0.2; done
    echo "---- not on the screen: $1"; tm capture-pane -p -t main; return 1
}
tm_keys() { tm send-keys -t main "$@"; }
tm_ended() {
    end=$(( $(date +%s) + 20 ))
    while [ ! -s "$RIG_WORK/gtmp/rc" ] && [ "$(date +%s)" -le $end ]; do sleep 0.2; done
    cat "$RIG_WORK/gtmp/rc" 2>/dev/null
}
# Nothing of the disk mounted anywhere in this kernel. (Its folders are on
# the host's files, where the host's own tests make theirs at the same
# time: the unit tests check that they go.)
nothing_mounted() { ! grep -q "^/dev/sd\|$dev/sd\|diskhop-" /proc/mounts; }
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
