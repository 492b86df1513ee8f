#!/bin/sh
# fuzz_runs.sh RUNS SECONDS WORK FUZZER [ARGS...]: a libFuzzer run of RUNS inputs with SECONDS
# only as a cap. It fails when the fuzzer fails, and when the cap (or anything else) ends it
# before RUNS inputs have run: a run cut short has not fuzzed what the test says.
# WORK, emptied first, takes the new inputs: the corpora in ARGS are read, never written, and
# the inputs read at the start (which count among the RUNS) stay the same from run to run.
set -u
runs=$1
seconds=$2
work=$3
fuzzer=$4
shift 4
rm -rf "$work"
mkdir -p "$work" || exit 1
log=$(mktemp "${TMPDIR:-/tmp}/fuzz_runs.XXXXXX")
trap 'rm -f "$log"' EXIT
# The first corpus given is the one libFuzzer adds to.
"$fuzzer" -runs="$runs" -max_total_time="$seconds" -print_final_stats=1 "$work" "$@" 2>"$log"
status=$?
# The log can be long (one line per input that adds coverage): its head and tail are enough.
if [ "$(wc -l <"$log")" -gt 60 ]; then
  head -n 20 "$log" >&2
  echo "..." >&2
  tail -n 40 "$log" >&2
else
  cat "$log" >&2
fi
[ $status = 0 ] || exit $status
done_runs=$(sed -n 's/^Done \([0-9][0-9]*\) runs in .*/\1/p' "$log" | tail -n 1)
if [ -z "$done_runs" ]; then
  echo "fuzz_runs: no \"Done N runs\" line from the fuzzer" >&2
  exit 1
fi
if [ "$done_runs" -lt "$runs" ]; then
  echo "fuzz_runs: only $done_runs of $runs runs within the cap of $seconds s" >&2
  exit 1
fi
echo "fuzz_runs: $done_runs runs (at least $runs asked)" >&2
