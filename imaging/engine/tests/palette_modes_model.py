"""The golden files of the six palette mappings against a model written from their formulas: the
palette is the golden file's, the nearest map a brute search, and each method maps the same picture
band by band (8 rows)."""
import sys

import numpy as np
from PIL import Image

folder = sys.argv[1]
W, H = 61, 43
y, x = np.mgrid[0:H, 0:W]
R, G, B = (x * 4 + y) % 256, (y * 6) % 256, (x * y) % 256
BAYER = np.array([[0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26], [12, 44, 4, 36, 14, 46, 6, 38],
                  [60, 28, 52, 20, 62, 30, 54, 22], [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25],
                  [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21]])
DOT = [[34, 48, 40, 32, 29, 15, 23, 31], [42, 58, 56, 53, 21, 5, 7, 10], [50, 62, 61, 45, 13, 1, 2, 18],
       [38, 46, 54, 37, 25, 17, 9, 26], [28, 14, 22, 30, 35, 49, 41, 33], [20, 4, 6, 11, 43, 59, 57, 52],
       [12, 0, 3, 19, 51, 63, 60, 44], [24, 16, 8, 27, 39, 47, 55, 36]]


def lum(r, g, b):
    return (127 + 76 * r) // 255 + (127 + 150 * g) // 255 + (127 + 29 * b) // 255


def nearest_map(pal):
    cells = np.arange(32768)
    c = np.stack([8 * (cells >> 10), 8 * ((cells >> 5) & 31), 8 * (cells & 31)], -1)
    d = ((c[:, None, :] - pal[None, :, :]) ** 2).sum(-1)
    return d.argmin(1)  # the first of equal distances


def cell(r, g, b):
    return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)


def trunc16(v):
    return int(v / 16) if v >= 0 else -int(-v / 16)


def model(mode, pal):
    out = np.zeros((H, W), np.int64)
    m = nearest_map(pal) if mode in (0, 1, 2) else None
    src = np.stack([R, G, B], -1).astype(np.int64)
    for top in range(0, H, 8):
        bottom = min(top + 8, H)
        if mode == 0:
            for yy in range(top, bottom):
                for xx in range(W):
                    out[yy, xx] = m[cell(*src[yy, xx])]
        elif mode == 1:
            for yy in range(top, bottom):
                for xx in range(W):
                    p = src[yy, xx]
                    n = m[cell(*p)]
                    dn = np.abs(p - pal[n])
                    d = BAYER[(yy - top) % 8][xx % 8]
                    k = m[cell(*np.minimum(p + d, 255))]
                    out[yy, xx] = k if (np.abs(p - pal[k]) < dn + 16).all() else n
        elif mode == 2:
            s0 = max(0, top - 8)
            prev = np.zeros((W + 2, 3), np.int64)
            for yy in range(s0, bottom):
                cur = np.zeros((W + 2, 3), np.int64)
                for xx in range(W):
                    p = src[yy, xx]
                    corr = np.array([trunc16(7 * cur[xx + 1, c] + cur[xx, c] + 5 * prev[xx + 1, c] + 3 * prev[xx + 2, c])
                                     for c in range(3)])
                    q = np.clip(p + corr, 0, 255)
                    n, k = m[cell(*p)], m[cell(*q)]
                    if (np.abs(p - pal[k]) < np.abs(p - pal[n]) + 16).all():
                        cur[xx + 2] = q - pal[k]
                        idx = k
                    else:
                        cur[xx + 2] = p - pal[n]
                        idx = n
                    if yy >= top:
                        out[yy, xx] = idx
                prev = cur
        elif mode == 3:
            for yy in range(top, bottom):
                for xx in range(W):
                    L = (25 + 13 * lum(*src[yy, xx])) // 51
                    out[yy, xx] = 1 if L <= BAYER[(yy - top) % 8][xx % 8] else 0
        elif mode == 4:
            E = [0] * (W + 9)
            left = 0
            for yy in range(top, bottom):
                for xx in range(W):
                    i = xx + xx % 8
                    v = lum(*src[yy, xx]) + (E[i] + E[i + 1] + E[i + 2] + left) // 4  # floor
                    if v > 255:
                        px, err = 0, 0
                    elif v < 0:
                        px, err = 1, 0
                    elif v <= 126:
                        px, err = 1, v
                    else:
                        px, err = 0, v - 255
                    out[yy, xx] = px
                    E[i] = err
                    left = err
        elif mode == 5:
            order = sorted((DOT[r][c], r, c) for r in range(8) for c in range(8))
            for bx in range(0, W, 8):
                err, done = {}, set()
                for _, r, c in order:
                    xx, yy = bx + c, top + r
                    if xx >= W or yy >= bottom:
                        continue
                    v = lum(*src[yy, xx])
                    s = w = 0
                    for dr in (-1, 0, 1):
                        for dc in (-1, 0, 1):
                            if (dr, dc) != (0, 0) and (r + dr, c + dc) in done:
                                wt = 2 if dr == 0 or dc == 0 else 1
                                s += wt * err[(r + dr, c + dc)]
                                w += wt
                    if w:
                        v += int(s / w)
                    v = min(max(v, 0), 255)
                    out[yy, xx], err[(r, c)] = (1, v) if v < 128 else (0, v - 255)
                    done.add((r, c))
    return out


failures = 0
for mode in range(6):
    im = Image.open(f"{folder}/mode{mode}.png")
    got = np.asarray(im).astype(np.int64)
    pal = np.array(im.getpalette()).reshape(-1, 3)  # the file's entries, as many as it holds
    want = model(mode, pal.astype(np.int64))
    ok = np.array_equal(got, want)
    print(("ok   " if ok else "FAIL ") + f"mode {mode}: {int((got != want).sum())} pixels differ")
    failures += 0 if ok else 1
sys.exit(1 if failures else 0)
