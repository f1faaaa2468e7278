// Parameter and frame-rate components: deferred blocks, levels, labels, cadences and time stamps.
#include "driver/interp/frame_rate_component.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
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
using core::VideoFormat;

// The smallest concrete frame-rate component: a Process that follows the derived-class contract and
// records what each output got.
class TestRate : public CFrameRateComponent {
  public:
    core::ComponentResult GetInfo(core::ComponentInfo& out) override {
        return WriteInfo(out, "T", "-", 0, 0);
    }
    // The base class goes first, and any result but done returns before something is recorded. The
    // phase must be read before AdvanceCadence moves the counter on. Taking one off outputsDue is
    // left to the derived class; without it the loops that wait for IsDrained would not end.
    core::ComponentResult Process(const FrameList& frames, CImageBuffer& out) override {
        const core::ComponentResult r = CFrameRateComponent::Process(frames, out);
        if (r != core::kResultDone) return r;
        // If GetOutputPhase wrote nothing, the -1 would show up in the recorded phases.
        int32_t phase = -1;
        (void)GetOutputPhase(phase);
        phases.push_back(phase);
        AdvanceCadence();
        --outputsDue;
        return core::kResultDone;
    }
    // Notes the index before passing it on, so the record keeps the order of application. The
    // kBoundaryApplied call arrives here too.
    void ApplyParamBlock(int32_t index) override {
        applied.push_back(index);
        CFrameRateComponent::ApplyParamBlock(index);
    }
    // Test access to the parameter-component layer.
    void SetTimestampMode(bool on) { timestampMode = on; }
    void SetCadence(int32_t c) { cadenceCounter = c; }
    // Opens the block layout call to the tests, which replace the component's layout with their
    // own sizes and moments.
    core::ComponentResult Layout(int32_t count, const ParamBlockDescriptor* d) {
        return SetBlockLayout(count, d);
    }
    void Store(int32_t index, const void* data) { StoreBlock(index, data); }

    // Grows by one for each successful Process; tests clear it to look at one input alone.
    std::vector<int32_t> phases;
    std::vector<int32_t> applied;
};

struct DeleteComponent {
    void operator()(core::CVideoComponent* c) const { c->DeleteThis(core::kDeleteFreeMemory); }
};
using RatePtr = std::unique_ptr<TestRate, DeleteComponent>;

// The object comes from the pool, which is why RatePtr gives it back through DeleteThis and not
// through delete.
RatePtr MakeRate() {
    return RatePtr(core::PoolNew<TestRate>());
}

constexpr int32_t kW = 32;
constexpr int32_t kH = 16;

VideoFormat Format(int32_t num, int32_t den = 1) {
    return {core::PixelPlanar420, kW, kH, kW, num, den, 0};
}

// Two pictures of the format, newest first; frees its list.
struct Frames {
    // Both structures start zeroed, and the destructor releases them whatever the test did in
    // between.
    FrameList list{};
    CImageBuffer out{};
    Frames() {
        EXPECT_EQ(FrameList::Allocate(&list, 2, kW, kH, kW, core::PixelPlanar420), core::kResultDone);
        EXPECT_EQ(CImageBuffer::InitAllocate(&out, core::PixelPlanar420, kW, kH, kW), core::kResultDone);
    }
    ~Frames() {
        (void)FrameList::Free(&list);
        (void)CImageBuffer::Release(&out);
    }
    // Entry 0 is the newer picture, so its time comes first.
    void SetTimes(int64_t newest, int64_t older) {
        list.images[0]->time = newest;
        list.images[1]->time = older;
    }
};

// The settings live on this function's stack. A change that waits for a later Begin therefore
// depends on the component having copied them.
core::ComponentResult SetRate(TestRate& c, int32_t mode, int32_t display = 2) {
    RateSettings s{mode, display, 0};
    return c.SetProperty(core::kIdRateSettings, &s);
}

// Runs one input and answers the phases of its outputs.
std::vector<int32_t> RunInput(TestRate& c, Frames& f) {
    // Drops the phases of earlier inputs so the answer covers this one only.
    c.phases.clear();
    EXPECT_EQ(c.Begin(f.list), core::kResultDone);
    // The guard ends the loop if the component does not drain; the longest cadence tested here
    // makes three outputs per input.
    for (int guard = 0; guard < 16 && !c.IsDrained(); ++guard) {
        EXPECT_EQ(c.Process(f.list, f.out), core::kResultDone);
    }
    return c.phases;
}

