#!/usr/bin/env python3
"""The geometry operations through `kvpix op` against outside references: right-angle turns and flips
against numpy rot90/flip, `vips rot`/`flip` and ImageMagick's `-rotate`/`-flip`/`-flop` at every depth,
masks included; 1/1 crops against numpy slicing; nearest resizes against numpy index tables; the
filtered resizes against scipy's order-1 zoom and OpenCV's area reduction within the resampler's
bounds (at 16 and 48 bits per byte plane); the free-angle turn within a PSNR of Pillow; the turn about a centre equal to a numpy model of its
10-bit stepping at every depth, masks included, and within 2 of Pillow's bilinear turn away from the
edges; the crop to a selection equal to slicing with the mask product. Usage: geometry_oracles.py KVPIX"""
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


def turn_model(src, mask, angle, cx0, cy0, dst):
    """The turn about a centre as the engine steps it: 10-bit increments from truncated constant terms,
    bilinear taps with the edge rules, every byte on its own. src is (h, w, bytes) uint8, mask (h, w) or
    None; gives the destination's bytes and mask."""
    h, w, nb = src.shape
    a = angle % 360
    stored = 360 - a
    c, s = math.cos(stored * 0.017453292519944444), math.sin(stored * 0.017453292519944444)
    c, s = {90: (0.0, 1.0), 180: (-1.0, 0.0), 270: (0.0, -1.0)}.get(stored, (c, s))
    cx, cy = cx0 - 0.5, cy0 - 0.5
    S, C = int(s * 1024), int(c * 1024)
    k1, k2 = math.trunc(cx - (c * cx + s * cy)), math.trunc(cy - (c * cy - s * cx))
    left, top, right, bottom = dst
    x0r = int((k1 + c * left + s * top) * 1024)
    y0r = int((k2 + c * top - s * left) * 1024)
    rows, cols = np.mgrid[0:bottom - top, 0:right - left].astype(np.int64)
    x = x0r + rows * S + cols * C
    y = y0r + rows * C - cols * S
    reached = (x >= -1024) & (x < w * 1024) & (y >= -1024) & (y < h * 1024)
    xi, yi, fx, fy = x >> 10, y >> 10, x & 1023, y & 1023
    xa, xb = np.clip(xi, 0, w - 1), np.clip(xi + 1, 0, w - 1)
    ya, yb = np.clip(yi, 0, h - 1), np.clip(yi + 1, 0, h - 1)
    L, R, T, D = xi == -1, xi == w - 1, yi == -1, yi == h - 1

    def blend(p00, p01, p10, p11):
        return ((p00 * 1024 + (p01 - p00) * fx) * (1024 - fy) + (p10 * 1024 + (p11 - p10) * fx) * fy + 524288) >> 20

    def taps(plane):
        p00, p01 = plane[ya, xa].astype(np.int64), plane[ya, xb].astype(np.int64)
        p10, p11 = plane[yb, xa].astype(np.int64), plane[yb, xb].astype(np.int64)
        return p00, p01, p10, p11

    out = np.zeros((bottom - top, right - left, nb), np.uint8)
    for b in range(nb):
        p00, p01, p10, p11 = taps(src[:, :, b])
        p00, p10 = np.where(L, p01, p00), np.where(L, p11, p10)
        p01, p11 = np.where(R, p00, p01), np.where(R, p10, p11)
        p00, p01 = np.where(T, p10, p00), np.where(T, p11, p01)
        p10, p11 = np.where(D, p00, p10), np.where(D, p01, p11)
        out[:, :, b] = np.where(reached, blend(p00, p01, p10, p11), 0)
    full = np.full((h, w), 255, np.uint8)
    m00, m01, m10, m11 = taps(full if mask is None else mask)
    m00, m10 = np.where(L, 0, m00), np.where(L, 0, m10)
    m01, m11 = np.where(R, 0, m01), np.where(R, 0, m11)
    m00, m01 = np.where(T, 0, m00), np.where(T, 0, m01)
    m10, m11 = np.where(D, 0, m10), np.where(D, 0, m11)
    edge = L | R | T | D
    m = np.where((mask is not None) | edge, blend(m00, m01, m10, m11), 255)
    return out, np.where(reached, m, 0).astype(np.uint8)


