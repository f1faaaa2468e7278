"""kvpix compose and layers against a reader of the LVF layout of its own (struct, Pillow, numpy): the
layers carved out of the file and composed again in numpy (y from the canvas bottom, opacity, mask)
equal kvpix flatten of the file exactly; the stored flattened image and every layer match the source
within 38 dB at q90 and exactly at q100; kvpix layers prints what the reader parsed."""
import io
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

kvpix = sys.argv[1]
failures = 0


def check(what, ok):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    failures += 0 if ok else 1


def run(*args):
    r = subprocess.run([kvpix, *args], capture_output=True, text=True)
    if r.returncode != 0:
        print(" ".join(args) + "\n" + r.stdout + r.stderr)
    return r


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def smooth(seed, h, w):
    y, x = np.mgrid[0:h, 0:w]
    img = np.stack([128 + 90 * np.sin(x / (9 + seed)), 128 + 80 * np.cos(y / (8 + seed)),
                    128 + 60 * np.sin((x + y) / (12 + seed) + seed)], -1)
    return np.clip(img, 0, 255).astype(np.uint8)


def parse(path):
    """The file's header, records (with names) and nested images as numpy arrays."""
    b = open(path, "rb").read()
    assert b[:4] == b"VLFX", "magic"
    ver, w, h, bpp, dx, dy, count, _, comp, _, _ = struct.unpack_from("<11i", b, 4)
    assert ver == 3 and 48 + 48 * count <= len(b), "header"
    records = [struct.unpack_from("<12i", b, 48 + 48 * i) for i in range(count)]
    starts = sorted({comp, *[o for r in records for o in (r[2], r[7], r[8])]} - {0}) + [len(b)]

    def image(off):
        assert off % 4 == 0 and off >= 48 + 48 * count, "chunk place"
        size, kind, z1, z2 = struct.unpack_from("<4i", b, off)
        assert size == 16 and kind in (1, 2) and z1 == 0 and z2 == 0, "chunk words"
        im = Image.open(io.BytesIO(b[off + 16:min(e for e in starts if e > off)]))
        assert (kind == 1) == (im.format == "BMP"), "storage kind"
        return kind, np.asarray(im.convert("L" if im.mode in ("L", "P") else "RGB"))

    layers = []
    for r in records:
        size, _, name, flags, x, y, op, pix, mask, kind, _, _ = r
        n = struct.unpack_from("<i", b, name)[0] if name else 0
        label = b[name + 8:name + 7 + n].decode("utf-8") if 0 < n < 256 else ""
        pk, pixels = image(pix)
        mk, m = image(mask) if mask else (0, np.full(pixels.shape[:2], 255, np.uint8))
        layers.append(dict(name=label, visible=bool(flags & 2), x=x, y=y, percent=op, pixels=pixels,
                           mask=m, kinds=(pk, mk)))
    flat = image(comp)[1] if comp else None
    return dict(width=w, height=h, bits=bpp, dpm=(dx, dy), composite=comp, layers=layers, flat=flat)


def mul(a, b):
    return (a * b + 127) // 255


def recompose(f, background):
    """The records drawn bottom (the last) first over the background, as the engine mixes them."""
    h, w = f["height"], f["width"]
    out = np.empty((h, w, 3), np.int64)
    out[:] = background
    for l in reversed(f["layers"]):
        if not l["visible"]:
            continue
        lh, lw = l["pixels"].shape[:2]
        top, left = h - l["y"] - lh, l["x"]
        opacity = (l["percent"] * 255 + 50) // 100
        a = l["mask"].astype(np.int64)
        if opacity != 255:
            a = mul(opacity, a)
        y0, y1, x0, x1 = max(top, 0), min(top + lh, h), max(left, 0), min(left + lw, w)
        if y0 >= y1 or x0 >= x1:
            continue
        src = l["pixels"][y0 - top:y1 - top, x0 - left:x1 - left].astype(np.int64)
        aa = a[y0 - top:y1 - top, x0 - left:x1 - left, None]
        d = out[y0:y1, x0:x1]
        out[y0:y1, x0:x1] = mul(255 - aa, d) + mul(aa, src)
    return out


def rgb(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int64)


