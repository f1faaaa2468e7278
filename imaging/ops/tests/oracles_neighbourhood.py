#!/usr/bin/env python3
"""The selection, edge, contour, rank and smoothing operations through `kvpix op` against scipy.ndimage
(minimum_filter, rank_filter, sobel, correlate, grey_dilation) and numpy models written from the rules.
Usage: oracles_neighbourhood.py KVPIX"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from scipy import ndimage

KVPIX = sys.argv[1]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (" " + detail if detail and not ok else ""))
    if not ok:
        failures.append(name)


def read(path):
    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if a.ndim == 3:
        a = a[:, :, :3][:, :, ::-1]  # to RGB, alpha (the mask) dropped
    return a


def write(path, a):
    cv2.imwrite(path, a[:, :, ::-1].copy() if a.ndim == 3 else a)


def op(name, src, out, *args, expect_layer=True):
    r = subprocess.run([KVPIX, "op", name, *args, src, out], capture_output=True, text=True)
    if expect_layer and r.returncode != 0:
        raise SystemExit(f"kvpix op {name} failed: {r.stdout} {r.stderr}")
    fields = dict(f.split("=", 1) for f in r.stdout.split())
    fields["rect"] = tuple(int(v) for v in fields["rect"].split(","))
    return fields


def bgr_planes(rgb):
    """Channels in the layer's byte order: blue, green, red."""
    return [rgb[:, :, 2], rgb[:, :, 1], rgb[:, :, 0]]


