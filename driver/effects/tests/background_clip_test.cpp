// Background replacement on a real clip, through the effects module with the feature switched on: a
// person walks into a still room; after learning the empty room the room is replaced by an uploaded
// picture while the person stays. The clip is made with ffmpeg from the test photographs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/effects/add_logo.h"
#include "driver/effects/background_learner.h"
#include "driver/effects/background_replace.h"
#include "driver/effects/digital_zoom.h"
#include "driver/effects/webcam_module.h"
#include "driver/media/color_converter.h"
#include "platform/camera/y4m_reader.h"
#include "testing/tools.h"

namespace driver::effects {
namespace {

using namespace driver::core;
namespace fs = std::filesystem;

constexpr int32_t kW = 320;
constexpr int32_t kH = 240;
constexpr int32_t kFrames = 90;
constexpr int32_t kEnters = 30;  // first frame with the person
// The person: a 100 x 120 cut of a portrait, its left edge at 20 + 2 (n - 30), its top at 100.
constexpr int32_t kPersonW = 100;
constexpr int32_t kPersonH = 120;
constexpr int32_t kPersonTop = 100;
int32_t PersonLeft(int32_t n) {
    return 20 + 2 * (n - kEnters);
}

// The clip, or an empty path when ffmpeg cannot make it.
std::string MakeClip(const fs::path& dir) {
    const std::string photos = std::string(KV_SOURCE_DIR) + "/driver/core/tests/data";
    const fs::path clip = dir / "walk_in.y4m";
    const std::string command =
        "ffmpeg -v error -nostdin -y -threads 1 -loop 1 -framerate 30 -i " + photos +
        "/band_coffee_640x480.jpg -loop 1 -framerate 30 -i " + photos +
        "/band_astronaut_320x240.jpg -filter_complex \"[0]scale=320:240:flags=bilinear,format=yuv420p[room];"
        "[1]crop=200:240:60:0,scale=100:120:flags=bilinear,format=yuv420p[p];"
        "[room][p]overlay=x='20+2*(n-30)':y=100:enable='gte(n,30)',format=yuv420p\" -frames:v 90 "
        "-f yuv4mpegpipe " +
        clip.string() + " 2>&1";
    return std::system(command.c_str()) == 0 && fs::exists(clip) ? clip.string() : std::string();
}

class BackgroundClipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kv_bgclip_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        for (WebcamChild kind : {WebcamChild::Zoom, WebcamChild::BackgroundZoom}) {
            SetWebcamChildFactory(kind, CreateDigitalZoom);
        }
        SetWebcamChildFactory(WebcamChild::BackgroundLearner, CreateBackgroundLearner);
        SetWebcamChildFactory(WebcamChild::BackgroundReplace, CreateBackgroundReplace);
        EffectCapabilities mask = kFeatureMask;
        mask.features[5] = 1;
        SetWebcamTestFeatureMask(&mask);
        module_ = CreateWebcamModule(2);
        SetWebcamTestFeatureMask(nullptr);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        DestroyWebcamModule(module_);
        FrameList::Free(&input_);
        CImageBuffer::Release(&out_);
        for (WebcamChild kind : {WebcamChild::Zoom, WebcamChild::BackgroundZoom,
                                 WebcamChild::BackgroundLearner, WebcamChild::BackgroundReplace}) {
            SetWebcamChildFactory(kind, nullptr);
        }
        fs::remove_all(dir_);
    }
    ComponentResult Mode(int32_t mode) {
        BackgroundSettings s{mode, 0, 30};
        return module_->SetProperty(kIdBackground, &s);
    }
    // The newest picture into slot 0, the one before into slot 1.
    void Feed(const platform::camera::Picture& p) {
        CImageBuffer::Assign(input_.images[1], input_.images[0]);
        CImageBuffer* f = input_.images[0];
        std::memcpy(f->planeY, p.y.data(), p.y.size());
        std::memcpy(f->planeU, p.u.data(), p.u.size());
        std::memcpy(f->planeV, p.v.data(), p.v.size());
    }
    ComponentResult Frame() {
        CImageBuffer out = out_;
        ComponentResult r = module_->Begin(input_);
        while (r == kResultDone && !module_->IsDrained()) r = module_->Process(input_, out);
        shown_ = out;
        return r;
    }

    fs::path dir_;
    CWebcamModule* module_ = nullptr;
    FrameList input_{};
    CImageBuffer out_{};
    CImageBuffer shown_{};
    EffectCapabilities caps_{};
};

