// Cross-hatch, pixelate, spots and the mask wipe: plans against Python models of the same generator,
// the worked sizes and counts, the blits a step makes, and masks made by ImageMagick.
#include "slideshow/effects/cells/cell_transitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

#include "effect_steps.h"
#include "platform/base/random.h"
#include "platform/ddraw/ddraw.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/cells/mask_wipe.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/surface_helpers.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// Runs the cross-hatch, pixelate, spots and mask-wipe transitions and checks what they draw
// together with the plan behind it. The random plans draw from the generator that slidora::srand
// seeds, so a test sets the seed, lets the effect build its plan and compares it with a second
// copy of the generator in C++ or Python. Cross-hatch and spots hold their plan between Render
// calls and drop it at the final step, so the seed has to be set before the first one. The mask
// wipe has no random part; its output is recomputed pixel by pixel from the decoded mask.
class CellTransitions : public EngineTest {};

// The run-time generator in Python, seeded as srand.
constexpr const char* kGenerator = R"(
import sys
class Rand:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF
    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF
)";

// Rectangles copied from `source` into other surfaces during fn().
template <class Fn>
std::vector<RECT> blitsFrom(IDirectDrawSurface* source, Fn fn) {
    // The recorder sees every blit, so the filter keeps those that read from source and succeeded.
    // The callback holds a reference to rects, which is why it must be removed before this
    // function returns.
    std::vector<RECT> rects;
    platform::ddraw::setBltRecorder([&](const platform::ddraw::BltRecord& r) {
        if (r.src == source && r.result == platform::ddraw::DD_OK) rects.push_back(r.dstRect);
    });
    // An ASSERT inside fn returns from the lambda alone, so control still comes back here and the
    // recorder is taken off; the calling test goes on as well.
    fn();
    platform::ddraw::setBltRecorder(nullptr);
    return rects;
}

TEST_F(CellTransitions, CrossHatchOrderAndSteps) {
    const int w = 3, h = 2;
    IDirectDrawSurface* a = FlatSurface(w, h, 24, 1, 1, 1);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 9, 9, 9);
    int32_t mode = 0;
    const tag_EffectRunDesc d = StepDesc(u"TSTCrossHatch", &mode, 1000, w, h);
    IDirectDrawSurface* out = FlatSurface(w, h, 24, 0, 0, 0);
    CTransitionCrossHatch effect;
    // Effect and model both start from seed 3, so entry n of the order must be draw n modulo 5,
    // with 5 = 3 columns + 2 rows. Draws may repeat, so the order is not a permutation.
    slidora::srand(3);
    platform::base::Random15 model(3);
    IDirectDrawSurface* marked = NoiseSurface(w, h, 24, 5);  // second with distinct pixels
    const auto rects = blitsFrom(marked, [&] { ASSERT_TRUE(effect.Render(d, a, marked, &out, 999)); });
    ASSERT_EQ(effect.order().size(), 5u);
    for (uint16_t entry : effect.order()) EXPECT_EQ(entry, model.next() % 5);
    // c = MulDiv(999, 5, 1000) = 5: every distinct line once, rows for 0-1 (one blit each) and columns for
    // 2-4.
    std::vector<uint8_t> expected = SurfacePixels(a);
    const auto m = SurfacePixels(marked);
    std::set<int> drawn;
    size_t rows = 0;
    for (int k : effect.order()) {
        // A line drawn twice looks the same as one drawn once, and a repeat must not cost another
        // blit either, since rows counts distinct entries.
        if (!drawn.insert(k).second) continue;
        rows += k < h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (k < h ? y == k : x == k - h)
                    std::memcpy(&expected[(y * w + x) * 3], &m[(y * w + x) * 3], 3);
    }
    // Only rows arrive by blits from the second picture; a column must change the pixels without
    // adding to this count.
    EXPECT_EQ(rects.size(), rows);
    EXPECT_EQ(SurfacePixels(out), expected);
    marked->Release();
    // The final step shows second and drops the order; a replay builds a new one.
    ASSERT_TRUE(effect.Render(d, a, b, &out, 1000));
    EXPECT_TRUE(effect.order().empty());
    EXPECT_EQ(SurfacePixels(out), SurfacePixels(b));
    // The output still shows second from the final step, so equality with a proves that step 0
    // repaints the whole first picture before any line goes on top.
    ASSERT_TRUE(effect.Render(d, a, b, &out, 0));
    EXPECT_EQ(effect.order().size(), 5u);
    EXPECT_EQ(SurfacePixels(out), SurfacePixels(a));
    for (IDirectDrawSurface* s : {a, b, out}) s->Release();
}

