#!/bin/sh
# gdb -batch on a program of two functions built with -g: its symbol file gives gdb function
# names, source lines, frames and C variables. Every command's answer is checked on its own.
# Usage: gdb_session.sh TREE SOURCE_DIR
set -u
tree=$1
source_dir=$2
if ! command -v gdb >/dev/null 2>&1; then
    echo "gdb is not installed: skipped"
    exit 77
fi
work=$(mktemp -d /tmp/velta-gdb-XXXXXX)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
cp "$source_dir/tests/debug/fixtures/walk.c" . || exit 1
timeout 60 "$tree/bin/veltacc" -q -g walk.c walk.asm &&
    timeout 60 "$tree/bin/veltaas" walk.asm walk.obj &&
    timeout 60 "$tree/bin/veltald" -o walk.com "$tree/lib/start.obj" walk.obj "$tree/lib/clib.lib" || exit 1
[ -f walk.elf ] || { echo "veltald wrote no walk.elf"; exit 1; }

timeout 60 "$tree/bin/veltarun" --max-instructions 5000000 --gdb 0 walk.com >run.out 2>run.err &
server=$!
port=
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    port=$(sed -n 's/^veltarun: waiting for gdb on 127\.0\.0\.1:\([0-9]*\)$/\1/p' run.err)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "veltarun did not listen:"; cat run.err; exit 1; }

# "> COMMAND" lines are gdb's commands; each "= PATTERN" after one is a line (a basic regular
# expression, whole) that its answer must hold. The values follow from walk.c: store(1, 21)
# returns 42 and store(2, 42) returns 84, the exit code (0124 in gdb's octal).
cat >session.txt <<'SESSION'
> break main
= Breakpoint 1 at 0x[0-9a-f]*: file walk\.c, line 24\.
> continue
= Breakpoint 1, main () at walk\.c:24
= 24[[:space:]]*mark = 'x';
> info registers cs ss eip
= cs  *0x1000  *4096
= ss  *0x1000  *4096
= eip  *0x[0-9a-f]*  *0x[0-9a-f]* <main+[0-9]*>
> next
= 25[[:space:]]*i = 1;
> next
= 26[[:space:]]*twice = store(i, 21);
> next
= 27[[:space:]]*i = i + 1;
> print twice
= \$[0-9]* = 42
> print mark
= \$[0-9]* = 120 'x'
> print i
= \$[0-9]* = 1
> print grade
= \$[0-9]* = 66 'B'
> print count
= \$[0-9]* = 1
> print big
= \$[0-9]* = 40000
> print table[1]
= \$[0-9]* = {key = 21, tag = 66 'B'}
> print table[1].key
= \$[0-9]* = 21
> print last
= \$[0-9]* = (int \*) 0x[0-9a-f]*
> print last == &count
= \$[0-9]* = 1
> print *last
= \$[0-9]* = 1
> next
= 28[[:space:]]*twice = store(i, twice);
> step
= store (slot=2, value=42) at walk\.c:11
= 11[[:space:]]*p = table + 3 \* slot;
> backtrace
= #0  store (slot=2, value=42) at walk\.c:11
= #1  0x[0-9a-f]* in main () at walk\.c:28
> list
= 8[[:space:]]*int store(int slot, int value)
= 13[[:space:]]*p->tag = grade;
= 15[[:space:]]*last = &count;
> print slot
= \$[0-9]* = 2
> print value
= \$[0-9]* = 42
> next
= 12[[:space:]]*p->key = value;
> next
= 13[[:space:]]*p->tag = grade;
> print p->key
= \$[0-9]* = 42
> print p == &table[2]
= \$[0-9]* = 1
> watch count
= Hardware watchpoint 2: count
> continue
= Old value = 1
= New value = 2
= store (slot=2, value=42) at walk\.c:15
> finish
= 0x[0-9a-f]* in main () at walk\.c:28
> next
= 29[[:space:]]*return twice;
> print twice
= \$[0-9]* = 84
> delete
> continue
= \[Inferior 1 (Remote target) exited with code 0124\]
SESSION

{
    echo "set osabi none"
    echo "set architecture i8086"
    echo "file walk.elf"
    echo "target remote 127.0.0.1:$port"
    n=0
    while IFS= read -r line; do
        case $line in
        "> "*)
            n=$((n + 1))
            printf 'echo @@%s\\n\n' "$n"
            echo "${line#> }"
            ;;
        esac
    done <session.txt
} >commands.gdb
timeout 60 gdb -batch -nx -x commands.gdb >gdb.out 2>&1
wait "$server"
status=$?
server=

failed=0
n=0
command=
while IFS= read -r line; do
    case $line in
    "> "*)
        n=$((n + 1))
        command=${line#> }
        awk -v n="$n" '/^@@[0-9]*$/ { at = substr($0, 3); next } at == n' gdb.out >answer.txt
        ;;
    "= "*)
        if ! grep -q -x -- "${line#= }" answer.txt; then
            echo "after \"$command\" expected a line: ${line#= }"
            echo "gdb answered:"
            sed 's/^/    /' answer.txt
            failed=1
        fi
        ;;
    esac
done <session.txt
# The breakpoint's address is where the stop's EIP is.
at=$(sed -n 's/^Breakpoint 1 at \(0x[0-9a-f]*\): .*/\1/p' gdb.out)
grep -q "^eip  *$at " gdb.out || { echo "eip is not the breakpoint's address $at"; failed=1; }
[ "$status" -eq 84 ] || { echo "veltarun ended with $status, not the program's 84"; failed=1; }
if [ "$failed" -ne 0 ]; then
    echo "--- gdb:"; cat gdb.out; echo "--- veltarun:"; cat run.err
fi
exit $failed
