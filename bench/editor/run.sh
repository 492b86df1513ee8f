#!/usr/bin/env bash
# Editor benchmark: bytes the terminal back end sends per editing action, side by side with nano
# and vim on the same 60 KB source in the same pseudo-terminal, of 80 x 25 and of 200 x 60 (where
# DOS.IDE lets tamride's screen take the whole terminal), and the time of 10,000 keystrokes
# through the headless screen.
# Usage: bench/editor/run.sh [build directory, default build]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
"$top/scripts/deps.sh" nano vim python3
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tamride keystrokes >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 80x25 200x60; do
  echo "== terminal bytes per action (lower is better), $size"
  python3 "$top/bench/editor/pty_bytes.py" "$build/tamrix/bin/tamride" "$build/tamrix" "$work/pty" "$size"
done

echo "== headless keystroke time"
"$build/bench/keystrokes"
