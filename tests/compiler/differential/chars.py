#!/usr/bin/env python3
"""Differential check of chars among words: random expressions and assignments over char,
unsigned char, int and unsigned globals, locals and array elements, with chars on either side
of a word, casts of word results to bytes, and - and ~ on chars, compiled through the whole tool
chain and run in veltarun; what they print is compared with a model of the language's rules:
- a char joins a word widened by its own sign, an unsigned char with zeros, whatever the other
  side is, and so does a char stored into or cast to a word of either kind;
- two chars (or a char and a constant inside its range) added, subtracted or combined bit by bit
  give a byte (unsigned when either is), except when a computed left operand had to wait on the
  stack as a word and stays the left operand; every other operation on chars gives a word of
  the operation's type (unsigned when an operand is unsigned or an unsigned char);
- a cast to a char keeps the low byte; - and ~ of a char give the word of its type.

Usage: chars.py TREE [SEEDS [FIRST]]
"""
import os, random, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from differential import Skip, apply, check, s16  # noqa: E402

M = 0xFFFF
CTYPES = {'c': 'char', 'uc': 'unsigned char', 'i': 'int', 'u': 'unsigned'}


def is_char(t):
    return t in ('c', 'uc')


def widen(t, v):
    """The word of a value of type t (a char's value is its byte)."""
    if t == 'c':
        v &= 0xFF
        return (v - 256 if v & 0x80 else v) & M
    if t == 'uc':
        return v & 0xFF
    return v & M


def word_of(t):
    return {'c': 'i', 'uc': 'u'}.get(t, t)


def result_type(a, b):
    if is_char(a) and is_char(b):
        return 'uc' if 'uc' in (a, b) else 'c'
    return 'u' if 'u' in (a, b) or 'uc' in (a, b) else 'i'


def fits(t, k):
    return -128 <= k <= 127 if t == 'c' else 0 <= k <= 255


class Node:
    """An expression: its text, its type (None: an untyped constant), its value (a char's byte,
    a word's 16 bits, a constant's number) and its form: 'const', 'sym' (a variable), 'elem' (an
    array element) or 'acc' (computed)."""

    def __init__(self, src, t, v, form):
        self.src, self.t, self.v, self.form = src, t, v, form


def constant_type(other, k):
    """An untyped constant takes the other side's type; a char's only when it fits."""
    return word_of(other) if is_char(other) and not fits(other, k) else other


def binary(op, left, right):
    lt = constant_type(right.t, left.v) if left.form == 'const' else left.t
    rt = constant_type(left.t, right.v) if right.form == 'const' else right.t
    lv = left.v & M if left.form == 'const' else left.v
    rv = right.v & M if right.form == 'const' else right.v
    t = result_type(lt, rt)
    # A computed left operand waits on the stack as a word while the right one is computed, or
    # while SI is set for an element. After a computed right operand the two change places,
    # except for a subtraction, so that only then is the word the left operand.
    spilled = left.form == 'acc' and (right.form == 'elem' or (right.form == 'acc' and op == '-'))
    if op in ('+', '-', '&', '|', '^') and is_char(lt) and is_char(rt) and not spilled:
        v, _ = apply(op, lv & 0xFF, 'u', rv & 0xFF, 'u')
        return Node(f"({left.src} {op} {right.src})", t, v & 0xFF, 'acc')
    kind = 'u' if t in ('u', 'uc') else 'i'
    v, vt = apply(op, widen(lt, lv), kind, widen(rt, rv), kind)
    rtype = 'i' if op in ('<', '>', '<=', '>=', '==', '!=') else word_of(t)
    return Node(f"({left.src} {op} {right.src})", rtype, v, 'acc')


def unary(op, x):
    w = widen(x.t, x.v)
    v = (-w if op == '-' else ~w) & M
    return Node(f"({op}{x.src})", word_of(x.t), v, 'acc')


def cast(t, x):
    if is_char(t):
        byte = widen(x.t, x.v) & 0xFF
        keeps = is_char(x.t) and x.form in ('sym', 'elem')
        return Node(f"(({CTYPES[t]}){x.src})", t, byte, x.form if keeps else 'acc')
    keeps = not is_char(x.t) and x.form in ('sym', 'elem', 'acc')
    return Node(f"(({CTYPES[t]}){x.src})", t, widen(x.t, x.v), x.form if keeps else 'acc')


BINARY = ['+', '-', '*', '/', '%', '&', '|', '^', '<<', '>>', '<', '>', '<=', '>=', '==', '!=']
CHAR_EDGE = [-128, -127, -100, -92, -21, -2, -1, 0, 1, 2, 7, 63, 100, 126, 127]
UCHAR_EDGE = [0, 1, 2, 3, 13, 100, 127, 128, 151, 200, 254, 255]
WORD_EDGE = [0, 1, 2, 5, 7, 255, 256, 1000, 0x1234, 32767, -1, -2, -5, -1000, -32768]
CONSTS = [0, 1, 2, 3, 5, 7, 75, 100, 127, 128, 200, 255, 256, 300, 1000, -1, -2, -56, -128, -129, -300]


