#!/bin/sh
# The guest's init (pid 1 inside user-mode Linux): sets up the little a
# test needs, runs the case script, records its exit code and halts.
work=$1
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /dev/pts
mount -t devpts -o ptmxmode=666,newinstance devpts /dev/pts 2>/dev/null || mount -t devpts devpts /dev/pts
[ -e /dev/ptmx ] || ln -s pts/ptmx /dev/ptmx
mount -t tmpfs -o size=64m tmpfs "$work/gtmp"
set -a
. "$work/guest.env"
set +a
export RIG_RESULTS="$work/results" RIG_MODULES="$work/modules"
mount -t tmpfs -o size=1m tmpfs "$RIG_SHORT/tmux"
export TMPDIR="$work/gtmp" TMUX_TMPDIR="$RIG_SHORT/tmux" HOME="$work/gtmp" TERM=xterm-256color LANG=C.UTF-8
: > "$work/guest.started"
eval "set -- $RIG_ARGS"
( cd "$work" && /bin/sh "$RIG_SCRIPT" "$@" ) > "$work/guest.log" 2>&1
echo $? > "$work/guest.rc.tmp"
mv "$work/guest.rc.tmp" "$work/guest.rc"
sync
halt -f