TEST_F(CellTransitions, PixelateSizes) {
    struct Case {
        int w, h, cell, cells;
    };
    // Cell counts round up in both directions: 800 x 600 with cell 16 gives 50 * 38 = 1900, as 600
    // / 16 = 37.5. Widths 643 and 644 lie on either side of the change from 8 to 16, and 10000
    // still gives 64.
    const Case cases[] = {{640, 480, 8, 4800}, {800, 600, 16, 1900},     {643, 10, 8, 81 * 2},
                          {644, 10, 16, 41},   {1280, 720, 16, 80 * 45}, {2576, 10, 64, 41},
                          {10000, 10, 64, 157}};
    for (const Case& c : cases) {
        EXPECT_EQ(PixelateCellSize(c.w, c.h), c.cell) << c.w << "x" << c.h;
        CTransitionPixelate effect;
        effect.BuildCellOrder(c.w, c.h);
        // The order never has fewer than 4 entries; the three-cell picture further down depends on
        // that.
        ASSERT_EQ(effect.order().size(), static_cast<size_t>(std::max(c.cells, 4)));
        std::vector<bool> seen(static_cast<size_t>(c.cells));
        // There are exactly as many entries read as there are flags, so all flags set means each
        // cell occurs once.
        for (int i = 0; i < c.cells; ++i) seen[effect.order()[static_cast<size_t>(i)]] = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), c.cells) << "a permutation";
    }
}

TEST_F(CellTransitions, PixelateOrderEqualsThePythonModel) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    // The model places the values from n - 1 down to 0. When v is placed there are v + 1 free
    // slots, so r = rand() % (v + 1) always picks one of them, counted from the left over the
    // slots still empty. The number and order of draws matter as much as the result: one extra
    // draw would shift all later slots.
    const std::string model = std::string(kGenerator) + R"(
n, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rand = Rand(seed)
table = [None] * n
for v in range(n - 1, -1, -1):
    r = rand() % (v + 1)
    count = 0
    for i in range(n):
        if table[i] is None:
            count += 1
            if count == r + 1:
                table[i] = v
                break
open(out, 'w').write(' '.join(str(v) for v in table))
)";
    // The sizes are not multiples of each other's cells and the seeds differ, so both the count
    // and the draws vary between runs.
    for (auto [w, h, seed] : {std::tuple{200, 150, 1}, std::tuple{100, 7, 12345}, std::tuple{9, 9, 2}}) {
        CTransitionPixelate effect;
        slidora::srand(static_cast<uint32_t>(seed));
        effect.BuildCellOrder(w, h);
        const int cell = PixelateCellSize(w, h);
        // The model knows nothing of pictures; it gets just the number of cells, rounded up per
        // direction as in the effect.
        const int n = ((w + cell - 1) / cell) * ((h + cell - 1) / cell);
        ASSERT_TRUE(RunPython(folder, model,
                              std::to_string(n) + " " + std::to_string(seed) + " " + folder.path("order")));
        const auto text = ReadBytes(folder.path("order"));
        std::string ours;
        // Values are joined by single spaces with no newline at the end, exactly as the model
        // writes them, because the texts are compared as a whole. Only the first n entries take
        // part, not any spare ones.
        for (int i = 0; i < n; ++i)
            ours += (i ? " " : "") + std::to_string(effect.order()[static_cast<size_t>(i)]);
        EXPECT_EQ(std::string(text.begin(), text.end()), ours) << w << "x" << h;
    }
}

