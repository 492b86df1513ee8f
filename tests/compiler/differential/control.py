#!/usr/bin/env python3
"""Differential check of compiled control flow: random nests of if/else, while, do, for and
switch with break, continue and early return, over int locals, are compiled through the whole
tool chain and run in veltarun; the lines they print are compared with a direct interpretation
of the same program. Loop counters are kept apart from the other variables, so every loop ends.

Usage: control.py TREE [SEEDS]
"""
import os, random, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from differential import check, s16  # noqa: E402

M = 0xFFFF
VARS = ['a', 'b', 'c']


class Break(Exception): pass
class Continue(Exception): pass
class Return(Exception): pass


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.counters = 0

    def value(self):
        r = self.rng
        if r.random() < 0.4:
            return ('k', r.randint(-5, 20))
        if r.random() < 0.5:
            return ('v', r.choice(VARS))
        op = r.choice(['+', '-', '*', '&', '|', '^'])
        return ('op', op, ('v', r.choice(VARS)), ('k', r.randint(-5, 20)) if r.random() < 0.5 else ('v', r.choice(VARS)))

    def cond(self):
        r = self.rng
        kind = r.random()
        rel = ('rel', r.choice(['<', '>', '<=', '>=', '==', '!=']), self.value(), self.value())
        if kind < 0.15:
            return ('not', rel)
        if kind < 0.3:
            return (r.choice(['&&', '||']), rel, ('rel', r.choice(['<', '>', '==']), self.value(), self.value()))
        return rel

    def new_counter(self):
        self.counters += 1
        return f"k{self.counters}"

    def stmt(self, depth, in_loop, in_switch):
        r = self.rng
        choices = ['assign', 'assign', 'print']
        if depth > 0:
            choices += ['if', 'while', 'for', 'do', 'switch', 'block']
        if in_loop:
            choices += ['break', 'continue']
        elif in_switch:
            choices += ['break']
        if r.random() < 0.03:
            choices.append('return')
        kind = r.choice(choices)
        if kind == 'assign':
            return ('assign', r.choice(VARS), self.value())
        if kind == 'print':
            return ('print', self.value())
        if kind in ('break', 'continue', 'return'):
            # Guarded, so the code after it stays reachable in most runs.
            return ('if', self.cond(), (kind,), None)
        if kind == 'if':
            return ('if', self.cond(), self.stmt(depth - 1, in_loop, in_switch),
                    self.stmt(depth - 1, in_loop, in_switch) if r.random() < 0.5 else None)
        if kind == 'block':
            return ('block', [self.stmt(depth - 1, in_loop, in_switch) for _ in range(r.randint(0, 3))])
        if kind == 'switch':
            cases, used = [], set()
            for _ in range(r.randint(1, 4)):
                v = r.randint(-2, 5)
                if v in used:
                    continue
                used.add(v)
                cases.append((v, [self.stmt(depth - 1, in_loop, True) for _ in range(r.randint(0, 2))]
                              + ([('break',)] if r.random() < 0.7 else [])))
            default = [self.stmt(depth - 1, in_loop, True)] if r.random() < 0.5 else None
            return ('switch', self.value(), cases, default)
        k = self.new_counter()
        n = r.randint(0, 4)
        body = [self.stmt(depth - 1, True, False) for _ in range(r.randint(1, 3))]
        return (kind, k, n, body)


def c_value(e):
    if e[0] == 'k':
        return str(e[1]) if e[1] >= 0 else f"({e[1]})"
    if e[0] == 'v':
        return e[1]
    return f"({c_value(e[2])} {e[1]} {c_value(e[3])})"


def c_cond(e):
    if e[0] == 'rel':
        return f"{c_value(e[2])} {e[1]} {c_value(e[3])}"
    if e[0] == 'not':
        return f"!({c_cond(e[1])})"
    return f"({c_cond(e[1])}) {e[0]} ({c_cond(e[2])})"


