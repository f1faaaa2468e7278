#!/usr/bin/env python3
"""The tone, colour, fill and conversion operations through `kvpix op` against numpy models of their
tables and formulas on the coffee crop at each depth they take; the colour-space helpers against
Python's colorsys (through the test program's dump); and the automatic corrections reported beside
ImageMagick's -auto-level, -contrast-stretch 0.5%x0.5% and -equalize (mean difference, not checked:
the thresholds differ). Usage: tone_oracles.py KVPIX OPS_TESTS"""
import colorsys
import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image

KVPIX, TESTS = sys.argv[1], sys.argv[2]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (" " + str(detail) if detail and not ok else ""))
    if not ok:
        failures.append(name)


def read(path):
    """(samples as RGB or grey, alpha or None); 16-bit files at full width."""
    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if a.ndim == 2:
        return a, None
    if a.shape[2] == 4:
        return a[:, :, 2::-1].copy(), a[:, :, 3]
    if a.shape[2] == 2:
        return a[:, :, 0], a[:, :, 1]
    return a[:, :, ::-1].copy(), None


def op(name, src, out, *args):
    r = subprocess.run([KVPIX, "op", name, *args, src, out], capture_output=True, text=True)
    return r.stdout.strip(), r.returncode


def run(name, src, *args):
    out = os.path.join(TMP, "out.png")
    text, rc = op(name, src, out, *args)
    if rc != 0:
        return None, text
    return read(out)[0].astype(np.int64), text


def same(name, got, want):
    if got is None:
        check(name, False, "no layer")
        return
    ok = got.shape == want.shape and np.array_equal(got, want)
    check(name, ok, "" if ok else f"differs at {np.argwhere(got != want)[:3].tolist()}")


# ---- Models (RGB arrays of int64; 24-bit bytes are B, G, R) ----

def stretch_ends(h, t):
    c = np.cumsum(h[::-1])
    hi = np.nonzero(c > t)[0]
    hi, hsum = (255 - hi[0], c[hi[0]]) if hi.size else (-1, c[-1])
    c = np.cumsum(h)
    lo = np.nonzero(c > t)[0]
    lo, lsum = (lo[0], c[lo[0]]) if lo.size else (256, c[-1])
    return hi, hsum, lo, lsum


def stretch_table(lo, hi):
    i = np.arange(256)
    return np.clip(np.trunc((i - lo) * 255.0 / (hi - lo) + 0.5), 0, 255).astype(np.int64)


def auto_level(a, together):
    t = int(a.shape[0] * a.shape[1] * 0.005)
    chans = [a] if a.ndim == 2 else [a[:, :, k] for k in range(3)]
    ends = [stretch_ends(np.bincount(c.ravel(), minlength=256), t) for c in chans]
    if together and len(chans) == 3:
        hi, lo = max(e[0] for e in ends), min(e[2] for e in ends)
        if hi == 255 and sum(e[1] for e in ends) < 6 * t:
            hi = 254
        if lo == 0 and sum(e[3] for e in ends) < 6 * t:
            lo = 1
        if lo >= hi:
            return None
        tables = [stretch_table(lo, hi)] * 3
    else:
        tables = []
        for hi, hs, lo, ls in ends:
            hi = 254 if hi == 255 and hs < 2 * t else hi
            lo = 1 if lo == 0 and ls < 2 * t else lo
            if lo >= hi:
                return None
            tables.append(stretch_table(lo, hi))
    if a.ndim == 2:
        return tables[0][a]
    return np.stack([tables[k][a[:, :, k]] for k in range(3)], axis=2)


def equalize(a):
    n = a.size
    h = np.bincount(a.ravel(), minlength=256)
    running = np.concatenate([[0], np.cumsum(h)[:-1]])
    table = np.trunc(255.0 / (n + 1) * running + 0.5).astype(np.int64)
    return table[a]


