// Page turn, peel, roll and oil drop: their ends and worked rows, the reflection against an exact Python
// model, the peel's points and row spans against a Python transcription of the tables, its pixels (and
// the roll's) against references of the literal formulas, and the oil drop against a numpy model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "effect_steps.h"
#include "slideshow/effects/curl/oil_drop.h"
#include "slideshow/effects/curl/page_turn.h"
#include "slideshow/effects/curl/peel.h"
#include "slideshow/effects/curl/roll.h"
#include "slideshow/effects/surface_helpers.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

class CurlTransitions : public EngineTest {};

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// ---- page turn and reflection

TEST_F(CurlTransitions, PageTurnEnds) {
    for (int mode : {5, 6, 7, 8, 0, 39})
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << bits << " bits");
            IDirectDrawSurface* a = NoiseSurface(53, 37, bits, 1);
            IDirectDrawSurface* b = NoiseSurface(53, 37, bits, 2);
            EXPECT_EQ(RunStep(u"TSTPageTurn", mode, a, b, 0, 1000), SurfacePixels(a));
            if (mode >= 5 && mode <= 8) {
                EXPECT_EQ(RunStep(u"TSTPageTurn", mode, a, b, 1000, 1000), SurfacePixels(b));
            } else {
                EXPECT_EQ(RunStep(u"TSTPageTurn", mode, a, b, 600, 1000),
                          SurfacePixels(a));  // unlisted: first
            }
            a->Release();
            b->Release();
        }
}

TEST_F(CurlTransitions, PageTurnUncoversRowsAtDistanceTen) {
    const int w = 60, h = 40;  // D = MulDiv(100, 100, 1000) = 10
    for (int mode : {5, 7}) {
        IDirectDrawSurface* a = FlatSurface(w, h, 24, 200, 200, 200);
        IDirectDrawSurface* b = FlatSurface(w, h, 24, 50, 50, 50);
        const auto out = RunStep(u"TSTPageTurn", mode, a, b, 100, 1000);
        for (int i = 0; i < 10; ++i) {
            const int row = mode == 5 ? i : h - 1 - i;
            const int end = std::min(mode == 5 ? 11 - i : 10 - i, w);
            for (int x = 0; x < end; ++x)
                ASSERT_EQ(PixelAt(out, w, 3, x, row)[0], 50) << mode << ": " << x << "," << row;
            ASSERT_NE(PixelAt(out, w, 3, end, row)[0], 50) << mode << ": row " << row;
        }
        const int beyond = mode == 5 ? 10 : h - 11;
        ASSERT_NE(PixelAt(out, w, 3, 0, beyond)[0], 50);
        a->Release();
        b->Release();
    }
}

TEST_F(CurlTransitions, PageTurnWithAVerticalCreaseDrawsNoStrip) {
    // Mode 7 at D = 2: Pa.x = trunc(2 + 2 - 2.61) = 1 = Pb.x.
    const int w = 60, h = 40;
    IDirectDrawSurface* a = FlatSurface(w, h, 32, 200, 200, 200);
    IDirectDrawSurface* b = FlatSurface(w, h, 32, 50, 50, 50);
    const auto out = RunStep(u"TSTPageTurn", 7, a, b, 20, 1000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool uncovered = (y == h - 1 && x < 2) || (y == h - 2 && x < 1);
            ASSERT_EQ(PixelAt(out, w, 4, x, y)[1], uncovered ? 50 : 200) << x << "," << y;
        }
    a->Release();
    b->Release();
}

TEST_F(CurlTransitions, ReflectionWorkedValues) {
    POINT out{};
    ReflectAcrossLine(out, 0, 5, 0, 0, 10, 10);
    EXPECT_EQ(out.x, 4);
    EXPECT_EQ(out.y, -1);
    for (POINT p : {POINT{0, 0}, POINT{7, -2}, POINT{-300, 41}}) {
        ReflectAcrossLine(out, p.x, p.y, 3, 3, 3, 3);
        EXPECT_EQ(out.x, -p.x);
        EXPECT_EQ(out.y, -p.y);
    }
}

TEST_F(CurlTransitions, ReflectionEqualsAnExactIntegerModel) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    // Points and lines with coordinates up to 8000, where 32-bit products overflow.
    std::vector<uint8_t> noise = Noise(6 * 2 * 4000, 31);
    std::ostringstream in, expected;
    std::vector<std::array<int, 6>> cases;
    for (size_t i = 0; i + 12 <= noise.size(); i += 12) {
        std::array<int, 6> c{};
        for (int k = 0; k < 6; ++k) c[k] = (noise[i + 2 * k] | noise[i + 2 * k + 1] << 8) % 16001 - 8000;
        cases.push_back(c);
    }
    cases.push_back({8000, -8000, -8000, 8000, 8000, -8000});
    cases.push_back({-8000, -8000, 8000, 8000, -8000, 7999});
    for (const auto& c : cases)
        in << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4] << " " << c[5] << "\n";
    const std::string lines = in.str();
    WriteBytes(folder.path("in"), std::vector<uint8_t>(lines.begin(), lines.end()));
    constexpr const char* kModel = R"(
import sys
def div(a, b):  # toward zero
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q
out = []
for line in open(sys.argv[1]):
    px, py, x1, y1, x2, y2 = map(int, line.split())
    dx, dy = x2 - x1, y2 - y1
    n = dx * dx + dy * dy or 1
    fx = div((py - y1) * dy * dx + px * dx * dx + x1 * dy * dy, n)
    fy = div((px - x1) * dx * dy + py * dy * dy + y1 * dx * dx, n)
    out.append("%d %d" % (2 * fx - px, 2 * fy - py))
