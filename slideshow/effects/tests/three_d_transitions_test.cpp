// The twelve 3D transitions: their ends, the gates, the horizontal flip's modes, the fly-off's switch to
// flying, the new flash's first turn, the dominoes' uncovered columns, the chain's faces near the eye at
// full-HD size and the cubes' drawing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_steps.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/effects/three_d/scene_3d.h"
#include "slideshow/effects/three_d/tile_grid_3d.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// Renders the twelve 3D transitions at chosen moments and checks the pixels, since the exact scene
// geometry is hard to compare directly. Pictures come in three kinds: tagged ones whose bytes give
// a pixel's own position and source, noise for exact equality, and flat colours for telling which
// picture or background shows. Most tests render single steps through RunStep; StepRun instead
// keeps one instance and one output over several steps, which is what makes skipped steps visible.
// Elapsed times are often multiples of 3, because many of these effects redraw only on those. The
// chain and cube tests also call the scene's own maths to find or check critical angles.
class ThreeDTransitions : public EngineTest {};

// Pixels that are not the tagged picture within a pixel of their place.
int misplaced(const std::vector<uint8_t>& px, int w, int h, int bpp, uint8_t tag) {
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = PixelAt(px, w, bpp, x, y);
            // The background (black, or the other picture in place) may show in the outermost rows
            // and columns that a rounded-down half and cells of a rounded-down quarter or sixth leave.
            const bool edge = x <= 1 || y <= 1 || x >= w - 2 || y >= h - 2;
            // In place means the position bytes match whatever the tag, so at the edge the other
            // picture is accepted as well.
            const bool inPlace = p[0] == uint8_t(x) && p[1] == uint8_t(y);
            if (edge && ((p[0] == 0 && p[1] == 0 && p[2] == 0) || inPlace)) continue;
            // One pixel of drift is allowed for projection rounding. The bytes are compared with
            // the full coordinate, so tagged pictures have to stay within 256 pixels a side; the
            // widest used here is 200.
            if (p[2] != tag || std::abs(p[0] - x) > 1 || std::abs(p[1] - y) > 1) ++bad;
        }
    return bad;
}

// Steps of one instance into one output.
class StepRun {
  public:
    // Both pictures are borrowed and must outlive the run. The size is read from the first alone,
    // so the second has to match it.
    StepRun(const char16_t* name, int32_t mode, IDirectDrawSurface* a, IDirectDrawSurface* b, DWORD total,
            COLORREF fill = RGB(10, 200, 30))
        : mode_(mode), a_(a), b_(b) {
        DWORD w = 0, h = 0;
        GetSurfaceInfo(a, &w, &h, nullptr);
        instance_ = new EffectInstance(StepDesc(name, &mode_, total, int(w), int(h), fill));
    }
    ~StepRun() {
        // The output slot starts null and is filled by Apply, so its reference belongs to this
        // object, unlike those of the two pictures.
        if (out_) out_->Release();
        delete instance_;
    }
    std::vector<uint8_t> step(DWORD elapsed, bool* drawn = nullptr) {
        // The same output goes back in on every step. When the effect skips a step, the pixels
        // returned are therefore those of the last step that drew.
        const bool ok = instance_->Apply(a_, b_, &out_, elapsed);
        if (drawn) *drawn = ok;
        return out_ ? SurfacePixels(out_) : std::vector<uint8_t>{};
    }

  private:
    // StepDesc receives the address of this value, so it is a member that lives as long as the
    // instance rather than a constructor argument.
    int32_t mode_;
    IDirectDrawSurface *a_, *b_, *out_ = nullptr;
    EffectInstance* instance_ = nullptr;
};

