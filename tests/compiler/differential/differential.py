#!/usr/bin/env python3
"""Differential check of compiled arithmetic: random expressions and assignment sequences over
int and unsigned globals, locals (also through a pointer), parameters and array elements are
compiled with veltacc, assembled, linked and run in veltarun; what they print is compared with a
model of the language's 16-bit rules (wrapping + - *, signed or unsigned / % and comparisons
chosen by the operand types, logical >>, the low byte kept by a store into a char and widened by
its signedness), members of structures and unions reached by name, element and pointer, and
char and unsigned char with constants inside and outside their range and casts between the four
integer types.
Seeds are fixed, so every run checks the same programs.

Usage: differential.py TREE [SEEDS]   (TREE is the product tree with bin/ and lib/)
"""
import os, random, subprocess, sys, tempfile

M = 0xFFFF


def s16(x):
    x &= M
    return x - 0x10000 if x & 0x8000 else x


class Skip(Exception):
    """A combination the model leaves out: division by zero, and the quotients of magnitude 32768,
    which an 8086's IDIV cannot give (-32768 / 1 faults there as -32768 / -1 does)."""


OPS = ['+', '-', '*', '/', '%', '&', '|', '^', '<<', '>>', '<', '>', '<=', '>=', '==', '!=']


def apply(op, a, at, b, bt):
    t = 'u' if 'u' in (at, bt) else 'i'
    if op == '+': v = a + b
    elif op == '-': v = a - b
    elif op == '*': v = a * b
    elif op in ('/', '%'):
        if t == 'u':
            if b == 0: raise Skip
            v = a // b if op == '/' else a % b
        else:
            sa, sb = s16(a), s16(b)
            if sb == 0 or (sa == -32768 and sb in (1, -1)): raise Skip
            q = abs(sa) // abs(sb)
            if (sa < 0) != (sb < 0): q = -q
            v = q if op == '/' else sa - q * sb
    elif op == '&': v = a & b
    elif op == '|': v = a | b
    elif op == '^': v = a ^ b
    elif op == '<<': v = a << b
    elif op == '>>': v = a >> b          # always the logical shift
    else:
        x, y = (a, b) if t == 'u' else (s16(a), s16(b))
        v = int({'<': x < y, '>': x > y, '<=': x <= y, '>=': x >= y, '==': x == y, '!=': x != y}[op])
        t = 'i'                            # comparisons give int
    return v & M, t


class Program:
    def __init__(self, rng):
        self.rng = rng

    def leaf(self, env):
        if self.rng.random() < 0.15:
            k = self.rng.randint(0, 9)
            return (str(k), None, k)       # an untyped constant takes the other side's type
        name = self.rng.choice(sorted(env))
        t, v = env[name]
        return (self.source(name), t, v)

    @staticmethod
    def source(name):
        if name.startswith('arr'):
            return f"arr[{name[3]}]"
        if name.startswith('g') and name[1:].isdigit():
            return f"g[{name[1]}]"
        return name

    def expr(self, env, depth):
        if depth == 0 or self.rng.random() < 0.3:
            return self.leaf(env)
        op = self.rng.choice(OPS)
        left, right = self.expr(env, depth - 1), self.expr(env, depth - 1)
        if left[1] is None and right[1] is None:
            name = sorted(env)[0]
            right = (self.source(name), env[name][0], env[name][1])
        lt, rt = left[1] or right[1], right[1] or left[1]
        b, rsrc = right[2], right[0]
        if op in ('<<', '>>'):
            rsrc, b = f"({right[0]} & 7)", b & 7
        v, t = apply(op, left[2], lt, b, rt)
        return (f"({left[0]} {op} {rsrc})", t, v)


def expression_program(seed):
    """printf of random expressions over initialised globals."""
    rng = random.Random(seed)
    p = Program(rng)
    edge = [0, 1, 2, -1, -2, 7, 100, -100, 32767, -32768, 255, 256, 1000, -1000, 12345, -12345]
    env = {n: ('i', rng.choice(edge + [rng.randint(-32768, 32767)]) & M) for n in 'abcd'}
    env.update({n: ('u', rng.choice([0, 1, 2, 65535, 40000, 32768, 300, 7, rng.randint(0, 65535)])) for n in 'uv'})
    lines, expect = [], []
    while len(lines) < 100:
        try:
            e = p.expr(env, rng.randint(1, 3))
        except Skip:
            continue
        if e[1] is None:
            continue
        lines.append(f'\tprintf("%d\\n", {e[0]});')
        expect.append(str(s16(e[2])))
    head = ["#include <stdio.h>"]
    head += [f"int {n} = {s16(env[n][1])};" for n in 'abcd']
    head += [f"unsigned {n} = {env[n][1]};" for n in 'uv']
    return "\n".join(head + ["main()", "{"] + lines + ["\treturn 0;", "}"]) + "\n", expect


