#!/usr/bin/env python3
"""The smoothing and sharpening filters through `kvpix op` against outside references: scipy's
median_filter, correlate1d and correlate (mode 'nearest') with the filters' rounding applied to their
exact integer sums, and numpy models of mosaic, despeckle and the two sharpen filters. Also prints the
PSNR of the Gaussian against `vips gaussblur` and of the sharpen against `convert -unsharp`.
Usage: filters_oracles.py KVPIX"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from scipy import ndimage

KVPIX = sys.argv[1]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
VIPS = shutil.which("vips")
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (" " + detail if detail and not ok else ""))
    if not ok:
        failures.append(name)


def read(path):
    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    return a  # BGR as stored: the byte order of our 24-bit layers


def op(name, src, out, *args):
    r = subprocess.run([KVPIX, "op", name, *args, src, out], capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"kvpix op {name} failed: {r.stdout} {r.stderr}")
    return read(out)


def per_channel(img, f):
    if img.ndim == 2:
        return f(img)
    return np.stack([f(img[:, :, c]) for c in range(img.shape[2])], axis=2)


def box_sum(a, n, axis):
    """Sum of n samples from x - n // 2, the edges repeated (integer, exact)."""
    return ndimage.correlate1d(a.astype(np.int64), np.ones(n, dtype=np.int64), axis=axis, mode="nearest")


