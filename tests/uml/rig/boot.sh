#!/bin/sh
# Boots the real Linux kernel (user-mode-linux) once to run one case script
# inside it, with the machine's own files as the root file system.
#
#   boot.sh -w WORK [-t SECONDS] [-m MEMORY] [-d IMAGE | -r IMAGE]... SCRIPT [ARG]...
#
# -w WORK     a directory of this run (made if missing); the guest writes
#             WORK/guest.log (what SCRIPT printed), WORK/guest.rc (its exit
#             code) and whatever SCRIPT writes to $RIG_RESULTS (WORK/results);
#             the kernel's own output goes to WORK/console.log
# -t SECONDS  the time limit of the boot (default 120); the kernel is ended then
# -m MEMORY   the guest's memory (default 256M)
# -d IMAGE    the next block device (/dev/ubda, /dev/ubdb, ...); -r: read-only
# -e NAME=VAL an environment variable for SCRIPT
#
# SCRIPT runs under /bin/sh as a child of the guest's init (guest-init.sh),
# with proc, sys, devpts, a tmpfs as TMPDIR, another as TMUX_TMPDIR, and
# guest.sh's helpers (rig_modprobe, rig_pass, rig_fail, rig_mconsole) at hand.
#
# A Unix socket's name holds at most 107 bytes, and WORK may lie deep in a
# clone: the kernel's console socket and the guest's tmux sockets live in a
# short folder of this boot's own (/tmp/dhrig.XXXXXX, $RIG_SHORT inside, for
# any other short name a case needs), removed at its end. Its names are not
# listed to others, but a guest's user who is not root may pass through it.
#
# While the guest runs, this script serves its requests to the kernel's
# management console (disks put in and taken out from outside, as a user
# swaps a floppy): the guest's rig_mconsole writes WORK/mc/N.req, this
# script runs uml_mconsole with it and writes WORK/mc/N.rep.
#
# Exit code: SCRIPT's own; 77 (with one line saying why) where the kernel
# cannot boot here; 124 when the time limit ended the boot; 2 for bad usage.
set -u
here=$(cd "$(dirname "$0")" && pwd)
newline='
'
# NAME='VALUE' as the shell reads it back.
quote() { printf "%s='%s'" "$1" "$(printf '%s' "$2" | sed "s/'/'\\\\''/g")"; }
work="" limit=120 memory=256M disks="" index=0 envs=""
while getopts "w:t:m:d:r:e:" option; do
    case $option in
    w) work=$OPTARG ;;
    t) limit=$OPTARG ;;
    m) memory=$OPTARG ;;
    d) disks="$disks ubd$index=$OPTARG"; index=$((index + 1)) ;;
    r) disks="$disks ubd${index}r=$OPTARG"; index=$((index + 1)) ;;
    e) envs="$envs$(quote "${OPTARG%%=*}" "${OPTARG#*=}")$newline" ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ -n "$work" ] && [ $# -ge 1 ] || { echo "usage: boot.sh -w WORK [-t S] [-m MEM] [-d IMG|-r IMG]... SCRIPT [ARG]..." >&2; exit 2; }

kernel=$(command -v linux.uml 2>/dev/null || command -v linux 2>/dev/null || true)
[ -n "$kernel" ] || { echo "SKIP: no user-mode Linux kernel (linux.uml, package user-mode-linux)"; exit 77; }

mkdir -p "$work" && work=$(cd "$work" && pwd)
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
rm -rf "$work/mc" "$work/uml" "$work/guest.rc" "$work/guest.started" "$work/guest.log" "$work/results"
mkdir -p "$work/mc" "$work/gtmp" "$work/modules/lib/modules"
short_base=${TMPDIR:-/tmp}
[ ${#short_base} -le 40 ] || short_base=/tmp
short=$(mktemp -d "$short_base/dhrig.XXXXXX") && chmod 711 "$short" || exit 1
trap 'rm -rf "$short"' EXIT
trap 'exit 143' HUP INT TERM
mkdir -p "$short/uml" "$short/tmux"
: > "$work/results"

# The kernel's modules, where modprobe -d finds them (modules.dep included).
release=$(ls /usr/lib/uml/modules 2>/dev/null | head -n 1)
[ -n "$release" ] && ln -sfn "/usr/lib/uml/modules/$release" "$work/modules/lib/modules/$release"

# What the guest's init reads: the script, its arguments, the environment.
{
    quote RIG_WORK "$work"; echo
    quote RIG_SCRIPT "$script"; echo
    quote RIG_LIB "$here"; echo
    quote RIG_SHORT "$short"; echo
    printf '%s' "$envs"
    arguments=""
    for argument in "$@"; do arguments="$arguments $(quote x "$argument" | cut -c3-)"; done
    quote RIG_ARGS "$arguments"; echo
} > "$work/guest.env"
cat > "$work/init" <<INIT
#!/bin/sh
exec /bin/sh "$here/guest-init.sh" "$work"
INIT
chmod +x "$work/init"

umid=rig
# Ended as a whole (timeout signals its process group) when the limit is reached.
timeout -k 10 "$limit" "$kernel" mem="$memory" rootfstype=hostfs rw init="$work/init" $disks \
    uml_dir="$short/uml" umid="$umid" con=null con0=fd:0,fd:1 \
    </dev/null >"$work/console.log" 2>&1 &
kernel_pid=$!

# Serve the guest's management console requests until the kernel ends.
served=0
while kill -0 "$kernel_pid" 2>/dev/null; do
    next="$work/mc/$((served + 1)).req"
    if [ -f "$next" ]; then
        uml_mconsole "$short/uml/$umid/mconsole" $(cat "$next") > "$work/mc/$((served + 1)).tmp" 2>>"$work/mc/errors"
        mv "$work/mc/$((served + 1)).tmp" "$work/mc/$((served + 1)).rep"
        served=$((served + 1))
        continue
    fi
    sleep 0.1
done
wait "$kernel_pid"
status=$?

if [ ! -f "$work/guest.started" ]; then
    why=$(grep -v '^\s*$' "$work/console.log" | tail -n 1)
    echo "SKIP: the user-mode Linux kernel does not boot here (${why:-no output})"
    exit 77
fi
if [ ! -f "$work/guest.rc" ]; then
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        echo "the boot reached its time limit of $limit s (see $work/guest.log, $work/console.log)"
        exit 124
    fi
    echo "the kernel ended before the case script did (status $status; see $work/console.log)"
    exit 1
fi
exit "$(cat "$work/guest.rc")"
