"""kvpix run's view at 1/2 and 1/4 against a numpy model, on a stack with odd and even sides and on
the engine tests' ten layers over 1600 x 1200 (an opaque base and nine radially masked layers). Every
layer and every mask is reduced by truncating 2x2 means in picture coordinates (once for 1/2, twice
for 1/4; at its right and bottom sides the mean of the pixels it holds, at an odd left or top side its
edge pixel), and the reduced layers are laid over the base with their opacities and reduced masks."""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

kvpix = sys.argv[1]
# left, top, right, bottom, opacity, mask (none, noise or radial)
W, H = 400, 304
SIDES = [(0, 0, W, H, 255, None), (40, 24, 280, 200, 128, None), (200, 120, 400, 304, 200, None),
         (100, 60, 180, 300, 255, None), (8, 160, 360, 240, 17, None), (37, 11, 131, 95, 255, None),
         (221, 7, 390, 150, 90, None), (60, 100, 300, 280, 255, "noise"), (12, 40, 212, 200, 160, "noise")]
failures = 0


def check(what, ok):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    failures += 0 if ok else 1


def half(px, l, t, cell=256):
    """The next level of a layer's pixels px with its picture rect starting at (l, t): the level's
    pixels and origin. A level pixel is the truncating mean of the 2x2 picture cell under it, of the
    pixels the layer holds in it; where the cell straddles a seam of the layer's blocks (cell x cell
    from (l, t)), of those in the block of its first held pixel (the upper, the left one). At an odd
    left or top side, where the layer holds only part of the cell, it repeats the layer's edge pixel at
    (2x, 2y)."""
    h, w = px.shape[:2]
    r, b = l + w, t + h
    L, T, R, B = l // 2, t // 2, (r + 1) // 2, (b + 1) // 2

    def weights(lo, hi, low):
        # per picture column (row) doubled from low: held, and in the block of the cell's first held one
        x = np.arange(low * 2, (hi + 1) // 2 * 2)
        first = np.clip(x & ~1, lo, hi - 1)
        return ((x >= lo) & (x < hi) & ((x - lo) // cell == (first - lo) // cell)).astype(np.int64)

    a = np.zeros(((B - T) * 2, (R - L) * 2) + px.shape[2:], np.int64)
    a[t - 2 * T:b - 2 * T, l - 2 * L:r - 2 * L] = px
    n = np.outer(weights(t, b, T), weights(l, r, L))
    a *= n.reshape(n.shape + (1,) * (px.ndim - 2))
    count = np.maximum(n[0::2, 0::2] + n[0::2, 1::2] + n[1::2, 0::2] + n[1::2, 1::2], 1)
    out = (a[0::2, 0::2] + a[0::2, 1::2] + a[1::2, 0::2] + a[1::2, 1::2]) // count.reshape(
        count.shape + (1,) * (px.ndim - 2))
    ys, xs = np.mgrid[T:B, L:R]
    edge = px[np.clip(2 * ys - t, 0, h - 1), np.clip(2 * xs - l, 0, w - 1)]
    if l % 2:
        out[:, 0] = edge[:, 0]
    if t % 2:
        out[0, :] = edge[0, :]
    return out, L, T


def mul(a, b):
    return (a * b + 127) // 255


def radial(w, h):
    yy, xx = np.mgrid[0:h, 0:w]
    dx, dy = (xx - w / 2.0) / (w / 2.0), (yy - h / 2.0) / (h / 2.0)
    return (255 * (1 - np.minimum(1, np.sqrt(dx * dx + dy * dy)))).astype(np.uint8)


def mt_bytes(n, seed):
    """The low bytes of the first n outputs of the 32-bit Mersenne twister seeded with seed."""
    return (np.random.RandomState(seed).randint(0, 2 ** 32, size=n, dtype=np.uint32) & 255).astype(np.uint8)


def views(d, name, W, H, layers, rng, make=None):
    """The stack drawn at 1/2 and 1/4 (grades 0 and 1) against the model; make(i,
    w, h) gives layer i's pixels and mask instead of random ones."""
    lines = ["picture P", "prop set P -203 %d" % W, "prop set P -204 %d" % H]
    stack = []
    for i, (l, t, r, b, k, masked) in enumerate(layers):
        px = rng.integers(0, 256, (b - t, r - l, 3), dtype=np.uint8) if make is None else make(i, r - l, b - t)[0]
        px.tofile(os.path.join(d, "l%d" % i))
        lines += ["layer L%d %d %d %d %d" % (i, l, t, r, b), "bits-from L%d l%d 0 0 %d %d" % (i, i, r - l, b - t),
                  "prop set L%d -108 %d" % (i, k)]
        m = None
        if masked:
            if masked == "radial":
                m = radial(r - l, b - t)
            else:
                m = rng.integers(0, 256, (b - t, r - l), dtype=np.uint8)
            m.tofile(os.path.join(d, "m%d" % i))
            lines += ["layer M%d %d %d %d %d 8" % (i, l, t, r, b), "bits-from M%d m%d 0 0 %d %d" % (i, i, r - l, b - t),
                      "mask L%d M%d" % (i, i)]
            m = m.astype(np.int64)
        lines.append("insert P L%d 0" % i)
        stack.append((px.astype(np.int64), m))
    for den in (2, 4):
        # the remaining zoom is 1: both grades draw the levels one for one
        for grade in (0, 1):
            lines.append("view P %d %d 1 %d 0 0 %s%d_%d.png %d" % (W // den, H // den, den, name, den, grade, grade))
    with open(os.path.join(d, name + ".pix"), "w") as f:
        f.write("\n".join(lines) + "\n")
    r = subprocess.run([kvpix, "run", os.path.join(d, name + ".pix")], capture_output=True, text=True)
    check(name + ": script ran", r.returncode == 0)
    if r.returncode != 0:
        print(r.stdout[-2000:] + r.stderr[-2000:])
        return
    for den, steps in ((2, 1), (4, 2)):
        model = np.zeros((H // den, W // den, 3), np.int64)
        for (l, t, r_, b, k, masked), (px, m) in zip(layers, stack):
            ll, tt = l, t
            for _ in range(steps):
                if m is not None:
                    m, _, _ = half(m, ll, tt)
                px, ll, tt = half(px, ll, tt)
            # the layer's rect at the zoom as the draw clips it: floor(left / den) + ceil(width / den)
            cl, ct = l // den, t // den
            cw, ch = -(-(r_ - l) // den), -(-(b - t) // den)
            px = px[ct - tt:ct - tt + ch, cl - ll:cl - ll + cw]
            area = model[ct:ct + px.shape[0], cl:cl + px.shape[1]]
            px = px[:area.shape[0], :area.shape[1]]
            if m is None:
                area[...] = px if k == 255 else mul(255 - k, area) + mul(k, px)
                continue
            # the weight is the reduced mask times the opacity
            a = m[ct - tt:ct - tt + ch, cl - ll:cl - ll + cw][:area.shape[0], :area.shape[1]]
            a = (a if k == 255 else mul(k, a))[..., None]
            area[...] = mul(255 - a, area) + mul(a, px)
        for grade in (0, 1):
            # the view's rows hold the layer's bytes in the same order
            png = os.path.join(d, "%s%d_%d.png" % (name, den, grade))
            got = np.asarray(Image.open(png).convert("RGB")).astype(np.int64)[..., ::-1]
            same = np.array_equal(got, model)
            if not same:
                diff = np.argwhere((got != model).any(-1))
                print("%s 1/%d grade %d differs at %d pixels, first %s: %s vs %s" %
                      (name, den, grade, len(diff), diff[0], got[tuple(diff[0])], model[tuple(diff[0])]))
            check("%s: 1/%d grade %d view equals the numpy model" % (name, den, grade), same)


with tempfile.TemporaryDirectory() as d:
    rng = np.random.default_rng(87)
    views(d, "sides", W, H, SIDES, rng)
    # The engine tests' ten layers over 1600 x 1200: an opaque base and nine radially masked layers of a
    # quarter to a half of its area, opacity 128-255, placed by the Mersenne twister seeded with 85;
    # the base's pixels are its bytes from seed 9, layer i's from seed 100 + i.
    twister = np.random.RandomState(85)

    def draw(n):
        return int(twister.randint(0, 2 ** 32, dtype=np.uint32)) % n

    ten = [(0, 0, 1600, 1200, 255, None)]
    for i in range(9):
        area = 0.25 + 0.25 * draw(1000) / 999.0
        w, h = int(1600 * math.sqrt(area)), int(1200 * math.sqrt(area))
        x = draw(1600 - w + 1)
        y = draw(1200 - h + 1)
        ten.append((x, y, x + w, y + h, 128 + draw(128), "radial"))

    def make(i, w, h):
        return mt_bytes(w * h * 3, 9 if i == 0 else 100 + i).reshape(h, w, 3), radial(w, h)

    views(d, "ten", 1600, 1200, ten, rng, make)
sys.exit(1 if failures else 0)
