// Plane temporal filter: strength, warm-up, weights and their erosion, the blends' rounding, motion
// compensation, properties, formats and the per-frame allocation rule.
#include "driver/interp/plane_temporal_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "driver/interp/param_component.h"
#include "driver/media/effect_properties.h"
#include "driver/media/frame_list.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::interp {
namespace {

using core::CImageBuffer;
using core::FrameList;
using core::kResultDone;
using platform::kernel::PoolStats;

// Sends synthetic picture streams through the temporal filter and checks its output, weights and
// strength. A test sets the format and the switch, then for each frame calls Next, paints the
// newest picture with Fill or Draw, and calls Step, which runs Begin and Process. The first three
// inputs after a format or Reset pass through unchanged, so checks of the blend need at least four
// frames. This derived class opens protected state, which lets the weight tests supply their own
// compensated picture and mean error without any motion estimation.
class TestFilter : public CPlaneTemporalFilter {
  public:
    void SetMeanError(int32_t e) { meanError = e; }
    void SetSize(int32_t w, int32_t h, int32_t type) {
        width = w;
        height = h;
        pixelType = type;
    }
    CImageBuffer& CompensatedPicture() { return compensated; }
};

// The filter is allocated with PoolNew, so it must go back through DeleteThis with the flag that
// frees the memory; a plain delete would not match.
struct DeleteComponent {
    void operator()(core::CVideoComponent* c) const { c->DeleteThis(core::kDeleteFreeMemory); }
};
using FilterPtr = std::unique_ptr<TestFilter, DeleteComponent>;

FilterPtr MakeFilter() {
    return FilterPtr(core::PoolNew<TestFilter>());
}

core::VideoFormat Format(int32_t w, int32_t h, int32_t type = core::PixelPlanar420) {
    return {type, w, h, w, 30, 1, 0};
}

// An ASSERT in a void helper leaves only the helper. The failure is recorded, but the calling test
// continues.
void Switch(CPlaneTemporalFilter& f, int32_t strength, bool on = true) {
    core::PlaneFilterSwitch s{static_cast<uint8_t>(on ? 1 : 0), {}, strength};
    ASSERT_EQ(f.SetProperty(core::kIdPlaneFilterSwitch, &s), kResultDone);
}

void Unlock(CPlaneTemporalFilter& f) {
    // The unlock value travels in the pointer argument itself and is not something the pointer
    // refers to, hence the cast through uintptr_t.
    ASSERT_EQ(f.SetProperty(core::kEnhancerUnlockId,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(core::kEnhancerUnlockValue))),
              kResultDone);
}

// Starts from the initial tuning, so the fields not named here keep their defaults. Unlock must
// come first, because a locked filter answers this property with kResultNotHandled.
void SetCompensate(CPlaneTemporalFilter& f, bool compensate, int32_t viewMode = 2, int32_t viewStyle = 0) {
    core::PlaneFilterTuning t = core::kPlaneFilterTuningInitial;
    t.compensate = compensate ? 1 : 0;
    t.viewMode = viewMode;
    t.viewStyle = viewStyle;
    ASSERT_EQ(f.SetProperty(core::kIdPlaneFilterTuning, &t), kResultDone);
}

