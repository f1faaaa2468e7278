// The 8-bit mix and over of the routines against numpy's evaluation of the formulas over every
// (weight, destination) and (weight, destination alpha) byte pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "blit_cell_model.h"
#include "imaging/engine/blit.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// The rows of a plane in the other order when `flip` (the plane as stored bottom-up).
Bytes Flipped(const Bytes& b, int32_t rowBytes, bool flip) {
    // Reversing the rows twice restores the plane, so the same call prepares the input for a
    // routine and brings its result back to logical order.
    if (!flip) return b;
    Bytes out(b.size());
    // The size must be a whole number of rows, and rowBytes must not be zero.
    const size_t rb = static_cast<size_t>(rowBytes), rows = b.size() / rb;
    for (size_t y = 0; y < rows; ++y)
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(y * rb), rb,
                    out.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * rb));
    return out;
}

// The first byte of logical row 0 of a plane stored as Flipped(.., flip) gives it.
uint8_t* Row0(Bytes& b, int32_t rowBytes, int32_t rows, bool flip) {
    // Bottom-up, row 0 is stored last: three rows of 21 bytes put it at byte 42.
    return b.data() + (flip ? static_cast<size_t>(rowBytes) * static_cast<size_t>(rows - 1) : 0);
}

// Hands byte planes to Python through files in a temporary folder and reads the answer back the
// same way. GoogleTest builds a new fixture for each test, so every test has its own dir_ object.
class BlitNumpy : public ::testing::Test {
  protected:
    void SetUp() override { KV_NEED(kv::testing::HavePythonModule("numpy")) << "numpy is the model"; }
    // Raw bytes without a header of its own; the reader has to know the layout.
    void Write(const std::string& name, const Bytes& b) {
        FILE* f = std::fopen((dir_ / name).c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Puts the formulas in front of `body`, runs the script and returns the contents of the file
    // `out`, which `body` has to write under d0. If that file is not there the result is empty, so
    // callers check the size before they slice it.
    Bytes Run(const std::string& body, const std::string& out) {
        // L widens the bytes to int64, because uint8 arithmetic would wrap on products and on
        // negative differences. In Div, np.where evaluates both of its branches, so np.maximum
        // keeps the divisor from being zero even where the 0 is chosen.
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
        // Starts as a failure, so a status that is not filled in does not pass for success.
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
    // a changes from row to row and b along each row, so the 256 by 256 plane holds each pair of
    // bytes once; source and the other destination are random.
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
    // No alpha plane is set yet, so this run mixes. Setting destinationAlpha below turns the same
    // context into the over case.
    ASSERT_EQ(SelectBlitRoutine(8, c)(c), 1);
    c.destination = over.data();
    c.destinationAlpha = overAlpha.data();
    ASSERT_EQ(SelectBlitRoutine(8, c)(c), 1);
    // the opacity form: weight Mul(k, m) with k from the row
    Bytes mixedK = b;
    BlitContext k = c;
    k.destination = mixedK.data();
    // The copied context still points at the alpha plane of the run before; it has to be cleared
    // for the opacity run to mix.
    k.destinationAlpha = nullptr;
    // Mask 255 gives a weight of 77, and mask 128 gives 9983 / 255 = 39.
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
    // Four planes of 65536 bytes in the order they were joined: mix, over, new alpha, mix with
    // opacity. The slices below would run past the end of a shorter answer, hence the assertion.
    ASSERT_EQ(model.size(), 4u * 65536);
    EXPECT_EQ(Bytes(model.begin(), model.begin() + 65536), mixed);
    EXPECT_EQ(Bytes(model.begin() + 65536, model.begin() + 131072), over);
    EXPECT_EQ(Bytes(model.begin() + 131072, model.begin() + 196608), overAlpha);
    EXPECT_EQ(Bytes(model.begin() + 196608, model.end()), mixedK);
}

// Works in three stages: each job is written to a file and drawn by its routine, one Python run
// then evaluates all the job files, and finally the results kept in `done` are compared with its
// output.
TEST_F(BlitNumpy, EveryCellMatchesNumpy) {
    std::mt19937 rng(8513);
    struct Done {
        std::string name;
        Bytes dst, alpha;
    };
    std::vector<Done> done;
    int32_t job = 0;
    // The order is part of the file format: a source's position here is the kind number that the
    // Python model uses to pick the pixel size and the decoding.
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
            for (const int32_t w : {1, 7, 8, 9, 17, 641})
                for (int32_t u = 0; u < 8; ++u) {
                    const bool flip = u & 4;  // every plane stored bottom-up, negative strides
                    const bool uS = u & 1, uM = (u & 2) && (cell & 1);
                    // Bit 1 of u asks for a uniform mask, which would only repeat a job in a cell
                    // that has no mask.
                    if ((u & 2) && !(cell & 1)) continue;
                    const bool alphaOn = cell >= 2, maskOn = cell & 1;
                    // Sampled rows read from a larger source of 2 * w + 1 by 5 pixels, so rows and
                    // columns may be skipped or repeated.
                    const int32_t h = 3, sw = b.ratio ? 2 * w + 1 : w, sh = b.ratio ? 5 : h;
                    const int32_t k = opacityRow ? (b.below255 ? static_cast<int32_t>(rng() % 255) : 255)
                                                 : static_cast<int32_t>(rng() % 256);
                    // These planes are packed and in logical row order. The model sees only this
                    // form and knows nothing about bottom-up storage.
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
                    // Sixteen int32 make the 64 bytes after which the model starts reading planes,
                    // and the order must match the tuple it unpacks. The palette count is 0 for
                    // sources that are not indexed, in step with the palette being left out of the
                    // file.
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
                    // The model consumes the file strictly in sequence, so the order of planes,
                    // samples and palette has to match its reads.
                    for (const Bytes* v : {&dst, &alpha, &src, &mask})
                        file.insert(file.end(), v->begin(), v->end());
                    // Four bytes per element, which fits both the int32 samples and the uint32
                    // palette.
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
                    // The routine expects the entry count in front of the colours, whereas numpy
                    // gets it from the header.
                    palRecord.insert(palRecord.end(), pal.begin(), pal.end());
                    // the planes as the routine sees them: rows top-down or bottom-up
                    Bytes pDst = Flipped(dst, w * db, flip), pAlpha = Flipped(alpha, w, flip),
                          pSrc = Flipped(src, sw * sb, flip), pMask = Flipped(mask, sw, flip);
                    const int32_t sign = flip ? -1 : 1;
                    std::vector<int32_t> cols(xs.size()), rows(ys.size()), mcols(xs.size()), mrows(ys.size());
                    for (size_t i = 0; i < xs.size(); ++i) cols[i] = xs[i] * sb, mcols[i] = xs[i];
                    // Offsets count from logical row 0, where c.source points, so they turn
                    // negative when the plane is bottom-up: row 2 of a source 15 pixels wide at 3
                    // bytes each lies at -90.
                    for (size_t j = 0; j < ys.size(); ++j)
                        rows[j] = sign * ys[j] * sw * sb, mrows[j] = sign * ys[j] * sw;
                    BlitContext c;
                    c.destinationBits = b.destinationBits;
                    c.sourceBits = kind <= 1 ? 8 : sb * 8;
                    c.palette = kind == 1 ? palRecord.data() : nullptr;
                    c.opacity = k;
                    c.width = w;
                    c.height = h;
                    c.destination = Row0(pDst, w * db, h, flip);
                    c.destinationStride = sign * w * db;
                    c.destinationAlpha = alphaOn ? Row0(pAlpha, w, h, flip) : nullptr;
                    c.alphaStride = sign * w;
                    // Offset tables and strides are filled in for all jobs. In a 1:1 row they lead
                    // to the same pixels; in a sampled row only the offsets describe the chosen
                    // ones.
                    c.ratio = b.ratio;
                    c.columnOffsets = cols.data();
                    c.rowOffsets = rows.data();
                    c.maskColumnOffsets = mcols.data();
                    c.maskRowOffsets = mrows.data();
                    c.source = uS ? nullptr : Row0(pSrc, sw * sb, sh, flip);
                    c.sourceStride = sign * sw * sb;
                    c.sourceMask = maskOn && !uM ? Row0(pMask, sw, sh, flip) : nullptr;
                    c.maskStride = sign * sw;
                    c.uniformColour = uS ? uC : -1;
                    c.uniformMask = uM ? uMask : -1;
                    const BlitRoutine routine = SelectBlitRoutine(b.destinationBits, c);
                    ASSERT_NE(routine, nullptr);
                    ASSERT_EQ(routine(c), 1);
                    std::string out = name;
                    // The model names its answer by the same replacement of job_ with out_.
                    out.replace(0, 4, "out_");
                    // The file name comes first and ends at the first space; the rest is a label
                    // for failure messages. The planes are turned back to logical order here, as
                    // the model writes them.
                    done.push_back({out + " row " + std::to_string(row) + " cell " + std::to_string(cell) +
                                        " width " + std::to_string(w) + " uniform " + std::to_string(u & 3) +
                                        (flip ? " bottom-up" : ""),
                                    Flipped(pDst, w * db, flip), Flipped(pAlpha, w, flip)});
                }
    }
    // The script is a plain character pointer, so its length is counted up to the terminating
    // zero.
    Write("cells.py", Bytes(kBlitCellModel, kBlitCellModel + std::char_traits<char>::length(kBlitCellModel)));
    int status = 1;
    // Python's error output is folded into the log, so a failing script shows its traceback in the
    // assertion.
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
        // A missing answer leaves `want` empty and stops here, before the slices are taken.
        ASSERT_EQ(want.size(), d.dst.size() + d.alpha.size());
        ASSERT_EQ(Bytes(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(d.dst.size())), d.dst);
        // Compared in cells without an alpha plane as well, where the bytes must come back
        // unchanged.
        ASSERT_EQ(Bytes(want.begin() + static_cast<std::ptrdiff_t>(d.dst.size()), want.end()), d.alpha);
    }
}

}  // namespace
}  // namespace imaging::engine