struct Effect {
    const char16_t* name;
    std::vector<int32_t> modes;
};
// The gating test uses just the first mode of each entry, while the test of the ends runs them
// all.
const Effect kEffects[] = {
    {u"TSTFlip3D", {0}}, {u"TSTFlipHorz3D", {1, 2}}, {u"TSTSolidFlip3D", {0}},      {u"TSTFlyOff", {0}},
    {u"TSTWarp", {0}},   {u"TSTNewFlash", {0}},      {u"TSTDomino3D", {1, 2}},      {u"TSTChain3D", {1, 2}},
    {u"TSTSixBar", {0}}, {u"TSTShowily3D", {0}},     {u"TSTSplitRotate3D", {1, 2}}, {u"TSTPerspect3D", {0}},
};

// Narrows each character with a cast, which is right only for plain ASCII such as the effect
// names; it serves the trace messages.
std::string ascii(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += static_cast<char>(*s);
    return out;
}

TEST_F(ThreeDTransitions, FirstAtTheStartAndSecondAtTheEnd) {
    // Effects that must show the second picture in place at the total. Warp and the new flash have
    // their own end test below; the ends of TSTFlyOff, TSTSixBar and TSTSplitRotate3D are not
    // checked here.
    const std::u16string atEnd[] = {u"TSTFlip3D",  u"TSTFlipHorz3D", u"TSTSolidFlip3D", u"TSTDomino3D",
                                    u"TSTChain3D", u"TSTShowily3D",  u"TSTPerspect3D"};
    const DWORD T = 1800;
    // 97x61 is there for rounding: its halves round down to 48 and 30, leaving a column and a row
    // over.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{97, 61}, std::pair{200, 150}})
        for (int bits : {24, 32}) {
            IDirectDrawSurface* a = NamedSurface(w, h, bits, 11);
            IDirectDrawSurface* b = NamedSurface(w, h, bits, 22);
            for (const Effect& e : kEffects)
                for (int32_t mode : e.modes) {
                    SCOPED_TRACE(ascii(e.name) + " mode " + std::to_string(mode) + " " + std::to_string(w) +
                                 "x" + std::to_string(h) + "x" + std::to_string(bits));
                    // Copied into a string so that == compares characters; on the raw pointers it
                    // would compare addresses.
                    const std::u16string name = e.name;
                    bool drawn = false;
                    if (name != u"TSTWarp" && name != u"TSTNewFlash") {
                        const auto px = RunStep(e.name, mode, a, b, 0, T, &drawn);
                        EXPECT_TRUE(drawn);
                        EXPECT_EQ(misplaced(px, w, h, bits / 8, 11), 0);
                    }
                    if (std::find(std::begin(atEnd), std::end(atEnd), name) != std::end(atEnd)) {
                        const auto px = RunStep(e.name, mode, a, b, T, T, &drawn);
                        EXPECT_TRUE(drawn);
                        EXPECT_EQ(misplaced(px, w, h, bits / 8, 22), 0);
                    }
                }
            a->Release();
            b->Release();
        }
}

TEST_F(ThreeDTransitions, WarpAndNewFlashEndOnTheSecondAlone) {
    IDirectDrawSurface* a = NoiseSurface(90, 60, 32, 1);
    IDirectDrawSurface* b = NoiseSurface(90, 60, 32, 2);
    const auto second = ColourBytes(SurfacePixels(b), 4);
    // 2400 lies past the total of 1800 and must still give the second picture.
    for (DWORD e : {1800u, 2400u})
        EXPECT_EQ(ColourBytes(RunStep(u"TSTWarp", 0, a, b, e, 1800), 4), second) << e;
    // The new flash is over at two thirds of the run: 1200 of 1800 already shows the second
    // picture alone, while 1197, checked below, does not.
    for (DWORD e : {1200u, 1500u, 1800u})
        EXPECT_EQ(ColourBytes(RunStep(u"TSTNewFlash", 0, a, b, e, 1800), 4), second) << e;
    EXPECT_NE(ColourBytes(RunStep(u"TSTWarp", 0, a, b, 1500, 1800), 4), second);
    EXPECT_NE(ColourBytes(RunStep(u"TSTNewFlash", 0, a, b, 1197, 1800), 4), second);
    a->Release();
    b->Release();
}