// A textured scene, shifted by (dx, dy) pixels, with optional Gaussian noise.
uint8_t Scene(int32_t x, int32_t y) {
    // The two waves add at most 80 to 128, so the scene stays within 48..208 and moderate noise is
    // rarely cut off. It is defined for any coordinate, negative ones too, so a pan brings in new
    // content at the border instead of repeated edges.
    const double v = 128 + 50 * std::sin(x * 0.21) * std::cos(y * 0.17) + 30 * std::sin((x + 2 * y) * 0.05);
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// Two pictures newest first, the output picture, and helpers to make the next input.
struct Stream {
    FrameList list{};
    CImageBuffer out{};
    int32_t w, h, type;
    int64_t time = 0;
    // The fixed seed makes runs repeatable. The generator lives as long as the stream, so
    // successive frames get different noise, which temporal averaging depends on.
    std::mt19937 gen{7};

    Stream(int32_t width, int32_t height, int32_t pixelType = core::PixelPlanar420)
        : w(width), h(height), type(pixelType) {
        // EXPECT is used because a constructor cannot contain the returning ASSERT form. The list
        // holds two pictures, the newest and the one before it.
        EXPECT_EQ(FrameList::Allocate(&list, 2, w, h, w, type), kResultDone);
        EXPECT_EQ(CImageBuffer::InitAllocate(&out, type, w, h, w), kResultDone);
    }
    ~Stream() {
        (void)FrameList::Free(&list);
        (void)CImageBuffer::Release(&out);
    }
    CImageBuffer& Newest() { return *list.images[0]; }
    // Without history the newest slot is overwritten each time, as the pipeline's input list is.
    bool history = true;
    void Next() {
        // Rotation turns the newest picture into the older one and brings the other buffer to the
        // front. That buffer still holds an earlier frame, so the caller has to paint it before
        // Step.
        if (history) (void)FrameList::Rotate(&list);
        time += 333'333;
        list.images[0]->time = time;
    }
    void Fill(uint8_t luma, uint8_t chroma) {
        CImageBuffer& p = Newest();
        std::memset(p.planeY, luma, static_cast<size_t>(p.sizeY));
        std::memset(p.planeU, chroma, static_cast<size_t>(p.sizeU));
        std::memset(p.planeV, chroma, static_cast<size_t>(p.sizeV));
    }
    void Draw(int32_t dx, int32_t dy, double sigma) {
        CImageBuffer& p = Newest();
        std::normal_distribution<double> noise(0.0, sigma);
        const auto noisy = [&](int32_t v) {
            return static_cast<uint8_t>(
                std::clamp<long>(std::lround(v + (sigma > 0 ? noise(gen) : 0.0)), 0, 255));
        };
        for (int32_t y = 0; y < h; ++y) {
            // Sampling at x - dx moves the content by +dx, the opposite convention to Shifted in
            // the estimator test.
            for (int32_t x = 0; x < w; ++x) p.planeY[y * w + x] = noisy(Scene(x - dx, y - dy));
        }
        // Chroma has half the luma width in both formats, and its height is divided by a factor
        // that depends on the type. The loops below treat the chroma rows as packed, w / 2 samples
        // apart.
        const int32_t cw = w / 2, ch = h / core::ChromaHeightDivisor(type);
        for (int32_t y = 0; y < ch; ++y) {
            for (int32_t x = 0; x < cw; ++x) {
                // Halving and adding 64 maps the scene's 48..208 to 88..168, centred on the
                // neutral 128. The offsets 40 and 30 keep U and V from being copies of the luma
                // pattern.
                p.planeU[y * cw + x] = noisy(Scene(2 * x - dx + 40, y - dy) / 2 + 64);
                p.planeV[y * cw + x] = noisy(Scene(2 * x - dx, y - dy + 30) / 2 + 64);
            }
        }
    }
};

double LumaPsnr(const CImageBuffer& a, const std::vector<uint8_t>& reference, int32_t margin) {
    double sum = 0;
    int64_t n = 0;
    for (int32_t y = margin; y < a.height - margin; ++y) {
        for (int32_t x = margin; x < a.width - margin; ++x) {
            const double d = a.planeY[y * a.stride + x] - reference[static_cast<size_t>(y * a.width + x)];
            sum += d * d;
            ++n;
        }
    }
    // Identical samples would divide by zero, so they get a fixed 99 dB, as does a margin that
    // leaves no samples. For scale: a mean squared error of 36, which noise of sigma 6 produces,
    // is about 32.6 dB.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

std::vector<uint8_t> CleanLuma(int32_t w, int32_t h, int32_t dx, int32_t dy) {
    std::vector<uint8_t> v(static_cast<size_t>(w * h));
    for (int32_t y = 0; y < h; ++y) {
        // Uses the same sampling as Draw without the noise, so it is the exact reference for a
        // frame drawn with equal dx and dy. Its rows are packed whatever stride the compared
        // picture has.
        for (int32_t x = 0; x < w; ++x) v[static_cast<size_t>(y * w + x)] = Scene(x - dx, y - dy);
    }
    return v;
}

core::ComponentResult Step(CPlaneTemporalFilter& f, Stream& s) {
    // Process relies on what Begin prepared for the same list, so an error from Begin is returned
    // at once and the output stays untouched.
    const core::ComponentResult b = f.Begin(s.list);
    if (b != kResultDone) return b;
    return f.Process(s.list, s.out);
}

TEST(PlaneTemporalFilterTest, AutomaticStrengthFollowsTheCameraLevel) {
    FilterPtr f = MakeFilter();
    Switch(*f, kPlaneFilterAutoStrength);
    f->UpdateStrength();
    EXPECT_EQ(f->Strength(), 40);  // no level yet
    EXPECT_FALSE(f->AutoOff());
    struct Case {
        int32_t level, strength;
        bool off;
    };
    // The levels sit on both sides of the steps: 64 gives 40 and 65 gives 50. The filter is shared
    // by the cases, and the last one, -5, leaves AutoOff set, which the manual part below relies
    // on.
    for (const Case c :
         {Case{19, 0, true}, Case{64, 40, false}, Case{65, 50, false}, Case{79, 60, false},
          Case{99, 70, false}, Case{111, 70, false}, Case{200, 70, false}, Case{-5, 0, true}}) {
        SCOPED_TRACE(c.level);
        const int32_t info[2] = {c.level, 300};
        ASSERT_EQ(f->SetProperty(core::kIdPlaneFilterFrameInfo, const_cast<int32_t*>(info)), kResultDone);
        // SetProperty only stores the level; the strength changes when UpdateStrength runs. Active
        // stays true even where AutoOff is set, so the two have to be looked at separately.
        f->UpdateStrength();
        EXPECT_EQ(f->Strength(), c.strength);
        EXPECT_EQ(f->AutoOff(), c.off);
        EXPECT_TRUE(f->Active());
    }
    // A manual strength keeps autoOff as it was and follows the switch; values beyond 0..100 are clamped.
    Switch(*f, 55, false);
    f->UpdateStrength();
    EXPECT_EQ(f->Strength(), 55);
    EXPECT_FALSE(f->Active());
    EXPECT_TRUE(f->AutoOff());
    // Clamping happens in UpdateStrength: 150 becomes 100 and -7 becomes 0.
    Switch(*f, 150);
    f->UpdateStrength();
    EXPECT_EQ(f->Strength(), 100);
    Switch(*f, -7);
    f->UpdateStrength();
    EXPECT_EQ(f->Strength(), 0);
}

TEST(PlaneTemporalFilterTest, WarmUpPassesThreeInputsThroughAndFiltersTheFourth) {
    FilterPtr f = MakeFilter();
    Stream s(64, 48);
    ASSERT_EQ(f->SetFormat(Format(64, 48)), kResultDone);
    Switch(*f, 80);
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        s.Next();
        s.Draw(0, 0, 6.0);
        ASSERT_EQ(Step(*f, s), kResultDone);
        // The counter stops at 4, the first filtered input, and does not grow with the length of
        // the stream.
        EXPECT_EQ(f->FramesSinceReset(), std::min(k, 4));
        const bool same = std::memcmp(s.out.planeY, s.Newest().planeY, 64 * 48) == 0;
        // The scene stands still but the noise differs from frame to frame, so a filtered output
        // cannot equal its input by chance.
        EXPECT_EQ(same, k < 4);
        EXPECT_EQ(s.out.time, s.Newest().time);
        EXPECT_TRUE(f->IsDrained());
    }
    // Reset starts the warm-up again.
    ASSERT_EQ(f->Reset(), kResultDone);
    s.Next();
    s.Draw(0, 0, 6.0);
    ASSERT_EQ(Step(*f, s), kResultDone);
    EXPECT_EQ(std::memcmp(s.out.planeY, s.Newest().planeY, 64 * 48), 0);
}

TEST(PlaneTemporalFilterTest, AutoOffAndSwitchOffOnlyCopy) {
    for (const bool viaLevel : {true, false}) {
        SCOPED_TRACE(viaLevel);
        FilterPtr f = MakeFilter();
        Stream s(32, 32);
        ASSERT_EQ(f->SetFormat(Format(32, 32)), kResultDone);
        // Two ways to the same result: automatic strength with the switch on, which level 19 turns
        // off, or a manual strength of 60 with the switch off. In the second case the level plays
        // no part.
        Switch(*f, viaLevel ? kPlaneFilterAutoStrength : 60, !viaLevel ? false : true);
        const int32_t info[2] = {19, 0};
        ASSERT_EQ(f->SetProperty(core::kIdPlaneFilterFrameInfo, const_cast<int32_t*>(info)), kResultDone);
        for (int k = 0; k < 6; ++k) {
            s.Next();
            s.Draw(0, 0, 8.0);
            ASSERT_EQ(Step(*f, s), kResultDone);
            EXPECT_EQ(std::memcmp(s.out.planeY, s.Newest().planeY, 32 * 32), 0);
        }
        EXPECT_EQ(f->FramesSinceReset(), 0);  // nothing was counted or estimated
    }
}

TEST(PlaneTemporalFilterTest, FullStrengthWithoutCompensationRepeatsThePreviousOutput) {
    FilterPtr f = MakeFilter();
    Stream s(48, 32);
    ASSERT_EQ(f->SetFormat(Format(48, 32)), kResultDone);
    // Strength 100 is weight 256 of 256, so nothing of the new input enters the blend. Output 3 is
    // still a plain copy of input 3, and from the fourth frame on it is repeated although the
    // scene moves and the noise changes.
    Switch(*f, 100);
    Unlock(*f);
    SetCompensate(*f, false);
    std::vector<uint8_t> previous;
    for (int k = 1; k <= 6; ++k) {
        s.Next();
        s.Draw(k, 0, 10.0);
        ASSERT_EQ(Step(*f, s), kResultDone);
        // Takes the three planes in one range, which relies on U and V following Y directly in the
        // allocated picture.
        const std::vector<uint8_t> now(s.out.planeY, s.out.planeY + s.out.sizeY + 2 * s.out.sizeU);
        if (k >= 4) {
            EXPECT_EQ(now, previous);
        }
        previous = now;
    }
}

TEST(PlaneTemporalFilterTest, BlockWeightsFollowTheDifference) {
    // Strength 40 (S = 102) and meanError 400 (E = 100); chroma equal, so d is the luma difference.
    struct Case {
        int32_t meanError, strength, d, weight;
    };
    // With S = strength x 256 / 100 and E = meanError / 4, the weight is S up to d = 2E and then
    // falls to 0 over the next 512: S x (512 - (d - 2E)) / 512. For S = 102, E = 100 and d = 300
    // this is 102 x 412 / 512 = 82; at d = 712 nothing is left.
    const Case cases[] = {{400, 40, 0, 102}, {400, 40, 200, 102}, {400, 40, 300, 82}, {400, 40, 712, 0},
                          {0, 40, 0, 102},   {0, 100, 0, 256},    {4000, 70, 0, 179}, {0, 70, 64, 156}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "E " << c.meanError / 4 << " d " << c.d);
        FilterPtr f = MakeFilter();
        ASSERT_EQ(f->SetFormat(Format(16, 16)), kResultDone);
        Stream s(16, 16);
        s.Fill(100, 128);
        CImageBuffer& comp = f->CompensatedPicture();
        // The compensated picture starts as a copy of the input, so the difference added below is
        // the only one and d is known exactly.
        ASSERT_EQ(CImageBuffer::Assign(&comp, &s.Newest()), kResultDone);
        // Block (0, 0) differs by d spread over its samples; the other three blocks match.
        for (int32_t k = 0; k < c.d; ++k) comp.planeY[(k % 64) / 8 * 16 + k % 8] += 1;
        f->SetMeanError(c.meanError);
        f->ComputeBlockWeights(s.Newest(), c.strength);
        EXPECT_EQ(f->Weights()[0], c.weight);  // a border cell: the erosion leaves it
        EXPECT_EQ(f->Weights()[1], c.weight);
        // The 16 x 16 picture has 4 x 4 cells, two per block in each direction. Cells 0 and 1
        // belong to the changed block, cell 3 to its matching neighbour, which keeps the full
        // weight.
        EXPECT_EQ(f->Weights()[3], c.strength * 256 / 100);
    }
}

