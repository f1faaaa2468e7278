// Object tracker: states, the alarm and its still picture, the markings, the chunked picture read.
#include "driver/effects/object_tracker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "component_test.h"
#include "driver/media/color_rows.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::effects {
namespace {

using namespace driver::core;
using platform::kernel::PoolStats;

constexpr int32_t kW = 320;
constexpr int32_t kH = 240;
constexpr BYTE kBackground = 60;

// A flat background with a square of `blocks` x `blocks` blocks at block (row, column) whose level flickers
// between 200 and 100 from picture to picture, so every block of it moves.
struct Square {
    int32_t row = 0;
    int32_t column = 0;
    int32_t blocks = 0;
};

struct Picture {
    explicit Picture(int32_t type = PixelPlanar420, int32_t w = kW, int32_t h = kH) {
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, type, w, h, w), 0);
    }
    ~Picture() { CImageBuffer::Release(&image); }
    BYTE& y(int32_t x, int32_t row) { return image.planeY[static_cast<size_t>(row) * image.stride + x]; }
    void draw(const Square& s, int32_t n) {
        std::memset(image.planeY, kBackground, static_cast<size_t>(image.stride) * image.height);
        for (int32_t r = 0; r < s.blocks * kBlockSize; ++r) {
            std::memset(&y(s.column * kBlockSize, s.row * kBlockSize + r), n % 2 ? 200 : 100,
                        static_cast<size_t>(s.blocks) * kBlockSize);
        }
    }
    CImageBuffer image{};
};

class ObjectTrackerTest : public ComponentTest<CObjectTracker, CreateObjectTracker> {
  protected:
    void Configure(RoomSecuritySettings s = kRoomSecurityInitial, int32_t type = PixelPlanar420) {
        ASSERT_EQ(component_->SetFormat(VideoFormat{type, kW, kH, kW, 30, 1, 0}), 0);
        ASSERT_EQ(component_->SetProperty(kIdRoomSecurity, &s), 0);
    }
    // One picture through Begin and Process; the newest goes to slot 0, the one before to slot 1.
    ComponentResult Step(const Square& s) {
        std::swap(newest_, previous_);
        pictures_[newest_].draw(s, frame_++);
        FrameList list;
        list.images[0] = &pictures_[newest_].image;
        list.images[1] = staleSlot_ ? &stale_.image : &pictures_[previous_].image;
        list.count = 2;
        const ComponentResult r = component_->Begin(list);
        if (r != kResultDone) {
            return r;
        }
        return component_->Process(list, out_.image);
    }
    void Still(int32_t pictures) {
        for (int32_t i = 0; i < pictures; ++i) ASSERT_EQ(Step(Square{}), 0);
    }
    uint16_t Status() {
        BYTE status[8] = {};
        EXPECT_EQ(component_->GetData(kIdRoomSecurityData, status, sizeof status), 0);
        return static_cast<uint16_t>(status[0] | status[1] << 8);
    }
    // Warm-up, then a square that grows from 2 to 11 blocks and shrinks again, then stillness.
    void Alarm() {
        Still(6);
        for (int32_t k = 2; k <= 11; ++k) ASSERT_EQ(Step(Square{2, 3, k}), 0);
        for (int32_t k = 10; k >= 6; --k) ASSERT_EQ(Step(Square{2, 3, k}), 0);
        Still(2);
        ASSERT_TRUE(component_->PictureReady());
    }
    ComponentResult Read(SnapshotChunk& chunk, int32_t room = 1024) {
        return component_->GetData(kIdRoomSecurityRecord, &chunk, room);
    }

    Picture pictures_[2];
    Picture out_;
    Picture stale_;           // an older slot nobody writes, as in the camera's input list
    bool staleSlot_ = false;  // Step hands stale_ as the older picture
    int newest_ = 0;
    int previous_ = 1;
    int32_t frame_ = 0;
};

