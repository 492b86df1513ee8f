#!/bin/sh
# scratch_removed.sh FUZZER TAG: a bounded run of FUZZER leaves no /tmp/ide_TAG_fuzz.* directory
# behind that was not there before it.
fuzzer=$1
tag=$2
list() { ls -d /tmp/ide_"$tag"_fuzz.* 2>/dev/null | sort; }
before=$(list)
timeout 120 "$fuzzer" -runs=300 -seed=1 >/dev/null 2>&1
status=$?
left=$(list | while read -r dir; do
  case "
$before
" in *"
$dir
"*) ;; *) echo "$dir" ;; esac
done)
if [ -n "$left" ]; then
  echo "left behind: $left" >&2
  exit 1
fi
exit $status
