#!/usr/bin/env python3
"""Differential check of the extended language against gcc: random programs over the integer
types of standard C for a 16-bit target (char, signed and unsigned char, int, unsigned, long,
unsigned long), pointers, arrays, structures and functions are built twice from one expression
tree: once as plain C, compiled with veltacc -x, assembled, linked and run in veltarun; once for
gcc, where every operand is converted to its C type for this target and every result cast back to
it (int16_t, uint16_t, int32_t, uint32_t, int8_t, uint8_t), so that gcc's 32-bit int never stands
in for the 16-bit one: unsigned u = 65535; u + 1 is 0 here, 65536 for gcc without the casts.
Both must print the same lines. A model of the same rules in this script guards the programs
(no division by 0, no quotient the 8086's IDIV cannot give, shift counts below the width) and
checks the gcc side in its turn: a line where the model and gcc differ is a fault of this script.

Feature flags choose what the programs use, so that the check covers what the compiler has:

  int          int and unsigned objects and constants, + - * / % & | ^ << >> (>> of an unsigned
               value, or of a signed one cast to unsigned), unary - and ~, comparisons,
               assignments and op= assignments, ++ and --
  char         char and unsigned char objects, read through a cast to int or unsigned
  schar        signed char objects
  promote      chars used directly in arithmetic, as C promotes them to int; shift counts of
               any type (the type of a shift is its left operand's)
  sar          >> of signed values (C's implementation-defined choice: the sign is kept)
  precedence   only the parentheses C's precedence and grouping need
  logical      && || ! and ?: as values
  const-types  constants typed as C says: 0x8000 to 0xFFFF unsigned (and with long, decimal
               constants above 32767 long)
  usuffix      unsigned constants written with a u suffix (else as a cast of an int constant)
  array        arrays, with constant and computed indexes
  pointer      pointers to objects: *p, p[k] and stores through them
  ptrarith     *(p + k), (sp + k)->m and p - q, which count elements, not bytes
  struct       structure members by ., -> and array element
  struct-values  structure assignment, & of an element of an array of structures, a structure
               passed to a function and returned from it by value, results of such calls as
               arguments of further calls (nested, several in one call) and their members read
               in expressions
  call         functions with prototypes: arguments converted to the parameter types, results
               to the return type
  fnptr        function pointers: assigned, reassigned and called as fp(x) and (*fp)(x)
  long         long and unsigned long objects, constants (with l and ul suffixes), arithmetic,
               printed in two halves
  ldprintf     longs printed with %ld and %lu

Usage: xgcc.py TREE [--features LIST] [--seeds N] [--first K] [--statements N] [--keep DIR]
                    [--known] [--gcc-only] [--ubsan]
  TREE is the product tree with bin/ and lib/. Seeds are fixed: the same arguments check the same
  programs; --statements sets their length. A failing program is kept (as xSEED.c and
  xSEED.gcc.c) in the --keep directory, the current one by default. --known compiles the minimal examples of the differences known today
  and says which of them still differ.
"""
import argparse, os, random, subprocess, sys, tempfile

# type: (spelling in C, spelling for gcc, bits, signed)
TYPES = {
    'c': ('char', 'int8_t', 8, True),
    'sc': ('signed char', 'int8_t', 8, True),
    'uc': ('unsigned char', 'uint8_t', 8, False),
    'i': ('int', 'int16_t', 16, True),
    'u': ('unsigned', 'uint16_t', 16, False),
    'l': ('long', 'int32_t', 32, True),
    'ul': ('unsigned long', 'uint32_t', 32, False),
}
CHARS = ('c', 'sc', 'uc')
DEFAULT_FEATURES = ('int,char,schar,promote,sar,precedence,logical,const-types,usuffix,array,pointer,ptrarith,'
                    'struct,struct-values,call,fnptr,long')
ALL_FEATURES = ('int char schar promote sar precedence logical const-types usuffix array pointer '
                'ptrarith struct struct-values call fnptr long ldprintf').split()


class Skip(Exception):
    """An expression whose value C leaves undefined or the 8086 cannot give (a divisor of 0, a
    signed quotient out of range, IDIV's -32768): the generator draws another."""


def wrap(v, t):
    bits, signed = TYPES[t][2], TYPES[t][3]
    v &= (1 << bits) - 1
    return v - (1 << bits) if signed and v >> (bits - 1) else v


def promote(t):
    return 'i' if t in CHARS else t


def usual(a, b):
    """C89's usual arithmetic conversions with 16-bit int and 32-bit long: long holds every
    unsigned int value, so long and unsigned give long."""
    a, b = promote(a), promote(b)
    for t in ('ul', 'l', 'u'):
        if t in (a, b):
            return t
    return 'i'


def gtype(t):
    return TYPES[t][1]


def wide(t):
    """The gcc type an operation of type t is done in without overflow."""
    return 'int32_t' if TYPES[t][3] else 'uint32_t'


PREC = {'*': 13, '/': 13, '%': 13, '+': 12, '-': 12, '<<': 11, '>>': 11, '<': 10, '>': 10,
        '<=': 10, '>=': 10, '==': 9, '!=': 9, '&': 8, '^': 7, '|': 6, '&&': 5, '||': 4}
UNARY, PRIMARY, COND = 15, 16, 3


class Node:
    """One expression: its text for veltacc (with the precedence of its operator), its text for
    gcc (a value of its C type), its type, and its value in an environment."""

    def __init__(self, ours, prec, gcc, t, ev, konst=False):
        self.ours, self.prec, self.gcc, self.t, self.ev = ours, prec, gcc, t, ev
        self.konst = konst      # made of constants alone, so the compiler works it out


def conv(n, t):
    return n.gcc if n.t == t else f"(({gtype(t)}){n.gcc})"