TEST_F(ObjectTrackerTest, DescribesItselfAndNeedsTwoPictures) {
    ComponentInfo info{};
    EXPECT_EQ(component_->GetInfo(info), 0);
    EXPECT_STREQ(info.name, "CObjectTracker");
    EXPECT_STREQ(info.description, "none");
    EXPECT_EQ(info.revisionMajor, 1);
    EXPECT_EQ(info.revisionMinor, 2);
    int32_t req[3] = {7, 7, 7};
    EXPECT_EQ(component_->GetFrameRequirements(req), kResultNotConfigured);
    Configure();
    ASSERT_EQ(component_->GetFrameRequirements(req), 0);
    EXPECT_EQ(req[1], 1);
    FrameList one;
    one.images[0] = &out_.image;
    one.count = 1;
    EXPECT_EQ(component_->Begin(one), kResultTooFewFrames);
    RoomSecuritySettings back{};
    ASSERT_EQ(component_->GetProperty(kIdRoomSecurity, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &kRoomSecurityInitial, sizeof back), 0);
    EXPECT_EQ(component_->GetProperty(kIdRoomSecurity, nullptr), kResultBadArgument);
    EXPECT_EQ(component_->GetProperty(1234, &back), kResultNotHandled);
    EXPECT_EQ(component_->SetProperty(1234, &back), kResultNotHandled);
    EXPECT_EQ(component_->GetData(1234, &back, 20), kResultNotHandled);
    EXPECT_EQ(component_->GetData(kIdRoomSecurityData, &back, 1), kResultBadArgument);
    EXPECT_EQ(component_->GetData(kIdRoomSecurityData, nullptr, 8), kResultBadArgument);
}

TEST_F(ObjectTrackerTest, SettingsMapMarkingOneAndRefuseTooLargeFormats) {
    RoomSecuritySettings s{1, 40, 1, 100, 1};
    ASSERT_EQ(component_->SetProperty(kIdRoomSecurity, &s), 0);
    RoomSecuritySettings back{};
    ASSERT_EQ(component_->GetProperty(kIdRoomSecurity, &back), 0);
    EXPECT_EQ(back.snapshotMarking, kMarkArrowAndBox);
    EXPECT_EQ(back.liveMarking, kMarkArrowAndBox);
    EXPECT_EQ(back.sensitivity, 40);
    EXPECT_EQ(component_->SetFormat(VideoFormat{3, 640, 1202, 640, 30, 1, 0}), kResultBadArgument);
    EXPECT_EQ(component_->SetFormat(VideoFormat{3, 1608, 480, 1608, 30, 1, 0}), kResultBadArgument);
    EXPECT_EQ(component_->Begin(FrameList{}), kResultNoFormat);
    EXPECT_EQ(component_->SetFormat(VideoFormat{3, 640, 480, 640, 15, 1, 0}), 0);
    EXPECT_EQ(component_->FrameRate(), 15);
    EXPECT_EQ(component_->SetFormat(VideoFormat{4, 640, 480, 640, 2997, 100, 0}), 0);
    EXPECT_EQ(component_->FrameRate(), 30);
    EXPECT_EQ(component_->SetFormat(VideoFormat{5, 640, 480, 640, 30, 1, 0}), kResultBadArgument);
    PoolStats::failTag(kEffectsPoolTag);
    EXPECT_EQ(component_->SetFormat(VideoFormat{3, 320, 240, 320, 30, 1, 0}), kResultNothingDone);  // regions
    PoolStats::clearFailures();
    PoolStats::failNth(2, kEffectsPoolTag);  // the still picture
    EXPECT_EQ(component_->SetFormat(VideoFormat{3, 320, 240, 320, 30, 1, 0}), kResultOutOfMemory);
    EXPECT_EQ(component_->Begin(FrameList{}), kResultNoFormat);
}

TEST_F(ObjectTrackerTest, DisabledTrackerNeitherDetectsNorMarks) {
    RoomSecuritySettings s = kRoomSecurityInitial;
    s.enabled = 0;
    Configure(s);
    EXPECT_EQ(component_->State(), TrackerState::Off);
    for (int32_t k = 0; k < 20; ++k) {
        ASSERT_EQ(Step(Square{2, 3, 4}), 0);
        EXPECT_EQ(component_->State(), TrackerState::Off);
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(std::memcmp(out_.image.planeY, pictures_[newest_].image.planeY, kW * kH), 0);
    }
    s.enabled = 1;  // switching on resets into the warm-up
    ASSERT_EQ(component_->SetProperty(kIdRoomSecurity, &s), 0);
    EXPECT_EQ(component_->State(), TrackerState::WarmingUp);
}