def assignment_program(seed):
    """Functions with old-style parameters, locals and arrays running assignment sequences."""
    rng = random.Random(seed)
    p = Program(rng)
    funcs, calls, expect = [], [], []
    while len(funcs) < 30:
        try:
            env = {'p': ('i', rng.randint(-32768, 32767) & M),
                   'q': ('u', rng.choice([0, 1, 7, 40000, 65535, rng.randint(0, 65535)])),
                   'g1': ('i', 0), 'g2': ('i', 0)}
            body = ["\tg[1] = 0;", "\tg[2] = 0;", "\tpx = &x;"]
            for n, t in (('x', 'i'), ('y', 'u'), ('arr0', 'i'), ('arr1', 'i'), ('arr2', 'i'), ('arr3', 'i')):
                v = rng.randint(-30000, 30000) & M if t == 'i' else rng.randint(0, 65535)
                env[n] = (t, v)
                body.append(f"\t{p.source(n)} = {s16(v) if t == 'i' else v};")
            for _ in range(rng.randint(2, 6)):
                target = rng.choice(['x', 'y', 'arr0', 'arr1', 'arr2', 'arr3', 'g1', 'g2'])
                tt, tv = env[target]
                kind = rng.random()
                # x is also reached through a pointer to it.
                tsrc = p.source(target)
                if target == 'x':
                    tsrc = rng.choice(['x', '(*px)', 'px[0]'])
                if kind < 0.15:
                    body.append(f"\t{tsrc}++;")
                    env[target] = (tt, (tv + 1) & M)
                    continue
                if kind < 0.25:
                    body.append(f"\t--{tsrc};")
                    env[target] = (tt, (tv - 1) & M)
                    continue
                e = p.expr(env, rng.randint(0, 2))
                if kind < 0.55:
                    body.append(f"\t{tsrc} = {e[0]};")
                    env[target] = (tt, e[2])
                    continue
                op = rng.choice(['+', '-', '*', '/', '%', '&', '|', '^', '<<', '>>'])
                b, esrc = e[2], e[0]
                if op in ('<<', '>>'):
                    esrc, b = f"({e[0]} & 7)", b & 7
                v, _ = apply(op, tv, tt, b, e[1] or tt)
                body.append(f"\t{tsrc} {op}= {esrc};")
                env[target] = (tt, v)
            res = p.expr(env, 2)
            # Stores into char objects keep the low byte; loads widen by the char's signedness.
            narrow = p.expr(env, 1)
        except Skip:
            continue
        k = len(funcs)
        low = narrow[2] & 0xFF
        body.append(f"\tch = {narrow[0]};\n\tuc = {narrow[0]};")
        body.append(f'\tprintf("%d %d %d %d %d %d %d %d\\n", x, y, arr[1], arr[3], g[2], {res[0]}, ch, uc);')
        expect.append(" ".join(str(s16(env[n][1])) for n in ('x', 'y', 'arr1', 'arr3', 'g2'))
                      + f" {s16(res[2])} {low - 256 if low & 0x80 else low} {low}")
        funcs.append(f"t{k}(p, q)\nint p;\nunsigned q;\n{{\n\tint x;\n\tunsigned y;\n\tint arr[4];\n"
                     "\tchar ch;\n\tunsigned char uc;\n\tint *px;\n"
                     + "\n".join(body) + "\n\treturn p + q;\n}\n")
        calls.append(f"\tt{k}({s16(env['p'][1])}, {env['q'][1]});")
    src = "#include <stdio.h>\nint g[4];\n" + "\n".join(funcs) + "main()\n{\n" + "\n".join(calls) + "\n\treturn 0;\n}\n"
    return src, expect


