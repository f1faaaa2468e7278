#!/usr/bin/env python3
"""The point operations through `kvpix op` against outside references: ImageMagick's `convert -negate`
and `vips invert` for the negative at 8 and 16 bits, numpy models for sepia, threshold and tone
adjustment. Usage: oracles.py KVPIX"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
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
    """Samples as numpy, 16-bit files at full width (cv2 keeps them; Pillow reads grey 16 only)."""
    import cv2
    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if a.ndim == 3:
        a = a[:, :, ::-1]  # to RGB
    return a


def op(name, src, out, *args):
    r = subprocess.run([KVPIX, "op", name, *args, src, out], capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"kvpix op {name} failed: {r.stdout} {r.stderr}")
    return r.stdout


def tone_table(h, m, s):
    h, m, s = (max(-100, min(100, v)) for v in (h, m, s))
    g = 1.0 - m * 0.0045 if m >= 0 else 1.0 - m * 0.035
    in_low, out_low = (-s if s < 0 else 0), (s if s > 0 else 0)
    in_cut, out_cut = (h if h > 0 else 0), (-h if h < 0 else 0)
    rng = max(255 - in_cut - in_low, 1)
    i = np.arange(256, dtype=np.float64)
    with np.errstate(invalid="ignore"):
        v = out_low + np.trunc(np.power(np.clip((i - in_low) / rng, 0, None), g) * (255 - out_cut - out_low) + 0.5)
    if out_cut + out_low >= 255:
        v = np.full(256, float(out_low))
    v = np.where(i >= 255 - in_cut, 255, v)
    v = np.where(i <= in_low, 0, v)
    return np.clip(v, 0, 255).astype(np.uint8)


with tempfile.TemporaryDirectory() as tmp:
    t = lambda n: os.path.join(tmp, n)
    rgb = os.path.join(DATA, "coffee24.png")
    grey = os.path.join(DATA, "coffee8.png")
    grey16 = os.path.join(DATA, "coffee16.png")
    rgb48 = os.path.join(DATA, "coffee48.png")

    # Negative against ImageMagick and libvips, 8 and 16 bits.
    for label, src, extra in (("rgb8", rgb, []), ("grey8", grey, []), ("grey16", grey16, []), ("rgb16", rgb48, [])):
        op("pxtNegative", src, t("ours.png"), *extra)
        ours = read(t("ours.png"))
        if CONVERT:
            subprocess.run([CONVERT, src, "-negate", t("im.png")], check=True)
            check(f"negative {label} = convert -negate", np.array_equal(ours, read(t("im.png"))))
        if VIPS:
            subprocess.run([VIPS, "invert", src, t("vips.png")], check=True)
            check(f"negative {label} = vips invert", np.array_equal(ours, read(t("vips.png"))))
        maxv = 65535 if ours.dtype == np.uint16 else 255
        check(f"negative {label} = max - v", np.array_equal(ours, maxv - read(src)))

    src = read(rgb).astype(np.int64)  # RGB
    r, g, b = src[:, :, 0], src[:, :, 1], src[:, :, 2]

    # Sepia: (mn, trunc(0.23 mx + 0.77 mn), mx) as blue, green, red.
    op("pxtSepia", rgb, t("sepia.png"))
    mx, mn = src.max(axis=2), src.min(axis=2)
    want = np.stack([mx, np.trunc(0.23 * mx + 0.77 * mn).astype(np.int64), mn], axis=2)
    check("sepia = numpy model", np.array_equal(read(t("sepia.png")), want))

    # Threshold: weighted sum against 255 t, and grey v > t, with clamping.
    for tv in (0, 75, 76, 128, 255, -5, 300):
        op("pxtThreshold", rgb, t("thr.png"), f"threshold={tv}")
        tc = max(0, min(255, tv))
        white = (29 * b + 150 * g + 76 * r) > 255 * tc
        want = np.repeat(np.where(white, 255, 0)[:, :, None], 3, axis=2)
        check(f"threshold {tv} rgb = numpy model", np.array_equal(read(t("thr.png")), want))
        op("pxtThreshold", grey, t("thrg.png"), f"threshold={tv}")
        check(f"threshold {tv} grey = numpy model",
              np.array_equal(read(t("thrg.png")), np.where(read(grey) > tc, 255, 0)))

    # Tone adjustment: the table and the channel choice.
    cases = [(0, 0, 0, 0), (0, 0, -20, 0), (100, 0, -100, 0), (-100, 0, 100, 0), (0, 100, 0, 0),
             (0, -100, 0, 0), (30, 40, -10, 2), (0, 50, 0, 1), (0, -50, 0, 3), (500, -500, 500, 0)]
    for h, m, s, ch in cases:
        op("pxtToneAdjustment", rgb, t("tone.png"), f"highlights={h}", f"midtones={m}", f"shadows={s}",
           f"channel={ch}")
        table = tone_table(h, m, s)
        want = src.copy()
        for c in range(3):  # c indexes RGB; channel 1 red, 2 green, 3 blue
            if ch == 0 or ch == c + 1:
                want[:, :, c] = table[src[:, :, c]]
        check(f"tone {h},{m},{s} channel {ch} = numpy model", np.array_equal(read(t("tone.png")), want))
    op("pxtToneAdjustment", grey, t("toneg.png"), "shadows=-20", "channel=2")
    check("tone grey maps whole", np.array_equal(read(t("toneg.png")), tone_table(0, 0, -20)[read(grey)]))

    # Edge pixels: a pure colour and a grey.
    Image.fromarray(np.array([[[255, 0, 0], [7, 7, 7]]], dtype=np.uint8)).save(t("red.png"))
    op("pxtSepia", t("red.png"), t("redsep.png"))
    check("sepia (0,0,255) -> (0,58,255)", read(t("redsep.png"))[0, 0].tolist() == [255, 58, 0])
    check("sepia grey stays", read(t("redsep.png"))[0, 1].tolist() == [7, 7, 7])
    for tv, want in ((75, 255), (76, 0)):
        op("pxtThreshold", t("red.png"), t("redthr.png"), f"threshold={tv}")
        check(f"threshold {tv} on red", read(t("redthr.png"))[0, 0].tolist() == [want] * 3)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all oracles agree")