with tempfile.TemporaryDirectory() as tmp:
    p = lambda name: os.path.join(tmp, name)
    W, H = 160, 112
    Image.fromarray(smooth(0, H, W)).save(p("ground.png"))
    Image.fromarray(smooth(1, 40, 56)).save(p("square.png"))
    over = smooth(2, 32, 48)
    alpha = np.tile(np.linspace(0, 255, 48).astype(np.uint8), (32, 1))
    Image.fromarray(np.dstack([over, alpha])).save(p("fade.png"))
    half = np.tile(np.linspace(255, 60, 56).astype(np.uint8), (40, 1))
    Image.fromarray(half).save(p("half.png"))
    specs = [p("ground.png"), p("square.png") + "@30,10:opacity=128:mask=" + p("half.png"),
             p("fade.png") + "@8,32", p("square.png") + "@5,5:hidden"]
    sources = [smooth(0, H, W), smooth(1, 40, 56), over, smooth(1, 40, 56)]
    for quality in (90, 100):
        out = p("c%d.lvf" % quality)
        r = run("compose", out, "--canvas", "%dx%d" % (W, H), "--quality", str(quality), "--dpi", "72", *specs)
        check("q%d compose prints the layers" % quality,
              r.returncode == 0 and r.stdout.startswith("compose 4 layers -> ") and "dpi 72" in r.stdout)
        f = parse(out)
        ls = f["layers"]
        check("q%d header: canvas, 24 bits, 2835 dpm, four records" % quality,
              (f["width"], f["height"], f["bits"], f["dpm"], len(ls)) == (W, H, 24, (2835, 2835), 4))
        check("q%d records top first: names, places, opacity, visibility" % quality,
              [(l["name"], l["x"], l["y"], l["percent"], l["visible"]) for l in ls] ==
              [("square", 5, H - 5 - 40, 100, False), ("fade", 8, H - 32 - 32, 100, True),
               ("square", 30, H - 10 - 40, 50, True), ("ground", 0, 0, 100, True)])
        lossy = 1 if quality == 100 else 2
        check("q%d storage: pixels %d, masks lossless" % (quality, lossy),
              all(l["kinds"] == (lossy, 1) for l in ls))
        check("q%d masks: alpha, the mask file, and the made-up 255" % quality,
              np.array_equal(ls[1]["mask"], alpha) and np.array_equal(ls[2]["mask"], half) and (ls[3]["mask"] == 255).all())
        worst = min(psnr(l["pixels"], s) for l, s in zip(ls, reversed(sources)))
        check("q%d layers against the sources: %.1f dB" % (quality, worst),
              worst == 99.0 if quality == 100 else worst >= 38)

        # The file flattened by kvpix against the numpy composition of what the reader carved out.
        r = run("flatten", p("f.png"), "--canvas", "%dx%d" % (W, H), "--background", "204060", out)
        mine = recompose(f, [0x20, 0x40, 0x60])
        check("q%d numpy recomposition equals kvpix flatten of the file" % quality,
              r.returncode == 0 and np.array_equal(rgb(p("f.png")), mine))
        # The stored flattened image against the sources flattened.
        r = run("flatten", p("s.png"), "--canvas", "%dx%d" % (W, H), "--background", "ffffff", *specs)
        db = psnr(f["flat"], rgb(p("s.png")))
        check("q%d stored flattened image against the sources: %.1f dB" % (quality, db),
              r.returncode == 0 and (db == 99.0 if quality == 100 else db >= 38))

        r = run("layers", out)
        lines = r.stdout.splitlines()
        check("q%d kvpix layers prints the header and every record" % quality,
              r.returncode == 0 and len(lines) == 5 and
              lines[0].startswith("header version 3 canvas %dx%d bits 24 dpm 2835 2835 dpi 72 72 count 4 "
                                  "composite %d storage %d" % (W, H, f["composite"], lossy)) and
              lines[3].startswith('record 2 name "square" visible x 30 y %d opacity 50%% (128)' % (H - 50)) and
              lines[1].startswith('record 0 name "square" hidden'))

    open(p("bad.lvf"), "wb").write(b"VLFX" + struct.pack("<11i", 3, 8, 8, 24, 0, 0, 2 ** 31 - 1, 0, 0, 0, 0))
    check("kvpix layers refuses a table past the end", run("layers", p("bad.lvf")).returncode == 1)
    open(p("bad.lvf"), "wb").write(b"NOPE" + bytes(44))
    check("kvpix layers refuses another magic", run("layers", p("bad.lvf")).returncode == 1)
    # A layer partly off the canvas is stored where it is and read back whole.
    off = [specs[0], p("fade.png") + "@-8,90", p("square.png") + "@140,-6"]
    r = run("compose", p("x.lvf"), "--canvas", "%dx%d" % (W, H), "--quality", "100", *off)
    f = parse(p("x.lvf"))
    check("compose keeps layers partly off the canvas where they are",
          r.returncode == 0 and [(l["name"], l["x"], l["y"]) for l in f["layers"]] ==
          [("square", 140, H + 6 - 40), ("fade", -8, H - 90 - 32), ("ground", 0, 0)])
    r1 = run("flatten", p("o1.png"), "--canvas", "%dx%d" % (W, H), p("x.lvf"))
    r2 = run("flatten", p("o2.png"), "--canvas", "%dx%d" % (W, H), *off)
    check("the file's layers read back flatten as the sources do",
          r1.returncode == 0 and r2.returncode == 0 and np.array_equal(rgb(p("o1.png")), rgb(p("o2.png"))))
    check("compose refuses a quality above 100",
          run("compose", p("x.lvf"), "--canvas", "8x8", "--quality", "101", specs[0]).returncode == 2)

sys.exit(1 if failures else 0)