def struct_program(seed):
    """Stores and loads of structure and union members: by name, through an array element and
    through a pointer, whose arithmetic counts bytes (so rp + 6 is the second record)."""
    rng = random.Random(seed)
    fields = [('a', 'i'), ('c', 'c'), ('b', 'i'), ('d', 'uc')]
    objects = ['one', 'recs[0]', 'recs[1]', 'recs[2]']
    store = {(o, f): 0 for o in objects for f, _ in fields}
    kinds = dict(fields)
    lines = ["\trp = recs;"]
    for _ in range(40):
        o, (f, t) = rng.choice(objects), rng.choice(fields)
        spelled = o
        if o == 'recs[0]' and rng.random() < 0.5:
            spelled = 'rp->'
        elif o == 'recs[1]' and rng.random() < 0.5:
            spelled = '(rp + 6)->'
        target = spelled + f if spelled.endswith('->') else f"{spelled}.{f}"
        if rng.random() < 0.5:
            # A constant stored into a char is written as a byte immediate: keep it a byte.
            v = rng.randint(-128, 255) if kinds[f] in ('c', 'uc') else rng.randint(-32768, 32767)
            lines.append(f"\t{target} = {v};")
            value = v & M
        else:
            so, sf = rng.choice(objects), rng.choice(['a', 'b'])
            k = rng.randint(0, 9)
            lines.append(f"\t{target} = {so}.{sf} + {k};")
            value = (store[(so, sf)] + k) & M
        store[(o, f)] = value & 0xFF if kinds[f] in ('c', 'uc') else value
    expect = []
    for o in objects:
        lines.append(f'\tprintf("%d %d %d %d\\n", {o}.a, {o}.c, {o}.b, {o}.d);')
        vals = []
        for f, t in fields:
            v = store[(o, f)]
            vals.append(str(v - 256 if t == 'c' and v & 0x80 else s16(v) if t == 'i' else v))
        expect.append(" ".join(vals))
    w = rng.randint(-32768, 32767)
    lines.append(f"\tun.i = {w};")
    lines.append('\tprintf("%d %d %d\\n", un.lo, un.i, sizeof(struct rec));')
    low = w & 0xFF
    expect.append(f"{low - 256 if low & 0x80 else low} {w} 6")
    src = ("#include <stdio.h>\nstruct rec { int a; char c; int b; unsigned char d; } recs[3], one, *rp;\n"
           "union u { int i; char lo; } un;\nmain()\n{\n" + "\n".join(lines) + "\n\treturn 0;\n}\n")
    return src, expect


BYTE_OPS = ['+', '-', '*', '/', '%', '&', '|', '^', '<', '>', '<=', '>=', '==', '!=']
EDGE = {'c': ([-128, -127, -2, -1, 0, 1, 2, 7, 100, 126, 127],
              [128, 129, 200, 255, 256, 300, 1000, 32767, -129, -200, -256, -1000, -32768]),
        'uc': ([0, 1, 2, 7, 100, 127, 128, 200, 254, 255],
               [256, 257, 300, 1000, 32767, -1, -2, -56, -128, -255, -1000, -32768])}


def fits(t, k):
    return -128 <= k <= 127 if t == 'c' else 0 <= k <= 255


def to_type(t, v):
    """The conversion of a 16-bit pattern to int, unsigned, char or unsigned char, as a pattern."""
    if t in ('c', 'uc'):
        low = v & 0xFF
        return (low - 256 if t == 'c' and low & 0x80 else low) & M
    return v & M


def byte_apply(op, t, x, k, const_left):
    """A char (or unsigned char) x combined with the constant k. A constant inside the char's range
    takes its type: + - & | ^ then work on the byte, which is widened by the char's sign after.
    Any other constant, and every other operator, works on words: the char widened by its sign,
    signed or unsigned arithmetic and comparisons by the char's sign."""
    wx = to_type(t, x)
    kk = k & M
    a, b = (kk, wx) if const_left else (wx, kk)
    kind = 'u' if t == 'uc' else 'i'
    if op in ('+', '-', '&', '|', '^') and fits(t, k):
        v, _ = apply(op, a, kind, b, kind)
        return to_type(t, v)
    v, _ = apply(op, a, kind, b, kind)
    return v


CTYPES = {'i': 'int', 'u': 'unsigned', 'c': 'char', 'uc': 'unsigned char'}


