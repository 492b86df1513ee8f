#!/bin/sh
# scratch_removed.sh FUZZER TAG: a bounded run of FUZZER leaves behind no ide_TAG_fuzz.PID.*
# directory of its own (PID its process id) in /dev/shm or /tmp. Other runs of the same target
# may come and go meanwhile.
fuzzer=$1
tag=$2
pidfile=$(mktemp)
trap 'rm -f "$pidfile"' EXIT
timeout 120 sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$fuzzer" -runs=300 -seed=1 >/dev/null 2>&1
status=$?
pid=$(cat "$pidfile")
if [ -z "$pid" ]; then
  echo "the fuzzer did not start" >&2
  exit 1
fi
left=$(ls -d /dev/shm/ide_"$tag"_fuzz."$pid".* /tmp/ide_"$tag"_fuzz."$pid".* 2>/dev/null)
if [ -n "$left" ]; then
  echo "left behind: $left" >&2
  exit 1
fi
exit $status