def made(n, *kids):
    """n, marked constant when its operands are; a constant one is worked out at once, since the
    compiler works it out too, also where the program never reaches it."""
    if all(k.konst for k in kids):
        n.konst = True
        n.ev({'mem': {}, 'params': {}})
    return n


def div_guard(x, y, t):
    if y == 0:
        raise Skip
    q = abs(x) // abs(y)
    q = -q if (x < 0) != (y < 0) else q
    if t == 'i' and abs(q) >= 32768:      # IDIV on the 8086 gives -32767 to 32767
        raise Skip
    if t == 'l' and q == 1 << 31:
        raise Skip
    return q


def operate(op, x, y, t):
    """x op y, both already of type t (an operation's type after the conversions)."""
    if op == '+': v = x + y
    elif op == '-': v = x - y
    elif op == '*': v = x * y
    elif op == '/': v = div_guard(x, y, t)
    elif op == '%': v = x - div_guard(x, y, t) * y
    elif op == '&': v = x & y
    elif op == '|': v = x | y
    elif op == '^': v = x ^ y
    elif op == '<<': v = x << y
    elif op == '>>': v = x >> y
    else:
        raise ValueError(op)
    return wrap(v, t)


COMPARE = {'<': lambda a, b: a < b, '>': lambda a, b: a > b, '<=': lambda a, b: a <= b,
           '>=': lambda a, b: a >= b, '==': lambda a, b: a == b, '!=': lambda a, b: a != b}