TEST(PlaneTemporalFilterTest, ErosionSpreadsAZeroWeightToItsNeighboursButNotToTheBorder) {
    FilterPtr f = MakeFilter();
    ASSERT_EQ(f->SetFormat(Format(64, 64)), kResultDone);  // 16 x 16 cells
    Stream s(64, 64);
    s.Fill(90, 128);
    CImageBuffer& comp = f->CompensatedPicture();
    ASSERT_EQ(CImageBuffer::Assign(&comp, &s.Newest()), kResultDone);
    // Block (2, 3) differs completely: cells 4..5 down, 6..7 across get 0, then their ring does.
    for (int32_t y = 16; y < 24; ++y) {
        for (int32_t x = 24; x < 32; ++x) comp.planeY[y * 64 + x] = 255;
    }
    // Block (0, 0) too: its cells lie on the border except cell (1, 1).
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) comp.planeY[y * 64 + x] = 0;
    }
    // Called directly, without Begin, so the weights depend on the two prepared pictures and not
    // on what an estimator finds.
    f->ComputeBlockWeights(s.Newest(), 40);
    const int32_t* w = f->Weights();
    for (int32_t i = 0; i < 16; ++i) {
        for (int32_t j = 0; j < 16; ++j) {
            SCOPED_TRACE(::testing::Message() << "cell " << i << ", " << j);
            // The changed block covers rows 4..5 and columns 6..7; one cell more on each side
            // gives 3..6 and 5..8. Only one ring is added, so the erosion must work from the
            // original weights and not from cells it has just set to zero.
            const bool nearBlock = i >= 3 && i <= 6 && j >= 5 && j <= 8;
            const bool ownCorner = i <= 1 && j <= 1;
            // Cell (1, 2) touches the corner block and is inside the grid, so it becomes 0. Cell
            // (0, 2) touches it too but lies on the border, and keeps 102.
            const bool cornerRing = i <= 2 && j <= 2 && i >= 1 && j >= 1;  // interior cells touching it
            const bool zero = nearBlock || ownCorner || cornerRing;
            EXPECT_EQ(w[i * 16 + j], zero ? 0 : 102);
        }
    }
}

