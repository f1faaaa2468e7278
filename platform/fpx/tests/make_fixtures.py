#!/usr/bin/python3
"""FlashPix files made independently of the toolkit: compound files through Gsf, JPEG tiles through
Pillow, the layout written from the format description. For each NAME.fpx a NAME.raw holds the
pixels a reader must give (planes one after another: R, G, B, A or grey, alpha) and NAME.txt says
"width height planes tolerance". Hostile variants go to bad-*.fpx.

usage: make_fixtures.py OUTDIR
"""
import io
import os
import struct
import sys

import gi
import numpy as np

gi.require_version("Gsf", "1")
from gi.repository import Gsf  # noqa: E402
from PIL import Image  # noqa: E402

IMAGE_CLSID = bytes([0x00, 0x67, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11, 0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B])
CONTENTS_FMTID = bytes([0x00, 0x60, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11, 0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B])
TILE = 64
VT_UI4, VT_BLOB = 0x13, 0x41


def stream_header():
    return struct.pack("<HHI16sI", 0xFFFE, 0, 0x00020005, bytes(16), 0)


def property_set(props):
    ids = sorted(props)
    values = []
    for i in ids:
        kind, v = props[i]
        if kind == "u4":
            values.append(struct.pack("<II", VT_UI4, v))
        else:
            b = struct.pack("<II", VT_BLOB, len(v)) + v
            values.append(b + bytes(-len(b) % 4))
    off = 8 + 8 * len(ids)
    table = b""
    for i, v in zip(ids, values):
        table += struct.pack("<II", i, off)
        off += len(v)
    section = struct.pack("<II", off, len(ids)) + table + b"".join(values)
    head = struct.pack("<HHI16sI", 0xFFFE, 0, 0x00020005, bytes(16), 1) + CONTENTS_FMTID + struct.pack("<I", 48)
    return head + section


def colour_words(space, channels):
    alpha = channels in (2, 4)
    flag = 0x8000 if alpha else 0
    words = []
    for c in range(channels):
        index = 0x7FFE if alpha and c == channels - 1 else c
        words.append(0x80000000 | space << 16 | flag | index)
    return struct.pack("<II", 1, channels) + b"".join(struct.pack("<I", w) for w in words)


def pad_tile(img, x, y):
    """A 64 x 64 tile cut at (x, y), the image's last row and column repeated past its edge."""
    h, w = img.shape[:2]
    ys = np.minimum(np.arange(y, y + TILE), h - 1)
    xs = np.minimum(np.arange(x, x + TILE), w - 1)
    return img[ys][:, xs]


def ycc_to_rgb(ycc):
    y = ycc[..., 0].astype(np.float64) * 1.3584
    c1 = (ycc[..., 1].astype(np.float64) - 156) * 2.2179
    c2 = (ycc[..., 2].astype(np.float64) - 137) * 1.8215
    rgb = np.stack([y + c2, y - 0.194 * c1 - 0.509 * c2, y + c1], axis=-1)
    # round half away from zero, as lround does
    return np.clip(np.sign(rgb) * np.floor(np.abs(rgb) + 0.5), 0, 255).astype(np.uint8)


