// The 8-bit mix and over of the routines against numpy's evaluation of the formulas over every
// (weight, destination) and (weight, destination alpha) byte pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imaging/engine/blit.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine {
namespace {

using Bytes = std::vector<uint8_t>;

class BlitNumpy : public ::testing::Test {
  protected:
    void SetUp() override { KV_NEED(kv::testing::HavePythonModule("numpy")) << "numpy is the model"; }
    void Write(const std::string& name, const Bytes& b) {
        FILE* f = std::fopen((dir_ / name).c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    Bytes Run(const std::string& body, const std::string& out) {
        const std::string code = "import numpy as np\nd0 = '" + dir_.path() +
                                 "/'\nL = lambda n: np.fromfile(d0 + n, np.uint8).astype(np.int64)\n"
                                 "Mul = lambda a, b: (a * b + 127) // 255\n"
                                 "InvMul = lambda a, b: ((255 - a) * b + 127) // 255\n"
                                 "Screen = lambda a, b: a + b - Mul(a, b)\n"
                                 "Div = lambda a, b: np.where(b == 0, 0, (a * 256) // np.maximum(b, 1))\n" +
                                 body;
        FILE* f = std::fopen((dir_ / "model.py").c_str(), "wb");
        std::fwrite(code.data(), 1, code.size(), f);
        std::fclose(f);
        int status = 1;
        kv::testing::RunShell("/usr/bin/python3 " + std::string(dir_ / "model.py") + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        Bytes back;
        if (FILE* g = std::fopen((dir_ / out).c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(g)) != EOF) back.push_back(static_cast<uint8_t>(c));
            std::fclose(g);
        }
        return back;
    }
    kv::testing::TempFolder dir_{"blit_numpy"};
};

TEST_F(BlitNumpy, EightBitMixAndOverOverEveryPair) {
    std::mt19937 rng(8585);
    Bytes a(65536), b(65536), s(65536), d(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        a[static_cast<size_t>(i)] = static_cast<uint8_t>(i >> 8);
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        s[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
        d[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
    }
    Write("a", a);
    Write("b", b);
    Write("s", s);
    Write("d", d);
    // mix(m): destination b under mask a; over(m): destination d with alpha b under mask a
    Bytes mixed = b, over = d, overAlpha = b;
    BlitContext c;
    c.destinationBits = c.sourceBits = 8;
    c.width = 256;
    c.height = 256;
    c.destinationStride = c.sourceStride = c.maskStride = c.alphaStride = 256;
    c.source = s.data();
    c.sourceMask = a.data();
    c.destination = mixed.data();
    ASSERT_EQ(SelectBlitRoutine(8, c)(c), 1);
    c.destination = over.data();
    c.destinationAlpha = overAlpha.data();
    ASSERT_EQ(SelectBlitRoutine(8, c)(c), 1);
    // the opacity form: weight Mul(k, m) with k from the row
    Bytes mixedK = b;
    BlitContext k = c;
    k.destination = mixedK.data();
    k.destinationAlpha = nullptr;
    k.opacity = 77;
    ASSERT_EQ(SelectBlitRoutine(8, k)(k), 1);

    const Bytes model =
        Run("a, b, s, d = L('a'), L('b'), L('s'), L('d')\n"
            "mix = InvMul(a, b) + Mul(a, s)\n"
            "n = Screen(b, a); f = Div(a, n)\n"
            "over = d + (((s - d) * f) >> 8)\n"
            "w = Mul(77, a)\n"
            "mixk = InvMul(w, b) + Mul(w, s)\n"
            "np.concatenate([mix, over, n, mixk]).astype(np.uint8).tofile(d0 + 'out')\n",
            "out");
    ASSERT_EQ(model.size(), 4u * 65536);
    EXPECT_EQ(Bytes(model.begin(), model.begin() + 65536), mixed);
    EXPECT_EQ(Bytes(model.begin() + 65536, model.begin() + 131072), over);
    EXPECT_EQ(Bytes(model.begin() + 131072, model.begin() + 196608), overAlpha);
    EXPECT_EQ(Bytes(model.begin() + 196608, model.end()), mixedK);
}

// Every routine and case against numpy's reading of the table: random rows (1:1 and sampled), uniform
// sources and masks, palettes, opacities.
constexpr const char* kCellModel = R"(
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

TEST_F(BlitNumpy, EveryCellMatchesNumpy) {
    std::mt19937 rng(8513);
    struct Done {
        std::string name;
        Bytes dst, alpha;
    };
    std::vector<Done> done;
    int32_t job = 0;
    const BlitSource kinds[] = {BlitSource::Gray8, BlitSource::Indexed8, BlitSource::Gray16,
                                BlitSource::Rgb24, BlitSource::Rgb48};
    for (size_t row = 0; row < kBlitBehaviour.size(); ++row) {
        const BlitBehaviour& b = kBlitBehaviour[row];
        const int32_t kind =
            static_cast<int32_t>(std::find(std::begin(kinds), std::end(kinds), b.source) - kinds);
        const int32_t sb = kind == 2 ? 2 : kind == 3 ? 3 : kind == 4 ? 6 : 1;
        const int32_t db = b.destinationBits == 8 ? 1 : b.destinationBits / 8;
        const bool opacityRow = b.source == BlitSource::Gray8 || b.source == BlitSource::Rgb24;
        for (int32_t cell = 0; cell < 4; ++cell)
            for (const int32_t w : {17, 641})
                for (int32_t u = 0; u < 4; ++u) {
                    const bool uS = u & 1, uM = (u & 2) && (cell & 1);
                    if ((u & 2) && !(cell & 1)) continue;
                    const bool alphaOn = cell >= 2, maskOn = cell & 1;
                    const int32_t h = 3, sw = b.ratio ? 2 * w + 1 : w, sh = b.ratio ? 5 : h;
                    const int32_t k = opacityRow ? (b.below255 ? static_cast<int32_t>(rng() % 255) : 255)
                                                 : static_cast<int32_t>(rng() % 256);
                    Bytes dst(static_cast<size_t>(w) * h * db), alpha(static_cast<size_t>(w) * h),
                        src(static_cast<size_t>(sw) * sh * sb), mask(static_cast<size_t>(sw) * sh);
                    for (auto* v : {&dst, &alpha, &src, &mask})
                        for (auto& x : *v) x = static_cast<uint8_t>(rng());
                    std::vector<int32_t> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(h));
                    for (int32_t i = 0; i < w; ++i)
                        xs[static_cast<size_t>(i)] = b.ratio ? static_cast<int32_t>(rng() % sw) : i;
                    for (int32_t j = 0; j < h; ++j)
                        ys[static_cast<size_t>(j)] = b.ratio ? static_cast<int32_t>(rng() % sh) : j;
                    std::vector<uint32_t> pal(1 + rng() % 256);
                    for (auto& e : pal) e = static_cast<uint32_t>(rng());
                    const int32_t uC = static_cast<int32_t>(rng() & 0xffffff),
                                  uMask = static_cast<int32_t>(rng() % 256);
                    const int32_t head[16] = {b.destinationBits,
                                              kind,
                                              b.ratio,
                                              k,
                                              alphaOn,
                                              maskOn,
                                              w,
                                              h,
                                              sw,
                                              sh,
                                              uS,
                                              uC,
                                              uM,
                                              uMask,
                                              kind == 1 ? static_cast<int32_t>(pal.size()) : 0,
                                              0};
                    Bytes file(reinterpret_cast<const uint8_t*>(head),
                               reinterpret_cast<const uint8_t*>(head) + 64);
                    for (const Bytes* v : {&dst, &alpha, &src, &mask})
                        file.insert(file.end(), v->begin(), v->end());
                    auto addInts = [&](const auto& v) {
                        const auto* p = reinterpret_cast<const uint8_t*>(v.data());
                        file.insert(file.end(), p, p + v.size() * 4);
                    };
                    addInts(xs);
                    addInts(ys);
                    if (kind == 1) addInts(pal);
                    char name[32];
                    std::snprintf(name, sizeof name, "job_%05d.bin", job++);
                    Write(name, file);
                    // the routine on the same rows
                    std::vector<uint32_t> palRecord{static_cast<uint32_t>(pal.size())};
                    palRecord.insert(palRecord.end(), pal.begin(), pal.end());
                    std::vector<int32_t> cols(xs.size()), rows(ys.size()), mcols(xs.size()), mrows(ys.size());
                    for (size_t i = 0; i < xs.size(); ++i) cols[i] = xs[i] * sb, mcols[i] = xs[i];
                    for (size_t j = 0; j < ys.size(); ++j) rows[j] = ys[j] * sw * sb, mrows[j] = ys[j] * sw;
                    BlitContext c;
                    c.destinationBits = b.destinationBits;
                    c.sourceBits = kind <= 1 ? 8 : sb * 8;
                    c.palette = kind == 1 ? palRecord.data() : nullptr;
                    c.opacity = k;
                    c.width = w;
                    c.height = h;
                    c.destination = dst.data();
                    c.destinationStride = w * db;
                    c.destinationAlpha = alphaOn ? alpha.data() : nullptr;
                    c.alphaStride = w;
                    c.ratio = b.ratio;
                    c.columnOffsets = cols.data();
                    c.rowOffsets = rows.data();
                    c.maskColumnOffsets = mcols.data();
                    c.maskRowOffsets = mrows.data();
                    c.source = uS ? nullptr : src.data();
                    c.sourceStride = sw * sb;
                    c.sourceMask = maskOn && !uM ? mask.data() : nullptr;
                    c.maskStride = sw;
                    c.uniformColour = uS ? uC : -1;
                    c.uniformMask = uM ? uMask : -1;
                    const BlitRoutine routine = SelectBlitRoutine(b.destinationBits, c);
                    ASSERT_NE(routine, nullptr);
                    ASSERT_EQ(routine(c), 1);
                    std::string out = name;
                    out.replace(0, 4, "out_");
                    done.push_back({out + " row " + std::to_string(row) + " cell " + std::to_string(cell) +
                                        " width " + std::to_string(w) + " uniform " + std::to_string(u),
                                    dst, alpha});
                }
    }
    Write("cells.py", Bytes(kCellModel, kCellModel + std::char_traits<char>::length(kCellModel)));
    int status = 1;
    const std::string log = kv::testing::RunShell(
        "/usr/bin/python3 " + (dir_ / "cells.py") + " " + dir_.path() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    for (const Done& d : done) {
        SCOPED_TRACE(d.name);
        Bytes want;
        if (FILE* g = std::fopen((dir_ / d.name.substr(0, d.name.find(' '))).c_str(), "rb")) {
            int ch;
            while ((ch = std::fgetc(g)) != EOF) want.push_back(static_cast<uint8_t>(ch));
            std::fclose(g);
        }
        ASSERT_EQ(want.size(), d.dst.size() + d.alpha.size());
        ASSERT_EQ(Bytes(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(d.dst.size())), d.dst);
        ASSERT_EQ(Bytes(want.begin() + static_cast<std::ptrdiff_t>(d.dst.size()), want.end()), d.alpha);
    }
}

}  // namespace
}  // namespace imaging::engine