TEST_F(CellTransitions, PixelateStepsAndTheLastFrame) {
    // 800 x 600: the bottom cells reach row 607 and are clipped; the last frame is all second.
    IDirectDrawSurface* a = FlatSurface(800, 600, 32, 1, 1, 1);
    IDirectDrawSurface* b = NoiseSurface(800, 600, 32, 2);
    // Elapsed time equal to the total must give second completely, and elapsed 0 must give first.
    EXPECT_EQ(RunStep(u"TSTPixelate", 0, a, b, 1000, 1000), SurfacePixels(b));
    EXPECT_EQ(RunStep(u"TSTPixelate", 0, a, b, 0, 1000), SurfacePixels(a));
    int32_t mode = 0;
    const tag_EffectRunDesc d = StepDesc(u"TSTPixelate", &mode, 1000, 800, 600);
    IDirectDrawSurface* out = FlatSurface(800, 600, 32, 0, 0, 0);
    CTransitionPixelate effect;
    // The 1900 cells are taken in pairs, so 950 steps cover them all and the last moment before
    // the end leaves one pair undrawn.
    const auto rects = blitsFrom(b, [&] { ASSERT_TRUE(effect.Render(d, a, b, &out, 999)); });
    // m = MulDiv(999, 950, 1000) = 949: 1898 cells.
    ASSERT_EQ(rects.size(), 1898u);
    for (const RECT& r : rects) {
        EXPECT_LE(r.bottom, 600);
        // The bottom row of cells starts at 37 * 16 = 592 and would end at 608, so clipping at 600
        // leaves it 8 lines high.
        EXPECT_EQ(r.bottom - r.top, r.top == 592 ? 8 : 16);
    }
    for (IDirectDrawSurface* s : {a, b, out}) s->Release();
    // Three cells: half is 2, so four entries are read, the spare zero repeating cell 0.
    IDirectDrawSurface* c = FlatSurface(24, 8, 24, 1, 1, 1);
    IDirectDrawSurface* e = FlatSurface(24, 8, 24, 5, 5, 5);
    IDirectDrawSurface* o = FlatSurface(24, 8, 24, 0, 0, 0);
    CTransitionPixelate small;
    const tag_EffectRunDesc ds = StepDesc(u"TSTPixelate", &mode, 1000, 24, 8);
    // MulDiv(900, 2, 1000) rounds 1.8 up to 2, and two pairs make four blits although the picture
    // has three cells.
    const auto few = blitsFrom(e, [&] { ASSERT_TRUE(small.Render(ds, c, e, &o, 900)); });
    ASSERT_EQ(small.order().size(), 4u);
    EXPECT_EQ(small.order()[3], 0);
    EXPECT_EQ(few.size(), 4u);
    for (IDirectDrawSurface* s : {c, e, o}) s->Release();
}

TEST_F(CellTransitions, SpotsPlanAndReplayEqualThePythonModel) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    // The model logs each draw in rec: first 2N offsets, x before y for each spot, then pairs of
    // spot number and growth until all N spots have reached 24. For each elapsed time it goes back
    // to the first pair and replays until E spots are full. Q holds rounded square roots, which
    // give the half width of each line of a circle. The order of draws and of rectangles is part
    // of the comparison.
    const std::string model = std::string(kGenerator) + R"(
