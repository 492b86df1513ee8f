#!/usr/bin/env python3
"""Bytes an editor sends to a terminal (80 x 25 unless given another size) for one action.

Each editor runs on its own pseudo-terminal (TERM=xterm-256color) of the size given, on the same
60 KB C source. Before every measured action the cursor is put in place and the output is
drained; the measured figure is every byte read from the terminal after the action's keys until
the output has been quiet for QUIET seconds.

Usage: pty_bytes.py TAMRIDE VTDIR WORKDIR [COLUMNSxROWS]
Prints one table row per action and editor, then the ratio to the better of nano and vim.
"""
import os
import pty
import select
import shutil
import signal
import struct
import sys
import fcntl
import termios
import time

QUIET = 0.25
ROWS, COLS = 25, 80  # set from the command line

UP, DOWN, RIGHT = b"\x1b[A", b"\x1b[B", b"\x1b[C"
HOME, END, PGDN = b"\x1b[H", b"\x1b[F", b"\x1b[6~"


def make_source(path):
    lines, size, i = [], 0, 0
    while size < 60000:
        line = "    x%d = compute(a%d, b%d) + %d; /* line %d */" % (i, i, i, i * 7, i)
        lines.append(line)
        size += len(line) + 1
        i += 1
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Session:
    def __init__(self, argv, cwd, env):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))

    def drain(self, quiet=QUIET, limit=5.0):
        """Reads until nothing came for `quiet` seconds; returns the byte count."""
        total, start = 0, time.monotonic()
        while time.monotonic() - start < limit:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                break
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            total += len(data)
        return total

    def send(self, keys):
        os.write(self.fd, keys)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def measure(name, argv, cwd, env, setup, end_of_file):
    s = Session(argv, cwd, env)
    s.drain(quiet=1.0)
    for keys in setup:
        s.send(keys)
        s.drain()
    results = {}

    def step(position, action, label):
        for keys in position:
            s.send(keys)
            s.drain()
        s.send(action)
        results[label] = s.drain()

    step([DOWN] * 4 + [END], b"x", "type at end of line")
    step([DOWN, HOME] + [RIGHT] * 10, b"y", "type mid-line")
    step([], DOWN, "cursor move (Down)")
    step([], PGDN, "PgDn")
    step([], end_of_file, "whole window (end of file)")
    s.close()

    # Down at the bottom row scrolls one line: five Downs more than the terminal has rows put the
    # cursor there in every editor (each shows fewer text rows than that).
    s = Session(argv, cwd, env)
    s.drain(quiet=1.0)
    for keys in setup:
        s.send(keys)
        s.drain()
    for _ in range(ROWS + 5):
        s.send(DOWN)
        s.drain(quiet=0.05)
    s.drain()
    s.send(DOWN)
    results["one-line scroll (Down at bottom)"] = s.drain()
    s.close()
    return results


def walk(argv, cwd, env, setup, keys=1000):
    """Bytes per key of a walk of `keys` Downs from the top of a 10,000-line file, each key sent
    when the output of the one before has settled."""
    s = Session(argv, cwd, env)
    s.drain(quiet=1.0)
    for k in setup:
        s.send(k)
        s.drain()
    total = 0
    for _ in range(keys):
        s.send(DOWN)
        total += s.drain(quiet=0.03)
    s.close()
    return total / keys


