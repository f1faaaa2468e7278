// numpy's reading of the routine table, shared by the tests that check routines against it.
// Run as `python3 cells.py DIR`: every DIR/job_*.bin (a header of 16 int32 -- destination bits,
// source kind 0..4 (gray8, indexed8, gray16, rgb24, rgb48), ratio, opacity, alpha plane, mask, width,
// height, source width, source height, uniform source, uniform colour, uniform mask, its value,
// palette count, 0 -- then destination, alpha, source, mask, column and row samples, palette) gives
// DIR/out_*.bin: the destination and the alpha plane after the routine.
#pragma once

namespace imaging::engine {

inline constexpr const char* kBlitCellModel = R"(
import numpy as np, sys, glob
d0 = sys.argv[1]
Mul = lambda a, b: (a * b + 127) // 255
InvMul = lambda a, b: ((255 - a) * b + 127) // 255
Screen = lambda a, b: a + b - Mul(a, b)
Div = lambda a, b: np.where(b == 0, 0, (a * 256) // np.maximum(b, 1))
SB = [1, 1, 2, 3, 6]
for f in sorted(glob.glob(d0 + '/job_*.bin')):
    buf = open(f, 'rb').read()
    (dstBits, kind, ratio, k, alphaOn, maskOn, w, h, sw, sh, uS, uC, uM, uMask, nPal, _) = \
        [int(v) for v in np.frombuffer(buf, np.int32, 16)]
    at = 64
    def take(n, dt=np.uint8):
        global at
        a = np.frombuffer(buf, dt, n, at).astype(np.int64); at += n * np.dtype(dt).itemsize; return a
    db = 1 if dstBits == 8 else dstBits // 8; sb = SB[kind]
    dst = take(w * h * db).reshape(h, w, db); alpha = take(w * h).reshape(h, w)
    src = take(sw * sh * sb).reshape(sh, sw, sb); mask = take(sw * sh).reshape(sh, sw)
    xs = take(w, np.int32); ys = take(h, np.int32); pal = take(nPal, np.uint32)
    if uS:
        c2, c1, c0 = (uC >> 16) & 255, (uC >> 8) & 255, uC & 255
        bits = [8, 8, 16, 24, 48][kind]
        fill = {8: [c0], 16: [c0, c0], 24: [c2, c1, c0],
                48: [c0] * 6 if c0 == c1 == c2 else [c2, 0, c1, 0, c0, 0]}[bits]
        P = np.broadcast_to(np.array(fill, np.int64), (h, w, sb))
    else:
        P = src[ys][:, xs]
    M = np.full((h, w), min(uMask, 255), np.int64) if uM else mask[ys][:, xs]
    if kind == 0: S = np.stack([P[..., 0]] * 3, -1)
    elif kind == 1:
        i = P[..., 0]; e = pal[np.where(i < nPal, i, 0)]
        S = np.stack([e & 255, (e >> 8) & 255, (e >> 16) & 255], -1)
    elif kind == 2: S = np.stack([P[..., 1]] * 3, -1)
    elif kind == 3: S = P[..., :3]
    else: S = np.stack([P[..., 1], P[..., 3], P[..., 5]], -1)
    D = dst.copy(); A = alpha.copy()
    def over(a, from0, idx):
        global D, A
        n = Screen(A, a); fct = Div(a, n)[..., None]
        if from0:
            g = D[..., 0] + (((S[..., 0] - D[..., 0]) * fct[..., 0]) >> 8)
            D = np.stack([g] * 3, -1)
        else:
            D[..., idx] = D[..., idx] + (((SRC[..., idx] - D[..., idx]) * fct) >> 8)
        A = n
    def mix(a, from0):
        global D
        if from0:
            g = InvMul(a, D[..., 0]) + Mul(a, S[..., 0]); D = np.stack([g] * 3, -1)
        else:
            D = InvMul(a[..., None], D) + Mul(a[..., None], S[..., :D.shape[-1]])
    if dstBits in (16, 48):
        if alphaOn and maskOn:
            SRC = P; over(M, False, [0, 1] if dstBits == 16 else [1, 3, 5])
        else:
            D = P.copy()
    else:
        SRC = S; ch = list(range(D.shape[-1]))
        gray24 = dstBits == 24 and kind == 0
        below = kind in (0, 3) and k < 255
        if below:
            a = Mul(k, M) if maskOn else np.full((h, w), k, np.int64)
            if alphaOn: over(a, gray24, ch)
            else: mix(a, gray24 and ratio and not maskOn)
        elif not alphaOn and not maskOn: D = S[..., :len(ch)].copy()
        elif not alphaOn: mix(M, False)
        elif not maskOn: D = S[..., :len(ch)].copy(); A = np.full((h, w), 255, np.int64)
        else: over(M, gray24, ch)
    np.concatenate([D.ravel(), A.ravel()]).astype(np.uint8).tofile(f.replace('job_', 'out_'))
)";

}  // namespace imaging::engine
