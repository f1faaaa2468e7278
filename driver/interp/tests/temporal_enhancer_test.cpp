// Temporal enhancer: trust in the field, output positions, tuning blocks, borders, failures and the
// per-frame allocation rule.
#include "driver/interp/temporal_enhancer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "driver/media/effect_properties.h"
#include "driver/media/frame_list.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::interp {
namespace {

using core::CImageBuffer;
using core::FrameList;
using core::RateSettings;
using platform::kernel::PoolStats;

class TestEnhancer : public CTemporalEnhancer {
  public:
    // The forced value has to be written after the base Begin, which may set the factor itself,
    // and before Process uses it. An empty optional leaves the computed factor in place.
    core::ComponentResult Begin(const FrameList& frames) override {
        const core::ComponentResult r = CTemporalEnhancer::Begin(frames);
        if (forcedPull) pullFactor = *forcedPull;
        return r;
    }
    // Puts the picture size and block count in directly, so the pull factor can be computed
    // without SetFormat or any pictures.
    void Set(int32_t w, int32_t h, int32_t pictureBlockCount) {
        width = w;
        height = h;
        pictureBlocks = pictureBlockCount;
    }
    void SetPull(int32_t factor, bool enabled, bool position) {
        pullFactor = factor;
        pullEnabled = enabled;
        pullPosition = position;
    }
    void SetHighError(bool on) { highError = on; }
    void SetRoughness(int32_t v) { roughnessLimit = v; }
    int32_t Roughness() const { return roughnessLimit; }
    int32_t Slope() const { return pullSlope; }
    bool BorderDetection() const { return borderDetection; }
    bool PullPosition() const { return pullPosition; }

    std::optional<int32_t> forcedPull;
};

// As the pool made the object, DeleteThis has to release it. unique_ptr skips the deleter for a
// null pointer, so an enhancer that could not be allocated needs no special care.
struct DeleteComponent {
    void operator()(core::CVideoComponent* c) const { c->DeleteThis(core::kDeleteFreeMemory); }
};
using EnhancerPtr = std::unique_ptr<TestEnhancer, DeleteComponent>;

EnhancerPtr MakeEnhancer() {
    return EnhancerPtr(core::PoolNew<TestEnhancer>());
}

core::VideoFormat Format(int32_t w, int32_t h, int32_t fps = 30) {
    // The second w is the stride: rows are packed, just as Stream allocates its pictures.
    return {core::PixelPlanar420, w, h, w, fps, 1, 0};
}

// Two pictures newest first, an output picture, and a textured still scene.
struct Stream {
    FrameList list{};
    CImageBuffer out{};
    int32_t w, h;
    int64_t time = 10'000'000;

    Stream(int32_t width, int32_t height) : w(width), h(height) {
        EXPECT_EQ(FrameList::Allocate(&list, 2, w, h, w, core::PixelPlanar420), core::kResultDone);
        EXPECT_EQ(CImageBuffer::InitAllocate(&out, core::PixelPlanar420, w, h, w), core::kResultDone);
        // Both buffers get the same texture once. Rotating the list afterwards only swaps them, so
        // each new input shows the same still scene without being drawn again.
        for (int32_t k = 0; k < 2; ++k) Texture(list.images[k]);
    }
    ~Stream() {
        (void)FrameList::Free(&list);
        (void)CImageBuffer::Release(&out);
    }
    static void Texture(CImageBuffer* p) {
        for (int32_t y = 0; y < p->height; ++y) {
            for (int32_t x = 0; x < p->width; ++x) {
                // The largest value is 64 + 22 * 5 + 40 = 214 and the smallest 64, so nothing
                // wraps. The fine pattern gives detail to match, and the 8x8 checkerboard adds
                // larger shapes.
                p->planeY[y * p->stride + x] =
                    static_cast<uint8_t>(64 + ((x * 7 + y * 13) % 23) * 5 + ((x / 8 + y / 8) % 2) * 40);
            }
        }
    }
    // The next camera picture (the same still scene) becomes the newest.
    void Next() {
        (void)FrameList::Rotate(&list);
        // In units of 100 ns this step is a thirtieth of a second, matching Format's default rate
        // of 30.
        time += 333'333;
        list.images[0]->time = time;
    }
};

// The settings block lives on this function's stack, so SetProperty has to take what it needs
// before it returns.
core::ComponentResult Configure(CTemporalEnhancer& e, int32_t rateMode, int32_t display = 2) {
    RateSettings s{rateMode, display, 0};
    return e.SetProperty(core::kIdRateSettings, &s);
}

// The unlock value travels in the pointer argument itself; it is not an address and must never be
// followed. A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
void Unlock(CTemporalEnhancer& e) {
    (void)e.SetProperty(core::kEnhancerUnlockId,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(core::kEnhancerUnlockValue)));
    ASSERT_TRUE(e.TuningUnlocked());
}

