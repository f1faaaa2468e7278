#!/usr/bin/env python3
"""The geometry operations through `kvpix op` against outside references: right-angle turns and flips
against numpy rot90/flip, `vips rot`/`flip` and ImageMagick's `-rotate`/`-flip`/`-flop` at every depth,
masks included; 1/1 crops against numpy slicing; nearest resizes against numpy index tables; the
filtered resizes against scipy's order-1 zoom and OpenCV's area reduction within the resampler's
bounds; the free-angle turn within a PSNR of Pillow. Usage: geometry_oracles.py KVPIX"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy as np
import scipy.ndimage as nd
from PIL import Image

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
    """Samples as numpy in RGB(A) order; grey files stay two-dimensional without alpha."""
    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if a.ndim == 3 and a.shape[2] == 4:
        a = a[:, :, [2, 1, 0, 3]]
    elif a.ndim == 3:
        a = a[:, :, ::-1]
    return a


def op(name, src, out, *args):
    r = subprocess.run([KVPIX, "op", name, *args, src, out], capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"kvpix op {name} failed: {r.stdout} {r.stderr}")
    fields = dict(part.split("=", 1) for part in r.stdout.split() if "=" in part)
    return fields


FORMS = [("rgb24", "coffee24.png"), ("grey8", "coffee8.png"), ("grey16", "coffee16.png"), ("rgb48", "coffee48.png")]

with tempfile.TemporaryDirectory() as tmp:
    t = lambda n: os.path.join(tmp, n)
    mask = os.path.join(DATA, "coffee8.png")
    for label, file in FORMS:
        src = os.path.join(DATA, file)
        # The layer with the grey crop as its mask, as kvpix writes it (alpha): turned by 0.
        op("pxtRotateLayer", src, t("ref.png"), "angle=0", "--selection", mask)
        ref = read(t("ref.png"))
        for angle in (90, 180, 270):
            op("pxtRotateLayer", src, t("ours.png"), f"angle={angle}", "width=160", "height=120", "--selection", mask)
            ours = read(t("ours.png"))
            check(f"rotate {angle} {label} = numpy rot90", np.array_equal(ours, np.rot90(ref, angle // 90)))
            if VIPS:
                # vips turns clockwise.
                subprocess.run([VIPS, "rot", t("ref.png"), t("vips.png"), f"d{360 - angle}"], check=True)
                check(f"rotate {angle} {label} = vips rot", np.array_equal(ours, read(t("vips.png"))))
            if CONVERT:
                subprocess.run([CONVERT, t("ref.png"), "-rotate", str(-angle), t("im.png")], check=True)
                check(f"rotate {angle} {label} = convert -rotate", np.array_equal(ours, read(t("im.png"))))
        for horizontal, axis, vips_dir, im_flag in ((1, 1, "horizontal", "-flop"), (0, 0, "vertical", "-flip")):
            op("pxtFlipLayer", src, t("ours.png"), f"horizontal={horizontal}", "sumx=160", "sumy=120",
               "--selection", mask)
            ours = read(t("ours.png"))
            check(f"flip {vips_dir} {label} = numpy flip", np.array_equal(ours, np.flip(ref, axis)))
            if VIPS:
                subprocess.run([VIPS, "flip", t("ref.png"), t("vips.png"), vips_dir], check=True)
                check(f"flip {vips_dir} {label} = vips flip", np.array_equal(ours, read(t("vips.png"))))
            if CONVERT:
                subprocess.run([CONVERT, t("ref.png"), im_flag, t("im.png")], check=True)
                check(f"flip {vips_dir} {label} {im_flag} = convert", np.array_equal(ours, read(t("im.png"))))
        # A 1/1 crop is numpy slicing, mask included.
        f = op("pxtCropResizeLayer", src, t("ours.png"), "left=17", "top=9", "right=131", "bottom=77", "xn=1", "xd=1",
               "yn=1", "yd=1", "--selection", mask)
        check(f"crop {label} rect", f["rect"] == "17,9,131,77", f["rect"])
        check(f"crop {label} = numpy slicing", np.array_equal(read(t("ours.png")), ref[9:77, 17:131]))
        # Nearest resizes: source = destination x d / n on both axes.
        for xn, xd, yn, yd in ((2, 1, 2, 1), (1, 2, 1, 3), (3, 7, 5, 2), (7, 3, 1, 1)):
            op("pxtResize", src, t("ours.png"), f"xn={xn}", f"xd={xd}", f"yn={yn}", f"yd={yd}", "method=0",
               "--selection", mask)
            w, h = max(1, 160 * xn // xd), max(1, 120 * yn // yd)
            ys, xs = np.arange(h) * yd // yn, np.arange(w) * xd // xn
            check(f"nearest {xn}/{xd} x {yn}/{yd} {label} = index tables",
                  np.array_equal(read(t("ours.png")), ref[ys][:, xs]))

    # Filtered resizes, as the engine's resampler states them: the fixed-step family within 1 of scipy's
    # corner-aligned order-1 zoom (sizes that the ratios divide exactly), the smooth family's integer
    # reductions of a smooth picture within 2 below and 1 above OpenCV's area means.
    grey = read(mask).astype(np.float64)
    for xn, xd, yn, yd in ((1, 2, 1, 2), (3, 4, 3, 4), (2, 5, 3, 5)):
        op("pxtResize", mask, t("ours.png"), f"xn={xn}", f"xd={xd}", f"yn={yn}", f"yd={yd}", "method=1")
        ours = read(t("ours.png")).astype(np.int64)
        h, w = ours.shape
        model = np.clip(np.rint(nd.zoom(grey, (h / 120, w / 160), order=1, grid_mode=False)), 0, 255)
        d = int(np.abs(ours - model).max()) if model.shape == ours.shape else 999
        check(f"fixed-step {xn}/{xd} x {yn}/{yd} within 1 of scipy zoom", d <= 1, f"max {d}")
    rng = np.random.default_rng(94)
    yy, xx = np.mgrid[0:120, 0:160]
    smooth = (40 + xx * 0.23 + yy * 0.17 + rng.integers(0, 2, (120, 160))).astype(np.uint8)
    Image.fromarray(smooth).save(t("smooth.png"))
    for k in (4, 5):
        op("pxtResize", t("smooth.png"), t("ours.png"), "xn=1", f"xd={k}", "yn=1", f"yd={k}", "method=2")
        ours = read(t("ours.png")).astype(np.int64)
        model = cv2.resize(smooth, (160 // k, 120 // k), interpolation=cv2.INTER_AREA).astype(np.int64)
        ok = ours.shape == model.shape
        below, above = (int((model - ours).max()), int((ours - model).max())) if ok else (999, 999)
        check(f"smooth 1/{k} within 2 below, 1 above cv2 INTER_AREA", ok and below <= 2 and above <= 1,
              f"below {below} above {above}")

    # A free angle through the engine's transform: within 30 dB of Pillow's bilinear turn in the frame
    # of the turned picture, away from the edges.
    rgb = os.path.join(DATA, "coffee24.png")
    for angle in (30, 45, 300):
        f = op("pxtRotateLayer", rgb, t("ours.png"), f"angle={angle}", "width=160", "height=120")
        ours = read(t("ours.png"))[:, :, :3].astype(np.float64) if read(t("ours.png")).ndim == 3 else None
        l, tp, r, b = (int(v) for v in f["rect"].split(","))
        pil = Image.open(rgb).convert("RGB").rotate(angle, resample=Image.BILINEAR, expand=True, center=(80, 60))
        inside = Image.new("L", (160, 120), 255).rotate(angle, resample=Image.NEAREST, expand=True, center=(80, 60))
        theirs = np.asarray(pil, dtype=np.float64)
        keep = nd.binary_erosion(np.asarray(inside) > 0, iterations=3)
        canvas = np.zeros_like(theirs)
        H, W = canvas.shape[:2]
        y0, x0 = max(tp, 0), max(l, 0)
        y1, x1 = min(b, H), min(r, W)
        canvas[y0:y1, x0:x1] = ours[y0 - tp:y1 - tp, x0 - l:x1 - l]
        mse = ((canvas - theirs)[keep] ** 2).mean()
        psnr = 10 * math.log10(255 ** 2 / mse) if mse > 0 else 99
        check(f"free angle {angle} within 30 dB of Pillow", psnr >= 30, f"{psnr:.1f} dB")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all geometry oracles agree")
