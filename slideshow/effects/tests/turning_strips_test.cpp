// The turning strip transitions through the blit recorder: the worked rectangles of each effect,
// the ends of every effect and mode at two small sizes, and the steps the design keeps as they are.
#include "slideshow/effects/strips/turning_strips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effect_steps.h"
#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;
using platform::ddraw::BltRecord;

// Found by argument lookup (RECT is global); internal to this test.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

struct Copy {
    RECT src, dst;
    bool drawn;
};

// One step's output pixels and the picture copies it made into the output (fills left out).
struct Step {
    std::vector<uint8_t> pixels;
    std::vector<Copy> copies;
    bool result = false;
};

// How many pixels differ, and where the first one is (for the message).
std::string Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
    if (a.size() != b.size()) return "sizes differ";
    size_t count = 0, firstAt = 0;
    for (size_t i = 0; i < a.size(); i += 3)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) {
            if (count++ == 0) firstAt = i / 3;
        }
    if (count == 0) return "";
    return std::to_string(count) + " pixels, the first at (" + std::to_string(firstAt % width) + ", " +
           std::to_string(firstAt / width) + ")";
}

constexpr COLORREF kFill = RGB(0x30, 0x60, 0x90);

class TurningStrips : public EngineTest {
  protected:
    void SetUp() override {
        first_ = NoiseSurface(width_, height_, 32, 11);
        second_ = NoiseSurface(width_, height_, 32, 12);
    }
    void TearDown() override {
        first_->Release();
        second_->Release();
    }
    void resize(int w, int h) {
        TearDown();
        width_ = w, height_ = h;
        SetUp();
    }
    // A fresh object of the catalogue name renders one step into a fresh output.
    Step run(const char16_t* name, int32_t mode, DWORD elapsed, DWORD total) {
        std::unique_ptr<CEffect> effect(EffectCreatorAt(FindEffectIndex(name))());
        EXPECT_NE(effect, nullptr);
        IDirectDrawSurface* out = FlatSurface(width_, height_, 32, 1, 2, 3);
        Step step;
        platform::ddraw::setBltRecorder([&](const BltRecord& r) {
            if (r.dst == out && r.src) step.copies.push_back({r.srcRect, r.dstRect, r.result == 0});
        });
        const tag_EffectRunDesc d = StepDesc(name, &mode, total, width_, height_, kFill);
        step.result = effect->Render(d, first_, second_, &out, elapsed);
        platform::ddraw::setBltRecorder(nullptr);
        step.pixels = ColourBytes(SurfacePixels(out), 4);
        out->Release();
        return step;
    }
    std::vector<uint8_t> colours(IDirectDrawSurface* s) { return ColourBytes(SurfacePixels(s), 4); }
    std::vector<uint8_t> fillOnly() {
        std::vector<uint8_t> px(static_cast<size_t>(width_) * height_ * 3);
        for (size_t i = 0; i < px.size(); i += 3) px[i] = 0x90, px[i + 1] = 0x60, px[i + 2] = 0x30;
        return px;
    }
    // Copies whose destination is the one-pixel column x (or row, with rows).
    static std::vector<Copy> at(const std::vector<Copy>& copies, int line, bool rows = false) {
        std::vector<Copy> out;
        for (const Copy& c : copies)
            if ((rows ? c.dst.top : c.dst.left) == line &&
                (rows ? c.dst.bottom - c.dst.top : c.dst.right - c.dst.left) == 1)
                out.push_back(c);
        return out;
    }

    int width_ = 640, height_ = 480;
    IDirectDrawSurface* first_ = nullptr;
    IDirectDrawSurface* second_ = nullptr;
};

TEST_F(TurningStrips, LoadTimeConstants) {
    EXPECT_EQ(TurnSlope(), std::tan(0.1570796325));
    EXPECT_NEAR(TurnSlope(), 0.15838444, 1e-8);
    EXPECT_EQ(OrigamiEaseBase(), std::sin(0.7853981625));
}

