# Inside the kernel: vfat mounts, a disk is put in and taken out from
# outside, and tmux runs a program in a terminal.
. "$RIG_LIB/guest.sh"
. "$RIG_LIB/tmux.sh"
rig_modprobe fat vfat nls_cp437 nls_iso8859-1 || exit 1
mkdir -p mnt
if mount -t vfat /dev/ubda mnt; then
    echo hello > mnt/Hello.txt && umount mnt && rig_pass VfatMountsAndWrites
else
    rig_fail VfatMountsAndWrites "mount -t vfat /dev/ubda failed"
fi
if rig_mconsole config ubdb="$RIG_WORK/second.img" && [ -b /dev/ubdb ] &&
   mount -t vfat /dev/ubdb mnt && [ -f mnt/SECOND.TXT ] && umount mnt &&
   rig_mconsole remove ubdb; then
    rig_pass DiskPutInAndTakenOutFromOutside
else
    rig_fail DiskPutInAndTakenOutFromOutside "see guest.log"
fi
rig_check TerminalDevicesForTmux test -c /dev/ptmx -a -d /dev/pts
tm_start sh -c 'echo a program in tmux'
if tm_wait "a program in tmux" 30; then rig_pass TmuxRunsAProgram; else rig_fail TmuxRunsAProgram "see guest.log"; fi
tm_stop