def as_bytes(a):
    """Samples as the layer's bytes: (h, w, bytes) uint8 (16-bit samples little-endian)."""
    if a.ndim == 2:
        a = a[:, :, None]
    return np.ascontiguousarray(a.astype("<u2") if a.dtype == np.uint16 else a).view(np.uint8).reshape(
        a.shape[0], a.shape[1], -1)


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

    # At 16 and 48 bits the resampler takes every byte on its own: the same bounds per byte plane, the
    # smooth family on pictures whose low and high bytes are both smooth.
    for label, file in (("grey16", "coffee16.png"), ("rgb48", "coffee48.png")):
        src = read(os.path.join(DATA, file))
        body = as_bytes(src).astype(np.float64)
        for xn, xd, yn, yd in ((1, 2, 1, 2), (2, 5, 3, 5)):
            op("pxtResize", os.path.join(DATA, file), t("ours.png"), f"xn={xn}", f"xd={xd}", f"yn={yn}",
               f"yd={yd}", "method=1")
            ours = read(t("ours.png"))
            ours = as_bytes(ours[:, :, 0] if label == "grey16" and ours.ndim == 3 else ours).astype(np.int64)
            h, w = ours.shape[:2]
            model = np.clip(np.rint(nd.zoom(body, (h / 120, w / 160, 1), order=1, grid_mode=False)), 0, 255)
            d = int(np.abs(ours - model).max()) if model.shape == ours.shape else 999
            check(f"fixed-step {xn}/{xd} x {yn}/{yd} {label} within 1 of scipy zoom per byte", d <= 1, f"max {d}")
        planes = 1 if label == "grey16" else 3
        lo = 40 + xx * 0.23 + yy * 0.17 + rng.integers(0, 2, (120, 160))
        hi = 90 + xx * 0.11 + yy * 0.21
        wide = np.stack([(hi.astype(np.uint16) << 8) + lo.astype(np.uint16) + 256 * c for c in range(planes)], -1)
        wide = wide[:, :, 0] if planes == 1 else wide
        cv2.imwrite(t("smooth16.png"), wide if planes == 1 else wide[:, :, ::-1])
        body8 = as_bytes(read(t("smooth16.png")))
        for k in (2, 4):
            op("pxtResize", t("smooth16.png"), t("ours.png"), "xn=1", f"xd={k}", "yn=1", f"yd={k}", "method=2")
            ours = read(t("ours.png"))
            ours = as_bytes(ours[:, :, 0] if planes == 1 and ours.ndim == 3 else ours).astype(np.int64)
            model = np.stack([cv2.resize(np.ascontiguousarray(body8[:, :, c]), (160 // k, 120 // k),
                                         interpolation=cv2.INTER_AREA) for c in range(body8.shape[2])],
                             -1).astype(np.int64)
            ok = ours.shape == model.shape
            below, above = (int((model - ours).max()), int((ours - model).max())) if ok else (999, 999)
            check(f"smooth 1/{k} {label} within 2 below, 1 above cv2 INTER_AREA per byte",
                  ok and below <= 2 and above <= 1, f"below {below} above {above}")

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

    # The turn about a centre equals the numpy model of its stepping at every depth, with the mask
    # faded at the edges (the grey crop as the source mask, or none); kvpix writes grey as RGB and a
    # 16-bit mask scaled by 257.
    grey8 = read(mask)
    for label, file in FORMS:
        src = read(os.path.join(DATA, file))
        samples = src[:, :, 0] if src.ndim == 3 and label.startswith("grey") else src
        body = as_bytes(samples)
        for angle, cx, cy, dst in ((30, 80, 60, (-40, -40, 200, 170)), (200, 37, 91, (-90, -10, 130, 150)),
                                   (90, 80, 60, (0, 0, 160, 120)), (-75, 10, 10, (-130, -20, 60, 170))):
            for masked in (False, True):
                sel = ["--selection", mask] if masked else []
                f = op("pxtRotateLayerEx", os.path.join(DATA, file), t("ours.png"), f"angle={angle}", f"cx={cx}",
                       f"cy={cy}", f"left={dst[0]}", f"top={dst[1]}", f"right={dst[2]}", f"bottom={dst[3]}", *sel)
                ours = read(t("ours.png"))
                want, want_mask = turn_model(body, grey8 if masked else None, angle, cx, cy, dst)
                got_mask = ours[:, :, -1] // (257 if ours.dtype == np.uint16 else 1)
                got = ours[:, :, 0] if label.startswith("grey") else ours[:, :, :-1]
                got = as_bytes(got)
                name = f"turn {angle} about ({cx}, {cy}) {label}{' masked' if masked else ''}"
                check(name + " rect", f["rect"] == ",".join(map(str, dst)), f["rect"])
                # Unwritten pixels (mask 0 outside) are 0 in the layer, and PNG keeps them.
                check(name + " = numpy stepping model", np.array_equal(got, want),
                      f"{int((got != want).sum())} bytes differ")
                check(name + " mask = model", np.array_equal(got_mask, want_mask),
                      f"{int((got_mask != want_mask).sum())} bytes differ")
    # Within 2 of Pillow's bilinear turn about the same centre, three pixels inside both coverages, on
    # smooth layers up to 128 wide.
    for w in (64, 128):
        h = w * 3 // 4
        yy, xx = np.mgrid[0:h, 0:w]
        smooth = np.stack([30 + b * 40 + xx * 0.6 + yy * 0.4 for b in range(3)], -1).astype(np.uint8)
        Image.fromarray(smooth).save(t("smooth_rgb.png"))
        for angle in (30, 137, 300):
            op("pxtRotateLayerEx", t("smooth_rgb.png"), t("ours.png"), f"angle={angle}", f"cx={w // 2}",
               f"cy={h // 2}", "left=0", "top=0", f"right={w}", f"bottom={h}")
            ours = read(t("ours.png")).astype(np.int64)
            pil = Image.fromarray(smooth).rotate(angle, resample=Image.BILINEAR, center=(w // 2, h // 2))
            cover = np.asarray(Image.new("L", (w, h), 255).rotate(angle, center=(w // 2, h // 2))) == 255
            inside = nd.binary_erosion(cover & (ours[:, :, 3] == 255), np.ones((7, 7)), border_value=0)
            d = np.abs(ours[:, :, :3] - np.asarray(pil, dtype=np.int64))[inside]
            check(f"turn {angle} of {w} x {h} within 2 of Pillow", inside.sum() > w * h // 3 and d.max() <= 2,
                  f"max {d.max() if d.size else 'none'} over {int(inside.sum())}")

    # The crop to a selection: slicing to the selection's rectangle, the layer's mask times the
    # selection byte, (a b + 127) / 255 (128 and 128 give 64).
    rng2 = np.random.default_rng(96)
    rgb = read(os.path.join(DATA, "coffee24.png"))
    alpha = rng2.integers(0, 256, rgb.shape[:2]).astype(np.uint8)
    alpha[:8, :8] = 128
    Image.fromarray(np.dstack([rgb, alpha])).save(t("rgba.png"))
    sel = rng2.integers(0, 256, (77, 101)).astype(np.uint8)
    sel[:8, :8] = 128
    Image.fromarray(sel).save(t("sel.png"))
    f = op("pxtCropLayer", t("rgba.png"), t("ours.png"), "--selection", t("sel.png"))
    ours = read(t("ours.png"))
    check("crop to a selection rect", f["rect"] == "0,0,101,77", f["rect"])
    check("crop to a selection = slicing", np.array_equal(ours[:, :, :3], rgb[:77, :101]))
    product = (alpha[:77, :101].astype(np.int64) * sel + 127) // 255
    check("crop mask = (a b + 127) / 255", np.array_equal(ours[:, :, 3], product))
    check("crop 128 by 128 = 64", int(ours[0, 0, 3]) == 64, str(ours[0, 0, 3]))

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all geometry oracles agree")