open(sys.argv[2], "w").write("\n".join(out) + "\n")
)";
    ASSERT_TRUE(RunPython(folder, kModel, folder.path("in") + " " + folder.path("out")));
    std::ostringstream got;
    for (const auto& c : cases) {
        POINT r{};
        ReflectAcrossLine(r, c[0], c[1], c[2], c[3], c[4], c[5]);
        got << r.x << " " << r.y << "\n";
    }
    EXPECT_EQ(got.str(), text(ReadBytes(folder.path("out"))));
}

// ---- peel

TEST_F(CurlTransitions, PeelCurlRadiusAndFold) {
    struct Case {
        int w, h;
        DWORD e, total;
        bool centre;
        int r;
    };
    const Case cases[] = {
        {640, 480, 0, 2000, false, 1},    {640, 480, 200, 2000, false, 30},  {640, 480, 399, 2000, false, 60},
        {640, 480, 400, 2000, false, 60}, {640, 480, 1999, 2000, false, 60}, {7, 480, 1000, 2000, false, 1},
        {640, 7, 1000, 2000, false, 1},   {640, 480, 3, 4, false, 60},       {640, 480, 0, 4, false, 60},
        {640, 480, 1, 4, false, 60},      {640, 480, 0, 2000, true, 1},      {640, 480, 333, 2000, true, 30},
        {640, 480, 666, 2000, true, 60},  {640, 480, 1, 2, true, 60},        {640, 480, 2000, 2000, true, 60},
    };
    for (const Case& c : cases) {
        const PeelStep s = CEffectPeel::Step(c.w, c.h, c.e, c.total, c.centre);
        EXPECT_EQ(s.r, c.r) << c.w << "x" << c.h << " " << c.e << "/" << c.total << " " << c.centre;
    }
    // From the centre at e = 0: r = 1, p = 3 and q < 0, so the first picture shows.
    const PeelStep start = CEffectPeel::Step(640, 480, 0, 2000, true);
    EXPECT_EQ(start.p, 3);
    EXPECT_LT(start.q, 0);
    // The fold reaches the path's end L at T.
    EXPECT_EQ(CEffectPeel::Step(640, 480, 2000, 2000, false).p,
              771 + 188);  // trunc(L - 60 pi) + trunc(60 pi)
    EXPECT_EQ(CEffectPeel::Step(640, 480, 2000, 2000, true).p, 344 + 188);
}

TEST_F(CurlTransitions, PeelEndsAndEarlyFrames) {
    for (int mode : {5, 6, 7, 8})
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << bits << " bits");
            IDirectDrawSurface* a = NoiseSurface(64, 48, bits, 1);
            IDirectDrawSurface* b = NoiseSurface(64, 48, bits, 2);
            EXPECT_EQ(RunStep(u"TSTPeel", mode, a, b, 1000, 1000), SurfacePixels(b));
            EXPECT_EQ(RunStep(u"TSTPeel", mode, a, b, 0, 1000, nullptr, RGB(9, 9, 9)), SurfacePixels(a));
            const PeelStep s = CEffectPeel::Step(64, 48, 0, 1000, false);
            EXPECT_LT(s.q, 0);
            a->Release();
            b->Release();
        }
    IDirectDrawSurface* a = NoiseSurface(64, 48, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(64, 48, 24, 2);
    EXPECT_EQ(RunStep(u"TSTPeel", 39, a, b, 500, 1000), SurfacePixels(a));  // unlisted: first
    EXPECT_EQ(RunStep(u"TSTPeel", 17, a, b, 0, 1000), SurfacePixels(a));
    // A total of 0 shows second, also when the object is driven directly.
    for (int mode : {5, 8, 17}) {
        CEffectPeel peel;
        IDirectDrawSurface* out = NewSurface(64, 48, 24);
        EXPECT_TRUE(peel.Render(StepDesc(u"TSTPeel", &mode, 0, 64, 48), a, b, &out, 0)) << mode;
        EXPECT_EQ(SurfacePixels(out), SurfacePixels(b)) << mode;
        out->Release();
    }
    a->Release();
    b->Release();
}

TEST_F(CurlTransitions, PeelInnerAndFoldLinesMoveToTheOppositeEdge) {
    const int w = 640, h = 480;
    for (int mode : {5, 6, 7, 8}) {
        SCOPED_TRACE(mode);
        const PeelStep early = CEffectPeel::Step(w, h, 300, 2000, false);
        const PeelPoints a = CEffectPeel::Points(mode, w, h, early);
        const bool top = mode == 5 || mode == 6;
        EXPECT_EQ(a.B.x, mode == 5 || mode == 7 ? 0 : w);  // on the vertical edge
        EXPECT_EQ(a.D.x, mode == 5 || mode == 7 ? 0 : w);
        const PeelStep late = CEffectPeel::Step(w, h, 1500, 2000, false);
        const PeelPoints b = CEffectPeel::Points(mode, w, h, late);
        EXPECT_EQ(b.B.y, top ? h : 0);  // on the opposite horizontal edge
        EXPECT_EQ(b.D.y, top ? h : 0);
    }
}

