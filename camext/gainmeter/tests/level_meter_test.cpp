// The level meter's measurement, level formula, mute, block closing and accepted types.
#include <cmath>

#include "meter_fixture.h"
#include "platform/com/ptr.h"
#include "platform/dshow/results.h"

namespace gainmeter::test {
namespace {

// Blocks whose only non-zero value is `peak`, each closed by a loud value that no block counts.
std::vector<uint8_t> blocks8(const std::vector<int>& peaks) {
    // Offers the peak at place 37 of 100 and then a closing value, so a list of three peaks gives
    // 303 bytes and three closed blocks.
    std::vector<uint8_t> out;
    for (int peak : peaks) {
        std::vector<uint8_t> block(100, 128);
        // Unsigned 8-bit samples rest at 128, so a peak of 128 becomes byte 0. Above the middle
        // the largest distance is 127 (byte 255).
        block[37] = static_cast<uint8_t>(128 - peak);  // the negative side reaches 128
        out.insert(out.end(), block.begin(), block.end());
        // Byte 0 lies 128 away from the middle. If the closing value were counted, every block's
        // peak would read 128 and the expected levels would not come out.
        out.push_back(0);  // closes the block
    }
    return out;
}
std::vector<int16_t> blocks16(const std::vector<int>& peaks) {
    std::vector<int16_t> out;
    for (int peak : peaks) {
        std::vector<int16_t> block(100, 0);
        // Place 99 is the last counted one, so a block that closed one value early would miss its
        // peak.
        block[99] = static_cast<int16_t>(-peak);
        out.insert(out.end(), block.begin(), block.end());
        out.push_back(-32768);
    }
    return out;
}

// An empty buffer must pass through Transform without disturbing the level, and a null result
// pointer is refused with an error code.
TEST_F(MeterTest, FreshFilterAnswersZeroAndNullPointerIsRefused) {
    EXPECT_EQ(level(), 0);
    EXPECT_EQ(filter_->GetLevel(nullptr), E_POINTER);
    setBits(16);
    feed({});
    EXPECT_EQ(level(), 0);
}

struct FormulaCase {
    int bits;
    int meanPeak;
    LONG level;
};

// The cases sit on both sides of a truncation step. For 8 bits, 62 / 256 * 9 + 1 = 3.180 and 100 *
// log10 of it is 50.2, giving 50, while 61 gives 49.8 and so 49. The loudest block, 128 / 256 * 9
// + 1 = 5.5, gives 74, so the scale does not reach 100.
TEST_F(MeterTest, LevelFollowsTheMeanBlockPeak) {
    const FormulaCase cases[] = {
        {8, 0, 0},       {8, 62, 50},     {8, 61, 49},     {8, 128, 74},    {8, 127, 73}, {16, 0, 0},
        {16, 15746, 50}, {16, 15745, 49}, {16, 32735, 74}, {16, 32768, 74}, {16, 170, 1}, {16, 169, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit peak " << c.meanPeak);
        // A new filter for each case, so neither blocks nor the last level carry over. The calls
        // stay paired with the framework's own SetUp before and TearDown after the body.
        TearDown();
        SetUp();
        setBits(c.bits);
        // Three blocks are the fewest that make GetLevel compute, and equal peaks make the mean
        // equal to the case's value.
        std::vector<int> peaks(3, c.meanPeak);
        if (c.bits == 8)
            feed(blocks8(peaks));
        else
            feed16(blocks16(peaks));
        EXPECT_EQ(level(), c.level);
        EXPECT_EQ(LevelMeterFilter::LevelOf(c.meanPeak, c.bits), c.level);
    }
}

// Four blocks show that the divisor is the count of closed blocks. 16000 gives 3.197 and level 50;
// dividing the same sum by three would give 21333 and level 59.
TEST_F(MeterTest, MeanOfUnequalBlocks) {
    setBits(16);
    feed16(blocks16({10000, 20000, 30000, 4000}));
    // (10000 + 20000 + 30000 + 4000) / 4 = 16000
    EXPECT_EQ(level(), static_cast<LONG>(100.0 * std::log10(16000.0 / 65536.0 * 9.0 + 1.0)));
}

// Walks one filter through the states of its counters, so the steps depend on each other: every
// level() call with three closed blocks computes and starts a new count, and one with fewer
// repeats the previous answer.
TEST_F(MeterTest, ThreeClosedBlocksAreNeededAndTheOpenBlockIsKept) {
    setBits(16);
    feed16(blocks16({32768, 32768, 32768}));
    // The loudest possible level comes first, so a repeated old answer of 74 is easy to tell from
    // the 26 that blocks of 6000 give.
    ASSERT_EQ(level(), 74);
    // Two closed blocks: the previous level, and the blocks stay.
    feed16(blocks16({6000, 6000}));
    EXPECT_EQ(level(), 74);
    // 100 values of a third block: still open, so still two closed.
    std::vector<int16_t> open(100, 6000);
    feed16(open);
    EXPECT_EQ(level(), 74);
    // The 101st closes it: three blocks of 6000.
    feed16({0});
    LONG expected = LevelMeterFilter::LevelOf(6000, 16);
    EXPECT_EQ(level(), expected);
    // Counters were reset: the open block of 50 values survives the computation.
    feed16(std::vector<int16_t>(50, 100));
    EXPECT_EQ(level(), expected);
    // 50 kept values and 50 zeros fill the block and the 51st zero closes it. Had the computation
    // dropped the open block, the 51 + 202 values from here on would close two blocks, and the
    // level would stay at 26 instead of falling to 0.
    feed16(std::vector<int16_t>(51, 0));  // completes and closes the block with peak 100
    feed16(blocks16({100, 100}));
    EXPECT_EQ(level(), LevelMeterFilter::LevelOf(100, 16));
}

// Buffers of seven values do not line up with blocks of 101: the first closing value, at index
// 100, falls inside the buffer that covers 98 to 104. Block state therefore has to survive from
// one Transform call to the next. The last buffer holds the two values left of 303.
TEST_F(MeterTest, SamplesSplitAcrossBuffersCountLikeOneStream) {
    setBits(16);
    std::vector<int16_t> all = blocks16({1234, 23456, 777});
    for (size_t at = 0; at < all.size(); at += 7)
        feed16(std::vector<int16_t>(all.begin() + at, all.begin() + std::min(all.size(), at + 7)));
    EXPECT_EQ(level(), LevelMeterFilter::LevelOf((1234 + 23456 + 777) / 3.0, 16));
}

TEST_F(MeterTest, StereoChannelsShareTheBlocks) {
    setBits(16, 2);
    // 50 frames fill one block: the left channel peaks in the first block, the right in the second.
    std::vector<int16_t> data;
    // The filter counts single values and not frames, so 50 stereo frames make the 100 values of a
    // block. The third block stays silent and still counts in the mean: 28000 / 3 = 9333.
    for (int block = 0; block < 3; ++block) {
        for (int frame = 0; frame < 50; ++frame) {
            data.push_back(block == 0 && frame == 3 ? 20000 : 0);
            data.push_back(block == 1 && frame == 9 ? -8000 : 0);
        }
        data.push_back(0);  // closer; the frames run on shifted by one
    }
    feed16(data);
    EXPECT_EQ(level(), LevelMeterFilter::LevelOf((20000 + 8000 + 0) / 3.0, 16));
}

// Checks that measuring comes before silencing: if the block peaks were taken from the silenced
// data, the level after the muted pass would be 0 instead of 65 for 8 bits and 70 for 16.
TEST_F(MeterTest, MuteSilencesTheOutputButNotTheMeasurement) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        TearDown();
        SetUp();
        setBits(bits);
        std::vector<uint8_t> in = bits == 8 ? blocks8({100, 100, 100}) : [] {
            std::vector<int16_t> v = blocks16({30000, 30000, 30000});
            std::vector<uint8_t> b(v.size() * 2);
            std::memcpy(b.data(), v.data(), b.size());
            return b;
        }();
        EXPECT_EQ(feed(in), in);  // unchanged while not muted
        // Reading the level clears the closed blocks, so the level checked after the muted pass
        // comes from that pass alone.
        level();
        ASSERT_EQ(filter_->SetMute(TRUE), S_OK);
        std::vector<uint8_t> out = feed(in);
        // Silence is the middle of the range: 0x80 for unsigned 8-bit samples, zero for signed
        // 16-bit ones.
        EXPECT_EQ(out, std::vector<uint8_t>(in.size(), bits == 8 ? 0x80 : 0x00));
        EXPECT_EQ(level(), LevelMeterFilter::LevelOf(bits == 8 ? 100 : 30000, bits));
        ASSERT_EQ(filter_->SetMute(FALSE), S_OK);
        EXPECT_EQ(feed(in), in);
    }
}

// Three bytes hold one whole 16-bit value and half of another. Muting makes the writes visible:
// the whole value turns to zero and the lone byte keeps 0x77.
TEST_F(MeterTest, OddTrailingByteOfSixteenBitDataIsLeftAlone) {
    setBits(16);
    filter_->SetMute(TRUE);
    std::vector<uint8_t> out = feed({0x34, 0x12, 0x77});
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0x77}));
}