// One input: Begin, then Process until drained; answers the positions given to the interpolator.
std::vector<int32_t> RunInput(CTemporalEnhancer& e, Stream& s, std::vector<int32_t>* modes = nullptr) {
    s.Next();
    std::vector<int32_t> positions;
    EXPECT_EQ(e.Begin(s.list), core::kResultDone);
    // The limit of 8 keeps a component that never drains from hanging the test. The table cases
    // expect at most three outputs per input.
    for (int guard = 0; guard < 8 && !e.IsDrained(); ++guard) {
        EXPECT_EQ(e.Process(s.list, s.out), core::kResultDone);
        positions.push_back(e.LastInterpolation().position);
        if (modes != nullptr) modes->push_back(e.LastInterpolation().displayMode);
    }
    return positions;
}

// Each case goes through both steps: the measures give a pull factor from 0 to 256, and that
// factor gives a blend scale up to 1024. Rows next to each other often change one input only, as
// edge 100 against 95 in the first two, which moves the factor from 226 to 256.
TEST(TemporalEnhancerTest, PullFactorAndBlendScale) {
    // The block counts are the picture area in 8x8 blocks: 640 * 480 / 64 = 4800 and 800 * 600 /
    // 64 = 7500.
    struct Case {
        int32_t w, h, blocks;
        int32_t edge, magnitude;
        bool highError;
        int32_t roughness;
        int32_t pull;
        bool unreliable;
        int32_t blend;
    };
    const Case cases[] = {
        {640, 480, 4800, 100, 10, false, 2, 226, true, 1009},  // the worked example
        {640, 480, 4800, 95, 10, false, 2, 256, false, 1024},
        {640, 480, 4800, 100, 10, true, 2, 0, true, 0},
        {640, 480, 4800, 100, 10, false, 0, 0, true, 0},
        {640, 480, 4800, 10'000, 10, false, 2, 0, true, 0},
        {640, 480, 4800, 49, 60, false, 2, 226, true, 1009},  // f 193, l 49
        {640, 480, 4800, 5000, 10, false, 100, 256, false, 1024},
        {800, 600, 7500, 150, 10, false, 2, 235, true, 1017},  // magnitude rescaled to 7, slope kept
        {640, 480, 4800, 4800, 30'000, true, 2, 0, true, 0},   // huge measures stay defined
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.w << "x" << tc.h << " E " << tc.edge << " R " << tc.magnitude);
        EnhancerPtr e = MakeEnhancer();
        e->Set(tc.w, tc.h, tc.blocks);
        e->SetHighError(tc.highError);
        e->SetRoughness(tc.roughness);
        const int32_t pull = e->ComputePullFactor(tc.edge, tc.magnitude);
        EXPECT_EQ(pull, tc.pull);
        EXPECT_EQ(e->FieldUnreliable(), tc.unreliable);
        // The computed factor is fed back with pulling enabled, so the blend scale is checked on
        // the value the first step really gave.
        e->SetPull(pull, true, false);
        EXPECT_EQ(e->ComputeBlendScale(), tc.blend);
    }
    EnhancerPtr e = MakeEnhancer();
    e->SetPull(128, true, true);
    EXPECT_EQ(e->ComputeBlendScale(), 896);
    // With pulling disabled the blend scale is 0, whatever the factor says; the same 128 gave 896
    // just before.
    e->SetPull(128, false, false);
    EXPECT_EQ(e->ComputeBlendScale(), 0);
}

// Rate mode 0 gives two outputs per input, mode 1 three and mode 10 one. Pulling moves the
// positions towards the nearer picture: with a factor of 128, 33 becomes 33 * 128 / 256 = 16, and
// 67, which is 33 away from 100, becomes 100 - 16 = 84. With 85 the same sums give 10 and 90.
TEST(TemporalEnhancerTest, OutputPositionsByRateModeLevelAndPull) {
    struct Case {
        int32_t rateMode;
        int32_t level;
        int32_t pullMode;  // tuning 1721, -1 untouched
        std::optional<int32_t> pull;
        std::vector<int32_t> later;  // positions of every input after the first
        int32_t shownMode;
    };
    const Case cases[] = {
        {0, 5, -1, {}, {0, 50}, 2},     {1, 5, -1, {}, {0, 33, 67}, 2},
        {1, 5, 2, 128, {0, 16, 84}, 2}, {1, 5, 2, 40, {0, 10, 90}, 2},  // a pull below 85 is raised to 85
        {0, 4, -1, {}, {0, 50}, 1},                                     // level 4 shows the sources' chroma
        {0, 3, -1, {}, {0, 0}, 2},                                      // estimation without interpolation
        {0, 1, -1, {}, {0, 0}, 2},                                      // no estimation
        {10, 5, -1, {}, {0}, 2},                                        // no conversion
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "rate mode " << tc.rateMode << " level " << tc.level);
        EnhancerPtr e = MakeEnhancer();
        Stream s(160, 120);
        ASSERT_EQ(e->SetFormat(Format(160, 120)), core::kResultDone);
        ASSERT_EQ(e->SetLevel(tc.level), core::kResultDone);
        // The pull mode is a tuning identifier and is refused while locked, so only the cases that
        // use it unlock the enhancer.
        if (tc.pullMode >= 0) {
            Unlock(*e);
            int32_t v = tc.pullMode;
            ASSERT_EQ(e->SetProperty(kIdPullMode, &v), core::kResultDone);
        }
        e->forcedPull = tc.pull;
        ASSERT_EQ(Configure(*e, tc.rateMode), core::kResultDone);
        // The first input has no older picture worth showing: the newest, as often as outputs are due.
        EXPECT_EQ(RunInput(*e, s), std::vector<int32_t>(tc.later.size(), 100));
        for (int k = 0; k < 3; ++k) {
            std::vector<int32_t> modes;
            // Three inputs in a row have to give the same positions, so nothing may drift from one
            // frame to the next.
            EXPECT_EQ(RunInput(*e, s, &modes), tc.later);
            EXPECT_EQ(modes.back(), tc.shownMode);
        }
    }
}