TEST_F(TurningStrips, FlipQuarterTimeColumns) {
    const Step s = run(u"TSTFlip", 23, 250, 1000);
    ASSERT_TRUE(s.result);
    const std::vector<Copy> c0 = at(s.copies, 160);
    ASSERT_EQ(c0.size(), 1u);
    EXPECT_EQ(c0[0].src, (RECT{0, 0, 2, 480}));
    EXPECT_EQ(c0[0].dst, (RECT{160, 25, 161, 454}));
    const std::vector<Copy> c319 = at(s.copies, 319);
    ASSERT_EQ(c319.size(), 1u);
    EXPECT_EQ(c319[0].src, (RECT{318, 0, 320, 480}));
    EXPECT_EQ(c319[0].dst, (RECT{319, 0, 320, 479}));
    for (int x = 320; x < 480; ++x) {
        const std::vector<Copy> c = at(s.copies, x);
        ASSERT_EQ(c.size(), 1u) << x;
        EXPECT_EQ(c[0].dst, (RECT{x, 0, x + 1, 480})) << x;
    }
    EXPECT_TRUE(at(s.copies, 159).empty());
    EXPECT_TRUE(at(s.copies, 480).empty());
    EXPECT_EQ(s.copies.size(), 320u);
}

TEST_F(TurningStrips, CubeSpinCropsTheSharedEdge) {
    const Step start = run(u"TSTCube Spin", 3, 0, 1000);
    ASSERT_EQ(start.copies.size(), 480u);  // the outgoing face alone
    const std::vector<Copy> row0 = at(start.copies, 0, true);
    ASSERT_EQ(row0.size(), 1u);
    EXPECT_EQ(row0[0].src, (RECT{75, 0, 640 - 76, 1}));
    EXPECT_EQ(row0[0].dst, (RECT{0, 0, 640, 1}));

    const Step half = run(u"TSTCube Spin", 3, 500, 1000);
    const std::vector<Copy> row239 = at(half.copies, 239, true), row240 = at(half.copies, 240, true);
    ASSERT_EQ(row239.size(), 1u);
    ASSERT_EQ(row240.size(), 1u);
    EXPECT_EQ(row239[0].src, (RECT{37, 478, 640 - 38, 480}));
    // The outgoing face's last line is cropped by the same 37.85 columns.
    EXPECT_EQ(row240[0].src.left, 37);
    EXPECT_EQ(row240[0].src.right, 640 - 38);
    EXPECT_EQ(row240[0].src.top, 0);
    EXPECT_EQ(row240[0].src.bottom, 2);
}

TEST_F(TurningStrips, DoorLeaves) {
    // d = 320, dh = 240: kH = 0.75 and mode 1's free-edge column is 240 high.
    const Step one = run(u"TSTDoor", 1, 500, 1000);
    ASSERT_EQ(one.copies.size(), 1u + 320u);
    const std::vector<Copy> edge = at(one.copies, 319);
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_EQ(edge[0].dst, (RECT{319, 120, 320, 360}));
    EXPECT_EQ(at(one.copies, 0)[0].dst, (RECT{0, 0, 1, 480}));  // the hinge at full height
    EXPECT_EQ(at(one.copies, 1)[0].dst.bottom - at(one.copies, 1)[0].dst.top, 479);  // trunc(480 - 0.75)

    // Mode 2 at the end: one source column per column at full height.
    const Step two = run(u"TSTDoor", 2, 1000, 1000);
    ASSERT_EQ(two.copies.size(), 1u + 640u);
    for (int x = 0; x < 640; ++x) {
        const std::vector<Copy> c = at(two.copies, x);
        ASSERT_EQ(c.size(), 1u) << x;
        EXPECT_EQ(c[0].src, (RECT{x, 0, x + 1, 480})) << x;
        EXPECT_EQ(c[0].dst, (RECT{x, 0, x + 1, 480})) << x;
    }
    EXPECT_EQ(two.pixels, colours(second_));

    // Odd width, mode 38 at the end: both leaves draw the middle column, the right one last.
    resize(65, 47);
    const Step leaves = run(u"TSTDoor", 38, 1000, 1000);
    const std::vector<Copy> middle = at(leaves.copies, 32);
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(leaves.copies.back().dst, (RECT{32, 0, 33, 47}));
    EXPECT_EQ(leaves.copies.back().src, (RECT{32, 0, 33, 47}));
    EXPECT_EQ(leaves.copies[leaves.copies.size() - 2].dst, (RECT{32, 0, 33, 47}));
    EXPECT_EQ(leaves.pixels, colours(second_));
}

