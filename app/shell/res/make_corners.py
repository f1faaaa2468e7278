#!/usr/bin/env python3
"""Writes the corner masks of the resource library: white where a window corner is cut away, black where it
is kept. Main window corners (103, 104, 107, 108) are 24-bit with a radius of 10 pixels, dialog corners
(110-113) 1-bit with a radius of 6. Run from this folder; the BMP files are kept in bitmaps/."""
import struct


def cut(corner, r, x, y):
    cx = r if corner in ("tl", "bl") else 0
    cy = r if corner in ("tl", "tr") else 0
    dx, dy = cx - (x + 0.5), cy - (y + 0.5)
    return dx * dx + dy * dy > r * r


def bmp(path, corner, r, bits):
    rows = []
    for y in range(r - 1, -1, -1):  # bottom-up
        if bits == 24:
            row = b"".join(b"\xff\xff\xff" if cut(corner, r, x, y) else b"\0\0\0" for x in range(r))
        else:
            v = 0
            for x in range(r):
                if cut(corner, r, x, y):
                    v |= 0x80 >> x
            row = bytes([v])
        rows.append(row + b"\0" * ((-len(row)) % 4))
    palette = b"" if bits == 24 else b"\0\0\0\0\xff\xff\xff\0"
    pixels = b"".join(rows)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<IiiHHIIiiII", 40, r, r, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + palette + pixels)


for ident, corner in ((104, "tl"), (103, "tr"), (107, "bl"), (108, "br")):
    bmp("bitmaps/%d.bmp" % ident, corner, 10, 24)
for ident, corner in ((110, "tl"), (111, "tr"), (112, "bl"), (113, "br")):
    bmp("bitmaps/%d.bmp" % ident, corner, 6, 1)