// The flat pictures in the flip test have no byte above 90, so a pure white pixel there can only
// come from the effect itself.
bool white(const uint8_t* p) {
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

TEST_F(ThreeDTransitions, HorizontalFlipModes) {
    const int w = 160, h = 90;
    IDirectDrawSurface* a = FlatSurface(w, h, 24, 40, 50, 60);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 70, 80, 90);
    // Early in the turn the turned side stays on its own half of the screen.
    for (DWORD e : {200u, 450u}) {
        const auto one = RunStep(u"TSTFlipHorz3D", 1, a, b, e, 1800);
        const auto two = RunStep(u"TSTFlipHorz3D", 2, a, b, e, 1800);
        // Index 0 counts for mode 1 and index 1 for mode 2. Mode 1 must show white only in the
        // right half and mode 2 only in the left.
        int whiteLeft[2] = {0, 0}, whiteRight[2] = {0, 0};
        for (int m = 0; m < 2; ++m)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (white(PixelAt(m == 0 ? one : two, w, 3, x, y)))
                        ++(x < w / 2 ? whiteLeft : whiteRight)[m];
        EXPECT_GT(whiteRight[0], 0) << e;
        EXPECT_EQ(whiteLeft[0], 0) << e;
        EXPECT_GT(whiteLeft[1], 0) << e;
        EXPECT_EQ(whiteRight[1], 0) << e;
        // Values outside the two listed modes, negative ones included, must render exactly like
        // mode 1.
        for (int32_t other : {0, 3, 7, -1})
            EXPECT_EQ(RunStep(u"TSTFlipHorz3D", other, a, b, e, 1800), one) << other;
    }
    {
        // At 32 bits the white side leaves the fourth bytes 0.
        IDirectDrawSurface* a32 = FlatSurface(w, h, 32, 40, 50, 60);
        IDirectDrawSurface* b32 = FlatSurface(w, h, 32, 70, 80, 90);
        const auto px = RunStep(u"TSTFlipHorz3D", 1, a32, b32, 450, 1800);
        int whites = 0, fourth = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4) whites += white(&px[i]), fourth += px[i + 3] != 0;
        EXPECT_GT(whites, 0);
        EXPECT_EQ(fourth, 0);
        a32->Release();
        b32->Release();
    }
    // These times are past the half of 900. The two modes must still differ there, and unlisted
    // values must still follow mode 1.
    for (DWORD e : {1000u, 1300u, 1700u}) {
        const auto one = RunStep(u"TSTFlipHorz3D", 1, a, b, e, 1800);
        EXPECT_NE(RunStep(u"TSTFlipHorz3D", 2, a, b, e, 1800), one) << e;
        for (int32_t other : {0, 3, 7, -1})
            EXPECT_EQ(RunStep(u"TSTFlipHorz3D", other, a, b, e, 1800), one) << other;
    }
    a->Release();
    b->Release();
}

TEST_F(ThreeDTransitions, GatedStepsLeaveTheOutputAlone) {
    IDirectDrawSurface* a = NoiseSurface(80, 60, 24, 3);
    IDirectDrawSurface* b = NoiseSurface(80, 60, 24, 4);
    for (const Effect& e : kEffects) {
        SCOPED_TRACE(ascii(e.name));
        const std::u16string name = e.name;
        // These three effects skip odd elapsed times, the two in the next line skip none, and the
        // rest draw only on multiples of 3. So 602 draws for the first group but not for the last,
        // 603 the other way round, and 601 and 605 are skipped by both.
        const bool odd = name == u"TSTFlipHorz3D" || name == u"TSTSolidFlip3D" || name == u"TSTSplitRotate3D";
        const bool none = name == u"TSTFlip3D" || name == u"TSTShowily3D";
        StepRun run(e.name, e.modes[0], a, b, 1800);
        // 300 is divisible by both 2 and 3, so every effect draws it and the output holds a known
        // picture.
        const auto before = run.step(300);
        for (DWORD skipped : {601u, 602u, 603u, 605u}) {
            const bool gated = none ? false : odd ? (skipped & 1) != 0 : skipped % 3 != 0;
            bool drawn = false;
            const auto after = run.step(skipped, &drawn);
            // A skipped step still reports success; only the unchanged pixels tell it apart from a
            // drawn one.
            EXPECT_TRUE(drawn) << skipped;
            if (gated)
                EXPECT_EQ(after, before) << skipped;
            else
                EXPECT_EQ(after, RunStep(e.name, e.modes[0], a, b, skipped, 1800, nullptr, RGB(10, 200, 30)))
                    << skipped;
            // Puts the picture of 300 back, so that the next skipped time is again compared with
            // the same baseline. An effect that did draw would otherwise leave its own picture
            // there.
            run.step(300);
        }
    }
    a->Release();
    b->Release();
}