// The peel's pixels from the row table by the literal formulas: the reflection, |M.x - x| / S and acos
// at every pixel.
std::vector<uint8_t> peelReference(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                                   int w, int h, int bpp, const std::vector<int64_t>& rows, int stride,
                                   int offset, const PeelPoints& pt, int r, int signX, int signY, int64_t bx0,
                                   int64_t bx1, int64_t by0, int64_t by1, int64_t x0, int64_t x1, int64_t y0,
                                   int64_t y1, std::vector<uint8_t> out) {
    const float S = CEffectPeel::kS, C = CEffectPeel::kC;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            const int64_t* s = &rows[static_cast<size_t>(y) * stride + offset];
            const size_t at = (static_cast<size_t>(y) * w + x) * bpp;
            const uint8_t* from = &first[at];
            uint8_t px[3];
            if (x >= s[0] && x < s[1]) {
                from = &second[at];
            } else if ((x >= s[2] && x < s[3]) || (x >= s[4] && x < s[5])) {
                const bool curl = x >= s[2] && x < s[3];
                const int64_t dx = pt.B.x - pt.A.x, dy = pt.B.y - pt.A.y;
                const int64_t n = dx * dx + dy * dy ? dx * dx + dy * dy : 1;
                const int64_t fx = ((y - pt.A.y) * dy * dx + x * dx * dx + pt.A.x * dy * dy) / n;
                const int64_t fy = ((x - pt.A.x) * dx * dy + y * dy * dy + pt.A.y * dx * dx) / n;
                const int64_t mx = (2 * fx - x + x) / 2, my = (2 * fy - y + y) / 2;
                const float d = static_cast<float>(std::llabs(mx - x)) / S;
                float k = d / static_cast<float>(r);
                if (k < -1 || k > 1) k = 0;
                const double a =
                    curl ? (std::acos(static_cast<double>(k)) + 1.570796325) * r : d + 3.14159265 * r;
                int64_t sx = mx + signX * static_cast<int64_t>(std::trunc(a * S));
                int64_t sy = my + signY * static_cast<int64_t>(std::trunc(a * C));
                sx = std::clamp<int64_t>(std::max(bx0, std::min(sx, bx1)), 0, w - 1);
                sy = std::clamp<int64_t>(std::max(by0, std::min(sy, by1)), 0, h - 1);
                const uint8_t* src = &first[(static_cast<size_t>(sy) * w + sx) * bpp];
                if (curl) {
                    const float half = r / 2.0f;
                    const int64_t hl = static_cast<int64_t>(
                        std::trunc(180.0f * (half - std::fabs(std::trunc(d - half))) / r));
                    for (int c = 0; c < 3; ++c)
                        px[c] = static_cast<uint8_t>(std::clamp<int64_t>(src[c] + hl, 0, 255));
                    from = px;
                } else {
                    from = src;
                }
            }
            std::copy(from, from + 3, &out[at]);
        }
    return out;
}

std::vector<uint8_t> peelCornerReference(int mode, IDirectDrawSurface* a, IDirectDrawSurface* b, DWORD e,
                                         DWORD total, int bits) {
    DWORD w = 0, h = 0;
    GetSurfaceInfo(a, &w, &h, nullptr);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const PeelStep s = CEffectPeel::Step(W, H, e, total, false);
    const std::vector<uint8_t> f = SurfacePixels(a), g = SurfacePixels(b);
    return peelReference(f, g, W, H, bits / 8, CEffectPeel::RowTable(mode, W, H, s), 6, 0,
                         CEffectPeel::Points(mode, W, H, s), s.r, mode == 5 || mode == 7 ? -1 : 1,
                         mode == 5 || mode == 6 ? -1 : 1, 0, W - 1, 0, H - 1, 0, W - 1, 0, H - 1, f);
}

std::vector<uint8_t> peelCentreReference(IDirectDrawSurface* a, IDirectDrawSurface* b, DWORD e, DWORD total,
                                         int bits, int quarters = 4) {
    DWORD w = 0, h = 0;
    GetSurfaceInfo(a, &w, &h, nullptr);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const int64_t hx = W / 2, hy = H / 2;
    const PeelStep s = CEffectPeel::Step(W, H, e, total, true);
    const std::vector<uint8_t> f = SurfacePixels(a), g = SurfacePixels(b);
    const std::vector<int64_t> rows = CEffectPeel::RowTable(17, W, H, s);
    const PeelPoints tl = CEffectPeel::Points(8, static_cast<int>(hx), static_cast<int>(hy), s);
    auto mirror = [&](bool mx, bool my) {
        PeelPoints m = tl;
        for (PeelPoint* p : {&m.A, &m.B, &m.C, &m.D, &m.E, &m.F, &m.P, &m.G, &m.K}) {
            if (mx) p->x = 2 * hx - p->x;
            if (my) p->y = 2 * hy - p->y;
        }
        return m;
    };
    std::vector<uint8_t> out = f;
    const int bpp = bits / 8;
    // Top-left, top-right, bottom-right, bottom-left.
    out = peelReference(f, g, W, H, bpp, rows, 12, 0, tl, s.r, 1, 1, 0, hx, 0, hy, 0, hx, 0, hy, out);
    if (quarters > 1)
        out = peelReference(f, g, W, H, bpp, rows, 12, 6, mirror(true, false), s.r, -1, 1, hx, 2 * hx - 1, 0,
                            hy, hx, W - 1, 0, hy, out);
    if (quarters > 2)
        out = peelReference(f, g, W, H, bpp, rows, 12, 6, mirror(true, true), s.r, -1, -1, hx, 2 * hx - 1, hy,
                            2 * hy - 1, hx, W - 1, hy, H - 1, out);
    if (quarters > 3)
        out = peelReference(f, g, W, H, bpp, rows, 12, 0, mirror(false, true), s.r, 1, -1, 0, hx, hy,
                            2 * hy - 1, 0, hx, hy, H - 1, out);
    return out;
}