TEST_F(ObjectTrackerTest, WarmUpLastsFivePicturesAndOneMovingPictureDoesNotAlarm) {
    Configure();
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(component_->State(), TrackerState::WarmingUp) << i;
        ASSERT_EQ(Step(Square{2, 3, 4}), 0);  // motion is not looked at while warming up
        EXPECT_FALSE(component_->MotionSeen());
    }
    EXPECT_EQ(component_->State(), TrackerState::Armed);
    ASSERT_EQ(Step(Square{}), 0);  // the square vanishes: that is motion too
    EXPECT_EQ(Status(), 1);
    Still(1);
    EXPECT_EQ(Status(), 0);
    ASSERT_EQ(Step(Square{2, 3, 4}), 0);
    EXPECT_EQ(component_->State(), TrackerState::Armed);
    ASSERT_EQ(Step(Square{2, 3, 4}), 0);
    EXPECT_EQ(component_->State(), TrackerState::Alarm);
    EXPECT_EQ(component_->CurrentRegion().blockCount, 16);
}

TEST_F(ObjectTrackerTest, StillPictureIsTheMomentOfTheLargestMotion) {
    RoomSecuritySettings s = kRoomSecurityInitial;
    s.snapshotMarking = kMarkNone;
    Configure(s);
    Still(6);
    std::vector<BYTE> peak;
    for (int32_t k = 2; k <= 11; ++k) {
        ASSERT_EQ(Step(Square{2, 3, k}), 0);
    }
    // The first smaller square still shows 11 x 11 moving blocks (its vanished ring moves too); the
    // next one shows fewer, and the picture before it is kept.
    for (int32_t k = 10; k >= 6; --k) {
        ASSERT_EQ(Step(Square{2, 3, k}), 0);
        if (k == 10) peak.assign(pictures_[newest_].image.planeY, pictures_[newest_].image.planeY + kW * kH);
    }
    EXPECT_EQ(component_->State(), TrackerState::Alarm);
    Still(1);  // first picture without motion is the one that tells the square stopped: still motion
    Still(1);
    EXPECT_EQ(component_->State(), TrackerState::PictureWaiting);
    EXPECT_EQ(Status(), 0x100);
    const MotionRegion& still = component_->StillRegion();
    EXPECT_EQ(still.blockCount, 121);
    EXPECT_EQ(still.firstRow, 2);
    EXPECT_EQ(still.lastColumn, 13);
    // Four blocks make no region: the motion starts with the 3 x 3 square (its outer corner block, with
    // gradients on two sides, stays below the bar).
    EXPECT_EQ(component_->StartRegion().blockCount, 8);
    EXPECT_EQ(component_->StartRegion().firstColumn, 3);
    EXPECT_EQ(component_->StartRegion().lastColumn, 5);
    const CImageBuffer& picture = component_->StillPicture();
    EXPECT_EQ(std::vector<BYTE>(picture.planeY, picture.planeY + kW * kH), peak);
    // The packed picture is the still one through the fixed-point rows, Y, V, U in one block.
    ASSERT_EQ(picture.planeV, picture.planeY + kW * kH);
    ASSERT_EQ(picture.planeU, picture.planeV + kW * kH / 4);
    std::vector<BYTE> packed(kW * kH * 4);
    YuvToBgrx420(kW, kH, picture.planeY, packed.data());
    EXPECT_EQ(std::memcmp(component_->PackedPicture().planeY, packed.data(), packed.size()), 0);
    // The alarm is over: no more motion marks or status, the picture waits.
    ASSERT_EQ(Step(Square{2, 3, 4}), 0);
    EXPECT_EQ(component_->State(), TrackerState::PictureWaiting);
}

