// Effects module: identifiers and their answers, settings checks and the tuning unlock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "driver/interp/temporal_enhancer.h"
#include "webcam_module_fixture.h"

namespace driver::core {
namespace {

// The defaults are compared as raw bytes rather than field by field, so a change in layout or size
// shows up here as well as a changed value.
TEST_F(WebcamModuleTest, InfoCapabilitiesAndDefaults) {
    ModuleProbe& m = make();
    ComponentInfo info{};
    ASSERT_EQ(m.GetInfo(info), kResultDone);
    EXPECT_STREQ(info.name, "Vividra Webcam Module");
    EXPECT_STREQ(info.description, "none");
    EXPECT_EQ(info.revisionMajor, 2);
    EXPECT_EQ(info.revisionMinor, 20);

    // Filled with 9 so the three trailing zeros must be written by the call and can't be left over
    // from the buffer.
    uint8_t caps[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(m.GetCapabilities(kIdCapabilities, caps), kResultDone);
    const uint8_t expected[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(caps, expected, 8), 0);
    EXPECT_EQ(m.GetCapabilities(760001, caps), kResultNotHandled);

    // Each defaults record as its bytes should read.
    struct Case {
        uint32_t id;
        // At most size / 4 entries, because all of them are copied into a buffer of size bytes.
        std::vector<int32_t> words;  // leading int32 words; the rest of the record is zero
        size_t size;
    };
    // Gives the bit pattern of a float as an int32, so records of floats and records of integers
    // fit one table; f(1) is 0x3F800000, not 1.
    const auto f = [](float v) {
        int32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    };
    // Where the words fall short of the size, the tail must be zero: 760060 lists 7 words, 28
    // bytes, so the other 1024 of its 1052 bytes are expected to be 0.
    const Case cases[] = {
        {760010, {f(1), f(8), f(1), f(-50), f(50), f(0), f(-50), f(50), f(0)}, 36},
        {760020, {0, 100, 50}, 12},
        {760030, {0, 100, 50, 500, 4, 4}, 24},
        {760040, {0, 100, 5, 0, 100, 5, 10, 100, 100, 1, 0}, 44},
        {760050, {0, 100, 30, 1, 0x02000000}, 20},
        {760060, {0, 100, 50, 0, 100, 50, 0}, 1052},
        {760070, {0}, 1028},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The 0xEE filling serves twice: a byte the call fails to write differs from the wanted
        // zero, and a write past the record changes the guard byte behind it.
        std::vector<uint8_t> buffer(c.size + 8, 0xEE);
        ASSERT_EQ(m.GetDefaults(c.id, buffer.data()), kResultDone);
        std::vector<uint8_t> want(c.size, 0);
        std::memcpy(want.data(), c.words.data(), c.words.size() * 4);
        EXPECT_EQ(std::memcmp(buffer.data(), want.data(), c.size), 0);
        EXPECT_EQ(buffer[c.size], 0xEE);  // nothing past the record
    }
    // A real buffer is needed here, since a null one would be answered with kResultBadArgument
    // before the identifier counts.
    int32_t any[4];
    EXPECT_EQ(m.GetDefaults(760011, any), kResultNotHandled);
}

// The null check comes before the identifier is looked up. GetDefaults answers kResultNotHandled
// for 760011 when given a buffer, yet kResultBadArgument when given null.
TEST_F(WebcamModuleTest, NullDataIsRefusedEverywhere) {
    ModuleProbe& m = make();
    for (uint32_t id : {760000u, 760004u, 760011u, 760021u, 760064u, 1728u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(m.SetProperty(id, nullptr), kResultBadArgument);
        EXPECT_EQ(m.GetProperty(id, nullptr), kResultBadArgument);
        EXPECT_EQ(m.GetCapabilities(id, nullptr), kResultBadArgument);
        EXPECT_EQ(m.GetDefaults(id, nullptr), kResultBadArgument);
        EXPECT_EQ(m.GetData(id, nullptr, 0), kResultBadArgument);
    }
    // Identifier 0 is the exception: with null data it is answered as not handled, not as a bad
    // argument.
    EXPECT_EQ(m.SetProperty(0, nullptr), kResultNotHandled);
}

// Pins what a new module reports before any SetProperty call. Callers may read these records
// early, so the answers must be Done with defined contents, not an error.
TEST_F(WebcamModuleTest, InitialPropertyAnswers) {
    ModuleProbe& m = make();
    ZoomSettings zoom{};
    ASSERT_EQ(m.GetProperty(kIdZoom, &zoom), kResultDone);
    EXPECT_EQ(zoom.mode, 0);
    EXPECT_EQ(zoom.zoom, 1.0f);
    EXPECT_EQ(zoom.panX, 0.0f);
    EXPECT_EQ(zoom.panY, 0.0f);
    CameraFrameInfo info{};
    // Both fields start at -1, not 0, so a reader can tell an unset record from a reported 0.
    ASSERT_EQ(m.GetProperty(kIdFrameInfo, &info), kResultDone);
    EXPECT_EQ(info.load, -1);
    EXPECT_EQ(info.level, -1);
    struct Sized {
        uint32_t id;
        size_t size;
    };
    // The sizes are part of the contract: GetProperty gets no buffer length, so it has to write
    // exactly this many bytes for each identifier.
    for (const Sized s :
         {Sized{760002, 1028}, Sized{760003, 12}, Sized{760004, 12}, Sized{760021, 16}, Sized{760031, 20},
          Sized{760041, 32}, Sized{760051, 12}, Sized{760061, 16}, Sized{760071, 8}}) {
        SCOPED_TRACE(s.id);
        std::vector<uint8_t> buffer(s.size + 4, 0xEE);
        ASSERT_EQ(m.GetProperty(s.id, buffer.data()), kResultDone);
        // The count equals the size only if all bytes of the record are zero; one 0xEE left
        // unwritten makes it fall short.
        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + s.size, 0), static_cast<long>(s.size));
        EXPECT_EQ(buffer[s.size], 0xEE);
    }
    // 760010 is answered by GetDefaults but can't be read as a property; the settings that belong
    // to a feature have an identifier of their own, as 760011 has for the zoom.
    int32_t any[4];
    EXPECT_EQ(m.GetProperty(760000, any), kResultNotHandled);
    EXPECT_EQ(m.GetProperty(760010, any), kResultNotHandled);
}

// One settings call: the record sent, the answer, and whether the stored record then equals it.
struct SetCase {
    const char* name;
    uint32_t id;
    std::vector<uint8_t> record;
    ComponentResult answer;
    // Not implied by the answer: a feature that is switched off answers 0 and still stores
    // nothing.
    bool stored;
};

// Copies the object's raw bytes, so T must be trivially copyable. The results are compared byte
// for byte, which also requires records without padding.
template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

TEST_F(WebcamModuleTest, SettingsAreRangeCheckedBeforeStoring) {
    // Comparisons with NaN are false, so a range check written as "below the minimum or above the
    // maximum" would let it through. The NaN rows guard against that.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Most limits are probed from both sides. Zoom 8.0 and pan 50 are accepted while 8.5 and 50.5
    // are refused, so those bounds are inclusive; logo scale 10 passes and 9 does not. The refused
    // rows otherwise hold acceptable values, so the named field is what decides.
    const std::vector<SetCase> cases = {
        {"zoom 8.5", 760011, bytesOf(ZoomSettings{2, 8.5f, 0, 0, 0}), 10, false},
        {"zoom 8.0", 760011, bytesOf(ZoomSettings{2, 8.0f, 10, -10, 7}), 0, true},
        {"zoom 0.99", 760011, bytesOf(ZoomSettings{2, 0.99f, 0, 0, 0}), 10, false},
        {"zoom mode 3", 760011, bytesOf(ZoomSettings{3, 2.0f, 0, 0, 0}), 10, false},
        {"zoom mode -1", 760011, bytesOf(ZoomSettings{-1, 2.0f, 0, 0, 0}), 10, false},
        {"pan 50", 760011, bytesOf(ZoomSettings{2, 2.0f, 50, -50, 0}), 0, true},
        {"pan 50.5", 760011, bytesOf(ZoomSettings{2, 2.0f, 50.5f, 0, 0}), 10, false},
        {"pan -50.5", 760011, bytesOf(ZoomSettings{2, 2.0f, 0, -50.5f, 0}), 10, false},
        {"zoom NaN", 760011, bytesOf(ZoomSettings{2, nan, 0, 0, 0}), 10, false},
        {"pan NaN", 760011, bytesOf(ZoomSettings{2, 2.0f, nan, 0, 0}), 10, false},
        {"pan -inf", 760011, bytesOf(ZoomSettings{2, 2.0f, 0, -inf, 0}), 10, false},
        {"zoom inf", 760011, bytesOf(ZoomSettings{2, inf, 0, 0, 0}), 10, false},
        {"enhancement", 760021, bytesOf(EnhancementSettings{1, 100, 2, 1, 1, {3, 4}}), 0, true},
        {"split 3", 760021, bytesOf(EnhancementSettings{1, 50, 3, 0, 0, {}}), 10, false},
        {"split -1", 760021, bytesOf(EnhancementSettings{1, 50, -1, 0, 0, {}}), 10, false},
        {"level 101", 760021, bytesOf(EnhancementSettings{1, 101, 0, 0, 0, {}}), 10, false},
        {"enabled 2", 760021, bytesOf(EnhancementSettings{2, 50, 0, 0, 0, {}}), 10, false},
        {"security", 760031, bytesOf(RoomSecuritySettings{0, 100, 4, 0, 4}), 0, true},
        {"sensitivity 101", 760031, bytesOf(RoomSecuritySettings{0, 101, 0, 0, 0}), 10, false},
        {"snapshot marking 5", 760031, bytesOf(RoomSecuritySettings{0, 50, 5, 0, 0}), 10, false},
        {"cool-down -1", 760031, bytesOf(RoomSecuritySettings{0, 50, 0, -1, 0}), 10, false},
        {"live marking 5", 760031, bytesOf(RoomSecuritySettings{0, 50, 0, 0, 5}), 10, false},
        {"logo", 760041, bytesOf(LogoSettings{1, 1, 100, 0, 10, 3, 3, 0}), 0, true},
        {"logo position 101", 760041, bytesOf(LogoSettings{1, 0, 101, 5, 100, 0, 0, 0}), 10, false},
        {"logo scale 9", 760041, bytesOf(LogoSettings{1, 0, 5, 5, 9, 0, 0, 0}), 10, false},
        {"two logos", 760041, bytesOf(LogoSettings{1, 0, 5, 5, 100, 0, 1, 0}), 10, false},
        {"logo interval -1", 760041, bytesOf(LogoSettings{1, 0, 5, 5, 100, 0, 0, -1}), 10, false},
        // Features that the mask leaves off answer 0 and store nothing.
        {"background off", 760051, bytesOf(BackgroundSettings{1, 1, 50}), 0, false},
        {"styles off", 760061, bytesOf(StyleSettings{1, 0, 50, 50}), 0, false},
        {"attributes off", 760071, bytesOf(AttributeSettings{1, 0}), 0, false},
        {"requested 1600x1200", 760004, bytesOf(CaptureMode{90, 1600, 1200}), 0, true},
        {"requested rate 91", 760004, bytesOf(CaptureMode{91, 320, 240}), 10, false},
        {"requested rate 0", 760004, bytesOf(CaptureMode{0, 320, 240}), 10, false},
        {"requested width 1601", 760004, bytesOf(CaptureMode{30, 1601, 240}), 10, false},
        {"requested height 1201", 760004, bytesOf(CaptureMode{30, 320, 1201}), 10, false},
        {"requested width 0", 760004, bytesOf(CaptureMode{30, 0, 240}), 10, false},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own module, because a record stored by one case would change both the
        // read-back and the Begin answer of the next. It is made without the fixture's make(), so
        // the loop destroys it itself.
        ModuleProbe* m = PoolNew<ModuleProbe>();
        ASSERT_NE(m, nullptr);
        // SetProperty takes a pointer to non-const data, so it gets a copy and c.record stays
        // intact for the comparison below.
        std::vector<uint8_t> record = c.record;
        EXPECT_EQ(m->SetProperty(c.id, record.data()), c.answer);
        // Starts as 0xEE so that a GetProperty which writes nothing can't pass for the all-zero
        // initial record.
        std::vector<uint8_t> back(c.record.size(), 0xEE);
        ASSERT_EQ(m->GetProperty(c.id, back.data()), kResultDone);
        if (c.stored) {
            EXPECT_EQ(back, c.record);
        } else {
            // Still the initial record: the zoom reads back as {0, 1.0, 0, 0, 0}, the rest as zeros.
            std::vector<uint8_t> initial(c.record.size(), 0);
            if (c.id == kIdZoom) initial = bytesOf(ZoomSettings{0, 1.0f, 0, 0, 0});
            EXPECT_EQ(back, initial);
        }
        // Only accepted settings make the module configured: Begin then answers 6, not 9, on an empty list.
        FrameList none{};
        // The mode request and the format are supplied in every case, which leaves the settings
        // call as the one thing that can change the answer of Begin.
        CaptureMode mode{30, kW, kH};
        m->SetProperty(kIdRequestedMode, &mode);
        ASSERT_EQ(m->SetFormat(format()), kResultDone);
        // A requested mode does not count as a setting: the accepted 1600x1200 request is stored,
        // yet Begin still answers kResultNotConfigured.
        const bool settings = c.id != kIdRequestedMode;
        // The conditional applies to the whole "settings && c.stored". A switched-off feature
        // answered 0 but stored nothing, so it too ends in kResultNotConfigured.
        EXPECT_EQ(m->Begin(none), settings && c.stored ? kResultTooFewFrames : kResultNotConfigured);
        DestroyWebcamModule(m);
    }
}

TEST_F(WebcamModuleTest, ModuleIdentifiers) {
    ModuleProbe& m = make();
    ModeList modes{};
    EXPECT_EQ(m.SetProperty(kIdNativeModes, &modes), kResultBadArgument);  // count 0
    modes.count = 65;
    EXPECT_EQ(m.SetProperty(kIdNativeModes, &modes), kResultBadArgument);
    modes.count = 2;
    modes.entries[0] = {30, 640, 480, 0};
    modes.entries[1] = {15, 320, 240, 0};
    EXPECT_EQ(m.SetProperty(kIdNativeModes, &modes), kResultDone);
    ModeList out{};
    ASSERT_EQ(m.GetProperty(kIdOutputModes, &out), kResultDone);
    // The comparison covers the unused entries too; both lists were zeroed first, so these match
    // only if the module hands them back as zeros.
    EXPECT_EQ(std::memcmp(&out, &modes, sizeof(modes)), 0);  // without zoom or enhancer: the same list

    // This size is not among the two native modes set above, and it still comes back as the
    // capture mode. With a zoom present the same 352x288 request is captured at 320x240 instead.
    CaptureMode wanted{25, 352, 288};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &wanted), kResultDone);
    CaptureMode capture{};
    ASSERT_EQ(m.GetProperty(kIdCaptureMode, &capture), kResultDone);
    EXPECT_EQ(capture.rate, 25);
    EXPECT_EQ(capture.width, 352);