// Counts 24-bit pixels in which any of the three bytes differs. The loop is bounded by the first
// buffer alone, so the second must be at least as long.
int differing(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    int n = 0;
    for (size_t i = 0; i + 2 < x.size(); i += 3)
        n += x[i] != y[i] || x[i + 1] != y[i + 1] || x[i + 2] != y[i + 2];
    return n;
}

TEST_F(ThreeDTransitions, FlyOffTurnsIntoFlightWithoutAJump) {
    const int w = 120, h = 90;
    IDirectDrawSurface* a = NamedSurface(w, h, 24, 11);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 1, 2, 3);
    // In so long a run 3 units are only 0.0001 of the way, so a large change between neighbouring
    // steps has to be a jump. The times 8997, 9000 and 9003 are all multiples of 3, which this
    // effect needs in order to draw.
    const DWORD T = 30000;  // p = 0.3 at 9000
    const auto before = RunStep(u"TSTFlyOff", 0, a, b, 8997, T);
    const auto at = RunStep(u"TSTFlyOff", 0, a, b, 9000, T);
    const auto after = RunStep(u"TSTFlyOff", 0, a, b, 9003, T);
    // The limit is 10800 / 50 = 216 pixels, or 2 percent of the picture. The later check asks for
    // more than 540, which shows that the small differences are not due to a picture standing
    // still.
    EXPECT_LT(differing(before, at), w * h / 50);
    EXPECT_LT(differing(at, after), w * h / 50);
    const auto later = RunStep(u"TSTFlyOff", 0, a, b, 12000, T);
    EXPECT_GT(differing(at, later), w * h / 20);  // it does move
    a->Release();
    b->Release();
}

TEST_F(ThreeDTransitions, NewFlashHasTurnedOnceAtASixth) {
    const int w = 96, h = 72;
    IDirectDrawSurface* a = NamedSurface(w, h, 24, 11);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 1, 2, 3);
    // At p = 1/6 the sheet lies at depth 1000, upright: f = 600 / 1600, corners (30, 22) and (66, 49).
    const auto px = RunStep(u"TSTNewFlash", 0, a, b, 300, 1800);
    // The samples lie about two pixels inside the sheet's corners. Dividing by f = 0.375 gives (32
    // - 30) / 0.375, about 5, for the first and (64 - 30) / 0.375, about 91, for the second. A
    // mirrored or upside-down sheet would swap low and high values.
    const uint8_t* tl = PixelAt(px, w, 3, 32, 24);
    const uint8_t* br = PixelAt(px, w, 3, 64, 47);
    const uint8_t* mid = PixelAt(px, w, 3, 48, 36);
    // The position bytes mean something only if the sample hit the first picture, so the tag is
    // checked before them. The flat second picture has 3 in that byte.
    ASSERT_EQ(tl[2], 11);
    ASSERT_EQ(br[2], 11);
    EXPECT_LE(tl[0], 8);
    EXPECT_LE(tl[1], 8);
    EXPECT_GE(br[0], w - 10);
    EXPECT_GE(br[1], h - 10);
    EXPECT_NEAR(mid[0], w / 2, 3);
    EXPECT_NEAR(mid[1], h / 2, 3);
    EXPECT_EQ(PixelAt(px, w, 3, 20, 10)[2], 3);  // second around the sheet
    a->Release();
    b->Release();
}

