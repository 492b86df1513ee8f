#!/usr/bin/env python3
"""Translates the assembly that veltacc writes (and the run-time source) into NASM syntax.

Usage: asm_to_nasm.py obj|bin FILE.asm [MORE.asm ...] > out.asm
  obj  one module for `nasm -f obj`: segments, groups, extern and global declarations
  bin  one flat program for `nasm -f bin` at 100h: CSEG, DSEG and BSEG become .text, .data
       and .bss; every later file is appended, and externals no file defines become stubs
Only the forms that the compiler and the run time write are handled.
"""
import re
import sys

MEMBER = re.compile(r"(-?\d+)\[(BP|BX|SI|DI)\]", re.I)
SECTIONS = {"CSEG": ".text", "DSEG": ".data", "BSEG": ".bss"}


def operand(op):
    op = op.strip()
    size = ""
    for word in ("BYTE", "WORD"):
        if op.startswith(word + " PTR "):
            size, op = word.lower() + " ", op[len(word) + 5:]
    if op.startswith("OFFSET "):
        return size + op[7:].replace("DGRP:", "")
    m = MEMBER.fullmatch(op)
    if m:
        n = int(m.group(1))
        return f"{size}[{m.group(2)}{'+' if n >= 0 else ''}{n}]"
    if op.startswith("DGRP:"):
        return f"{size}[{op[5:]}]"
    return size + op


def split_operands(text):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "[":
            depth += 1
        elif ch == "]":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return [operand(p) for p in parts]


def data(kind, items, in_bss):
    items = items.strip()
    m = re.fullmatch(r"(\d+) DUP\(\?\)", items)
    if m:
        if in_bss:
            return f"res{kind[1].lower()} {m.group(1)}"
        return f"times {m.group(1)} {kind.lower()} 0"
    return kind.lower() + " " + ",".join(split_operands(items))


def translate(lines, fmt, out, defined, externs):
    segment = None
    for raw in lines:
        line = raw.split(";", 1)[0].rstrip()
        if not line.strip():
            continue
        words = line.split()
        if len(words) >= 2 and words[1] == "GROUP":
            if fmt == "obj":
                out.append(f"group {words[0]} {' '.join(words[2].split(','))}")
            continue
        if len(words) >= 2 and words[1] == "SEGMENT":
            segment = words[0]
            if fmt == "obj":
                attrs = ""
                if len(words) > 2:
                    attrs = f" {words[2].lower()} {words[3].lower()} class={words[4].strip(chr(39))}"
                out.append(f"segment {segment}{attrs}")
            else:
                out.append(f"section {SECTIONS[segment]}")
            continue
        if len(words) >= 2 and words[1] == "ENDS":
            continue
        head = words[0]
        if head in ("ASSUME", "END"):
            continue
        if head == "EXTRN":
            names = [x.split(":")[0] for x in "".join(words[1:]).split(",")]
            externs.extend(names)
            if fmt == "obj":
                out.append("extern " + ",".join(names))
            continue
        if head == "PUBLIC":
            if fmt == "obj":
                out.append("global " + "".join(words[1:]))
            continue
        if head == "DS":
            continue
        label = ""
        body = line.strip()
        # A name in column 0 is a label ("x:" or a data name); asm lines may start there too.
        if words[0].endswith(":") or (":" in words[0] and "[" not in words[0]):
            label, body = words[0].split(":", 1)[0] + ":", line.split(":", 1)[1].strip()
        elif len(words) > 1 and words[1].upper() in ("DB", "DW"):
            label, body = words[0] + ":", line.split(None, 1)[1]
        if label:
            defined.add(label[:-1])
        if not body:
            out.append(label)
            continue
        mnemonic, _, rest = body.partition(" ")
        mnemonic = mnemonic.upper()
        if mnemonic in ("DB", "DW"):
            out.append(f"{label} {data(mnemonic, rest, segment == 'BSEG')}")
        elif mnemonic == "JMP" and rest.startswith("SHORT "):
            out.append(f"{label} jmp short {rest[6:]}")
        elif rest:
            out.append(f"{label} {mnemonic.lower()} {','.join(split_operands(rest))}")
        else:
            out.append(f"{label} {mnemonic.lower()}")


def main():
    fmt, files = sys.argv[1], sys.argv[2:]
    out, defined, externs = [], set(), []
    if fmt == "bin":
        out += ["bits 16", "cpu 8086", "org 100h"]
    else:
        out += ["bits 16", "cpu 8086"]
    for name in files:
        with open(name) as f:
            translate(f.read().splitlines(), fmt, out, defined, externs)
    if fmt == "bin":
        out.append("section .text")
        for name in dict.fromkeys(externs):
            if name not in defined:
                out.append(f"{name}: ret")
    print("\n".join(out))


main()
