// Component base: format checks, level, property batches, output bookkeeping and time stamps.
#include "driver/media/video_component.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

// Exercises the bookkeeping of CVideoComponent through a minimal derived class that produces no
// pixels. TestComponent follows the contract of a real stage: it calls the base operation first,
// adds its own effect only when the base answers kResultDone, and counts down outputsDue after
// each successful Process. Frames supplies a matching pair of input records and an output record.
// The tests follow the order SetFormat, settings, Begin, then Process until drained, and also
// check the answers given when a step is left out or an argument is bad.
constexpr uint32_t kSettingsId = 4242;

// Smallest concrete component: accepts kSettingsId as its settings and exposes the knobs the owners vary.
class TestComponent : public CVideoComponent {
  public:
    explicit TestComponent(int32_t outputs = 1, int32_t maxLevel = 0, bool* destroyed = nullptr)
        : maxLevel_(maxLevel), destroyed_(destroyed) {
        // Set in the body because outputsPerInput belongs to the base, whose constructor takes no
        // arguments.
        outputsPerInput = outputs;
    }
    ~TestComponent() override {
        if (destroyed_ != nullptr) *destroyed_ = true;
    }

    ComponentResult SetProperty(uint32_t id, void* data) override {
        const ComponentResult r = CVideoComponent::SetProperty(id, data);
        // Identifier 0 passes the base check but names no property, so it is not recorded. A batch
        // stops here too, since the base answers kResultNotHandled for it after sending each entry
        // back through this override.
        if (r != kResultDone || id == 0) return r;
        applied.push_back(id);
        if (id == kSettingsId) configured = true;
        return kResultDone;
    }
    ComponentResult GetMaxLevel(int32_t& out) override {
        out = maxLevel_;
        return kResultDone;
    }
    ComponentResult GetFrameRequirements(int32_t (&req)[3]) override {
        // The base refuses an unconfigured component; its answer is passed on and the test values
        // are written only over a successful result.
        const ComponentResult r = CVideoComponent::GetFrameRequirements(req);
        if (r == kResultDone) {
            req[1] = older;
            req[2] = timeIndex;
        }
        return r;
    }
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override {
        const ComponentResult r = CVideoComponent::Process(frames, out);
        // Counting down only on success keeps an output owed after a refusal, so the caller can
        // try again with a better buffer.
        if (r == kResultDone) --outputsDue;
        return r;
    }
    ComponentResult GetInfo(ComponentInfo& out) override {
        return WriteInfo(out, infoName.c_str(), "-", 1, 0);
    }

    void configure() {
        // Only a non-null address is needed; the value is not read.
        int dummy = 0;
        ASSERT_EQ(SetProperty(kSettingsId, &dummy), kResultDone);
    }
    // These accessors open the protected base state to the tests, so that stored values can be
    // checked apart from the answers of the public operations.
    int32_t due() const { return outputsDue; }
    int32_t storedLevel() const { return level; }
    int32_t storedRate() const { return rateNumerator; }
    bool isConfigured() const { return configured; }
    bool isRunning() const { return running; }
    bool isDirectCopy() const { return directCopy; }

    std::vector<uint32_t> applied;
    int32_t older = 0;
    int32_t timeIndex = 0;
    std::string infoName = "I";

  private:
    int32_t maxLevel_;
    bool* destroyed_;
};

constexpr VideoFormat kFormat{PixelPlanar420, 16, 8, 16, 30, 1, 0};

// Two records of the format's shape; no pixels needed for the bookkeeping.
struct Frames {
    // The list points at members of the same object, so a copied Frames would still refer to the
    // pictures of the original.
    CImageBuffer newest, older, out;
    FrameList list;
    Frames() {
        for (CImageBuffer* p : {&newest, &older, &out}) {
            p->pixelType = PixelPlanar420;
            p->width = 16;
            p->height = 8;
            p->stride = 16;
        }
        // The two times lie 333,333 ticks apart, one input interval at 30/1, with the newest
        // picture in slot 0.
        newest.time = 1'000'000;
        older.time = 666'667;
        list.images[0] = &newest;
        list.images[1] = &older;
        list.count = 2;
    }
};