def gaussian_taps(n):
    half = n // 2
    w = [2.7182818 ** (-2.0 * ((k - half) / half) ** 2) for k in range(n)]
    s = sum(w)
    f = [int(wk * 1048576.0 / s + 0.5) for wk in w]
    a = sum(f) - 1048576
    fix = min(abs(a), n)
    for k in range((n - fix) // 2, (n - fix) // 2 + fix):
        f[k] += 1 if a < 0 else -1
    return np.array(f, dtype=np.int64)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


with tempfile.TemporaryDirectory() as tmp:
    t = lambda n: os.path.join(tmp, n)
    forms = {"rgb": os.path.join(DATA, "coffee24.png"), "grey": os.path.join(DATA, "coffee8.png")}

    for label, path in forms.items():
        src = read(path).astype(np.int64)

        for r in (2, 3, 8, 32):
            got = op("pxtMedian", path, t("med.png"), f"radius={r}")
            want = per_channel(src, lambda a: ndimage.median_filter(a, size=2 * r + 1, mode="nearest"))
            check(f"median r={r} {label} = scipy median_filter", np.array_equal(got, want))

        for n in (1, 2, 3, 4, 5, 8, 15, 16, 31, 64, 333, 1000):
            got = op("pxtAverage", path, t("avg.png"), f"size={n}")
            m = max(2, min(n, 1000))
            h = per_channel(src, lambda a: (box_sum(a, m, 1) + m // 2) // m)
            want = per_channel(h, lambda a: (box_sum(a, m, 0) + m // 2) // m)
            check(f"average {n} {label} = rounded correlate1d sums", np.array_equal(got, want))

        for weight in (0, 2, 3, 7):
            for b in (1, 2, 3, 6, 11, 100):
                got = op("pxtBlur", path, t("blur.png"), f"weight={weight}", f"size={b}")
                c = max(weight + b, 1)
                h = per_channel(src, lambda a: (box_sum(a, b, 1) + b // 2) // b)
                want = per_channel(h, lambda a: (box_sum(a, b, 0) + weight * a + c // 2) // c)
                check(f"blur weight {weight} size {b} {label} = rounded correlate1d sums", np.array_equal(got, want))

        for n in range(2, 33):
            f = gaussian_taps(n)
            if n in (2, 3, 5, 8, 13, 16, 21, 32) or label == "grey":
                got = op("pxtGaussianBlur", path, t("g.png"), f"size={n}")
                h = per_channel(src, lambda a: (ndimage.correlate1d(a, f, axis=1, mode="nearest") + 524288) >> 20)
                want = per_channel(h, lambda a: (ndimage.correlate1d(a, f, axis=0, mode="nearest") + 524288) >> 20)
                check(f"gaussian {n} {label} = rounded correlate1d sums", np.array_equal(got, want))
            if label == "rgb":
                check(f"gaussian {n} taps sum to 2^20", int(f.sum()) == 1 << 20)

        kernels = [
            (1, 0, {12: 1}),
            (1, 0, {6: -1, 7: -1, 8: -1, 11: -1, 12: 9, 13: -1, 16: -1, 17: -1, 18: -1}),
            (16, 0, {i: [1, 4, 6, 4, 1][i // 5] * [1, 4, 6, 4, 1][i % 5] for i in range(25)}),
            (3, 7, {0: 2, 4: -1, 13: 5, 20: -3, 24: 1}),
            (7, 100, {1: -4, 9: 3, 12: -1, 22: 2}),
            (999, 999, {0: 2 ** 31 - 1, 12: -(2 ** 31 - 1), 24: 2 ** 31 - 1}),
            (1, 0, {12: 2 ** 31 - 1, 13: -(2 ** 31 - 1)}),
        ]
        for div, off, w in kernels:
            args = [f"divisor={div}", f"offset={off}"] + [f"w{i // 5}{i % 5}=0" for i in range(25)]
            args += [f"w{i // 5}{i % 5}={k}" for i, k in w.items()]
            got = op("pxtCustomFilters", path, t("cf.png"), *args).astype(np.int64)
            k = np.zeros((5, 5))
            for i, v in w.items():
                k[i // 5, i % 5] = v
            # The table model: each product rounded in the table, the sum rounded half away from 0.
            total = np.zeros(src.shape, dtype=np.int64)
            padded = np.pad(src, [(2, 2), (2, 2)] + ([(0, 0)] if src.ndim == 3 else []), mode="edge")
            for i, v in w.items():
                R, C = i // 5, i % 5
                window = padded[R:R + src.shape[0], C:C + src.shape[1]].astype(np.float64)
                total += np.trunc(window * 262144.0 * v / div + 0.5).astype(np.int64)
            q = np.where(total >= 0, (total + 131072) >> 18, -((131072 - total) >> 18))
            check(f"custom {div},{off} {label} = table model", np.array_equal(got, np.clip(q + off, 0, 255)))
            exact = per_channel(src.astype(np.float64), lambda a: ndimage.correlate(a, k, mode="nearest"))
            ref = np.clip(exact / div + off, 0, 255)
            check(f"custom {div},{off} {label} within 1 of scipy correlate", np.abs(got - ref).max() <= 1.0 + 1e-9)

        # Mosaic: cells from each 256-pixel block's corner (the crop is one block).
        for cw, ch in ((2, 2), (5, 3), (32, 32), (7, 19)):
            got = op("pxtMosaic", path, t("mos.png"), f"width={cw}", f"height={ch}")
            want = src.copy()
            for y in range(0, src.shape[0], ch):
                for x in range(0, src.shape[1], cw):
                    cell = src[y:y + ch, x:x + cw]
                    want[y:y + ch, x:x + cw] = cell.sum(axis=(0, 1)) // (cell.shape[0] * cell.shape[1])
            check(f"mosaic {cw}x{ch} {label} = numpy model", np.array_equal(got, want))

        # Despeckle.
        p = np.pad(src, [(1, 1), (1, 1)] + ([(0, 0)] if src.ndim == 3 else []), mode="edge")
        s = lambda dy, dx: p[1 + dy:1 + dy + src.shape[0], 1 + dx:1 + dx + src.shape[1]]
        gx = 2 * (s(0, 1) - s(0, -1)) + s(-1, 1) + s(1, 1) - s(-1, -1) - s(1, -1)
        gy = 2 * (s(1, 0) - s(-1, 0)) + s(1, -1) + s(1, 1) - s(-1, -1) - s(-1, 1)
        nine = sum(s(dy, dx) for dy in (-1, 0, 1) for dx in (-1, 0, 1))
        want = np.where(np.abs(gx) + np.abs(gy) < 128, (nine + 4) // 9, src)
        check(f"despeckle {label} = numpy model", np.array_equal(op("pxtDespeckle", path, t("d.png")), want))

        # Directional sharpen along rows and along columns.
        for direction in (0, 1):
            a, b = (s(0, -1), s(0, 1)) if direction == 0 else (s(-1, 0), s(1, 0))
            want = np.clip((4 * src - a - b) >> 1, 0, 255)
            got = op("pxtDirSharpen", path, t("ds.png"), f"direction={direction}")
            check(f"dirsharpen {direction} {label} = numpy model", np.array_equal(got, want))

        # Sharpen: the box mean, the difference's correction, the clamp.
        for amount, size, thr in ((100, 3, 0), (250, 5, 8), (500, 32, 0), (1, 2, 255), (60, 7, 30)):
            got = op("pxtSharpen", path, t("sh.png"), f"amount={amount}", f"size={size}", f"threshold={thr}")
            h = per_channel(src, lambda a: (box_sum(a, size, 1) + size // 2) // size)
            mean = per_channel(h, lambda a: (box_sum(a, size, 0) + size // 2) // size)
            e = np.array([0 if i < thr else (50 + i * amount) // 100 for i in range(256)])
            d = src - mean
            corr = np.where(d >= 0, e[np.clip(d, 0, 255)], -e[np.clip(-d - 1, 0, 255)])
            check(f"sharpen {amount},{size},{thr} {label} = numpy model", np.array_equal(got, np.clip(src + corr, 0, 255)))

    # Reported, not compared: the Gaussian against libvips and the sharpen against ImageMagick.
    rgb = forms["rgb"]
    ours = op("pxtGaussianBlur", rgb, t("g32.png"), "size=32")
    if VIPS:
        subprocess.run([VIPS, "gaussblur", rgb, t("vg.png"), "8"], check=True)
        print(f"report: PSNR pxtGaussianBlur size 32 vs vips gaussblur 8: {psnr(ours, read(t('vg.png'))):.1f} dB")
    if CONVERT:
        ours = op("pxtSharpen", rgb, t("s.png"), "amount=100", "size=3", "threshold=0")
        subprocess.run([CONVERT, rgb, "-unsharp", "0x1+1+0", t("cs.png")], check=True)
        print(f"report: PSNR pxtSharpen 100/3 vs convert -unsharp 0x1+1+0: {psnr(ours, read(t('cs.png'))):.1f} dB")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all filter oracles agree")
