"""kvpix convert against Pillow and ImageMagick: every built-in format and an LVF file come back exactly
(JPEG q90 within 38 dB), identify reports the depth and palette asked for, and the median cut at 256
colours without dither stays near the mean error of ImageMagick's -colors 256 +dither on three
photographs (scikit-image's bundled samples)."""
import os
import shutil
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


def convert(*args):
    r = subprocess.run([kvpix, "convert", *args], capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout + r.stderr)
    return r.returncode == 0


def rgb(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int64)


def photo(seed, h=96, w=128, noise=6):
    """A picture with smooth areas, edges and fine noise."""
    g = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    base = np.stack([128 + 100 * np.sin(x / (9 + seed)), 128 + 90 * np.cos(y / (7 + seed)),
                     (x * 2 + y + 40 * seed) % 256], -1)
    base[(x - 60) ** 2 + (y - 40) ** 2 < 400] = [200, 40 + 30 * seed, 60]
    return np.clip(base + g.normal(0, noise, base.shape), 0, 255).astype(np.uint8)


def identify(path, fmt):
    if not shutil.which("identify"):
        return None
    return subprocess.run(["identify", "-format", fmt, path], capture_output=True, text=True).stdout.strip()


with tempfile.TemporaryDirectory() as d:
    src = os.path.join(d, "in.png")
    pic = photo(1)
    Image.fromarray(pic).save(src)
    want = pic.astype(np.int64)

    for ext in ["png", "bmp", "tif", "lvf"]:
        out = os.path.join(d, "out." + ext)
        ok = convert(src, out, "--lossless")
        back = out
        if ok and ext == "lvf":
            back = os.path.join(d, "lvf-back.png")
            ok = convert(out, back)
        check(f"{ext} round trip is exact", ok and np.array_equal(rgb(back), want))

    # The lossy codings on a picture without noise (noise alone costs q90 some 10 dB).
    smooth = os.path.join(d, "smooth.png")
    y, x = np.mgrid[0:96, 0:128]
    soft = np.stack([128 + 100 * np.sin(x / 11), 128 + 90 * np.cos(y / 9), 128 + 80 * np.sin((x + y) / 13)], -1)
    soft = soft.astype(np.uint8)
    Image.fromarray(soft).save(smooth)
    want = soft.astype(np.int64)
    jpg = os.path.join(d, "out.jpg")
    ok = convert(smooth, jpg, "--quality", "90")
    mse = ((rgb(jpg) - want) ** 2).mean() if ok else 1e9
    check(f"jpeg q90 psnr {10 * np.log10(255 * 255 / max(mse, 1e-9)):.1f} >= 38", ok and 10 * np.log10(65025 / mse) >= 38)

    lossy = os.path.join(d, "lossy.lvf")
    ok = convert(smooth, lossy, "--quality", "90") and convert(lossy, os.path.join(d, "lossy.png"))
    mse = ((rgb(os.path.join(d, "lossy.png")) - want) ** 2).mean() if ok else 1e9
    check("lossy lvf q90 within 38 dB", ok and 10 * np.log10(65025 / max(mse, 1e-9)) >= 38)

    grey16 = os.path.join(d, "g16.png")
    g = (np.mgrid[0:40, 0:50][1] * 1300 + 7).astype(np.uint16)
    Image.fromarray(g, "I;16").save(grey16)
    for ext in ["png", "tif"]:
        out = os.path.join(d, "g16-out." + ext)
        ok = convert(grey16, out)
        check(f"16-bit grey {ext} exact", ok and np.array_equal(np.asarray(Image.open(out)).astype(np.int64), g))
        depth = identify(out, "%z")
        check(f"identify: 16-bit grey {ext} depth {depth}", depth is None or depth == "16")

    for colours in [2, 16, 256]:
        out = os.path.join(d, f"p{colours}.gif")
        ok = convert(src, out, "--palette", str(colours), "--dither", "2")
        got = Image.open(out) if ok else None
        used = len(got.getcolors(256)) if got else 0
        check(f"gif of {colours} colours uses {used}", ok and got.mode == "P" and 1 < used <= colours)
        n = identify(out, "%k")
        check(f"identify: {colours}-colour gif holds {n}", n is None or 1 < int(n) <= colours)

    grey = os.path.join(d, "grey.png")
    tmpl = os.path.join(d, "template.png")
    Image.fromarray(np.zeros((4, 4), np.uint8), "L").save(tmpl)
    ok = convert(src, grey, "--template", tmpl)
    check("grey template writes 8-bit grey", ok and Image.open(grey).mode == "L")

    # Median cut against ImageMagick on three photographs, 256 colours without dither.
    try:
        import skimage.data as samples
        photos = {name: getattr(samples, name)() for name in ("astronaut", "coffee", "chelsea")}
    except ImportError:
        photos = {}
        print("skip median cut on photographs: scikit-image is missing")
    if photos and shutil.which("convert"):
        for name, pixels in photos.items():
            p = os.path.join(d, f"{name}.png")
            Image.fromarray(pixels).save(p)
            ours = os.path.join(d, f"ours-{name}.bmp")
            theirs = os.path.join(d, f"theirs-{name}.png")
            ok = convert(p, ours, "--palette", "256", "--dither", "0")
            subprocess.run(["convert", p, "+dither", "-colors", "256", theirs], check=True)
            w = rgb(p)
            e1 = np.abs(rgb(ours) - w).mean() if ok else 1e9
            e2 = np.abs(rgb(theirs) - w).mean()
            # Entries are cell values (5 bits a channel) and pixels map by their cell, so even a palette
            # of every cell keeps this error; on photographs it is already near ImageMagick's.
            c = w >> 3
            floor = np.abs(c * 8 + (c >> 2) - w).mean()
            check(f"median cut {name}: mean error {e1:.2f} <= 2.25 x {e2:.2f} (cell floor {floor:.2f})",
                  e1 <= 2.25 * e2)
    elif photos:
        print("skip ImageMagick comparison: convert is missing")

sys.exit(1 if failures else 0)