TEST_F(TurningStrips, CurtainGathersIntoOneColumn) {
    // Near the end of emExpand the opening is complete: cw = 1, ch = trunc(480 / 640) -> 1.
    const Step end = run(u"TSTCurtain", 17, 999, 1000);
    ASSERT_EQ(end.copies.size(), 1u + 2u + 2u);
    EXPECT_EQ(end.copies[1].dst, (RECT{0, 0, 1, 480}));
    EXPECT_EQ(end.copies[2].dst, (RECT{639, 0, 640, 480}));
    EXPECT_EQ(end.copies[3].dst, (RECT{0, 0, 320, 1}));  // a top row from the side to the centre
    EXPECT_EQ(end.copies[4].dst, (RECT{320, 0, 640, 1}));

    // Odd width: the centre column belongs to the right half, whose row strips start at hx.
    resize(65, 48);
    const Step mid = run(u"TSTCurtain", 17, 400, 1000);
    const int hx = 32, m = 13;  // MulDiv(400, 32, 1000)
    const int cw = hx - m, ch = static_cast<int>(cw * (48.0 / 65));
    ASSERT_EQ(mid.copies.size(), 1u + 2u * cw + 2u * ch);
    for (int j = 0; j < ch; ++j) {
        const Copy& right = mid.copies[1 + 2 * cw + 2 * j + 1];
        EXPECT_EQ(right.src.left, hx) << j;
        EXPECT_EQ(right.dst.left, static_cast<int>(hx + j * (static_cast<double>(m) / ch))) << j;
    }
    const Step closed = run(u"TSTCurtain", 17, 0, 1000);
    EXPECT_EQ(closed.copies[1 + 2 * hx + 1].dst.left, hx);  // row 0 of the right half
}

TEST_F(TurningStrips, OrigamiFoldsToTheCentre) {
    // emContract at 0: the four triangles redraw the whole first picture, each strip reaching one pixel
    // further toward the centre (its source one pixel shorter, or empty on the outer edge: refused).
    const Step start = run(u"TSTOrigami", 18, 0, 1000);
    ASSERT_EQ(start.copies.size(), 1u + 4u * 320 + 4u * 240);
    const std::vector<uint8_t> f = colours(first_);
    size_t near = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
                    found = std::equal(&start.pixels[(y * 640 + x) * 3], &start.pixels[(y * 640 + x) * 3 + 3],
                                       &f[(sy * 640 + sx) * 3]);
                }
            near += found;
        }
    EXPECT_EQ(near, 640u * 480u);  // every pixel is first's own or a neighbour's
    // At the end with even sizes nothing covers second.
    const Step end = run(u"TSTOrigami", 18, 1000, 1000);
    EXPECT_EQ(end.copies.size(), 1u);
    EXPECT_EQ(end.pixels, colours(second_));
    // Odd sizes leave one centre strip a direction.
    resize(65, 47);
    const Step odd = run(u"TSTOrigami", 18, 1000, 1000);
    ASSERT_EQ(odd.copies.size(), 1u + 4u + 4u);
    EXPECT_EQ(odd.copies[1].dst.left, 32);
    EXPECT_EQ(odd.copies[5].dst.top, 23);
}

