// Split-screen comparison wrapper: part sizes, views, composition, divider and bars, settings, the
// second component, and a sweep of small and odd sizes that must write only inside the pictures.
#include "driver/interp/split_screen_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/interp/plane_temporal_filter.h"
#include "driver/media/effect_properties.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::interp {
namespace {

using core::CImageBuffer;
using core::FrameList;
using core::kResultDone;
using platform::kernel::PoolStats;

// Treats its newest picture by adding `add` to every sample; remembers what it was given.
class FakeInner : public core::CVideoComponent {
  public:
    explicit FakeInner(int32_t addend) : add(addend) {}
    core::ComponentResult SetFormat(const core::VideoFormat& f) override {
        // Stores the format before the base class has a chance to refuse it, so a test reads the
        // part size the wrapper chose even if the call fails.
        format = f;
        return CVideoComponent::SetFormat(f);
    }
    // Any identifier the base class accepts marks the fake as configured, whatever the data holds.
    // The size sweep relies on this when it sends the arbitrary identifier 4242.
    core::ComponentResult SetProperty(uint32_t id, void* data) override {
        const core::ComponentResult r = CVideoComponent::SetProperty(id, data);
        if (r != kResultDone) return r;
        lastId = id;
        configured = true;
        return kResultDone;
    }
    core::ComponentResult Begin(const FrameList& frames) override {
        const core::ComponentResult r = CVideoComponent::Begin(frames);
        if (r != kResultDone) return r;
        // This copies the picture's description and not its samples. The plane pointers still
        // point into the caller's memory, so tests can compare them with addresses inside the
        // list's pictures.
        seen = *frames[0];
        seenCount = frames.count;
        // Only the pointer is kept, so it may be followed only while the picture object named by
        // the list still exists. It is null when the list held a single picture.
        seenSecond = frames.count > 1 ? frames.images[1] : nullptr;
        return kResultDone;
    }
    core::ComponentResult Process(const FrameList& frames, CImageBuffer& out) override {
        // The base class decides first; if it refuses, no sample is written here.
        const core::ComponentResult r = CVideoComponent::Process(frames, out);
        if (r != kResultDone) return r;
        const CImageBuffer& in = *frames[0];
        // Chroma loops divide by these and round down: a 17x9 picture in 4:2:0 has 8 chroma
        // samples in each of 4 rows.
        const int32_t hsub = core::ChromaWidthDivisor(in.pixelType),
                      vsub = core::ChromaHeightDivisor(in.pixelType);
        for (int32_t y = 0; y < in.height; ++y) {
            for (int32_t x = 0; x < in.width; ++x) {
                // Rows advance by each buffer's own stride, never by the width. A split part is a
                // view, so a part 352 wide can lie in a picture whose rows are 640 apart.
                out.planeY[y * out.stride + x] = static_cast<BYTE>(in.planeY[y * in.stride + x] + add);
            }
        }
        for (int32_t y = 0; y < in.height / vsub; ++y) {
            for (int32_t x = 0; x < in.width / hsub; ++x) {
                out.planeU[y * (out.stride / hsub) + x] =
                    static_cast<BYTE>(in.planeU[y * (in.stride / hsub) + x] + add);
                out.planeV[y * (out.stride / hsub) + x] =
                    static_cast<BYTE>(in.planeV[y * (in.stride / hsub) + x] + add);
            }
        }
        // Each successful call settles one due output; the count itself lives in the base class.
        --outputsDue;
        return kResultDone;
    }
    core::ComponentResult GetInfo(core::ComponentInfo& out) override {
        return WriteInfo(out, "fake", "-", 1, 0);
    }

    // The first component gets 1 and the second gets 2, so the offset of an output sample from its
    // source tells which component treated it, or that none did.
    int32_t add;
    core::VideoFormat format{};
    uint32_t lastId = 0;
    CImageBuffer seen{};
    int32_t seenCount = 0;
    const CImageBuffer* seenSecond = nullptr;
};

// The components come from PoolNew, so they have to go back through DeleteThis with the
// free-memory flag; an ordinary delete would hand pool memory to the wrong allocator.
struct DeleteComponent {
    void operator()(core::CVideoComponent* c) const { c->DeleteThis(core::kDeleteFreeMemory); }
};
using WrapperPtr = std::unique_ptr<CSplitScreenCompare, DeleteComponent>;

// Owns the pictures and the wrapper. The two fakes are handed to the wrapper and not freed here;
// the raw pointers stay for inspection only. The destructor body frees the pictures before the
// wrapper member is destroyed, so destroying the wrapper must not touch them.
struct Rig {
    FakeInner* inner = core::PoolNew<FakeInner>(1);
    FakeInner* second = nullptr;
    WrapperPtr wrapper;
    FrameList list{};
    CImageBuffer out{};
    int32_t w, h, type;

