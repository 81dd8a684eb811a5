#!/bin/sh
# Builds the fuzz targets with clang in build/fuzz and runs them through
# ctest: `fuzz.sh short` (a fixed number of inputs each, part of make test)
# or `fuzz.sh long` (FUZZ_SECONDS each, 60 unless set), one line a target.
# Without clang's libFuzzer runtime it says so in one line and succeeds.
set -e
mode=${1:-short}
build=${FUZZ_BUILD:-build/fuzz}
cxx=${FUZZ_CXX:-clang++}
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! command -v "$cxx" >/dev/null 2>&1 ||
   ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "fuzz: skipped, $cxx with the libFuzzer runtime is not available"
  exit 0
fi
generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$build"
# The build and the runs say one line each; their whole output is shown only
# when they fail (it stays in build/fuzz/build.log and build/fuzz/ctest.log).
cmake -S . -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DDISKHOP_FUZZ=ON >"$build/build.log" 2>&1 &&
  cmake --build "$build" --target fuzz_targets -j "$jobs" >>"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; echo "fuzz: the fuzz targets did not build"; exit 1; }
cd "$build"
status=0
if [ "$mode" = long ]; then
  seconds=${FUZZ_SECONDS:-60}
  FUZZ_SECONDS=$seconds ctest --output-on-failure -L fuzz -j "$jobs" --timeout $((seconds + 300)) >ctest.log 2>&1 || status=$?
else
  unset FUZZ_SECONDS
  ctest --output-on-failure -L fuzz -j "$jobs" --timeout 600 >ctest.log 2>&1 || status=$?
fi
# One line a target: what libFuzzer says at the end of its run.
for log in tests/fuzz/work/*/log; do
  [ -f "$log" ] || continue
  target=$(basename "$(dirname "$log")")
  done=$(grep -E '^Done' "$log" | tail -n 1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -n 1)
  if [ -n "$done" ]; then
    echo "fuzz: $target: $done, ${added:-0} new inputs"
  else
    echo "fuzz: $target: FAILED, see $build/$log"
  fi
done
[ $status -eq 0 ] || { cat ctest.log; echo "fuzz: a fuzz target failed (above)"; }
exit $status