TEST_F(CurlTransitions, PeelPixelsEqualTheLiteralFormulas) {
    struct Case {
        int w, h;
        DWORD e;
    };
    const Case cases[] = {{64, 48, 300}, {64, 48, 700},  {97, 61, 450},
                          {33, 71, 900}, {200, 20, 600}, {17, 9, 999}};
    for (const Case& c : cases)
        for (int bits : {24, 32}) {
            IDirectDrawSurface* a = NoiseSurface(c.w, c.h, bits, 5);
            IDirectDrawSurface* b = NoiseSurface(c.w, c.h, bits, 6);
            for (int mode : {5, 6, 7, 8}) {
                SCOPED_TRACE(testing::Message()
                             << c.w << "x" << c.h << " e " << c.e << " mode " << mode << ", " << bits);
                EXPECT_EQ(RunStep(u"TSTPeel", mode, a, b, c.e, 1000),
                          peelCornerReference(mode, a, b, c.e, 1000, bits));
            }
            for (DWORD e : {c.e, DWORD{1000}}) {
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " e " << e << " centre, " << bits);
                EXPECT_EQ(RunStep(u"TSTPeel", 17, a, b, e, 1000), peelCentreReference(a, b, e, 1000, bits));
            }
            a->Release();
            b->Release();
        }
}

TEST_F(CurlTransitions, PeelFromTheCentreLastStepKeepsItsCurls) {
    // The one step of a transition at e = T that is not the second picture: the fold has reached L.
    IDirectDrawSurface* a = NoiseSurface(64, 64, 24, 5);
    IDirectDrawSurface* b = NoiseSurface(64, 64, 24, 6);
    const auto out = RunStep(u"TSTPeel", 17, a, b, 1000, 1000);
    EXPECT_NE(out, SurfacePixels(b));
    EXPECT_EQ(out, peelCentreReference(a, b, 1000, 1000, 24));
    a->Release();
    b->Release();
}

TEST_F(CurlTransitions, PeelFromTheCentreDrawsTheCentreLastWithTheBottomLeftQuarter) {
    // Steps where the bottom-left quarter changes what the other three left on the centre row and column.
    const int w = 64, h = 48;
    const size_t centre = (static_cast<size_t>(h / 2) * w + w / 2) * 3;
    int changed = 0;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 5);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 6);
    for (DWORD e = 0; e <= 1000; e += 20) {
        SCOPED_TRACE(e);
        if (CEffectPeel::Step(w, h, e, 1000, true).q < 0) continue;  // the flat sheet: no quarter draws
        const auto out = RunStep(u"TSTPeel", 17, a, b, e, 1000);
        const auto three = peelCentreReference(a, b, e, 1000, 24, 3);
        const auto four = peelCentreReference(a, b, e, 1000, 24, 4);
        ASSERT_EQ(out, four);
        // The centre row left of the centre and the centre column below it are drawn again by it.
        for (int x = 0; x <= w / 2; ++x) {
            const size_t at = (static_cast<size_t>(h / 2) * w + x) * 3;
            changed += !std::equal(three.begin() + at, three.begin() + at + 3, four.begin() + at);
        }
        for (int y = h / 2; y < h; ++y) {
            const size_t at = (static_cast<size_t>(y) * w + w / 2) * 3;
            changed += !std::equal(three.begin() + at, three.begin() + at + 3, four.begin() + at);
        }
        ASSERT_TRUE(std::equal(out.begin() + centre, out.begin() + centre + 3, four.begin() + centre));
    }
    EXPECT_GT(changed, 0);
    a->Release();
    b->Release();
}

