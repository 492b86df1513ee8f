#!/usr/bin/env bash
# Times veltacc (in the language and with -x) against tcc -c and bcc -S on one generated program
# of 50,000+ lines, in one hyperfine run, and measures each compiler's peak memory with
# /usr/bin/time -v. The ratios are of medians, which a loaded machine's outliers move less.
# Usage: bench/compile/run.sh [VELTACC] [LINES]   (default: build/tamrix/bin/veltacc, 50000)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
veltacc=$(realpath "${1:-$top/build/tamrix/bin/veltacc}")
lines=${2:-50000}
for tool in hyperfine tcc bcc /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install hyperfine tcc bcc time python3" >&2; exit 1; }
done
[ -x "$veltacc" ] || { echo "no veltacc at $veltacc: build it first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/gen_program.py" "$lines" > prog.c
wc -l < prog.c | xargs echo "program lines:"

# Every compiler must accept the program before it is timed. (With -x the text differs: the
# extended language lays locals out from BP down.)
"$veltacc" -q prog.c prog.asm
"$veltacc" -q -x prog.c prog-x.asm
tcc -c prog.c -o prog.o 2>/dev/null
bcc -S prog.c -o prog.s

# Each run writes a fresh file, so no compiler pays for truncating the previous output.
hyperfine -N --warmup 3 --runs 20 --prepare "rm -f prog.asm prog-x.asm prog.o prog.s" --export-json times.json \
  -n veltacc "$veltacc -q prog.c prog.asm" \
  -n veltacc-x "$veltacc -q -x prog.c prog-x.asm" \
  -n tcc "tcc -c prog.c -o prog.o" \
  -n bcc "bcc -S prog.c -o prog.s"

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
mem_v=$(peak "$veltacc" -q prog.c prog.asm)
mem_x=$(peak "$veltacc" -q -x prog.c prog-x.asm)
mem_t=$(peak tcc -c prog.c -o prog.o)
mem_b=$(peak bcc -S prog.c -o prog.s)

python3 - "$mem_v" "$mem_x" "$mem_t" "$mem_b" <<'PY'
import json, sys
results = json.load(open("times.json"))["results"]
r = {x["command"]: x["median"] for x in results}
cpu = {x["command"]: x["user"] + x["system"] for x in results}
mv, mx, mt, mb = (int(v) for v in sys.argv[1:])
print()
print(f"median time veltacc {r['veltacc']*1000:7.1f} ms   veltacc -x {r['veltacc-x']*1000:7.1f} ms"
      f"   tcc {r['tcc']*1000:7.1f} ms   bcc {r['bcc']*1000:7.1f} ms")
print(f"time ratio  veltacc/tcc {r['veltacc']/r['tcc']:.2f}   veltacc -x/tcc {r['veltacc-x']/r['tcc']:.2f}"
      f"   veltacc/bcc {r['veltacc']/r['bcc']:.2f}")
print(f"cpu time    veltacc {cpu['veltacc']*1000:7.1f} ms   veltacc -x {cpu['veltacc-x']*1000:7.1f} ms"
      f"   tcc {cpu['tcc']*1000:7.1f} ms   bcc {cpu['bcc']*1000:7.1f} ms")
print(f"peak memory veltacc {mv} KB   veltacc -x {mx} KB   tcc {mt} KB   bcc {mb} KB")
PY
