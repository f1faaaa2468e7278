#!/usr/bin/env python3
"""Writes the corner masks of the resource library: white where a window corner is cut away, black where it
is kept. Main window corners (103, 104, 107, 108) are 24-bit with a radius of 10 pixels, dialog corners
(110-113) 1-bit with a radius of 6. Also the floating close button's looks, 22 x 22 (118 hover, 119 normal: a
white cross on red or grey) and its shape mask (123: white inside, black in the rounded corners). Run from
this folder; the BMP files are kept in bitmaps/."""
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


def bmp24(path, size, colour_at):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b"".join(bytes(reversed(colour_at(x, y))) for x in range(size))  # BGR
        rows.append(row + b"\0" * ((-len(row)) % 4))
    pixels = b"".join(rows)
    offset = 14 + 40
    header = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + pixels)


def rounded_out(x, y, size=22, r=6):
    cx = r if x < r else size - r if x >= size - r else None
    cy = r if y < r else size - r if y >= size - r else None
    if cx is None or cy is None:
        return False
    dx, dy = cx - (x + 0.5), cy - (y + 0.5)
    return dx * dx + dy * dy > r * r


def close_look(face):
    def at(x, y):
        on_cross = 5 <= x <= 16 and 5 <= y <= 16 and (abs(x - y) <= 1 or abs(x + y - 21) <= 1)
        return (255, 255, 255) if on_cross else face
    return at


bmp24("bitmaps/118.bmp", 22, close_look((200, 40, 40)))
bmp24("bitmaps/119.bmp", 22, close_look((90, 90, 90)))
bmp24("bitmaps/123.bmp", 22, lambda x, y: (0, 0, 0) if rounded_out(x, y) else (255, 255, 255))