    Rig(int32_t width, int32_t height, bool withSecond = false, int32_t bars = 0, int32_t sideBars = 0,
        int32_t type_ = core::PixelPlanar420)
        : w(width), h(height), type(type_) {
        if (withSecond) second = core::PoolNew<FakeInner>(2);
        wrapper.reset(core::PoolNew<CSplitScreenCompare>(inner, second, bars, sideBars));
        // The stride equals the width, so there is no padding at the row ends to hide a write that
        // runs too far.
        EXPECT_EQ(FrameList::Allocate(&list, 2, w, h, w, type), kResultDone);
        EXPECT_EQ(CImageBuffer::InitAllocate(&out, type, w, h, w), kResultDone);
        // Picture k: luma (x * 7 + y + 50 k) mod 250, chroma a constant per picture.
        for (int32_t k = 0; k < 2; ++k) {
            CImageBuffer* p = list.images[k];
            for (int32_t y = 0; y < h; ++y) {
                // Values stop at 249, so adding 1 or 2 in a fake reaches at most 251 and never
                // wraps. The shift of 50 per picture makes the same position differ between the
                // newest and the older one.
                for (int32_t x = 0; x < w; ++x)
                    p->planeY[y * w + x] = static_cast<BYTE>((x * 7 + y + 50 * k) % 250);
            }
            std::memset(p->planeU, 60 + k, static_cast<size_t>(p->sizeU));
            std::memset(p->planeV, 90 + k, static_cast<size_t>(p->sizeV));
            // The newest picture gets 2000 and the older one 1000, so the output's time shows
            // which of them it was taken from.
            p->time = 1000 * (2 - k);
        }
    }
    ~Rig() {
        (void)FrameList::Free(&list);
        (void)CImageBuffer::Release(&out);
    }
    core::ComponentResult Split(uint32_t id, int32_t mode, bool centred) {
        // The label byte is sent as 0 every time, so a label of 1 seen later was set by the
        // wrapper and not by the caller.
        SplitSettings s{mode, static_cast<uint8_t>(centred ? 1 : 0), 0, {}};
        return wrapper->SetProperty(id, &s);
    }
    core::ComponentResult Start() { return wrapper->SetFormat({type, w, h, w, 30, 1, 0}); }
    core::ComponentResult Run() {
        const core::ComponentResult b = wrapper->Begin(list);
        if (b != kResultDone) return b;
        return wrapper->Process(list, out);
    }
    int Y(int32_t x, int32_t y) const { return out.planeY[y * w + x]; }
    // Expected values are read from the source pictures after the run, so the checks also depend
    // on the wrapper leaving its inputs unchanged.
    int In(int32_t k, int32_t x, int32_t y) const { return list.images[k]->planeY[y * w + x]; }
};

// Half of 640 is 320, and a margin of 32 makes the part 352 wide. The right part therefore starts
// at column 640 - 352 = 288, or 144 in chroma. The divider takes the four columns 318 to 321
// around the middle, and the margin's treated samples do not show in the output.
TEST(SplitScreenCompareTest, SideBySideAt640) {
    Rig rig(640, 480);
    ASSERT_EQ(rig.Split(kSplitSettingsId, 1, false), kResultDone);
    ASSERT_EQ(rig.Start(), kResultDone);
    ASSERT_EQ(rig.Run(), kResultDone);
    EXPECT_EQ(rig.wrapper->PartWidth(), 352);
    EXPECT_EQ(rig.wrapper->PartHeight(), 480);
    EXPECT_EQ(rig.inner->format.width, 352);
    // The address lies inside the newest picture itself: the inner component works on a view, with
    // no copy made for it.
    EXPECT_EQ(rig.inner->seen.planeY, rig.list.images[0]->planeY + 288);
    EXPECT_EQ(rig.inner->seen.planeU, rig.list.images[0]->planeU + 144);
    EXPECT_EQ(rig.inner->lastId, kSplitSettingsId);
    // The identifier decides the label: this one sets it to 1, while the plain identifier in the
    // next test leaves it 0.
    EXPECT_EQ(rig.wrapper->ActiveSettings().label, 1);
    for (const int32_t y : {0, 100, 479}) {
        for (int32_t x = 0; x < 640; ++x) {
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            if (x < 318) {
                ASSERT_EQ(rig.Y(x, y), rig.In(1, x, y));  // the older picture, untreated
            } else if (x < 322) {
                ASSERT_EQ(rig.Y(x, y), 0);  // the divider
            } else {
                ASSERT_EQ(rig.Y(x, y), rig.In(0, x, y) + 1);  // treated by the inner component
            }
        }
    }
    EXPECT_EQ(rig.out.planeU[0], 61);        // older picture's chroma
    EXPECT_EQ(rig.out.planeU[200], 60 + 1);  // treated newest chroma
    EXPECT_EQ(rig.out.planeU[159], 128);     // divider chroma, column 318
    EXPECT_EQ(rig.out.time, rig.list.images[0]->time);
}

// The same arithmetic on rows: 240 + 32 = 272 rows per part, and the lower part starts at row 480
// - 272 = 208. In 4:2:0 that is chroma row 104, with 320 samples to a row.
TEST(SplitScreenCompareTest, AboveAndBelowAt640) {
    Rig rig(640, 480);
    ASSERT_EQ(rig.Split(kSplitSettingsPlainId, 2, false), kResultDone);
    ASSERT_EQ(rig.Start(), kResultDone);
    ASSERT_EQ(rig.Run(), kResultDone);
    EXPECT_EQ(rig.wrapper->PartHeight(), 272);
    EXPECT_EQ(rig.wrapper->ActiveSettings().label, 0);
    EXPECT_EQ(rig.inner->seen.planeY, rig.list.images[0]->planeY + 208 * 640);
    EXPECT_EQ(rig.inner->seen.planeU, rig.list.images[0]->planeU + 104 * 320);
    EXPECT_EQ(rig.inner->seen.height, 272);
    // The view's plane size follows its own height, so code that works from sizeY stays within the
    // part.
    EXPECT_EQ(rig.inner->seen.sizeY, 640 * 272);
    for (int32_t y = 0; y < 480; ++y) {
        SCOPED_TRACE(y);
        // Rows 0 to 237 come from the older picture, 238 to 241 are the divider, and the rest is
        // the treated newest picture.
        const int expected = y < 238 ? rig.In(1, 5, y) : y < 242 ? 0 : rig.In(0, 5, y) + 1;
        ASSERT_EQ(rig.Y(5, y), expected);
    }
}

// When centred, both halves show columns 160 to 479, or rows 120 to 359 in mode 2. The margin of
// 32 is then shared between the two sides, so the part starts 16 earlier: at column 160 - 16 =
// 144, or row 120 - 16 = 104.
TEST(SplitScreenCompareTest, CentredHalvesShowTheSameMiddleRegion) {
    for (const int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Rig rig(640, 480);
        ASSERT_EQ(rig.Split(kSplitSettingsId, mode, true), kResultDone);
        ASSERT_EQ(rig.Start(), kResultDone);
        ASSERT_EQ(rig.Run(), kResultDone);
        if (mode == 1) {
            EXPECT_EQ(rig.inner->seen.planeY, rig.list.images[0]->planeY + 144);
            for (int32_t x = 0; x < 318; ++x) ASSERT_EQ(rig.Y(x, 7), rig.In(1, 160 + x, 7)) << x;
            // Output column 322 shows source column 160 + 322 - 320 = 162, the same one that
            // column 2 shows in the left half.
            for (int32_t x = 322; x < 640; ++x) ASSERT_EQ(rig.Y(x, 7), rig.In(0, 160 + x - 320, 7) + 1) << x;
        } else {
            EXPECT_EQ(rig.inner->seen.planeY, rig.list.images[0]->planeY + 104 * 640);
            for (int32_t y = 0; y < 238; ++y) ASSERT_EQ(rig.Y(9, y), rig.In(1, 9, 120 + y)) << y;
            for (int32_t y = 242; y < 480; ++y) ASSERT_EQ(rig.Y(9, y), rig.In(0, 9, 120 + y - 240) + 1) << y;
        }
    }
}

// The wrapper is built with bars of 8 rows and 6 columns on purpose: the bare identifier has to
// suppress them as well as the divider and the margin, leaving parts of exactly 320.
TEST(SplitScreenCompareTest, BareSettingsDrawNoDividerNorBars) {
    Rig rig(640, 480, false, 8, 6);
    ASSERT_EQ(rig.Split(kSplitSettingsBareId, 1, false), kResultDone);
    ASSERT_EQ(rig.Start(), kResultDone);
    ASSERT_EQ(rig.Run(), kResultDone);
    EXPECT_EQ(rig.wrapper->Margin(), 0);
    EXPECT_EQ(rig.wrapper->PartWidth(), 320);
    EXPECT_TRUE(rig.wrapper->NoDivider());
    // Row 0 and column 0 would be black if the bars were drawn, and columns 319 to 321 if the
    // divider were.
    for (const int32_t x : {0, 5, 319}) EXPECT_EQ(rig.Y(x, 0), rig.In(1, x, 0));
    for (const int32_t x : {320, 321, 639}) EXPECT_EQ(rig.Y(x, 479), rig.In(0, x, 479) + 1);
}

TEST(SplitScreenCompareTest, BarsFrameThePicture) {
    Rig rig(640, 480, false, 8, 6);
    ASSERT_EQ(rig.Split(kSplitSettingsId, 1, false), kResultDone);
    ASSERT_EQ(rig.Start(), kResultDone);
    ASSERT_EQ(rig.Run(), kResultDone);
    // Both sides of each edge are checked. Bars of 8 rows cover 0 to 7 and 472 to 479; side bars
    // of 6 columns cover 0 to 5 and 634 to 639. The samples tested after this loop are the first
    // ones inside.
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
             {100, 0}, {100, 7}, {100, 472}, {100, 479}, {0, 200}, {5, 200}, {634, 200}, {639, 200}}) {
        EXPECT_EQ(rig.Y(x, y), 0) << x << ", " << y;
    }
    EXPECT_EQ(rig.Y(100, 8), rig.In(1, 100, 8));
    EXPECT_EQ(rig.Y(6, 200), rig.In(1, 6, 200));
    EXPECT_EQ(rig.Y(633, 200), rig.In(0, 633, 200) + 1);
}

