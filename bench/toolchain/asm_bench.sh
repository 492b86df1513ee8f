#!/usr/bin/env bash
# The assembler's speed: veltaas against NASM (`-f obj` and `-f bin`) on the assembly of the
# large generated program of bench/compile, translated to NASM syntax, in one hyperfine run;
# peak memory of each with /usr/bin/time -v; and a check that veltaas and `nasm -f obj` give
# the same code and data bytes.
# The program is the largest the generator makes whose code fits one 64 KB segment (LINES C lines).
# Usage: bench/toolchain/asm_bench.sh [BUILD_DIR] [LINES]   (default: build, 7000)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$top/build}")
lines=${2:-7000}
tree=$build/tamrix
for tool in hyperfine nasm /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install hyperfine nasm time python3" >&2; exit 1; }
done
for prog in veltacc veltaas; do
  [ -x "$tree/bin/$prog" ] || { echo "no $prog in $tree/bin: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$top/bench/compile/gen_program.py" "$lines" > prog.c
"$tree/bin/veltacc" -q prog.c prog.asm
python3 "$here/asm_to_nasm.py" obj prog.asm > prog_obj.asm
python3 "$here/asm_to_nasm.py" bin prog.asm "$top/runtime/runtime.asm" > prog_bin.asm
echo "assembly lines: $(wc -l < prog.asm) (veltaas), $(wc -l < prog_obj.asm) (nasm -f obj)"

# Every assembler must accept its text before it is timed.
"$tree/bin/veltaas" prog.asm prog.obj
nasm -f obj -o nasm.obj prog_obj.asm
nasm -f bin -o nasm.bin prog_bin.asm
echo "veltaas against nasm -f obj:"
python3 "$here/omf_images.py" prog.obj nasm.obj || echo "  (the bytes differ)"

hyperfine -N --warmup 3 --runs 20 --prepare "rm -f prog.obj nasm.obj nasm.bin" --export-json times.json \
  -n veltaas "$tree/bin/veltaas prog.asm prog.obj" \
  -n nasm-obj "nasm -f obj -o nasm.obj prog_obj.asm" \
  -n nasm-bin "nasm -f bin -o nasm.bin prog_bin.asm"

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
mem_v=$(peak "$tree/bin/veltaas" prog.asm prog.obj)
mem_o=$(peak nasm -f obj -o nasm.obj prog_obj.asm)
mem_b=$(peak nasm -f bin -o nasm.bin prog_bin.asm)

python3 - "$mem_v" "$mem_o" "$mem_b" <<'PY'
import json, sys
results = json.load(open("times.json"))["results"]
r = {x["command"]: x["mean"] for x in results}
mv, mo, mb = (int(v) for v in sys.argv[1:])
print()
print(f"mean time   veltaas {r['veltaas']*1000:7.1f} ms   nasm -f obj {r['nasm-obj']*1000:7.1f} ms   nasm -f bin {r['nasm-bin']*1000:7.1f} ms")
print(f"time ratio  veltaas/nasm-obj {r['veltaas']/r['nasm-obj']:.2f}   veltaas/nasm-bin {r['veltaas']/r['nasm-bin']:.2f}")
print(f"peak memory veltaas {mv} KB   nasm -f obj {mo} KB   nasm -f bin {mb} KB   (veltaas/nasm-obj {mv/mo:.2f})")
PY