def c_stmt(s, ind):
    t = "\t" * ind
    k = s[0]
    if k == 'assign':
        return [f"{t}{s[1]} = {c_value(s[2])};"]
    if k == 'print':
        return [f'{t}printf("%d\\n", {c_value(s[1])});']
    if k in ('break', 'continue'):
        return [f"{t}{k};"]
    if k == 'return':
        return [f"{t}return;"]
    if k == 'if':
        if s[3] is None:
            return [f"{t}if ({c_cond(s[1])})"] + c_stmt(s[2], ind + 1)
        # Braces keep an inner if from taking this else.
        return ([f"{t}if ({c_cond(s[1])}) {{"] + c_stmt(s[2], ind + 1) + [f"{t}}} else"]
                + c_stmt(s[3], ind + 1))
    if k == 'block':
        out = [f"{t}{{"]
        for x in s[1]:
            out += c_stmt(x, ind + 1)
        return out + [f"{t}}}"]
    if k == 'switch':
        out = [f"{t}switch ({c_value(s[1])}) {{"]
        for v, body in s[2]:
            out.append(f"{t}case {v}:" if v >= 0 else f"{t}case -{-v}:")
            for x in body:
                out += c_stmt(x, ind + 1)
        if s[3] is not None:
            out.append(f"{t}default:")
            for x in s[3]:
                out += c_stmt(x, ind + 1)
        return out + [f"{t}}}"]
    _, ctr, n, body = s
    inner = []
    for x in body:
        inner += c_stmt(x, ind + 1)
    # The counter's reset and the loop form one statement, also as the branch of an if.
    if k == 'while':
        return [f"{t}{{", f"{t}{ctr} = 0;", f"{t}while ({ctr} < {n}) {{", f"{t}\t{ctr}++;"] + inner + [f"{t}}}", f"{t}}}"]
    if k == 'do':
        return [f"{t}{{", f"{t}{ctr} = 0;", f"{t}do {{", f"{t}\t{ctr}++;"] + inner + [f"{t}}} while ({ctr} < {n});", f"{t}}}"]
    return [f"{t}for ({ctr} = 0; {ctr} < {n}; {ctr}++) {{"] + inner + [f"{t}}}"]


def ev(e, env):
    if e[0] == 'k':
        return e[1] & M
    if e[0] == 'v':
        return env[e[1]]
    a, b = ev(e[2], env), ev(e[3], env)
    return {'+': a + b, '-': a - b, '*': a * b, '&': a & b, '|': a | b, '^': a ^ b}[e[1]] & M


def truth(e, env):
    if e[0] == 'rel':
        # Two int constants are folded, and folding compares as the code would: signed.
        x, y = s16(ev(e[2], env)), s16(ev(e[3], env))
        return {'<': x < y, '>': x > y, '<=': x <= y, '>=': x >= y, '==': x == y, '!=': x != y}[e[1]]
    if e[0] == 'not':
        return not truth(e[1], env)
    if e[0] == '&&':
        return truth(e[1], env) and truth(e[2], env)
    return truth(e[1], env) or truth(e[2], env)


def ex(s, env, out):
    k = s[0]
    if k == 'assign':
        env[s[1]] = ev(s[2], env)
    elif k == 'print':
        out.append(str(s16(ev(s[1], env))))
    elif k == 'break':
        raise Break
    elif k == 'continue':
        raise Continue
    elif k == 'return':
        raise Return
    elif k == 'if':
        if truth(s[1], env):
            ex(s[2], env, out)
        elif s[3] is not None:
            ex(s[3], env, out)
    elif k == 'block':
        for x in s[1]:
            ex(x, env, out)
    elif k == 'switch':
        v = s16(ev(s[1], env))
        bodies = [body for _, body in s[2]] + ([s[3]] if s[3] is not None else [])
        labels = [cv for cv, _ in s[2]]
        start = labels.index(v) if v in labels else (len(labels) if s[3] is not None else None)
        if start is not None:
            try:
                for body in bodies[start:]:
                    for x in body:
                        ex(x, env, out)
            except Break:
                pass
    else:
        _, ctr, n, body = s
        env[ctr] = 0
        first = True
        while True:
            if k in ('while', 'for') and not env[ctr] < n:
                break
            if k in ('while', 'do'):
                env[ctr] += 1
            try:
                for x in body:
                    ex(x, env, out)
            except Break:
                break
            except Continue:
                pass
            if k == 'for':
                env[ctr] += 1
            if k == 'do' and not env[ctr] < n:
                break
            first = False


def program(seed):
    rng = random.Random(seed)
    funcs, calls, expect = [], [], []
    for f in range(8):
        g = Gen(rng)
        body = [g.stmt(3, False, False) for _ in range(rng.randint(2, 5))]
        init = {v: rng.randint(-10, 10) & M for v in VARS}
        env = dict(init)
        out = []
        try:
            for s in body:
                ex(s, env, out)
        except Return:
            pass
        expect += out
        lines = [f"f{f}(a, b, c)", "int a;", "int b;", "int c;", "{"]
        lines += [f"\tint k{i};" for i in range(1, g.counters + 1)]
        for s in body:
            lines += c_stmt(s, 1)
        lines.append("}")
        funcs.append("\n".join(lines))
        calls.append(f"\tf{f}({s16(init['a'])}, {s16(init['b'])}, {s16(init['c'])});")
    src = "#include <stdio.h>\n" + "\n".join(funcs) + "\nmain()\n{\n" + "\n".join(calls) + "\n\treturn 0;\n}\n"
    return src, expect


def main():
    tree = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    return check(tree, seeds, (("control", program),))


if __name__ == "__main__":
    sys.exit(main())