// Pins the answers of a component that has had no calls. The missing format is reported before the
// missing settings, but GetOutputPhase and GetFrameRequirements look only at the settings and so
// answer kResultNotConfigured.
TEST(VideoComponent, InitialStateAndDefaults) {
    TestComponent c;
    Frames f;
    VideoFormat fmt{};
    // Starts at -1 so that the 0 written by GetLevel can be told from an untouched variable.
    int32_t v = -1;
    int32_t req[3];
    EXPECT_EQ(c.GetFormat(fmt), kResultNoFormat);
    EXPECT_EQ(c.GetOutputFormat(fmt), kResultNoFormat);
    EXPECT_EQ(c.Begin(f.list), kResultNoFormat);
    EXPECT_EQ(c.Process(f.list, f.out), kResultNoFormat);
    EXPECT_EQ(c.GetOutputPhase(v), kResultNotConfigured);
    EXPECT_EQ(c.GetFrameRequirements(req), kResultNotConfigured);
    EXPECT_EQ(c.GetLevel(v), kResultDone);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(c.IsDrained());
    EXPECT_EQ(c.GetRateFactor(), 1000);
    EXPECT_EQ(c.GetMaxRateFactor(), 1000);
    EXPECT_EQ(c.OnFrameDone(), kResultNotSupported);
    EXPECT_EQ(c.GetCapabilities(1, &v), kResultNotSupported);
    EXPECT_EQ(c.GetDefaults(1, &v), kResultNotSupported);
    EXPECT_EQ(c.GetData(1, &v, 4), kResultNotSupported);
    EXPECT_EQ(c.SetSideData(6, nullptr, 0), kResultNotSupported);
    EXPECT_EQ(c.GetSideData(0, &v, 0), kResultNotSupported);
    EXPECT_EQ(c.Reserved10(), kResultDone);
    EXPECT_EQ(c.Reserved11(), kResultDone);
    EXPECT_EQ(c.GetProperty(1, nullptr), kResultBadArgument);
    EXPECT_EQ(c.GetProperty(1, &v), kResultDone);
    EXPECT_EQ(c.SetDirectCopy(true), kResultDone);
    EXPECT_TRUE(c.isDirectCopy());
}

TEST(VideoComponent, SetFormatValidation) {
    struct Case {
        const char* what;
        VideoFormat format;
        ComponentResult expect;
    };
    // Each refused row spoils one field of a valid format, so a failure points to a single check.
    const Case cases[] = {
        {"valid 4:2:0", kFormat, kResultDone},
        {"valid 4:2:2", {PixelPlanar422, 16, 8, 20, 15, 2, 4}, kResultDone},
        {"width 0", {PixelPlanar420, 0, 8, 16, 30, 1, 0}, kResultBadArgument},
        {"height 0", {PixelPlanar420, 16, 0, 16, 30, 1, 0}, kResultBadArgument},
        {"stride < width", {PixelPlanar420, 16, 8, 15, 30, 1, 0}, kResultBadArgument},
        {"denominator 0", {PixelPlanar420, 16, 8, 16, 30, 0, 0}, kResultBadArgument},
        {"numerator < 0", {PixelPlanar420, 16, 8, 16, -1, 1, 0}, kResultBadArgument},
        {"packed", {PixelYuy2, 16, 8, 16, 30, 1, 0}, kResultBadArgument},
        {"4:4:4", {PixelPlanar444, 16, 8, 16, 30, 1, 0}, kResultBadArgument},
        {"code 5", {PixelPlanar420, 16, 8, 16, 30, 1, 5}, kResultBadArgument},
        {"code -1", {PixelPlanar420, 16, 8, 16, 30, 1, -1}, kResultBadArgument},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new component per case makes GetFormat prove that a refused format left nothing
        // stored.
        TestComponent c;
        EXPECT_EQ(c.SetFormat(k.format), k.expect);
        VideoFormat got{};
        EXPECT_EQ(c.GetFormat(got), k.expect == kResultDone ? kResultDone : kResultNoFormat);
        if (k.expect == kResultDone) {
            // Comparing bytes works because the struct is seven int32 without padding.
            EXPECT_EQ(std::memcmp(&got, &k.format, sizeof got), 0);
        }
        EXPECT_FALSE(c.isConfigured());
    }
    TestComponent c;
    // A numerator of 0 is accepted, unlike -1, but is stored as 1 so that later divisions by the
    // rate are possible.
    ASSERT_EQ(c.SetFormat({PixelPlanar420, 16, 8, 16, 0, 1, 0}), kResultDone);
    EXPECT_EQ(c.storedRate(), 1);
}