    // This identifier is stricter than the requested mode, which takes rates up to 90; here 31 is
    // already refused.
    for (int32_t bad : {0, 31, -5}) {
        EXPECT_EQ(m.SetProperty(kIdFrameRate, &bad), kResultBadArgument);
    }
    // One rate call has to change both records, or the capture and the requested output would run
    // at different rates.
    int32_t rate = 15;
    ASSERT_EQ(m.SetProperty(kIdFrameRate, &rate), kResultDone);
    ASSERT_EQ(m.GetProperty(kIdCaptureMode, &capture), kResultDone);
    CaptureMode requested{};
    ASSERT_EQ(m.GetProperty(kIdRequestedMode, &requested), kResultDone);
    EXPECT_EQ(capture.rate, 15);
    EXPECT_EQ(requested.rate, 15);

    // The record is kept as sent, negative level included; no range applies to it.
    CameraFrameInfo info{700, -3};
    EXPECT_EQ(m.SetProperty(kIdFrameInfo, &info), kResultDone);
    CameraFrameInfo back{};
    ASSERT_EQ(m.GetProperty(kIdFrameInfo, &back), kResultDone);
    EXPECT_EQ(back.load, 700);
    EXPECT_EQ(back.level, -3);

    // An empty path is an error, while a non-empty one is answered with kResultNothingDone, which
    // callers must not take for kResultDone.
    char16_t empty[1] = {0};
    char16_t path[] = u"C:\\data";
    EXPECT_EQ(m.SetProperty(kIdDataDirectory, empty), kResultBadArgument);
    EXPECT_EQ(m.SetProperty(kIdDataDirectory, path), kResultNothingDone);