def halve(img):
    h, w = img.shape[:2]
    img = img.astype(np.uint32)
    if h % 2:
        img = np.concatenate([img, img[-1:]], axis=0)
    if w % 2:
        img = np.concatenate([img, img[:, -1:]], axis=1)
    s = img[0::2, 0::2] + img[1::2, 0::2] + img[0::2, 1::2] + img[1::2, 1::2]
    return ((s + 2) // 4).astype(np.uint8)


def encode_tiles(img, kind, jpeg_mode=None, subsampling=0, converted=False):
    """Tile entries (compression, subtype, bytes) and the pixels a reader decodes (stored channels)."""
    h, w, n = img.shape
    tiles, decoded = [], np.zeros_like(img)
    for y in range(0, h, TILE):
        for x in range(0, w, TILE):
            t = pad_tile(img, x, y)
            vis = decoded[y:y + TILE, x:x + TILE]
            if kind == "single" and (t == t[0, 0]).all():
                value = 0
                for c in range(n):
                    value |= int(t[0, 0, c]) << (8 * c)
                tiles.append((1, value, b""))
                vis[...] = t[:vis.shape[0], :vis.shape[1]]
            elif kind in ("raw", "single"):
                tiles.append((0, 0, t.tobytes()))
                vis[...] = t[:vis.shape[0], :vis.shape[1]]
            else:
                buf = io.BytesIO()
                arr = t[..., 0] if n == 1 else t
                Image.fromarray(arr, jpeg_mode).save(buf, "JPEG", quality=92, subsampling=subsampling)
                data = buf.getvalue()
                sampling = {0: 0x11, 1: 0x21, 2: 0x22}[subsampling] if n == 3 else 0x11
                tiles.append((2, sampling << 8 | (1 if converted else 0) << 16, data))
                back = Image.open(io.BytesIO(data))
                if jpeg_mode == "YCbCr":
                    back.draft("YCbCr", back.size)
                got = np.asarray(back.convert(jpeg_mode) if jpeg_mode != "YCbCr" else back)
                got = got.reshape(TILE, TILE, n)
                vis[...] = got[:vis.shape[0], :vis.shape[1]]
    return tiles, decoded


def write_file(path, levels, space, channels, props_extra=None, skip_contents=False, tables=None,
               clsid=IMAGE_CLSID, mangle=None, tile=TILE):
    """levels: smallest first, each (width, height, tiles). mangle(props, header_streams) may edit."""
    count = len(levels)
    w, h = levels[-1][0], levels[-1][1]
    props = {0x01000000: ("u4", count), 0x01000002: ("u4", w), 0x01000003: ("u4", h)}
    for r, (lw, lh, _) in enumerate(levels):
        props[0x02000000 | r << 16] = ("u4", lw)
        props[0x02000001 | r << 16] = ("u4", lh)
        props[0x02000002 | r << 16] = ("blob", colour_words(space, channels))
    for sel, t in (tables or {}).items():
        props[0x03000001 | sel << 16] = ("blob", t)
    props.update(props_extra or {})
    headers = []
    for lw, lh, tiles in levels:
        data, entries = b"", []
        for comp, sub, b in tiles:
            entries.append([len(data), len(b), comp, sub])
            data += b
        headers.append({"w": lw, "h": lh, "count": len(tiles), "entries": entries, "data": data})
    if mangle:
        mangle(props, headers)
    sink = Gsf.OutputStdio.new(path)
    ole = Gsf.OutfileMSOle.new(sink)
    ole.set_class_id(list(clsid))
    store = ole.new_child("Data Object Store 000001", True)
    if not skip_contents:
        s = store.new_child("\x05Image Contents", False)
        s.write(property_set(props))
        s.close()
    for r, hd in enumerate(headers):
        d = store.new_child("Resolution %04d" % r, True)
        head = stream_header() + struct.pack("<9I", 36, hd["w"], hd["h"], hd["count"], tile, tile, channels, 36, 16)
        for e in hd["entries"]:
            head += struct.pack("<4I", *[v & 0xFFFFFFFF for v in e])
        s = d.new_child("Subimage 0000 Header", False)
        s.write(head)
        s.close()
        s = d.new_child("Subimage 0000 Data", False)
        s.write(stream_header() + hd["data"])
        s.close()
        d.close()
    store.close()
    ole.close()


def pyramid(img, kind, **enc):
    levels, decoded_full = [], None
    cur = img
    while True:
        tiles, decoded = encode_tiles(cur, kind, **enc)
        levels.append((cur.shape[1], cur.shape[0], tiles))
        if decoded_full is None:
            decoded_full = decoded
        if max(cur.shape[:2]) <= TILE:
            break
        cur = halve(cur)
    return levels[::-1], decoded_full


def test_image(w, h, n, seed):
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:h, 0:w]
    planes = []
    for c in range(n):
        p = 128 + 90 * np.sin(xx / (9.0 + 3 * c) + c) * np.cos(yy / (13.0 + c)) + rng.integers(-3, 4, (h, w))
        planes.append(np.clip(p, 0, 255))
    return np.stack(planes, axis=-1).astype(np.uint8)


def save_expect(out, name, pixels, tol):
    h, w, n = pixels.shape
    with open(os.path.join(out, name + ".raw"), "wb") as f:
        for c in range(n):
            f.write(np.ascontiguousarray(pixels[..., c]).tobytes())
    with open(os.path.join(out, name + ".txt"), "w") as f:
        f.write("%d %d %d %d\n" % (w, h, n, tol))