import math
w, h, seed, total, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
elapsed = [int(v) for v in sys.argv[6:]]
rand = Rand(seed)
cols, rows = (w + 23) // 24, (h + 23) // 24
N = cols * rows
Q = [int(math.sqrt(v) + 0.5) for v in range(577)]
X, Y, rec = [0] * N, [0] * N, []
for i in range(N):
    d = rand() % 24; rec.append(d); X[i] = min(24 * (i % cols) + d, w - 1)
    d = rand() % 24; rec.append(d); Y[i] = min(24 * (i // cols) + d, h - 1)
S = [0] * N
def land(k):
    if S[k] < 24:
        return k
    at = k
    for j in range(1, N):
        at = (k + j) % N
        if S[at] < 24:
            return at
    return at
done = 0
while done < N:
    k = rand() % N; rec.append(k); k = land(k)
    r = rand() % 3; rec.append(r)
    S[k] += r + 1
    if S[k] >= 24:
        S[k] = 24; done += 1
K = max(N // 8, 2)
lines = []
for e in elapsed:
    E = 8 * (K * e // total)
    rects = []
    count, nxt = 0, 2 * N
    while count < E and nxt + 1 < len(rec):
        k = land(rec[nxt]); size = S[k] + rec[nxt + 1] + 1; nxt += 2
        if size >= 24:
            size = 24; count += 1
        S[k] = size
        for dy in range(1 - size, size):
            hw = Q[size * size - dy * dy]
            x0 = min(max(0, X[k] - hw), w)
            width = min(2 * hw, w - x0)
            row = Y[k] + dy
            if 0 <= row < h and width > 0:
                rects.append('%d,%d,%d,%d' % (x0, row, x0 + width, row + 1))
    lines.append(' '.join(rects))
open(out, 'w').write('\n'.join(lines) + '\n')
)";
    // 200 x 120 gives 9 columns and 5 rows of 24-pixel cells, rounded up, so N = 45 and K = 45 / 8
    // = 5.
    const int w = 200, h = 120;
    const DWORD total = 1000;
    // 599 and 600 enclose a change of batch: 5 * 599 / 1000 = 2 calls for 16 full spots, 5 * 600 /
    // 1000 = 3 for 24. At 100 the quotient is still 0 and nothing is drawn.
    const std::vector<DWORD> steps = {0, 100, 250, 400, 599, 600, 999};
    IDirectDrawSurface* a = FlatSurface(w, h, 24, 1, 1, 1);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 7, 7, 7);
    IDirectDrawSurface* out = FlatSurface(w, h, 24, 0, 0, 0);
    int32_t mode = 0;
    const tag_EffectRunDesc d = StepDesc(u"TSTSpots", &mode, total, w, h);
    CTransitionSpots effect;
    // This seed must equal the 4 passed to the model below. It is set once, since all the steps
    // share the plan of the first.
    slidora::srand(4);
    std::string ours;
    bool leftBorderFullWidth = false;
    for (DWORD e : steps) {
        const auto rects = blitsFrom(b, [&] { ASSERT_TRUE(effect.Render(d, a, b, &out, e)); });
        if (e == 0) {
            EXPECT_EQ(SurfacePixels(out), SurfacePixels(a));
        }
        for (size_t i = 0; i < rects.size(); ++i) {
            const RECT& r = rects[i];
            ours += (i ? " " : "") + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                    std::to_string(r.right) + "," + std::to_string(r.bottom);
            // Clipping on the left moves a line instead of shortening it: a spot at x = 10 with
            // half width 24 starts at 0, not -14, and still runs 48 pixels. Without such a line in
            // the run, this rule would go untested.
            leftBorderFullWidth = leftBorderFullWidth || (r.left == 0 && r.right == 48);
        }
        // Each step ends its line even when it drew nothing, so line n of both texts belongs to
        // step n.
        ours += "\n";
    }
    EXPECT_EQ(effect.spotsPerStep(), 45 / 8);
    std::string arguments = std::to_string(w) + " " + std::to_string(h) + " 4 " + std::to_string(total) +
                            " " + folder.path("rects");
    for (DWORD e : steps) arguments += " " + std::to_string(e);
    ASSERT_TRUE(RunPython(folder, model, arguments));
    const auto text = ReadBytes(folder.path("rects"));
    EXPECT_EQ(std::string(text.begin(), text.end()), ours);
    // The plan is dropped at the end.
    ASSERT_TRUE(effect.Render(d, a, b, &out, total));
    EXPECT_TRUE(effect.x().empty());
    EXPECT_EQ(SurfacePixels(out), SurfacePixels(b));
    for (IDirectDrawSurface* s : {a, b, out}) s->Release();
    // A spot by the left border is drawn from x = 0 at its full width.
    EXPECT_TRUE(leftBorderFullWidth);
}

TEST_F(CellTransitions, SpotsStepCountsAreMultiplesOfEight) {
    CTransitionSpots effect;
    effect.BuildSpotPlan(640, 480);
    // 640 / 24 and 480 / 24 round up to 27 and 20, and 540 / 8 gives 67 in whole numbers.
    EXPECT_EQ(effect.spotsPerStep(), 27 * 20 / 8);
    // A one-spot picture: the walk stays on that spot.
    CTransitionSpots one;
    one.BuildSpotPlan(20, 20);
    EXPECT_EQ(one.x().size(), 1u);
    IDirectDrawSurface* a = FlatSurface(20, 20, 24, 1, 1, 1);
    IDirectDrawSurface* b = FlatSurface(20, 20, 24, 7, 7, 7);
    // One spot would give 1 / 8 = 0 per step, and the model raises this to 2. At 600 of 1000 that
    // makes 2 * 600 / 1000 = 1 batch, so some pixels of value 7 must have arrived.
    const auto mid = RunStep(u"TSTSpots", 0, a, b, 600, 1000);
    EXPECT_NE(std::count(mid.begin(), mid.end(), 7), 0);
    a->Release();
    b->Release();
}

// Masks: gradients and plasma made by ImageMagick as JPEG, opened as 8-bit grey DIBs.
class MaskWipe : public EngineTest {
  protected:
    // The caller owns the returned block and frees it with GlobalFree. The UTF-16 path is kept in
    // a local because the open call gets a bare pointer into it.
    static HGLOBAL openMask(const std::string& path) {
        const std::u16string p = platform::win32::exposeLinuxPath(path);
        return platform::qwikit::QkOpenFile(reinterpret_cast<LPCWSTR>(p.c_str()), 0, nullptr);
    }
};

TEST_F(MaskWipe, BlendsAlongTheMaskOfImageMagickPictures) {
    KV_NEED(MissingOracles().find("imagemagick") == std::string::npos) << "ImageMagick is missing";
    TempFolder folder;
    const int w = 64, h = 40;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The fixed seed makes the plasma picture the same on each run.
    const std::string sources[] = {"gradient:", "radial-gradient:", "-seed 1 plasma: -colorspace Gray"};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string path = folder.path("mask.jpg");
        ASSERT_EQ(Shell("/usr/bin/convert -size " + size + " " + source + " -type Grayscale " + path), 0);
        HGLOBAL mask = openMask(path);
        ASSERT_NE(mask, nullptr);
        std::vector<uint8_t> values;
        {
            // Expected values come from the decoded mask, not from the picture ImageMagick was
            // asked for, because JPEG changes values slightly. Rows are taken in stored order
            // without their padding, and value i is later matched with pixel i of the surfaces.
            LockedBlock block(mask);
            const auto layout = block.dib();
            ASSERT_TRUE(layout && layout->bits == 8 && layout->width == w && layout->height == h);
            for (int y = 0; y < h; ++y)
                values.insert(values.end(), block.bytes() + layout->pixelOffset + y * layout->stride,
                              block.bytes() + layout->pixelOffset + y * layout->stride + w);
        }
        for (int bits : {24, 32}) {
            IDirectDrawSurface* a = NoiseSurface(w, h, bits, 1);
            IDirectDrawSurface* b = NoiseSurface(w, h, bits, 2);
            const auto f = SurfacePixels(a), s = SurfacePixels(b);
            // The handle travels in a small struct behind the parameter pointer, so the struct has
            // to outlive the instances that read it.
            AlphaArtistMask block{mask};
            const tag_EffectRunDesc d =
                StepDesc(u"TSTAlphaArtist", reinterpret_cast<const int32_t*>(&block), 272, w, h);
            // The total of 272 is 256 mask values plus a band of 16, so t is the elapsed time
            // itself. The times cover both ends, the first full band and the stretch above 255
            // where the band narrows.
            for (DWORD t : {0u, 16u, 128u, 200u, 265u, 272u}) {
                EffectInstance instance(d);
                // Apply starts with no output here and supplies the surface, which the test
                // releases after each time.
                IDirectDrawSurface* out = nullptr;
                ASSERT_TRUE(instance.Apply(a, b, &out, t));
                const auto o = SurfacePixels(out);
                const int bpp = bits / 8;
                // The band is normally 16 wide, but both ends are held to 0..255. At t = 265 it is
                // 255 - 249 = 6, so values below 259 show second, which is already the whole mask.
                // At 0 and 272 the width is 0 and nothing is blended.
                const int hi = std::min<int>(t, 255), lo = std::clamp<int>(t - 16, 0, 255), dd = hi - lo;
                for (int i = 0; i < w * h; ++i) {
                    const int v = values[static_cast<size_t>(i)];
                    for (int c = 0; c < bpp; ++c) {
                        const int fv = f[i * bpp + c], sv = s[i * bpp + c];
                        int expected = 0;
                        if (v >= static_cast<int>(t))
                            expected = fv;
                        else if (v < static_cast<int>(t) - dd)
                            expected = sv;
                        else
                            expected = sv + (((fv - sv) * (v - static_cast<int>(t) + dd)) >> 4);
                        ASSERT_EQ(o[i * bpp + c], expected) << "t " << t << " pixel " << i << " mask " << v;
                    }
                }
                if (t == 0) {
                    EXPECT_EQ(o, f);
                }
                if (t == 272) {
                    EXPECT_EQ(o, s);
                }
                out->Release();
            }
            a->Release();
            b->Release();
        }
        platform::win32::GlobalFree(mask);
    }
}

