#!/usr/bin/env bash
# Builds everything and starts the IDE on the example program, with VTDIR set to the product tree.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build"
export VTDIR="$top/build/tamrix"
cd "$VTDIR"
if [ -x bin/tamride ]; then
  exec bin/tamride C=DOS examples/hello.c
fi
# Until the IDE is part of the build, show the compiler at work on the example.
exec bin/veltacc examples/hello.c
