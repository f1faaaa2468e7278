#!/usr/bin/env python3
"""Oil painting, ripple, twist and water colour through `kvpix op`: oil painting against scipy's
generic_filter (the lowest most frequent value >> 3, times 8, mode 'nearest'), ripple against a numpy
model of its wave table, twist against a model of the turned positions with fractional centres, and
water colour's gray passes against a mode model and scipy's median_filter. The PSNR of the twist
against `convert -swirl` and of oil painting against `-paint` is printed, not judged.
Usage: paint_oracles.py KVPIX"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy import ndimage

KVPIX = sys.argv[1]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (" " + str(detail) if detail and not ok else ""))
    if not ok:
        failures.append(name)


def run(name, src, out, *args):
    r = subprocess.run([KVPIX, "op", name, *args, src, out], capture_output=True, text=True)
    return r.returncode == 0 and "out=0" in r.stdout


def channels(a):
    return [a] if a.ndim == 2 else [a[:, :, k] for k in range(a.shape[2])]


def stack(planes):
    return planes[0] if len(planes) == 1 else np.stack(planes, axis=2)


def oil_model(a, r):
    def mode(values):
        return np.argmax(np.bincount(values.astype(np.int64) >> 3, minlength=32)) * 8

    return stack([ndimage.generic_filter(c, mode, size=2 * r + 1, mode="nearest") for c in channels(a)])


def wave(n, p):
    i = np.arange(n)
    return np.trunc(np.abs(p - i % (2 * p)) * np.sin(i * 12.5663706 / p) * 0.25 + 0.5).astype(np.int64)


def ripple_model(a, amount):
    H, W = a.shape[:2]
    t = wave(W + H, amount // 2 + 3)
    y, x = np.mgrid[0:H, 0:W]
    sx = np.clip(x + t[y], 0, W - 1)
    sy = np.clip(y + t[x + y], 0, H - 1)
    return a[sy, sx]


def twist_model(a, amount, rings):
    H, W = a.shape[:2]
    cx, cy = (W - 1) / 2.0, (H - 1) / 2.0
    if cx >= cy:
        xs, ys, radius = 1.0, cx / cy, cx
    else:
        xs, ys, radius = cy / cx, 1.0, cy
    A = ((rings - 1) * 0.3490658503988659 + 2.0943951023931953) * (-amount) * 0.01
    out = a.copy()
    for y in range(H):
        for x in range(W):
            lower = y > H // 2
            px, py = (x, H - 1 - y) if lower else (W - 1 - x, y)
            dx, dy = (px - cx) * xs, (py - cy) * ys
            r2 = dx * dx + dy * dy
            if r2 >= radius * radius:
                continue
            r = math.sqrt(r2)
            w = radius / rings
            k = math.trunc(r / w)
            t = r - k * w
            peak = 0.382 * w
            shape = 1 - (t - peak) / (0.618 * w) if t - peak > 0 else 1 - (peak - t) / peak
            ang = shape * (1 / (k + 1)) * A
            c, s = math.cos(ang), math.sin(ang)
            ox = cx + (dx * c - dy * s) / xs
            oy = cy + (dy * c + dx * s) / ys
            if not lower:
                ox, oy = 2 * cx - ox, 2 * cy - oy
            if ox < 0:
                ox = 1 - ox
            if oy < 0:
                oy = 1 - oy
            sx = min(max(math.trunc(ox), 0), W - 1)
            sy = min(max(H - 1 - math.trunc(oy), 0), H - 1)
            out[y, x] = a[sy, sx]
    return out


def gray_mode_model(a, level):
    """The mode pass on a gray layer: rows within b of the top and bottom kept, windows 0..2x on the
    left, x-b..W-1 on the right, the lowest most frequent value."""
    H, W = a.shape
    b = min(level, W, H)
    out = a.copy()
    if b == 1:
        return out
    for y in range(b, H - b):
        for x in range(W):
            lo = 0 if x < b else x - b
            hi = min(2 * x, W - 1) if x < b else min(x + b, W - 1)
            out[y, x] = np.argmax(np.bincount(a[y - b:y + b + 1, lo:hi + 1].ravel(), minlength=256))
    return out


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out.png")
    for label, file in (("rgb24", "coffee24.png"), ("grey8", "coffee8.png")):
        src = os.path.join(DATA, file)
        a = np.asarray(Image.open(src))
        for r in (1, 4, 15):
            ok = run("pxtOilPainting", src, out, f"radius={r}")
            check(f"pxtOilPainting radius {r} {label} = scipy generic_filter mode",
                  ok and np.array_equal(np.asarray(Image.open(out)), oil_model(a, r)))
        for amount in (1, 30, 100):
            ok = run("pxtRipple", src, out, f"amount={amount}")
            check(f"pxtRipple amount {amount} {label} = numpy wave model",
                  ok and np.array_equal(np.asarray(Image.open(out)), ripple_model(a, amount)))
        for amount, rings in ((100, 1), (-60, 3), (0, 5), (100, 20)):
            ok = run("pxtTwist", src, out, f"amount={amount}", f"rings={rings}")
            got = np.asarray(Image.open(out))
            want = twist_model(a, amount, rings)
            check(f"pxtTwist {amount},{rings} {label} = model of the turned positions",
                  ok and np.array_equal(got, want), f"{np.count_nonzero(np.any(got != want, axis=-1) if got.ndim == 3 else got != want)} differ")
    src = os.path.join(DATA, "coffee8.png")
    a = np.asarray(Image.open(src))
    for level in (1, 2, 4, 6):
        ok = run("pxtWaterColor", src, out, f"level={level}", "darkness=0")
        want = ndimage.median_filter(gray_mode_model(a, level), size=2 * level + 1, mode="nearest")
        check(f"pxtWaterColor gray level {level} = mode model, then scipy median_filter",
              ok and np.array_equal(np.asarray(Image.open(out)), want))

    # Peers, reported only.
    convert = shutil.which("convert")
    if convert:
        src = os.path.join(DATA, "coffee24.png")
        peer = os.path.join(tmp, "peer.png")
        for ours, args, theirs in (("pxtTwist", ["amount=100", "rings=1"], ["-swirl", "180"]),
                                   ("pxtOilPainting", ["radius=4"], ["-paint", "4"])):
            if run(ours, src, out, *args) and subprocess.run([convert, src, *theirs, peer]).returncode == 0:
                got = np.asarray(Image.open(out).convert("RGB"))
                want = np.asarray(Image.open(peer).convert("RGB"))
                print(f"info {ours} {' '.join(args)} against convert {' '.join(theirs)}: PSNR {psnr(got, want):.2f} dB")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all paint oracles agree")
