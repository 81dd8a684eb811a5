# Inside the kernel: scsi_debug as the machine's removable drive.
#   removable_guest.sh PROGRAM
. "$RIG_LIB/guest.sh"
program=$1
rig_modprobe fat vfat nls_cp437 nls_iso8859-1 || exit 1
modprobe -d "$RIG_MODULES" scsi_debug removable=1 dev_size_mb=2 && rig_modprobe sd_mod || exit 1
# A /run of the guest's own: the program's folders there never reach the
# host's files, whatever the end of the boot.
mount -t tmpfs tmpfs /run || exit 1
# The guest's own device nodes (the root is the host's files), under a short
# name so that a line naming a device fits the screen: in the boot's own
# short folder, which no other run shares.
mkdir -p "$RIG_WORK/gtmp/dev" && mount -t devtmpfs devtmpfs "$RIG_WORK/gtmp/dev" || exit 1
dev=$RIG_SHORT/dev
ln -sfn "$RIG_WORK/gtmp/dev" $dev
export DISKHOP_DEV_ROOT=$dev
sdebug=/sys/bus/pseudo/drivers/scsi_debug
i=0; while [ ! -b $dev/sda ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done # up to 30 s: a loaded machine is slow

. "$(dirname "$0")/removable_lib.sh"
mkdir -p c && cp "$RIG_WORK/REPORT.TXT" c/report.txt

insert source.img
line=$("$program" --drives | grep '^A:')
echo "drives: $line"
slot=$(echo "$line" | sed 's/, now.*//')
case "$line" in "A: removable drive at /devices/pseudo_0/adapter0 lun 0:0:0, now $dev/sda") rig_pass FoundAsAWithNoOption ;;
*) rig_fail FoundAsAWithNoOption "$line" ;; esac

# The same-drive copy with no drive options.
tm_start sh -c "cd c && $program a:report.txt"
if tm_wait "TO:  [Esc to quit]" && tm_keys Enter && tm_wait "Place TARGET disk in drive A:"; then
    if nothing_mounted; then rig_pass LetGoAtTheDiskPrompt; else rig_fail LetGoAtTheDiskPrompt "$(mounted_of_disk)"; fi
    # The drive can eject (START STOP UNIT): the medium is out, nothing reads.
    if dd if=$dev/sda of=/dev/null bs=4k count=1 iflag=direct 2>/dev/null; then
        rig_fail EjectedAtTheDiskPrompt "the medium still reads"
    else
        rig_pass EjectedAtTheDiskPrompt
    fi
    insert target.img
    finish_copy SameDriveCopyNeedsOnlyTheDisks LetGoAfterTheCopy 0.5
else
    rig_fail SameDriveCopyNeedsOnlyTheDisks "no disk prompt"
fi
tm_stop
dd if=$dev/sda of="$RIG_WORK/after.img" bs=64k 2>/dev/null

# A protected medium: C: to A:, "Disk is protected." at Enter. The block
# device is made read-only (scsi_debug's wp cannot change while it runs,
# and wp=1 at load leaves its RAM disk blank): the program mounts it
# read-only, which is a protected disk.
insert target.img
blockdev --setro $dev/sda
tm_start sh -c "cd c && $program report.txt"
if tm_wait "TO:  [Esc to quit]" && tm_keys -l 'a:' && tm_keys Enter && tm_wait "Place TARGET disk in drive A:" &&
   tm_keys Enter && tm_wait "Disk is protected."; then
    rig_pass ProtectedMediumIsAProtectedDisk
else
    rig_fail ProtectedMediumIsAProtectedDisk "no protection prompt"
fi
tm_stop
blockdev --setrw $dev/sda

# A medium with no file system: named, with what to do.
start_drive
dd if=/dev/zero of=$dev/sda bs=64k count=32 conv=fsync 2>/dev/null; blockdev --rereadpt $dev/sda 2>/dev/null
tm_start sh -c "cd c && $program report.txt"
if tm_wait "TO:  [Esc to quit]" && tm_keys -l 'a:' && tm_keys Enter && tm_wait "Place TARGET disk in drive A:" &&
   tm_keys Enter && tm_wait "$dev/sda holds no file system; put in a formatted disk." &&
   tm_keys Enter && tm_wait "TO:  [Esc to quit]"; then
    rig_pass MediumWithoutFileSystemIsNamed
else
    rig_fail MediumWithoutFileSystemIsNamed "no such line"
fi
tm_stop

# The slot's host removed and added while the old disk is held open: the
# disk comes back as sdb, and is still drive A:.
insert source.img
exec 3< $dev/sda
echo -1 > $sdebug/add_host; sleep 1; echo 1 > $sdebug/add_host
i=0; while [ ! -b $dev/sdb ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done # up to 30 s: a loaded machine is slow
exec 3<&-
after=$("$program" --drives | grep '^A:')
echo "drives after: $after"
insert_b() { dd if="$RIG_WORK/source.img" of=$dev/sdb bs=64k conv=fsync 2>/dev/null; }
insert_b
copied=$(mktemp -d)
if [ "$after" = "$slot, now $dev/sdb" ]; then
    tm_start sh -c "cd $copied && $program a:report.txt"
    if tm_wait "TO:  [Esc to quit]" && tm_keys -l 'c:' && tm_keys Enter && tm_wait "File copied." &&
       cmp "$copied/REPORT.TXT" "$RIG_WORK/REPORT.TXT"; then
        rig_pass SlotBackUnderAnotherNameIsStillA
    else
        rig_fail SlotBackUnderAnotherNameIsStillA "the copy from A: did not come"
    fi
    tm_stop
else
    rig_fail SlotBackUnderAnotherNameIsStillA "$after"
fi
rm -rf "$copied"

# A termination signal at the target prompt leaves nothing mounted.
tm_start sh -c "cd c && $program a:report.txt"
if tm_wait "TO:  [Esc to quit]"; then
    # The program of the pane's session, by its pid.
    session=$(ps -o sid= -p "$(tm list-panes -t main -F '#{pane_pid}')" | tr -d ' ')
    kill -TERM $(pgrep -s "$session" -x "$(basename "$program")") 2>/dev/null
    code=$(tm_ended)
    if [ "$code" = 143 ] && nothing_mounted; then rig_pass TerminationLeavesNothingMounted
    else rig_fail TerminationLeavesNothingMounted "exit code $code; left: $(mounted_of_disk)"; fi
else
    rig_fail TerminationLeavesNothingMounted "no start"
fi
tm_stop
rm -f $dev
