// Effects module on frames: pass-through, chaining through children, capture modes, zoom windows,
// split screen and no per-frame allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "driver/interp/temporal_enhancer.h"
#include "webcam_module_fixture.h"

namespace driver::core {
namespace {

// Drives pictures and settings through the effects module and checks the pixels, times and
// properties that come out. Tests with children register factories first, because make() creates
// the children, then set mode, format and settings, call Begin for a frame and Process for its
// output. A fake child adds its own lift to the luma, so the output value tells which children
// ran. Other tests run with no child, with a failing factory or with the real temporal enhancer.
// The format limits tested first are inclusive: 1600x1200 passes, while one pixel more in either
// direction is refused.
TEST_F(WebcamModuleTest, SetFormatLimits) {
    ModuleProbe& m = make();
    VideoFormat wide = format(1601, 240);
    EXPECT_EQ(m.SetFormat(wide), kResultBadArgument);
    VideoFormat tall = format(320, 1201);
    EXPECT_EQ(m.SetFormat(tall), kResultBadArgument);
    VideoFormat coded = format();
    coded.formatCode = 1;
    EXPECT_EQ(m.SetFormat(coded), kResultBadArgument);
    VideoFormat packed = format();
    packed.pixelType = PixelYuy2;
    EXPECT_EQ(m.SetFormat(packed), kResultBadArgument);
    VideoFormat largest = format(1600, 1200);
    EXPECT_EQ(m.SetFormat(largest), kResultDone);
}

TEST_F(WebcamModuleTest, PassesAPictureThroughUnchanged) {
    ModuleProbe& m = make();
    makeInput();
    // Borrows the first picture of input_, so it must not be freed; TearDown frees the picture
    // through input_.
    FrameList one{};
    one.images[0] = input_.images[0];
    one.count = 1;
    CaptureMode mode{30, kW, kH};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &mode), kResultDone);
    ASSERT_EQ(m.SetFormat(format()), kResultDone);
    // Mode and format alone are not enough. The same call succeeds further down, once a settings
    // record has been accepted.
    EXPECT_EQ(m.Begin(input_), kResultNotConfigured);
    ZoomSettings zoom{0, 1.0f, 0, 0, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &zoom), kResultDone);
    EXPECT_EQ(m.Begin(one), kResultTooFewFrames);  // the newest and one older picture

    const CImageBuffer before = *input_.images[0];
    // The record above keeps the plane addresses and this vector the bytes. Together they show
    // that the output shares the input's planes and that the input was not altered.
    std::vector<BYTE> pixels(before.planeY, before.planeY + before.totalSize);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    EXPECT_FALSE(m.IsDrained());
    CImageBuffer out = outputRecord();
    ASSERT_EQ(m.Process(input_, out), kResultDone);
    EXPECT_TRUE(m.IsDrained());
    // With no child at work the output record is pointed at the input's planes and nothing is
    // copied. Such an output is valid only as long as the input picture and must not be released
    // separately.
    EXPECT_EQ(out.planeY, before.planeY);
    EXPECT_EQ(out.planeU, before.planeU);
    EXPECT_EQ(out.planeV, before.planeV);
    EXPECT_EQ(out.stride, before.stride);
    // The output time does not follow the input, whose newest picture carries 1000.
    EXPECT_EQ(out.time, 0);
    EXPECT_EQ(std::memcmp(pixels.data(), before.planeY, pixels.size()), 0);
    EXPECT_EQ(m.Process(input_, out), kResultPassThrough);  // drained

    VideoFormat output{};
    ASSERT_EQ(m.GetOutputFormat(output), kResultDone);
    EXPECT_EQ(output.width, kW);
    EXPECT_EQ(output.rateNumerator, 30);
    int32_t requirements[3] = {};
    ASSERT_EQ(m.GetFrameRequirements(requirements), kResultDone);
    EXPECT_EQ(requirements[1], 1);
}

