#!/bin/sh
# One fuzz run: run_fuzzer.sh BINARY SEEDS WORKDIR RUNS
# New inputs go to WORKDIR/corpus (emptied first), never into the committed
# seeds; the run's output is WORKDIR/log, and a failing input is written to
# WORKDIR/crash-*. With FUZZ_SECONDS set the run lasts that long, otherwise
# it tries RUNS inputs from a fixed seed.
binary=$1 seeds=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work/corpus" || exit 1
if [ -n "$FUZZ_SECONDS" ]; then
  limit="-max_total_time=$FUZZ_SECONDS"
else
  limit="-runs=$runs -seed=1"
fi
# Scratch directories of the targets go there too, so a crashed run leaves
# nothing behind that the next run does not remove.
TMPDIR=$work
export TMPDIR
[ -d "$seeds" ] || seeds=
"$binary" $limit -max_len=512 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" $seeds >"$work/log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  # The report: from the broken invariant or the sanitizer's error on.
  sed -n '/\*\*\* invariant broken\|==ERROR\|ERROR: \|runtime error/,$p' "$work/log" | head -80
  echo "fuzz: $(basename "$binary") failed (exit $status); full output in $work/log"
  exit $status
fi
grep -E '^Done|stat::number_of_executed_units|stat::new_units_added' "$work/log"