def auto_color(a):
    r, g, b = a[:, :, 0], a[:, :, 1], a[:, :, 2]
    y = (306 * r + 601 * g + 117 * b) >> 10
    cr, cb = (r - y + 255) >> 1, (b - y + 255) >> 1
    keep = (y > 16) & (y < 240)
    chroma = np.zeros((256, 256), np.int64)
    np.add.at(chroma, (cr[keep], cb[keep]), 1)

    def smooth(m, axis):
        m = np.moveaxis(m, axis, 0)
        out = np.empty_like(m)
        out[0] = 3 * m[0] + m[1]
        out[1:-1] = m[:-2] + 2 * m[1:-1] + m[2:]
        out[-1] = m[-2] + 3 * m[-1]
        return np.moveaxis(out, 0, axis)

    chroma = smooth(smooth(chroma, 1), 0) >> 4
    n = a.shape[0] * a.shape[1]
    floor = int(n * 0.001)
    best, pr, pc = 32258, 127, 127
    for rr in range(1, 255):
        for cc in range(1, 255):
            v = chroma[rr, cc]
            if v <= floor:
                continue
            win = chroma[rr - 1:rr + 2, cc - 1:cc + 2].copy()
            win[1, 1] = -1
            if (win < v).all():
                d = (rr - 127) ** 2 + (cc - 127) ** 2
                if d < best:
                    best, pr, pc = d, rr, cc
    win = chroma[pr - 1:pr + 2, pc - 1:pc + 2]
    s = int(win.sum())
    if not (s > 100 and s > int(n * 0.00001)):
        return a.copy()
    rows, cols = np.mgrid[pr - 1:pr + 2, pc - 1:pc + 2]
    dr, db = 127 - int((rows * win).sum()) // s, 127 - int((cols * win).sum()) // s
    v = np.arange(256, dtype=np.float64)

    def clip(x):
        return np.where(x <= 0, 0, np.where(x >= 255, 255, np.trunc(x))).astype(np.int64)

    tr, tb = clip(v + 2 * dr), clip(v + 2 * db)
    tg = clip(v - (2 * dr * 0.5094 + 2 * db * 0.1942))
    return np.stack([tr[r], tg[g], tb[b]], axis=2)


