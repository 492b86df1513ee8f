#!/usr/bin/env python3
"""Writes a large C program that veltacc, tcc and bcc all accept.

Old-style definitions (bcc is a K&R compiler), every function calls only functions defined
before it, and the whole program stays within veltacc's tables: fewer than 1000 symbols
(functions are globals) and far below 20000 bytes of string literals.
Two shapes: "loops" (the default), long functions of loops, switches, arrays and structures;
"small", many short functions, each with an initialised global and a string of its own, that
walk and copy strings. In both the last function defined is int fN(a, b).
Usage: gen_program.py [LINES] [SHAPE] > program.c   (default 50000 lines or more, loops)
"""
import sys

HEAD = """/* Generated benchmark program: loops, switches, arrays, structures and calls. */
struct pt {
\tint x;
\tint y;
\tchar tag;
};
struct pt pts[4];
int g_arr[16];
unsigned counter;
char buffer[64];
"""

def function(n):
    a, b, c = n % 7 + 1, n % 5 + 2, n % 11 + 3
    call = f"f{n - 1}(t, a)" if n > 0 else "a + b"
    lines = [
        f"int f{n}(a, b)",
        "int a;",
        "int b;",
        "{",
        "\tint i;",
        "\tint j;",
        "\tint t;",
        "\tint arr[8];",
        "\tchar *s;",
        "\tstruct pt *p;",
        "\tt = 0;",
        "\tj = 0;",
        "\tfor (i = 0; i < 8; i++) {",
        f"\t\tarr[i] = a * i + b - {a};",
        "\t\tt = t + arr[i];",
        "\t}",
        f"\twhile (t > {100 + c}) {{",
        f"\t\tt = t - {b};",
        f"\t\tif (t == {50 + a})",
        "\t\t\tbreak;",
        "\t}",
        f"\tswitch (a & {3 + (n % 4)}) {{",
        "\tcase 0:",
        f"\t\tt = t + {a};",
        "\t\tbreak;",
        "\tcase 1:",
        f"\t\tt = t - {b};",
        "\t\tbreak;",
        "\tcase 2:",
        f"\t\tt = t * {c};",
        "\t\tbreak;",
        "\tcase 3:",
        "\t\tt = t << 1;",
        "\t\tbreak;",
        "\tdefault:",
        f"\t\tt = {call};",
        "\t\tbreak;",
        "\t}",
        "\tp = pts;",
        "\tp = p + (i & 3);",
        "\tp->x = t;",
        "\tp->y = b;",
        f"\tp->tag = {65 + n % 26};",
        "\tg_arr[a & 15] = t + p->y;",
        "\tdo {",
        "\t\tj = j + 1;",
        "\t\tcounter = counter + j;",
        f"\t}} while (j < {a});",
        "\tif (t < 0 && b > 0)",
        "\t\tt = -t;",
        "\telse if (t > 1000 || b < 0)",
        f"\t\tt = t / {b} % 1000;",
        "\telse",
        f"\t\tt = t ^ {c};",
        f"\ts = buffer;",
        "\tfor (i = 0; i < 4; i++)",
        f"\t\ts[i] = {97 + n % 26} + i;",
        "\ts[4] = 0;",
    ]
    if n % 4 == 0:
        lines.append(f'\tout("f{n} done");')
    lines += [
        "\treturn t + arr[a & 7] + pts[b & 3].x;",
        "}",
        "",
    ]
    return lines

SMALL_HEAD = """/* Generated benchmark program: many small functions, string literals and globals. */
int total;
char line[80];

int slen(s)
char *s;
{
\tint k;
\tk = 0;
\twhile (s[k])
\t\tk++;
\treturn k;
}

char *scopy(d, s)
char *d;
char *s;
{
\tchar *r;
\tr = d;
\twhile ((*d++ = *s++) != 0)
\t\t;
\treturn r;
}

int scount(s, c)
char *s;
int c;
{
\tint k;
\tfor (k = 0; *s; s++)
\t\tif (*s == c)
\t\t\tk++;
\treturn k;
}
"""

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
         "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo"]

def small_function(n):
    w1, w2 = WORDS[n % len(WORDS)], WORDS[(n * 7 + 3) % len(WORDS)]
    ch = "aeiou"[n % 5]
    # A string every other function, so that the symbols stay few enough.
    m = f"m{n - n % 2}"
    lines = [f"int g{n} = {n * 37 % 1000};"]
    if n % 2 == 0:
        lines.append(f'char *{m} = "unit {n}: {w1} {w2}";')
    lines += [
        f"int f{n}(a, b)",
        "int a;",
        "int b;",
        "{",
        "\tint k;",
        f"\tk = slen({m}) + a;",
    ]
    kind = n % 5
    if kind == 0:
        lines.append(f"\ttotal = total + scount({m}, '{ch}');")
    elif kind == 1:
        lines += [f'\tscopy(line, "{w2} {n}");', "\tout(line);"]
    elif kind == 2:
        lines.append(f"\tk = {m}[{n % 5}] == '{ch}' ? k + 1 : k - 1;")
    elif kind == 3:
        lines += [f"\tif (k > {20 + n % 9})", f"\t\tg{n} = g{n} + k;", "\telse", f"\t\tg{n} = b - k;"]
    else:
        lines.append(f'\tout("{w1} done");')
    back = f"f{n - 1}(k, b)" if n % 3 == 0 and n > 0 else "b"
    lines += [f"\treturn g{n} + {back};", "}", ""]
    return lines

def main():
    want = int(sys.argv[1]) if len(sys.argv) > 1 else 50000
    shape = sys.argv[2] if len(sys.argv) > 2 else "loops"
    if shape not in ("loops", "small"):
        sys.exit(f"unknown shape {shape}: loops or small")
    head, unit = (HEAD, function) if shape == "loops" else (SMALL_HEAD, small_function)
    out = head.splitlines()
    n = 0
    while len(out) < want:
        out += unit(n)
        n += 1
    sys.stdout.write("\n".join(out) + "\n")
    sys.stderr.write(f"{len(out)} lines, {n} functions\n")

main()