TEST_F(ThreeDTransitions, DominoesShowTheBackgroundInTheUncoveredColumns) {
    const int w = 100, h = 40;  // cells of 9: one column not covered
    IDirectDrawSurface* a = FlatSurface(w, h, 24, 40, 50, 60);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 70, 80, 90);
    for (int32_t mode : {1, 2}) {
        // The column left over is at the left edge in mode 1 and at the right edge in mode 2.
        const int column = mode == 1 ? 0 : w - 1;
        // RGB(10, 200, 30) in the surface's byte order, blue first.
        const uint8_t fill[3] = {30, 200, 10};
        // Returns a pointer into the buffer passed in, so that buffer must be a named variable
        // that outlives the use; a temporary would leave it dangling.
        auto colour = [&](const std::vector<uint8_t>& px, int x) { return PixelAt(px, w, 3, x, h / 2); };
        const auto start = RunStep(u"TSTDomino3D", mode, a, b, 0, 1800, nullptr, RGB(10, 200, 30));
        EXPECT_TRUE(std::equal(fill, fill + 3, colour(start, column))) << mode;
        EXPECT_EQ(colour(start, w / 2)[0], 40);
        // The strip next to the uncovered column is the first done at X = 205.5 (mode 1, its centre at
        // 5) and at X = 206.5 (mode 2, its centre at 94). Before, it stands edge-on over its cell (mode 1,
        // X = 100) or lies nearly flat, a little behind the picture (mode 2, X = 204.5).
        const auto done =
            RunStep(u"TSTDomino3D", mode, a, b, mode == 1 ? 1233 : 1239, 1800, nullptr, RGB(10, 200, 30));
        // X is elapsed / 6 here: 1233 gives 205.5 and 1239 gives 206.5. By then the finished strip
        // has put the second picture, whose first byte is 70, into the column that no cell covers.
        EXPECT_EQ(colour(done, column)[0], 70) << mode;
        const auto before =
            RunStep(u"TSTDomino3D", mode, a, b, mode == 1 ? 600 : 1227, 1800, nullptr, RGB(10, 200, 30));
        EXPECT_TRUE(std::equal(fill, fill + 3, colour(before, column))) << mode;
    }
    a->Release();
    b->Release();
}

TEST_F(ThreeDTransitions, ChainAtFullHdDrawsNoFaceWithACornerAtTheEye) {
    const int w = 1920, h = 1080;
    // Strip 0 (mode 1): the turns at which one of its corners comes to or in front of the eye.
    std::vector<int> marked;
    // 1920 / 11 is about 174.5, and adding 0.5 before truncating gives a strip 175 pixels wide.
    const int Dw = SceneTrunc(w * 0.09090909090909091 + 0.5);
    for (int theta = 1; theta < 360; ++theta) {
        // The strip is lifted along a sine during its first half turn, to a depth of about 208
        // near 90 degrees, and stays at 8 from 180 on.
        const int z = theta <= 180 ? 8 + SceneTrunc(200 * std::sin(theta * kSceneRadians)) : 8;
        // The pivot lies at y = 1080 while the corners tested are at y = 0. That long arm is what
        // can swing them as far as the eye at this size.
        const Point3D pivot{Dw / 2, h, z};
        bool any = false;
        for (Point3D p :
             {Point3D{0, 0, z - 8}, Point3D{Dw, 0, z - 8}, Point3D{0, 0, z + 8}, Point3D{Dw, 0, z + 8}}) {
            // Rotations do not commute, so the half-angle turn about Y has to come before the turn
            // about X, as given here; swapping them would mark other angles.
            RotatePoint3DInPlace(&p, theta / 2.0, &pivot, &kAxisY);
            RotatePoint3DInPlace(&p, -theta, &pivot, &kAxisX);
            // With a projection scale of 600 / (600 + z), as in the new flash's 600 / 1600 at
            // depth 1000, z = -600 would divide by zero and anything nearer would change sign.
            any |= p.z <= -600;
        }
        if (any) marked.push_back(theta);
    }
    // Besides proving that the case occurs at this size, this guards front(), back() and the
    // middle index below against an empty list.
    ASSERT_FALSE(marked.empty());
    IDirectDrawSurface* a = FlatSurface(w, h, 24, 40, 50, 60);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 70, 80, 90);
    // a = 560 p = theta for strip 0 with T = 5600 and e = 10 theta.
    for (int theta : {marked.front(), marked[marked.size() / 2], marked.back()}) {
        SCOPED_TRACE(theta);
        // 560 * 30 theta / 16800 is theta, the same angle as with 10 theta of 5600, but 30 theta
        // is always a multiple of 3 and so is never skipped.
        const auto px = RunStep(u"TSTChain3D", 1, a, b, DWORD(30 * theta), 16800, nullptr, RGB(10, 200, 30));
        const uint8_t* corner = PixelAt(px, w, 3, 0, 0);
        // The top left pixel must show the background colour, blue first, which means no face was
        // drawn over it.
        EXPECT_EQ(corner[0], 30);
        EXPECT_EQ(corner[1], 200);
        EXPECT_EQ(corner[2], 10);
    }
    a->Release();
    b->Release();
}