class Program:
    def __init__(self, rng):
        self.rng = rng
        self.env = {}      # name -> [type, value, form]

    def leaf(self, allow_const=True):
        r = self.rng
        if allow_const and r.random() < 0.2:
            k = r.choice(CONSTS)
            return Node(str(k), None, k, 'const')
        name = r.choice(sorted(self.env))
        t, v, form = self.env[name]
        return Node(name, t, v, form)

    def expr(self, depth):
        r = self.rng
        if depth == 0 or r.random() < 0.25:
            return self.leaf()
        kind = r.random()
        if kind < 0.15:
            x = self.expr(depth - 1)
            if x.form == 'const':
                x = self.leaf(False)
            return unary(r.choice('-~'), x)
        if kind < 0.3:
            x = self.expr(depth - 1)
            if x.form == 'const':
                x = self.leaf(False)
            return cast(r.choice(sorted(CTYPES)), x)
        op = r.choice(BINARY)
        left, right = self.expr(depth - 1), self.expr(depth - 1)
        if left.form == 'const' and (right.form == 'const' or op in ('<<', '>>')):
            left = self.leaf(False)
        if op in ('<<', '>>'):
            right = binary('&', right, Node('7', None, 7, 'const')) if right.form != 'const' else \
                Node(str(right.v & 7), None, right.v & 7, 'const')
        return binary(op, left, right)

    def store(self, name, value):
        t = self.env[name][0]
        self.env[name][1] = widen(value.t, value.v) & (0xFF if is_char(t) else M) if value.form != 'const' \
            else value.v & (0xFF if is_char(t) else M)


def char_program(seed):
    rng = random.Random(seed)
    p = Program(rng)
    decls, init = [], []
    for name, t in (('c0', 'c'), ('c1', 'c'), ('u0', 'uc'), ('u1', 'uc'), ('i0', 'i'), ('i1', 'i'),
                    ('w0', 'u'), ('w1', 'u')):
        v = rng.choice(CHAR_EDGE if t == 'c' else UCHAR_EDGE if t == 'uc' else WORD_EDGE)
        decls.append(f"{CTYPES[t]} {name} = {v};")
        p.env[name] = [t, v & (0xFF if is_char(t) else M), 'sym']
    locals_ = ["\tchar lc, ca[3];", "\tunsigned char luc, ua[3];", "\tint li;", "\tunsigned lw;"]
    for name, t, form in (('lc', 'c', 'sym'), ('luc', 'uc', 'sym'), ('li', 'i', 'sym'), ('lw', 'u', 'sym'),
                          ('ca[1]', 'c', 'elem'), ('ua[2]', 'uc', 'elem')):
        v = rng.choice(CHAR_EDGE if t == 'c' else UCHAR_EDGE if t == 'uc' else WORD_EDGE)
        init.append(f"\t{name} = {v};")
        p.env[name] = [t, v & (0xFF if is_char(t) else M), form]
    lines, expect = [], []
    while len(expect) < 100:
        try:
            kind = rng.random()
            if kind < 0.6:
                e = p.expr(rng.randint(1, 3))
                if e.form == 'const':
                    continue
                lines.append(f'\tprintf("%d\\n", {e.src});')
                expect.append(str(s16(widen(e.t, e.v))))
                continue
            target = rng.choice(sorted(p.env))
            e = p.expr(rng.randint(0, 2))
            if kind < 0.8:
                lines.append(f"\t{target} = {e.src};")
                p.store(target, e)
            else:
                op = rng.choice(['+', '-', '*', '/', '%', '&', '|', '^', '<<', '>>'])
                t, v, form = p.env[target]
                if op in ('<<', '>>'):
                    e = binary('&', e, Node('7', None, 7, 'const')) if e.form != 'const' else \
                        Node(str(e.v & 7), None, e.v & 7, 'const')
                result = binary(op, Node(target, t, v, 'sym'), e)
                lines.append(f"\t{target} {op}= {e.src};")
                p.store(target, result)
        except Skip:
            continue
        t, v, _ = p.env[target]
        lines.append(f'\tprintf("%d\\n", {target});')
        expect.append(str(s16(widen(t, v))))
    src = ("#include <stdio.h>\n" + "\n".join(decls) + "\nmain()\n{\n" + "\n".join(locals_) + "\n"
           + "\n".join(init) + "\n" + "\n".join(lines) + "\n\treturn 0;\n}\n")
    return src, expect


def main():
    tree = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    return check(tree, seeds, (("chars", char_program),), first)


if __name__ == "__main__":
    sys.exit(main())