    int32_t aux = 77;
    EXPECT_EQ(m.SetProperty(kIdAuxValue, &aux), kResultDone);
    int32_t any = 1;
    EXPECT_EQ(m.SetProperty(123456, &any), kResultNotHandled);
    // The batch as a whole answers kResultNotHandled, although its first entry, sent alone, is
    // answered with kResultDone.
    PropertyBatchEntry batch[] = {{kIdAuxValue, &aux}, {0, nullptr}};
    EXPECT_EQ(m.SetProperty(kPropertyBatchId, batch), kResultNotHandled);
}

// Whichever setting is stored first wins, and the later one is altered instead of refused.
// SetProperty answers kResultDone either way, so only reading the record back shows the change.
TEST_F(WebcamModuleTest, SettingsThatExcludeEachOther) {
    {
        // Face tracking requested: room security is stored switched off.
        ModuleProbe& m = make();
        ZoomSettings face{1, 1.0f, 0, 0, 0};
        ASSERT_EQ(m.SetProperty(kIdZoom, &face), kResultDone);
        RoomSecuritySettings security{1, 50, 1, 0, 0};
        ASSERT_EQ(m.SetProperty(kIdRoomSecurity, &security), kResultDone);
        RoomSecuritySettings back{};
        ASSERT_EQ(m.GetProperty(kIdRoomSecurity, &back), kResultDone);
        // Only the switch is cleared; the sensitivity of 50 survives.
        EXPECT_EQ(back.enabled, 0);
        EXPECT_EQ(back.sensitivity, 50);
        // Face tracking must be gone before the opposite order is tried, so the module is
        // replaced. Clearing the pointer keeps the fixture from holding a destroyed module.
        DestroyWebcamModule(module_);
        module_ = nullptr;
    }
    ModuleProbe& m = make();
    RoomSecuritySettings security{1, 50, 1, 0, 2};
    ASSERT_EQ(m.SetProperty(kIdRoomSecurity, &security), kResultDone);
    // Room security running: no split screen, and face tracking becomes manual zoom.
    EnhancementSettings split{1, 50, 1, 0, 0, {}};
    ASSERT_EQ(m.SetProperty(kIdEnhancement, &split), kResultDone);
    EnhancementSettings enhancement{};
    ASSERT_EQ(m.GetProperty(kIdEnhancement, &enhancement), kResultDone);
    EXPECT_EQ(enhancement.split, 0);
    // Mode 1 comes back as 2 with the factor 2.0 kept, so the picture stays zoomed but no longer
    // follows a face.
    ZoomSettings face{1, 2.0f, 0, 0, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &face), kResultDone);
    ZoomSettings zoom{};
    ASSERT_EQ(m.GetProperty(kIdZoom, &zoom), kResultDone);
    EXPECT_EQ(zoom.mode, 2);
    EXPECT_EQ(zoom.zoom, 2.0f);
}

