#!/bin/sh
# veltarun --gdb driven by gdb -batch on a program built without debug information, by address:
# the registers at the start, a breakpoint on main's first instruction (from the map file), a
# single step over its PUSH BP, a memory read, and the end of the program.
# Usage: gdb_batch.sh TREE SOURCE_DIR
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
cp "$source_dir/tests/debug/fixtures/session.c" . || exit 1
timeout 60 "$tree/bin/veltacc" -q session.c session.asm &&
    timeout 60 "$tree/bin/veltaas" session.asm session.obj &&
    timeout 60 "$tree/bin/veltald" -m session.map -o session.com "$tree/lib/start.obj" session.obj \
        "$tree/lib/clib.lib" || exit 1
for made in session.dbg session.elf; do
    [ ! -e "$made" ] || { echo "$made written without debug information"; exit 1; }
done
main=$(sed -n 's/^ *\([0-9A-F]*\)H *_main .*/\1/p' session.map)
[ -n "$main" ] || { echo "no _main in session.map"; exit 1; }
main_hex=$(printf '0x%x' "0x$main")
step_hex=$(printf '0x%x' $((0x$main + 1)))

timeout 60 "$tree/bin/veltarun" --max-instructions 5000000 --gdb 0 session.com >run.out 2>run.err &
server=$!
port=
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    port=$(sed -n 's/^veltarun: waiting for gdb on 127\.0\.0\.1:\([0-9]*\)$/\1/p' run.err)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "veltarun did not listen:"; cat run.err; exit 1; }
cat >commands.gdb <<GDB
set architecture i8086
target remote 127.0.0.1:$port
info registers eip
break *$main_hex
continue
info registers eip
stepi
info registers eip
x/1xb $main_hex
continue
GDB
timeout 30 gdb -batch -nx -x commands.gdb >gdb.out 2>&1
wait "$server"
status=$?
server=

failed=0
expect() {
    if ! grep -q -- "$1" gdb.out; then
        echo "expected in gdb's output: $1"
        failed=1
    fi
}
# A .COM starts at 0100h; main's first instruction is PUSH BP (55h, one byte).
expect "^eip *0x100 "
expect "^Breakpoint 1, 0x0*${main_hex#0x} in"
expect "^eip *$main_hex "
expect "^eip *$step_hex "
expect "^$main_hex:[[:space:]]*0x55$"
expect "exited normally"
[ "$status" -eq 0 ] || { echo "veltarun ended with $status"; failed=1; }
if [ "$failed" -ne 0 ]; then
    echo "--- gdb:"; cat gdb.out; echo "--- veltarun:"; cat run.err
fi
exit $failed