TEST(FrameRateComponentTest, CadencesGiveCountsAndPhasesPerRateMode) {
    struct Case {
        int32_t mode;
        int32_t level;
        // The inputs run in sequence on one component, and the cadence carries over from one to
        // the next.
        std::vector<std::vector<int32_t>> inputs;  // phases of the outputs of each input
        int32_t rateFactor;
    };
    // Mode 2 makes 2.5 outputs per input, so they lie 0.4 of an input apart: 0, 0.4, 0.8, 1.2 and
    // 1.6 fall as 0, 400, 800 in the first input and 200, 600 in the second. Mode 3 alternates
    // three and two outputs, each group starting again at phase 0.
    const Case cases[] = {
        {0, 5, {{0, 500}, {0, 500}, {0, 500}}, 2000},
        {1, 5, {{0, 333, 666}, {0, 333, 666}}, 3000},
        {2, 5, {{0, 400, 800}, {200, 600}, {0, 400, 800}, {200, 600}}, 2500},
        {3, 5, {{0, 333, 666}, {0, 500}, {0, 333, 666}, {0, 500}}, 3000},
        {10, 5, {{0}, {0}, {0}}, 1000},
        {2, 0, {{0}, {0}}, 2500},  // levels 0 and 2: one output per input whatever the mode
        {1, 2, {{0}, {0}}, 3000},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "rate mode " << tc.mode << " level " << tc.level);
        RatePtr c = MakeRate();
        Frames f;
        ASSERT_EQ(c->SetFormat(Format(25)), core::kResultDone);
        ASSERT_EQ(c->SetLevel(tc.level), core::kResultDone);
        ASSERT_EQ(SetRate(*c, tc.mode), core::kResultDone);
        for (const auto& expected : tc.inputs) {
            EXPECT_EQ(RunInput(*c, f), expected);
        }
        // Mode 3 reports the outputs of the current input; the others the nominal ratio.
        if (tc.mode == 3) {
            // The fourth and last input made two outputs, hence 2 * 1000.
            EXPECT_EQ(c->GetRateFactor(), 2000);
        } else {
            // The factor follows the mode and not the level: mode 2 at level 0 still reports 2500
            // although each input made one output.
            EXPECT_EQ(c->GetRateFactor(), tc.rateFactor);
        }
    }
}

TEST(FrameRateComponentTest, CadenceCounterWrapsAfterTwelveTimesTheOutputRate) {
    RatePtr c = MakeRate();
    Frames f;
    ASSERT_EQ(c->SetFormat(Format(25)), core::kResultDone);
    ASSERT_EQ(SetRate(*c, 0), core::kResultDone);
    // 25 fps doubled is 50 outputs per second, so the counter wraps at 12 * 50 = 600. Two outputs
    // from 598 land exactly on it and give 0.
    c->SetCadence(598);
    EXPECT_EQ(RunInput(*c, f), (std::vector<int32_t>{0, 500}));
    EXPECT_EQ(c->CadenceCounter(), 0);
    EXPECT_EQ(RunInput(*c, f), (std::vector<int32_t>{0, 500}));
    EXPECT_EQ(c->CadenceCounter(), 2);
    // Reset restarts the time bookkeeping, not the cadence.
    EXPECT_EQ(c->Reset(), core::kResultDone);
    EXPECT_EQ(c->CadenceCounter(), 2);
}