// The camera's input list leaves its older slot unwritten: the tracker compares with its own copy of the
// picture before, so a still room shows no motion and the still picture is the moment of the largest
// motion, not the flat slot.
TEST_F(ObjectTrackerTest, AnUnwrittenOlderSlotIsNotThePictureBefore) {
    staleSlot_ = true;
    std::memset(stale_.image.planeY, 16, static_cast<size_t>(kW) * kH);
    RoomSecuritySettings s = kRoomSecurityInitial;
    s.snapshotMarking = kMarkNone;
    Configure(s);
    Still(8);
    EXPECT_EQ(component_->State(), TrackerState::Armed);
    EXPECT_EQ(Status(), 0);
    std::vector<BYTE> peak;
    for (int32_t k = 2; k <= 11; ++k) ASSERT_EQ(Step(Square{2, 3, k}), 0);
    for (int32_t k = 10; k >= 6; --k) {
        ASSERT_EQ(Step(Square{2, 3, k}), 0);
        if (k == 10) peak.assign(pictures_[newest_].image.planeY, pictures_[newest_].image.planeY + kW * kH);
    }
    Still(2);
    EXPECT_EQ(component_->State(), TrackerState::PictureWaiting);
    EXPECT_EQ(component_->StillRegion().blockCount, 121);
    const CImageBuffer& picture = component_->StillPicture();
    EXPECT_EQ(std::vector<BYTE>(picture.planeY, picture.planeY + kW * kH), peak);
}

TEST_F(ObjectTrackerTest, AnAlarmEndsAfterTwoSeconds) {
    Configure();
    Still(6);
    int32_t pictures = 0;
    while (component_->State() != TrackerState::PictureWaiting && pictures < 100) {
        ASSERT_EQ(Step(Square{2, 3, 5}), 0);
        ++pictures;
    }
    EXPECT_EQ(pictures, 2 + 60);
    EXPECT_EQ(component_->StillRegion().blockCount, 25);  // never shrank: the last picture before the end
}

TEST_F(ObjectTrackerTest, LiveMarkings) {
    struct Case {
        int32_t marking;
        bool box;
        bool arrow;
    };
    for (const Case c :
         {Case{kMarkNone, false, false}, Case{kMarkArrow, false, true}, Case{kMarkArrowAndBox, true, true},
          Case{kMarkBox, true, false}, Case{7, false, false}}) {
        SCOPED_TRACE(c.marking);
        RoomSecuritySettings s = kRoomSecurityInitial;
        s.liveMarking = c.marking;
        Configure(s);
        Still(6);
        ASSERT_EQ(Step(Square{2, 3, 3}), 0);  // start region: blocks (2..4, 3..5), centre (36, 28)
        ASSERT_EQ(Step(Square{2, 3, 8}), 0);  // blocks (2..9, 3..10), centre (56, 48)
        ASSERT_TRUE(component_->MotionSeen());
        Picture& in = pictures_[newest_];
        // Box: the outline reads 254, the inside is lifted by 40.
        const BYTE inside = in.y(80, 20);
        EXPECT_EQ(out_.y(24, 16), c.box ? 254 : in.y(24, 16));
        EXPECT_EQ(out_.y(87, 79), c.box ? 254 : in.y(87, 79));
        EXPECT_EQ(out_.y(80, 20), c.box ? (inside < 215 ? inside + 40 : 254) : inside);
        EXPECT_EQ(out_.y(88, 80), in.y(88, 80));  // outside the region
        // Arrow: a white line from (36, 28) to (56, 48) along the diagonal (254 under the box).
        const bool white = out_.y(46, 38) >= 254;
        EXPECT_EQ(white, c.arrow);
        // Its head: a = atan2(-20, -20), strokes from (56 + trunc(10c - 5s), 48 + trunc(5c + 10s)) = (53, 38)
        // and from (56 + trunc(10c + 5s), 48 + trunc(10s - 5c)) = (46, 45) to the tip.
        EXPECT_EQ(out_.y(53, 38) >= 254, c.arrow);
        EXPECT_EQ(out_.y(46, 45) >= 254, c.arrow);
        EXPECT_EQ(out_.y(200, 200), in.y(200, 200));
        ASSERT_EQ(component_->Reset(), 0);
    }
}

TEST_F(ObjectTrackerTest, CoolDownAfterTheFetchThenArmedAgain) {
    RoomSecuritySettings s = kRoomSecurityInitial;
    s.coolDownMs = 200;  // 6 pictures at 30 per second
    Configure(s);
    Alarm();
    Still(3);
    EXPECT_EQ(component_->State(), TrackerState::PictureWaiting);
    SnapshotChunk chunk{};
    chunk.chunkSize = 0;
    std::vector<BYTE> all(kW * kH * 4);
    chunk.data = all.data();
    ASSERT_EQ(Read(chunk, static_cast<int32_t>(all.size())), 0);
    EXPECT_FALSE(component_->PictureReady());
    EXPECT_EQ(std::memcmp(all.data(), component_->PackedPicture().planeY, all.size()), 0);
    Still(1);
    EXPECT_EQ(component_->State(), TrackerState::CoolDown);
    for (int32_t i = 0; i < 5; ++i) {
        Still(1);
        EXPECT_EQ(component_->State(), TrackerState::CoolDown) << i;
    }
    Still(1);
    EXPECT_EQ(component_->State(), TrackerState::Armed);
}