// With a format but no settings, the operations that need both get past the format check and stop
// at the settings.
TEST(VideoComponent, UnconfiguredAnswersNine) {
    TestComponent c;
    Frames f;
    ASSERT_EQ(c.SetFormat(kFormat), kResultDone);
    VideoFormat fmt{};
    int32_t v = 0, req[3];
    EXPECT_EQ(c.Begin(f.list), kResultNotConfigured);
    EXPECT_EQ(c.Process(f.list, f.out), kResultNotConfigured);
    EXPECT_EQ(c.GetOutputFormat(fmt), kResultNotConfigured);
    EXPECT_EQ(c.GetOutputPhase(v), kResultNotConfigured);
    EXPECT_EQ(c.GetFrameRequirements(req), kResultNotConfigured);
}

// A value out of range is answered with kResultBadArgument and still changes the level: with a
// maximum of 3, asking for 4 stores 3.
TEST(VideoComponent, SetLevelClamps) {
    TestComponent c(1, 3);
    int32_t v = -1;
    EXPECT_EQ(c.SetLevel(-1), kResultBadArgument);
    EXPECT_EQ(c.storedLevel(), 0);
    EXPECT_EQ(c.SetLevel(2), kResultDone);
    EXPECT_EQ(c.GetLevel(v), kResultDone);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(c.SetLevel(4), kResultBadArgument);
    EXPECT_EQ(c.storedLevel(), 3);
}

TEST(VideoComponent, SetPropertyAndBatches) {
    TestComponent c;
    EXPECT_EQ(c.SetProperty(5, nullptr), kResultBadArgument);
    EXPECT_EQ(c.SetProperty(0, nullptr), kResultDone);
    int a = 1, b = 2, d = 3;
    // The null data of entry 12 ends the batch, so 13 is not applied even though it is valid.
    PropertyBatchEntry batch[] = {{11, &a}, {12, nullptr}, {13, &b}, {0, nullptr}};
    EXPECT_EQ(c.SetProperty(kPropertyBatchId, batch), kResultNotHandled);
    EXPECT_EQ(c.applied, (std::vector<uint32_t>{11}));
    // Here id 0 ends the batch although its data is set, so 24 is not reached. The settings entry
    // in the middle configures the component, which shows that entries go through the derived
    // override.
    PropertyBatchEntry full[] = {{21, &a}, {kSettingsId, &b}, {23, &d}, {0, &d}, {24, &a}};
    c.applied.clear();
    EXPECT_EQ(c.SetProperty(kPropertyBatchId, full), kResultNotHandled);
    EXPECT_EQ(c.applied, (std::vector<uint32_t>{21, kSettingsId, 23}));
    EXPECT_TRUE(c.isConfigured());
}

TEST(VideoComponent, BeginChecksItsInput) {
    TestComponent c(2);
    ASSERT_EQ(c.SetFormat(kFormat), kResultDone);
    c.configure();
    {
        Frames f;
        // Two older pictures plus the newest make three, and the list holds two.
        c.older = 2;  // needs three pictures
        EXPECT_EQ(c.Begin(f.list), kResultTooFewFrames);
        c.older = 1;
        EXPECT_EQ(c.Begin(f.list), kResultDone);
        // Begin loads the counter with the two outputs per input given to the constructor.
        EXPECT_EQ(c.due(), 2);
        EXPECT_TRUE(c.isRunning());
        EXPECT_EQ(c.Reset(), kResultDone);
        EXPECT_FALSE(c.isRunning());
        EXPECT_EQ(c.due(), 0);
        // Back to needing the newest picture alone, so the cases below fail only for the field
        // they spoil.
        c.older = 0;
    }
    struct Case {
        const char* what;
        void (*spoil)(Frames&);
        ComponentResult expect;
    };
    // Size and type are compared for the newest picture only, which is why an older picture of
    // another width still passes. Layouts 0 to 3 are accepted.
    const Case cases[] = {
        {"no newest", [](Frames& f) { f.list.images[0] = nullptr; }, kResultTooFewFrames},
        {"empty list", [](Frames& f) { f.list.count = 0; }, kResultTooFewFrames},
        {"width", [](Frames& f) { f.newest.width = 18; }, kResultInputMismatch},
        {"height", [](Frames& f) { f.newest.height = 6; }, kResultInputMismatch},
        {"type", [](Frames& f) { f.newest.pixelType = PixelPlanar422; }, kResultInputMismatch},
        {"layout 4", [](Frames& f) { f.newest.layout = 4; }, kResultBadArgument},
        {"layout -1", [](Frames& f) { f.newest.layout = -1; }, kResultBadArgument},
        {"layout 3", [](Frames& f) { f.newest.layout = 3; }, kResultDone},
        {"older differs", [](Frames& f) { f.older.width = 2; }, kResultDone},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Frames f;
        k.spoil(f);
        EXPECT_EQ(c.Begin(f.list), k.expect);
        // Process repeats the input checks of Begin, so it gives the same refusal; in the accepted
        // cases Begin has just made two outputs due.
        EXPECT_EQ(c.Process(f.list, f.out), k.expect == kResultDone ? kResultDone : k.expect);
        // Clears the running state so that no case inherits outputs from the one before.
        EXPECT_EQ(c.Reset(), kResultDone);
    }
}