// The vector view is asked for through the ordinary rate settings in both rounds. While locked,
// the request itself succeeds but the output falls back to the grey display.
TEST(TemporalEnhancerTest, VectorViewNeedsTheUnlockAndCountersFollowTheOutputs) {
    for (bool unlocked : {false, true}) {
        SCOPED_TRACE(unlocked ? "unlocked" : "locked");
        EnhancerPtr e = MakeEnhancer();
        Stream s(160, 120);
        ASSERT_EQ(e->SetFormat(Format(160, 120)), core::kResultDone);
        if (unlocked) Unlock(*e);
        ASSERT_EQ(Configure(*e, 0, kDisplayVectorView), core::kResultDone);
        std::vector<int32_t> modes;
        RunInput(*e, s);
        // Modes are collected only from the second input on, because the first has no usable older
        // picture and just repeats the newest.
        RunInput(*e, s, &modes);
        RunInput(*e, s, &modes);
        EXPECT_EQ(modes.back(), unlocked ? kDisplayVectorView : kDisplayGrey);
        // Three inputs with two outputs each make six, and the three counters below add up to
        // that: 3 + 1 + 2.
        const EnhancerOutputStats& st = e->OutputStats();
        EXPECT_EQ(st.copied, 3);        // the first output of each input
        EXPECT_EQ(st.repeated, 1);      // the first input's second output
        EXPECT_EQ(st.interpolated, 2);  // position 50 of the later inputs
    }
}

