// Effects module: identifiers and their answers, pass-through, chaining through children, no per-frame
// allocation.
#include "driver/effects/webcam_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// Exposes the module's state to the tests.
struct ModuleProbe : CWebcamModule {
    ModuleProbe() : CWebcamModule(0) {}
    using CWebcamModule::AverageWindowHistory;
    using CWebcamModule::captureMode;
    using CWebcamModule::displayMode;
    using CWebcamModule::features;
    using CWebcamModule::planeFilterSwitch;
    using CWebcamModule::preScale;
    using CWebcamModule::rateMultiplier;
    using CWebcamModule::requestedMode;
    using CWebcamModule::sharpenStrength;
    using CWebcamModule::snapshot;
    using CWebcamModule::tuningUnlocked;
    using CWebcamModule::windowTemplate;
};

// Child stand-in: records what it was sent and, when it produces, copies its newest input and adds
// `lift` to every luma sample so that the tests see which children ran.
struct FakeChild : CVideoComponent {
    static inline std::vector<FakeChild*> made;
    WebcamChild kind;
    std::vector<uint32_t> ids;
    std::vector<std::vector<uint8_t>> payloads;
    int begins = 0;
    int processes = 0;
    int resets = 0;
    int lift = 1;

    explicit FakeChild(WebcamChild k) : kind(k) { configured = true; }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "fake", "-", 0, 0); }
    ComponentResult Reset() override {
        ++resets;
        return CVideoComponent::Reset();
    }
    ComponentResult SetProperty(uint32_t id, void* data) override {
        ids.push_back(id);
        const auto* p = static_cast<const uint8_t*>(data);
        const size_t size = id == kIdPlaneFilterFrameInfo ? 8
                            : id == kIdRateSettings       ? 12
                            : id == kIdZoomWindow         ? sizeof(ZoomWindowParams)
                                                          : 0;
        payloads.emplace_back(p, p + size);
        return kResultDone;
    }
    ComponentResult Begin(const FrameList& frames) override {
        ++begins;
        return CVideoComponent::Begin(frames);
    }
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override {
        ComponentResult r = CVideoComponent::Process(frames, out);
        if (r != kResultDone) return r;
        ++processes;
        r = CImageBuffer::Assign(&out, frames.images[0]);
        if (r != kResultDone) return r;
        for (int32_t y = 0; y < out.height; ++y) {
            for (int32_t x = 0; x < out.width; ++x) out.planeY[y * out.stride + x] += lift;
        }
        --outputsDue;
        return kResultDone;
    }
    bool sent(uint32_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// Face tracker stand-in that reports a fixed face rectangle.
struct FakeFace : FakeChild {
    static inline FaceRect face{1, 120, 90, 80, 60};
    FakeFace() : FakeChild(WebcamChild::FaceTracker) {}
    ComponentResult GetProperty(uint32_t id, void* data) override {
        if (id != kIdFaceDisplay || data == nullptr) return kResultNotHandled;
        std::memcpy(data, &face, sizeof(face));
        return kResultDone;
    }
};

CVideoComponent* makeFakeFace(CFileStore*) {
    FakeFace* c = PoolNew<FakeFace>();
    if (c != nullptr) FakeChild::made.push_back(c);
    return c;
}

template <WebcamChild K>
CVideoComponent* makeFake(CFileStore*) {
    FakeChild* c = PoolNew<FakeChild>(K);
    if (c != nullptr) FakeChild::made.push_back(c);
    return c;
}

CVideoComponent* failFactory(CFileStore*) {
    return nullptr;
}

FakeChild* fakeOf(WebcamChild kind) {
    for (FakeChild* c : FakeChild::made) {
        if (c->kind == kind) return c;
    }
    return nullptr;
}

constexpr int32_t kW = 320;
constexpr int32_t kH = 240;

class WebcamModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeChild::made.clear();
        mark_ = PoolStats::mark();
    }
    void TearDown() override {
        if (module_ != nullptr) DestroyWebcamModule(module_);
        if (input_.count > 0) FrameList::Free(&input_);
        CImageBuffer::Release(&owned_);
        for (int k = 0; k < static_cast<int>(WebcamChild::Count); ++k) {
            SetWebcamChildFactory(static_cast<WebcamChild>(k), nullptr);
        }
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }

    ModuleProbe& make() {
        module_ = PoolNew<ModuleProbe>();
        EXPECT_NE(module_, nullptr);
        return *static_cast<ModuleProbe*>(module_);
    }

    // Two 320x240 4:2:0 input pictures with a pattern in every plane.
    void makeInput() {
        ASSERT_EQ(FrameList::Allocate(&input_, 2, kW, kH, kW, PixelPlanar420), kResultDone);
        for (int k = 0; k < 2; ++k) {
            CImageBuffer* p = input_.images[k];
            for (int32_t i = 0; i < p->sizeY; ++i) p->planeY[i] = static_cast<BYTE>(i * 7 + k);
            for (int32_t i = 0; i < p->sizeU; ++i) p->planeU[i] = static_cast<BYTE>(i * 3);
            for (int32_t i = 0; i < p->sizeV; ++i) p->planeV[i] = static_cast<BYTE>(255 - i);
            p->time = 1000 + k;
        }
    }

    static VideoFormat format(int32_t w = kW, int32_t h = kH) { return VideoFormat{3, w, h, w, 30, 1, 0}; }

    // Capture mode, format and one accepted settings record, as the pipeline and restore do.
    void configure(ModuleProbe& m) {
        CaptureMode mode{30, kW, kH};
        ASSERT_EQ(m.SetProperty(kIdRequestedMode, &mode), kResultDone);
        ASSERT_EQ(m.SetFormat(format()), kResultDone);
        ZoomSettings zoom{0, 1.0f, 0, 0, 0};
        ASSERT_EQ(m.SetProperty(kIdZoom, &zoom), kResultDone);
    }

    CImageBuffer outputRecord() {
        CImageBuffer out;
        out.pixelType = PixelPlanar420;
        out.width = kW;
        out.height = kH;
        out.stride = kW;
        return out;
    }

    CWebcamModule* module_ = nullptr;
    FrameList input_{};
    CImageBuffer owned_;
    PoolStats::Mark mark_ = 0;
};

