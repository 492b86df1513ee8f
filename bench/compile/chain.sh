#!/usr/bin/env bash
# The chain's speed: veltacc + veltaas + veltald against tcc compiling and linking the same program
# natively, one hyperfine run for each of two generated programs of LINES lines (about the largest
# whose .COM still fits 64 KB): "loops", long functions of loops and switches, and "small", many
# short functions with globals and strings. With BEFORE (the build directory of an earlier
# version), that version's chain is timed beside it and every output is compared byte for byte:
# the .asm, .obj and .COM of both programs and of every test program and example, plain and -g.
# Usage: bench/compile/chain.sh [BUILD_DIR] [BEFORE_BUILD_DIR] [LINES]   (default: build, none, 2500)
# ROUNDS (default 5) sets how many times the commands are timed in turn.
# Set TMPDIR to choose the file system the outputs are written to (each tool writes a temporary
# file there and swaps it with the output it replaces).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$top/build}")
before=${2:+$(realpath "$2")}
lines=${3:-2500}
rounds=${ROUNDS:-5}

# The bench's own tools, not the project's test dependencies.
missing=
for tool in hyperfine tcc; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get install -y $missing >/dev/null
  else
    echo "missing$missing: apt-get install$missing" >&2; exit 1
  fi
fi
for tree in "$build/tamrix" ${before:+"$before/tamrix"}; do
  for f in bin/veltacc bin/veltaas bin/veltald lib/start.obj lib/clib.lib; do
    [ -e "$tree/$f" ] || { echo "no $f in $tree: build it first" >&2; exit 1; }
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
shapes="loops small"
for shape in $shapes; do
  python3 "$here/gen_program.py" "$lines" $shape > $shape.c 2>/dev/null
  # A main and the one function the program calls, so that both sides link a whole program.
  last=$(grep -c '^int f[0-9]*(a, b)$' $shape.c)
  printf 'int out(s)\nchar *s;\n{\n\treturn s[0];\n}\n\nint main()\n{\n\treturn f%d(1, 2) & 1;\n}\n' $((last - 1)) >> $shape.c
done

# chain TREE DIR SOURCE [OPTION]: the three steps into DIR, bounded in time.
chain() {
  local t=$1 d=$2 src=$3 opt=${4:-}
  timeout 60 "$t/bin/veltacc" -q $opt "$src" "$d/p.asm" 2>/dev/null || return 1
  timeout 60 "$t/bin/veltaas" "$d/p.asm" "$d/p.obj" >/dev/null
  timeout 60 "$t/bin/veltald" -o "$d/P.COM" "$t/lib/start.obj" "$d/p.obj" "$t/lib/clib.lib" >/dev/null 2>&1 || true
}

new=$build/tamrix
mkdir -p now old
for shape in $shapes; do
  chain "$new" now $shape.c
  echo "$shape: $(wc -l < $shape.c) lines, $(wc -l < now/p.asm) lines of assembly, $(wc -c < now/P.COM) bytes of .COM"
done
if [ -n "$before" ]; then
  old_tree=$before/tamrix
  compared=0 differ=0
  for src in loops.c small.c "$top"/tests/programs/*.c "$top"/tests/asm/programs/*.c "$top"/tests/compiler/cases/*.c "$top"/examples/*.c; do
    for opt in "" -g; do
      rm -f now/* old/*
      chain "$new" now "$src" $opt || continue
      chain "$old_tree" old "$src" $opt || { echo "only the new veltacc compiles $src $opt"; differ=$((differ + 1)); continue; }
      for f in p.asm p.obj P.COM; do
        if [ -e old/$f ] || [ -e now/$f ]; then
          cmp -s old/$f now/$f || { echo "differs: $f of $src $opt"; differ=$((differ + 1)); }
          compared=$((compared + 1))
        fi
      done
    done
  done
  echo "outputs compared with $before: $compared files, $differ different"
fi

for shape in $shapes; do
  chain "$new" now $shape.c
  veltacc="$new/bin/veltacc -q $shape.c p.asm"
  veltaas="$new/bin/veltaas p.asm p.obj"
  veltald="$new/bin/veltald -o P.COM $new/lib/start.obj p.obj $new/lib/clib.lib"
  cp now/p.asm now/p.obj .
  set -- -n chain "$veltacc && $veltaas && $veltald" -n veltacc "$veltacc" -n veltaas "$veltaas" \
    -n veltald "$veltald" -n tcc "tcc $shape.c -o prog"
  if [ -n "$before" ]; then
    o=$before/tamrix
    set -- "$@" -n before-chain "$o/bin/veltacc -q $shape.c p.asm && $o/bin/veltaas p.asm p.obj && $o/bin/veltald -o P.COM $o/lib/start.obj p.obj $o/lib/clib.lib" \
      -n before-veltaas "$o/bin/veltaas p.asm p.obj"
  fi
  # Through the shell for every command (hyperfine subtracts its start-up), as the chain needs one.
  # Hyperfine runs one command after the other, so a change of load between them moves their
  # ratio: ROUNDS short runs of all of them, each command's best round counting.
  for round in $(seq "$rounds"); do
    hyperfine --warmup 5 --runs 30 --export-json times$round.json "$@" >/dev/null 2>hyperfine.err \
      || { cat hyperfine.err >&2; exit 1; }
  done
  SHAPE=$shape ROUNDS=$rounds python3 - <<'PY'
import json, os, statistics
rounds = int(os.environ["ROUNDS"])
best, times = {}, {}
for i in range(1, rounds + 1):
    for x in json.load(open(f"times{i}.json"))["results"]:
        best[x["command"]] = min(best.get(x["command"], x["median"]), x["median"])
        times.setdefault(x["command"], []).extend(x["times"])
r = best
print(f"{os.environ['SHAPE']}: load average {os.getloadavg()[0]:.2f}, best median of {rounds} rounds, and mean")
for name, t in r.items():
    print(f"{name:15s} {t * 1000:7.2f} ms {statistics.mean(times[name]) * 1000:7.2f} ms")
print(f"chain/tcc {r['chain'] / r['tcc']:.2f}   "
      f"veltaas/tcc {r['veltaas'] / r['tcc']:.2f}   "
      f"veltaas share of the chain {r['veltaas'] / (r['veltacc'] + r['veltaas'] + r['veltald']) * 100:.0f}%")
if "before-chain" in r:
    print(f"before: chain/tcc {r['before-chain'] / r['tcc']:.2f}   veltaas/tcc {r['before-veltaas'] / r['tcc']:.2f}")
PY
done
