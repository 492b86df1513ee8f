#!/usr/bin/env bash
# Indexes a generated 1 GB text file in the browser and jumps to its last line, against `wc -l`
# on the same file, in one hyperfine run (the file is in the page cache for both).
# Usage: bench/browse/run.sh [BUILD_DIR] [MEGABYTES]   (default: build, 1024)
# The driver is the target browse_bench of BUILD_DIR (a build without sanitizers), built here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$top/build}")
megabytes=${2:-1024}
for tool in hyperfine python3 wc cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install hyperfine python3 coreutils cmake" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target browse_bench >/dev/null

work=$(mktemp -d /tmp/browse_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$build/bench/browse_bench" "$work/browse_bench"

# Lines of 1 to 120 characters, numbered, so the last row tells whether the jump was right.
python3 - "$work/big.txt" "$megabytes" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
target = megabytes << 20
words = "int x = compute(a, b) + 42; /* a line of text for the browser */ while (n--) copy(p, q);"
with open(path, "w") as f:
    written, n, chunk = 0, 0, []
    while written < target:
        n += 1
        line = f"{n:>9} {words[: n * 7919 % 110]}\n"
        chunk.append(line)
        written += len(line)
        if len(chunk) == 65536:
            f.write("".join(chunk))
            chunk = []
    f.write("".join(chunk))
PY
ls -l "$work/big.txt" | awk '{printf "file: %d bytes\n", $5}'
wc -l < "$work/big.txt" | xargs echo "wc -l:"
"$work/browse_bench" "$work/big.txt"

cd "$work"
hyperfine -N --warmup 2 --runs 10 --export-json times.json \
  -n browse "./browse_bench big.txt" \
  -n "wc -l" "wc -l big.txt"
python3 - <<'PY'
import json
r = {x["command"]: x["mean"] for x in json.load(open("times.json"))["results"]}
print(f"\nbrowse {r['browse']*1000:.0f} ms, wc -l {r['wc -l']*1000:.0f} ms, ratio {r['browse']/r['wc -l']:.2f} (target <= 1.5)")
PY