def smart_blue_model(rgb, p0, p1):
    f32 = np.float32
    K = f32(p0) * f32(0.1)
    d = f32(p1) * f32(0.1)
    e1 = d * (f32(1) - f32(0.005) * d)
    e2 = e1 * (f32(1) - f32(0.01) * e1)
    f = e2 * (f32(1) - f32(0.02) * e2)
    ak = int((f32(1) - f32(0.005) * K) * K * f32(6))
    levels = 1 - int(f * f32(-0.16666667))
    boxes = [(int((f - f32(6 * k) - f32(1)) * f32(0.5)), int((f - f32(6 * k)) * f32(0.5))) for k in range(levels - 1)]
    t = int(max(f32(3), f32(0.8) * f) + f32(0.5))
    c = [p.astype(np.int64) for p in bgr_planes(rgb)]
    o, u, v = c[0] // 10, 6 * c[1] // 10, 3 * c[2] // 10
    Y = o + u + v
    h, w = Y.shape
    G = np.zeros((h, w), np.int64)
    for P in (o, u, v):
        Pp = P
        nw, nn, ne = Pp[:-2, :-2], Pp[:-2, 1:-1], Pp[:-2, 2:]
        ww, ee = Pp[1:-1, :-2], Pp[1:-1, 2:]
        sw, ss, se = Pp[2:, :-2], Pp[2:, 1:-1], Pp[2:, 2:]
        gx = 2 * (ee - ww) + (ne + se) - (nw + sw)
        gy = 2 * (ss - nn) + (sw + se) - (ne + nw)
        G[1:-1, 1:-1] += np.abs(gx) + np.abs(gy)
    G[0, :], G[-1, :] = G[1, :], G[-2, :]
    G[:, 0], G[:, -1] = G[:, 1], G[:, -2]
    E = (G > ak).astype(np.int64)

    def integral(a):
        s = np.zeros((h + 1, w + 1), np.int64)
        s[1:, 1:] = a.cumsum(0).cumsum(1)
        return s

    SE, SY = integral(E), integral(Y)
    ys, xs = np.mgrid[0:h, 0:w]
    m = np.full((h, w), -1, np.int64)
    for lo, hi in boxes:
        x0, x1 = np.maximum(xs - lo, 0), np.minimum(xs + hi + 1, w)
        y0, y1 = np.maximum(ys - lo, 0), np.minimum(ys + hi + 1, h)
        cnt = SE[y1, x1] - SE[y0, x1] - SE[y1, x0] + SE[y0, x0]
        mean = (SY[y1, x1] - SY[y0, x1] - SY[y1, x0] + SY[y0, x0]) // ((x1 - x0) * (y1 - y0))
        take = (m < 0) & (cnt == 0)
        m[take] = mean[take]
    s_sum = np.zeros((h, w), np.int64)
    s_cnt = np.zeros((h, w), np.int64)
    for dy in range(-((t - 1) // 2), t // 2 + 1):
        for dx in range(-((t - 1) // 2), t // 2 + 1):
            qy, qx = ys + dy, xs + dx
            inside = (qy >= 0) & (qy < h) & (qx >= 0) & (qx < w)
            qyc, qxc = np.clip(qy, 0, h - 1), np.clip(qx, 0, w - 1)
            dist = np.abs(o[qyc, qxc] - o) + np.abs(u[qyc, qxc] - u) + np.abs(v[qyc, qxc] - v)
            ok = inside & (3 * dist <= ak)
            s_sum += np.where(ok, Y[qyc, qxc], 0)
            s_cnt += ok
    m = np.where(m < 0, s_sum // s_cnt, m)
    delta = m - Y
    out = [np.clip(p + delta, 0, 255) for p in c]
    return np.stack([out[2], out[1], out[0]], axis=2).astype(np.uint8)


with tempfile.TemporaryDirectory() as tmp:
    t = lambda n: os.path.join(tmp, n)
    rgb_path = os.path.join(DATA, "coffee24.png")
    grey_path = os.path.join(DATA, "coffee8.png")
    rgb, grey = read(rgb_path), read(grey_path)

    # Dark marker: the (c + 1)-square minimum from c / 2 above and left, edges repeated.
    for c in range(2, 33):
        for label, src, img in (("grey", grey_path, grey), ("rgb", rgb_path, rgb)):
            op("pxtDarkMarker", src, t("dm.png"), f"size={c}")
            n = c + 1
            origin = c // 2 - n // 2  # the window starts c // 2 before the pixel
            size = (n, n) if img.ndim == 2 else (n, n, 1)
            org = (origin, origin) if img.ndim == 2 else (origin, origin, 0)
            want = ndimage.minimum_filter(img, size=size, origin=org, mode="nearest")
            check(f"dark marker {c} {label} = minimum_filter", np.array_equal(read(t("dm.png")), want))

    # Scratch removal: the rank value 2r(r+1) - 1 (0-based) of the nearest-edge window, the pixel replaced
    # when any channel differs by more than the threshold.
    small = rgb[:30, :40].copy()
    write(t("small.png"), small)
    for r, thr, src, img in ((1, 20, rgb_path, rgb), (2, 0, rgb_path, rgb), (5, 40, rgb_path, rgb),
                             (100, 24, t("small.png"), small)):
        op("pxtScratchRemoval", src, t("sr.png"), f"threshold={thr}", f"radius={r}")
        ranked = np.stack([ndimage.rank_filter(img[:, :, k], rank=2 * r * (r + 1) - 1, size=2 * r + 1, mode="nearest")
                           for k in range(3)], axis=2)
        far = (np.abs(img.astype(np.int64) - ranked) > thr).any(axis=2)
        want = np.where(far[:, :, None], ranked, img)
        check(f"scratch removal r {r} threshold {thr} = rank_filter rule", np.array_equal(read(t("sr.png")), want))

    # Edge drawing: e = |gx| + min(|gy|, 255) from the Sobel gradients, border pixels 0 or 255.
    for label, src, img in (("grey", grey_path, grey), ("rgb", rgb_path, rgb)):
        planes = [img] if img.ndim == 2 else [img[:, :, k] for k in range(3)]
        es = []
        for p in planes:
            gy = ndimage.sobel(p.astype(np.int64), axis=0)
            gx = ndimage.sobel(p.astype(np.int64), axis=1)
            es.append(np.abs(gx) + np.minimum(np.abs(gy), 255))
        e = np.stack(es, axis=-1)
        for mode in (0, 1):
            for thr in (0, 40, 128, 254):
                op("pxtContourDrawing", src, t("cd.png"), f"threshold={thr}", f"mode={mode}")
                if mode == 0:
                    want = np.where(e < thr, 0, np.minimum(e, 255))
                else:
                    uu = np.minimum(e, 255).sum(axis=-1) // e.shape[-1]
                    want = np.repeat(np.where(uu < thr, 255, 255 - uu)[:, :, None], e.shape[-1], axis=-1)
                want = want.reshape(img.shape).astype(np.uint8)
                border = 255 if mode else 0
                want[0, ...] = want[-1, ...] = border
                want[:, 0, ...] = want[:, -1, ...] = border
                check(f"contour drawing {label} mode {mode} threshold {thr} = sobel formula",
                      np.array_equal(read(t("cd.png")), want))

    # Contours: the region's boundary pixels against a numpy model.
    for label, src, img in (("grey", grey_path, grey), ("rgb", rgb_path, rgb)):
        for thr, ch, bright in ((128, 0, 1), (90, 1, 1), (150, 2, 0), (60, 3, 0)):
            op("pxtFindContour", src, t("fc.png"), f"threshold={thr}", f"channel={ch}", f"bright={bright}")
            a = img.astype(np.int64)
            if a.ndim == 2:
                a = a[:, :, None]
            pad = np.pad(a, ((1, 1), (1, 1), (0, 0)), mode="edge")
            nbrs = [pad[1:-1, :-2], pad[1:-1, 2:], pad[:-2, 1:-1], pad[2:, 1:-1]]
            if bright:
                mark = (a > thr) & np.any([q <= thr for q in nbrs], axis=0)
            else:
                mark = (a < thr) & np.any([q >= thr for q in nbrs], axis=0)
            if a.shape[2] == 3 and ch:
                keep = np.zeros(3, bool)
                keep[ch - 1] = True  # RGB index: red 0, green 1, blue 2
                mark &= keep[None, None, :]
            mark[0], mark[-1], mark[:, 0], mark[:, -1] = False, False, False, False
            want = np.where(mark, 255, 0).astype(np.uint8).reshape(img.shape)
            check(f"find contour {label} t {thr} channel {ch} bright {bright} = numpy model",
                  np.array_equal(read(t("fc.png")), want))

    # Selections: the box mean against integer sums of correlate, expansion of 0/255 against grey_dilation.
    sel = grey
    for r in (0, 1, 3, 20):
        op("pxtSelectSmooth", grey_path, t("sm.png"), f"radius={r}")
        sums = ndimage.correlate(sel.astype(np.int64), np.ones((2 * r + 1, 2 * r + 1), np.int64), mode="constant",
                                 cval=0)
        check(f"select smooth r {r} = correlate / (2r+1)^2", np.array_equal(read(t("sm.png")), sums // (2 * r + 1) ** 2))
    binary = np.where(grey > 140, 255, 0).astype(np.uint8)
    write(t("bin.png"), binary)
    for dist in (0, 1, 4, 9):
        res = op("pxtSelectExpand", t("bin.png"), t("ex.png"), f"distance={dist}")
        padded = np.pad(binary, dist)
        want = ndimage.grey_dilation(padded, size=(2 * dist + 1, 2 * dist + 1), mode="constant", cval=0)
        check(f"select expand {dist} = grey_dilation", np.array_equal(read(t("ex.png")), want)
              and res["rect"] == (-dist, -dist, 160 + dist, 120 + dist))
    # Union, difference, intersection: selections of different sizes meet at the picture origin.
    other = ((np.arange(150)[:, None] * 3 + np.arange(100)[None, :] * 5) % 256).astype(np.uint8)
    write(t("b.png"), other)
    A = np.zeros((150, 160), np.int64)
    B = np.zeros((150, 160), np.int64)
    A[:120, :160] = grey
    B[:150, :100] = other
    rules = {1: (A + B - A * B // 255), 2: A * (255 - B) // 255, 3: A * B // 255}
    rects = {1: (0, 0, 160, 150), 3: (0, 0, 100, 120)}
    for mode, want in rules.items():
        res = op("pxtSelectOperation", grey_path, t("so.png"), f"mode={mode}", "--selection", t("b.png"))
        l, tp, rr, bt = res["rect"]
        if mode == 2:
            ys, xs = np.nonzero(want[:120, :160])
            rects[2] = (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
        ok = res["rect"] == rects[mode] and np.array_equal(read(t("so.png")), want[tp:bt, l:rr])
        check(f"select operation {mode} = numpy rule", ok, str(res["rect"]))
    # The bounding box of a lone byte.
    lone = np.zeros((20, 30), np.uint8)
    lone[7, 5] = 99
    write(t("lone.png"), lone)
    res = op("pxtSelectBounding", t("lone.png"), t("bb.png"))
    check("select bounding of one byte at (5, 7)", res["rect"] == (5, 7, 6, 8) and read(t("bb.png")).tolist() == [[99]])

    # Edge-preserving smoothing on a layer of one tile against the numpy model.
    for p0, p1 in ((100, 100), (1000, 1000), (1, 1), (300, 500), (57, 1000)):
        op("pxtSmartBlue", rgb_path, t("sb.png"), f"strength={p0}", f"size={p1}")
        check(f"smart blue {p0},{p1} = numpy model", np.array_equal(read(t("sb.png")), smart_blue_model(rgb, p0, p1)))

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all oracles agree")