TEST(PlaneTemporalFilterTest, OnlyTheLastFullGroupOfRowsRounds) {
    for (const int32_t type : {core::PixelPlanar420, core::PixelPlanar422}) {
        for (const int32_t h : {32, 34}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " height " << h);
            FilterPtr f = MakeFilter();
            Stream s(32, h, type);
            ASSERT_EQ(f->SetFormat(Format(32, h, type)), kResultDone);
            Switch(*f, 70);
            // Three inputs of 101 fill the warm-up, so the previous output is 101 when the fourth
            // input, 100, is blended with it.
            for (int k = 0; k < 3; ++k) {
                s.Next();
                s.Fill(101, 131);
                ASSERT_EQ(Step(*f, s), kResultDone);
            }
            s.Next();
            s.Fill(100, 130);
            ASSERT_EQ(Step(*f, s), kResultDone);
            const int32_t groups = h / 4;
            for (int32_t y = 0; y < h; ++y) {
                // With a weight of 150 the sum is 25600 + 150, which truncates to 100; with 128
                // added it reaches 101. At height 34 there are 8 groups, so rows 28..31 round,
                // while rows 32 and 33 belong to no cell and keep the input's 100.
                const int expected = y >= 4 * (groups - 1) && y < 4 * groups ? 101 : 100;
                EXPECT_EQ(s.out.planeY[y * 32 + 5], expected) << "luma row " << y;
            }
            const int32_t r = core::ChromaHeightDivisor(type);
            for (int32_t y = 0; y < h / r; ++y) {
                // A cell is 4 luma rows high, which is 2 chroma rows in 4:2:0 and 4 in 4:2:2. At
                // height 32 the rounding rows are therefore 14..15 or 28..31.
                const int32_t cellRows = 4 / r;
                const int expected = y >= cellRows * (groups - 1) && y < cellRows * groups ? 131 : 130;
                EXPECT_EQ(s.out.planeU[y * 16 + 3], expected) << "chroma row " << y;
                EXPECT_EQ(s.out.planeV[y * 16 + 3], expected) << "chroma row " << y;
            }
        }
    }
}

