#!/usr/bin/env bash
# Pairs of programs, one in the language and one in the extended language (-x), that compute
# the same thing: both must print the same, and the -x one should run within 10% of the other's
# instructions (veltarun --count).
# Usage: bench/extended/run.sh [BUILD_DIR]   (default: build)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
tree=$build/tamrix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_one() {  # source name options...
  local source=$1 name=$2
  shift 2
  "$tree/bin/veltacc" -q "$@" "$source" "$work/$name.asm"
  "$tree/bin/veltaas" "$work/$name.asm" "$work/$name.obj"
  "$tree/bin/veltald" -o "$work/$name.COM" "$tree/lib/start.obj" "$work/$name.obj" "$tree/lib/clib.lib"
}
count() {  # program output-file: the instruction count
  timeout 300 "$tree/bin/veltarun" --count --max-instructions 2000000000 "$work/$1.COM" 2>"$work/$1.count" | head -c 4096 >"$2"
  grep -o '[0-9][0-9]*' "$work/$1.count" | tail -1
}
status=0
printf '%-10s %14s %14s %7s\n' program language "-x" ratio
for p in sieve records checksum; do
  build_one "$top/bench/extended/$p.c" BASE
  build_one "$top/bench/extended/${p}_x.c" EXT -x
  base=$(count BASE "$work/base.out")
  ext=$(count EXT "$work/ext.out")
  if ! cmp -s "$work/base.out" "$work/ext.out"; then
    echo "$p: the two programs print different things" >&2
    status=1
  fi
  printf '%-10s %14s %14s %7s\n' "$p" "$base" "$ext" "$(python3 -c "print(f'{$ext / $base:.3f}')")"
done
exit $status