// Each row names an identifier, the values to send, the moment they should take effect and a check
// that they did. The loop evaluates that check right after setting, after Process and after the
// next Begin, so a value that arrives too early fails just like one that arrives too late.
TEST(TemporalEnhancerTest, TuningIdentifiersReachTheirBlocksAtTheirMoments) {
    enum class Moment { AtOnce, NextBegin, NextProcess };
    // A new row needs a value that differs from the default, because the check must fail before
    // the value is set. It also needs as many integers as the identifier reads, since SetProperty
    // receives only a bare pointer.
    struct Row {
        uint32_t id;
        std::vector<int32_t> value;
        Moment moment;
        std::function<bool(const TestEnhancer&)> applied;
    };
    const std::vector<Row> rows = {
        {kIdTimestampMode, {1}, Moment::AtOnce, [](const TestEnhancer& e) { return e.TimestampMode(); }},
        {kIdNominalRates,
         {60, 20},
         Moment::AtOnce,
         [](const TestEnhancer& e) { return const_cast<TestEnhancer&>(e).GetMaxRateFactor() == 3000; }},
        {kIdRoughnessLimit, {7}, Moment::NextBegin, [](const TestEnhancer& e) { return e.Roughness() == 7; }},
        {kIdPullSlope, {9}, Moment::NextBegin, [](const TestEnhancer& e) { return e.Slope() == 9; }},
        {kIdPullMode, {2}, Moment::NextBegin, [](const TestEnhancer& e) { return e.PullPosition(); }},
        {kIdBorderSwitch, {0}, Moment::NextBegin, [](const TestEnhancer& e) { return !e.BorderDetection(); }},
        {kIdBorderThresholds,
         {30, 60},
         Moment::NextBegin,
         [](const TestEnhancer& e) {
             return e.Borders().darkThreshold == 30 && e.Borders().brightThreshold == 60;
         }},
        {kIdVectorView,
         {2},
         Moment::NextProcess,
         [](const TestEnhancer& e) { return e.LastInterpolation().vectorView == 3; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "identifier " << row.id);
        EnhancerPtr e = MakeEnhancer();
        Stream s(64, 48);
        ASSERT_EQ(e->SetFormat(Format(64, 48)), core::kResultDone);
        ASSERT_EQ(Configure(*e, 0), core::kResultDone);
        // The rows are const, while SetProperty takes a pointer to writable data, so each round
        // works on a copy.
        std::vector<int32_t> value = row.value;
        EXPECT_EQ(e->SetProperty(row.id, value.data()), core::kResultNotHandled);  // locked
        Unlock(*e);
        s.Next();
        ASSERT_EQ(e->Begin(s.list), core::kResultDone);
        ASSERT_FALSE(row.applied(*e));
        ASSERT_EQ(e->SetProperty(row.id, value.data()), core::kResultDone);
        // Here only the immediate settings may show; the others must not disturb the frame that
        // Begin has already prepared.
        EXPECT_EQ(row.applied(*e), row.moment == Moment::AtOnce);
        ASSERT_EQ(e->Process(s.list, s.out), core::kResultDone);
        // After Process the vector view has to show too, while the settings bound to Begin still
        // wait.
        EXPECT_EQ(row.applied(*e), row.moment != Moment::NextBegin);
        s.Next();
        ASSERT_EQ(e->Begin(s.list), core::kResultDone);
        EXPECT_TRUE(row.applied(*e));
    }
    EnhancerPtr e = MakeEnhancer();
    // The rates are invalid because of the 0, but the lock is tested first: the same data is not
    // handled while locked and is a bad argument once unlocked.
    int32_t rates[2] = {0, 25};
    EXPECT_EQ(e->SetProperty(kIdNominalRates, rates), core::kResultNotHandled);
    Unlock(*e);
    EXPECT_EQ(e->SetProperty(kIdNominalRates, rates), core::kResultBadArgument);
    // The stored view is one more than the value sent, as the row above shows with 2 becoming 3.
    // SetProperty accepts the 3, and the refusal comes only when Process uses it.
    int32_t view = 3;  // vectorView 4: every later Process refuses
    Stream s(64, 48);
    ASSERT_EQ(e->SetFormat(Format(64, 48)), core::kResultDone);
    ASSERT_EQ(Configure(*e, 0), core::kResultDone);
    ASSERT_EQ(e->SetProperty(kIdVectorView, &view), core::kResultDone);
    s.Next();
    ASSERT_EQ(e->Begin(s.list), core::kResultDone);
    EXPECT_EQ(e->Process(s.list, s.out), core::kResultBadArgument);
    // A refused Process uses up no output: both outputs of rate mode 0 are still due.
    EXPECT_EQ(e->OutputsDue(), 2);
}

// The first input still runs with a fixed margin of 16 rows at top and bottom. The measured bars,
// 40 rows above and 44 below, reach the estimator with the second input, making the area rows 40
// to 196.
TEST(TemporalEnhancerTest, BlackBordersNarrowTheEstimationArea) {
    constexpr int32_t kW = 320;
    constexpr int32_t kH = 240;
    EnhancerPtr e = MakeEnhancer();
    Stream s(kW, kH);
    // Both buffers need the bars, because rotation makes each of them the newest in turn.
    for (int32_t k = 0; k < 2; ++k) {
        CImageBuffer* p = s.list.images[k];
        for (int32_t y = 0; y < kH; ++y) {
            std::memset(p->planeY + y * kW, y < 40 || y >= kH - 44 ? 16 : 128, kW);
        }
    }
    ASSERT_EQ(e->SetFormat(Format(kW, kH)), core::kResultDone);
    ASSERT_EQ(Configure(*e, 0), core::kResultDone);
    RunInput(*e, s);
    EstimatorParams p = e->LastEstimatorParams();
    EXPECT_EQ(p.areaLeft, 0);
    EXPECT_EQ(p.areaTop, 16);
    EXPECT_EQ(p.areaRight, kW);
    EXPECT_EQ(p.areaBottom, kH - 16);
    EXPECT_EQ(p.smoothVectors, 1);
    EXPECT_EQ(p.penaltyZero, 256);
    EXPECT_EQ(p.callerWords[1], kH);
    RunInput(*e, s);
    // The parameters were copied out, so they have to be read again after the second input.
    p = e->LastEstimatorParams();
    EXPECT_EQ(p.areaTop, 40);
    EXPECT_EQ(p.areaBottom, kH - 44);
    EXPECT_EQ(p.areaLeft, 0);
    EXPECT_EQ(p.areaRight, kW);
}

TEST(TemporalEnhancerTest, GreyBorderColumnsAndTheRowLimit) {
    // A grey left strip (luma 30) lifts the column threshold; a frame that is black from top to
    // bottom keeps the previous borders.
    BorderDetector d;
    constexpr int32_t kW = 128;
    constexpr int32_t kH = 96;
    std::vector<uint8_t> luma(kW * kH, 128);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < 12; ++x) luma[y * kW + x] = 30;
    }
    d.SetFormat(kW, kH, kW);
    // Both the current and the previous left border start at 0, so the 12 found below comes from
    // this one detection and not from an earlier state.
    d.previousBorder[kBorderLeft] = d.border[kBorderLeft] = 0;
    d.DetectBorders(luma.data());
    EXPECT_EQ(d.border[kBorderTop], 0);
    EXPECT_EQ(d.border[kBorderBottom], 0);
    EXPECT_EQ(d.border[kBorderLeft], 12);
    EXPECT_EQ(d.border[kBorderRight], 0);
    std::vector<uint8_t> black(kW * kH, 0);
    d.DetectBorders(black.data());
    EXPECT_EQ(d.border[kBorderTop], 0);  // every examined row was black: the previous border stays
    // The black frame leaves the left border at the 12 found in the first picture; it is neither
    // widened nor reset.
    EXPECT_EQ(d.border[kBorderLeft], 12);
}

