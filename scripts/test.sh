#!/usr/bin/env bash
# Builds everything and runs every test: first the normal build, then a clang build with
# AddressSanitizer, UndefinedBehaviorSanitizer and the libFuzzer targets (bounded runs).
# Each fuzzing test runs a fixed number of inputs (at least TAMRIX_FUZZ_RUNS, default 5000) and
# fails when its time cap, TAMRIX_FUZZ_SECONDS (default 120), cuts it short.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
jobs=$(nproc)
status=0

cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build"
(cd "$top/build" && ctest --output-on-failure -j "$jobs") || status=1

cmake -S "$top" -B "$top/build-san" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAMRIX_SANITIZE=ON -DTAMRIX_FUZZ=ON \
  -DTAMRIX_FUZZ_RUNS="${TAMRIX_FUZZ_RUNS:-5000}" -DTAMRIX_FUZZ_SECONDS="${TAMRIX_FUZZ_SECONDS:-120}" >/dev/null
cmake --build "$top/build-san"
(cd "$top/build-san" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs") || status=1

[ $status = 0 ] || echo "Some tests FAILED: see the output above." >&2
exit $status
