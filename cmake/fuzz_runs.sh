#!/bin/sh
# fuzz_runs.sh RUNS SECONDS FUZZER [ARGS...]: a libFuzzer run of RUNS inputs with SECONDS only as a
# cap. It fails when the fuzzer fails, and when the cap (or anything else) ends it before RUNS
# inputs have run: a run cut short has not fuzzed what the test says.
set -u
runs=$1
seconds=$2
shift 2
log=$(mktemp "${TMPDIR:-/tmp}/fuzz_runs.XXXXXX")
trap 'rm -f "$log"' EXIT
"$@" -runs="$runs" -max_total_time="$seconds" -print_final_stats=1 2>"$log"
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
