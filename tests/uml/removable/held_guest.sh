# Inside the kernel: media that stay mounted, and a disk put in under them.
#   held_guest.sh PROGRAM
. "$RIG_LIB/guest.sh"
program=$1
. "$(dirname "$0")/removable_lib.sh"
removable_drive || exit 1
mkdir -p c c2 && cp "$RIG_WORK/REPORT.TXT" c/report.txt
umask 022

# Every command of the drive takes 10 ms more (scsi_debug's delay, in
# jiffies), so that the moment the program has the medium mounted lasts a
# little; scsi_debug refuses the change while a command is queued, so it is
# tried again, up to 30 s.
slow() {
    i=0
    until echo "$1" 2>/dev/null > $sdebug/delay || [ $i -ge 150 ]; do sleep 0.2; i=$((i + 1)); done
}
# The disk as it is now, for the host to read back.
save() { dd if=$dev/sda of="$RIG_WORK/$1" bs=64k 2>/dev/null; }
# The program of the pane's session, once it runs: up to 60 s.
program_pid() {
    i=0
    while [ $i -lt 300 ]; do
        session=$(ps -o sid= -p "$(tm list-panes -t main -F '#{pane_pid}')" 2>/dev/null | tr -d ' ')
        pid=$(pgrep -s "$session" -x "$(basename "$program")" 2>/dev/null)
        [ -n "$pid" ] && { echo "$pid"; return 0; }
        sleep 0.2; i=$((i + 1))
    done
    return 1
}
# At the moment the program has the medium mounted in /run/diskhop, its
# process $1 is stopped, and the mount point printed. Shell builtins only
# while it waits (a process started in this kernel takes a tenth of a
# second), up to about 60 s.
stop_at_our_mount() {
    end=$(( $(date +%s) + 60 ))
    n=0
    while :; do
        while read -r source at rest; do
            case $at in /run/diskhop/*) kill -STOP "$1"; echo "$at"; return 0 ;; esac
        done < /proc/mounts
        n=$((n + 1))
        if [ $((n % 500)) = 0 ] && [ "$(date +%s)" -gt $end ]; then return 1; fi
    done
}
# A shell sitting in the folder: the mount is busy while it lives. Returns
# once it sits there.
sit_in() {
    ( cd "$1" && exec sleep 600 ) >/dev/null 2>&1 &
    sitter=$!
    i=0; while [ "$(readlink /proc/$sitter/cwd)" != "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    echo $sitter
}
# The same-drive copy up to the disk prompt.
to_disk_prompt() {
    tm_start sh -c "cd c && $program a:report.txt" && tm_wait "TO:  [Esc to quit]" && tm_keys Enter
}
# At the disk prompt, which says TEXT: the second disk goes in under the
# mount, and Enter is refused with the reason; then the target prompt again
# and Esc.
swap_refused() {
    way=$1 text=$2
    if tm_wait "$text" && tm_wait "Unmount it to change disks."; then rig_pass "${way}IsSaidAtThePrompt"
    else rig_fail "${way}IsSaidAtThePrompt" "see guest.log"; fi
    insert second.img
    echo "== $(date +%T) swapped"
    tm_keys Enter
    if tm_wait "holds another disk than the one" && tm_keys Enter && tm_wait "TO:  [Esc to quit]"; then
        rig_pass "${way}SwapIsRefused"
    else
        rig_fail "${way}SwapIsRefused" "see guest.log"
    fi
    tm_keys Escape
    tm_ended >/dev/null
}

# By hand: mounted by someone else.
echo "== $(date +%T) by hand"
insert source.img
hand=$RIG_WORK/gtmp/hand
mkdir -p "$hand" && mount -t vfat $dev/sda "$hand" || rig_fail ByHandIsSaidAtThePrompt "no mount by hand"
to_disk_prompt && swap_refused ByHand "by someone else."
tm_stop
umount "$hand"
save after-Hand.img

# Busy: DiskHop's own mount, a shell sitting in it before the program lets go.
echo "== $(date +%T) busy"
insert source.img
slow 1
to_disk_prompt &
prompt=$!
pid=$(program_pid)
point=$(stop_at_our_mount "$pid")
holder=$(sit_in "$point")
kill -CONT "$pid"
slow 0
wait $prompt
options=$(awk -v p="$point" '$2 == p { print $4 }' /proc/mounts)
echo "own mount: $point $options"
private=yes
for option in fmask=0177 dmask=0077 noexec nosuid nodev; do
    case ",$options," in *",$option,"*) ;; *) private="no $option in $options" ;; esac
done
[ "$(stat -c %a /run/diskhop)" = 700 ] || private="/run/diskhop is $(stat -c %a /run/diskhop)"
if setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "cd '$point' || cat '$point/REPORT.TXT'" 2>/dev/null; then
    private="another user reaches $point"
fi
if [ "$private" = yes ]; then rig_pass OwnMountIsForItsUserAlone; else rig_fail OwnMountIsForItsUserAlone "$private"; fi
swap_refused Busy ": Device or resource busy."
kill "$holder"
tm_stop
save after-Busy.img

# Left over: the program killed while it has the medium mounted.
echo "== $(date +%T) left over"
insert source.img
slow 1
tm_start sh -c "cd c && $program a:report.txt"
pid=$(program_pid)
left=$(stop_at_our_mount "$pid")
kill -KILL "$pid"
slow 0
tm_stop
line=$("$program" --drives | grep '^A:')
echo "drives: $line"
case "$line" in *", mounted at $left left by a DiskHop that ended") rig_pass LeftOverIsSaidByDrives ;;
*) rig_fail LeftOverIsSaidByDrives "$line" ;; esac
holder=$(sit_in "$left")
to_disk_prompt && swap_refused LeftOver ", left over and in use."
tm_stop
save after-LeftOver.img
kill "$holder"
wait "$holder" 2>/dev/null

# The next run takes the left-over mount down and mounts the medium anew.
echo "== $(date +%T) next run"
insert source.img
tm_start sh -c "cd c2 && $program a:report.txt"
if tm_wait "TO:  [Esc to quit]" && tm_keys -l 'c:' && tm_keys Enter && tm_wait "File copied." &&
   cmp c2/REPORT.TXT "$RIG_WORK/REPORT.TXT" && [ ! -e "$left" ] && [ ! -e "$left.lock" ] &&
   ! awk -v p="$left" '$2 == p { found = 1 } END { exit !found }' /proc/mounts; then
    rig_pass LeftOverTakenDownAtTheNextRun
else
    rig_fail LeftOverTakenDownAtTheNextRun "$(ls /run/diskhop); $(mounted_of_disk)"
fi
tm_keys Escape
tm_ended >/dev/null
tm_stop
echo "== $(date +%T) end"
if nothing_mounted; then rig_pass NothingMountedAtTheEnd; else rig_fail NothingMountedAtTheEnd "$(mounted_of_disk)"; fi
rm -f $dev