TEST(PlaneTemporalFilterTest, NoisyStillSceneGainsAndAPanIsNotSmeared) {
    struct Case {
        int32_t dx;  // pixels per frame
        int32_t strength;
        double minGain;  // dB over the noisy input, after warm-up
        int32_t type;
        bool history;  // the list's older picture is the previous input
    };
    const Case cases[] = {
        {0, 70, 2.0, core::PixelPlanar420, true},  {2, 70, 0.5, core::PixelPlanar420, true},
        {0, 40, 1.0, core::PixelPlanar422, true},  {3, 100, 0.0, core::PixelPlanar422, true},
        {2, 70, 0.5, core::PixelPlanar420, false}, {0, 70, 2.0, core::PixelPlanar420, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "pan " << c.dx << " strength " << c.strength << " history " << c.history);
        FilterPtr f = MakeFilter();
        constexpr int32_t kW = 160, kH = 96;
        Stream s(kW, kH, c.type);
        // Must be set before the first Next. Without history both list slots stay where they are,
        // so the filter cannot find the preceding input in the second slot.
        s.history = c.history;
        ASSERT_EQ(f->SetFormat(Format(kW, kH, c.type)), kResultDone);
        Switch(*f, c.strength);
        double filtered = 0, noisy = 0;
        int counted = 0;
        for (int k = 0; k < 40; ++k) {
            s.Next();
            s.Draw(c.dx * k, 0, 6.0);
            ASSERT_EQ(Step(*f, s), kResultDone);
            if (k < 24) continue;  // the mean match error has settled
            // The reference is drawn at the same pan position as the input, so smearing along the
            // motion lowers the filtered figure just as noise does. Sixteen frames, 24 to 39, are
            // averaged.
            const auto clean = CleanLuma(kW, kH, c.dx * k, 0);
            filtered += LumaPsnr(s.out, clean, 8);
            noisy += LumaPsnr(s.Newest(), clean, 8);
            ++counted;
        }
        filtered /= counted;
        noisy /= counted;
        // The required gain shrinks as the pan gets faster. At 3 pixels per frame with full
        // strength the filter merely has to be no worse than its input.
        EXPECT_GE(filtered, noisy + c.minGain) << "filtered " << filtered << " dB, noisy " << noisy << " dB";
    }
}

