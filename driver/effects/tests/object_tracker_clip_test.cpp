// Object tracker on real clips made from the test photographs: people walking raise the alarm and the
// kept picture frames them; a still photograph and a slowly brightening room stay quiet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/effects/object_tracker.h"
#include "platform/camera/still_image.h"
#include "platform/camera/y4m_reader.h"

namespace driver::effects {
namespace {

using namespace driver::core;
using platform::camera::Picture;
using platform::camera::Y4mReader;
using platform::camera::Y4mStatus;

// Runs the object tracker over whole clips and counts the pictures in which it sees motion. A
// script makes the clips once for the suite, and each test gets its own tracker and buffers.
// Stream reads a clip and hands each frame to Step, which copies it into one of two alternating
// buffers and calls Begin and then Process with the new and the previous picture. The tests then
// look at the counts, the tracker's state and the picture it kept.
constexpr int32_t kW = 320;
constexpr int32_t kH = 240;

class ObjectTrackerClipTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = testing::TempDir() + "security_clips_" + std::to_string(getpid());
        const std::string command = "bash " KV_SOURCE_DIR "/tools/capture/make_security_clips.sh " + dir_ +
                                    " " KV_SOURCE_DIR "/driver/core/tests/data";
        made_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // The clips go first, since rmdir removes only an empty directory.
        std::remove((dir_ + "/walk.y4m").c_str());
        std::remove((dir_ + "/brightness.y4m").c_str());
        rmdir(dir_.c_str());
    }
    void SetUp() override {
        ASSERT_TRUE(made_) << "the clips could not be made (ffmpeg missing?)";
        tracker_ = static_cast<CObjectTracker*>(CreateObjectTracker(nullptr));
        ASSERT_NE(tracker_, nullptr);
        ASSERT_EQ(tracker_->SetFormat(VideoFormat{PixelPlanar420, kW, kH, kW, 30, 1, 0}), 0);
        RoomSecuritySettings s = kRoomSecurityInitial;
        ASSERT_EQ(tracker_->SetProperty(kIdRoomSecurity, &s), 0);
        for (CImageBuffer* p : {&pictures_[0], &pictures_[1], &out_}) {
            ASSERT_EQ(CImageBuffer::InitAllocate(p, PixelPlanar420, kW, kH, kW), 0);
        }
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the tracker may not exist
        // yet.
        if (tracker_ != nullptr) tracker_->DeleteThis(kDeleteFreeMemory);
        for (CImageBuffer* p : {&pictures_[0], &pictures_[1], &out_}) CImageBuffer::Release(p);
    }
    void Step(const Picture& frame) {
        // Swapping the indexes turns the last newest picture into the previous one without copying
        // it; the older buffer is then overwritten. The very first call writes slot 1 and passes
        // slot 0 before any frame has been stored there.
        std::swap(newest_, previous_);
        CImageBuffer& p = pictures_[newest_];
        std::memcpy(p.planeY, frame.y.data(), kW * kH);
        std::memcpy(p.planeU, frame.u.data(), kW * kH / 4);
        std::memcpy(p.planeV, frame.v.data(), kW * kH / 4);
        FrameList list;
        list.images[0] = &p;
        list.images[1] = &pictures_[previous_];
        list.count = 2;
        ASSERT_EQ(tracker_->Begin(list), 0);
        ASSERT_EQ(tracker_->Process(list, out_), 0);
    }
    // Streams a clip; counts pictures with motion before, during and after frames [from, to).
    void Stream(const std::string& name, int from, int to, int counts[3]) {
        Y4mReader reader;
        ASSERT_EQ(reader.openFile(dir_ + "/" + name), Y4mStatus::Ok);
        ASSERT_EQ(reader.width(), kW);
        Picture frame;
        for (int n = 0; reader.readFrame(frame) == Y4mStatus::Ok; ++n) {
            Step(frame);
            // The counts are added to what the caller passes in, so it must start them at zero.
            if (tracker_->MotionSeen()) ++counts[n < from ? 0 : (n < to ? 1 : 2)];
        }
    }

    static std::string dir_;
    static bool made_;
    CObjectTracker* tracker_ = nullptr;
    CImageBuffer pictures_[2]{};
    CImageBuffer out_{};
    int newest_ = 0;
    int previous_ = 1;
};

std::string ObjectTrackerClipTest::dir_;
bool ObjectTrackerClipTest::made_ = false;

TEST_F(ObjectTrackerClipTest, PeopleWalkingRaiseTheAlarmAndTheKeptPictureFramesThem) {
    int counts[3] = {};
    // The range ends at 91 to take in frame 90: the figures' disappearance differs from frame 89
    // and so is still motion.
    Stream("walk.y4m", 30, 91, counts);  // they walk in frames 30..89 and vanish at 90
    EXPECT_EQ(counts[0], 0);
    // The range holds 61 pictures, so up to 6 of them may pass without detected motion.
    EXPECT_GE(counts[1], 55);
    EXPECT_EQ(counts[2], 0);
    ASSERT_TRUE(tracker_->PictureReady());
    // The figures are 60 x 72, one walking at y 146..222, the other at y 106..182.
    const MotionRegion& r = tracker_->StillRegion();
    // Regions are given in blocks of 8 pixels with both ends included, hence the + 1: columns 5 to
    // 12 give x = 40 and w = 64.
    const int32_t x = r.firstColumn * 8, y = r.firstRow * 8;
    const int32_t w = (r.lastColumn - r.firstColumn + 1) * 8, h = (r.lastRow - r.firstRow + 1) * 8;
    // The limits leave 10 lines of slack around the figures' span of 106 to 222.
    EXPECT_GE(y, 96);
    EXPECT_LE(y + h, 232);
    EXPECT_GE(h, 64);
    EXPECT_GE(w, 56);
    // The kept picture carries the box: its outline reads 254.
    const CImageBuffer& still = tracker_->StillPicture();
    // Probes the middle of the box's top line, then of its bottom line at y + h - 1.
    EXPECT_EQ(still.planeY[y * kW + x + w / 2], 254);
    EXPECT_EQ(still.planeY[(y + h - 1) * kW + x + w / 2], 254);
}

TEST_F(ObjectTrackerClipTest, SlowBrightnessChangeStaysQuiet) {
    int counts[3] = {};
    // With both limits at 0 each frame of the clip is counted in counts[2].
    Stream("brightness.y4m", 0, 0, counts);
    EXPECT_EQ(counts[2], 0);
    EXPECT_FALSE(tracker_->PictureReady());
}

TEST_F(ObjectTrackerClipTest, StillPhotographStaysQuiet) {
    Picture photo;
    ASSERT_EQ(platform::camera::LoadStillImage(
                  KV_SOURCE_DIR "/driver/core/tests/data/band_astronaut_320x240.jpg", photo),
              platform::camera::ImageStatus::Ok);
    ASSERT_EQ(photo.width, kW);
    for (int n = 0; n < 90; ++n) {
        Step(photo);
        EXPECT_FALSE(tracker_->MotionSeen()) << n;
    }
    // Armed shows that the tracker was past its warm-up and watching, so the quiet is a real
    // result.
    EXPECT_EQ(tracker_->State(), TrackerState::Armed);
}

}  // namespace
}  // namespace driver::effects
