#!/usr/bin/env python3
"""Differential check of long ?: operands and for increments: random int expressions deep enough
that the code of a conditional operand or of a for increment often passes a byte's reach are
compiled, assembled, linked and run; every program must assemble, and what it prints is compared
with a model of the rules (16-bit wrapping + - *, signed comparisons giving 0 or 1, a && b giving
b when a is not 0 and else 0, a || b giving a when it is not 0 and else b, ?: as in C).

Usage: jumps.py TREE [SEEDS]
"""
import os, random, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from differential import check, s16  # noqa: E402

M = 0xFFFF
VARS = ['a', 'b', 'c']


def ev(e, env):
    kind = e[0]
    if kind == 'k':
        return e[1] & M
    if kind == 'v':
        return env[e[1]]
    if kind == '?':
        return ev(e[2], env) if ev(e[1], env) else ev(e[3], env)
    op, left = e[1], ev(e[2], env)
    if op == '&&':
        return ev(e[3], env) if left else 0
    if op == '||':
        return left if left else ev(e[3], env)
    right = ev(e[3], env)
    if op in ('<', '>', '==', '!='):
        x, y = s16(left), s16(right)
        return int({'<': x < y, '>': x > y, '==': x == y, '!=': x != y}[op])
    return {'+': left + right, '-': left - right, '*': left * right, '&': left & right,
            '|': left | right, '^': left ^ right}[op] & M


def text(e):
    kind = e[0]
    if kind == 'k':
        return f"({e[1]})" if e[1] < 0 else str(e[1])
    if kind == 'v':
        return e[1]
    if kind == '?':
        return f"({text(e[1])} ? {text(e[2])} : {text(e[3])})"
    return f"({text(e[2])} {e[1]} {text(e[3])})"


def gen(rng, depth, names):
    if depth == 0 or rng.random() < 0.2:
        if rng.random() < 0.4:
            return ('k', rng.randint(-9, 20))
        return ('v', rng.choice(names))
    if rng.random() < 0.3:
        return ('?', gen(rng, depth - 1, names), gen(rng, depth - 1, names), gen(rng, depth - 1, names))
    op = rng.choice(['+', '-', '*', '&', '|', '^', '<', '>', '==', '!=', '&&', '||'])
    return ('op', op, gen(rng, depth - 1, names), gen(rng, depth - 1, names))


def fits_line(e):
    return len(text(e)) < 200  # source lines hold 249 characters


def jump_program(seed):
    rng = random.Random(seed)
    env = {n: rng.randint(-50, 50) & M for n in VARS}
    lines, expect = [], []
    while len(lines) < 30:
        if rng.random() < 0.6:
            e = gen(rng, rng.randint(3, 6), VARS)
            if not fits_line(e):
                continue
            lines.append(f'\tprintf("%d\\n", {text(e)});')
            expect.append(str(s16(ev(e, env))))
        else:
            # The increment is a long expression of x and i; the body adds i to y.
            count = rng.randint(0, 4)
            e = gen(rng, rng.randint(3, 6), VARS + ['x', 'i'])
            if not fits_line(e):
                continue
            local = dict(env, x=0, i=0)
            y = 0
            while s16(local['i']) < count:
                y = (y + local['i']) & M
                local['x'] = ev(e, local)
                local['i'] = (local['i'] + 1) & M
            lines.append("\tx = 0;\n\ty = 0;")
            lines.append(f"\tfor (i = 0; i < {count}; x = {text(e)}, i++)\n\t\ty = y + i;")
            lines.append('\tprintf("%d %d\\n", x, y);')
            expect.append(f"{s16(local['x'])} {s16(y)}")
    head = ["#include <stdio.h>"] + [f"int {n} = {s16(env[n])};" for n in VARS]
    body = ["main()", "{", "\tint x, y, i;"] + lines + ["\treturn 0;", "}"]
    return "\n".join(head + body) + "\n", expect


def main():
    tree = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    return check(tree, seeds, (("jumps", jump_program),))


if __name__ == "__main__":
    sys.exit(main())