TEST_F(WebcamModuleTest, NothingIsAllocatedPerFrame) {
    ModuleProbe& m = make();
    makeInput();
    configure(m);
    CImageBuffer out = outputRecord();
    // Reset only after the module, the pictures and the configuration exist, so that their
    // allocations are not counted.
    PoolStats::resetAllocationCounter();
    for (int frame = 0; frame < 40; ++frame) {  // spans several snapshot refreshes
        CameraFrameInfo info{frame, 100};
        ASSERT_EQ(m.SetProperty(kIdFrameInfo, &info), kResultDone);
        ASSERT_EQ(m.Begin(input_), kResultDone);
        while (!m.IsDrained()) {
            ASSERT_EQ(m.Process(input_, out), kResultDone);
        }
        // Swaps the picture order between frames, so the module meets changing plane addresses and
        // still may not allocate.
        FrameList::Rotate(&input_);
    }
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

TEST_F(WebcamModuleTest, SnapshotIsTheScaledInputEveryTenthFrame) {
    ModuleProbe& m = make();
    makeInput();
    configure(m);
    ASSERT_NE(m.snapshot.planeY, nullptr);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    CResampler luma;
    CResampler chroma;
    luma.Configure(kW, kH, 128, 96, 0.5);
    // The 160x120 chroma planes are scaled to the same 128x96 as the luma, so the snapshot has one
    // chroma sample for each luma sample.
    chroma.Configure(kW / 2, kH / 2, 128, 96, 0.5);
    std::vector<BYTE> y(128 * 96);
    std::vector<BYTE> u(128 * 96);
    const CImageBuffer& in = *input_.images[0];
    luma.Run(in.planeY, y.data(), kW, 128);
    chroma.Run(in.planeU, u.data(), kW / 2, 128);
    EXPECT_EQ(std::memcmp(m.snapshot.planeY, y.data(), y.size()), 0);
    EXPECT_EQ(std::memcmp(m.snapshot.planeU, u.data(), u.size()), 0);

    // The next refresh comes frameRate / 3 = 10 frames later.
    std::memset(m.snapshot.planeY, 0, 128 * 96);
    for (int frame = 1; frame <= 10; ++frame) {
        ASSERT_EQ(m.Begin(input_), kResultDone);
        EXPECT_EQ(m.snapshot.planeY[0], 0) << frame;
    }
    ASSERT_EQ(m.Begin(input_), kResultDone);
    // Sample 5000 is row 39, column 8 of the 128-wide snapshot. The input has not changed, so the
    // earlier result still applies.
    EXPECT_EQ(m.snapshot.planeY[5000], y[5000]);
}

TEST_F(WebcamModuleTest, DataReadsOfFeaturesThatAreOffOrAbsent) {
    ModuleProbe& m = make();
    // The fill value reveals writes. The four reads below answer kResultDone but leave all 64
    // bytes as they were, so a caller cannot take that answer to mean that data arrived.
    std::vector<uint8_t> buffer(64, 0xEE);
    for (uint32_t id : {760064u, 760074u, 760052u, 760054u}) {
        EXPECT_EQ(m.GetData(id, buffer.data(), 64), kResultDone) << id;
    }
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), 64);
    // Logo and room security are on but their components are not built: nothing is done.
    EXPECT_EQ(m.GetData(760042, buffer.data(), 64), kResultNothingDone);
    EXPECT_EQ(m.GetData(760033, buffer.data(), 64), kResultNothingDone);
    EXPECT_EQ(m.GetData(760099, buffer.data(), 64), kResultNotHandled);
    EXPECT_EQ(m.SetProperty(760043, buffer.data()), kResultNothingDone);
}

