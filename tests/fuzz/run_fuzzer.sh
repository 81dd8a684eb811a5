#!/bin/sh
# One fuzz run: run_fuzzer.sh BINARY SEEDS WORKDIR RUNS
# New inputs go to WORKDIR (emptied first), never into the committed seeds;
# a crash is written to WORKDIR/crash-*. With FUZZ_SECONDS set the run lasts
# that long, otherwise it tries RUNS inputs from a fixed seed.
set -e
binary=$1 seeds=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work/corpus"
if [ -n "$FUZZ_SECONDS" ]; then
  limit="-max_total_time=$FUZZ_SECONDS"
else
  limit="-runs=$runs -seed=1"
fi
# Scratch directories of the targets go there too, so a crashed run leaves
# nothing behind that the next run does not remove.
TMPDIR=$work
export TMPDIR
# Seeds that are absent are no error: the run starts from an empty input.
[ -d "$seeds" ] || seeds=
exec "$binary" $limit -max_len=512 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" $seeds
