# Inside the kernel: the built program in tmux on FAT floppies.
#   program_guest.sh PROGRAM
. "$RIG_LIB/guest.sh"
. "$RIG_LIB/tmux.sh"
program=$1
rig_modprobe fat vfat nls_cp437 nls_iso8859-1 || exit 1
mkdir -p mnt/a mnt/b mnt/c
for d in a b c; do mount -t vfat /dev/ubd$d mnt/$d || rig_fail Mount "/dev/ubd$d"; done

# A disk taken out of the drive and another put in, from outside the
# kernel, as a user swaps floppies: the old one is unmounted first. (The
# disk prompt says where the disk is mounted: it is never changed under a
# live mount; Enter then goes on with the disk mounted there.)
swap_disk() {
    umount mnt/c && rig_mconsole remove ubdc && rig_mconsole config "ubdc=$RIG_WORK/$1" &&
        mount -t vfat /dev/ubdc mnt/c
}

# A: to B.
atob() {
    tm_start "$program" "$@" --floppy A=/dev/ubda --floppy B=/dev/ubdb "a:\\$file" &&
    tm_wait "TO:  [Esc to quit]" && tm_keys -l 'b:' && tm_keys Enter &&
    tm_wait "B: is mounted at " && tm_wait "Unmount it to change disks." && tm_keys Enter &&
    tm_wait "File copied." && tm_wait "Make another copy: [M]" && tm_keys Escape &&
    [ "$(tm_ended)" = 0 ]
}
file=REPORT.TXT
if atob; then rig_pass AToBOnTwoFloppies; else rig_fail AToBOnTwoFloppies "see guest.log"; fi
tm_stop

# One drive: the source disk is read, the target disk put in at the prompt;
# then a second copy from memory onto a third disk, the source long gone.
same_drive() {
    tm_start "$program" --floppy A=/dev/ubdc 'a:\DATA.BIN' &&
    tm_wait "TO:  [Esc to quit]" && tm_keys Enter &&
    tm_wait "A: is mounted at " && swap_disk d2.img && tm_keys Enter &&
    tm_wait "File copied." && tm_wait "Make another copy: [M]" && rig_pass SameDriveWithTheDiskSwapped &&
    tm_keys m && tm_wait "TO:  [Esc to quit]" && tm_keys Enter &&
    tm_wait "A: is mounted at " && swap_disk d3.img && tm_keys Enter &&
    tm_wait "File copied." && tm_wait "Make another copy: [M]" && tm_keys Escape &&
    [ "$(tm_ended)" = 0 ]
}
if same_drive; then rig_pass SecondCopyFromMemory; else rig_fail SecondCopyFromMemory "see guest.log"; fi
tm_stop

# --verify: the copy is read back from its disk.
file=BIG.BIN
if atob --verify; then rig_pass VerifiedAToB; else rig_fail VerifiedAToB "see guest.log"; fi
tm_stop

for d in a b c; do umount mnt/$d; done