TEST_F(TurningStrips, FoxTrotSqueezesSecondIntoTheCentreColumn) {
    // T = 2001: just after half-time DX = MulDiv(1001, 1280, 2001) = 640 = W, so D is 1.
    const Step s = run(u"TSTFox Trot", 2, 1001, 2001);
    ASSERT_EQ(s.copies.size(), 1u);
    EXPECT_EQ(s.copies[0].src, (RECT{0, 0, 640, 480}));
    EXPECT_EQ(s.copies[0].dst, (RECT{320, 0, 321, 480}));
    // The same in rows.
    const Step rows = run(u"TSTFox Trot", 3, 1001, 2001);
    ASSERT_EQ(rows.copies.size(), 1u);
    EXPECT_EQ(rows.copies[0].dst, (RECT{0, 240, 640, 241}));
}

TEST_F(TurningStrips, VortexPhases) {
    const Step a = run(u"TSTVortex", 36, 0, 1000);
    ASSERT_EQ(a.copies.size(), 1u + 480u);
    for (int i = 0; i < 480; ++i) {
        EXPECT_EQ(a.copies[1 + i].src, (RECT{0, i, 640, i + 1}));
        EXPECT_EQ(a.copies[1 + i].dst, (RECT{0, i, 640, i + 1}));
    }
    EXPECT_EQ(a.pixels, colours(first_));
    const Step b = run(u"TSTVortex", 36, 1000, 1000);
    EXPECT_EQ(b.copies.size(), 1u);
    EXPECT_EQ(b.pixels, colours(second_));
    // Mode 4 runs the other way.
    const Step reverseStart = run(u"TSTVortex", 4, 0, 1000);
    EXPECT_EQ(reverseStart.copies.size(), 1u);
    EXPECT_EQ(reverseStart.pixels, colours(first_));
    const Step reverseEnd = run(u"TSTVortex", 4, 1000, 1000);
    EXPECT_EQ(reverseEnd.copies.size(), 1u + 480u);
    EXPECT_EQ(reverseEnd.pixels, colours(second_));
    // Rounding makes m = -1 at the middle: every phase-B line lies outside and is refused.
    resize(10, 10);
    const Step refused = run(u"TSTVortex", 36, 3, 7);
    ASSERT_GT(refused.copies.size(), 1u);
    for (size_t i = 1; i < refused.copies.size(); ++i) EXPECT_FALSE(refused.copies[i].drawn) << i;
    EXPECT_EQ(refused.copies[1].dst.top, -2);
    EXPECT_EQ(refused.pixels, colours(second_));
}

TEST_F(TurningStrips, WingOverStepsAndShortTotals) {
    // At 0: a = b = 1, w = W - 2, hA = H - 2, hB = H.
    const Step s = run(u"TSTWingOver", 0, 0, 900);
    ASSERT_EQ(s.copies.size(), 1u + 638u);
    EXPECT_EQ(s.copies[1].dst, (RECT{1, 1, 2, 479}));
    EXPECT_EQ(s.copies.back().dst.bottom - s.copies.back().dst.top, 479);  // hA + 637 * 2 / 638
    EXPECT_NE(s.pixels, colours(first_));
    // 64-bit products: e W beyond 32 bits gives what the same fraction of a short total gives.
    const Step longRun = run(u"TSTWingOver", 0, 10000000, 40000000);
    const Step shortRun = run(u"TSTWingOver", 0, 300, 1200);
    ASSERT_EQ(longRun.copies.size(), shortRun.copies.size());
    for (size_t i = 0; i < longRun.copies.size(); ++i)
        EXPECT_EQ(longRun.copies[i].dst, shortRun.copies[i].dst);
    // Totals of 1 and 2 have no thirds: first at 0, second after it; the same for fox trot's quarters.
    for (const char16_t* name : {u"TSTWingOver", u"TSTFox Trot"})
        for (DWORD total : {1u, 2u, 3u}) {
            if (std::u16string(name) == u"TSTWingOver" && total == 3) continue;
            SCOPED_TRACE(total);
            EXPECT_EQ(run(name, 2, 0, total).pixels, colours(first_));
            for (DWORD e = 1; e <= total; ++e) EXPECT_EQ(run(name, 2, e, total).pixels, colours(second_));
        }
}