def main():
    global ROWS, COLS
    tamride, vtdir, work = (os.path.abspath(p) for p in sys.argv[1:4])
    if len(sys.argv) > 4:
        COLS, ROWS = (int(n) for n in sys.argv[4].split("x"))
    print("terminal of %d x %d" % (COLS, ROWS))
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, TERM="xterm-256color", VTDIR=vtdir, LC_ALL="C.UTF-8")
    env.pop("TMUX", None)
    # The same tamride with its C colouring off (nano and vim run without colours here).
    plain_vt = os.path.join(work, "vt-plain")
    shutil.rmtree(plain_vt, ignore_errors=True)
    shutil.copytree(vtdir, plain_vt, symlinks=True)
    with open(os.path.join(plain_vt, "DOS.IDE"), "a") as f:
        f.write("SETTINGS HIGHLIGHT 0\n")
    # And without the mark of unsaved changes, which the first change draws once.
    unmarked_vt = os.path.join(work, "vt-unmarked")
    shutil.rmtree(unmarked_vt, ignore_errors=True)
    shutil.copytree(vtdir, unmarked_vt, symlinks=True)
    with open(os.path.join(unmarked_vt, "DOS.IDE"), "a") as f:
        f.write("SETTINGS MODMARK 0\n")
    envs = {"tamride-plain": dict(env, VTDIR=plain_vt), "tamride-unmarked": dict(env, VTDIR=unmarked_vt)}
    editors = {}
    for name, argv, setup, eof in [
        ("tamride", [tamride, "C=DOS", "big.c"], [], b"\x1b[6;5~"),  # Ctrl+PgDn: EOF
        ("tamride-plain", [tamride, "C=DOS", "big.c"], [], b"\x1b[6;5~"),
        ("tamride-unmarked", [tamride, "C=DOS", "big.c"], [], b"\x1b[6;5~"),
        ("nano", ["nano", "--ignorercfiles", "big.c"], [], b"\x1b/"),  # M-/: last line
        ("vim", ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "big.c"], [b"i"], b"\x1b[1;5F"),
        # The peers with their own C colouring, for the coloured tamride.
        ("nano-c", ["nano", "--rcfile=/usr/share/nano/c.nanorc", "big.c"], [], b"\x1b/"),
        ("vim-c", ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-c", "syntax on", "big.c"], [b"i"],
         b"\x1b[1;5F"),
    ]:
        if shutil.which(argv[0]) is None and not os.path.exists(argv[0]):
            print("%s: not installed, skipped" % name)
            continue
        d = os.path.join(work, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        make_source(os.path.join(d, "big.c"))
        editor_env = envs.get(name, env)
        editors[name] = measure(name, argv, d, editor_env, setup, eof)
        if name == "tamride-unmarked":
            continue
        with open(os.path.join(d, "walk.c"), "w") as f:
            f.write("".join("int v%d = %d; /* walk */\n" % (i, i) for i in range(10000)))
        walk_argv = argv[:-1] + ["walk.c"]
        editors[name]["1,000-key Down walk, per key"] = walk(walk_argv, d, editor_env, setup)

    actions = list(editors["tamride"].keys()) if "tamride" in editors else list(next(iter(editors.values())).keys())
    names = ("tamride", "tamride-plain", "nano", "vim")
    print("%-34s %9s %9s %9s %9s %12s %12s" % ("bytes sent for", "tamride", "(no colour)", "nano", "vim",
                                                "ratio", "(no colour)"))
    worst = {"tamride": 0.0, "tamride-plain": 0.0}
    for a in actions:
        row = [editors.get(e, {}).get(a) for e in names]
        peers = [v for v in row[2:] if v is not None]
        best = min(peers) if peers else None
        ratios = []
        for e, v in zip(names[:2], row[:2]):
            ratio = (v / best) if best and v is not None else float("nan")
            if best and v is not None:
                worst[e] = max(worst[e], ratio)
            ratios.append(ratio)
        print("%-34s %9s %9s %9s %9s %12.2f %12.2f" % (
            a, *[("-" if v is None else ("%.1f" % v if isinstance(v, float) else v)) for v in row], *ratios))
    print("worst ratio to the better of nano and vim: %.2f, with colouring off %.2f (target: at most 1.00)"
          % (worst["tamride"], worst["tamride-plain"]))
    if "tamride" in editors and "tamride-unmarked" in editors:
        first = "type at end of line"
        print("%-34s %9s %9s  (the first change draws the * of SETTINGS MODMARK)" % (
            first + ", no mark", editors["tamride-unmarked"][first], editors["tamride"][first]))
        same = [a for a in editors["tamride-unmarked"] if a != first and editors["tamride-unmarked"][a] != editors["tamride"][a]]
        print("other actions without the mark: %s" % ("the same bytes" if not same else "differ: " + ", ".join(same)))
    coloured = [e for e in ("nano-c", "vim-c") if e in editors]
    if "tamride" in editors and coloured:
        print("%-34s %9s %9s %9s %12s" % ("bytes sent, all colouring C", "tamride", "nano-c", "vim-c", "ratio"))
        worst_c = 0.0
        for a in actions:
            peers = [editors[e][a] for e in coloured]
            ratio = editors["tamride"][a] / min(peers) if min(peers) else float("nan")
            worst_c = max(worst_c, ratio)
            print("%-34s %9s %9s %9s %12.2f" % (a, *[("-" if e not in editors else (
                "%.1f" % editors[e][a] if isinstance(editors[e][a], float) else editors[e][a]))
                for e in ("tamride", "nano-c", "vim-c")], ratio))
        print("worst ratio of coloured tamride to the better of coloured nano and vim: %.2f" % worst_c)
    # The window actions repaint every text row, and the editors show different numbers of them:
    # tamride two fewer than the terminal's rows (top line and lower window), nano four (title,
    # status, two help lines), vim one (command line).
    rows = {"tamride": ROWS - 2, "tamride-plain": ROWS - 2, "nano": ROWS - 4, "vim": ROWS - 1}
    print("%-34s %9s %9s %9s %9s" % ("bytes per text row for", *names))
    for a in ("PgDn", "whole window (end of file)"):
        row = [editors[e][a] / rows[e] if e in editors else None for e in names]
        print("%-34s %9s %9s %9s %9s" % (a, *[("-" if v is None else "%.1f" % v) for v in row]))


if __name__ == "__main__":
    main()