def byte_program(seed):
    """char and unsigned char with constants on both sides of their range, compound assignments
    with such constants, and casts between the four integer types."""
    rng = random.Random(seed)
    env = {}
    for n in ('c0', 'c1'):
        env[n] = ('c', rng.choice(EDGE['c'][0]) & M)
    for n in ('u0', 'u1'):
        env[n] = ('uc', rng.choice(EDGE['uc'][0]))
    env['i0'] = ('i', rng.choice([0, 1, -1, 127, 128, 255, 256, 300, -129, 1000, -1000, 32767, -32768]) & M)
    env['w0'] = ('u', rng.choice([0, 1, 255, 256, 300, 40000, 65535, 65280, 32768]))
    head = ["#include <stdio.h>"] + [f"{CTYPES[t]} {n} = {s16(v)};" for n, (t, v) in env.items()]
    lines, expect = [], []
    while len(lines) < 120:
        kind = rng.random()
        name = rng.choice(['c0', 'c1', 'u0', 'u1'])
        t, x = env[name]
        inside = rng.random() < 0.5
        k = rng.choice(EDGE[t][0] if inside else EDGE[t][1])
        if kind < 0.55:
            op = rng.choice(BYTE_OPS + ['<<', '>>'])
            const_left = op not in ('<<', '>>') and rng.random() < 0.4
            if op in ('<<', '>>'):
                k = rng.randint(0, 7)
            try:
                v = byte_apply(op, t, x, k, const_left)
            except Skip:
                continue
            text = f"{k} {op} {name}" if const_left else f"{name} {op} {k}"
            lines.append(f'\tprintf("%d\\n", {text});')
            expect.append(str(s16(v)))
        elif kind < 0.7:
            op = rng.choice(['+', '-', '*', '/', '%', '&', '|', '^'])
            try:
                v = byte_apply(op, t, x, k, False)
            except Skip:
                continue
            env[name] = (t, to_type(t, v))
            lines.append(f'\t{name} {op}= {k};')
            lines.append(f'\tprintf("%d\\n", {name});')
            expect.append(str(s16(env[name][1])))
        else:
            # One or two casts of a variable or a constant.
            if rng.random() < 0.75:
                src = rng.choice(sorted(env))
                st, sv = env[src]
                text, v = src, to_type(st, sv)
            else:
                k = rng.choice([0, 1, -1, 127, 128, 200, 255, 256, 300, -129, -200, 1000, 32767, -32768])
                text, v = str(k), k & M
            for _ in range(rng.randint(1, 2)):
                target = rng.choice(sorted(CTYPES))
                text = f"({CTYPES[target]}){text}"
                v = to_type(target, v)
            lines.append(f'\tprintf("%d\\n", {text});')
            expect.append(str(s16(v)))
    return "\n".join(head + ["main()", "{"] + lines + ["\treturn 0;", "}"]) + "\n", expect


def run(tree, work, name, source):
    bin_ = os.path.join(tree, "bin")
    c, asm, obj, com = (os.path.join(work, name + ext) for ext in (".c", ".asm", ".obj", ".com"))
    with open(c, "w") as f:
        f.write(source)
    steps = [[os.path.join(bin_, "veltacc"), "-q", c, asm],
             [os.path.join(bin_, "veltaas"), asm, obj],
             [os.path.join(bin_, "veltald"), "-o", com, os.path.join(tree, "lib", "start.obj"), obj,
              os.path.join(tree, "lib", "clib.lib")]]
    for step in steps:
        r = subprocess.run(step, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            return None, f"{os.path.basename(step[0])} failed ({r.returncode}): {r.stdout}{r.stderr}"
    # A program that runs away stops at the instruction limit; what it printed is read only up to
    # a megabyte, so a runaway print loop cannot fill memory or the disk.
    with tempfile.TemporaryFile() as out:
        subprocess.run([os.path.join(bin_, "veltarun"), "--max-instructions", "50000000", com],
                       stdout=out, stderr=subprocess.DEVNULL, timeout=60)
        out.seek(0)
        printed = out.read(1 << 20)
    return printed.decode("latin-1").replace("\r", "").splitlines(), None


def check(tree, seeds, makers, first=1):
    """Compiles and runs the programs of every maker for the seeds first..first+SEEDS-1 and
    compares what they print with what the maker's model expects; prints a summary line and
    returns the exit status."""
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for seed in range(first, first + seeds):
            for kind, make in makers:
                name = f"{kind}{seed}"
                source, expect = make(seed)
                seen, error = run(tree, work, name, source)
                if error is None and seen == expect:
                    passed += 1
                    continue
                failed += 1
                print(f"FAIL {name}: {error or ''}")
                if seen is not None:
                    for i, (got, want) in enumerate(zip(seen + [''] * len(expect), expect + [''] * len(seen))):
                        if got != want:
                            print(f"  output line {i + 1}: expected {want!r}, saw {got!r}")
                            break
                with open(os.path.join(os.getcwd(), name + ".c"), "w") as f:
                    f.write(source)
                print(f"  program kept as {name}.c")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def main():
    tree = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    return check(tree, seeds, (("expr", expression_program), ("assign", assignment_program),
                               ("struct", struct_program), ("byte", byte_program)))


if __name__ == "__main__":
    sys.exit(main())