// The ends of every effect and mode (and an unlisted value) at two small sizes.
struct EndCase {
    const char16_t* name;
    int32_t mode;
    enum Shows { kFirst, kSecond, kFill, kOther } atStart, atEnd;
};

class TurningStripEnds : public TurningStrips, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(TurningStripEnds, FirstAtZeroSecondAtTheTotal) {
    resize(GetParam().first, GetParam().second);
    const bool even = width_ % 2 == 0 && height_ % 2 == 0;
    using S = EndCase::Shows;
    const EndCase cases[] = {
        {u"TSTCurtain", 17, S::kFirst, S::kSecond},
        {u"TSTCurtain", 18, S::kOther, S::kSecond},  // closing: the gathered curtain shows at 0
        {u"TSTCurtain", 0, S::kFirst, S::kSecond},
        {u"TSTOrigami", 17, even ? S::kFirst : S::kOther, S::kOther},  // unfolds with overlaps
        {u"TSTOrigami", 18, S::kOther, even ? S::kSecond : S::kOther},
        {u"TSTFox Trot", 2, S::kFirst, S::kSecond},
        {u"TSTFox Trot", 3, S::kFirst, S::kSecond},
        {u"TSTFox Trot", 0, S::kFill, S::kFill},
        {u"TSTFox Trot", 39, S::kFill, S::kFill},
        {u"TSTDoor", 1, S::kFirst, S::kSecond},
        {u"TSTDoor", 2, S::kFirst, S::kSecond},
        {u"TSTDoor", 33, S::kFirst, S::kSecond},
        {u"TSTDoor", 34, S::kFirst, S::kSecond},
        {u"TSTDoor", 37, S::kFirst, S::kSecond},
        {u"TSTDoor", 38, S::kFirst, S::kSecond},
        {u"TSTDoor", 0, S::kFirst, S::kFirst},
        {u"TSTWingOver", 0, S::kOther, S::kSecond},  // slightly compressed at 0
        {u"TSTFlip", 21, S::kFirst, S::kSecond},
        {u"TSTFlip", 22, S::kFirst, S::kSecond},
        {u"TSTFlip", 23, S::kFirst, S::kSecond},
        {u"TSTFlip", 24, S::kFirst, S::kSecond},
        {u"TSTFlip", 0, S::kFill, S::kFill},
        {u"TSTCube Spin", 1, S::kOther, S::kSecond},  // cropped at 0
        {u"TSTCube Spin", 2, S::kOther, S::kSecond},
        {u"TSTCube Spin", 3, S::kOther, S::kSecond},
        {u"TSTCube Spin", 4, S::kOther, S::kSecond},
        {u"TSTCube Spin", 0, S::kOther, S::kSecond},
        {u"TSTVortex", 1, S::kFirst, S::kSecond},
        {u"TSTVortex", 2, S::kFirst, S::kSecond},
        {u"TSTVortex", 3, S::kFirst, S::kSecond},
        {u"TSTVortex", 4, S::kFirst, S::kSecond},
        {u"TSTVortex", 33, S::kFirst, S::kSecond},
        {u"TSTVortex", 34, S::kFirst, S::kSecond},
        {u"TSTVortex", 35, S::kFirst, S::kSecond},
        {u"TSTVortex", 36, S::kFirst, S::kSecond},
        {u"TSTVortex", 0, S::kFirst, S::kSecond},
    };
    const std::vector<uint8_t> f = colours(first_), s = colours(second_), fill = fillOnly();
    std::string odd;
    auto expect = [&](S shows, const Step& step, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(step.result);
        if (shows == S::kFirst) {
            EXPECT_EQ(Differing(step.pixels, f, width_), odd);
        } else if (shows == S::kSecond) {
            EXPECT_EQ(Differing(step.pixels, s, width_), odd);
        } else if (shows == S::kFill) {
            EXPECT_EQ(Differing(step.pixels, fill, width_), "");
        } else {
            EXPECT_NE(step.pixels, f);
            EXPECT_NE(step.pixels, s);
        }
    };
    // Odd sizes: flip draws 2 (L / 2) lines, so its last line keeps the fill; the curtain's odd centre
    // column has no column strip, so below its ch row strips it shows the background.
    auto oddLine = [&](const EndCase& c, bool atStart) -> std::string {
        if (std::u16string_view(c.name) == u"TSTFlip" && (c.mode == 23 || c.mode == 24) && width_ % 2)
            return std::to_string(height_) + " pixels, the first at (" + std::to_string(width_ - 1) + ", 0)";
        if (std::u16string_view(c.name) == u"TSTFlip" && (c.mode == 21 || c.mode == 22) && height_ % 2)
            return std::to_string(width_) + " pixels, the first at (0, " + std::to_string(height_ - 1) + ")";
        if (std::u16string_view(c.name) == u"TSTCurtain" && c.mode != 18 && width_ % 2 && atStart) {
            const int ch = static_cast<int>((width_ / 2) * (static_cast<double>(height_) / width_));
            return std::to_string(height_ - ch) + " pixels, the first at (" + std::to_string(width_ / 2) +
                   ", " + std::to_string(ch) + ")";
        }
        return "";
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) << " mode "
                     << c.mode);
        odd = oddLine(c, true);
        expect(c.atStart, run(c.name, c.mode, 0, 1000), "at 0");
        odd = oddLine(c, false);
        expect(c.atEnd, run(c.name, c.mode, 1000, 1000), "at the total");
    }
    // Door modes that start or end closed show the background alone: one copy, the whole picture.
    for (auto [mode, e] : {std::pair{33, 1000u}, {34, 1000u}, {37, 1000u}, {1, 0u}, {2, 0u}, {38, 0u}}) {
        SCOPED_TRACE(mode);
        const Step step = run(u"TSTDoor", mode, e, 1000);
        ASSERT_EQ(step.copies.size(), 1u);
        EXPECT_EQ(step.copies[0].dst, (RECT{0, 0, width_, height_}));
    }
    // Flip and fox trot are edge-on at half-time: the fill colour alone.
    for (auto [name, mode] :
         {std::pair{u"TSTFlip", 21}, {u"TSTFlip", 24}, {u"TSTFox Trot", 2}, {u"TSTFox Trot", 3}})
        EXPECT_EQ(run(name, mode, 500, 1000).pixels, fill);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TurningStripEnds, testing::Values(std::pair{64, 48}, std::pair{65, 47}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& p) {
                             return std::to_string(p.param.first) + "x" + std::to_string(p.param.second);
                         });

// Totals of years: the products stay in range (UBSan would stop the test).
TEST_F(TurningStrips, LongTotals) {
    resize(33, 21);
    for (const char16_t* name : {u"TSTCurtain", u"TSTOrigami", u"TSTFox Trot", u"TSTDoor", u"TSTWingOver",
                                 u"TSTFlip", u"TSTCube Spin", u"TSTVortex"})
        for (int32_t mode : {1, 2, 3, 17, 18, 23, 36, 38})
            for (DWORD total : {0x7FFFFFFFu, 0xFFFFFFFFu})
                for (DWORD e : {total / 4 + 1, total / 2, total / 3 * 2 + 5, total - 1})
                    EXPECT_TRUE(run(name, mode, e, total).result);
}

}  // namespace