// Rate mode 1 normally gives three outputs per input. Once the limit is exceeded, an input gives a
// single output at position 0, the older picture, and nothing is interpolated.
TEST(TemporalEnhancerTest, TimeLimitRepeatsTheOlderPicture) {
    EnhancerPtr e = MakeEnhancer();
    Stream s(160, 120);
    ASSERT_EQ(e->SetFormat(Format(160, 120)), core::kResultDone);
    ASSERT_EQ(Configure(*e, 1), core::kResultDone);
    int32_t limit = 0;  // the default never repeats
    ASSERT_EQ(e->SetProperty(kTimeLimitId, &limit), core::kResultDone);
    RunInput(*e, s);
    EXPECT_EQ(RunInput(*e, s).size(), 3u);
    EXPECT_FALSE(e->RepeatOnly());
    // This comes to 1'000'000, just above three picture intervals of 333'333.
    limit = 3 * 333'333 + 1;
    ASSERT_EQ(e->SetProperty(kTimeLimitId, &limit), core::kResultDone);
    EXPECT_EQ(RunInput(*e, s), (std::vector<int32_t>{0}));  // the next frame boundary applies the limit
    EXPECT_TRUE(e->RepeatOnly());
    EXPECT_EQ(e->OutputStats().repeated, 3);  // the first input's two repeats, then this one
}

