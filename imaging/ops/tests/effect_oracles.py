#!/usr/bin/env python3
"""The artistic effects through `kvpix op`: the light marker against scipy's maximum filter over its
window (x - c/2 .. x - c/2 + c, zero beyond the layer); each random effect twice in fresh processes
(the generator starts from the same state), and against a numpy model that draws from the same
generator in the order the operation draws. Usage: effect_oracles.py KVPIX"""
import os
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
    return r.returncode == 0, r.stdout.strip()


class Rand:
    """The library's generator from its first state: a linear congruential step, bits 16..30."""

    def __init__(self):
        self.state = 1

    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def grid_model(a, cell, strength):
    """Wavering grid: the column walk, then the row walk."""
    rand = Rand()
    H, W = a.shape[:2]

    def walk(n):
        v, out = 0, []
        for _ in range(n):
            r = rand() & 3
            v += 1 if r == 1 else -1 if r == 2 else 0
            out.append(v)
        return np.array(out)

    cw, rw = walk(W), walk(H)
    m, s = (8 << cell) - 1, 92 - 32 * strength
    y, x = np.mgrid[0:H, 0:W]
    h, v = (x + rw[y]) & m, (y + cw[x]) & m
    inner = (v != 0) & (v != m) & (h != 0) & (h != m)
    delta = np.where(h == 1, -s, np.where(h == m - 1, s, np.where(v == 1, s, np.where(v == m - 1, -s, 0))))
    delta = np.where(inner, delta, 0)
    if a.ndim == 3:
        delta = delta[:, :, None]
    return np.clip(a.astype(np.int64) + delta, 0, 255)


def nearest(a, b, points, limit, W, H):
    """Per pixel the cells among the 3 x 3 about it whose point lies within the layer bounds, kept
    at the smallest truncated distance below limit: (best distance, mask of kept cells per offset)."""
    rows, cols = points.shape[:2]
    y, x = np.mgrid[0:H, 0:W]
    best = np.full((H, W), limit)
    dists = []
    for oy in (-1, 0, 1):
        for ox in (-1, 0, 1):
            gy, gx = y // b + oy, x // b + ox
            ok = (gy >= 0) & (gy < rows) & (gx >= 0) & (gx < cols)
            gy, gx = np.clip(gy, 0, rows - 1), np.clip(gx, 0, cols - 1)
            px, py = points[gy, gx, 0], points[gy, gx, 1]
            ok &= (px <= W) & (py <= H)
            d = np.trunc(np.sqrt((px - x) ** 2.0 + (py - y) ** 2.0)).astype(np.int64)
            d = np.where(ok, d, 1 << 40)
            dists.append((d, gy, gx))
            best = np.minimum(best, d)
    return best, dists


def sample_mean(a, left, top, right, bottom):
    box = a[top:bottom, left:right]
    if box.size == 0:
        return np.zeros(3, np.int64) if a.ndim == 3 else np.zeros(1, np.int64)
    box = box.reshape(-1, a.shape[2] if a.ndim == 3 else 1).astype(np.int64)
    return box.sum(axis=0) // box.shape[0]


def draw_points(a, b, r, colour):
    rand = Rand()
    H, W = a.shape[:2]
    cols, rows = W // b + 1, H // b + 1
    points = np.zeros((rows, cols, 2), np.int64)
    colours = np.zeros((rows, cols, 3), np.int64)
    for gy in range(rows):
        for gx in range(cols):
            px = gx * b + rand() % b
            py = gy * b + rand() % b
            points[gy, gx] = px, py
            mean = sample_mean(a, max(px - r, 0), max(py - r, 0), min(px + r, W), min(py + r, H))
            colours[gy, gx] = colour(mean, rand)
    return points, colours


