#!/bin/sh
# Builds the fuzz targets with clang in build/fuzz and runs them through
# ctest: `fuzz.sh short` (a fixed number of inputs each, part of make test)
# or `fuzz.sh long` (FUZZ_SECONDS each, 60 unless set). Without clang's
# libFuzzer runtime it says so in one line and succeeds.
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
cmake -S . -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DDISKHOP_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "$jobs"
cd "$build"
if [ "$mode" = long ]; then
  seconds=${FUZZ_SECONDS:-60}
  status=0
  FUZZ_SECONDS=$seconds ctest --output-on-failure -L fuzz -j "$jobs" --timeout $((seconds + 300)) || status=$?
  for log in tests/fuzz/work/*/log; do
    [ -f "$log" ] && echo "$(basename "$(dirname "$log")"): $(grep -E '^Done' "$log")"
  done
  exit $status
else
  unset FUZZ_SECONDS
  ctest --output-on-failure -L fuzz -j "$jobs" --timeout 600
fi