TEST_F(WebcamModuleTest, AFailedChildSwitchesItsFeatureOff) {
    SetWebcamChildFactory(WebcamChild::Zoom, failFactory);
    SetWebcamChildFactory(WebcamChild::AddLogo, failFactory);
    ModuleProbe& m = make();
    // Left uninitialised and compared over its full length, so the module has to write all eight
    // bytes.
    uint8_t caps[8];
    ASSERT_EQ(m.GetCapabilities(kIdCapabilities, caps), kResultDone);
    const uint8_t expected[8] = {0, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(caps, expected, 8), 0);
    // The zoom feature is off: its settings are not stored.
    ZoomSettings zoom{2, 2.0f, 0, 0, 0};
    // The answer is kResultDone although the record is dropped. Only reading back 1.0 instead of
    // 2.0 shows that the setting had no effect.
    EXPECT_EQ(m.SetProperty(kIdZoom, &zoom), kResultDone);
    ZoomSettings back{};
    ASSERT_EQ(m.GetProperty(kIdZoom, &back), kResultDone);
    EXPECT_EQ(back.zoom, 1.0f);
}

TEST_F(WebcamModuleTest, ModuleFailsCleanlyWhenThePoolFails) {
    // Makes the first allocation under the effects tag fail. Creation must then return null and
    // leave nothing behind, which TearDown checks against its mark.
    PoolStats::failNth(1, kEffectsPoolTag);
    EXPECT_EQ(CreateWebcamModule(2), nullptr);
    // The injected failure is global state; left armed, it could hit an allocation in a later
    // test.
    PoolStats::clearFailures();
    // Destroying a null module has to be harmless, since that is what a failed creation returns.
    DestroyWebcamModule(nullptr);
}

TEST_F(WebcamModuleTest, ChainsPlaneFilterAndLogoIntoTheOutput) {
    SetWebcamChildFactory(WebcamChild::PlaneFilter, makeFake<WebcamChild::PlaneFilter>);
    SetWebcamChildFactory(WebcamChild::AddLogo, makeFake<WebcamChild::AddLogo>);
    ModuleProbe& m = make();
    FakeChild* filter = fakeOf(WebcamChild::PlaneFilter);
    FakeChild* logo = fakeOf(WebcamChild::AddLogo);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(logo, nullptr);
    // Different lifts keep the sums apart: the filter alone adds 1, the logo alone 10 and both
    // together 11.
    logo->lift = 10;
    makeInput();
    configure(m);
    EXPECT_EQ(filter->begins, 0);

    EnhancementSettings on{1, 50, 0, 0, 0, {}};
    ASSERT_EQ(m.SetProperty(kIdEnhancement, &on), kResultDone);
    EXPECT_TRUE(filter->sent(kIdPlaneFilterSwitch));
    EXPECT_EQ(m.planeFilterSwitch.on, 1);
    CameraFrameInfo info{700, -3};
    ASSERT_EQ(m.SetProperty(kIdFrameInfo, &info), kResultDone);
    ASSERT_TRUE(filter->sent(kIdPlaneFilterFrameInfo));
    int32_t swapped[2];
    // The module's frame record holds load then level, here 700 and -3, while the filter receives
    // the two the other way round.
    std::memcpy(swapped, filter->payloads.back().data(), 8);
    EXPECT_EQ(swapped[0], -3);  // level first, then load
    EXPECT_EQ(swapped[1], 700);

    ASSERT_EQ(CImageBuffer::InitAllocate(&owned_, PixelPlanar420, kW, kH, kW), kResultDone);
    // Kept from the input, which is neither rotated nor changed in this test. makeInput puts 0
    // here, so the expected outputs are 1, then 11, then 10.
    const BYTE first = input_.images[0]->planeY[0];
    ASSERT_EQ(m.Begin(input_), kResultDone);
    ASSERT_EQ(m.Process(input_, owned_), kResultDone);
    EXPECT_EQ(filter->processes, 1);
    EXPECT_EQ(owned_.planeY[0], static_cast<BYTE>(first + 1));
    EXPECT_EQ(owned_.time, 0);

    LogoSettings drawn{1, 0, 5, 5, 100, 0, 0, 30};
    ASSERT_EQ(m.SetProperty(kIdLogo, &drawn), kResultDone);
    EXPECT_TRUE(logo->sent(kIdLogo));
    ASSERT_EQ(m.Begin(input_), kResultDone);
    ASSERT_EQ(m.Process(input_, owned_), kResultDone);
    EXPECT_EQ(filter->processes, 2);
    EXPECT_EQ(logo->processes, 1);
    EXPECT_EQ(owned_.planeY[0], static_cast<BYTE>(first + 11));  // filter, then logo on its picture

    // The unlock reaches the plane filter, and so does its tuning record.
    const uint32_t id = 99;
    // The data argument is a number, not an address: it and the identifier add up to the unlock
    // constant. Nothing may dereference it, and the fake stores an empty payload for this
    // identifier.
    m.SetProperty(id, reinterpret_cast<void*>(static_cast<uintptr_t>(kTuningUnlockConstant - id)));
    EXPECT_TRUE(filter->sent(id));
    RoomSecuritySettings security{1, 50, 1, 0, 2};
    ASSERT_EQ(m.SetProperty(kIdRoomSecurity, &security), kResultDone);
    PlaneFilterTuning tuning{1, 2, 1, {}, 0, 0, 3};
    // The module answers kResultNotHandled and yet forwards the record, under the filter's own
    // tuning identifier. The result therefore does not say whether the filter was reached.
    EXPECT_EQ(m.SetProperty(kIdPlaneFilterTuningRecord, &tuning), kResultNotHandled);
    ASSERT_TRUE(filter->sent(kIdPlaneFilterTuning));

    // Switching the filter off leaves the logo alone on the input.
    EnhancementSettings off{0, 50, 0, 0, 0, {}};
    ASSERT_EQ(m.SetProperty(kIdEnhancement, &off), kResultDone);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    ASSERT_EQ(m.Process(input_, owned_), kResultDone);
    // The count stays at 2, so the filter was skipped altogether and not merely run without
    // effect.
    EXPECT_EQ(filter->processes, 2);
    EXPECT_EQ(owned_.planeY[0], static_cast<BYTE>(first + 10));
}