TEST_F(CurlTransitions, PeelFromTheCentreOfOddSizesNeverReadsTheLastRowOrColumn) {
    // The last row and column carry blue 0, everything else blue >= 100 (the highlight adds at most 90).
    const int w = 65, h = 49;
    for (DWORD e = 0; e <= 1000; e += 50) {
        IDirectDrawSurface* a = NewSurface(w, h, 24);
        std::vector<uint8_t> px = Noise(static_cast<size_t>(w) * h * 3, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[(static_cast<size_t>(y) * w + x) * 3] =
                    x == w - 1 || y == h - 1 ? 0 : 100 + px[(static_cast<size_t>(y) * w + x) * 3] % 100;
        SetSurfacePixels(a, px);
        IDirectDrawSurface* b = FlatSurface(w, h, 24, 150, 1, 1);
        const auto out = RunStep(u"TSTPeel", 17, a, b, e, 1000);
        for (int y = 0; y < h - 1; ++y)
            for (int x = 0; x < w - 1; ++x)
                ASSERT_GE(PixelAt(out, w, 3, x, y)[0], 100) << e << ": " << x << "," << y;
        a->Release();
        b->Release();
    }
}

TEST_F(CurlTransitions, PeelHighlightsSaturate) {
    for (int mode : {5, 8, 17}) {
        IDirectDrawSurface* bright = FlatSurface(96, 72, 24, 250, 250, 250);
        IDirectDrawSurface* dark = FlatSurface(96, 72, 24, 0, 0, 0);
        IDirectDrawSurface* second = FlatSurface(96, 72, 24, 10, 10, 10);
        int top = 0;
        for (uint8_t v : RunStep(u"TSTPeel", mode, bright, second, 600, 1000)) {
            ASSERT_TRUE(v == 10 || v >= 250) << int(v);
            top += v == 255;
        }
        EXPECT_GT(top, 0);
        for (uint8_t v : RunStep(u"TSTPeel", mode, dark, second, 600, 1000))
            ASSERT_TRUE(v == 10 || v <= 90) << int(v);
        bright->Release();
        dark->Release();
        second->Release();
    }
}

TEST_F(CurlTransitions, PeelAtAScreenSizeEqualsTheSixtyFourBitModel) {
    // 32-bit products of the reflection overflow above about 1300 pixels.
    const int w = 4000, h = 3000;
    IDirectDrawSurface* a = NoiseSurface(w, h, 32, 5);
    IDirectDrawSurface* b = NoiseSurface(w, h, 32, 6);
    EXPECT_EQ(RunStep(u"TSTPeel", 6, a, b, 700, 1000), peelCornerReference(6, a, b, 700, 1000, 32));
    a->Release();
    b->Release();
}

TEST_F(CurlTransitions, PeelTablesEqualAPythonTranscription) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    struct Case {
        int w, h;
        DWORD e, total;
    };
    const Case cases[] = {{640, 480, 1000, 2000}, {641, 479, 1000, 2000}, {640, 480, 300, 2000},
                          {640, 480, 1900, 2000}, {99, 201, 1500, 2000},  {1001, 97, 1300, 2000},
                          {65, 49, 777, 1000},    {37, 23, 999, 1000}};
    std::ostringstream args, got;
    for (const Case& c : cases) {
        for (int mode : {5, 6, 7, 8, 17}) {
            const bool centre = mode == 17;
            const PeelStep s = CEffectPeel::Step(c.w, c.h, c.e, c.total, centre);
            char q[32];
            std::snprintf(q, sizeof q, "%.9g", static_cast<double>(s.q));
            got << "case " << c.w << " " << c.h << " " << c.e << " " << c.total << " " << mode << "\n";
            got << "step " << s.r << " " << s.p << " " << q << "\n";
            if (s.q < 0) continue;
            const PeelPoints p =
                centre ? CEffectPeel::Points(8, c.w / 2, c.h / 2, s) : CEffectPeel::Points(mode, c.w, c.h, s);
            got << "points";
            for (const PeelPoint& v : {p.A, p.B, p.C, p.D, p.E, p.F, p.P, p.G, p.K})
                got << " " << v.x << " " << v.y;
            got << " " << p.My << "\n";
            const std::vector<int64_t> rows = CEffectPeel::RowTable(mode, c.w, c.h, s);
            for (size_t i = 0; i < rows.size(); ++i)
                got << rows[i] << ((i + 1) % (centre ? 12 : 6) ? " " : "\n");
        }
        args << c.w << "," << c.h << "," << c.e << "," << c.total << " ";
    }
    constexpr const char* kModel = R"(
import math, sys
import numpy as np
f32 = np.float32
S, C, Tn = f32(math.sin(1.0471975803375244)), f32(math.cos(1.0471975803375244)), f32(math.tan(1.0471975803375244))
PI = 3.14159265
def tr(v): return int(math.trunc(float(v)))
def div(a, b):  # integer division toward zero
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q
def muldiv(a, b, c):
    if c == 0: return -1
    q, r = divmod(a * b, c)
    return q + (1 if 2 * r >= c else 0)

def step(W, H, e, T, centre):
    hx, hy = W // 2, H // 2
    m = min(W, H) // 8
    phase = T // 3 if centre else T // 5
    r = muldiv(m, e, phase) if e < phase else m
    if r == 0: r = 1
    L = hx + hx // 6 + max(hx // 2, 2 * hy // 3) if centre else W + max(W // 2, 2 * H // 3)
    p = tr((L - PI * r) * e / T) + tr(PI * r)
    q = f32(float(f32(p) * S) - PI * r)
    return r, p, q

def points(mode, W, H, r, p, q):
    fr, fp = f32(r), f32(p)
    u = fp * S + q
    pTn = fp * Tn
    t = tr(pTn); b = tr((pTn - f32(H)) / Tn)
    c = p - tr(fr / S)
    cTn = f32(c) * Tn
    t2 = tr(cTn); d = tr((cTn - f32(H)) / Tn)
    kx = tr(0.4 * r * float(S)); ky = tr(-0.4 * r * float(C)); rC = tr(fr * C)
    if mode == 5:
        A = (p, 0); B = (0, t) if t < H else (b, H); Cp = (c, 0); D = (0, t2) if t2 < H else (d, H)
        E = (tr(u * S), tr(u * C)); F = (E[0] - tr(q / Tn), E[1] - tr(q)); P = (E[0] - tr(q * Tn), E[1] + tr(q))
        G = (E[0] - tr((fr + q) * Tn), E[1] + tr(fr + q)); K = (2 * F[0] - kx - A[0], ky); My = div(F[1], 2) - rC
    elif mode == 6:
        A = (W - p, 0); B = (W, t) if t < H else (W - b, H); Cp = (W - c, 0); D = (W, t2) if t2 < H else (W - d, H)
        E = (W - tr(u * S), tr(u * C)); F = (E[0] + tr(q / Tn), E[1] - tr(q)); P = (E[0] + tr(q * Tn), E[1] + tr(q))
        G = (E[0] + tr((fr + q) * Tn), E[1] + tr(fr + q)); K = (2 * F[0] + kx - A[0], ky); My = div(F[1], 2) - rC
    elif mode == 7:
        A = (p, H); B = (0, H - t) if t < H else (b, 0); Cp = (c, H); D = (0, H - t2) if cTn < f32(H) else (d, 0)
        E = (tr(u * S), tr(f32(H) - u * C)); F = (E[0] - tr(q / Tn), E[1] + tr(q)); P = (E[0] - tr(q * Tn), E[1] - tr(q))
        G = (0, P[1] - tr(f32(P[0]) / Tn)); K = (2 * F[0] - kx - A[0], H - ky); My = rC + div(F[1] + H, 2)
    else:
        A = (W - p, H); B = (W, H - t) if t < H else (W - b, 0); Cp = (W - c, H); D = (W, H - t2) if t2 < H else (W - d, 0)
        E = (W - tr(u * S), tr(f32(H) - u * C)); F = (E[0] + tr(q / Tn), E[1] + tr(q)); P = (E[0] + tr(q * Tn), E[1] - tr(q))
        G = (E[0] + tr((fr + q) * Tn), E[1] - tr(fr + q)); K = (2 * F[0] + kx - A[0], H - ky); My = rC + div(F[1] + H, 2)
    return dict(A=A, B=B, C=Cp, D=D, E=E, F=F, P=P, G=G, K=K, My=My)

def lam(pt): return float(pt["F"][1] + pt["A"][1]) - 2.0 * float(pt["K"][1])

def line(U, V, y): return U[0] + div((y - U[1]) * (V[0] - U[0]), V[1] - U[1])

def bez(pt, y):
    l = lam(pt); l1 = l if l != 0 else 1.0
    F, K, A = pt["F"], pt["K"], pt["A"]
    s2 = float(K[1] - F[1]) ** 2 - float(F[1] - y) * l
    s = math.sqrt(s2 if s2 >= 0 else 1.0)
    tp = (float(F[1] - K[1]) + s) / l1; tm = (float(F[1] - K[1]) - s) / l1
    t = tp if 0 <= tp <= 1 else tm
    return tr((1 - t) * (1 - t) * F[0] + 2 * t * (1 - t) * K[0] + t * t * A[0])

def spans(pt, top, left, edge, y, s):
    Cp, D, E, F, P, G, My = pt["C"], pt["D"], pt["E"], pt["F"], pt["P"], pt["G"], pt["My"]
    def inr(lo, hi): return lo <= y < hi
    if Cp[1] != D[1] and ((My <= y <= D[1]) if top else inr(D[1], My)):
        if left: s[0], s[1] = edge, line(D, Cp, y)
        else: s[0], s[1] = line(D, Cp, y), edge
    if inr(Cp[1], My) if top else inr(My, Cp[1]):
        if left: s[0], s[1] = edge, bez(pt, y)
        else: s[0], s[1] = bez(pt, y), edge
    if inr(P[1], G[1]) if top else inr(G[1], P[1]):
        if left: s[2], s[3] = s[1], line(G, P, y)
        else: s[2], s[3] = line(G, P, y), s[0]
    if inr(F[1], P[1]) if top else inr(P[1], F[1]):
        f = line(P, F, y)
        if left: s[2], s[3], s[4] = s[1], f, f
        else: s[2], s[3], s[5] = f, s[0], f
    if inr(My, F[1]) if top else inr(F[1], My):
        if left: s[2], s[3] = s[1], bez(pt, y)
        else: s[2], s[3] = bez(pt, y), s[0]
    if inr(E[1], P[1]) if top else inr(P[1], E[1]):
        s[5 if left else 4] = line(P, E, y)
    if inr(F[1], E[1]) if top else inr(E[1], F[1]):
        s[5 if left else 4] = line(E, F, y)

def mirror(pt, mx, my, hx, hy):
    m = {}
    for k, v in pt.items():
        if k == "My": m[k] = 2 * hy - v if my else v
        else: m[k] = (2 * hx - v[0] if mx else v[0], 2 * hy - v[1] if my else v[1])
    return m

out = []
for case in sys.argv[2:]:
    W, H, e, T = map(int, case.split(","))
    for mode in (5, 6, 7, 8, 17):
        centre = mode == 17
        r, p, q = step(W, H, e, T, centre)
        out.append("case %d %d %d %d %d" % (W, H, e, T, mode))
        out.append("step %d %d %.9g" % (r, p, float(q)))
        if q < 0: continue
        hx, hy = W // 2, H // 2
        pt = points(8, hx, hy, r, p, q) if centre else points(mode, W, H, r, p, q)
        out.append("points " + " ".join("%d %d" % pt[k] for k in "ABCDEFPGK") + " %d" % pt["My"])
        if not centre:
            top, left = mode in (5, 6), mode in (5, 7)
            for y in range(H):
                s = [-1] * 6
                spans(pt, top, left, 0 if left else W, y, s)
                out.append(" ".join(map(str, s)))
        else:
            tl = pt; trq = mirror(pt, True, False, hx, hy); bl = mirror(pt, False, True, hx, hy); br = mirror(pt, True, True, hx, hy)
            for y in range(H):
                s = [-1] * 12
                if y < 2 * hy:
                    a, b2 = s[:6], s[6:]
                    spans(tl, False, False, hx, y, a); spans(trq, False, True, hx - 1, y, b2)
                    spans(bl, True, False, hx + 1, y, a); spans(br, True, True, hx - 1, y, b2)
                    s = a + b2
                out.append(" ".join(map(str, s)))
open(sys.argv[1], "w").write("\n".join(out) + "\n")
)";
    ASSERT_TRUE(RunPython(folder, kModel, folder.path("out") + " " + args.str()));
    const std::string expected = text(ReadBytes(folder.path("out")));
    EXPECT_EQ(got.str().size(), expected.size());
    // Line by line, so that a difference names its place.
    std::istringstream g(got.str()), x(expected);
    std::string gl, xl, where;
    for (int n = 1; std::getline(x, xl); ++n) {
        ASSERT_TRUE(static_cast<bool>(std::getline(g, gl))) << "line " << n;
        if (xl.rfind("case", 0) == 0) where = xl;
        ASSERT_EQ(gl, xl) << where << ", line " << n;
    }
}

