#!/usr/bin/env bash
# The runner's speed: emulated instructions per second of veltarun on a compute-bound compiled
# program (sieve.c), beside the same .COM in DOSBox (wall time, headless) when DOSBox is there.
# Usage: bench/toolchain/run_bench.sh [BUILD_DIR]   (default: build)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
tree=$build/tamrix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tree/bin/veltacc" -q "$top/bench/toolchain/sieve.c" "$work/sieve.asm"
"$tree/bin/veltaas" "$work/sieve.asm" "$work/sieve.obj"
"$tree/bin/veltald" -o "$work/SIEVE.COM" "$tree/lib/start.obj" "$work/sieve.obj" "$tree/lib/clib.lib"

now() { date +%s.%N; }
runs=3
best=
for _ in $(seq $runs); do
  start=$(now)
  count=$("$tree/bin/veltarun" --count "$work/SIEVE.COM" 2>&1 >/dev/null | sed -n 's/^veltarun: \([0-9]*\) instructions$/\1/p')
  end=$(now)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
awk -v n="$count" -v t="$best" -v r="$runs" 'BEGIN {
  printf "veltarun: %d instructions in %.3f s (best of %d): %.1f million instructions per second\n", n, t, r, n / t / 1e6 }'

if command -v dosbox >/dev/null 2>&1; then
  printf '[sdl]\nfullscreen=false\n[cpu]\ncycles=max\n' > "$work/dosbox.conf"
  start=$(now)
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf "$work/dosbox.conf" \
    -c "mount c $work" -c "c:" -c "SIEVE.COM > OUT.TXT" -c "exit" >/dev/null 2>&1
  end=$(now)
  awk -v a="$start" -v b="$end" -v t="$best" 'BEGIN {
    printf "dosbox (cycles=max, start-up included): %.3f s; veltarun/dosbox time ratio %.2f\n", b - a, t / (b - a) }'
fi
