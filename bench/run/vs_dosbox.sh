#!/usr/bin/env bash
# veltarun beside DOSBox's dynamic core on CPU-bound compiled programs of different kinds.
# Runs alternate: each round runs every program once on each emulator, and each program's median
# over the rounds has the median of an empty .COM on the same emulator taken off. The table gives
# veltarun's time over DOSBox's and their geometric mean; the load average is printed before and
# after, since other work on the machine moves the times.
# Usage: bench/run/vs_dosbox.sh [BUILD_DIR]   (default: build; needs hyperfine and dosbox,
#   which scripts/deps.sh installs)
#   Build the tree first (cmake -S . -B build -G Ninja && cmake --build build: the default build
#   type is optimised); five rounds take about four minutes. Run it on an otherwise idle machine
#   and twice: a load average above a few moves the ratios.
#   RUNS=N         rounds (default 5)
#   CALLGRIND=N    instead, host instructions per 8086 instruction of veltarun over each
#                  program's first N instructions (needs valgrind; load does not move it)
#   VELTARUN_ARGS  more options for veltarun (for example --interpret)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
tree=$build/tamrix
programs=(sieve queens muldiv strcopy fib sort matrix crc vm strinsn words list)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
veltarun="$tree/bin/veltarun ${VELTARUN_ARGS:-}"

for p in empty "${programs[@]}"; do
  "$tree/bin/veltacc" -q "$top/bench/run/$p.c" "$work/$p.asm"
  "$tree/bin/veltaas" "$work/$p.asm" "$work/$p.obj"
  "$tree/bin/veltald" -o "$work/${p^^}.COM" "$tree/lib/start.obj" "$work/$p.obj" "$tree/lib/clib.lib"
done

if [ -n "${CALLGRIND:-}" ]; then
  printf '%-10s %12s %14s %9s\n' program "8086 instr" "host instr" "per 8086"
  for p in "${programs[@]}"; do
    P=${p^^}
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" $veltarun --count \
      --max-instructions "$CALLGRIND" "$work/$P.COM" > /dev/null 2> "$work/cg.err" || true
    guest=$(sed -n 's/^veltarun: \([0-9]*\) instructions.*/\1/p' "$work/cg.err" | tail -1)
    [ -n "$guest" ] || guest=$(sed -n 's/.*stopped after \([0-9]*\) instructions.*/\1/p' "$work/cg.err" | tail -1)
    host=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.err")
    awk -v p="$p" -v g="$guest" -v h="$host" 'BEGIN { printf "%-10s %12d %14d %9.1f\n", p, g, h, h / g }'
  done
  exit 0
fi

printf '[sdl]\nfullscreen=false\n[cpu]\ncore=dynamic\ncycles=fixed 3000000\n' > "$work/dosbox.conf"
dosbox_run() {
  echo "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf $work/dosbox.conf" \
       "-c 'mount c $work' -c c: -c '$1.COM > $1.OUT' -c exit"
}

# Both must print the same before their times mean anything.
for p in "${programs[@]}"; do
  P=${p^^}
  timeout 300 $veltarun "$work/$P.COM" > "$work/$P.VR"
  eval "$(dosbox_run "$P")" > /dev/null 2>&1
  out=$(ls "$work" | grep -i "^$P.OUT$" | head -1)
  if ! cmp -s <(tr -d "\r" < "$work/$out") <(tr -d "\r" < "$work/$P.VR"); then
    echo "$p: veltarun and DOSBox print different things" >&2
    exit 1
  fi
done

commands=()
for p in empty "${programs[@]}"; do
  P=${p^^}
  commands+=(-n "veltarun $p" "timeout 300 $veltarun $work/$P.COM")
  commands+=(-n "dosbox $p" "$(dosbox_run "$P")")
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# hyperfine's warning that the empty program is too short to time is expected: it is left out.
rounds() {
  hyperfine --style none --runs 1 "$@" "${commands[@]}" > /dev/null 2> "$work/hyperfine.err" ||
    { cat "$work/hyperfine.err" >&2; exit 1; }
  grep -v -e 'took less than 5 ms' -e '^ *$' "$work/hyperfine.err" >&2 || true
}
rounds  # warm-up
for round in $(seq "${RUNS:-5}"); do
  rounds --export-json "$work/round$round.json"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "${RUNS:-5}" "${programs[@]}" <<'PY'
import json, math, statistics, sys
work, rounds, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
median = {name: statistics.median(t) for name, t in times.items()}
print(f"\n{'program':10} {'veltarun s':>11} {'dosbox s':>9} {'ratio':>6}   (medians of {rounds} alternating runs, empty .COM subtracted)")
ratios = []
for p in programs:
    v = median[f"veltarun {p}"] - median["veltarun empty"]
    d = median[f"dosbox {p}"] - median["dosbox empty"]
    ratios.append(v / d)
    print(f"{p:10} {v:11.3f} {d:9.3f} {v / d:6.2f}")
print(f"{'geo. mean':10} {'':11} {'':9} {math.exp(sum(map(math.log, ratios)) / len(ratios)):6.2f}")
print(f"{'worst':10} {'':11} {'':9} {max(ratios):6.2f}")
PY