TEST(TemporalEnhancerTest, MissingChildrenAndFailedFormatsAnswerOutOfMemory) {
    // Every allocation of the construction fails in turn: a made enhancer either works or refuses.
    int32_t refusedChildren = 0;
    for (ULONG n = 1; n <= 24; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        // The failure is armed only around the construction. It has to be cleared before the
        // pictures are allocated and SetFormat runs, or a high n would strike there instead.
        PoolStats::failNth(n, core::kEffectsPoolTag);
        EnhancerPtr e = MakeEnhancer();
        PoolStats::clearFailures();
        // When the enhancer's own allocation fails there is no object to test.
        if (e == nullptr) continue;
        Stream s(64, 48);
        const core::ComponentResult r = e->SetFormat(Format(64, 48));
        (void)Configure(*e, 0);
        s.Next();
        // A missing child makes the enhancer unusable for good: SetFormat, Begin and Process all
        // answer out of memory, even though memory is available again.
        if (e->Estimator() == nullptr || e->Interpolator() == nullptr) {
            ++refusedChildren;
            EXPECT_EQ(r, core::kResultOutOfMemory);
            EXPECT_EQ(e->Begin(s.list), core::kResultOutOfMemory);
            EXPECT_EQ(e->Process(s.list, s.out), core::kResultOutOfMemory);
        } else if (e->Failed()) {
            EXPECT_EQ(e->Begin(s.list), core::kResultOutOfMemory);
        } else {
            EXPECT_EQ(r, core::kResultDone);
            EXPECT_EQ(e->Begin(s.list), core::kResultDone);
        }
    }
    // Exactly two of the failing positions leave a child pointer null. The loop runs to 24 so that
    // later positions also cover constructions in which no child is missing.
    EXPECT_EQ(refusedChildren, 2);

    // A failed allocation inside SetFormat: refused, not streaming, and the next SetFormat retries.
    int32_t refusedFormats = 0;
    for (ULONG n = 1; n <= 8; ++n) {
        SCOPED_TRACE(testing::Message() << "format allocation " << n);
        EnhancerPtr e = MakeEnhancer();
        // The pictures and the settings come before the failure is armed, so the counted
        // allocations are those of SetFormat alone.
        Stream s(64, 48);
        ASSERT_EQ(Configure(*e, 0), core::kResultDone);
        PoolStats::failNth(n, core::kEffectsPoolTag);
        const core::ComponentResult r = e->SetFormat(Format(64, 48));
        PoolStats::clearFailures();
        s.Next();
        if (r != core::kResultDone) {
            ++refusedFormats;
            EXPECT_EQ(r, core::kResultOutOfMemory);
            // Unlike a missing child this state can be repaired: the enhancer reports that it has
            // no format, and the same SetFormat succeeds once memory is back. The rate settings
            // made earlier still hold, so Configure is not repeated.
            EXPECT_EQ(e->Begin(s.list), core::kResultNoFormat);
            ASSERT_EQ(e->SetFormat(Format(64, 48)), core::kResultDone);
        }
        EXPECT_EQ(e->Begin(s.list), core::kResultDone);
        EXPECT_EQ(e->Process(s.list, s.out), core::kResultDone);
    }
    EXPECT_GE(refusedFormats, 2);  // the estimator's buffers and the interpolator's work space
}