TEST_F(WebcamModuleTest, InfoCapabilitiesAndDefaults) {
    ModuleProbe& m = make();
    ComponentInfo info{};
    ASSERT_EQ(m.GetInfo(info), kResultDone);
    EXPECT_STREQ(info.name, "Vividra Webcam Module");
    EXPECT_STREQ(info.description, "none");
    EXPECT_EQ(info.revisionMajor, 2);
    EXPECT_EQ(info.revisionMinor, 20);

    uint8_t caps[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(m.GetCapabilities(kIdCapabilities, caps), kResultDone);
    const uint8_t expected[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(caps, expected, 8), 0);
    EXPECT_EQ(m.GetCapabilities(760001, caps), kResultNotHandled);

    // Each defaults record as its bytes should read.
    struct Case {
        uint32_t id;
        std::vector<int32_t> words;  // leading int32 words; the rest of the record is zero
        size_t size;
    };
    const auto f = [](float v) {
        int32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    };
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
        std::vector<uint8_t> buffer(c.size + 8, 0xEE);
        ASSERT_EQ(m.GetDefaults(c.id, buffer.data()), kResultDone);
        std::vector<uint8_t> want(c.size, 0);
        std::memcpy(want.data(), c.words.data(), c.words.size() * 4);
        EXPECT_EQ(std::memcmp(buffer.data(), want.data(), c.size), 0);
        EXPECT_EQ(buffer[c.size], 0xEE);  // nothing past the record
    }
    int32_t any[4];
    EXPECT_EQ(m.GetDefaults(760011, any), kResultNotHandled);
}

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
    EXPECT_EQ(m.SetProperty(0, nullptr), kResultNotHandled);
}

TEST_F(WebcamModuleTest, InitialPropertyAnswers) {
    ModuleProbe& m = make();
    ZoomSettings zoom{};
    ASSERT_EQ(m.GetProperty(kIdZoom, &zoom), kResultDone);
    EXPECT_EQ(zoom.mode, 0);
    EXPECT_EQ(zoom.zoom, 1.0f);
    EXPECT_EQ(zoom.panX, 0.0f);
    EXPECT_EQ(zoom.panY, 0.0f);
    CameraFrameInfo info{};
    ASSERT_EQ(m.GetProperty(kIdFrameInfo, &info), kResultDone);
    EXPECT_EQ(info.load, -1);
    EXPECT_EQ(info.level, -1);
    struct Sized {
        uint32_t id;
        size_t size;
    };
    for (const Sized s :
         {Sized{760002, 1028}, Sized{760003, 12}, Sized{760004, 12}, Sized{760021, 16}, Sized{760031, 20},
          Sized{760041, 32}, Sized{760051, 12}, Sized{760061, 16}, Sized{760071, 8}}) {
        SCOPED_TRACE(s.id);
        std::vector<uint8_t> buffer(s.size + 4, 0xEE);
        ASSERT_EQ(m.GetProperty(s.id, buffer.data()), kResultDone);
        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + s.size, 0), static_cast<long>(s.size));
        EXPECT_EQ(buffer[s.size], 0xEE);
    }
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
    bool stored;
};