def good(out):
    # PhotoYCC, uncompressed: exact.
    ycc = test_image(150, 100, 3, 1)
    levels, dec = pyramid(ycc, "raw")
    write_file(os.path.join(out, "ycc-raw.fpx"), levels, 2, 3)
    save_expect(out, "ycc-raw", ycc_to_rgb(dec), 0)
    # PhotoYCC in JPEG tiles with their own tables, 4:2:0 and 4:2:2.
    for name, sub in (("ycc-420", 2), ("ycc-422", 1)):
        levels, dec = pyramid(ycc, "jpeg", jpeg_mode="YCbCr", subsampling=sub)
        write_file(os.path.join(out, name + ".fpx"), levels, 2, 3)
        save_expect(out, name, ycc_to_rgb(dec), 2)
    # RGB: single-colour tiles beside uncompressed ones.
    rgb = test_image(200, 130, 3, 2)
    rgb[0:64, 0:128] = (200, 30, 90)
    rgb[64:128, 128:192] = (5, 250, 17)
    levels, dec = pyramid(rgb, "single")
    write_file(os.path.join(out, "rgb-single.fpx"), levels, 3, 3)
    save_expect(out, "rgb-single", dec, 0)
    # RGB in JPEG tiles (YCbCr inside), tables in every tile.
    levels, dec = pyramid(rgb, "jpeg", jpeg_mode="RGB", subsampling=2, converted=True)
    write_file(os.path.join(out, "rgb-tile-tables.fpx"), levels, 3, 3)
    save_expect(out, "rgb-tile-tables", dec, 1)
    # Monochrome with alpha, RGBA; several resolutions each.
    la = test_image(300, 70, 2, 3)
    levels, dec = pyramid(la, "raw")
    write_file(os.path.join(out, "mono-alpha.fpx"), levels, 1, 2)
    save_expect(out, "mono-alpha", dec, 0)
    rgba = test_image(130, 129, 4, 4)
    levels, dec = pyramid(rgba, "raw")
    write_file(os.path.join(out, "rgba.fpx"), levels, 3, 4)
    save_expect(out, "rgba", dec, 0)
    mono = test_image(64, 64, 1, 5)
    levels, dec = pyramid(mono, "jpeg", jpeg_mode="L")
    write_file(os.path.join(out, "mono-jpeg.fpx"), levels, 1, 1)
    save_expect(out, "mono-jpeg", dec, 1)


def bad(out):
    base = test_image(100, 70, 3, 6)
    levels, _ = pyramid(base, "raw")
    jlevels, _ = pyramid(base, "jpeg", jpeg_mode="RGB", converted=True)

    def variant(name, lv=levels, **kw):
        write_file(os.path.join(out, "bad-" + name + ".fpx"), lv, 3, 3, **kw)

    with open(os.path.join(out, "bad-not-compound.fpx"), "wb") as f:
        f.write(b"\xD0\xCF\x11\xE0" + bytes(range(256)) * 8)
    variant("no-contents", skip_contents=True)
    variant("size-0", props_extra={0x01000002: ("u4", 0)})
    variant("size-2g", props_extra={0x01000002: ("u4", 1 << 31)})
    variant("resolutions-0", props_extra={0x01000000: ("u4", 0)})
    variant("class-id", clsid=bytes(16))

    def past(props, headers):
        headers[-1]["entries"][1][0] = 0x7FFFFF00

    variant("offset-past", mangle=past)

    def fewer(props, headers):
        headers[-1]["entries"].pop()
        headers[-1]["count"] -= 1

    variant("tile-count", mangle=fewer)

    def garbage(props, headers):
        hd = headers[-1]
        data = bytearray(hd["data"])
        off, size = hd["entries"][0][0], hd["entries"][0][1]
        data[off + 2:off + size] = bytes((i * 37 + 11) & 0xFF for i in range(size - 2))
        hd["data"] = bytes(data)

    variant("garbage-jpeg", lv=jlevels, mangle=garbage)

    def missing_table(props, headers):
        headers[-1]["entries"][0][3] |= 7 << 24

    variant("missing-table", lv=jlevels, mangle=missing_table)

    # A directory whose storage names the root as its child: a cycle.
    variant("cycle")
    path = os.path.join(out, "bad-cycle.fpx")
    raw = bytearray(open(path, "rb").read())
    name = "Data Object Store 000001".encode("utf-16-le")
    at = raw.find(name)
    struct.pack_into("<I", raw, at + 76, 0)
    open(path, "wb").write(bytes(raw))

    # A row of tiles larger than the tile cache may hold: 65535 x 1 in single-colour tiles of 256.
    wide = []
    cur_w, cur_h = 65535, 1
    while True:
        across = (cur_w + 255) // 256
        wide.append((cur_w, cur_h, [(1, 0x102030, b"")] * across))
        if max(cur_w, cur_h) <= 256:
            break
        cur_w, cur_h = (cur_w + 1) // 2, (cur_h + 1) // 2
    variant("wide", lv=wide[::-1], tile=256)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    good(out)
    bad(out)


if __name__ == "__main__":
    main()