// Two inputs run before counting starts: the first only repeats the newest picture, and the second
// is the first to interpolate. The vector that RunInput fills comes from the ordinary heap and
// does not count.
TEST(TemporalEnhancerTest, NothingIsAllocatedPerFrame) {
    EnhancerPtr e = MakeEnhancer();
    Stream s(160, 120);
    ASSERT_EQ(e->SetFormat(Format(160, 120)), core::kResultDone);
    ASSERT_EQ(Configure(*e, 1), core::kResultDone);
    RunInput(*e, s);
    RunInput(*e, s);
    PoolStats::resetAllocationCounter();
    for (int k = 0; k < 6; ++k) RunInput(*e, s);
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
    // Without this the test could pass on repeated pictures alone and never reach the
    // interpolation path.
    EXPECT_GT(e->OutputStats().interpolated, 0);
}

TEST(TemporalEnhancerTest, InfoAndTuningReads) {
    EnhancerPtr e = MakeEnhancer();
    core::ComponentInfo info{};
    ASSERT_EQ(e->GetInfo(info), core::kResultDone);
    EXPECT_GT(std::strlen(info.name), 0u);
    EXPECT_EQ(info.revisionMajor, 2);
    EXPECT_EQ(info.revisionMinor, 1);
    int32_t pull = -1;
    // The result is the same before and after unlocking, so the written value is the only sign: it
    // stays at -1 while locked and becomes 100 afterwards.
    EXPECT_EQ(e->GetSideData(kEnhancerSidePullFactor, &pull, 4), core::kResultNothingDone);
    EXPECT_EQ(pull, -1);  // locked: nothing written
    MotionStats stats{};
    EXPECT_EQ(e->GetData(kMotionStatsId, &stats, sizeof(stats)), core::kResultNotSupported);
    Unlock(*e);
    EXPECT_EQ(e->GetSideData(kEnhancerSidePullFactor, &pull, 4), core::kResultNothingDone);
    EXPECT_EQ(pull, 100);
    int32_t maxLevel = 0;
    ASSERT_EQ(e->GetMaxLevel(maxLevel), core::kResultDone);
    EXPECT_EQ(maxLevel, 5);
}

}  // namespace
}  // namespace driver::interp