TEST_F(ObjectTrackerTest, FormatChangeOfTheSameSizeKeepsAWaitingPicture) {
    Configure();
    Alarm();
    ASSERT_EQ(component_->SetFormat(VideoFormat{PixelPlanar420, kW, kH, kW, 15, 1, 0}), 0);
    EXPECT_TRUE(component_->PictureReady());
    EXPECT_EQ(component_->State(), TrackerState::PictureWaiting);
    ASSERT_EQ(component_->SetFormat(VideoFormat{PixelPlanar420, 160, 120, 160, 15, 1, 0}), 0);
    EXPECT_FALSE(component_->PictureReady());
    EXPECT_EQ(component_->State(), TrackerState::WarmingUp);
    SnapshotChunk chunk{};
    chunk.chunkSize = 1024;
    EXPECT_EQ(Read(chunk), kResultNothingDone);  // nothing to fetch
}

TEST_F(ObjectTrackerTest, AFailedFormatChangeDropsTheWaitingPictureAndItsRead) {
    // Part of the picture read, then a smaller format whose n-th allocation fails: some pictures are
    // then remade at the new size, so neither the waiting picture nor the read half done may go on.
    BYTE buffer[1000];
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 16);
        Configure();
        Alarm();
        for (int32_t i = 0; i < 100; ++i) {
            SnapshotChunk chunk{};
            chunk.chunkSize = 1000;
            chunk.data = buffer;
            ASSERT_EQ(Read(chunk), 0) << i;
        }
        PoolStats::failNth(n, kEffectsPoolTag);
        const ComponentResult r = component_->SetFormat(VideoFormat{PixelPlanar420, 160, 120, 160, 30, 1, 0});
        PoolStats::clearFailures();
        if (r == kResultDone) break;
        EXPECT_FALSE(component_->PictureReady());
        SnapshotChunk chunk{};
        chunk.chunkSize = 1000;
        chunk.data = buffer;
        EXPECT_EQ(Read(chunk), kResultNothingDone);
    }
}

TEST_F(ObjectTrackerTest, PlanarFourTwoTwoPicturesConvertToo) {
    Configure(kRoomSecurityInitial, PixelPlanar422);
    for (auto* p : {&pictures_[0], &pictures_[1], &out_}) {
        CImageBuffer::Release(&p->image);
        ASSERT_EQ(CImageBuffer::InitAllocate(&p->image, PixelPlanar422, kW, kH, kW), 0);
    }
    Alarm();
    const CImageBuffer& picture = component_->StillPicture();
    std::vector<BYTE> packed(kW * kH * 4);
    YuvToBgrx422(kW, kH, picture.planeY, packed.data());
    EXPECT_EQ(std::memcmp(component_->PackedPicture().planeY, packed.data(), packed.size()), 0);
    for (auto* p : {&pictures_[0], &pictures_[1], &out_}) CImageBuffer::Release(&p->image);
}