template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

TEST_F(WebcamModuleTest, SettingsAreRangeCheckedBeforeStoring) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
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
        ModuleProbe* m = PoolNew<ModuleProbe>();
        ASSERT_NE(m, nullptr);
        std::vector<uint8_t> record = c.record;
        EXPECT_EQ(m->SetProperty(c.id, record.data()), c.answer);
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
        CaptureMode mode{30, kW, kH};
        m->SetProperty(kIdRequestedMode, &mode);
        ASSERT_EQ(m->SetFormat(format()), kResultDone);
        const bool settings = c.id != kIdRequestedMode;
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
    EXPECT_EQ(std::memcmp(&out, &modes, sizeof(modes)), 0);  // without zoom or enhancer: the same list

    CaptureMode wanted{25, 352, 288};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &wanted), kResultDone);
    CaptureMode capture{};
    ASSERT_EQ(m.GetProperty(kIdCaptureMode, &capture), kResultDone);
    EXPECT_EQ(capture.rate, 25);
    EXPECT_EQ(capture.width, 352);

    for (int32_t bad : {0, 31, -5}) {
        EXPECT_EQ(m.SetProperty(kIdFrameRate, &bad), kResultBadArgument);
    }
    int32_t rate = 15;
    ASSERT_EQ(m.SetProperty(kIdFrameRate, &rate), kResultDone);
    ASSERT_EQ(m.GetProperty(kIdCaptureMode, &capture), kResultDone);
    CaptureMode requested{};
    ASSERT_EQ(m.GetProperty(kIdRequestedMode, &requested), kResultDone);
    EXPECT_EQ(capture.rate, 15);
    EXPECT_EQ(requested.rate, 15);

    CameraFrameInfo info{700, -3};
    EXPECT_EQ(m.SetProperty(kIdFrameInfo, &info), kResultDone);
    CameraFrameInfo back{};
    ASSERT_EQ(m.GetProperty(kIdFrameInfo, &back), kResultDone);
    EXPECT_EQ(back.load, 700);
    EXPECT_EQ(back.level, -3);

    char16_t empty[1] = {0};
    char16_t path[] = u"C:\\data";
    EXPECT_EQ(m.SetProperty(kIdDataDirectory, empty), kResultBadArgument);
    EXPECT_EQ(m.SetProperty(kIdDataDirectory, path), kResultNothingDone);

    int32_t aux = 77;
    EXPECT_EQ(m.SetProperty(kIdAuxValue, &aux), kResultDone);
    int32_t any = 1;
    EXPECT_EQ(m.SetProperty(123456, &any), kResultNotHandled);
    PropertyBatchEntry batch[] = {{kIdAuxValue, &aux}, {0, nullptr}};
    EXPECT_EQ(m.SetProperty(kPropertyBatchId, batch), kResultNotHandled);
}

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
        EXPECT_EQ(back.enabled, 0);
        EXPECT_EQ(back.sensitivity, 50);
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
    ZoomSettings face{1, 2.0f, 0, 0, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &face), kResultDone);
    ZoomSettings zoom{};
    ASSERT_EQ(m.GetProperty(kIdZoom, &zoom), kResultDone);
    EXPECT_EQ(zoom.mode, 2);
    EXPECT_EQ(zoom.zoom, 2.0f);
}