TEST_F(MaskWipe, TheBandAtHalfTime) {
    // t = 128: below 112 second, 112-127 blended (120: second + (first - second) 8 / 16), 128 up first.
    std::vector<uint8_t> values = {0, 111, 112, 120, 127, 128, 255};
    const int w = static_cast<int>(values.size());
    uint8_t first[7 * 4], second[7 * 4], out[7 * 4];
    for (int i = 0; i < 7 * 4; ++i) first[i] = 200, second[i] = 40;
    // Second comes before first in the arguments. The weight of first is v - 112, so mask 112
    // still gives pure second and 127 gives 40 + 160 * 15 / 16 = 190.
    MaskBlendRow32(out, second, first, w, values.data(), 128, 16);
    const int expected[] = {40, 40, 40, 40 + 160 * 8 / 16, 40 + 160 * 15 / 16, 200, 200};
    for (int i = 0; i < w; ++i)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[4 * i + c], expected[i]) << i;
    MaskBlendRow24(out, second, first, w, values.data(), 128, 16);
    for (int i = 0; i < w; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * i + c], expected[i]) << i;
    // Rounding down also below zero: first 0, second 255 at weight 8 gives 127.
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, v120[1] = {120};
    uint8_t mixed[3];
    // (0 - 255) * 8 = -2040, and a right shift by 4 gives -128, where a division that drops the
    // fraction would give -127 and a result of 128.
    MaskBlendRow24(mixed, white, black, 1, v120, 128, 16);
    EXPECT_EQ(mixed[0], 127);
}