// SetMediaType is called directly, because CheckInputType refuses 24 bits. The 909 bytes would
// close at least three blocks whether read as 8-, 16- or 24-bit values, so a level of 0 shows that
// nothing was counted.
TEST_F(MeterTest, OtherSampleSizesPassUnmeasured) {
    CMediaType t = pcmType(24);
    filter_->SetMediaType(PINDIR_INPUT, &t);
    filter_->SetMute(TRUE);
    std::vector<uint8_t> in(909, 0x7F);
    EXPECT_EQ(feed(in), in);
    EXPECT_EQ(level(), 0);
}

TEST_F(MeterTest, TypeMatrix) {
    struct Case {
        const char* what;
        CMediaType type;
        HRESULT result;
    };
    // This type and the next start from an accepted one and change a single GUID, so the refusal
    // can be put down to that GUID.
    CMediaType video = pcmType(16);
    video.SetType(&MEDIATYPE_Video);
    CMediaType otherFormat = pcmType(16);
    otherFormat.SetFormatType(&FORMAT_VideoInfo);
    CMediaType noFormat(MEDIATYPE_Audio);
    noFormat.SetFormatType(&FORMAT_WaveFormatEx);
    // Six channels and a video subtype are accepted, which shows that neither field takes part in
    // the decision.
    CMediaType anySubtype = pcmType(8, 6, 8000);
    anySubtype.SetSubtype(&MEDIASUBTYPE_RGB24);
    const Case cases[] = {
        {"8-bit mono", pcmType(8), S_OK},
        {"16-bit stereo 48k", pcmType(16, 2, 48000), S_OK},
        {"16-bit without cbSize", pcmType(16, 1, 11025, WAVE_FORMAT_PCM, 16), S_OK},
        {"any subtype and channel count", anySubtype, S_OK},
        {"24-bit", pcmType(24), VFW_E_TYPE_NOT_ACCEPTED},
        {"32-bit float", pcmType(32, 2, 44100, 3), VFW_E_TYPE_NOT_ACCEPTED},
        {"non-PCM tag", pcmType(16, 1, 8000, 2), VFW_E_TYPE_NOT_ACCEPTED},
        {"short format block", pcmType(16, 1, 8000, WAVE_FORMAT_PCM, 14), VFW_E_TYPE_NOT_ACCEPTED},
        {"no format block", noFormat, VFW_E_TYPE_NOT_ACCEPTED},
        {"video format type", otherFormat, VFW_E_TYPE_NOT_ACCEPTED},
        {"video major type", video, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_->CheckInputType(&c.type), c.result) << c.what;
}

// Moves between the object's interfaces as a COM client would: from its unknown to the meter, and
// from there to the base filter and its pins.
TEST_F(MeterTest, InterfacesOfTheObject) {
    using platform::com::Ptr;
    IUnknown* unknown = filter_->NonDelegatingUnknown();
    EXPECT_EQ(filter_->NonDelegatingQueryInterface(IID_ILevelMeter, nullptr), E_POINTER);
    Ptr<ILevelMeter> meter;
    ASSERT_EQ(unknown->QueryInterface(IID_ILevelMeter, meter.putVoid()), S_OK);
    EXPECT_EQ(meter.get(), static_cast<ILevelMeter*>(filter_));
    Ptr<IBaseFilter> base;
    ASSERT_EQ(meter.as(IID_IBaseFilter, &base), S_OK);
    Ptr<IPin> in, out;
    EXPECT_EQ(base->FindPin(u"In", in.put()), S_OK);
    EXPECT_EQ(base->FindPin(u"Out", out.put()), S_OK);
    EXPECT_EQ(base->FindPin(u"In", nullptr), E_POINTER);
    in.reset();
    out.reset();
    CLSID clsid{};
    EXPECT_EQ(base->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_LevelMeterFilter);
    // Starts as a non-null pointer so that the check below can see the failed query clear it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(meter->QueryInterface(platform::com::IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

// An outer object that counts the references its inner meter hands to it.
struct Outer final : IUnknown {
    // The object lives on the test's stack, so this only records calls: Release deletes nothing,
    // and 1 stands for the test's own reference.
    LONG refs = 1;
    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        // Refuses every interface, so a query that should succeed on the meter but fails must have
        // been answered here.
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
};

TEST(MeterAggregation, EveryInterfaceForwardsToTheOuterObject) {
    Outer outer;
    HRESULT hr = S_OK;
    auto* filter = static_cast<LevelMeterFilter*>(LevelMeterFilter::CreateInstance(&outer, &hr));
    ASSERT_NE(filter, nullptr);
    // Counts on the inner object itself, which keeps the filter alive without touching outer.refs.
    filter->NonDelegatingAddRef();
    ILevelMeter* meter = nullptr;
    // The non-delegating query finds the interface on the inner object, yet the reference it hands
    // out lands on the outer one, hence the 2.
    ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_ILevelMeter, reinterpret_cast<void**>(&meter)), S_OK);
    EXPECT_EQ(outer.refs, 2);
    meter->Release();
    EXPECT_EQ(outer.refs, 1);
    void* base = nullptr;
    // The meter does implement IBaseFilter, so E_NOINTERFACE proves that the outer object
    // answered.
    EXPECT_EQ(meter->QueryInterface(IID_IBaseFilter, &base), E_NOINTERFACE);
    static_cast<IBaseFilter*>(filter)->AddRef();
    EXPECT_EQ(outer.refs, 2);
    static_cast<IBaseFilter*>(filter)->Release();
    // Drops the filter's own last reference, which ends its life; neither filter nor meter may be
    // used afterwards.
    EXPECT_EQ(filter->NonDelegatingRelease(), 0u);
    EXPECT_EQ(outer.refs, 1);
}

}  // namespace
}  // namespace gainmeter::test