TEST_F(BackgroundClipTest, PersonStaysWhileTheRoomIsReplaced) {
    const std::string clip = MakeClip(dir_);
    KV_NEED(!clip.empty()) << "ffmpeg could not make the clip";
    ASSERT_TRUE(module_->GetCapabilities(kIdCapabilities, &caps_) == kResultDone);
    ASSERT_EQ(caps_.features[5], 1);

    CaptureMode wanted{30, kW, kH};
    ASSERT_EQ(module_->SetProperty(kIdRequestedMode, &wanted), kResultDone);
    CaptureMode capture{};
    ASSERT_EQ(module_->GetProperty(kIdCaptureMode, &capture), kResultDone);
    VideoFormat f{PixelPlanar420, capture.width, capture.height, capture.width, capture.rate, 1, 0};
    ASSERT_EQ(module_->SetFormatWithOutput(f), kResultDone);
    ZoomSettings zoom{0, 1.0f, 0, 0, 0};
    ASSERT_EQ(module_->SetProperty(kIdZoom, &zoom), kResultDone);
    ASSERT_EQ(FrameList::Allocate(&input_, 2, kW, kH, kW, PixelPlanar420), 0);
    ASSERT_EQ(CImageBuffer::InitAllocate(&out_, PixelPlanar420, kW, kH, kW), 0);

    // The replacement: a flat blue-green picture, uploaded in 1024-byte chunks.
    const BYTE bgr[3] = {200, 160, 20};
    std::vector<BYTE> picture(static_cast<size_t>(kW) * kH * 3);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = bgr[i % 3];
    const auto total = static_cast<int32_t>(picture.size());
    const int32_t chunks = (total + 1023) / 1024;
    LogoDataRecord header{0, 1, kW, kH, chunks, 0, 0, nullptr};
    ASSERT_EQ(module_->SetProperty(kIdBackgroundUpload, &header), kResultDone);
    for (int32_t i = 0; i < chunks; ++i) {
        LogoDataRecord chunk{0, 1, 0, 0, 0, i, std::min(1024, total - i * 1024), picture.data() + i * 1024};
        ASSERT_EQ(module_->SetProperty(kIdBackgroundUpload, &chunk), kResultDone) << i;
    }
    BYTE planar[3];
    CColorConverter().PackedToPlanar(1, 1, 24, bgr, planar);  // Y, Cr, Cb
    const BYTE pictureY = planar[0];

    platform::camera::Y4mReader reader;
    ASSERT_EQ(reader.openFile(clip), platform::camera::Y4mStatus::Ok);
    long inside = 0, insideKept = 0, outside = 0, outsideReplaced = 0;
    for (int32_t n = 0; n < kFrames; ++n) {
        platform::camera::Picture p;
        ASSERT_EQ(reader.readFrame(p), platform::camera::Y4mStatus::Ok) << n;
        ASSERT_EQ(p.width, kW);
        Feed(p);
        // The procedure: instructions, the user leaves, then replacing from frame 10 (the room is learnt).
        if (n == 2) {
            ASSERT_EQ(Mode(1), kResultDone);
        }
        if (n == 5) {
            ASSERT_EQ(Mode(2), kResultDone);
        }
        if (n == 10) {
            ASSERT_EQ(Mode(3), kResultDone);
        }
        ASSERT_EQ(Frame(), kResultDone) << n;
        if (n < 45) continue;  // the person is well inside the picture and the stability settled
        const int32_t left = PersonLeft(n);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const BYTE in = p.y[static_cast<size_t>(y) * kW + x];
                const BYTE got = shown_.planeY[y * shown_.stride + x];
                // A margin of 6 pixels on each side of the box's edge is left out: the soft edge.
                const bool deepInside = x >= left + 6 && x < left + kPersonW - 6 && y >= kPersonTop + 6 &&
                                        y < kPersonTop + kPersonH - 6;
                const bool farOutside = x < left - 6 || x >= left + kPersonW + 6 || y < kPersonTop - 6;
                if (deepInside) {
                    ++inside;
                    insideKept += std::abs(got - in) <= 2 ? 1 : 0;
                } else if (farOutside) {
                    ++outside;
                    outsideReplaced += std::abs(got - pictureY) <= 2 ? 1 : 0;
                }
            }
        }
    }
    const double kept = static_cast<double>(insideKept) / static_cast<double>(inside);
    const double replaced = static_cast<double>(outsideReplaced) / static_cast<double>(outside);
    std::printf("person kept in %.1f %% of its box, room replaced in %.1f %% outside it\n", 100 * kept,
                100 * replaced);
    EXPECT_GE(kept, 0.90);
    EXPECT_GE(replaced, 0.97);
}

}  // namespace
}  // namespace driver::effects
