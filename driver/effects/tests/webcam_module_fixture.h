// Effects module tests: a probe of the module's state, child stand-ins and the fixture that owns them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/effects/webcam_module.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::core {

using platform::kernel::PoolStats;

// Exposes the module's state to the tests.
struct ModuleProbe : CWebcamModule {
    // The using declarations that follow republish the base class members, so a test reads and
    // changes the module's real state, not a copy of it.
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
    // Shared by all fakes and filled by the factories, in creation order. It owns nothing, and
    // SetUp empties it so that pointers from an earlier test are not found again.
    static inline std::vector<FakeChild*> made;
    WebcamChild kind;
    // Grows in step with payloads, one entry each per SetProperty call, so the last elements of
    // both belong to the same call.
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
        // Bytes are copied for three identifiers only. For the others the payload stays empty and
        // the pointer is not read, which matters because the tuning unlock passes a plain number
        // in place of an address.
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
        // The base class answers first; any result other than kResultDone goes back before the run
        // is counted or a picture is touched.
        ComponentResult r = CVideoComponent::Process(frames, out);
        if (r != kResultDone) return r;
        ++processes;
        r = CImageBuffer::Assign(&out, frames.images[0]);
        if (r != kResultDone) return r;
        for (int32_t y = 0; y < out.height; ++y) {
            // The sum wraps at 256, so 250 with a lift of 10 becomes 4. Tests cast their expected
            // values to BYTE for the same reason.
            for (int32_t x = 0; x < out.width; ++x) out.planeY[y * out.stride + x] += lift;
        }
        --outputsDue;
        return kResultDone;
    }
    bool sent(uint32_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// Face tracker stand-in that reports a fixed face rectangle.
struct FakeFace : FakeChild {
    // Centred in the 320x240 picture: 120 + 80 / 2 = 160 and 90 + 60 / 2 = 120. Being static, a
    // change made by one test lasts into the next unless it is put back.
    static inline FaceRect face{1, 120, 90, 80, 60};
    FakeFace() : FakeChild(WebcamChild::FaceTracker) {}
    ComponentResult GetProperty(uint32_t id, void* data) override {
        if (id != kIdFaceDisplay || data == nullptr) return kResultNotHandled;
        std::memcpy(data, &face, sizeof(face));
        return kResultDone;
    }
};

inline CVideoComponent* makeFakeFace(CFileStore*) {
    FakeFace* c = PoolNew<FakeFace>();
    if (c != nullptr) FakeChild::made.push_back(c);
    return c;
}

// The factory signature has no room for the child's kind, so the kind is a template argument and
// each instance is a plain function.
template <WebcamChild K>
CVideoComponent* makeFake(CFileStore*) {
    FakeChild* c = PoolNew<FakeChild>(K);
    if (c != nullptr) FakeChild::made.push_back(c);
    return c;
}

inline CVideoComponent* failFactory(CFileStore*) {
    return nullptr;
}

inline FakeChild* fakeOf(WebcamChild kind) {
    // Finds the first match, or null when no fake of that kind was made. Call it after make(),
    // since the children are created there.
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
        // Factories outlive the module, so each slot is cleared to keep one test's fakes out of
        // the next.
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
            // The second picture is one step brighter modulo 256: at i = 40 the samples are 280 -
            // 256 = 24 and 25. A mix-up of the two therefore shows.
            for (int32_t i = 0; i < p->sizeY; ++i) p->planeY[i] = static_cast<BYTE>(i * 7 + k);
            for (int32_t i = 0; i < p->sizeU; ++i) p->planeU[i] = static_cast<BYTE>(i * 3);
            for (int32_t i = 0; i < p->sizeV; ++i) p->planeV[i] = static_cast<BYTE>(255 - i);
            p->time = 1000 + k;
        }
    }

    static VideoFormat format(int32_t w = kW, int32_t h = kH) { return VideoFormat{3, w, h, w, 30, 1, 0}; }

    // Capture mode, format and one accepted settings record, as the pipeline and restore do.
    void configure(ModuleProbe& m) {
        // The order counts: SetFormat is checked against the capture mode chosen here, and Begin
        // answers kResultNotConfigured until a settings record such as the zoom below is accepted.
        CaptureMode mode{30, kW, kH};
        ASSERT_EQ(m.SetProperty(kIdRequestedMode, &mode), kResultDone);
        ASSERT_EQ(m.SetFormat(format()), kResultDone);
        ZoomSettings zoom{0, 1.0f, 0, 0, 0};
        ASSERT_EQ(m.SetProperty(kIdZoom, &zoom), kResultDone);
    }

    // Describes a picture but has no planes, which suits runs where the module points the record
    // at planes that already exist. Tests whose children write pixels allocate owned_ instead.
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

}  // namespace driver::core
