#!/usr/bin/env python3
"""The artistic effects through `kvpix op`: the light marker against scipy's maximum filter over its
window (x - c/2 .. x - c/2 + c, zero beyond the layer); each random effect twice in fresh processes
(the generator starts from the same state), and against a numpy model that draws from the same
generator in the order the operation draws; charcoal (one block, the strokes reseeded with 2),
pastel (one band) and cross-hatch against models of their descriptions. Usage: effect_oracles.py KVPIX"""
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

    def __init__(self, seed=1):
        self.state = seed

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


def charcoal_model(a, dark, light, contrast):
    """Charcoal on a layer of one block, from the description: equalised gray, dark and light tones,
    strokes from the generator seeded with 2 (scattered per pixel), the slanted stamps, the blend."""
    H, W = a.shape[:2]
    if a.ndim == 3:
        g = (0.1 * a[:, :, 2] + 0.7 * a[:, :, 1] + 0.2 * a[:, :, 0]).astype(np.int64)  # PNG order: red first
    else:
        g = a.astype(np.int64)
    ad, c, d = min(max(dark, 0), 20), min(max(light, 0), 20), min(max(contrast, 0), 5)
    Td, Tl, l = 4 * ad + 90, 170 - 4 * c, 21 * d - 21
    E = np.cumsum(np.bincount(g.ravel(), minlength=256)) * 255 // (W * H)
    g = E[g]
    hist = np.bincount(g.ravel(), minlength=256)
    darkCount, lightCount = hist[:Td + 1].sum(), hist[Tl:].sum()
    A = np.full(256, 128)
    A[0] = 0
    if darkCount > 0 and Td > 1:
        for v in range(1, Td):
            A[v] = hist[:v + 1].sum() * 128 // darkCount
    B = np.full(256, 128)
    if lightCount > 0:
        for v in range(Tl + 1, 256):
            B[v] = min(128 + hist[Tl + 1:v + 1].sum() * 128 // lightCount, 255)
    C = np.zeros(256, dtype=np.int64)
    for m in range(256):
        C[m] = 0 if m < l else 255 if m > 255 - l else min(max(((m - l) * 255 + (255 - 2 * l) // 2) // (255 - 2 * l), 0), 255)
    L1, L2 = C[A[g]], C[B[g]]
    S1 = np.full((H, W), 128)
    rand = Rand(2)
    for y in range(H):
        for x in range(W):
            w = L1[y, x]
            if w >= 127:
                continue
            below = L1[y + 1, x - 1] if y + 1 < H and x > 1 else C[A[128]]
            above = L1[y - 1, x + 1] if y > 1 and x + 1 < W else C[A[128]]
            w = max(w, below, above)
            s = 1 if w >= 123 else int(26 - 0.2 * w)
            r = rand() % 100
            S1[y, x] = w + 2 * s if r < 90 else w + s if r < 98 - 4 * d else w if r < 101 - 2 * d else max(w - s, 0)
    S2 = np.full((H, W), 128)
    rand = Rand(2)
    for y in range(H):
        for x in range(W):
            v = L2[y, x]
            if v <= 128:
                continue
            below = L2[y + 3, x + 3] if y + 3 < H and x + 3 < W else C[B[128]]
            above = L2[y - 3, x - 3] if y > 3 and x > 3 else C[B[128]]
            v = min(v, below, above)
            s = (v - 100) // 10 if v > 210 else (v - 110) // 10 if v > 150 else (v - 120) // 10 if v > 130 else 1
            r = rand() % 100
            S2[y, x] = (v - 3 * s if r < 80 - 5 * d else v - 2 * s if r < 90 - 5 * d else v - s if r < 101 - 3 * d
                        else min(v + s, 255) if r >= 101 - d else v)
    S1, S2 = np.clip(S1, 0, 255), np.clip(S2, 0, 255)
    D = np.full((H + 20, W + 20), 128)  # padded by 10 on every side
    for ys, xs in zip(*np.nonzero(S1 < 128)):
        for r in range(5):
            row = D[ys - 2 + r + 10, xs - 3 - r + 10:xs - r + 11]
            np.minimum(row, S1[ys, xs], out=row)
    Lb = np.full((H + 20, W + 20), 128)
    for ys, xs in zip(*np.nonzero(S2 > 128)):
        row = Lb[ys - 4 + 10, xs - 5 + 10:xs - 3 + 11]
        np.maximum(row, S2[ys, xs], out=row)
        for i in range(-3, 5):
            row = Lb[ys + i + 10, xs + i - 2 + 10:xs + i + 2 + 10]
            np.maximum(row, S2[ys, xs], out=row)
    D, Lb = D[10:H + 10, 10:W + 10], Lb[10:H + 10, 10:W + 10]
    out = Lb.copy()
    for y in range(H):
        for x in range(6, W - 5):
            Lv, Dv = Lb[y, x], D[y, x]
            if Dv < 128:
                out[y, x] = Dv if Lv <= 128 else int(((128 - Dv) * Dv + Lv * (Lv - 128)) / (Lv - Dv))
    out = out.astype(np.uint8)
    return np.stack([out] * 3, axis=2) if a.ndim == 3 else out


def cross_hatch_model(a, length):
    """Cross-hatch from its description: rising-right groups, then rising-left ones keeping the
    lighter value, means of the source under each group, noise from the generator in draw order."""
    H, W = a.shape[:2]
    src = (a[:, :, ::-1] if a.ndim == 3 else a[:, :, None]).astype(np.int64)  # channels blue, green, red
    out = src.copy()
    nc = src.shape[2]
    X = min(max(length, 5), 60)
    rand = Rand()

    def pixels(x, y, n, right):
        return [(x + i if right else x - i, y - i) for i in range(max(n, 0))
                if 0 <= (x + i if right else x - i) < W and 0 <= y - i < H]

    def group(strokes, weights, shares, order):
        sums = [0] * nc
        count = 0
        for px, w, share in zip(strokes, weights, shares):
            count += share * len(px)
            for x, y in px:
                for c in range(nc):
                    sums[c] = sums[c] + int(src[y, x, c]) if w == 1 else int(sums[c] + src[y, x, c] * w)
        count = count or 1
        mean = [sums[c] * 255 // count for c in range(nc)]
        noisy = [0] * nc
        for c in order:
            noisy[c] = min(max(int(rand() / 32767 * 50 + mean[c] - 25), 0), 255)
        return mean, noisy

    pos, t = (X + W) // 3, (X + H) // 3
    n = pos + t
    for L in range(-t, pos + 1):
        r = rand() % X
        for k in range(t + 2 * X + 1):
            b = rand() & 1
            x = r + 3 * L + (k + 1) * (X - 2) + b
            u = r - 2 * X + (k + 1) * (X - 2) + b
            if x < -X:
                continue
            if x >= W or u >= H:
                break
            y = H - 1 - u
            M, P, Q = pixels(x, y, X, True), pixels(x, y - 1, X - 1, True), pixels(x + 1, y, X - 1, True)
            mean, noisy = group((M, P, Q), (1, 0.2, 0.9215686274), (255, 51, 235), (2, 1, 0)[3 - nc:])
            for px, vals, f in ((M, mean, 1.1), (P, noisy, 1.1), (Q, mean, 1.0137254901960784)):
                for xx, yy in px:
                    for c in range(nc):
                        out[yy, xx, c] = int(min(max(vals[c] * f, 0), 255))
    for L in range(0, n + 1):
        r = rand() % X
        for k in range(t + 2 * X + 1):
            b = rand() & 1
            x = 3 * L - r - (k + 1) * (X - 2) + b
            u = r - 2 * X + (k + 1) * (X - 2) + b
            if x > W + X:
                continue
            if x < -X or u >= H:
                break
            y = H - 1 - u
            M = pixels(x + X - 1, y, X, False)
            P = pixels(x + X - 2, y, X - 2, False)
            Q = pixels(x + X - 1, y - 1, X - 2, False)
            mean, noisy = group((M, P, Q), (1, 0.9215686274, 0.2), (255, 235, 51), (0, 1, 2)[:nc])
            for px, vals, f in ((M, mean, 1.1), (P, mean, 1.0137254901960784), (Q, noisy, 1.1)):
                for xx, yy in px:
                    for c in range(nc):
                        out[yy, xx, c] = max(out[yy, xx, c], min(255, int(vals[c] * f)))
    out = out.astype(np.uint8)
    return out[:, :, ::-1] if a.ndim == 3 else out[:, :, 0]


def pastel_model(a, level):
    """Pastel on a layer of one band, from its description: the stroke pattern from the generator,
    strokes toward contrasting neighbours measured on the source and blended into the work copy
    (the pixels beside a stroke point when its pattern value is not 0), then the tone table."""
    H, W = a.shape[:2]
    src = (a[:, :, ::-1] if a.ndim == 3 else a[:, :, None]).astype(np.int64)  # blue, green, red
    work = src.copy()
    lv = min(max(level, 1), 20)
    rand = Rand()
    pattern = np.zeros((800, 16), dtype=np.int64)
    for _ in range(1200):
        col = (rand() % 99) // 10
        row = (rand() % 7200) // 10
        if pattern[row, col] < 5:
            pattern[row, col] += 1

    def blend(v, k):
        return (v * k) // 5 if k < 5 else 0

    def toward(x, y, sv, k):
        for c in range(work.shape[2]):
            t = int(work[y, x, c])
            work[y, x, c] = t + blend(int(sv[c]), k) - blend(t, k)

    counter = 0
    for y in range(H):
        for x in range(W):
            sv = src[y, x]
            for dx, dy in ((0, 1), (0, -1), (1, 0), (-1, 0)):
                nx, ny = x + dx, y + dy
                if not (0 <= nx < W and 0 <= ny < H):
                    continue
                diffs = sv - src[ny, nx]
                D = int(diffs[0])
                for c in range(1, len(diffs)):
                    if abs(int(diffs[c])) > abs(D):
                        D = int(diffs[c])
                if abs(D) <= 10:
                    continue
                prob = 22936 if D < 0 else 26213
                for k in range(10):
                    qx, qy = x + k * dx, y + k * dy
                    if not (0 <= qx < W and 0 <= qy < H):
                        break
                    v = int(pattern[counter, k])
                    counter = (counter + 1) % 800
                    if v == 0:
                        continue
                    toward(qx, qy, sv, v)
                    for side in (1, -1):
                        sx, sy = (qx + side, qy) if dx == 0 else (qx, qy + side)
                        if 0 <= sx < W and 0 <= sy < H and rand() < prob:
                            toward(sx, sy, sv, v)
    out = (work * (60 - lv) // 60).astype(np.uint8)
    return out[:, :, ::-1] if a.ndim == 3 else out[:, :, 0]


def glass_model(a, cell, border, second):
    """Stained glass on a 24-bit layer as one block: the lattice seeded with the second, the cells in
    order (hexagons, corners, sides, bottom, top), each the mean of its samples read from the picture
    painted so far, then the borders."""
    img = a[:, :, ::-1].astype(np.int64).copy()  # BGR like the layer
    H, W = img.shape[:2]
    rand = Rand(second & 0xFFFFFFFF)
    rnd = lambda lo, hi: lo + rand() * (hi - lo) / 32767
    a_ = min(max(cell, 2), 50)
    b_ = min(max(border, 2), 20)
    n = int(W * 0.17543859649122806) if a_ == 2 else int(W / (1.9 * a_))
    dx = W / (3 * n - 2) if n > 0 else W
    d0 = 1.732 * dx
    R0 = int((H + d0) / d0)
    wb = b_ - 1
    if (W < 200 or H < 200) and wb < 2:
        wb = 2
    cells, segments = [], []  # cells: (triangles, samples, divisor)

    def centroid(t):
        return (sum(p[0] for p in t) // 3, sum(p[1] for p in t) // 3)

    def mid(u, v):
        return ((u[0] + v[0]) // 2, (u[1] + v[1]) // 2)

    BL, BR, TL, TR = (0, H - 1), (W - 1, H - 1), (0, 0), (W - 1, 0)
    if n <= 1 or R0 <= 2:
        fx, fy = (1, 3, 1, 2), (1, 1, 3, 2)
        up = [((W - 1) * fx[i] // 6, (H - 1) * fy[i] // 6) for i in range(4)]
        cells = [([(BL, TL, TR)], up), ([(BL, BR, TR)], [(W - 1 - x, H - 1 - y) for x, y in up])]
        segments = [(BL, TR)]
    elif n == 2 or R0 == 3:
        clampx = lambda v: min(max(v, 0), W - 1)
        clampy = lambda v: min(max(v, 0), H - 1)
        p0 = (clampx(int((rnd(-1, 1) * 0.4 + 0.5) * W)), H - 1)
        p2 = (0, clampy(int(H - 1 - (rnd(-0.5, 1) * 0.4 + 0.5) * H)))
        p3 = (W - 1, clampy(int(H - 1 - (rnd(-0.5, 1) * 0.4 + 0.5) * H)))
        h2, h3 = p0[1] - p2[1], p0[1] - p3[1]
        s2 = (p2[0] - p0[0]) / h2 if h2 > 0 else 0
        s3 = (p3[0] - p0[0]) / h3 if h3 > 0 else 0
        sl = rnd(min(s2, s3), max(s2, s3))
        top = min(h2, h3)
        h1 = min(max(rnd(5, top), 0), top)
        p1 = (clampx(int(p0[0] + h1 * sl)), clampy(int(p0[1] - h1)))
        for tris in ([(p1, p0, BL), (p1, BL, p2)], [(p1, p0, BR), (p1, BR, p3)],
                     [(p1, p2, TL), (p1, TL, TR), (p1, TR, p3)]):
            cells.append((tris, [centroid(t) for t in tris]))
        segments = [(p0, p1), (p1, p2), (p1, p3)]
    elif n == 3 or R0 == 4:
        x1 = int((1 / 3 + rnd(-1, 1) * 0.1) * (W - 1))
        x2 = int((2 / 3 + rnd(-1, 1) * 0.1) * (W - 1))
        xs = (0, x1, x2, W - 1)
        y1, y2 = [], []
        for c in range(4):
            y1.append(int((2 / 3 + rnd(-1, 1) * 0.1) * (H - 1)))
            y2.append(int((1 / 3 + rnd(-1, 1) * 0.1) * (H - 1)))
        P = [[(xs[c], H - 1) for c in range(4)], [(xs[c], y1[c]) for c in range(4)],
             [(xs[c], y2[c]) for c in range(4)], [(xs[c], 0) for c in range(4)]]
        trap = lambda r, c: [(P[r][c], P[r][c + 1], P[r + 1][c + 1]), (P[r][c], P[r + 1][c + 1], P[r + 1][c])]
        for band in range(3):
            for c in range(3):
                if band == 1 and c == 2:
                    continue
                tris = trap(band, c) + (trap(1, 2) if band == 1 and c == 1 else [])
                cells.append((tris, [centroid(t) for t in tris]))
        segments = [(P[r][c], P[r][c + 1]) for r in (1, 2) for c in range(3)]
        segments += [(P[0][1], P[1][1]), (P[0][2], P[1][2]), (P[1][1], P[2][1]), (P[2][1], P[3][1]),
                     (P[2][2], P[3][2])]
        if (W < 150 or H < 150) and wb <= 2:
            wb = 3
    else:
        C = n & ~1
        dx = W / (3 * C - 2)
        d0 = 1.732 * dx
        R = int((H + d0) / d0) & ~1
        dy = H / (R - 1)
        P = [[None] * C for _ in range(R)]
        for r in range(R):
            for c in range(C):
                m = c // 2
                u = (6 * m + 1 if c % 2 == 0 else 6 * m + 3) if r % 2 == 0 else (6 * m if c % 2 == 0 else 6 * m + 4)
                P[r][c] = [W - 1 if c == C - 1 else int(u * dx), 0 if r == R - 1 else int((H - 1) - r * dy)]
        for r in range(R):
            for c in range(C):
                if c not in (0, C - 1):
                    P[r][c][0] += int(rnd(-1, 1) * dx * 0.4)
                if r not in (0, R - 1):
                    P[r][c][1] += int(rnd(-1, 1) * dy * -0.4)
        P = [[tuple(p) for p in row] for row in P]
        for r in range(R - 2):
            for c in range(C - 1):
                if (r + c) % 2 == 0:
                    A, B, Cc, D, E, F = P[r][c], P[r + 1][c], P[r + 2][c], P[r + 2][c + 1], P[r + 1][c + 1], P[r][c + 1]
                    cells.append(([(A, B, Cc), (A, Cc, D), (A, D, E), (A, E, F)], [mid(A, D), mid(Cc, F), mid(B, E)]))
        tri = lambda t: cells.append(([t], [centroid(t)]))
        tri((BL, P[0][0], P[1][0]))
        tri((BR, P[0][C - 1], P[1][C - 1]))
        for r in range(1, R - 2, 2):
            tri((P[r][0], P[r + 1][0], P[r + 2][0]))
            tri((P[r][C - 1], P[r + 1][C - 1], P[r + 2][C - 1]))
        quad = lambda p, q, u, v: cells.append(([(p, q, u), (p, u, v)], [mid(p, u), mid(q, v)]))
        for i in range(1, C - 2, 2):
            quad(P[0][i], P[1][i], P[1][i + 1], P[0][i + 1])
        for i in range(0, C - 1, 2):
            quad(P[R - 2][i], P[R - 1][i], P[R - 1][i + 1], P[R - 2][i + 1])
        segments = [(P[r][c], P[r + 1][c]) for c in range(C) for r in range(R - 1)]
        for r in range(R):
            if r % 2 == 1:
                segments += [(P[r][i + 1], P[r][i]) for i in range(1, C - 1, 2)]
            elif 2 <= r <= R - 2:
                segments += [(P[r][i], P[r][i + 1]) for i in range(0, C - 1, 2)]

    def fill(t, colour):
        v = sorted(t, key=lambda p: p[1])
        for y in range(max(v[0][1], 0), min(v[2][1], H - 1) + 1):
            if v[2][1] == v[0][1]:
                xa, xb = min(p[0] for p in v), max(p[0] for p in v)
            else:
                xa = int(v[0][0] + (v[2][0] - v[0][0]) * (y - v[0][1]) / (v[2][1] - v[0][1]))
                if y < v[1][1]:
                    xb = int(v[0][0] + (v[1][0] - v[0][0]) * (y - v[0][1]) / (v[1][1] - v[0][1]))
                elif v[2][1] > v[1][1]:
                    xb = int(v[1][0] + (v[2][0] - v[1][0]) * (y - v[1][1]) / (v[2][1] - v[1][1]))
                else:
                    xb = v[1][0]
            lo, hi = max(min(xa, xb), 0), min(max(xa, xb), W - 1)
            if lo <= hi:
                img[y, lo:hi + 1] = colour

    for tris, samples in cells:
        colour = sum(img[y, x] for x, y in samples) // len(samples)
        for t in tris:
            fill(t, colour)

    # Coverage: the 20-entry table of the description.
    D = [0.5] + [0.5 * np.sqrt(1 - (0.1 * k) ** 2) + 0.5 * (0.1 * k) ** 2 *
                 np.log((1 + np.sqrt(1 - (0.1 * k) ** 2)) / (0.1 * k) ** 2) for k in range(1, 10)]
    S = [(D[i] + D[i + 1]) * 0.05 for i in range(9)] + [D[9] * 0.05]
    table = [S[9]]
    for j in range(1, 10):
        table.append(table[-1] + S[9 - j])
    for j in range(10):
        table.append(table[-1] + S[j])
    table = [min(t / table[19], 1.0) for t in table]

    def cover(d):
        h = wb / 2
        if d <= h - 1:
            return 1.0
        t = 10 * (h + 1 - d)
        return 0.0 if t <= -1 else table[min(max(int(t), 0), 19)]

    def darken(x, y, k):
        if 0 <= x < W and 0 <= y < H and k > 0:
            img[y, x] = [int((1 - min(k, 1.0)) * v) for v in img[y, x]]

    half = (wb + 1) // 2
    for (x1, y1), (x2, y2) in segments:
        if x1 == x2:
            for y in range(min(y1, y2), max(y1, y2) + 1):
                for x in range(x1 - half, x1 + half + 1):
                    darken(x, y, cover(abs(x - x1)))
        elif y1 == y2:
            for x in range(min(x1, x2), max(x1, x2) + 1):
                for y in range(y1 - half, y1 + half + 1):
                    darken(x, y, cover(abs(y - y1)))
        else:
            xmajor = abs(x2 - x1) >= abs(y2 - y1)
            a0, i0, a1, i1 = (x1, y1, x2, y2) if xmajor else (y1, x1, y2, x2)
            if a0 > a1:
                a0, i0, a1, i1 = a1, i1, a0, i0
            step = 1 if i1 >= i0 else -1
            M, m = a1 - a0, abs(i1 - i0)
            L = np.sqrt(M * M + m * m)
            put = (lambda j, i, k: darken(j, i, k)) if xmajor else (lambda j, i, k: darken(i, j, k))
            for j in range(-half, half + 1):
                put(a0, i0 + j, 1.0)
            e, minor = 2 * m - M, i0
            for major in range(a0 + 1, a1 + 1):
                if e >= 0:
                    minor += step
                    v = e - M
                    e += 2 * m - 2 * M
                else:
                    v = e + M
                    e += 2 * m
                for j in range(-half, half + 1):
                    put(major, minor + j, cover(abs(2 * M * abs(j) + v) / (2 * L)))
    return img[:, :, ::-1].astype(np.uint8)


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
        # 300: spacing 240 and radius 50, wider than the layer.
        for size in (3, 7, 12, 40, 300):
            ok, _ = run("pxtImpressionistic", src, out, f"size={size}")
            check(f"pxtImpressionistic {size} {label} = numpy model with the generator",
                  ok and np.array_equal(np.asarray(Image.open(out)), impressionist_model(a, size)))
            ok, _ = run("pxtPointillism", src, out, f"size={size}")
            check(f"pxtPointillism {size} {label} = numpy model with the generator",
                  ok and np.array_equal(np.asarray(Image.open(out)), pointillism_model(a, size)))
        for dark, light, contrast in ((10, 10, 2), (0, 20, 5), (20, 0, 0), (50, -3, 9)):
            ok, _ = run("pxtCharcoal", src, out, f"dark={dark}", f"light={light}", f"contrast={contrast}")
            check(f"pxtCharcoal {dark},{light},{contrast} {label} = model of the description",
                  ok and np.array_equal(np.asarray(Image.open(out)), charcoal_model(a, dark, light, contrast)))
        for level in (1, 10, 20, 99):
            ok, _ = run("pxtPastel", src, out, f"level={level}")
            check(f"pxtPastel {level} {label} = model of the description with the generator",
                  ok and np.array_equal(np.asarray(Image.open(out)), pastel_model(a, level)))
        for length in (5, 12, 60, 3):
            ok, _ = run("pxtCrossHatch", src, out, f"length={length}")
            got = np.asarray(Image.open(out))
            want = cross_hatch_model(a, length)
            check(f"pxtCrossHatch {length} {label} = model of the description with the generator",
                  ok and np.array_equal(got, want), f"{np.count_nonzero(got != want)} bytes differ")
        # Stained glass: the clock's second is the seed.
        if label == "rgb24":
            second = dict(os.environ, KV_PIX_CLOCK_SECONDS="1700000000")
            later = dict(os.environ, KV_PIX_CLOCK_SECONDS="1700000001")
            runs = [subprocess.run([KVPIX, "op", "pxtStainedGlass", "cell=12", src, out], capture_output=True,
                                   text=True, env=e).stdout for e in (second, second, later)]
            check("pxtStainedGlass twice in one clock second", runs[0] == runs[1] and "crc=" in runs[0])
            check("pxtStainedGlass one clock second later differs", runs[0] != runs[2])
            for cell, border in ((10, 3), (2, 2), (7, 6), (25, 2), (40, 5), (50, 20)):
                env = dict(os.environ, KV_PIX_CLOCK_SECONDS="1700000000")
                r = subprocess.run([KVPIX, "op", "pxtStainedGlass", f"cell={cell}", f"border={border}", src, out],
                                   capture_output=True, text=True, env=env)
                got = np.asarray(Image.open(out))
                want = glass_model(a, cell, border, 1700000000)
                check(f"pxtStainedGlass {cell},{border} = model of the description with the generator",
                      r.returncode == 0 and np.array_equal(got, want), f"{np.count_nonzero(got != want)} bytes differ")
            # Larger than a block: cells across blocks keep one colour, as in the one-block model.
            big = os.path.join(tmp, "big.png")
            Image.fromarray(a).resize((600, 450), Image.BILINEAR).save(big)
            b = np.asarray(Image.open(big))
            for cell, border in ((10, 3), (3, 8)):
                r = subprocess.run([KVPIX, "op", "pxtStainedGlass", f"cell={cell}", f"border={border}", big, out],
                                   capture_output=True, text=True, env=env)
                got = np.asarray(Image.open(out))
                want = glass_model(b, cell, border, 1700000000)
                check(f"pxtStainedGlass 600x450 {cell},{border} = the one-block model",
                      r.returncode == 0 and np.array_equal(got, want), f"{np.count_nonzero(got != want)} bytes differ")
        for name in ("pxt3DGrid", "pxtImpressionistic", "pxtPointillism"):
            ok1, first = run(name, src, out)
            ok2, second = run(name, src, out)
            check(f"{name} {label} twice from a fresh generator", ok1 and ok2 and first == second)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all effect oracles agree")