TEST_F(WebcamModuleTest, CaptureModeSelectionWithZoomAndEnhancer) {
    SetWebcamChildFactory(WebcamChild::Zoom, makeFake<WebcamChild::Zoom>);
    SetWebcamChildFactory(WebcamChild::TemporalEnhancer, makeFake<WebcamChild::TemporalEnhancer>);
    ModuleProbe& m = make();
    FakeChild* enhancer = fakeOf(WebcamChild::TemporalEnhancer);
    ASSERT_NE(enhancer, nullptr);
    struct Case {
        CaptureMode wanted;
        ComponentResult answer;
        CaptureMode capture;
        int32_t preScale;
        int32_t multiplier;
    };
    // In each row the capture rate times the multiplier gives the wanted rate: 60 = 30 * 2 and 90
    // = 30 * 3. The 640x480 requests at 30 and 60 are captured at 320x240 with preScale 1, while
    // 15 is captured at full size. The request for 75 is refused with 10, yet captureMode still
    // takes the wanted values.
    const Case cases[] = {
        {{30, 640, 480}, 0, {30, 320, 240}, 1, 1},  {{60, 640, 480}, 0, {30, 320, 240}, 1, 2},
        {{75, 640, 480}, 10, {75, 640, 480}, 0, 1}, {{90, 160, 120}, 0, {30, 160, 120}, 0, 3},
        {{15, 640, 480}, 0, {15, 640, 480}, 0, 1},
    };
    for (const Case& c : cases) {
        // Labels a failure with rate and width in one number: 60 at 640 prints as 600640.
        SCOPED_TRACE(c.wanted.rate * 10000 + c.wanted.width);
        // SetProperty takes a non-const pointer, so the constant table entry is copied first.
        CaptureMode wanted = c.wanted;
        EXPECT_EQ(m.SetProperty(kIdRequestedMode, &wanted), c.answer);
        EXPECT_EQ(m.captureMode.rate, c.capture.rate);
        EXPECT_EQ(m.captureMode.width, c.capture.width);
        EXPECT_EQ(m.captureMode.height, c.capture.height);
        EXPECT_EQ(m.preScale, c.preScale);
        EXPECT_EQ(m.rateMultiplier, c.multiplier);
    }
    // The last served request reached the enhancer as rate settings; {90, 160, 120} sent rate mode 1.
    ASSERT_TRUE(enhancer->sent(kIdRateSettings));
    // Requested again because the table ends with the 15 frames per second case; only now is the
    // newest payload the one for tripling.
    CaptureMode triple{90, 160, 120};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &triple), kResultDone);
    RateSettings rate{};
    std::memcpy(&rate, enhancer->payloads.back().data(), sizeof(rate));
    EXPECT_EQ(enhancer->ids.back(), kIdRateSettings);
    EXPECT_EQ(rate.rateMode, 1);
    EXPECT_EQ(rate.displayMode, 2);
    // Guards the subtraction below, which would wrap around in unsigned arithmetic on a shorter
    // list. The last three messages must be the unlock, border detection and rate settings, in
    // that order.
    ASSERT_GE(enhancer->ids.size(), 3u);
    const uint32_t unlockId = enhancer->ids[enhancer->ids.size() - 3];
    EXPECT_EQ(unlockId, kEnhancerUnlockId);
    EXPECT_EQ(enhancer->ids[enhancer->ids.size() - 2], kIdBorderDetection);

    // Sharpening at 640x480, 30 frames per second, level 50: trunc(trunc(55 * 1.2) * 50 / 100).
    CaptureMode full{30, 640, 480};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &full), kResultDone);
    EnhancementSettings level{1, 50, 0, 0, 0, {}};
    ASSERT_EQ(m.SetProperty(kIdEnhancement, &level), kResultDone);
    // 55 * 1.2 gives 66, and 66 * 50 / 100 gives 33.
    EXPECT_EQ(m.sharpenStrength, 33);

    // SetFormat takes only the selected capture mode.
    EXPECT_EQ(m.SetFormat(format(640, 480)), kResultBadArgument);
    EXPECT_EQ(m.SetFormat(format(320, 240)), kResultDone);

    // Native modes the tables do not know give an empty output list.
    ModeList modes{};
    modes.count = 1;
    modes.entries[0] = {30, 800, 600, 0};
    EXPECT_EQ(m.SetProperty(kIdNativeModes, &modes), kResultBadArgument);
    ModeList out{};
    // Read even though the set was refused: the refused list must leave an empty result, not an
    // older one.
    ASSERT_EQ(m.GetProperty(kIdOutputModes, &out), kResultDone);
    EXPECT_EQ(out.count, 0);
    modes.entries[0] = {30, 320, 240, 0};
    ASSERT_EQ(m.SetProperty(kIdNativeModes, &modes), kResultDone);
    ASSERT_EQ(m.GetProperty(kIdOutputModes, &out), kResultDone);
    // Without this check an empty list would let the loop below pass with nothing examined.
    EXPECT_GT(out.count, 0);
    for (int32_t k = 0; k < out.count; ++k) {
        EXPECT_TRUE(out.entries[k].width == 320 || out.entries[k].width == 352 ||
                    out.entries[k].width == 640);
    }
}