class Generator:
    def __init__(self, seed, features):
        self.rng = random.Random(seed)
        self.f = features
        self.types = ['i', 'u']
        if 'char' in features:
            self.types += ['c', 'uc']
        if 'schar' in features:
            self.types.append('sc')
        if 'long' in features:
            self.types += ['l', 'ul']
        self.mem = {}          # the model's storage: name, (array, index) or (object, member)
        self.decls, self.gdecls = [], []
        self.scalars = {}      # global and local scalar names -> type
        self.arrays = {}       # name -> (type, length)
        self.pointers = {}     # name -> (type, array, first index)
        self.fields = []       # the structure's members (name, type)
        self.mixed = []        # the members mix_rec takes from its second structure
        self.funcs = []        # (name, return type, [(parameter, type)], body)
        self.fnptrs = {}       # signature -> [pointer names]; pointer name -> function index in mem

    # ---- texts ----

    def par(self, n, need):
        """n's text as an operand that needs precedence `need` or higher."""
        if n.prec >= PRIMARY:
            return n.ours
        if 'precedence' not in self.f or n.prec < need:
            return f"({n.ours})"
        return n.ours

    def const_text(self, v, t):
        """A constant of type t and value v, as C types it."""
        if t in ('l', 'ul'):
            if v < 0:
                return f"-{-v}L", UNARY
            return f"{v}{'UL' if t == 'ul' else 'L'}", PRIMARY
        if t == 'u':
            return (f"{v}u", PRIMARY) if 'usuffix' in self.f else (f"(unsigned){v}", UNARY)
        return (f"-{-v}", UNARY) if v < 0 else (str(v), PRIMARY)

    # ---- leaves ----

    def constant(self):
        r = self.rng
        choice = r.random()
        if 'const-types' in self.f and choice < 0.2:
            # Constants whose C type is not int: 0xFFFF is unsigned, 40000 long.
            if 'long' in self.f and r.random() < 0.5:
                v = r.choice([32768, 40000, 65535, 65536, 100000, 2147483647])
                return Node(str(v), PRIMARY, f"((int32_t){v})", 'l', lambda env: v, True)
            v = r.choice([0x8000, 0xFFFF, 0x9C40, 0xFF00])
            return Node(hex(v), PRIMARY, f"((uint16_t){v})", 'u', lambda env: v, True)
        t = r.choice([x for x in self.types if x not in CHARS])
        edge = {'i': [0, 1, 2, 3, 5, 7, 10, 100, 127, 128, 255, 256, 1000, 12345, 32767, -1, -2, -100, -32767],
                'u': [0, 1, 2, 255, 256, 32767, 32768, 40000, 65535],
                'l': [0, 1, -1, 65535, 65536, 100000, -100000, 2147483647, -2147483647],
                'ul': [0, 1, 65535, 65536, 4294967295, 2147483648]}[t]
        v = r.choice(edge + [wrap(r.getrandbits(TYPES[t][2]), t)])
        if TYPES[t][3] and v == -(1 << (TYPES[t][2] - 1)):
            v += 1      # -32768 is -(32768), a long; -2147483648 an unsigned long
        text, prec = self.const_text(v, t)
        return Node(text, prec, f"(({gtype(t)}){v}{'LL' if abs(v) > 32767 else ''})", t, lambda env: v, True)

    def object_leaf(self, local_params):
        """A variable, a parameter, an array element, a member or an object reached through a
        pointer."""
        r = self.rng
        kinds = ['scalar'] * 4
        if local_params:
            kinds += ['param'] * 6
        if self.arrays:
            kinds += ['array'] * 2
        if self.pointers:
            kinds += ['pointer'] * 2
        if self.fields:
            kinds += ['member'] * 2
        kind = r.choice(kinds)
        if kind == 'param':
            name, t = r.choice(local_params)
            return Node(name, PRIMARY, name, t, lambda env: env['params'][name])
        if kind == 'scalar':
            names = [n for n in sorted(self.scalars) if not (local_params and n.startswith('x_'))]
            name = r.choice(names)
            return Node(name, PRIMARY, name, self.scalars[name], lambda env: env['mem'][name])
        if kind == 'array':
            name = r.choice(sorted(self.arrays))
            t, length = self.arrays[name]
            k = r.randrange(length)
            return Node(f"{name}[{k}]", PRIMARY, f"{name}[{k}]", t, lambda env: env['mem'][(name, k)])
        if kind == 'pointer':
            name = r.choice(sorted(self.pointers))
            t, array, first = self.pointers[name]
            k = r.randrange(self.arrays[array][1] - first)
            if 'ptrarith' in self.f and r.random() < 0.4:
                if r.random() < 0.25:
                    # A difference of pointers counts elements: an int.
                    j = r.randrange(self.arrays[array][1])
                    text = f"&{array}[{j}] - {name}"
                    return Node(text, PREC['-'], f"((int16_t)({text}))", 'i', lambda env: j - first)
                text = f"*({name} + {k})" if k else f"*{name}"
                return Node(text, UNARY, text, t, lambda env: env['mem'][(array, first + k)])
            text = f"{name}[{k}]" if k or r.random() < 0.5 else f"*{name}"
            return Node(text, PRIMARY if '[' in text else UNARY, text, t,
                        lambda env: env['mem'][(array, first + k)])
        m, t = r.choice(self.fields)
        if 'struct-values' in self.f and r.random() < 0.3:
            # A member of a call's structure result: each call's result is its own value.
            text, value = self.struct_value(2, True)
            text = f"{text}.{m}"
            return Node(text, PRIMARY, text, t, lambda env: value(env['mem'])[m])
        obj, spelled = self.struct_object()
        text = spelled + ('' if spelled.endswith('->') else '.') + m
        return Node(text, PRIMARY, text, t, lambda env: env['mem'][(obj, m)])

    def struct_value(self, depth, called=False):
        """A structure-valued expression of objects, pass_rec and mix_rec calls: its text and a
        function giving its members from the model's storage."""
        r = self.rng
        spell = {'s1': 's1', 's2': 's2', 'sa0': 'sa[0]', 'sa1': 'sa[1]', 'sa2': 'sa[2]'}
        if depth <= 0 or (not called and r.random() < 0.4):
            obj = r.choice(sorted(spell))
            return spell[obj], lambda mem: {m: mem[(obj, m)] for m, _ in self.fields}
        if r.random() < 0.4:
            text, inner = self.struct_value(depth - 1)
            return f"pass_rec({text})", inner
        (a, av), (b, bv) = self.struct_value(depth - 1), self.struct_value(depth - 1)

        def mixed(mem):
            v = dict(av(mem))
            w = bv(mem)
            for m in self.mixed:
                v[m] = w[m]
            return v
        return f"mix_rec({a}, {b})", mixed

    def struct_object(self):
        """One of the structures: its name in the model and how the source reaches a member."""
        obj = self.rng.choice(['s1', 's2', 'sa0', 'sa1', 'sa2'])
        if obj.startswith('sa'):
            k = int(obj[2])
            spelled = self.rng.choice([f"sa[{k}]"] + ([f"(sp + {k})->"] if 'ptrarith' in self.f else [])
                                      + (['sp->'] if k == 0 else []))
            return obj, spelled
        return obj, obj

    def call_leaf(self, local_params, depth):
        i = self.rng.randrange(len(self.funcs))
        name, ret, params, body = self.funcs[i]
        args = [self.expr(local_params, max(depth - 1, 0)) for _ in params]
        via = name
        sig = self.signature(ret, params)
        if sig in self.fnptrs and self.rng.random() < 0.5:
            ptr = self.rng.choice(self.fnptrs[sig])
            via = self.rng.choice([ptr, f"(*{ptr})"])

            def target(env, ptr=ptr):
                return self.funcs[env['mem'][ptr]][3]
        else:
            def target(env, body=body):
                return body

        def ev(env):
            values = [wrap(a.ev(env), t) for a, (_, t) in zip(args, params)]
            inner = {'mem': env['mem'], 'params': {p: v for (p, _), v in zip(params, values)}}
            return wrap(target(env).ev(inner), ret)
        ours = f"{via}({', '.join(a.ours for a in args)})"
        gcc = f"{via}({', '.join(conv(a, t) for a, (_, t) in zip(args, params))})"
        return Node(ours, PRIMARY, gcc, ret, ev)

    def read(self, n):
        """A char read into arithmetic: as C promotes it with promote, else through a cast."""
        if n.t in CHARS and 'promote' not in self.f:
            return self.cast(n, self.rng.choice(['i', 'u']))
        return n

    # ---- operations ----

    def cast(self, n, t):
        return made(Node(f"({TYPES[t][0]}){self.par(n, UNARY)}", UNARY, f"(({gtype(t)}){n.gcc})", t,
                         lambda env: wrap(n.ev(env), t)), n)

    def count(self, b, t):
        """A shift count for a value of type t: b & (width - 1). The type of a shift is its left
        operand's (promoted), whatever the count's; without promote the count is made an int."""
        if 'promote' not in self.f and promote(b.t) != 'i':
            b = self.cast(b, 'i')
        return self.binary('&', b, self.constant_node(TYPES[t][2] - 1))

    def shift(self, op, a, b):
        """a << b or a >> b, b already a count below the width."""
        t = promote(a.t)
        ours = f"{self.par(a, PREC[op])} {op} {self.par(b, PREC[op] + 1)}"
        w = wide(t) if op == '>>' else 'uint32_t'
        gcc = f"(({gtype(t)})(({w}){conv(a, t)} {op} {b.gcc}))"
        return made(Node(ours, PREC[op], gcc, t, lambda env: operate(op, wrap(a.ev(env), t), b.ev(env), t)), a, b)

    def binary(self, op, a, b):
        if op in ('<<', '>>'):
            t = promote(a.t)
            if op == '>>' and TYPES[t][3] and 'sar' not in self.f:
                t = 'u' if t == 'i' else 'ul'
                a = self.cast(a, t)
            return self.shift(op, a, self.count(b, t))
        ours = f"{self.par(a, PREC[op])} {op} {self.par(b, PREC[op] + 1)}"
        if op in ('&&', '||'):
            gcc = f"((int16_t)({a.gcc} {op} {b.gcc}))"
            if op == '&&':
                return made(Node(ours, PREC[op], gcc, 'i', lambda env: int(bool(a.ev(env)) and bool(b.ev(env)))), a, b)
            return made(Node(ours, PREC[op], gcc, 'i', lambda env: int(bool(a.ev(env)) or bool(b.ev(env)))), a, b)
        t = usual(a.t, b.t)
        if op in COMPARE:
            gcc = f"((int16_t)({conv(a, t)} {op} {conv(b, t)}))"
            return made(Node(ours, PREC[op], gcc, 'i',
                             lambda env: int(COMPARE[op](wrap(a.ev(env), t), wrap(b.ev(env), t)))), a, b)
        w = wide(t) if op in ('/', '%', '>>') else 'uint32_t'
        gcc = f"(({gtype(t)})(({w}){conv(a, t)} {op} ({w}){conv(b, t)}))"
        return made(Node(ours, PREC[op], gcc, t,
                         lambda env: operate(op, wrap(a.ev(env), t), wrap(b.ev(env), t), t)), a, b)

    def constant_node(self, v):
        return Node(str(v), PRIMARY, f"((int16_t){v})", 'i', lambda env: v, True)

    def unary(self, op, a):
        if op == '!':
            return made(Node(f"!{self.par(a, UNARY)}", UNARY, f"((int16_t)!{a.gcc})", 'i',
                             lambda env: int(not a.ev(env))), a)
        t = promote(a.t)
        text = self.par(a, UNARY)
        ours = f"{op}{' ' if text.startswith(op) else ''}{text}"
        if op == '-':
            gcc = f"(({gtype(t)})(0u - (uint32_t){conv(a, t)}))"
            return made(Node(ours, UNARY, gcc, t, lambda env: wrap(-a.ev(env), t)), a)
        gcc = f"(({gtype(t)})~(uint32_t){conv(a, t)})"
        return made(Node(ours, UNARY, gcc, t, lambda env: wrap(~a.ev(env), t)), a)

    def conditional(self, c, a, b):
        t = usual(a.t, b.t)
        ours = f"{self.par(c, COND + 1)} ? {a.ours if 'precedence' in self.f else self.par(a, PRIMARY)} : " \
               f"{self.par(b, COND)}"
        gcc = f"(({gtype(t)})({c.gcc} ? {conv(a, t)} : {conv(b, t)}))"
        return made(Node(ours, COND, gcc, t, lambda env: wrap(a.ev(env), t) if c.ev(env) else wrap(b.ev(env), t)),
                    c, a, b)

    def expr(self, local_params, depth):
        """A random expression; draws again where the model says the value is not defined."""
        for _ in range(50):
            try:
                n = self.try_expr(local_params, depth)
                if local_params is None:
                    n.ev(self.env())
                return n
            except Skip:
                continue
        return self.constant()

    def try_expr(self, local_params, depth):
        r = self.rng
        if depth <= 0 or r.random() < 0.25:
            if r.random() < 0.2:
                return self.constant()
            if self.funcs and r.random() < 0.15 and depth > 0:
                return self.call_leaf(local_params, depth)
            return self.object_leaf(local_params)
        kind = r.random()
        if kind < 0.7:
            ops = ['+', '-', '*', '/', '%', '&', '|', '^', '<<', '>>', '<', '>', '<=', '>=', '==', '!=']
            if 'logical' in self.f:
                ops += ['&&', '||']
            op = r.choice(ops)
            return self.binary(op, self.operand(local_params, depth - 1), self.operand(local_params, depth - 1))
        if kind < 0.8:
            ops = ['-', '~'] + (['!'] if 'logical' in self.f else [])
            return self.unary(r.choice(ops), self.operand(local_params, depth - 1))
        if kind < 0.9 or 'logical' not in self.f:
            return self.cast(self.try_expr(local_params, depth - 1), r.choice(self.types))
        return self.conditional(*(self.operand(local_params, depth - 1) for _ in range(3)))

    def operand(self, local_params, depth):
        return self.read(self.try_expr(local_params, depth))

    def env(self):
        return {'mem': self.mem, 'params': {}}

    # ---- declarations ----

    def initial(self, t):
        bits = TYPES[t][2]
        edges = [0, 1, -1, 2, 100, -100, (1 << (bits - 1)) - 1, -(1 << (bits - 1)), 1 << (bits - 1), (1 << bits) - 1]
        return wrap(self.rng.choice(edges + [self.rng.getrandbits(bits)]), t)

    def declare(self):
        r = self.rng
        for t in self.types:
            for k in range(2):
                name = f"g_{t}{k}"
                v = self.initial(t)
                self.scalars[name] = t
                self.mem[name] = v
                text = self.const_init(v, t)
                self.decls.append(f"{TYPES[t][0]} {name} = {text};")
                self.gdecls.append(f"{gtype(t)} {name} = {v}{'LL' if abs(v) > 32767 else ''};")
        if 'array' in self.f or 'pointer' in self.f:
            for t in self.types:
                name = f"a_{t}"
                self.arrays[name] = (t, 4)
                self.decls.append(f"{TYPES[t][0]} {name}[4];")
                self.gdecls.append(f"{gtype(t)} {name}[4];")
        if 'pointer' in self.f:
            for t in self.types:
                name = f"p_{t}"
                self.pointers[name] = (t, f"a_{t}", r.randrange(2))
                self.decls.append(f"{TYPES[t][0]} *{name};")
                self.gdecls.append(f"{gtype(t)} *{name};")
        if 'struct' in self.f:
            self.fields = [(f"m_{t}", t) for t in self.types]
            r.shuffle(self.fields)
            body = " ".join(f"{TYPES[t][0]} {m};" for m, t in self.fields)
            gbody = " ".join(f"{gtype(t)} {m};" for m, t in self.fields)
            self.decls.append(f"struct rec {{ {body} }} s1, s2, sa[3], *sp;")
            self.gdecls.append(f"struct rec {{ {gbody} }} s1, s2, sa[3], *sp;")
            if 'struct-values' in self.f:
                # The parameter is the function's own copy: changing it changes nothing outside.
                first = self.fields[0][0]
                text = f"struct rec pass_rec(struct rec r)\n{{\n\tstruct rec t;\n\tt = r;\n\tr.{first} = 0;\n\treturn t;\n}}"
                self.decls.append(text)
                self.gdecls.append(text)
                # Two structures in one call: a's first members with b's last ones.
                self.mixed = [m for m, _ in self.fields[len(self.fields) // 2:]]
                text = ("struct rec mix_rec(struct rec a, struct rec b)\n{\n"
                        + "".join(f"\ta.{m} = b.{m};\n" for m in self.mixed) + "\treturn a;\n}")
                self.decls.append(text)
                self.gdecls.append(text)
        if 'call' in self.f or 'fnptr' in self.f:
            self.functions()

    def const_init(self, v, t):
        """A stored value: as a constant of the object's type where that can be written."""
        if t == 'l' and v == -(1 << 31):
            return "-2147483647L - 1"
        if t == 'i' and v == -32768:
            return "-32767 - 1"
        if t in CHARS:
            return str(v)
        return self.const_text(v, t)[0]

    @staticmethod
    def signature(ret, params):
        return (ret,) + tuple(t for _, t in params)

    def functions(self):
        r = self.rng
        sigs = []
        for k in range(4):
            if k % 2 and sigs:
                ret, ptypes = sigs[-1]      # two functions of each signature, for the pointers
            else:
                ret = r.choice(self.types)
                ptypes = [r.choice(self.types) for _ in range(r.randint(1, 3))]
                sigs.append((ret, ptypes))
            params = [(f"q{j}", t) for j, t in enumerate(ptypes)]
            body = self.expr(params, 2)
            name = f"f{k}"
            self.funcs.append((name, ret, params, body))
            plist = ", ".join(f"{TYPES[t][0]} {p}" for p, t in params)
            glist = ", ".join(f"{gtype(t)} {p}" for p, t in params)
            self.decls.append(f"{TYPES[ret][0]} {name}({plist})\n{{\n\treturn {body.ours};\n}}")
            self.gdecls.append(f"{gtype(ret)} {name}({glist})\n{{\n\treturn {conv(body, ret)};\n}}")
        if 'fnptr' in self.f:
            for k in range(0, len(self.funcs), 2):
                name, ret, params, _ = self.funcs[k]
                sig = self.signature(ret, params)
                ptr = f"fp{k // 2}"
                plist = ", ".join(TYPES[t][0] for _, t in params)
                glist = ", ".join(gtype(t) for _, t in params)
                self.decls.append(f"{TYPES[ret][0]} (*{ptr})({plist});")
                self.gdecls.append(f"{gtype(ret)} (*{ptr})({glist});")
                self.fnptrs.setdefault(sig, []).append(ptr)

    # ---- statements ----

    def lvalues(self):
        out = [(n, n, self.scalars[n]) for n in sorted(self.scalars)]
        for name, (t, length) in sorted(self.arrays.items()):
            out += [((name, k), f"{name}[{k}]", t) for k in range(length)]
        for name, (t, array, first) in sorted(self.pointers.items()):
            out.append(((array, first), f"*{name}", t))
            out.append(((array, first + 1), f"{name}[1]", t))
        for obj in ('s1', 's2', 'sa0', 'sa1', 'sa2'):
            for m, t in self.fields:
                spelled = f"sa[{obj[2]}]." if obj.startswith('sa') else obj + '.'
                if obj == 'sa0' and self.rng.random() < 0.5:
                    spelled = 'sp->'
                out.append(((obj, m), spelled + m, t))
        return out

    def statement(self, lines, glines, notes):
        r = self.rng
        kind = r.random()
        if kind < 0.45:
            e = self.expr(None, r.randint(1, 3))
            self.print_value(e, lines, glines, notes, e.ours)
            return
        key, text, t = r.choice(self.lvalues())
        if kind < 0.55:
            op = r.choice(['++', '--'])
            operand = f"({text})" if text.startswith('*') else text
            form = r.choice([f"{operand}{op}", f"{op}{operand}"])
            lines.append(f"\t{form};")
            glines.append(f"\t{text} = ({gtype(t)})((uint32_t){text} {op[0]} 1u);")
            self.mem[key] = wrap(self.mem[key] + (1 if op == '++' else -1), t)
            return
        e = self.expr(None, r.randint(0, 2))
        if kind < 0.8:
            lines.append(f"\t{text} = {e.ours};")
            glines.append(f"\t{text} = {conv(e, t)};")
            self.mem[key] = wrap(e.ev(self.env()), t)
            return
        op = r.choice(['+', '-', '*', '/', '%', '&', '|', '^', '<<', '>>'])
        e = self.read(e)
        current = Node(text, PRIMARY, text, t, lambda env: env['mem'][key])
        if op == '>>' and TYPES[promote(t)][3] and 'sar' not in self.f:
            op = '<<'
        try:
            if op in ('<<', '>>'):
                right = self.count(e, promote(t))
                whole = self.shift(op, current, right)
            else:
                right = e
                whole = self.binary(op, current, e)
            v = whole.ev(self.env())
        except Skip:
            return
        if t in CHARS and 'promote' not in self.f and op not in ('+', '-', '*', '&', '|', '^', '<<'):
            return      # the low byte of the result is the same only for these
        lines.append(f"\t{text} {op}= {right.ours};")
        glines.append(f"\t{text} = {conv(whole, t)};")
        self.mem[key] = wrap(v, t)

    def print_value(self, e, lines, glines, notes, what):
        t = e.t
        if t in ('l', 'ul'):
            if 'ldprintf' in self.f:
                lines.append(f'\tprintf("%{"ld" if t == "l" else "lu"}\\n", {e.ours});')
                glines.append(f'\tprintf("%{"ld" if t == "l" else "lu"}\\n", ({"long" if t == "l" else "unsigned long"}){e.gcc});')
            else:
                inner = self.par(e, PREC['>>'])
                lines.append(f'\tprintf("%u %u\\n", (unsigned)({inner} >> 16), (unsigned){self.par(e, UNARY)});')
                glines.append(f'\tprintf("%u %u\\n", (unsigned)(uint16_t)((uint32_t){e.gcc} >> 16), (unsigned)(uint16_t){e.gcc});')
            v = wrap(e.ev(self.env()), t)
            expect = str(v) if 'ldprintf' in self.f else f"{(v >> 16) & 0xFFFF} {v & 0xFFFF}"
        else:
            fmt = 'u' if t == 'u' else 'd'
            lines.append(f'\tprintf("%{fmt}\\n", {e.ours});')
            glines.append(f'\tprintf("%{fmt}\\n", ({"unsigned" if fmt == "u" else "int"}){e.gcc});')
            expect = str(wrap(e.ev(self.env()), t))
        notes.append((what, expect))

    def program(self, count):
        self.declare()
        lines, glines, notes = [], [], []
        # Locals of main beside the globals.
        local_decls = [f"\t{TYPES[t][0]} x_{t};" for t in self.types]
        glocal = [f"\t{gtype(t)} x_{t};" for t in self.types]
        for t in self.types:
            v = self.initial(t)
            self.scalars[f"x_{t}"] = t
            self.mem[f"x_{t}"] = v
            lines.append(f"\tx_{t} = {self.const_init(v, t)};")
            glines.append(f"\tx_{t} = {v}{'LL' if abs(v) > 32767 else ''};")
        for name, (t, length) in sorted(self.arrays.items()):
            for k in range(length):
                v = self.initial(t)
                self.mem[(name, k)] = v
                lines.append(f"\t{name}[{k}] = {self.const_init(v, t)};")
                glines.append(f"\t{name}[{k}] = {v}{'LL' if abs(v) > 32767 else ''};")
        for name, (t, array, first) in sorted(self.pointers.items()):
            target = f"&{array}[{first}]" if first else array
            lines.append(f"\t{name} = {target};")
            glines.append(f"\t{name} = {target};")
        if self.fields:
            lines.append("\tsp = sa;")
            glines.append("\tsp = sa;")
            for obj in ('s1', 's2', 'sa0', 'sa1', 'sa2'):
                spelled = f"sa[{obj[2]}]" if obj.startswith('sa') else obj
                for m, t in self.fields:
                    v = self.initial(t)
                    self.mem[(obj, m)] = v
                    lines.append(f"\t{spelled}.{m} = {self.const_init(v, t)};")
                    glines.append(f"\t{spelled}.{m} = {v}{'LL' if abs(v) > 32767 else ''};")
        for sig, ptrs in sorted(self.fnptrs.items()):
            for ptr in ptrs:
                k = 2 * int(ptr[2:])
                self.mem[ptr] = k
                lines.append(f"\t{ptr} = {self.funcs[k][0]};")
                glines.append(f"\t{ptr} = {self.funcs[k][0]};")
        for _ in range(count):
            self.statement(lines, glines, notes)
            if self.fnptrs and self.rng.random() < 0.1:
                ptr = self.rng.choice(sorted(p for ps in self.fnptrs.values() for p in ps))
                k = self.mem[ptr] ^ 1
                self.mem[ptr] = k
                lines.append(f"\t{ptr} = {self.funcs[k][0]};")
                glines.append(f"\t{ptr} = {self.funcs[k][0]};")
            if 'struct-values' in self.f and self.rng.random() < 0.1:
                self.struct_copy(lines, glines)
        # Everything stored, at the end.
        for key, text, t in self.lvalues():
            if isinstance(key, tuple) and text.startswith(('*', 'p_')):
                continue
            node = Node(text, PRIMARY, text, t, lambda env, key=key: env['mem'][key])
            self.print_value(node, lines, glines, notes, f"the value of {text}")
        ours = ["#include <stdio.h>"] + self.decls + ["int main()", "{"] + local_decls + lines + ["\treturn 0;", "}"]
        gcc = (["#include <stdio.h>", "#include <stdint.h>"] + self.gdecls + ["int main(void)", "{"] + glocal + glines
               + ["\treturn 0;", "}"])
        return "\n".join(ours) + "\n", "\n".join(gcc) + "\n", notes

    def struct_copy(self, lines, glines):
        r = self.rng
        dst, src = r.sample(['s1', 's2', 'sa0', 'sa1', 'sa2'], 2)
        spell = {'s1': 's1', 's2': 's2', 'sa0': 'sa[0]', 'sa1': 'sa[1]', 'sa2': 'sa[2]'}
        if r.random() < 0.5 and dst.startswith('sa') and src.startswith('s') and not src.startswith('sa'):
            k = dst[2]
            lines.append(f"\tsp = &sa[{k}];\n\t*sp = {spell[src]};\n\tsp = sa;")
            glines.append(f"\tsp = &sa[{k}];\n\t*sp = {spell[src]};\n\tsp = sa;")
        elif r.random() < 0.4:
            lines.append(f"\t{spell[dst]} = pass_rec({spell[src]});")
            glines.append(f"\t{spell[dst]} = pass_rec({spell[src]});")
        elif r.random() < 0.5:
            text, value = self.struct_value(3, True)
            lines.append(f"\t{spell[dst]} = {text};")
            glines.append(f"\t{spell[dst]} = {text};")
            for m, v in value(self.mem).items():
                self.mem[(dst, m)] = v
            return
        else:
            lines.append(f"\t{spell[dst]} = {spell[src]};")
            glines.append(f"\t{spell[dst]} = {spell[src]};")
        for m, _ in self.fields:
            self.mem[(dst, m)] = self.mem[(src, m)]


# ---- running ----

LIMIT = 1 << 20


def bounded(argv, timeout, cwd=None):
    """Runs argv with its output cut at LIMIT bytes and its time at `timeout` seconds; returns
    (status, output, error text)."""
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout, cwd=cwd)
    except subprocess.TimeoutExpired:
        return None, b'', f"{os.path.basename(argv[0])} ran out of time"
    return p.returncode, p.stdout[:LIMIT], p.stderr[:4000].decode('latin-1')


def build_ours(tree, work, name, source):
    bin_ = os.path.join(tree, "bin")
    c, asm, obj, com = (os.path.join(work, name + ext) for ext in (".c", ".asm", ".obj", ".com"))
    with open(c, "w") as f:
        f.write(source)
    for step in ([os.path.join(bin_, "veltacc"), "-x", "-q", c, asm],
                 [os.path.join(bin_, "veltaas"), asm, obj],
                 [os.path.join(bin_, "veltald"), "-o", com, os.path.join(tree, "lib", "start.obj"), obj,
                  os.path.join(tree, "lib", "clib.lib")]):
        status, out, err = bounded(step, 60)
        if status != 0:
            return None, f"{os.path.basename(step[0])} failed ({status}): {out.decode('latin-1')}{err}".strip()
    status, out, err = bounded([os.path.join(bin_, "veltarun"), "--max-instructions", "50000000", com], 60)
    if status != 0:
        return None, f"veltarun ended with {status}: {err.strip()}"
    return out.decode('latin-1').replace('\r', '').splitlines(), None


GCC_FLAGS = ["-std=c99", "-O1", "-fwrapv", "-w"]


def build_gcc(work, name, source):
    c, exe = os.path.join(work, name + ".gcc.c"), os.path.join(work, name + ".gcc")
    with open(c, "w") as f:
        f.write(source)
    status, out, err = bounded(["gcc"] + GCC_FLAGS + ["-o", exe, c], 60)
    if status != 0:
        return None, f"gcc failed ({status}): {err.strip()}"
    status, out, err = bounded([exe], 10)
    if status != 0 or err:
        return None, f"the gcc build ended with {status}: {err.strip()}"
    return out.decode('latin-1').splitlines(), None


def check(tree, features, seeds, first, keep, statements=40, gcc_only=False):
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for seed in range(first, first + seeds):
            ours_src, gcc_src, notes = Generator(seed, features).program(statements)
            name = f"x{seed}"
            theirs, gerr = build_gcc(work, name, gcc_src)
            if gerr:
                print(f"FAIL {name}: {gerr}")
                failed += 1
                continue
            model = [want for _, want in notes]
            if theirs != model:
                at = next(i for i in range(max(len(theirs), len(model)))
                          if i >= len(theirs) or i >= len(model) or theirs[i] != model[i])
                print(f"FAIL {name}: the model and gcc differ at line {at + 1} ({notes[at][0] if at < len(notes) else ''}):"
                      f" model {model[at] if at < len(model) else None!r}, gcc {theirs[at] if at < len(theirs) else None!r}")
                failed += 1
                continue
            if gcc_only:
                passed += 1
                continue
            seen, error = build_ours(tree, work, name, ours_src)
            if error is None and seen == theirs:
                passed += 1
                continue
            failed += 1
            print(f"FAIL {name}: {error or ''}")
            if seen is not None:
                for i in range(max(len(seen), len(theirs))):
                    got = seen[i] if i < len(seen) else None
                    want = theirs[i] if i < len(theirs) else None
                    if got != want:
                        print(f"  line {i + 1}: {notes[i][0] if i < len(notes) else '?'}\n"
                              f"    gcc {want!r}, veltacc -x {got!r}")
                        break
            for suffix, text in (('.c', ours_src), ('.gcc.c', gcc_src)):
                with open(os.path.join(keep, name + suffix), "w") as f:
                    f.write(text)
            print(f"  kept as {os.path.join(keep, name)}.c and .gcc.c")
    print(f"{passed} passed, {failed} failed (features {','.join(sorted(features))})")
    return 1 if failed else 0


# The differences from standard C known today, each as the smallest program that shows it:
# (feature, what C says, declarations, the body of main). The programs print the same with gcc as
# with a 16-bit int; --known builds them both ways and says which still differ.
KNOWN = [
    ('promote', "two chars add as ints: 100 + 100 is 200",
     "char c = 100;", '\tprintf("%d\\n", c + c);'),
    ('promote', "an unsigned char becomes an int: (3 - 5) < 0 is 1",
     "unsigned char uc = 3; int i = 5;", '\tprintf("%d\\n", (uc - i) < 0);'),
    ('promote', "an unsigned char compares with a char as an int: 200 > -1 is 1",
     "unsigned char uc = 200; char c = -1;", '\tprintf("%d\\n", uc > c);'),
    ('promote', "chars combine bit by bit as ints: 255 | -1 is -1 for an unsigned char and a char",
     "unsigned char uc = 255; char c = -1;", '\tprintf("%d\\n", uc | c);'),
    ('promote', "c + 1 is an int: (c + 1) / 2 is 64 for c = 127",
     "char c = 127;", '\tprintf("%d\\n", (c + 1) / 2);'),
    ('promote', "a shift has its left operand's type: -2 << n is an int, so it is below 0",
     "unsigned n = 1;", '\tprintf("%d\\n", (-2 << n) < 0);'),
    ('sar', ">> of a negative int keeps the sign: -8 >> 1 is -4",
     "int i = -8;", '\tprintf("%d\\n", i >> 1);'),
    ('logical', "&& gives 0 or 1: 5 && 7 is 1",
     "int a = 5, b = 7;", '\tprintf("%d\\n", a && b);'),
    ('logical', "|| gives 0 or 1: 0 || 7 is 1",
     "int a = 0, b = 7;", '\tprintf("%d\\n", a || b);'),
    ('logical', "a && b || c is (a && b) || c: 1 for a = 0, c = 1",
     "int a = 0, b = 0, c = 1;", '\tprintf("%d\\n", a && b || c);'),
    ('logical', "a && b ? c : d is (a && b) ? c : d: 4 for a = 0",
     "int a = 0, b = 1, c = 3, d = 4;", '\tprintf("%d\\n", a && b ? c : d);'),
    ('const-types', "0x8000 is an unsigned int: 0x8000 > 0 is 1",
     "", '\tprintf("%d\\n", 0x8000 > 0);'),
    ('const-types', "0xFFFF is an unsigned int: 0xFFFF / 2 is 32767",
     "", '\tprintf("%u\\n", 0xFFFF / 2);'),
    ('usuffix', "a u suffix makes a constant unsigned: 5u > -1 is 0 (-1 becomes 65535)",
     "int m = -1;", '\tprintf("%d\\n", 5u > m);'),
    ('ptrarith', "p + 1 on an int pointer is the next int",
     "int a[2]; int *p;", '\ta[0] = 1;\n\ta[1] = 2;\n\tp = a;\n\tprintf("%d\\n", *(p + 1));'),
    ('ptrarith', "q - p counts ints",
     "int a[4]; int *p, *q;", '\tp = a;\n\tq = &a[3];\n\tprintf("%d\\n", q - p);'),
    ('ptrarith', "sp + 1 on a structure pointer is the next structure",
     "struct r { int a; int b; } s[2], *sp;",
     '\ts[1].a = 7;\n\tsp = s;\n\tprintf("%d\\n", (sp + 1)->a);'),
    ('struct-values', "a structure may be assigned",
     "struct r { int a; char b; } s, t;", '\tt.a = 5;\n\ts = t;\n\tprintf("%d\\n", s.a);'),
    ('struct-values', "& of an element of an array of structures is its address",
     "struct r { int a; int b; } s[2], *sp;",
     '\ts[1].b = 9;\n\tsp = &s[1];\n\tprintf("%d\\n", sp->b);'),
    ('fnptr', "a function pointer is declared, assigned and called",
     "int twice(int x) { return 2 * x; }\nint (*fp)(int);",
     '\tfp = twice;\n\tprintf("%d %d\\n", fp(21), (*fp)(4));'),
    ('long', "long is 32 bits: 65535L + 1 is 65536",
     "long x = 65535L;", '\tx = x + 1;\n\tprintf("%u %u\\n", (unsigned)(x >> 16), (unsigned)(x & 65535));'),
    ('schar', "signed char is a type: a + b is 1 for the signed chars -1 and 2",
     "signed char a = -1;\nsigned char b = 2;", '\tprintf("%d\\n", a + b);'),
    ('8086', "-32768 / 1 is -32768; the 8086's IDIV has no such quotient and faults",
     "int i = -32767 - 1, one = 1;", '\tprintf("%d\\n", i / one);'),
    ('int', "a division by the constant 0 is undefined only when it runs; the compiler refuses it",
     "int k = 1;", '\tif (k == 0)\n\t\tprintf("%d\\n", 1 / 0);\n\tprintf("%d\\n", k);'),
]


def known(tree):
    still = 0
    with tempfile.TemporaryDirectory() as work:
        for k, (feature, rule, decls, body) in enumerate(KNOWN):
            ours = f"#include <stdio.h>\n{decls}\nint main()\n{{\n{body}\n\treturn 0;\n}}\n"
            gcc = f"#include <stdio.h>\n#include <stdint.h>\n{decls}\nint main(void)\n{{\n{body}\n\treturn 0;\n}}\n"
            theirs, gerr = build_gcc(work, f"k{k}", gcc)
            seen, err = build_ours(tree, work, f"k{k}", ours)
            same = err is None and gerr is None and seen == theirs
            still += not same
            print(f"{'agrees' if same else 'DIFFERS'}  [{feature}] {rule}")
            if not same:
                print(f"    gcc {theirs if gerr is None else gerr}, "
                      f"veltacc -x {seen if err is None else err.splitlines()[0]}")
    print(f"{still} of {len(KNOWN)} known differences remain")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('tree')
    ap.add_argument('--features', default=DEFAULT_FEATURES)
    ap.add_argument('--seeds', type=int, default=10)
    ap.add_argument('--first', type=int, default=1)
    ap.add_argument('--statements', type=int, default=40)
    ap.add_argument('--keep', default=os.getcwd())
    ap.add_argument('--known', action='store_true')
    ap.add_argument('--gcc-only', action='store_true',
                    help="compare the gcc build with the model only: a check of this script for "
                         "features the compiler does not have yet")
    ap.add_argument('--ubsan', action='store_true',
                    help="build the gcc side with -fsanitize=undefined and without -fwrapv, to show "
                         "that it relies on nothing C leaves undefined")
    args = ap.parse_args()
    if args.ubsan:
        GCC_FLAGS[:] = ["-std=c99", "-O1", "-w", "-fsanitize=undefined", "-fno-sanitize-recover=all"]
    if args.known:
        return known(args.tree)
    features = set(f for f in args.features.split(',') if f)
    unknown = features - set(ALL_FEATURES)
    if unknown:
        ap.error(f"unknown features: {', '.join(sorted(unknown))} (known: {' '.join(ALL_FEATURES)})")
    if 'int' not in features:
        ap.error("the int feature is the base of every program")
    return check(args.tree, features, args.seeds, args.first, args.keep, args.statements, args.gcc_only)


if __name__ == "__main__":
    sys.exit(main())
