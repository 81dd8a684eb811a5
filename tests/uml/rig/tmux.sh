# A terminal program in tmux inside the guest (80 x 25): . "$RIG_LIB/tmux.sh"
# after guest.sh. The server's socket lives in TMUX_TMPDIR (a tmpfs in the
# boot's short folder: a socket's name holds at most 107 bytes).
#   tm_start COMMAND...   starts it; its exit code lands in $TM_RC
#   tm_wait TEXT [SECONDS] waits (by the clock, default 60 s: a loaded machine runs the guest slowly) until TEXT
#                          stands on the screen; 1 and the screen in the log if not
#   tm_keys KEY...         tmux send-keys (Enter, Escape, or -l TEXT)
#   tm_ended [SECONDS]     waits for the program's end; prints its exit code
#   tm_stop                ends the server
TM_SOCKET=rig$$
TM_RC=$RIG_WORK/gtmp/tm.rc
tm() { tmux -L "$TM_SOCKET" -f /dev/null "$@"; }
tm_start() {
    rm -f "$TM_RC"
    command=""
    for word in "$@"; do command="$command '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"; done
    tm new-session -d -s main -x 80 -y 25 "$command; echo \$? > '$TM_RC'; sleep 600"
}
tm_screen() { tm capture-pane -p -t main; }
tm_wait() {
    text=$1 limit=${2:-60}
    end=$(( $(date +%s) + limit ))
    while [ "$(date +%s)" -le $end ]; do
        tm_screen | grep -qF -- "$text" && return 0
        sleep 0.2
    done
    echo "---- not on the screen within $limit s: $text"
    tm_screen
    return 1
}
tm_keys() { tm send-keys -t main "$@"; }
tm_ended() {
    limit=${1:-20}
    end=$(( $(date +%s) + limit ))
    while [ ! -s "$TM_RC" ] && [ "$(date +%s)" -le $end ]; do sleep 0.2; done
    [ -s "$TM_RC" ] && cat "$TM_RC"
}
# The server is gone when this returns: a session started at once would
# otherwise reach the server that is still going away, and end with it.
tm_stop() {
    tm kill-server 2>/dev/null
    tm_i=0; while tm list-sessions >/dev/null 2>&1 && [ $tm_i -lt 50 ]; do sleep 0.1; tm_i=$((tm_i + 1)); done
    sleep 0.2
}
