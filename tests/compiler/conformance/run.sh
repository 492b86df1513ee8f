#!/usr/bin/env bash
# Runs a directory of small C programs through the chain (veltacc with the given options, -x by
# default; veltaas; veltald with the start-up code and the library) and then in veltarun: a
# program passes when it exits with status 0. For outside conformance suites such as
# c-testsuite's single-exec programs, which stay outside the repository.
# Usage: tests/compiler/conformance/run.sh DIR [VELTACC-OPTIONS...]
# Exit status 0 when every program passes.
#   TAMRIX_TREE  the product tree to use (default: build/tamrix of this checkout)
#   VERBOSE=1    name each program with its result
set -u
here=$(cd "$(dirname "$0")" && pwd)
tree=${TAMRIX_TREE:-$(cd "$here/../../.." && pwd)/build/tamrix}
dir=${1:?usage: run.sh DIR [VELTACC-OPTIONS...]}
shift
options=("$@")
[ ${#options[@]} -eq 0 ] && options=(-x)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0 compile=0 link=0 run=0 total=0
for source in "$dir"/*.c; do
  [ -e "$source" ] || continue
  total=$((total + 1))
  name=$(basename "$source" .c)
  result=pass
  if ! timeout 10 "$tree/bin/veltacc" -q "${options[@]}" "$source" "$work/t.asm" >"$work/err" 2>&1; then
    result=compile; compile=$((compile + 1))
  elif ! timeout 10 "$tree/bin/veltaas" "$work/t.asm" "$work/t.obj" >>"$work/err" 2>&1 ||
       ! timeout 10 "$tree/bin/veltald" -o "$work/T.COM" "$tree/lib/start.obj" "$work/t.obj" "$tree/lib/clib.lib" >>"$work/err" 2>&1; then
    result=link; link=$((link + 1))
  elif ! (cd "$work" && timeout 60 "$tree/bin/veltarun" --max-instructions 2000000000 T.COM </dev/null 2>&1 | head -c 65536 >/dev/null; exit "${PIPESTATUS[0]}"); then
    result=run; run=$((run + 1))
  else
    pass=$((pass + 1))
  fi
  if [ "${VERBOSE:-0}" = 1 ]; then
    echo "$name: $result"
    [ "$result" = pass ] || head -n 3 "$work/err" | sed 's/^/    /'
  fi
  rm -f "$work/t.asm" "$work/t.obj" "$work/T.COM" "$work/err"
done
echo "$pass of $total pass ($compile do not compile, $link do not assemble or link, $run fail when run)"
[ "$pass" = "$total" ]
