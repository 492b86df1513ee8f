#!/usr/bin/env bash
# veltarun beside DOSBox's dynamic core on CPU-bound compiled programs, in one hyperfine run.
# Each program's median time has the start-up of an empty .COM on the same emulator taken off; the
# last table gives veltarun's time over DOSBox's (the target is at most 1.0).
# Usage: bench/run/vs_dosbox.sh [BUILD_DIR]   (default: build; needs hyperfine and dosbox)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
tree=$build/tamrix
programs=(sieve queens muldiv strcopy)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for p in empty "${programs[@]}"; do
  "$tree/bin/veltacc" -q "$top/bench/run/$p.c" "$work/$p.asm"
  "$tree/bin/veltaas" "$work/$p.asm" "$work/$p.obj"
  "$tree/bin/veltald" -o "$work/${p^^}.COM" "$tree/lib/start.obj" "$work/$p.obj" "$tree/lib/clib.lib"
done
printf '[sdl]\nfullscreen=false\n[cpu]\ncore=dynamic\ncycles=fixed 3000000\n' > "$work/dosbox.conf"
dosbox_run() {
  echo "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf $work/dosbox.conf" \
       "-c 'mount c $work' -c c: -c '$1.COM > $1.OUT' -c exit"
}

# Both must print the same before their times mean anything.
for p in "${programs[@]}"; do
  P=${p^^}
  timeout 300 "$tree/bin/veltarun" "$work/$P.COM" > "$work/$P.VR"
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
  commands+=(-n "veltarun $p" "timeout 300 $tree/bin/veltarun $work/$P.COM")
  commands+=(-n "dosbox $p" "$(dosbox_run "$P")")
done
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/times.json" "${commands[@]}"

python3 - "$work/times.json" "${programs[@]}" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"\n{'program':10} {'veltarun s':>11} {'dosbox s':>9} {'ratio':>6}   (empty .COM subtracted)")
for p in sys.argv[2:]:
    v = times[f"veltarun {p}"] - times["veltarun empty"]
    d = times[f"dosbox {p}"] - times["dosbox empty"]
    print(f"{p:10} {v:11.3f} {d:9.3f} {v / d:6.2f}")
PY