TEST_F(WebcamModuleTest, ManualZoomWindowReachesTheZoom) {
    SetWebcamChildFactory(WebcamChild::Zoom, makeFake<WebcamChild::Zoom>);
    ModuleProbe& m = make();
    FakeChild* zoom = fakeOf(WebcamChild::Zoom);
    ASSERT_NE(zoom, nullptr);
    zoom->lift = 50;
    makeInput();
    configure(m);
    ASSERT_TRUE(zoom->sent(kIdZoomWindow));  // the template, at SetFormat
    // The leading 2 selects the manual window. Zoom and centre should reach the child unchanged,
    // while the mode sent to it is 0.
    ZoomSettings manual{2, 2.0f, 10.0f, -20.0f, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &manual), kResultDone);
    ASSERT_EQ(CImageBuffer::InitAllocate(&owned_, PixelPlanar420, kW, kH, kW), kResultDone);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    ZoomWindowParams w{};
    // The window is sent during Begin and is the last message the child gets, so the newest
    // payload is the one to decode.
    ASSERT_EQ(zoom->ids.back(), kIdZoomWindow);
    std::memcpy(&w, zoom->payloads.back().data(), sizeof(w));
    EXPECT_EQ(w.mode, 0);
    EXPECT_EQ(w.zoom, 2.0f);
    EXPECT_EQ(w.centreX, 10.0f);
    EXPECT_EQ(w.centreY, -20.0f);
    EXPECT_EQ(w.kind, 2);  // no picture enhancement: the plain kind
    EXPECT_EQ(w.outWidth, kW);
    EXPECT_EQ(w.outHeight, kH);
    EXPECT_EQ(w.reserved1, 64);
    ASSERT_EQ(m.Process(input_, owned_), kResultDone);
    // The newest picture holds 100 * 7 = 700, which is 188 modulo 256, so the zoomed sample is
    // 238.
    EXPECT_EQ(owned_.planeY[100], static_cast<BYTE>(input_.images[0]->planeY[100] + 50));
    ZoomSettings active{};
    ASSERT_EQ(m.GetProperty(kIdZoom, &active), kResultDone);
    EXPECT_EQ(active.zoom, 2.0f);
}

