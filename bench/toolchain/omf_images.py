#!/usr/bin/env python3
"""Compares the data records of two OMF objects segment by segment (by segment name).

Usage: omf_images.py A.obj B.obj   exit status 0 when every segment of A has the same bytes in B
"""
import sys


def images(path):
    data = open(path, "rb").read()
    pos, lnames, segments, image = 0, [], [], {}
    while pos < len(data):
        kind, length = data[pos], data[pos + 1] | data[pos + 2] << 8
        body = data[pos + 3:pos + 2 + length]
        pos += 3 + length
        if kind == 0x96:
            q = 0
            while q < len(body):
                n = body[q]
                lnames.append(body[q + 1:q + 1 + n].decode())
                q += 1 + n
        elif kind == 0x98:
            q = 1 + (3 if body[0] >> 5 == 0 else 0) + 2
            index = body[q] if body[q] < 0x80 else (body[q] & 0x7F) << 8 | body[q + 1]
            segments.append(lnames[index - 1])
        elif kind == 0xA0:
            seg, off = body[0], body[1] | body[2] << 8
            chunk = body[3:]
            img = image.setdefault(segments[seg - 1], bytearray())
            if len(img) < off + len(chunk):
                img.extend(bytes(off + len(chunk) - len(img)))
            img[off:off + len(chunk)] = chunk
    return image


a, b = images(sys.argv[1]), images(sys.argv[2])
same = True
for name, img in a.items():
    other = b.get(name, bytearray())
    if img == other:
        print(f"  {name}: {len(img)} bytes, identical")
        continue
    same = False
    first = next((i for i in range(min(len(img), len(other))) if img[i] != other[i]), min(len(img), len(other)))
    print(f"  {name}: {len(img)} against {len(other)} bytes, first difference at {first:#x}")
sys.exit(0 if same else 1)
