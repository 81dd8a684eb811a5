# Inside the kernel: two copies onto a vfat disk with the program in tmux,
# then the disk mounted again and the copies' times read from it.
. "$RIG_LIB/guest.sh"
rig_modprobe fat vfat nls_cp437 nls_iso8859-1 || exit 1
mount -t vfat /dev/ubda b || { rig_fail CopiedToFat "mount -t vfat failed"; exit 1; }
: > screens.txt
# Waits (at most 60 s) until the pane shows $1; every screen seen is kept.
wait_for() {
    waited=0
    until tmux -L "$socket" capture-pane -p -t t > screen.txt 2>/dev/null && cat screen.txt >> screens.txt && grep -qF "$1" screen.txt; do
        sleep 0.1
        waited=$((waited + 1))
        [ $waited -lt 600 ] || return 1
    done
}
for name in stamp.txt old.txt; do
    rm -f "rc.$name"
    socket="copy-$name" # a server of its own for each copy
    tmux -L "$socket" new-session -d -s t -x 80 -y 25 \
        "cd '$RIG_WORK/src' && '$DISKHOP' --drive 'B=$RIG_WORK/b' $name; echo \$? > '$RIG_WORK/rc.$name'; sleep 60"
    if wait_for "TO:  [Esc to quit]" && tmux -L "$socket" send-keys -t t b: Enter && wait_for "Make another copy" &&
       tmux -L "$socket" send-keys -t t Escape && sleep 1 && [ "$(cat "rc.$name" 2>/dev/null)" = 0 ] &&
       cmp -s "src/$name" "b/$name"; then
        rig_pass "CopiedToFat.$name"
    else
        rig_fail "CopiedToFat.$name" "the copy did not end with exit code 0 and the same bytes"
    fi
    tmux -L "$socket" kill-server 2>/dev/null
done
umount b && mount -t vfat /dev/ubda b || { rig_fail FatKeepsTheTimeToTheEvenSecond "the disk did not mount again"; exit 1; }
got=$(stat -c '%Y %y' b/stamp.txt)
case "$got" in
"1772710352 "*".000000000 "*) rig_pass FatKeepsTheTimeToTheEvenSecond ;;
*) rig_fail FatKeepsTheTimeToTheEvenSecond "stamp.txt has $got, not 1772710352 to the second" ;;
esac
got=$(stat -c '%Y' b/old.txt)
if [ "$got" = 315532800 ]; then
    rig_pass FatKeepsThe1980LimitForAnEarlierTime
else
    rig_fail FatKeepsThe1980LimitForAnEarlierTime "old.txt has $got, not 315532800 (1980-01-01)"
fi
if grep -q "Not kept" screens.txt; then
    rig_fail NoWordOfAnythingNotKept "$(grep "Not kept" screens.txt | head -1)"
else
    rig_pass NoWordOfAnythingNotKept
fi
umount b