TEST(PlaneTemporalFilterTest, CompensationFollowsAPanWithoutNoise) {
    FilterPtr f = MakeFilter();
    constexpr int32_t kW = 128, kH = 96;
    Stream s(kW, kH);
    ASSERT_EQ(f->SetFormat(Format(kW, kH)), kResultDone);
    // At full strength the output comes almost wholly from the moved previous output, so errors of
    // the compensation would pile up from frame to frame instead of being hidden by the input.
    Switch(*f, 100);
    for (int k = 0; k < 10; ++k) {
        s.Next();
        s.Draw(2 * k, k, 0.0);
        ASSERT_EQ(Step(*f, s), kResultDone);
    }
    // The moved previous output matches the input inside the picture, so the output is the input.
    const auto clean = CleanLuma(kW, kH, 18, 9);
    CImageBuffer comp = f->Compensated();
    EXPECT_GT(LumaPsnr(comp, clean, 16), 30.0);
    EXPECT_GT(LumaPsnr(s.out, clean, 16), 35.0);
}

TEST(PlaneTemporalFilterTest, WeightViewShowsTheWeightsInTheChroma) {
    FilterPtr f = MakeFilter();
    Stream s(32, 32);
    ASSERT_EQ(f->SetFormat(Format(32, 32)), kResultDone);
    Switch(*f, 40);
    Unlock(*f);
    SetCompensate(*f, true, kPlaneFilterViewMode, kPlaneFilterWeightView);
    // The first three inputs are copied, so the view can appear with the fourth at the earliest.
    for (int k = 0; k < 4; ++k) {
        s.Next();
        s.Fill(100, 128);
        ASSERT_EQ(Step(*f, s), kResultDone);
    }
    // Every cell matches: weight 102, U = 128 + 51 cos 105, V = 128 + 51 sin 105, rounded.
    EXPECT_EQ(f->Weights()[0], 102);
    EXPECT_EQ(s.out.planeU[0], 115);
    EXPECT_EQ(s.out.planeV[0], 177);
    EXPECT_EQ(s.out.planeY[0], 100);
}