TEST_F(WebcamModuleTest, TuningIdentifiersNeedTheUnlock) {
    ModuleProbe& m = make();
    int32_t kind = 9;
    EXPECT_EQ(m.SetProperty(kIdWindowKind, &kind), kResultNotHandled);
    EXPECT_EQ(m.windowTemplate.kind, 4);
    int32_t mode = 6;
    EXPECT_EQ(m.SetProperty(kIdDisplayMode, &mode), kResultNotHandled);
    EXPECT_EQ(m.displayMode, 2);
    EXPECT_FALSE(m.tuningUnlocked);

    const uint32_t id = 4242;
    EXPECT_EQ(m.SetProperty(id, reinterpret_cast<void*>(static_cast<uintptr_t>(kTuningUnlockConstant - id))),
              kResultNotHandled);
    EXPECT_TRUE(m.tuningUnlocked);
    EXPECT_EQ(m.SetProperty(kIdWindowKind, &kind), kResultNotHandled);
    EXPECT_EQ(m.windowTemplate.kind, 6);  // the model's ceiling
    int32_t spacing = 2;
    EXPECT_EQ(m.SetProperty(kIdWindowSpacing, &spacing), kResultNotHandled);
    EXPECT_EQ(m.windowTemplate.spacing, 2);
    EXPECT_EQ(m.SetProperty(kIdDisplayMode, &mode), kResultNotHandled);  // no face tracker to answer
    EXPECT_EQ(m.displayMode, 6);
}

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
    FrameList one{};
    one.images[0] = input_.images[0];
    one.count = 1;
    CaptureMode mode{30, kW, kH};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &mode), kResultDone);
    ASSERT_EQ(m.SetFormat(format()), kResultDone);
    EXPECT_EQ(m.Begin(input_), kResultNotConfigured);
    ZoomSettings zoom{0, 1.0f, 0, 0, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &zoom), kResultDone);
    EXPECT_EQ(m.Begin(one), kResultTooFewFrames);  // the newest and one older picture

    const CImageBuffer before = *input_.images[0];
    std::vector<BYTE> pixels(before.planeY, before.planeY + before.totalSize);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    EXPECT_FALSE(m.IsDrained());
    CImageBuffer out = outputRecord();
    ASSERT_EQ(m.Process(input_, out), kResultDone);
    EXPECT_TRUE(m.IsDrained());
    EXPECT_EQ(out.planeY, before.planeY);
    EXPECT_EQ(out.planeU, before.planeU);
    EXPECT_EQ(out.planeV, before.planeV);
    EXPECT_EQ(out.stride, before.stride);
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
    PoolStats::resetAllocationCounter();
    for (int frame = 0; frame < 40; ++frame) {  // spans several snapshot refreshes
        CameraFrameInfo info{frame, 100};
        ASSERT_EQ(m.SetProperty(kIdFrameInfo, &info), kResultDone);
        ASSERT_EQ(m.Begin(input_), kResultDone);
        while (!m.IsDrained()) {
            ASSERT_EQ(m.Process(input_, out), kResultDone);
        }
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
    EXPECT_EQ(m.snapshot.planeY[5000], y[5000]);
}

TEST_F(WebcamModuleTest, DataReadsOfFeaturesThatAreOffOrAbsent) {
    ModuleProbe& m = make();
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
    uint8_t caps[8];
    ASSERT_EQ(m.GetCapabilities(kIdCapabilities, caps), kResultDone);
    const uint8_t expected[8] = {0, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(caps, expected, 8), 0);
    // The zoom feature is off: its settings are not stored.
    ZoomSettings zoom{2, 2.0f, 0, 0, 0};
    EXPECT_EQ(m.SetProperty(kIdZoom, &zoom), kResultDone);
    ZoomSettings back{};
    ASSERT_EQ(m.GetProperty(kIdZoom, &back), kResultDone);
    EXPECT_EQ(back.zoom, 1.0f);
}