// 320x240 is the smallest size that is split, and one column or one row less turns splitting off.
// At 320 wide the part is 160 + 32 = 192.
TEST(SplitScreenCompareTest, SmallPicturesAreNotSplit) {
    for (const auto& [w, h, split] : std::vector<std::tuple<int32_t, int32_t, bool>>{
             {320, 240, true}, {319, 240, false}, {320, 239, false}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        Rig rig(w, h);
        ASSERT_EQ(rig.Split(kSplitSettingsId, 1, false), kResultDone);
        ASSERT_EQ(rig.Start(), kResultDone);
        ASSERT_EQ(rig.Run(), kResultDone);
        EXPECT_EQ(rig.inner->format.width, split ? 192 : w);
        if (!split) {
            // Everything went straight to the inner component.
            EXPECT_EQ(rig.wrapper->ActiveSettings().mode, 0);
            EXPECT_EQ(rig.Y(0, 0), rig.In(0, 0, 0) + 1);
            EXPECT_EQ(rig.Y(w - 1, h - 1), rig.In(0, w - 1, h - 1) + 1);
        }
    }
}

// 128 is the neutral chroma value. The loop covers the whole plane, so the untreated half, the
// treated half and the divider all have to be grey.
TEST(SplitScreenCompareTest, KeepChromaZeroMakesTheOutputGrey) {
    for (const int32_t mode : {1, 2}) {
        Rig rig(320, 240);
        core::RateSettings rate{0, 0, 0};
        ASSERT_EQ(rig.wrapper->SetProperty(core::kIdRateSettings, &rate), kResultDone);
        EXPECT_EQ(rig.wrapper->KeepChroma(), 0);
        ASSERT_EQ(rig.Split(kSplitSettingsId, mode, false), kResultDone);
        ASSERT_EQ(rig.Start(), kResultDone);
        ASSERT_EQ(rig.Run(), kResultDone);
        for (int32_t i = 0; i < rig.out.sizeU; ++i) {
            ASSERT_EQ(rig.out.planeU[i], 128);
            ASSERT_EQ(rig.out.planeV[i], 128);
        }
    }
}

// A change made while streaming waits as pending settings. GetProperty already reports it, but the
// active mode and the inner component's format change only at the next Begin.
TEST(SplitScreenCompareTest, SettingsAreCheckedAndTakenAtTheNextBegin) {
    Rig rig(640, 480);
    EXPECT_EQ(rig.Split(kSplitSettingsId, 3, false), core::kResultBadArgument);
    EXPECT_EQ(rig.Split(kSplitSettingsId, -1, false), core::kResultBadArgument);
    ASSERT_EQ(rig.Start(), kResultDone);
    ASSERT_EQ(rig.Split(kSplitSettingsId, 2, true), kResultDone);
    EXPECT_EQ(rig.wrapper->ActiveSettings().mode, 0);
    SplitSettings got;
    // The fill pattern shows how far GetProperty writes: four bytes of mode and one of centred are
    // replaced, and the label after them keeps 0x77.
    std::memset(&got, 0x77, sizeof(got));
    ASSERT_EQ(rig.wrapper->GetProperty(kSplitSettingsPlainId, &got), kResultDone);
    EXPECT_EQ(got.mode, 2);
    EXPECT_EQ(got.centred, 1);
    EXPECT_EQ(got.label, 0x77);  // beyond the first five bytes nothing is written
    EXPECT_EQ(rig.wrapper->GetProperty(kSplitSettingsId, nullptr), core::kResultBadArgument);
    ASSERT_EQ(rig.Run(), kResultDone);
    EXPECT_EQ(rig.wrapper->ActiveSettings().mode, 2);
    EXPECT_EQ(rig.inner->format.height, 272);
    // Mode 0 through the general identifier keeps the caller's label byte.
    SplitSettings off{0, 0, 9, {}};
    ASSERT_EQ(rig.wrapper->SetProperty(kSplitSettingsId, &off), kResultDone);
    EXPECT_EQ(rig.wrapper->PendingSettings().label, 9);
    ASSERT_EQ(rig.Run(), kResultDone);
    // Turning the split off has to give the inner component its full-height format back, after the
    // 272 rows of mode 2.
    EXPECT_EQ(rig.inner->format.height, 480);
}

// The second component treats the older picture's half, so for it the older picture must come
// first in the list. Its view starts at column 0, which is why its plane address equals the
// picture's own.
TEST(SplitScreenCompareTest, SecondComponentTreatsTheOtherHalfInRotatedOrder) {
    Rig rig(640, 480, true);
    ASSERT_EQ(rig.Split(kSplitSettingsId, 1, false), kResultDone);
    ASSERT_EQ(rig.Start(), kResultDone);
    ASSERT_EQ(rig.Run(), kResultDone);
    EXPECT_EQ(rig.second->format.width, 352);
    // The second component's newest is the list's picture 1 (the order 1, 0).
    EXPECT_EQ(rig.second->seen.planeY, rig.list.images[1]->planeY);
    EXPECT_EQ(rig.second->seenSecond->planeY, rig.list.images[0]->planeY);
    // The left half carries the second fake's addend of 2 and the right half the first fake's 1,
    // so swapped components would fail here.
    for (int32_t x = 0; x < 318; ++x) ASSERT_EQ(rig.Y(x, 3), rig.In(1, x, 3) + 2) << x;
    for (int32_t x = 322; x < 640; ++x) ASSERT_EQ(rig.Y(x, 3), rig.In(0, x, 3) + 1) << x;
}

// Rotation moves the first picture to the end: a, b, c becomes b, c, a. Only the pointers in the
// list move.
TEST(SplitScreenCompareTest, HelpersRotateAndDrawACentredBar) {
    CImageBuffer a{}, b{}, c{};
    FrameList list{};
    list.images[0] = &a, list.images[1] = &b, list.images[2] = &c;
    list.count = 3;
    CSplitScreenCompare::RotateToEnd(list);
    EXPECT_EQ(list.images[0], &b);
    EXPECT_EQ(list.images[2], &a);
    Rig rig(640, 480);
    ASSERT_EQ(rig.Split(kSplitSettingsId, 1, false), kResultDone);
    ASSERT_EQ(rig.Start(), kResultDone);
    ASSERT_EQ(rig.Run(), kResultDone);
    // The divider covers only 318 to 321, so black at 316 and 323 has to come from this bar; both
    // would otherwise hold 21 in row 9.
    rig.wrapper->DrawCentredBar(rig.out, 10);  // 8 wide: columns 316..323
    EXPECT_EQ(rig.Y(316, 9), 0);
    EXPECT_EQ(rig.Y(323, 9), 0);
    // Column 315 holds (315 * 7 + 9 + 50) mod 250 = 14, so a value other than 0 shows that the bar
    // stopped before it.
    EXPECT_NE(rig.Y(315, 9), 0);
}

// Checks only that each call succeeds; stray accesses are left to the sanitizers. The sizes lie on
// both sides of the 320x240 limit and include odd widths and heights, where halves and chroma
// sizes round.
TEST(SplitScreenCompareTest, OddSizesWriteOnlyInsideThePictures) {
    // Every picture is its own pool block sized exactly; the sanitizers watch each access.
    const std::vector<std::pair<int32_t, int32_t>> sizes = {{2, 2},     {17, 9},    {319, 241}, {320, 240},
                                                            {321, 241}, {333, 247}, {350, 250}, {641, 483}};
    for (const auto& [w, h] : sizes) {
        for (const int32_t type : {core::PixelPlanar420, core::PixelPlanar422}) {
            for (const uint32_t id : {kSplitSettingsId, kSplitSettingsBareId}) {
                for (const int32_t mode : {1, 2}) {
                    for (const bool centred : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << w << "x" << h << " type " << type << " id " << id
                                                          << " mode " << mode << " centred " << centred);
                        // The side bars of 1000 are wider than any picture here, so drawing them
                        // has to be clipped. The centred flag also decides whether a second
                        // component exists, which covers both arrangements.
                        Rig rig(w, h, centred, 5, 1000, type);
                        int32_t any = 0;  // configures both children
                        ASSERT_EQ(rig.wrapper->SetProperty(4242, &any), kResultDone);
                        ASSERT_EQ(rig.Split(id, mode, centred), kResultDone);
                        ASSERT_EQ(rig.Start(), kResultDone);
                        ASSERT_EQ(rig.Run(), kResultDone);
                    }
                }
            }
        }
    }
}