TEST(FrameRateComponentTest, OutputFormatTimesAndRequirements) {
    RatePtr c = MakeRate();
    Frames f;
    ASSERT_EQ(c->SetFormat(Format(15)), core::kResultDone);
    int32_t req[3] = {-1, -1, -1};
    // A format alone is not enough; the requirements are available only after the rate settings
    // have arrived.
    EXPECT_EQ(c->GetFrameRequirements(req), core::kResultNotConfigured);
    ASSERT_EQ(SetRate(*c, 1), core::kResultDone);
    VideoFormat out{};
    ASSERT_EQ(c->GetOutputFormat(out), core::kResultDone);
    // Three outputs per input: 15 * 3.
    EXPECT_EQ(out.rateNumerator, 45);
    ASSERT_EQ(c->GetFrameRequirements(req), core::kResultDone);
    EXPECT_EQ(req[0], 1);
    EXPECT_EQ(req[1], 1);
    EXPECT_EQ(req[2], 1);

    // Output times follow the older picture at the cadence's phases (15 fps: 666,666 per input).
    f.SetTimes(2'000'000, 1'000'000);
    int32_t phase = 0;
    EXPECT_EQ(c->GetOutputPhase(phase), core::kResultPassThrough);  // not running
    ASSERT_EQ(c->Begin(f.list), core::kResultDone);
    std::vector<int64_t> times;
    while (!c->IsDrained()) {
        ASSERT_EQ(c->Process(f.list, f.out), core::kResultDone);
        times.push_back(f.out.time);
    }
    // The step comes from the format's rate, 10'000'000 / 15 cut to 666'666, and not from the
    // 1'000'000 between the two pictures. Integer division cuts the later times to 1'221'999 and
    // 1'443'999.
    EXPECT_EQ(times, (std::vector<int64_t>{1'000'000, 1'000'000 + 666'666 * 333 / 1000,
                                           1'000'000 + 666'666 * 666 / 1000}));
    // Once the due outputs are made, a further Process does nothing until the next Begin.
    EXPECT_EQ(c->Process(f.list, f.out), core::kResultPassThrough);
}

TEST(FrameRateComponentTest, TimestampModeFollowsTheInputTimes) {
    RatePtr c = MakeRate();
    Frames f;
    ASSERT_EQ(c->SetFormat(Format(25)), core::kResultDone);
    ASSERT_EQ(SetRate(*c, 0), core::kResultDone);
    // Switched on before the first Begin, so the first input is already timed this way.
    c->SetTimestampMode(true);
    constexpr int64_t T = 50'000'000;
    struct Output {
        int32_t phase;
        int64_t time;
    };
    // Pictures are 400'000 apart and outputs 200'000. Only the first input emits phase 0; for
    // later ones that moment is the older picture's time, already covered by phase 1000 of the
    // input before.
    const std::vector<std::vector<Output>> expected = {
        {{0, T - 400'000}, {500, T - 200'000}, {1000, T}},
        {{500, T + 200'000}, {1000, T + 400'000}},
        {{500, T + 600'000}, {1000, T + 800'000}},
    };
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "input " << k);
        // Each input moves on by exactly one picture interval, so its older time equals the newer
        // time of the previous input.
        const int64_t now = T + static_cast<int64_t>(k) * 400'000;
        f.SetTimes(now, now - 400'000);
        c->phases.clear();
        ASSERT_EQ(c->Begin(f.list), core::kResultDone);
        std::vector<int64_t> times;
        while (!c->IsDrained()) {
            ASSERT_EQ(c->Process(f.list, f.out), core::kResultDone);
            times.push_back(f.out.time);
        }
        // Stops the test on a wrong count, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(c->phases.size(), expected[k].size());
        for (size_t n = 0; n < expected[k].size(); ++n) {
            EXPECT_EQ(c->phases[n], expected[k][n].phase);
            EXPECT_EQ(times[n], expected[k][n].time);
        }
    }
}

TEST(FrameRateComponentTest, RateModesRefusedAboveSixtyFramesPerSecond) {
    RatePtr c = MakeRate();
    ASSERT_EQ(c->SetFormat(Format(90)), core::kResultDone);
    EXPECT_EQ(SetRate(*c, 4), core::kResultBadArgument);
    EXPECT_EQ(SetRate(*c, 11), core::kResultBadArgument);
    EXPECT_EQ(SetRate(*c, 0, 7), core::kResultBadArgument);
    // Mode 10 makes one output per input and is accepted at 90 fps.
    EXPECT_EQ(SetRate(*c, 10), core::kResultDone);

    // A stored conversion mode makes a later format above 60 fps count as not set.
    RatePtr d = MakeRate();
    ASSERT_EQ(d->SetFormat(Format(30)), core::kResultDone);
    ASSERT_EQ(SetRate(*d, 0), core::kResultDone);
    EXPECT_EQ(d->SetFormat(Format(90)), core::kResultBadArgument);
    Frames f;
    // The refused format also discards the 30 fps one set before, so the component is back to
    // having none.
    EXPECT_EQ(d->Begin(f.list), core::kResultNoFormat);
    // The limit is inclusive: 60 fps goes with a conversion mode.
    EXPECT_EQ(d->SetFormat(Format(60)), core::kResultDone);
}

TEST(ParamComponentTest, BlocksApplyAtTheirMoments) {
    RatePtr c = MakeRate();
    Frames f;
    // Block 0 receives the rate settings and block 1 the time limit; block 2 has no property here
    // and is written through Store.
    const ParamBlockDescriptor layout[] = {
        {12, kApplyAtBoundary}, {4, kApplyBeforeProcessing}, {4, kApplyAtOnce}};
    ASSERT_EQ(c->Layout(3, layout), core::kResultDone);
    ASSERT_EQ(c->SetFormat(Format(25)), core::kResultDone);
    ASSERT_EQ(SetRate(*c, 0), core::kResultDone);  // not running: applied at once
    EXPECT_EQ(c->RateMode(), 0);
    ASSERT_EQ(c->Begin(f.list), core::kResultDone);

    // While running: kind 1 waits for the next Begin, kind 2 for the next Process, kind 0 is applied now.
    c->applied.clear();
    ASSERT_EQ(SetRate(*c, 1), core::kResultDone);
    const int32_t limit = 7;
    ASSERT_EQ(c->SetProperty(kTimeLimitId, const_cast<int32_t*>(&limit)), core::kResultDone);
    const int32_t once = 1;
    c->Store(2, &once);
    EXPECT_EQ(c->applied, (std::vector<int32_t>{2}));
    // Both earlier changes are stored by now, but the getters still show the old values.
    EXPECT_EQ(c->RateMode(), 0);
    EXPECT_EQ(c->TimeLimit(), 0);
    // This Process applies the time limit before its work and leaves the rate mode waiting. It
    // also moves the cadence counter to 1, which the count of outputs due at the end relies on.
    ASSERT_EQ(c->Process(f.list, f.out), core::kResultDone);
    EXPECT_EQ(c->TimeLimit(), 7);
    EXPECT_EQ(c->RateMode(), 0);
    // Removes the entry left by the time limit so that only the boundary's calls are compared.
    c->applied.clear();
    ASSERT_EQ(c->Begin(f.list), core::kResultDone);
    EXPECT_EQ(c->RateMode(), 1);
    // The waiting block comes first, then one closing call after the boundary's blocks are in
    // place.
    EXPECT_EQ(c->applied, (std::vector<int32_t>{0, kBoundaryApplied}));
    EXPECT_EQ(c->OutputsDue(), 2);  // the cadence goes on from its counter, mid-way through a group of three
}

TEST(ParamComponentTest, LevelWaitsForTheBoundaryAndIsRangeChecked) {
    RatePtr c = MakeRate();
    Frames f;
    ASSERT_EQ(c->SetFormat(Format(25)), core::kResultDone);
    ASSERT_EQ(SetRate(*c, 0), core::kResultDone);
    ASSERT_EQ(c->Begin(f.list), core::kResultDone);
    ASSERT_EQ(c->SetLevel(3), core::kResultDone);
    int32_t level = -1;
    ASSERT_EQ(c->GetLevel(level), core::kResultDone);
    // GetLevel answers the requested level even while it waits, whereas CurrentLevel answers the
    // one in force.
    EXPECT_EQ(level, 3);
    EXPECT_EQ(c->CurrentLevel(), 5);  // running: still the old level
    // Levels run from 0 to 5. A refused request leaves the waiting 3 untouched, as the next read
    // shows.
    EXPECT_EQ(c->SetLevel(6), core::kResultBadArgument);
    EXPECT_EQ(c->SetLevel(-1), core::kResultBadArgument);
    ASSERT_EQ(c->GetLevel(level), core::kResultDone);
    EXPECT_EQ(level, 3);
    ASSERT_EQ(c->Begin(f.list), core::kResultDone);
    EXPECT_EQ(c->CurrentLevel(), 3);
    // Direct copy waits as well.
    EXPECT_EQ(c->SetDirectCopy(true), core::kResultDone);
    // Accepted but not in force until the Begin below.
    EXPECT_FALSE(c->DirectCopy());
    ASSERT_EQ(c->Begin(f.list), core::kResultDone);
    EXPECT_TRUE(c->DirectCopy());
}

TEST(ParamComponentTest, SplitSettingsPlaceTheLabel) {
    struct Case {
        SplitSettings split;
        bool shown;
        int32_t x, y;
    };
    // Mode 1 shifts only x and mode 2 only y, with 16 as the resting value; centring brings 56 or
    // 48 down to 32. The last row shows that a hidden label is still placed.
    const Case cases[] = {
        {{1, 0, 1, {}}, true, 56, 16}, {{1, 1, 1, {}}, true, 32, 16}, {{2, 1, 1, {}}, true, 16, 32},
        {{2, 0, 1, {}}, true, 16, 48}, {{0, 0, 1, {}}, true, 16, 16}, {{1, 0, 0, {}}, false, 56, 16},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << tc.split.mode << " centred " << int(tc.split.centred));
        RatePtr c = MakeRate();
        Frames f;
        ASSERT_EQ(c->SetFormat(Format(25)), core::kResultDone);
        ASSERT_EQ(SetRate(*c, 0), core::kResultDone);
        // A writable copy, because the case is const and SetProperty takes a plain void pointer;
        // it also serves as the reference for the read-back.
        SplitSettings s = tc.split;
        ASSERT_EQ(c->SetProperty(kSplitSettingsId, &s), core::kResultDone);
        EXPECT_FALSE(c->LabelShown());  // held back until the frame boundary
        ASSERT_EQ(c->Begin(f.list), core::kResultDone);
        EXPECT_EQ(c->LabelShown(), tc.shown);
        EXPECT_EQ(c->LabelX(), tc.x);
        EXPECT_EQ(c->LabelY(), tc.y);
        SplitSettings back{};
        ASSERT_EQ(c->GetProperty(kSplitSettingsId, &back), core::kResultDone);
        // The settings must come back byte for byte, including the members the cases leave zero.
        EXPECT_EQ(std::memcmp(&back, &s, sizeof(s)), 0);
    }
}

TEST(ParamComponentTest, UnlockPairAndFailedLayout) {
    RatePtr c = MakeRate();
    const uint32_t id = 4242;
    // The pointer carries a number, not an address: identifier and value together add up to the
    // unlock constant. The call still answers not handled, so the result does not tell whether the
    // unlock took effect.
    void* value = reinterpret_cast<void*>(static_cast<uintptr_t>(core::kTuningUnlockConstant - id));
    EXPECT_EQ(c->SetProperty(id, value), core::kResultNotHandled);
    EXPECT_TRUE(c->TuningUnlocked());

    // A failed block allocation fails the component for good.
    RatePtr d = MakeRate();
    const ParamBlockDescriptor layout[] = {{12, kApplyAtBoundary}, {4, kApplyAtBoundary}};
    // Counting starts after MakeRate, so two allocations in the layout call succeed before the
    // third is refused.
    platform::kernel::PoolStats::failNth(3, core::kEffectsPoolTag);
    EXPECT_EQ(d->Layout(2, layout), core::kResultOutOfMemory);
    // With failures switched off again, the out-of-memory answers below come from the component's
    // remembered state and not from new allocations.
    platform::kernel::PoolStats::clearFailures();
    EXPECT_TRUE(d->Failed());
    Frames f;
    // SetFormat still works on a failed component; the calls after it do not.
    ASSERT_EQ(d->SetFormat(Format(25)), core::kResultDone);
    EXPECT_EQ(SetRate(*d, 0), core::kResultOutOfMemory);
    EXPECT_EQ(d->Begin(f.list), core::kResultOutOfMemory);
    EXPECT_EQ(d->Process(f.list, f.out), core::kResultOutOfMemory);
    EXPECT_EQ(d->OnFrameDone(), core::kResultOutOfMemory);
    int32_t x = 0;
    EXPECT_EQ(d->GetProperty(core::kIdRateSettings, &x), core::kResultOutOfMemory);
}

}  // namespace
}  // namespace driver::interp