TEST(PlaneTemporalFilterTest, PropertiesRoundTripAndTuningWaitsForTheUnlock) {
    FilterPtr f = MakeFilter();
    core::PlaneFilterTuning t = core::kPlaneFilterTuningInitial;
    t.compensate = 0;
    // While locked, tuning and rescale are answered exactly like an unknown id, so a caller cannot
    // tell the two apart. kSplitSettingsId is accepted without the unlock.
    EXPECT_EQ(f->SetProperty(core::kIdPlaneFilterTuning, &t), core::kResultNotHandled);
    uint8_t one = 1;
    EXPECT_EQ(f->SetProperty(kIdPlaneFilterRescale, &one), core::kResultNotHandled);
    EXPECT_EQ(f->SetProperty(12345, &one), core::kResultNotHandled);
    EXPECT_EQ(f->SetProperty(kSplitSettingsId, &one), kResultDone);
    Unlock(*f);
    EXPECT_TRUE(f->TuningUnlocked());
    t.viewMode = 6;
    t.viewStyle = 1;
    ASSERT_EQ(f->SetProperty(core::kIdPlaneFilterTuning, &t), kResultDone);
    EXPECT_FALSE(f->Compensating());
    ASSERT_EQ(f->SetProperty(kIdPlaneFilterRescale, &one), kResultDone);
    // The rescale switch is handed on to the estimator's parameters, which is where it takes
    // effect.
    EXPECT_EQ(f->LastEstimatorParams().rescaleByInterval, 1);

    core::PlaneFilterTuning back;
    std::memset(&back, 0x5A, sizeof(back));
    ASSERT_EQ(f->GetProperty(core::kIdPlaneFilterTuning, &back), kResultDone);
    EXPECT_EQ(back.compensate, 0);
    EXPECT_EQ(back.viewMode, 6);
    EXPECT_EQ(back.viewStyle, 1);
    EXPECT_EQ(back.unused0, 0x5A5A5A5A);  // the other bytes stay as the caller had them
    EXPECT_EQ(back.unused2[0], 0x5A);

    Switch(*f, -1, true);
    core::PlaneFilterSwitch sw{};
    ASSERT_EQ(f->GetProperty(core::kIdPlaneFilterSwitch, &sw), kResultDone);
    EXPECT_EQ(sw.on, 1);
    // The property reads back as it was set. Limiting to 0..100 applies to the strength that
    // UpdateStrength derives and does not alter the stored value.
    EXPECT_EQ(sw.strength, -1);
    const int32_t info[2] = {77, 310};
    ASSERT_EQ(f->SetProperty(core::kIdPlaneFilterFrameInfo, const_cast<int32_t*>(info)), kResultDone);
    int32_t got[2] = {};
    ASSERT_EQ(f->GetProperty(core::kIdPlaneFilterFrameInfo, got), kResultDone);
    EXPECT_EQ(got[0], 77);
    EXPECT_EQ(got[1], 310);
    EXPECT_EQ(f->GetProperty(core::kIdPlaneFilterSwitch, nullptr), core::kResultBadArgument);
    EXPECT_EQ(f->GetProperty(4242, got), core::kResultNotHandled);

    core::ComponentInfo infoRecord{};
    ASSERT_EQ(f->GetInfo(infoRecord), kResultDone);
    EXPECT_GT(std::strlen(infoRecord.name), 0u);
    EXPECT_EQ(infoRecord.revisionMajor, 0);
    EXPECT_EQ(infoRecord.revisionMinor, 1);
}

TEST(PlaneTemporalFilterTest, FormatsUpTo1280x1024) {
    FilterPtr f = MakeFilter();
    EXPECT_EQ(f->SetFormat(Format(1600, 1200)), core::kResultBadArgument);
    Switch(*f, 40);
    Stream big(1600, 1200);
    // A refused format leaves the filter without one, so Begin fails even though the switch is on
    // and the list matches the size that was asked for.
    EXPECT_EQ(f->Begin(big.list), core::kResultNoFormat);
    // One column or one row too many is enough for a refusal, which shows that width and height
    // are limited separately.
    EXPECT_EQ(f->SetFormat(Format(1281, 720)), core::kResultBadArgument);
    EXPECT_EQ(f->SetFormat(Format(640, 1025)), core::kResultBadArgument);
    int32_t req[3] = {};
    for (const int32_t type : {core::PixelPlanar420, core::PixelPlanar422}) {
        // The same filter goes from one chroma layout to the other, so SetFormat has to replace
        // the buffers of the earlier type.
        ASSERT_EQ(f->SetFormat(Format(1280, 1024, type)), kResultDone);
        ASSERT_EQ(f->GetFrameRequirements(req), kResultDone);
        EXPECT_EQ(req[1], 1);
        Stream s(1280, 1024, type);
        for (int k = 0; k < 5; ++k) {
            s.Next();
            s.Draw(k, k, 4.0);
            ASSERT_EQ(Step(*f, s), kResultDone);
        }
        EXPECT_EQ(f->FramesSinceReset(), 4);
    }
}