TEST_F(ObjectTrackerTest, ChunkedReadOfTheWholePicture) {
    Configure();
    Alarm();
    SnapshotChunk header{};
    header.reserved = 77;
    header.status = 5;
    header.chunkSize = 1024;
    ASSERT_EQ(Read(header), 0);
    EXPECT_EQ(header.reserved, 77);
    EXPECT_EQ(header.status, 0);
    EXPECT_EQ(header.width, kW);
    EXPECT_EQ(header.height, kH);
    EXPECT_EQ(header.chunkCount, 300);
    EXPECT_EQ(header.chunkIndex, 0);
    std::vector<BYTE> got;
    BYTE buffer[2048];
    PoolStats::resetAllocationCounter();
    for (int32_t i = 0; i < 300; ++i) {
        EXPECT_TRUE(component_->PictureReady()) << i;
        SnapshotChunk chunk{};
        chunk.chunkSize = i == 150 ? 2048 : 1024;
        chunk.data = buffer;
        if (i == 150) {
            EXPECT_EQ(Read(chunk, 2048), kResultNothingDone);  // another size than agreed
            chunk.chunkSize = 1024;
        }
        ASSERT_EQ(Read(chunk), 0) << i;
        EXPECT_EQ(chunk.chunkIndex, i);
        EXPECT_EQ(chunk.chunkSize, 1024);
        got.insert(got.end(), buffer, buffer + chunk.chunkSize);
    }
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
    EXPECT_FALSE(component_->PictureReady());
    EXPECT_EQ(Status(), 0);
    ASSERT_EQ(got.size(), size_t{kW} * kH * 4);
    EXPECT_EQ(std::memcmp(got.data(), component_->PackedPicture().planeY, got.size()), 0);
    SnapshotChunk after{};
    after.chunkSize = 1024;
    EXPECT_EQ(Read(after), kResultNothingDone);
}

TEST_F(ObjectTrackerTest, ChunksThatDoNotDivideThePictureEndShort) {
    Configure();
    Alarm();
    BYTE buffer[1000];
    int32_t total = 0;
    for (int32_t i = 0; i < 308; ++i) {
        SnapshotChunk chunk{};
        chunk.chunkSize = 1000;
        chunk.data = buffer;
        ASSERT_EQ(Read(chunk), 0) << i;
        EXPECT_EQ(chunk.chunkCount, 308);
        EXPECT_EQ(chunk.chunkSize, i < 307 ? 1000 : 200);
        total += chunk.chunkSize;
    }
    EXPECT_EQ(total, kW * kH * 4);
    EXPECT_FALSE(component_->PictureReady());
}

TEST_F(ObjectTrackerTest, BadChunkRequestsAreRefused) {
    Configure();
    Alarm();
    BYTE buffer[4096];
    struct Case {
        const char* name;
        int32_t size;  // the requested chunk size
        bool buffer;
        int32_t room;  // the caller's room
        ComponentResult expected;
    };
    const Case cases[] = {
        {"negative size", -1, true, 1024, kResultBadArgument},
        {"negative size, header only", -1024, false, 1024, kResultBadArgument},
        {"more than the room", 1025, true, 1024, kResultBadArgument},
        {"negative room", 16, true, -1, kResultBadArgument},
        {"whole picture into a small room", 0, true, 4096, kResultBadArgument},
        {"largest size", 0x7FFFFFFF, true, 4096, kResultBadArgument},
        {"header with a size past the picture", 0x7FFFFFFF, false, 1024, kResultDone},
        {"another size than the agreed", 1024, true, 1024, kResultNothingDone},
        {"the agreed size in a small room", 0x7FFFFFFF, true, 1024, kResultBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotChunk chunk{};
        chunk.chunkSize = c.size;
        chunk.data = c.buffer ? buffer : nullptr;
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(Read(chunk, c.room), c.expected);
        EXPECT_EQ(buffer[0], 0xEE);  // nothing delivered
        EXPECT_TRUE(component_->PictureReady());
    }
    EXPECT_EQ(component_->GetData(kIdRoomSecurityRecord, nullptr, 1024), kResultBadArgument);
    // The agreed size of 0x7FFFFFFF is one chunk: delivered whole when the room allows it.
    std::vector<BYTE> all(kW * kH * 4 + 16, 0xEE);
    SnapshotChunk chunk{};
    chunk.chunkSize = 0x7FFFFFFF;
    chunk.data = all.data();
    ASSERT_EQ(Read(chunk, 0x7FFFFFFF), 0);
    EXPECT_EQ(chunk.chunkCount, 1);
    EXPECT_EQ(chunk.chunkSize, kW * kH * 4);
    EXPECT_EQ(all[kW * kH * 4], 0xEE);  // nothing past the picture
    EXPECT_FALSE(component_->PictureReady());
}

TEST_F(ObjectTrackerTest, NothingIsAllocatedPerPicture) {
    Configure();
    Still(6);
    PoolStats::resetAllocationCounter();
    Alarm();
    Still(40);
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

}  // namespace
}  // namespace driver::effects
