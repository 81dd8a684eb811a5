# Inside the kernel: the desktop's way. dbus-daemon, systemd-udevd and
# udisksd run here (with /run and /media of the guest's own), and the
# program mounts the removable medium through udisks2, lets go of it at the
# disk prompt through udisks2 and mounts the next medium at Enter.
#   udisks_guest.sh PROGRAM
. "$RIG_LIB/guest.sh"
program=$1
rig_modprobe fat vfat nls_cp437 nls_iso8859-1 || exit 1
modprobe -d "$RIG_MODULES" scsi_debug removable=1 dev_size_mb=2 && rig_modprobe sd_mod || exit 1
dev=/dev # the kernel's own devtmpfs, which udevd keeps
i=0; while [ ! -b $dev/sda ] && [ $i -lt 60 ]; do sleep 0.5; i=$((i + 1)); done # up to 30 s: a loaded machine is slow
. "$(dirname "$0")/removable_lib.sh"
mount -t tmpfs tmpfs /run && mkdir -p /run/dbus /run/udev && mount -t tmpfs tmpfs /media || exit 1
insert source.img
if dbus-daemon --system --fork && /lib/systemd/systemd-udevd --daemon && udevadm trigger --action=add &&
   udevadm settle -t 30; then
    (/usr/libexec/udisks2/udisksd > "$RIG_WORK/udisksd.log" 2>&1 &)
    for i in $(seq 1 120); do # up to a minute: a loaded machine is slow
        gdbus introspect --system -d org.freedesktop.UDisks2 -o /org/freedesktop/UDisks2/block_devices/sda \
            2>/dev/null | grep -q Filesystem && break
        sleep 0.5
    done
fi
if ! gdbus introspect --system -d org.freedesktop.UDisks2 -o /org/freedesktop/UDisks2/block_devices/sda 2>/dev/null |
   grep -q Filesystem; then
    echo "SKIP: udisks2 does not run here (see udisksd.log)" > "$RIG_WORK/skip"
    exit 0
fi
# Every mount of the disk while the program runs, as the kernel shows it.
( while :; do grep '^/dev/sda' /proc/mounts; sleep 0.05; done > "$RIG_WORK/gtmp/seen" ) &
watcher=$!
mkdir -p c && cp "$RIG_WORK/REPORT.TXT" c/report.txt
tm_start sh -c "cd c && $program a:report.txt"
if tm_wait "TO:  [Esc to quit]" && tm_keys Enter && tm_wait "Place TARGET disk in drive A:"; then
    if nothing_mounted; then rig_pass UdisksLetGoAtTheDiskPrompt; else rig_fail UdisksLetGoAtTheDiskPrompt "still mounted"; fi
    # (Whether it was ejected cannot be seen here: udevd opens the disk again
    # at the change, and the kernel starts scsi_debug's stopped disk.)
    insert target.img
    udevadm settle -t 10
    finish_copy UdisksSameDriveCopy UdisksLetGoAfterTheCopy 1
else
    rig_fail UdisksSameDriveCopy "no disk prompt"
fi
tm_stop
kill $watcher
if grep -q ' /media/root/' "$RIG_WORK/gtmp/seen"; then rig_pass MountedThroughUdisks
else rig_fail MountedThroughUdisks "no mount under /media/root: $(sort -u "$RIG_WORK/gtmp/seen" | head -3)"; fi
dd if=$dev/sda of="$RIG_WORK/after.img" bs=64k 2>/dev/null

# Not root, and udisks2 refuses (no desktop session for polkit to allow):
# the line names the device and the refusal, and the target prompt comes back.
insert target.img
udevadm settle -t 10
mkdir -p "$RIG_SHORT/user" && cp "$RIG_WORK/REPORT.TXT" "$RIG_SHORT/user"/report.txt && chmod -R a+rwX "$RIG_SHORT/user"
tm_start sh -c "cd $RIG_SHORT/user && setpriv --reuid=65534 --regid=65534 --clear-groups $program report.txt"
if tm_wait "TO:  [Esc to quit]" && tm_keys -l 'a:' && tm_keys Enter && tm_wait "Place TARGET disk in drive A:" &&
   tm_keys Enter && tm_wait "$dev/sda cannot be mounted: " && tm_keys Enter && tm_wait "TO:  [Esc to quit]"; then
    rig_pass WithoutRootTheRefusalIsNamed
else
    rig_fail WithoutRootTheRefusalIsNamed "see guest.log"
fi
tm_stop
rm -rf "$RIG_SHORT/user"