// Tuning calls answer kResultNotHandled whether or not they took effect, so the test reads the
// module's fields through the probe instead of relying on the answer.
TEST_F(WebcamModuleTest, TuningIdentifiersNeedTheUnlock) {
    ModuleProbe& m = make();
    int32_t kind = 9;
    EXPECT_EQ(m.SetProperty(kIdWindowKind, &kind), kResultNotHandled);
    EXPECT_EQ(m.windowTemplate.kind, 4);
    int32_t mode = 6;
    EXPECT_EQ(m.SetProperty(kIdDisplayMode, &mode), kResultNotHandled);
    EXPECT_EQ(m.displayMode, 2);
    EXPECT_FALSE(m.tuningUnlocked);

    // The identifier itself is arbitrary; what counts is that identifier and pointer value add up
    // to the constant, here 4242 + (constant - 4242).
    const uint32_t id = 4242;
    // The data argument is a number dressed as a pointer, so the module has to test the sum
    // without reading through it.
    EXPECT_EQ(m.SetProperty(id, reinterpret_cast<void*>(static_cast<uintptr_t>(kTuningUnlockConstant - id))),
              kResultNotHandled);
    EXPECT_TRUE(m.tuningUnlocked);
    // The same call as before the unlock, now with an effect: the 9 is cut to 6 rather than
    // refused.
    EXPECT_EQ(m.SetProperty(kIdWindowKind, &kind), kResultNotHandled);
    EXPECT_EQ(m.windowTemplate.kind, 6);  // the model's ceiling
    int32_t spacing = 2;
    EXPECT_EQ(m.SetProperty(kIdWindowSpacing, &spacing), kResultNotHandled);
    EXPECT_EQ(m.windowTemplate.spacing, 2);
    EXPECT_EQ(m.SetProperty(kIdDisplayMode, &mode), kResultNotHandled);  // no face tracker to answer
    // The mode is stored even though no child took the call.
    EXPECT_EQ(m.displayMode, 6);
}
}  // namespace
}  // namespace driver::core