// ---- roll

// The roll by the literal formulas: acos at every pixel of the band.
std::vector<uint8_t> rollReference(int mode, IDirectDrawSurface* a, IDirectDrawSurface* b, DWORD e,
                                   DWORD total, int bits) {
    DWORD w32 = 0, h32 = 0;
    GetSurfaceInfo(a, &w32, &h32, nullptr);
    const int w = static_cast<int>(w32), h = static_cast<int>(h32), bpp = bits / 8;
    const std::vector<uint8_t> f = SurfacePixels(a), s = SurfacePixels(b);
    std::vector<uint8_t> out = f;
    const bool across = mode <= 2;
    const int size = across ? w : h;
    const int rho = std::max(size / 16, 1);
    auto muldiv = [](int64_t x, int64_t y, int64_t z) { return (x * y * 2 + z) / (2 * z); };
    const int64_t p =
        mode == 1 || mode == 3 ? muldiv(e, size + rho, total) : size - muldiv(e, size + rho, total);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int64_t i = across ? x : y;
            if (std::llabs(i - p) > rho) continue;
            const bool back = mode == 1 || mode == 3;
            const double delta = static_cast<double>(back ? p - i : i - p);
            const int64_t wound =
                static_cast<int64_t>(std::trunc((std::acos(delta / rho) + 1.570796325) * rho));
            const int64_t src = back ? p - wound : p + wound;
            if (back ? src <= 0 : src >= size) continue;
            const int64_t hl = (rho - std::llabs(i - p)) * 80 / rho;
            const int sx = across ? static_cast<int>(src) : x, sy = across ? y : static_cast<int>(src);
            for (int c = 0; c < 3; ++c)
                out[(static_cast<size_t>(y) * w + x) * bpp + c] = static_cast<uint8_t>(
                    std::min<int64_t>(255, f[(static_cast<size_t>(sy) * w + sx) * bpp + c] + hl));
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int64_t i = across ? x : y;
            const bool uncovered = mode == 1 || mode == 3 ? i < p - rho : i >= p + rho;
            if (uncovered)
                std::copy_n(&s[(static_cast<size_t>(y) * w + x) * bpp], bpp,
                            &out[(static_cast<size_t>(y) * w + x) * bpp]);
        }
    return out;
}