def impressionist_model(a, b):
    H, W = a.shape[:2]
    rgb = a.ndim == 3

    def colour(mean, rand):
        return mean if rgb else np.repeat(mean, 3)

    points, colours = draw_points(a, b, max(b // 6, 1), colour)
    best, dists = nearest(a, b, points, 2 * b, W, H)
    total, count = np.zeros((H, W, 3), np.int64), np.zeros((H, W), np.int64)
    for d, gy, gx in dists:
        keep = (d == best) & (best < 1 << 40)
        total += np.where(keep[:, :, None], colours[gy, gx], 0)
        count += keep
    out = np.where(count[:, :, None] > 0, total // np.maximum(count, 1)[:, :, None], 0)
    return out if rgb else out[:, :, 0]


def pointillism_model(a, size):
    H, W = a.shape[:2]
    rgb = a.ndim == 3
    b = 8 * size // 10
    b = b + 1 if b < 4 else b

    def colour(mean, rand):
        # Channel 0 of the layer is blue: RGB index 2 - k; a gray layer draws once.
        if not rgb:
            v = min(255, max(0, int(rand() / 32767 * 100 + mean[0] - 50)))
            return [v, v, v]
        out = [0, 0, 0]
        for k in range(3):
            out[2 - k] = min(255, max(0, int(rand() / 32767 * 100 + mean[2 - k] - 50)))
        return out

    points, colours = draw_points(a, b, max(1, size // 6), colour)
    best, dists = nearest(a, b, points, 2 * size, W, H)
    total, count = np.zeros((H, W, 3), np.int64), np.zeros((H, W), np.int64)
    for d, gy, gx in dists:
        keep = d == best
        total += np.where(keep[:, :, None], colours[gy, gx], 0)
        count += keep
    mean = total // np.maximum(count, 1)[:, :, None]
    rim = (count == 1) & (best == size // 2)
    mean = np.where(rim[:, :, None], (mean + 255) // 2, mean)
    out = np.where(((size // 2 < best) | (count == 0))[:, :, None], 255, mean)
    return out if rgb else out[:, :, 0]


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out.png")
    for label, file in (("rgb24", "coffee24.png"), ("grey8", "coffee8.png")):
        src = os.path.join(DATA, file)
        a = np.asarray(Image.open(src))
        for c in (2, 3, 4, 7, 32):
            ok, _ = run("pxtLightMarker", src, out, f"width={c}")
            got = np.asarray(Image.open(out))
            # scipy's window of n = c + 1 starts at x - n // 2 + origin's shift; ours at x - c // 2.
            size = (c + 1, c + 1) + ((1,) if a.ndim == 3 else ())
            shift = (c + 1) // 2 - c // 2
            origin = (-shift, -shift) + ((0,) if a.ndim == 3 else ())
            want = ndimage.maximum_filter(a, size=size, origin=origin, mode="constant", cval=0)
            check(f"pxtLightMarker width {c} {label} = scipy maximum_filter", ok and np.array_equal(got, want))
        for cell, strength in ((1, 0), (2, 1), (3, 2)):
            ok, _ = run("pxt3DGrid", src, out, f"cell={cell}", f"strength={strength}", "wavering=1")
            check(f"pxt3DGrid wavering {cell},{strength} {label} = numpy model with the generator",
                  ok and np.array_equal(np.asarray(Image.open(out)), grid_model(a, cell, strength)))
        for size in (3, 7, 12, 40):
            ok, _ = run("pxtImpressionistic", src, out, f"size={size}")
            check(f"pxtImpressionistic {size} {label} = numpy model with the generator",
                  ok and np.array_equal(np.asarray(Image.open(out)), impressionist_model(a, size)))
            ok, _ = run("pxtPointillism", src, out, f"size={size}")
            check(f"pxtPointillism {size} {label} = numpy model with the generator",
                  ok and np.array_equal(np.asarray(Image.open(out)), pointillism_model(a, size)))
        for name in ("pxt3DGrid", "pxtImpressionistic", "pxtPointillism"):
            ok1, first = run(name, src, out)
            ok2, second = run(name, src, out)
            check(f"{name} {label} twice from a fresh generator", ok1 and ok2 and first == second)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all effect oracles agree")
