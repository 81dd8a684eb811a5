# Helpers for a case script inside the guest: . "$RIG_LIB/guest.sh"

# Loads kernel modules (with what they depend on).
rig_modprobe() {
    for module in "$@"; do
        modprobe -d "$RIG_MODULES" "$module" || { echo "cannot load module $module"; return 1; }
    done
}

# A case's result, one line of $RIG_RESULTS: PASS name / FAIL name: why.
rig_pass() { echo "PASS $1" >> "$RIG_RESULTS"; echo "PASS $1"; }
rig_fail() { name=$1; shift; echo "FAIL $name: $*" >> "$RIG_RESULTS"; echo "FAIL $name: $*"; }
# rig_check NAME COMMAND...: PASS when the command succeeds.
rig_check() {
    name=$1; shift
    if "$@"; then rig_pass "$name"; else rig_fail "$name" "$* failed"; fi
}

# A command to the kernel's management console, run from outside by
# boot.sh ("config ubdb=IMAGE", "remove ubdb"); prints the reply. Waits at
# most 30 s.
rig_mconsole() {
    n=$(( $(ls "$RIG_WORK/mc" | grep -c '\.req$') + 1 ))
    echo "$*" > "$RIG_WORK/mc/$n.tmp" && mv "$RIG_WORK/mc/$n.tmp" "$RIG_WORK/mc/$n.req"
    waited=0
    until ls "$RIG_WORK/mc" | grep -qx "$n.rep"; do
        sleep 0.1
        waited=$((waited + 1))
        [ $waited -lt 300 ] || { echo "no reply to: $*"; return 1; }
    done
    cat "$RIG_WORK/mc/$n.rep"
    grep -q '^OK' "$RIG_WORK/mc/$n.rep"
}

# rig_gtest NAME PROGRAM FILTER [NAME=VALUE]...: runs the GoogleTest cases
# FILTER picks, with those variables set; PASS when they all pass and none
# was skipped. Their output goes to $RIG_WORK/logs/NAME.log.
rig_gtest() {
    name=$1 program=$2 filter=$3
    shift 3
    mkdir -p "$RIG_WORK/logs"
    log="$RIG_WORK/logs/$name.log"
    env "$@" "$program" --gtest_filter="$filter" > "$log" 2>&1
    status=$?
    if [ $status != 0 ]; then
        rig_fail "$name" "$(grep -m 1 -A 3 'Failure\|error:' "$log" | tr '\n' ' ' | cut -c1-300) (logs/$name.log)"
    elif grep -q '^\[  SKIPPED \]' "$log" || ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
        rig_fail "$name" "skipped or not run (logs/$name.log)"
    else
        rig_pass "$name"
    fi
}