def bri_table(B, C):
    B, C = max(-128, min(127, B)), max(-128, min(127, C))
    out = []
    for i in range(256):
        v = i + B
        if v < C:
            out.append(0)
        elif v > 255 - C:
            out.append(255)
        else:
            out.append(max(0, min(255, ((v - C) * 255 + (255 - 2 * C) // 2) // (255 - 2 * C))))
    return np.array(out, np.int64)


def tdiv(a, b):
    """C division truncating toward zero."""
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def bri_model(a, B, C, ch, wide):
    t = bri_table(B, C)
    ident = np.arange(256)
    # RGB index k: red uses T3 (channel 1), green T2 (channel 2), blue T1 (other values).
    mine = {0: 2, 1: 1, 2: 0}  # RGB k -> table slot
    slot = None if ch == 0 else (2 if ch == 1 else 1 if ch == 2 else 0)
    def table_for(k):
        return t if slot is None or slot == k else ident
    def apply(x, tab):
        return (tab[x >> 8] << 8) | tab[x & 255] if wide else tab[x]
    if a.ndim == 2:
        return apply(a, table_for(0))
    return np.stack([apply(a[:, :, k], table_for(mine[k])) for k in range(3)], axis=2)


def hls(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    s_, l = mx + mn, (mx + mn) * 0.5
    h = s = 0.0
    if mx != mn:
        d = mx - mn
        s = d * 255 / s_ if l < 128 else d * 255 / (511.0 - mx - mn)
        h = (g - b) / d if r == mx else (b - r) / d + 2 if g == mx else (r - g) / d + 4
        h *= 42.5
        h = h + 255 if h < 0 else h
        h = h - 255 if h > 255 else h
    return int(h), int(l), int(s)


def hue_value(m1, m2, h):
    h = h - 255 if h > 255 else h
    h = h + 255 if h < 0 else h
    if h < 42.5:
        v = m1 + (m2 - m1) * h * 6 / 255
    elif h < 127.5:
        v = m2
    elif h < 170:
        v = m1 + (m2 - m1) * (170 - h) * 6 / 255
    else:
        v = m1
    return int(v * 255)


def hls_rgb(h, l, s):
    if s == 0:
        return l, l, l
    m2 = (s + l - s * l / 255) / 255 if l >= 128 else l * (255 + s) / 65025
    m1 = l * 2 / 255 - m2
    return hue_value(m1, m2, h + 85), hue_value(m1, m2, h), hue_value(m1, m2, h - 85)


def balance_model(a, amounts, rng, preserve):
    i = np.arange(256, dtype=np.float64)
    light = 1.075 - 1 / (i / 16 + 1)
    dark = light[::-1]
    mid = 0.667 * (1 - ((i - 127) / 127) ** 2)
    rng = max(0, min(2, rng))
    tables = []
    for amount in (max(-100, min(100, x)) for x in amounts):
        tab = []
        for v0 in range(256):
            v = v0
            for r in range(3):
                am = amount if r == rng else 0
                tr = (mid if am > 0 else dark) if r == 0 else mid if r == 1 else (light if am > 0 else mid)
                v = max(0, min(255, v + int(am * tr[v])))
            tab.append(v)
        tables.append(np.array(tab, np.int64))
    out = np.stack([tables[k][a[:, :, k]] for k in range(3)], axis=2)
    if not preserve:
        return out
    res = np.empty_like(out)
    for yy in range(a.shape[0]):
        for xx in range(a.shape[1]):
            h, _, s = hls(*out[yy, xx])
            l = (int(a[yy, xx].min()) + int(a[yy, xx].max())) // 2
            res[yy, xx] = [max(0, min(255, v)) for v in hls_rgb(h, l, s)]
    return res


def reduction_model(a, levels, ch):
    n = max(1, min(128, levels))
    i = np.arange(256)
    if n == 1:
        t = np.full(256, 255)
    else:
        step = ((n - 1) // 2 + 255) // (n - 1)
        t = np.minimum(step * ((i + step // 2) // step), 255)
    ch = max(0, min(3, ch))
    out = a.copy()
    for k in range(3):  # RGB k; channel 1 red, 2 green, 3 blue
        if ch == 0 or ch == k + 1:
            out[:, :, k] = t[a[:, :, k]]
    return out


def luma_tables():
    i = np.arange(256)
    return (76 * i + 127) // 255, (150 * i + 127) // 255, (29 * i + 127) // 255


def tone_model(a, tone):
    lr, lg, lb = luma_tables()
    y = lr[a[:, :, 0]] + lg[a[:, :, 1]] + lb[a[:, :, 2]]
    al = lr[tone[0]] + lg[tone[1]] + lb[tone[2]]
    w = (255 - y) * y
    return np.stack([y + tdiv((t - al) * w, np.full_like(w, 65025)) for t in tone], axis=2)


def fire_model(a):
    lr, lg, lb = luma_tables()
    y = lr[a[:, :, 0]] + lg[a[:, :, 1]] + lb[a[:, :, 2]]
    return np.stack([np.minimum(3 * y, 255), np.clip(3 * y - 255, 0, 255), np.clip(3 * y - 510, 0, 255)], axis=2)


def hue_model(a, hue, sat):
    hue, sat = max(-180, min(180, hue)), max(-100, min(100, sat))
    r, g, b = (a[:, :, k].copy() for k in range(3))
    mx, mn = a.max(axis=2), a.min(axis=2)
    d = mx - mn
    grey = d == 0
    dd = np.where(grey, 1, d)
    if hue != 0:
        m = np.where(r == mx, 60 * (g - b), np.where(g == mx, 120 * dd + 60 * (b - r), 60 * (r - g) - 120 * dd))
        m = m + hue * dd
        m = np.where(m < 0, m + 360 * dd, m)
        sector, rest = m // (60 * dd), m % (60 * dd)
        mid = mx - (np.where(sector % 2 == 1, rest, 60 * dd - rest) + 30) // 60
        sel = [(mx, mid, mn), (mid, mx, mn), (mn, mx, mid), (mn, mid, mx), (mid, mn, mx), (mx, mn, mid), (mx, mid, mn)]
        nr = np.choose(sector, [s[0] for s in sel])
        ng = np.choose(sector, [s[1] for s in sel])
        nb = np.choose(sector, [s[2] for s in sel])
        r, g, b = (np.where(grey, o, n) for o, n in ((r, nr), (g, ng), (b, nb)))
    i = np.arange(256)
    S = tdiv(128 * i * sat + 50, np.full_like(i, 100))
    K = 128 * i - S
    out = np.stack([np.clip((K[c] + S[mx]) >> 7, 0, 255) for c in (r, g, b)], axis=2)
    return np.where(grey[:, :, None], a, out)


def fill_model(a, mask, rgb, transparency):
    g = (25550 - 255 * min(transparency, 100)) // 100
    m = mask if mask is not None else np.full(a.shape[:2], 255, np.int64)
    n = g + m - (m * g) // 255
    if a.ndim == 2:
        f = [(77 * rgb[0] + 151 * rgb[1] + 28 * rgb[2]) >> 8]
        chans = [a]
    else:
        f = list(rgb)
        chans = [a[:, :, k] for k in range(3)]
    nn = np.where(n == 0, 1, n)
    outs = [np.where(n == 0, c, c + tdiv((fk - c) * g, nn)) for c, fk in zip(chans, f)]
    out = outs[0] if a.ndim == 2 else np.stack(outs, axis=2)
    return out, n


with tempfile.TemporaryDirectory() as TMP:
    t = lambda n: os.path.join(TMP, n)
    RGB, GREY = os.path.join(DATA, "coffee24.png"), os.path.join(DATA, "coffee8.png")
    GREY16, RGB48 = os.path.join(DATA, "coffee16.png"), os.path.join(DATA, "coffee48.png")
    rgb = read(RGB)[0].astype(np.int64)
    grey = read(GREY)[0].astype(np.int64)
    grey16 = read(GREY16)[0].astype(np.int64)
    rgb48 = read(RGB48)[0].astype(np.int64)

    # The helpers against colorsys: hue on its circle, everything within 1.
    dump = t("colour.bin")
    subprocess.run([TESTS, "--gtest_filter=ColourHelpers.DumpForColorsys"], check=True, capture_output=True,
                   env=dict(os.environ, KV_OPS_COLOUR_DUMP=dump))
    rows = np.fromfile(dump, dtype=np.int32).reshape(-1, 15).astype(np.float64)
    R, G, B = rows[:, 0] / 255, rows[:, 1] / 255, rows[:, 2] / 255
    ref_hls = np.array([colorsys.rgb_to_hls(*p) for p in zip(R, G, B)])
    ref_hsv = np.array([colorsys.rgb_to_hsv(*p) for p in zip(R, G, B)])
    ref_from_hls = np.array([colorsys.hls_to_rgb(*p) for p in zip(R, G, B)]) * 255
    ref_from_hsv = np.array([colorsys.hsv_to_rgb(h / 360, s / 255, v / 255)
                             for h, s, v in zip(rows[:, 0] * 360 // 256, rows[:, 1], rows[:, 2])]) * 255
    circle = lambda a, b, n: np.minimum(np.abs(a - b) % n, n - np.abs(a - b) % n)
    coloured = rows[:, 0:3].max(axis=1) != rows[:, 0:3].min(axis=1)
    mx, mn = rows[:, 0:3].max(axis=1), rows[:, 0:3].min(axis=1)
    E = 1 + 1e-6  # truncation of a value a rounding error below a whole number
    check("RgbToHls hue = colorsys within 1 (on 255)", (circle(rows[:, 3], ref_hls[:, 0] * 255, 255)[coloured] <= E).all())
    check("RgbToHls lightness = colorsys within 1", (np.abs(rows[:, 4] - ref_hls[:, 1] * 255) <= 1).all())
    # Saturation: the same below lightness 128; above it the divisor is 511 - max - min, not 510.
    scale = np.where(rows[:, 4] < 128, 1.0, (510 - mx - mn) / np.maximum(511 - mx - mn, 1))
    check("RgbToHls saturation = colorsys within 1 (511 divisor above 128)",
          (np.abs(rows[:, 5] - ref_hls[:, 2] * 255 * scale) <= 1).all())
    # The integer hue adds d / 2 before a division truncating toward zero: where the sextant's
    # numerator is negative that rounds the wrong way, by up to 1.5 degrees.
    rr, gg, bb = rows[:, 0], rows[:, 1], rows[:, 2]
    num = np.where(rr == mx, gg - bb, np.where(gg == mx, bb - rr, rr - gg))
    off = circle(rows[:, 6], ref_hsv[:, 0] * 360, 360)
    check("RgbToHsv hue = colorsys within 1 (on 360) where the numerator is not negative",
          (off[coloured & (num >= 0)] <= E).all())
    check("RgbToHsv hue = colorsys within 1.5 where it is", (off[coloured] <= 1.5 + 1e-6).all(), off.max())
    check("RgbToHsv saturation and value = colorsys within 1",
          (np.abs(rows[:, 7] - ref_hsv[:, 1] * 255) <= 1).all() and (rows[:, 8] == ref_hsv[:, 2] * 255).all())
    check("HlsToRgb = colorsys within 1", (np.abs(rows[:, 9:12] - ref_from_hls) <= E).all(),
          np.abs(rows[:, 9:12] - ref_from_hls).max())
    check("HsvToRgb = colorsys within 1", (np.abs(rows[:, 12:15] - ref_from_hsv) <= E).all(),
          np.abs(rows[:, 12:15] - ref_from_hsv).max())

    # Automatic corrections.
    for label, src, a in (("rgb24", RGB, rgb), ("grey8", GREY, grey)):
        for name, together in (("pxtAutoLevel", False), ("pxtAutoContrast", True)):
            same(f"{name} {label} = numpy model", run(name, src)[0], auto_level(a, together))
        same(f"pxtEqualization {label} = numpy model", run("pxtEqualization", src)[0], equalize(a))
    same("pxtAutoColor rgb24 = numpy model", run("pxtAutoColor", RGB)[0], auto_color(rgb))
    cast = np.clip(rgb + np.array([-25, 5, 35]), 0, 255).astype(np.uint8)
    Image.fromarray(cast).save(t("cast.png"))
    same("pxtAutoColor on a cast = numpy model", run("pxtAutoColor", t("cast.png"))[0], auto_color(cast.astype(np.int64)))
    if CONVERT:
        for name, flags in (("pxtAutoLevel", ["-channel", "RGB", "-separate", "-auto-level", "-combine"]),
                            ("pxtAutoContrast", ["-contrast-stretch", "0.5%x0.5%"]),
                            ("pxtEqualization", ["-equalize"])):
            subprocess.run([CONVERT, RGB, *flags, t("im.png")], check=True)
            ours = run(name, RGB)[0]
            im = read(t("im.png"))[0].astype(np.int64)
            print(f"info {name} against convert {' '.join(flags)}: mean |difference| "
                  f"{np.abs(ours - im).mean():.2f} (of 255)")

    # Brightness and contrast at every depth, its channels and hostile values.
    for B_, C_, ch in ((0, 0, 0), (40, 30, 0), (-60, -50, 0), (20, 100, 1), (-10, 60, 2), (25, 25, 3),
                       (30000, -30000, 9), (127, 127, 0)):
        args = [f"brightness={B_}", f"contrast={C_}", f"channel={ch}"]
        for label, src, a, wide in (("rgb24", RGB, rgb, False), ("grey8", GREY, grey, False),
                                    ("grey16", GREY16, grey16, True), ("rgb48", RGB48, rgb48, True)):
            same(f"pxtBriAndCont {B_},{C_},{ch} {label} = numpy model", run("pxtBriAndCont", src, *args)[0],
                 bri_model(a, np.int16(B_), np.int16(C_), np.int16(ch), wide))

    for amounts, rng, keep in (((30, -20, 10), 1, 0), ((100, 100, -100), 0, 0), ((-60, 40, 80), 2, 0),
                               ((50, -50, 25), 1, 1), ((500, -500, 0), 9, 1)):
        args = [f"cyanred={amounts[0]}", f"magentagreen={amounts[1]}", f"yellowblue={amounts[2]}",
                f"range={rng}", f"preserve={keep}"]
        same(f"pxtColorBalance {amounts} {rng} {keep} = numpy model", run("pxtColorBalance", RGB, *args)[0],
             balance_model(rgb, amounts, rng, keep))

    for levels, ch in ((1, 0), (2, 0), (4, 0), (7, 1), (13, 2), (128, 3), (0, 0), (1000, 0), (5, 9)):
        got = run("pxtColorReduction", RGB, f"levels={levels}", f"channel={ch}")[0]
        same(f"pxtColorReduction {levels} {ch} = numpy model", got, reduction_model(rgb, levels, ch))
    for tone in ((200, 150, 100), (90, 90, 90), (0, 0, 255), (255, 255, 255)):
        got = run("pxtColorTone", RGB, f"red={tone[0]}", f"green={tone[1]}", f"blue={tone[2]}")[0]
        same(f"pxtColorTone {tone} = numpy model", got, tone_model(rgb, tone))
    same("pxtFireLight = numpy model", run("pxtFireLight", RGB)[0], fire_model(rgb))
    for hue, sat in ((30, -40), (120, 0), (-90, 60), (0, 100), (0, -100), (720, 0), (-720, 1000), (45, -1000)):
        got = run("pxtHueAndSaturation", RGB, f"hue={hue}", f"saturation={sat}")[0]
        same(f"pxtHueAndSaturation {hue},{sat} = numpy model", got, hue_model(rgb, hue, sat))

    # Hue 120 on 262,144 distinct colours: max and min kept, the middle channel within 1 of colorsys.
    i = np.arange(512 * 512)
    distinct = np.stack([(i >> 10) & 255, (i >> 2) & 255, ((i & 3) << 6) | ((i >> 12) & 63)], axis=1)
    check("the picture has 262,144 distinct colours", len(np.unique(distinct, axis=0)) == 262144)
    Image.fromarray(distinct.reshape(512, 512, 3).astype(np.uint8)).save(t("distinct.png"))
    got = run("pxtHueAndSaturation", t("distinct.png"), "hue=120", "saturation=0")[0].reshape(-1, 3)
    check("hue 120 keeps every pixel's max and min",
          (got.max(axis=1) == distinct.max(axis=1)).all() and (got.min(axis=1) == distinct.min(axis=1)).all())
    hsv = np.array([colorsys.rgb_to_hsv(*(p / 255.0)) for p in distinct])
    ref = np.array([colorsys.hsv_to_rgb((h + 1 / 3) % 1.0, s, v) for h, s, v in hsv]) * 255
    mid_ours = got.sum(axis=1) - got.max(axis=1) - got.min(axis=1)
    mid_ref = ref.sum(axis=1) - ref.max(axis=1) - ref.min(axis=1)
    check("hue 120 middle channel = colorsys within 1", (np.abs(mid_ours - mid_ref) <= 1 + 1e-9).all(),
          np.abs(mid_ours - mid_ref).max())

    # Fill, with the selection's grey levels as the layer's mask (its new mask written as alpha).
    sel = (np.add.outer(np.arange(120), np.arange(160)) * 2 % 256).astype(np.uint8)
    Image.fromarray(sel).save(t("sel.png"))
    for tr in (0, 40, 100, 250):
        for label, src, a in (("rgb24", RGB, rgb), ("grey8", GREY, grey)):
            want, _ = fill_model(a, None, (250, 120, 10), tr)
            same(f"pxtFillColor {tr}% {label} = numpy model",
                 run("pxtFillColor", src, f"transparency={tr}")[0], want)
        want, n = fill_model(rgb, sel.astype(np.int64), (250, 120, 10), tr)
        text, rc = op("pxtFillColor", RGB, t("fill.png"), f"transparency={tr}", "--selection", t("sel.png"))
        px, alpha = read(t("fill.png"))
        ok = rc == 0 and alpha is not None and np.array_equal(alpha, n)
        check(f"pxtFillColor {tr}% through a mask: new mask = numpy model", ok)
        # Written with alpha, the colour bytes are whatever the file keeps where alpha is 0.
        vis = alpha > 0 if alpha is not None else None
        check(f"pxtFillColor {tr}% through a mask: pixels = numpy model",
              vis is not None and np.array_equal(px[vis], want[vis].astype(px.dtype)))

    # Conversions.
    def gray_formula(a):
        return a[:, :, 2] // 8 + a[:, :, 1] // 16 + a[:, :, 1] // 2 + a[:, :, 0] // 16 + a[:, :, 0] // 4
    conv = [("0", RGB, gray_formula(rgb)), ("0", GREY16, grey16 >> 8), ("1", GREY, grey * 257),
            ("2", GREY, np.repeat(grey[:, :, None], 3, axis=2)), ("2", RGB48, rgb48 >> 8),
            ("3", RGB, rgb * 257)]
    for target, src, want in conv:
        same(f"pxtConvertLayer target {target} from {os.path.basename(src)} = numpy model",
             run("pxtConvertLayer", src, f"target={target}")[0], want)
    same("pxtConvertLayer24ToGray = numpy model", run("pxtConvertLayer24ToGray", RGB)[0], gray_formula(rgb))
    for target, src, code in (("1", RGB, "out=3"), ("7", RGB, "out=2"), ("0", GREY, "out=3")):
        text, rc = op("pxtConvertLayer", src, t("no.png"), f"target={target}")
        check(f"pxtConvertLayer target {target} from {os.path.basename(src)} gives {code}",
              rc == 1 and text.startswith(code), text)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all tone and colour oracles agree")