TEST_F(MaskWipe, RefusesMissingShallowOrSmallMasks) {
    const int w = 16, h = 8;
    IDirectDrawSurface* a = FlatSurface(w, h, 32, 1, 1, 1);
    IDirectDrawSurface* b = FlatSurface(w, h, 32, 2, 2, 2);
    IDirectDrawSurface* out = FlatSurface(w, h, 32, 3, 3, 3);
    const auto before = SurfacePixels(out);
    const std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 100);
    // In order: no mask, a mask of 24 bits, one column too narrow, one row too low, and three
    // bytes that cannot hold a bitmap header.
    HGLOBAL masks[] = {nullptr, MaskDib(w, h, grey, 24), MaskDib(w - 1, h, grey), MaskDib(w, h - 1, grey),
                       BlockOf({1, 2, 3})};
    CTransitionAlphaArtist effect;
    for (HGLOBAL m : masks) {
        AlphaArtistMask block{m};
        const tag_EffectRunDesc d =
            StepDesc(u"TSTAlphaArtist", reinterpret_cast<const int32_t*>(&block), 100, w, h);
        EXPECT_FALSE(effect.Render(d, a, b, &out, 50));
        // The output must be untouched after each refusal, so the mask has to be checked before
        // anything is drawn.
        EXPECT_EQ(SurfacePixels(out), before);
        if (m) platform::win32::GlobalFree(m);
    }
    // Here the parameter pointer itself is null, one level above the null handle in the list.
    const tag_EffectRunDesc none = StepDesc(u"TSTAlphaArtist", nullptr, 100, w, h);
    EXPECT_FALSE(effect.Render(none, a, b, &out, 50));
    for (IDirectDrawSurface* s : {a, b, out}) s->Release();
}

}  // namespace