TEST_F(ThreeDTransitions, CubesAtFortyFiveDegreesKeepTheDepthOrder) {
    // Each entry holds a cube's column in [0] and its row in [1], in the order of drawing.
    int at45[36][2], at30[36][2], past[36][2];
    CEffectPerspect3D::DrawOrder(45, at45);
    CEffectPerspect3D::DrawOrder(30, at30);
    CEffectPerspect3D::DrawOrder(45.5, past);
    bool same = true, samePast = true;
    std::vector<int> seen(36, 0);
    for (int i = 0; i < 36; ++i) {
        same &= at45[i][0] == at30[i][0] && at45[i][1] == at30[i][1];
        samePast &= at45[i][0] == past[i][0] && at45[i][1] == past[i][1];
        // Row * 6 + column numbers the cubes from 0 to 35. Exactly 36 counts of 1 mean that none
        // is drawn twice or left out.
        ++seen[at45[i][1] * 6 + at45[i][0]];
    }
    // 45 degrees still belongs to the order used at 30, and the change comes only after it, as
    // 45.5 shows. SidesFirst must switch at the same boundary, hence its checks at 45 and 45.01.
    EXPECT_TRUE(same);
    EXPECT_FALSE(samePast);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 36);
    // Farthest layer first: the first six are the level-5 cubes of rows 0..5.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(CubeDepthLevels[r][at45[r][0]], 5);
    EXPECT_TRUE(CEffectPerspect3D::SidesFirst(45));
    EXPECT_FALSE(CEffectPerspect3D::SidesFirst(45.01));
    // Every row and column of the levels is a permutation of 0..5.
    for (int i = 0; i < 6; ++i) {
        int rows = 0, cols = 0;
        // Each level sets one bit. Six entries can reach 63, all six low bits, only if each of 0
        // to 5 occurs exactly once.
        for (int j = 0; j < 6; ++j) rows |= 1 << CubeDepthLevels[i][j], cols |= 1 << CubeDepthLevels[j][i];
        EXPECT_EQ(rows, 63);
        EXPECT_EQ(cols, 63);
    }
    // The step at exactly 45 degrees (e = T / 2) draws.
    IDirectDrawSurface* a = NamedSurface(120, 90, 24, 11);
    IDirectDrawSurface* b = NamedSurface(120, 90, 24, 22);
    bool drawn = false;
    RunStep(u"TSTPerspect3D", 0, a, b, 900, 1800, &drawn);
    EXPECT_TRUE(drawn);
    a->Release();
    b->Release();
}

}  // namespace