TEST(PlaneTemporalFilterTest, SmallAndOddSizesStayInsideThePictures) {
    // The sanitizers watch every read and write; the samples outside the cells are the input's.
    for (const int32_t type : {core::PixelPlanar420, core::PixelPlanar422}) {
        for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
                 {2, 2}, {8, 8}, {10, 6}, {18, 14}, {24, 17}, {33, 9}, {40, 30}, {66, 34}}) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " type " << type);
            FilterPtr f = MakeFilter();
            ASSERT_EQ(f->SetFormat(Format(w, h, type)), kResultDone);
            Switch(*f, 90);
            Stream s(w, h, type);
            for (int k = 0; k < 8; ++k) {
                s.Next();
                // The motion goes right and up, so the vectors point past the picture on two
                // sides. By the last frame the shift of 21 columns exceeds the width of the
                // smaller pictures.
                s.Draw(3 * k, -k, 10.0);
                ASSERT_EQ(Step(*f, s), kResultDone);
            }
            for (int32_t y = 0; y < h; ++y) {
                // Starts at the first column beyond the last whole 4-pixel cell: width 33 checks
                // column 32, width 10 checks columns 8 and 9, and width 2 has no cell, so both of
                // its columns must equal the input.
                for (int32_t x = 4 * (w / 4); x < w; ++x) {
                    EXPECT_EQ(s.out.planeY[y * w + x], s.Newest().planeY[y * w + x]);
                }
            }
        }
    }
}

TEST(PlaneTemporalFilterTest, NothingIsAllocatedPerFrame) {
    FilterPtr f = MakeFilter();
    Stream s(320, 240);
    ASSERT_EQ(f->SetFormat(Format(320, 240)), kResultDone);
    Switch(*f, kPlaneFilterAutoStrength);
    for (int k = 0; k < 3; ++k) {
        s.Next();
        s.Draw(k, 0, 5.0);
        ASSERT_EQ(Step(*f, s), kResultDone);
    }
    // Counting begins after three inputs, so the fourth, the first one filtered, is included.
    // Buffers must therefore exist before the blend is first used.
    PoolStats::resetAllocationCounter();
    for (int k = 3; k < 10; ++k) {
        s.Next();
        s.Draw(k, 0, 5.0);
        ASSERT_EQ(Step(*f, s), kResultDone);
    }
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

TEST(PlaneTemporalFilterTest, FailuresAnswerOutOfMemory) {
    // The filter is created before the failure is armed, so n counts allocations made by
    // SetFormat. Once n exceeds their number SetFormat succeeds and the round ends early; going up
    // to 6 thus needs no exact count.
    for (ULONG n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        FilterPtr f = MakeFilter();
        PoolStats::failNth(n, core::kEffectsPoolTag);
        const core::ComponentResult r = f->SetFormat(Format(64, 48));
        // Cleared before anything else is allocated, since a failure that has not yet fired would
        // otherwise strike a later allocation, such as the stream's pictures.
        PoolStats::clearFailures();
        if (r == kResultDone) continue;
        EXPECT_EQ(r, core::kResultOutOfMemory);
        Switch(*f, 40);
        Stream s(64, 48);
        EXPECT_NE(f->Begin(s.list), kResultDone);
        // The same object must recover: whatever the failed attempt left behind may not hinder a
        // second SetFormat or the first frame after it.
        ASSERT_EQ(f->SetFormat(Format(64, 48)), kResultDone);  // a later format succeeds
        EXPECT_EQ(Step(*f, s), kResultDone);
    }
    // Here the allocation of the filter object itself fails, and the factory reports it by
    // returning null.
    PoolStats::failNth(1, core::kEffectsPoolTag);
    EXPECT_EQ(CreatePlaneTemporalFilter(), nullptr);
    PoolStats::clearFailures();
}

}  // namespace
}  // namespace driver::interp