TEST_F(WebcamModuleTest, SplitScreenComposesHalvesWithDividerAndBadge) {
    SetWebcamChildFactory(WebcamChild::Zoom, makeFake<WebcamChild::Zoom>);
    SetWebcamChildFactory(WebcamChild::SplitZoom, makeFake<WebcamChild::SplitZoom>);
    SetWebcamChildFactory(WebcamChild::TemporalEnhancer, makeFake<WebcamChild::TemporalEnhancer>);
    ModuleProbe& m = make();
    FakeChild* zoom = fakeOf(WebcamChild::Zoom);
    FakeChild* plain = fakeOf(WebcamChild::SplitZoom);
    FakeChild* enhancer = fakeOf(WebcamChild::TemporalEnhancer);
    ASSERT_TRUE(zoom != nullptr && plain != nullptr && enhancer != nullptr);
    // Only the enhanced path brightens the picture. A sample equal to the input came through the
    // plain path, and one that is 50 higher came through the zoom.
    zoom->lift = 50;
    plain->lift = 0;
    enhancer->lift = 0;
    makeInput();
    configure(m);
    EnhancementSettings split{1, 50, 1, 0, 0, {}};
    ASSERT_EQ(m.SetProperty(kIdEnhancement, &split), kResultDone);
    ASSERT_EQ(CImageBuffer::InitAllocate(&owned_, PixelPlanar420, kW, kH, kW), kResultDone);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    EXPECT_EQ(enhancer->begins, 1);
    ASSERT_EQ(m.Process(input_, owned_), kResultDone);
    const CImageBuffer& in = *input_.images[0];
    const auto at = [](const CImageBuffer& p, int x, int y) { return p.planeY[y * p.stride + x]; };
    EXPECT_EQ(at(owned_, 10, 100), at(in, 10, 100));                            // plain left half
    EXPECT_EQ(at(owned_, 250, 100), static_cast<BYTE>(at(in, 250, 100) + 50));  // enhanced right half
    // Columns 157 to 160 pin down the seam: the last plain column, two divider columns from 320 /
    // 2 - 2 = 158, and the first enhanced column. The rows tested are the first, the middle and
    // the last, so the divider has to span the full height.
    EXPECT_EQ(at(owned_, 157, 100), at(in, 157, 100));
    for (int y : {0, 120, 239}) {  // a two-pixel black divider at width / 2 - 2
        EXPECT_EQ(at(owned_, 158, y), 0);
        EXPECT_EQ(at(owned_, 159, y), 0);
    }
    EXPECT_EQ(at(owned_, 160, 120), static_cast<BYTE>(at(in, 160, 120) + 50));
    // The 64 x 32 badge sits at (168, 8): its plate is opaque inside.
    const BYTE inside = at(owned_, 168 + 12, 8 + 16);
    // Either value is accepted, so the check does not depend on what the badge shows at this
    // point. Neither needs to match the picture beneath.
    EXPECT_TRUE(inside == 48 || inside == 235) << int(inside);
    // Column 238 lies just right of the badge, which covers columns 168 to 231, so the enhanced
    // picture must show there again.
    EXPECT_EQ(at(owned_, 168 + 70, 8 + 16), static_cast<BYTE>(at(in, 168 + 70, 8 + 16) + 50));
}

