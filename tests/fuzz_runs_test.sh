#!/bin/sh
# fuzz_runs_test.sh WRAPPER FUZZER: the fuzz tests' wrapper passes a run of all the inputs asked
# for, and fails one its time cap cuts short and a program that is no fuzzer.
wrapper=$1
fuzzer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
expect() {  # expect STATUS TEXT RUNS SECONDS PROGRAM: the wrapper's status and a line of its output
  want_status=$1 want_text=$2 runs=$3 seconds=$4
  shift 4
  out=$(sh "$wrapper" "$runs" "$seconds" "$work/new" "$@" 2>&1)
  status=$?
  if [ "$want_status" = 0 ] && [ $status != 0 ] || [ "$want_status" != 0 ] && [ $status = 0 ]; then
    echo "wrapper $*: status $status, expected $want_status" >&2
    fail=1
  fi
  case "$out" in
    *"$want_text"*) ;;
    *) echo "wrapper $*: no \"$want_text\" in its output:" >&2; echo "$out" | tail -n 5 >&2; fail=1 ;;
  esac
}
expect 0 "fuzz_runs: 300 runs (at least 300 asked)" 300 60 "$fuzzer"
expect 1 "of 1000000000 runs within the cap of 2 s" 1000000000 2 "$fuzzer"
expect 1 "no \"Done N runs\" line" 10 5 true
exit $fail