TEST_F(WebcamModuleTest, ModuleFailsCleanlyWhenThePoolFails) {
    PoolStats::failNth(1, kEffectsPoolTag);
    EXPECT_EQ(CreateWebcamModule(2), nullptr);
    PoolStats::clearFailures();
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
    std::memcpy(swapped, filter->payloads.back().data(), 8);
    EXPECT_EQ(swapped[0], -3);  // level first, then load
    EXPECT_EQ(swapped[1], 700);

    ASSERT_EQ(CImageBuffer::InitAllocate(&owned_, PixelPlanar420, kW, kH, kW), kResultDone);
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
    m.SetProperty(id, reinterpret_cast<void*>(static_cast<uintptr_t>(kTuningUnlockConstant - id)));
    EXPECT_TRUE(filter->sent(id));
    RoomSecuritySettings security{1, 50, 1, 0, 2};
    ASSERT_EQ(m.SetProperty(kIdRoomSecurity, &security), kResultDone);
    PlaneFilterTuning tuning{1, 2, 1, {}, 0, 0, 3};
    EXPECT_EQ(m.SetProperty(kIdPlaneFilterTuningRecord, &tuning), kResultNotHandled);
    ASSERT_TRUE(filter->sent(kIdPlaneFilterTuning));

    // Switching the filter off leaves the logo alone on the input.
    EnhancementSettings off{0, 50, 0, 0, 0, {}};
    ASSERT_EQ(m.SetProperty(kIdEnhancement, &off), kResultDone);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    ASSERT_EQ(m.Process(input_, owned_), kResultDone);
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
    const Case cases[] = {
        {{30, 640, 480}, 0, {30, 320, 240}, 1, 1},  {{60, 640, 480}, 0, {30, 320, 240}, 1, 2},
        {{75, 640, 480}, 10, {75, 640, 480}, 0, 1}, {{90, 160, 120}, 0, {30, 160, 120}, 0, 3},
        {{15, 640, 480}, 0, {15, 640, 480}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.rate * 10000 + c.wanted.width);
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
    CaptureMode triple{90, 160, 120};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &triple), kResultDone);
    RateSettings rate{};
    std::memcpy(&rate, enhancer->payloads.back().data(), sizeof(rate));
    EXPECT_EQ(enhancer->ids.back(), kIdRateSettings);
    EXPECT_EQ(rate.rateMode, 1);
    EXPECT_EQ(rate.displayMode, 2);
    ASSERT_GE(enhancer->ids.size(), 3u);
    const uint32_t unlockId = enhancer->ids[enhancer->ids.size() - 3];
    EXPECT_EQ(unlockId, kEnhancerUnlockId);
    EXPECT_EQ(enhancer->ids[enhancer->ids.size() - 2], kIdBorderDetection);

    // Sharpening at 640x480, 30 frames per second, level 50: trunc(trunc(55 * 1.2) * 50 / 100).
    CaptureMode full{30, 640, 480};
    ASSERT_EQ(m.SetProperty(kIdRequestedMode, &full), kResultDone);
    EnhancementSettings level{1, 50, 0, 0, 0, {}};
    ASSERT_EQ(m.SetProperty(kIdEnhancement, &level), kResultDone);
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
    ASSERT_EQ(m.GetProperty(kIdOutputModes, &out), kResultDone);
    EXPECT_EQ(out.count, 0);
    modes.entries[0] = {30, 320, 240, 0};
    ASSERT_EQ(m.SetProperty(kIdNativeModes, &modes), kResultDone);
    ASSERT_EQ(m.GetProperty(kIdOutputModes, &out), kResultDone);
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
    ZoomSettings manual{2, 2.0f, 10.0f, -20.0f, 0};
    ASSERT_EQ(m.SetProperty(kIdZoom, &manual), kResultDone);
    ASSERT_EQ(CImageBuffer::InitAllocate(&owned_, PixelPlanar420, kW, kH, kW), kResultDone);
    ASSERT_EQ(m.Begin(input_), kResultDone);
    ZoomWindowParams w{};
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
    EXPECT_EQ(at(owned_, 157, 100), at(in, 157, 100));
    for (int y : {0, 120, 239}) {  // a two-pixel black divider at width / 2 - 2
        EXPECT_EQ(at(owned_, 158, y), 0);
        EXPECT_EQ(at(owned_, 159, y), 0);
    }
    EXPECT_EQ(at(owned_, 160, 120), static_cast<BYTE>(at(in, 160, 120) + 50));
    // The 64 x 32 badge sits at (168, 8): its plate is opaque inside.
    const BYTE inside = at(owned_, 168 + 12, 8 + 16);
    EXPECT_TRUE(inside == 48 || inside == 235) << int(inside);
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
    EXPECT_NEAR(w.zoom, (8.0f * 1 + 4.0f * 4) / 12.0f, 1e-5);
    m.Reset();

    // A face that reaches past the right edge makes Begin answer 10.
    FakeFace::face = FaceRect{1, 250, 90, 80, 60};
    EXPECT_EQ(m.Begin(input_), kResultBadArgument);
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
    const float weights[3] = {8.0f, 16.0f / 3, 8.0f / 3};  // newest first
    EXPECT_NEAR(w.zoom, (weights[0] * 1 + weights[1] * 2 + weights[2] * 3) / 16.0f, 1e-5);
    EXPECT_NEAR(w.centreX, (weights[1] * 10 + weights[2] * 20) / 16.0f, 1e-4);
    history.count = 0;
    ModuleProbe::AverageWindowHistory(history, w, 30);
    EXPECT_EQ(w.zoom, 1.0f);
    EXPECT_EQ(w.centreX, 0.0f);
}

}  // namespace
}  // namespace driver::core