TEST_F(WebcamModuleTest, FaceWindowIsCheckedAndAveraged) {
    SetWebcamChildFactory(WebcamChild::Zoom, makeFake<WebcamChild::Zoom>);
    SetWebcamChildFactory(WebcamChild::FaceTracker, makeFakeFace);
    ModuleProbe& m = make();
    FakeChild* zoom = fakeOf(WebcamChild::Zoom);
    FakeChild* face = fakeOf(WebcamChild::FaceTracker);
    ASSERT_TRUE(zoom != nullptr && face != nullptr);
    makeInput();
    configure(m);
    ZoomSettings tracking{1, 1.0f, 0, 0, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &tracking), kResultDone);
    EXPECT_TRUE(face->sent(kIdFaceDisplay));  // the display flag

    // A face centred in the picture at a quarter of its size: zoom 4, centre 0, 0. SetFormat emptied the
    // history (no zoom was active then), so the first window stands alone.
    FakeFace::face = FaceRect{1, 120, 90, 80, 60};
    ASSERT_EQ(m.Begin(input_), kResultDone);
    ZoomWindowParams w{};
    std::memcpy(&w, zoom->payloads.back().data(), sizeof(w));
    EXPECT_EQ(w.mode, 0);
    EXPECT_EQ(w.zoom, 4.0f);
    EXPECT_NEAR(w.centreX, 0.0f, 1e-5);
    EXPECT_NEAR(w.centreY, 0.0f, 1e-5);
    // The whole picture next: zoom 1 averaged with the older 4, weights 8 and 4.
    FakeFace::face = FaceRect{1, 0, 0, kW, kH};
    ASSERT_EQ(m.Begin(input_), kResultDone);
    std::memcpy(&w, zoom->payloads.back().data(), sizeof(w));
    // (8 * 1 + 4 * 4) / 12 = 2: the window moves only part of the way from 4 towards 1 in a single
    // frame.
    EXPECT_NEAR(w.zoom, (8.0f * 1 + 4.0f * 4) / 12.0f, 1e-5);
    m.Reset();

    // A face that reaches past the right edge makes Begin answer 10.
    FakeFace::face = FaceRect{1, 250, 90, 80, 60};
    EXPECT_EQ(m.Begin(input_), kResultBadArgument);
    // The rectangle is static and would otherwise carry the bad value into later tests.
    FakeFace::face = FaceRect{1, 120, 90, 80, 60};
}