// Runs the real plane filter inside the wrapper instead of a fake, and checks that each input is
// finished by a single Process call.
TEST(SplitScreenCompareTest, PlaneFilterComparisonRunsAndFreesEverything) {
    const auto mark = PoolStats::mark();
    {
        // The inner scope destroys the wrapper before the leak count is taken; components still
        // alive would be reported as leaks.
        WrapperPtr wrapper(CreatePlaneFilterComparison());
        ASSERT_NE(wrapper, nullptr);
        core::PlaneFilterSwitch on{1, {}, 60};
        ASSERT_EQ(wrapper->SetProperty(core::kIdPlaneFilterSwitch, &on), kResultDone);
        SplitSettings s{1, 0, 0, {}};
        ASSERT_EQ(wrapper->SetProperty(kSplitSettingsId, &s), kResultDone);
        ASSERT_EQ(wrapper->SetFormat({core::PixelPlanar420, 320, 240, 320, 30, 1, 0}), kResultDone);
        FrameList list{};
        ASSERT_EQ(FrameList::Allocate(&list, 2, 320, 240, 320, core::PixelPlanar420), kResultDone);
        CImageBuffer out{};
        ASSERT_EQ(CImageBuffer::InitAllocate(&out, core::PixelPlanar420, 320, 240, 320), kResultDone);
        core::ComponentInfo info{};
        EXPECT_EQ(wrapper->GetInfo(info), kResultDone);
        for (int k = 0; k < 6; ++k) {
            (void)FrameList::Rotate(&list);
            // Each round fills the newest luma plane with one value, from 100 up to 105, so the
            // filter sees a slow change from picture to picture.
            std::memset(list.images[0]->planeY, 100 + k, static_cast<size_t>(list.images[0]->sizeY));
            ASSERT_EQ(wrapper->Begin(list), kResultDone);
            ASSERT_EQ(wrapper->Process(list, out), kResultDone);
            EXPECT_TRUE(wrapper->IsDrained());
        }
        (void)FrameList::Free(&list);
        (void)CImageBuffer::Release(&out);
    }
    const auto leaks = PoolStats::leaksSince(mark);
    EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
}

}  // namespace
}  // namespace driver::interp