TEST_F(CurlTransitions, RollEqualsTheLiteralFormulas) {
    for (int bits : {24, 32})
        for (int mode : {1, 2, 3, 4}) {
            IDirectDrawSurface* a = NoiseSurface(97, 61, bits, 1);
            IDirectDrawSurface* b = NoiseSurface(97, 61, bits, 2);
            for (DWORD e : {0u, 1u, 137u, 500u, 871u, 999u, 1000u}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " e " << e << ", " << bits);
                EXPECT_EQ(RunStep(u"TSTRoll", mode, a, b, e, 1000), rollReference(mode, a, b, e, 1000, bits));
            }
            a->Release();
            b->Release();
        }
}

TEST_F(CurlTransitions, RollEndsRadiusModesAndHighlight) {
    IDirectDrawSurface* a = NoiseSurface(40, 30, 32, 1);
    IDirectDrawSurface* b = NoiseSurface(40, 30, 32, 2);
    EXPECT_EQ(RunStep(u"TSTRoll", 1, a, b, 0, 1000), SurfacePixels(a));
    EXPECT_EQ(RunStep(u"TSTRoll", 1, a, b, 1000, 1000), SurfacePixels(b));
    EXPECT_EQ(CEffectRoll::Radius(1, 15, 100), 1);
    EXPECT_EQ(CEffectRoll::Radius(2, 16, 100), 1);
    EXPECT_EQ(CEffectRoll::Radius(3, 100, 15), 1);
    EXPECT_EQ(CEffectRoll::Radius(4, 100, 47), 2);
    EXPECT_EQ(CEffectRoll::Axis(1, 40, 30, 1000, 1000), 42);
    // Other modes: false, the output as it was.
    for (int mode : {0, 5, 39, -1}) {
        const tag_EffectRunDesc d = StepDesc(u"TSTRoll", &mode, 1000, 40, 30);
        IDirectDrawSurface* out = NoiseSurface(40, 30, 32, 9);
        const auto before = SurfacePixels(out);
        CEffectRoll roll;
        EXPECT_FALSE(roll.Render(d, a, b, &out, 500));
        EXPECT_EQ(SurfacePixels(out), before);
        out->Release();
    }
    a->Release();
    b->Release();
    IDirectDrawSurface* bright = FlatSurface(64, 64, 24, 240, 240, 240);
    IDirectDrawSurface* second = FlatSurface(64, 64, 24, 1, 1, 1);
    int top = 0;
    for (uint8_t v : RunStep(u"TSTRoll", 3, bright, second, 500, 1000)) {
        ASSERT_TRUE(v == 1 || v >= 240) << int(v);
        top += v == 255;
    }
    EXPECT_GT(top, 0);
    bright->Release();
    second->Release();
}

// ---- oil drop