TEST_F(WebcamModuleTest, HistoryWeightsFallWithAge) {
    ZoomWindowHistory history{};
    history.count = 3;
    const float zooms[3] = {1.0f, 2.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
        history.entries[i].zoom = zooms[i];
        history.entries[i].centreX = 10.0f * static_cast<float>(i);
    }
    ZoomWindowParams w{};
    ModuleProbe::AverageWindowHistory(history, w, 30);
    // The weight falls evenly with age, 8 * (n - i) / n for entry i of n, which also gives the 8
    // and 4 of a two-entry history. Here the weights add up to 16, so the zoom is about 1.667 and
    // centreX about 6.667.
    const float weights[3] = {8.0f, 16.0f / 3, 8.0f / 3};  // newest first
    EXPECT_NEAR(w.zoom, (weights[0] * 1 + weights[1] * 2 + weights[2] * 3) / 16.0f, 1e-5);
    EXPECT_NEAR(w.centreX, (weights[1] * 10 + weights[2] * 20) / 16.0f, 1e-4);
    // An empty history has no weights to divide by. The record still holds the averages from the
    // call before, so the neutral zoom 1 and centre 0 must actually be written.
    history.count = 0;
    ModuleProbe::AverageWindowHistory(history, w, 30);
    EXPECT_EQ(w.zoom, 1.0f);
    EXPECT_EQ(w.centreX, 0.0f);
}

// With nothing running before it, the enhancer still compares each camera picture with the previous
// one, although the pipeline only ever refills the input list's newest slot.
TEST_F(WebcamModuleTest, EnhancerAloneSeesThePreviousCameraPicture) {
    // A lambda without captures converts to the plain function pointer the factory slot takes. The
    // child made here is the real enhancer, so the outputs are its own pictures.
    SetWebcamChildFactory(WebcamChild::TemporalEnhancer, [](CFileStore*) -> CVideoComponent* {
        return driver::interp::CreateTemporalEnhancer();
    });
    ModuleProbe& m = make();
    makeInput();
    CaptureMode mode{60, kW, kH};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &mode), kResultDone);
    ASSERT_EQ(m.rateMultiplier, 2);
    VideoFormat f = format();
    // The format is both input and result: it goes in at 30 frames per second and comes back at
    // 60, the rate after doubling.
    ASSERT_EQ(m.SetFormatWithOutput(f), kResultDone);
    EXPECT_EQ(f.rateNumerator, 60);
    ZoomSettings zoom{0, 1.0f, 0, 0, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &zoom), kResultDone);
    ASSERT_EQ(CImageBuffer::InitAllocate(&owned_, PixelPlanar420, kW, kH, kW), kResultDone);
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        // The same slot is overwritten for each frame and the list is not rotated. The second slot
        // keeps its makeInput pattern, so the previous picture cannot be taken from there; the
        // module has to remember it.
        CImageBuffer* newest = input_.images[0];
        std::memset(newest->planeY, 40 + 30 * frame, static_cast<size_t>(newest->sizeY));
        newest->time = 333'333 * frame;
        ASSERT_EQ(m.Begin(input_), kResultDone);
        std::vector<int> firstLuma;
        while (!m.IsDrained()) {
            // A fresh copy of the record for each call, because Process may point it at other
            // planes. owned_ keeps its own planes for TearDown to release.
            CImageBuffer out = owned_;
            ASSERT_EQ(m.Process(input_, out), kResultDone);
            // Offset 38400 is the first sample of row 120. The value is saved at once, before
            // another Process call or the next frame can change the planes.
            firstLuma.push_back(out.planeY[kW * kH / 2]);
        }
        ASSERT_EQ(firstLuma.size(), 2u);
        // The first output is the older picture itself: the previous frame's (the newest one at first).
        EXPECT_EQ(firstLuma[0], 40 + 30 * (frame > 0 ? frame - 1 : 0));
    }
    EnhancerOutputCounts counts{};
    ASSERT_EQ(m.GetData(kIdEnhancerOutputs, &counts, sizeof(counts)), kResultDone);
    // Five frames with two outputs each make ten: one copy of the older picture per frame, and one
    // that is either interpolated or repeated. The test leaves open which of the two the enhancer
    // picks.
    EXPECT_EQ(counts.copied, 5);
    EXPECT_EQ(counts.interpolated + counts.repeated, 5);
}
}  // namespace
}  // namespace driver::core