// Follows one input through all its outputs. With three outputs the phase step is 1000 / 3 = 333,
// so the second output lies 333,333 * 333 / 1000 = 110,999 ticks after the chosen picture: 666,667
// + 110,999 = 777,666. Both divisions round down.
TEST(VideoComponent, OutputsAndTimesOfOneInput) {
    struct Case {
        int32_t outputs;
        int32_t timeIndex;
        std::vector<int64_t> times;
        std::vector<int32_t> phases;
    };
    // Interval at 30/1 is 333,333 ticks.
    const Case cases[] = {
        {1, 0, {1'000'000}, {0}},
        {2, 0, {1'000'000, 1'166'666}, {0, 500}},
        {3, 1, {666'667, 777'666, 888'666}, {0, 333, 666}},
        {2, 5, {1'000'000, 1'166'666}, {0, 500}},  // index beyond the list: the newest picture's time
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.outputs << " outputs, index " << k.timeIndex);
        TestComponent c(k.outputs);
        ASSERT_EQ(c.SetFormat(kFormat), kResultDone);
        c.configure();
        c.timeIndex = k.timeIndex;
        Frames f;
        f.out.pixelType = PixelPlanar420;
        ASSERT_EQ(c.Begin(f.list), kResultDone);
        for (size_t i = 0; i < k.times.size(); ++i) {
            int32_t phase = -1;
            // The phase is read before Process because Process counts the output as done and so
            // moves the phase on.
            ASSERT_EQ(c.GetOutputPhase(phase), kResultDone);
            EXPECT_EQ(phase, k.phases[i]);
            EXPECT_FALSE(c.IsDrained());
            ASSERT_EQ(c.Process(f.list, f.out), kResultDone);
            EXPECT_EQ(f.out.time, k.times[i]) << "output " << i;
        }
        EXPECT_TRUE(c.IsDrained());
        // Cleared so that the check below can show that a drained component leaves the time stamp
        // alone.
        f.out.time = 0;
        EXPECT_EQ(c.Process(f.list, f.out), kResultPassThrough);
        EXPECT_EQ(c.due(), 0);
        EXPECT_EQ(f.out.time, 0);
        EXPECT_EQ(c.GetRateFactor(), k.outputs * 1000);
        VideoFormat outFormat{};
        ASSERT_EQ(c.GetOutputFormat(outFormat), kResultDone);
        // The rate grows with the outputs: three per input turn 30 into 90 over the same
        // denominator.
        EXPECT_EQ(outFormat.rateNumerator, 30 * k.outputs);
        EXPECT_EQ(outFormat.formatCode, 0);
    }
}

TEST(VideoComponent, ProcessRefusesMismatchedOutputAndIdleComponents) {
    TestComponent c(1);
    ASSERT_EQ(c.SetFormat({PixelPlanar420, 16, 8, 16, 30, 1, 3}), kResultDone);
    c.configure();
    Frames f;
    EXPECT_EQ(c.Process(f.list, f.out), kResultPassThrough);  // not running
    ASSERT_EQ(c.Begin(f.list), kResultDone);
    f.out.width = 8;
    EXPECT_EQ(c.Process(f.list, f.out), kResultOutputMismatch);
    // A refused output is still due, so the same input can be finished once the buffer is right.
    EXPECT_EQ(c.due(), 1);
    // Width is restored first, so the next refusal can come only from the pixel type.
    f.out.width = 16;
    f.out.pixelType = PixelPlanar422;
    EXPECT_EQ(c.Process(f.list, f.out), kResultOutputMismatch);
    f.out.pixelType = PixelPlanar420;
    EXPECT_EQ(c.Process(f.list, f.out), kResultDone);
}

TEST(VideoComponent, ValidateRegion) {
    TestComponent c;
    ASSERT_EQ(c.SetFormat(kFormat), kResultDone);
    struct Case {
        int32_t index;
        ImageRect rect;
        ComponentResult expect;
    };
    // A rectangle may touch the far edges, as 4 + 12 = 16 and 2 + 6 = 8 do. The last row adds 1 to
    // the largest int32, which is refused only because the sum is made in 64 bits.
    const Case cases[] = {
        {0, {0, 0, 16, 8}, kResultDone},        {1, {4, 2, 12, 6}, kResultDone},
        {2, {0, 0, 4, 4}, kResultBadArgument},  {0, {1, 0, 16, 8}, kResultBadArgument},
        {0, {0, 1, 16, 8}, kResultBadArgument}, {0, {-1, 0, 4, 4}, kResultBadArgument},
        {0, {0, 0, -1, 4}, kResultBadArgument}, {0, {0x7FFFFFFF, 0, 1, 1}, kResultBadArgument},
    };
    for (const Case& k : cases) {
        // The marker 99 shows that a refusal does not write the output; on success both indexes
        // yield 0.
        int32_t out = 99;
        EXPECT_EQ(c.ValidateRegion(k.index, k.rect, out), k.expect) << k.index << " " << k.rect.x;
        EXPECT_EQ(out, k.expect == kResultDone ? 0 : 99);
    }
}

TEST(VideoComponent, PoolLifeThroughDeleteThis) {
    const auto mark = platform::kernel::PoolStats::mark();
    bool destroyed = false;
    TestComponent* c = PoolNew<TestComponent>(1, 0, &destroyed);
    ASSERT_NE(c, nullptr);
    // One block is outstanding after PoolNew, which shows that the pool counts it, so the empty
    // list after DeleteThis means that it was returned.
    EXPECT_EQ(platform::kernel::PoolStats::leaksSince(mark).size(), 1u);
    CVideoComponent* base = c;
    // After this call c and base dangle; only the flag outside the object may be read.
    base->DeleteThis(kDeleteFreeMemory);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(platform::kernel::PoolStats::leaksSince(mark).empty());

    // Without bit 0 the object is destroyed and its memory stays with the owner.
    alignas(TestComponent) unsigned char storage[sizeof(TestComponent)];
    // Cleared again so that the second destruction is the one observed.
    destroyed = false;
    CVideoComponent* inPlace = new (storage) TestComponent(1, 0, &destroyed);
    inPlace->DeleteThis(0);
    EXPECT_TRUE(destroyed);

    // PoolNew has to answer null when its allocation fails, without constructing anything.
    platform::kernel::PoolStats::failNth(1, kEffectsPoolTag);
    EXPECT_EQ(PoolNew<TestComponent>(), nullptr);
    // The failure setting lives outside this test and would otherwise carry over to later ones.
    platform::kernel::PoolStats::clearFailures();
}

TEST(VideoComponent, InfoTextsAreCopiedOnlyWhenTheyFit) {
    TestComponent c;
    ComponentInfo info{};
    ASSERT_EQ(c.GetInfo(info), kResultDone);
    EXPECT_STREQ(info.name, "I");
    EXPECT_STREQ(info.description, "-");
    EXPECT_EQ(info.revisionMajor, 1);
    EXPECT_EQ(info.revisionMinor, 0);
    ComponentInfo longInfo{};
    // 254 characters and the terminator fill the 255 bytes of the name exactly.
    c.infoName = std::string(254, 'n');
    ASSERT_EQ(c.GetInfo(longInfo), kResultDone);
    EXPECT_EQ(std::string(longInfo.name), c.infoName);
    ComponentInfo tooLong{};
    c.infoName = std::string(255, 'n');
    // One character more and the name is left out rather than cut, while the call still succeeds.
    // The zeroed struct makes the skipped copy visible as an empty string.
    ASSERT_EQ(c.GetInfo(tooLong), kResultDone);
    EXPECT_EQ(tooLong.name[0], '\0');
}

}  // namespace
}  // namespace driver::core