TEST_F(CurlTransitions, OilDropEnds) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{40, 30}, Case{41, 31}, Case{40, 31}, Case{1, 1}, Case{2, 2}})
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << bits);
            IDirectDrawSurface* a = NoiseSurface(c.w, c.h, bits, 1);
            IDirectDrawSurface* b = NoiseSurface(c.w, c.h, bits, 2);
            std::vector<uint8_t> expected = SurfacePixels(a);
            if (c.w % 2 == 0 && c.h % 2 == 0) {  // the centre pixel lies on the drop of radius 0
                const std::vector<uint8_t> s = SurfacePixels(b);
                const size_t at = (static_cast<size_t>(c.h / 2) * c.w + c.w / 2) * bits / 8;
                std::copy_n(&s[at], 3, &expected[at]);
            }
            EXPECT_EQ(RunStep(u"TSTOil Drop", 17, a, b, 0, 1000), expected);
            EXPECT_EQ(RunStep(u"TSTOil Drop", 17, a, b, 1000, 1000), SurfacePixels(b));
            EXPECT_EQ(RunStep(u"TSTOil Drop", 18, a, b, 1000, 1000), SurfacePixels(b));
            a->Release();
            b->Release();
        }
    EXPECT_DOUBLE_EQ(CEffectOilDrop::Radius(17, 480, 1000, 1000), 480.0);
    EXPECT_DOUBLE_EQ(CEffectOilDrop::Radius(18, 480, 0, 1000), 480.0);
    EXPECT_EQ(CEffectOilDrop::Radius(17, 480, 0, 1000), 0.0);
}

TEST_F(CurlTransitions, OilDropContractRunsBackwardsAndOtherModesExpand) {
    IDirectDrawSurface* a = NoiseSurface(57, 43, 32, 1);
    IDirectDrawSurface* b = NoiseSurface(57, 43, 32, 2);
    for (DWORD e : {1u, 250u, 500u, 999u}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(RunStep(u"TSTOil Drop", 18, a, b, e, 1000),
                  RunStep(u"TSTOil Drop", 17, b, a, 1000 - e, 1000));
        const auto expand = RunStep(u"TSTOil Drop", 17, a, b, e, 1000);
        for (int mode : {0, 1, 16, 19, 39, -5})
            EXPECT_EQ(RunStep(u"TSTOil Drop", mode, a, b, e, 1000), expand) << mode;
    }
    a->Release();
    b->Release();
}

TEST_F(CurlTransitions, OilDropRimBelongsInside) {
    // H = 64 at e / T = 1/4: r = 64 x 50 x 2500 / (100 x 10000) = 8 exactly.
    ASSERT_EQ(CEffectOilDrop::Radius(17, 64, 2500, 10000), 8.0);
    IDirectDrawSurface* a = NamedSurface(64, 64, 24, 1);
    IDirectDrawSurface* b = NamedSurface(64, 64, 24, 2);
    const auto out = RunStep(u"TSTOil Drop", 17, a, b, 2500, 10000);
    EXPECT_EQ(PixelAt(out, 64, 3, 40, 32)[2], 2);  // d = r: the inner picture
    EXPECT_EQ(PixelAt(out, 64, 3, 32, 24)[2], 2);
    EXPECT_EQ(PixelAt(out, 64, 3, 41, 32)[2], 1);
    EXPECT_EQ(PixelAt(out, 64, 3, 32, 23)[2], 1);
    a->Release();
    b->Release();
}

TEST_F(CurlTransitions, OilDropEqualsTheNumpyModel) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    constexpr const char* kModel = R"(
import sys
import numpy as np
W, H, e, T, mode = map(int, sys.argv[2:7])
cx, cy = W / 2.0, H / 2.0
R = np.sqrt(cx * cx + cy * cy)
a = float(T - e) if mode == 18 else float(e)
r = H * np.sqrt(a) * a / (np.sqrt(float(T)) * T)
inner, outer = (1, 2) if mode == 18 else (2, 1)
y, x = np.mgrid[0:H, 0:W].astype(np.float64)
dx, dy = x - cx, y - cy
d2 = dx * dx + dy * dy
dist = np.sqrt(np.where(d2 > 0, d2, 1.0))
k = R - r if R - r != 0 else 1.0
# rho = R - (R - dist) R / k = R (dist - r) / (R - r), taken as a scale of (dx, dy) that is 1 at r = 0
g = (dist - r) / dist * (R / k)
sx = np.trunc(cx + dx * g).astype(np.int64).clip(0, W - 1)
sy = np.trunc(cy + dy * g).astype(np.int64).clip(0, H - 1)
inside = d2 <= r * r
pic = np.where(inside, inner, outer)
sx = np.where(inside, x.astype(np.int64), sx)
sy = np.where(inside, y.astype(np.int64), sy)
np.stack([sx, sy, pic], axis=-1).astype(np.uint8).tofile(sys.argv[1])
)";
    const int w = 97, h = 61;
    for (int mode : {17, 18})
        for (DWORD e : {0u, 1u, 200u, 500u, 777u, 999u}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " e " << e);
            IDirectDrawSurface* a = NamedSurface(w, h, 24, 1);
            IDirectDrawSurface* b = NamedSurface(w, h, 24, 2);
            const auto out = RunStep(u"TSTOil Drop", mode, a, b, e, 1000);
            ASSERT_TRUE(RunPython(folder, kModel,
                                  folder.path("m") + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                                      std::to_string(e) + " 1000 " + std::to_string(mode)));
            const auto model = ReadBytes(folder.path("m"));
            ASSERT_EQ(model.size(), out.size());
            size_t equal = 0;
            for (size_t i = 0; i < out.size(); i += 3) {
                ASSERT_EQ(out[i + 2], model[i + 2]) << "pixel " << i / 3;  // the same picture
                ASSERT_LE(std::abs(out[i] - model[i]), 1) << "pixel " << i / 3;
                ASSERT_LE(std::abs(out[i + 1] - model[i + 1]), 1) << "pixel " << i / 3;
                equal += out[i] == model[i] && out[i + 1] == model[i + 1];
            }
            EXPECT_GE(equal * 1000, out.size() / 3 * 999);
            a->Release();
            b->Release();
        }
}

}  // namespace
