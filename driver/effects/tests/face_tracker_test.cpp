// Face tracker: track geometry and life, skin test, smoothing, and the face box on real pictures.
#include "driver/effects/face_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "component_test.h"
#include "driver/media/pool_alloc.h"
#include "face_pictures.h"
#include "platform/kernel/pool.h"
#include "testing/tools.h"

namespace driver::effects {
namespace {

using namespace driver::core;
using platform::kernel::PoolStats;

// Both sides divide by 8, so the motion field used further down is exactly 40 by 30 blocks, with
// no partial block at an edge.
constexpr int32_t kFrameW = 320;
constexpr int32_t kFrameH = 240;

// A 4:2:0 input picture listed twice (newest and older), as the module hands the tracker a history.
struct Frame {
    // EXPECT is used because GoogleTest's ASSERT macros cannot return from a constructor; a failed
    // allocation is recorded and construction goes on. Both slots point at the same image, so a
    // Fill or Load changes the newest and the older picture together unless a test replaces a
    // slot.
    Frame(int32_t w, int32_t h) {
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, PixelPlanar420, w, h, w), 0);
        list.images[0] = &image;
        list.images[1] = &image;
        list.count = 2;
    }
    // Only the frame's own image is released. A buffer that a test puts into the list stays the
    // test's to release.
    ~Frame() { CImageBuffer::Release(&image); }
    void Fill(BYTE y, BYTE u, BYTE v) {
        std::memset(image.planeY, y, static_cast<size_t>(image.sizeY));
        std::memset(image.planeU, u, static_cast<size_t>(image.sizeU));
        std::memset(image.planeV, v, static_cast<size_t>(image.sizeV));
    }
    // Rows are copied one at a time because the picture's rows are packed by its width while the
    // image's rows are a stride apart. The picture must be no wider than the stride and have at
    // least as many rows as the image. A chroma row lies half a luma stride after the last: with
    // stride 320, row 3 starts at byte 480.
    void Load(const platform::camera::Picture& p) {
        for (int32_t r = 0; r < image.height; ++r) {
            std::memcpy(image.planeY + r * image.stride, &p.y[static_cast<size_t>(r) * p.width],
                        static_cast<size_t>(p.width));
        }
        for (int32_t r = 0; r < image.height / 2; ++r) {
            std::memcpy(image.planeU + r * image.stride / 2, &p.u[static_cast<size_t>(r) * p.chromaWidth()],
                        static_cast<size_t>(p.chromaWidth()));
            std::memcpy(image.planeV + r * image.stride / 2, &p.v[static_cast<size_t>(r) * p.chromaWidth()],
                        static_cast<size_t>(p.chromaWidth()));
        }
    }
    CImageBuffer image{};
    // The list holds pointers into this same object, so a copied Frame would still refer to the
    // original's image.
    FrameList list;
};

class FaceTrackerTest : public ComponentTest<CFaceTracker, CreateFaceTracker> {
  protected:
    // The rate sets the size of the confidence steps, so the numbers expected in the tests hold
    // for the default of 30. An ASSERT that fails here leaves only this helper, and the calling
    // test carries on.
    void Start(int32_t w = kFrameW, int32_t h = kFrameH, int32_t rate = 30) {
        ASSERT_EQ(component_->SetFormat(VideoFormat{PixelPlanar420, w, h, w, rate, 1, 0}), 0);
        uint8_t flag = 0;
        ASSERT_EQ(component_->SetProperty(kIdFaceDisplay, &flag), 0);
    }
    // One property id serves two types: setting it takes a one-byte drawing flag, reading it fills
    // a FaceRect.
    FaceRect Rect() {
        FaceRect r{};
        EXPECT_EQ(component_->GetProperty(kIdFaceDisplay, &r), 0);
        return r;
    }
};

TEST_F(FaceTrackerTest, IdentityAndTheRectangleBeforeAnyFace) {
    ComponentInfo info{};
    ASSERT_EQ(component_->GetInfo(info), 0);
    EXPECT_STREQ(info.name, "Face Tracker II");
    EXPECT_STREQ(info.description, "none");
    EXPECT_EQ(info.revisionMajor, 0);
    EXPECT_EQ(info.revisionMinor, 1);
    Start();
    EXPECT_EQ(component_->GetProperty(kIdFaceDisplay, nullptr), kResultBadArgument);
    int32_t other = 0;
    EXPECT_EQ(component_->GetProperty(1234, &other), kResultNotHandled);
    FaceRect r = Rect();
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.width, kFrameW);
    EXPECT_EQ(r.height, kFrameH);
    // No face at all: still the whole picture, through the smoothing too; nothing allocated per frame.
    Frame f(kFrameW, kFrameH);
    f.Fill(100, 128, 128);
    CImageBuffer out{};
    ASSERT_EQ(CImageBuffer::InitAllocate(&out, PixelPlanar420, kFrameW, kFrameH, kFrameW), 0);
    // Reset after the format and both buffers are set up, so that only Begin and Process are
    // counted.
    PoolStats::resetAllocationCounter();
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(component_->Begin(f.list), 0);
        EXPECT_EQ(component_->Process(f.list, out), 0);
    }
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
    CImageBuffer::Release(&out);
    r = Rect();
    // Once frames have run, found is 1 even for a picture without a face. A caller has to
    // recognise the whole-picture size to know that there is none.
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, kFrameW);
    EXPECT_EQ(r.height, kFrameH);
    // Elapsed grows by 20 for each Begin at this rate, whether or not there is a face.
    EXPECT_EQ(component_->Elapsed(), 12 * 20);
}

TEST_F(FaceTrackerTest, SeedMatchCoverAndConfidence) {
    Start();
    FaceTrack& t = component_->MutableTrack(0);
    const TrackRect d{100, 60, 80, 80};
    // For this 80 by 80 box the columns run from 120 to 160 and the rows from 70 to 130, in steps
    // of 10. The rectangle includes both end points, hence 41 by 61.
    t.Seed(d);
    // Points from x + w/4 in steps of w/8, from y + h/8 in steps of h/8: the inner part of the face.
    EXPECT_EQ(t.rect.x, 120);
    EXPECT_EQ(t.rect.y, 70);
    EXPECT_EQ(t.rect.width, 41);
    EXPECT_EQ(t.rect.height, 61);
    EXPECT_EQ(t.ValidPoints(), kTrackPoints);
    EXPECT_EQ(t.confidence, 50);  // 1500 / 30
    t.Seed(d);
    EXPECT_EQ(t.confidence, 110);  // + 1800 / 30
    t.Decay();
    EXPECT_EQ(t.confidence, 80);  // - 900 / 30
    // Matching and covering are separate questions. A shift of 20 both ways still matches but is
    // not covered; a shift of 50 sideways or 50 more width fails both; the last, smaller box is
    // covered without matching.
    const struct {
        TrackRect d;
        bool matches, covered;
    } cases[] = {
        {{100, 60, 80, 80}, true, true},   {{120, 80, 80, 80}, true, false},
        {{150, 60, 80, 80}, false, false}, {{100, 60, 130, 80}, false, false},
        {{60, 60, 40, 40}, false, false},  {{95, 55, 40, 40}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d.x << "," << c.d.y << " " << c.d.width << "x" << c.d.height);
        EXPECT_EQ(t.Matches(c.d), c.matches);
        EXPECT_EQ(t.Covers(c.d), c.covered);
    }
    // From 80, two hundred steps of 60 would give 12080, so the expected value shows the upper
    // limit.
    for (int i = 0; i < 200; ++i) t.Seed(d);
    EXPECT_EQ(t.confidence, 5000);
}

TEST_F(FaceTrackerTest, MotionMovesPointsAndPruningDropsStrays) {
    Start();
    FaceTrack& t = component_->MutableTrack(0);
    t.Seed(TrackRect{100, 60, 80, 80});
    const int32_t across = kFrameW / 8;
    // One vector for each 8 by 8 block, row by row, all equal so that the whole track shifts
    // without changing shape.
    std::vector<interp::MotionVector> field(static_cast<size_t>(across * (kFrameH / 8)),
                                            interp::MotionVector{4, -2});
    const TrackPoint before = t.points[7];
    t.ApplyMotion(field.data(), across);
    // (4, -2) half pixels into the older picture: the content moved by (-2, +1) pixels.
    EXPECT_EQ(t.points[7].x, before.x - 32);
    EXPECT_EQ(t.points[7].y, before.y + 16);
    EXPECT_EQ(t.rect.x, 118);
    // A uniform shift keeps the points' spacing, so pruning must not drop any of them.
    t.PrunePoints();
    EXPECT_EQ(t.ValidPoints(), kTrackPoints);
    t.points[17].x += 16 * 60;  // one point runs away
    t.PrunePoints();
    // A dropped point keeps its place in the array and is only marked invalid, so the indices of
    // the others do not change.
    EXPECT_EQ(t.points[17].valid, 0);
    EXPECT_EQ(t.ValidPoints(), kTrackPoints - 1);
}

TEST_F(FaceTrackerTest, OverlappingTracksKeepTheMoreConfident) {
    Start();
    Frame f(kFrameW, kFrameH);
    f.Fill(100, 110, 150);  // skin chroma everywhere, no face
    FaceTrack& a = component_->MutableTrack(0);
    FaceTrack& b = component_->MutableTrack(1);
    FaceTrack& c = component_->MutableTrack(2);
    a.Seed(TrackRect{100, 60, 80, 80});
    b.Seed(TrackRect{120, 70, 80, 80});
    c.Seed(TrackRect{10, 10, 60, 60});
    // Set after seeding, because Seed itself changes the confidence. The first two tracks overlap
    // and differ here, which decides which one stays; the third lies apart and is kept although
    // its confidence equals the loser's.
    b.confidence = 3000;
    a.confidence = 2000;
    c.confidence = 2000;
    ASSERT_EQ(component_->Begin(f.list), 0);
    EXPECT_EQ(a.keep, 0);
    EXPECT_EQ(b.keep, 1);
    EXPECT_EQ(c.keep, 1);
    // One frame's decay of 30 and no skin penalty, as the chroma passes the test.
    EXPECT_EQ(b.confidence, 2970);
    // Contributors need min(elapsed, 1800) = 20 here: b and c, padded by 0.65 of their size, plus the
    // margins.
    const TrackRect& face = component_->Face();
    // The product is cut down to whole pixels. Track b is 41 by 61 at (140, 80), so it is padded
    // by 26 and 39: the right edge is 140 + 41 + 26 + 2 = 209 and the bottom 80 + 61 + 39 + 8 =
    // 188.
    const auto pad = [](int32_t v) { return static_cast<int32_t>(0.65 * v); };
    EXPECT_EQ(face.x, std::max(c.rect.x - pad(c.rect.width), 0) - 2);
    EXPECT_EQ(face.y, 0);
    EXPECT_EQ(face.x + face.width, std::min(b.rect.x + b.rect.width + pad(b.rect.width) + 2, kFrameW));
    EXPECT_EQ(face.y + face.height, std::min(b.rect.y + b.rect.height + pad(b.rect.height) + 8, kFrameH));
}

TEST_F(FaceTrackerTest, TracksFailingTheSkinTestFade) {
    Start();
    Frame f(kFrameW, kFrameH);
    f.Fill(100, 128, 128);  // grey: no skin
    FaceTrack& t = component_->MutableTrack(0);
    t.Seed(TrackRect{100, 60, 80, 80});
    // A fresh seed gives only 50, less than the 90 this frame takes away.
    t.confidence = 1000;
    ASSERT_EQ(component_->Begin(f.list), 0);
    EXPECT_EQ(t.confidence, 1000 - 3 * 30);  // the frame's decay and two for the skin
    EXPECT_TRUE(SkinTest(f.image, TrackRect{0, 0, 100, 100}) == false);
    f.Fill(100, 110, 150);
    EXPECT_TRUE(SkinTest(f.image, TrackRect{0, 0, 100, 100}));
    // The box spans columns 280 to 380 of a picture 320 wide, so only 40 of its 100 columns can
    // supply skin.
    EXPECT_FALSE(SkinTest(f.image, TrackRect{kFrameW - 40, 0, 100, 100}));  // most samples lie outside
}

TEST_F(FaceTrackerTest, DisplayFlagDrawsTheBoxes) {
    Start();
    Frame f(kFrameW, kFrameH);
    // Skin chroma spares the track the extra decay, and the dark luma makes a drawn line easy to
    // tell from the picture.
    f.Fill(60, 110, 150);
    CImageBuffer out{};
    ASSERT_EQ(CImageBuffer::InitAllocate(&out, PixelPlanar420, kFrameW, kFrameH, kFrameW), 0);
    FaceTrack& t = component_->MutableTrack(0);
    t.Seed(TrackRect{100, 60, 80, 80});
    t.confidence = 1000;
    ASSERT_EQ(component_->Begin(f.list), 0);
    ASSERT_EQ(component_->Process(f.list, out), 0);
    const auto at = [&out](int32_t x, int32_t y) { return out.planeY[y * out.stride + x]; };
    EXPECT_EQ(at(t.rect.x + 5, t.rect.y), 60);  // plain pass-through without the flag
    // The flag takes effect on the next frame without setting the format again.
    uint8_t flag = 1;
    ASSERT_EQ(component_->SetProperty(kIdFaceDisplay, &flag), 0);
    ASSERT_EQ(component_->Begin(f.list), 0);
    ASSERT_EQ(component_->Process(f.list, out), 0);
    EXPECT_GT(at(t.rect.x + 5, t.rect.y), 200);  // the track's top edge
    // Five rows below the edge the picture is unchanged: the box is an outline, not filled.
    EXPECT_EQ(at(t.rect.x + 5, t.rect.y + 5), 60);
    EXPECT_EQ(f.image.planeY[t.rect.y * f.image.stride + t.rect.x + 5], 60);  // the input is left alone
    CImageBuffer::Release(&out);
}

TEST(FaceTrackerHistory, WeightsAndSpan) {
    const TrackRect history[3] = {{30, 30, 60, 60}, {0, 0, 60, 60}, {60, 60, 60, 60}};
    // n = 3: weights 6, 4, 2.
    TrackRect r = AverageTrackHistory(history, 3, 30, 320, 240);
    // The first entry weighs most: (180 + 0 + 120) / 12 = 25.
    EXPECT_EQ(r.x, (6 * 30 + 0 + 2 * 60) / 12);
    EXPECT_EQ(r.width, 60);
    r = AverageTrackHistory(history, 1, 30, 320, 240);
    EXPECT_EQ(r.x, 30);
    // The span is 2.5 s: 75 entries at 30 fps, 37 at 15.
    std::vector<TrackRect> many(96, TrackRect{10, 10, 40, 40});
    // Entries beyond the span are put far to the right, so a result of exactly 10 proves that they
    // carry no weight at all.
    for (int i = 75; i < 96; ++i) many[static_cast<size_t>(i)] = TrackRect{200, 10, 40, 40};
    EXPECT_EQ(AverageTrackHistory(many.data(), 96, 30, 320, 240).x, 10);
    for (int i = 37; i < 96; ++i) many[static_cast<size_t>(i)] = TrackRect{200, 10, 40, 40};
    EXPECT_EQ(AverageTrackHistory(many.data(), 96, 15, 320, 240).x, 10);
    // At 30 fps the span reaches entry 74, so the displaced entries from 37 onwards now pull the
    // average to the right.
    EXPECT_GT(AverageTrackHistory(many.data(), 96, 30, 320, 240).x, 10);
}

TEST_F(FaceTrackerTest, SteadyFaceIsBoxed) {
    platform::camera::Picture photo, scene;
    KV_NEED(face_test::LoadAstronaut(photo))
        << "the astronaut photograph (python3-skimage) is not installed at " << face_test::kAstronautPath;
    face_test::Box face{};
    // The 195 pixel crop shrinks to 160, which puts the face at (141, 81) with a size of 78.
    face_test::ComposeScene(photo, kFrameW, kFrameH, 160, 100, 40, scene, face);
    Start();
    Frame f(kFrameW, kFrameH);
    f.Load(scene);
    PoolStats::resetAllocationCounter();
    // Ninety frames are more than the 75 the smoothing spans at this rate, so the box has settled
    // on the face.
    for (int i = 0; i < 90; ++i) {
        ASSERT_EQ(component_->Begin(f.list), 0);
    }
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
    const FaceRect r = Rect();
    EXPECT_EQ(r.found, 1);
    // The box holds the face, padded, and is centred on it.
    EXPECT_LE(r.x, face.x);
    EXPECT_LE(r.y, face.y);
    EXPECT_GE(r.x + r.width, face.x + face.width);
    EXPECT_GE(r.y + r.height, face.y + face.height);
    // Three face widths are 234 pixels, so the whole-picture answer of 320 cannot pass.
    EXPECT_LT(r.width, 3 * face.width);
    EXPECT_NEAR(r.x + r.width / 2, face.x + face.width / 2, face.width / 4);
    EXPECT_NEAR(r.y + r.height / 2, face.y + face.height / 2, face.height / 3);
}

// The tracks ride on real block motion: the estimator compares each picture with the one before, even
// when the list's older slot holds something else (the camera's input list leaves it unwritten).
TEST_F(FaceTrackerTest, TracksFollowTheMovingPicture) {
    platform::camera::Picture photo, scene;
    KV_NEED(face_test::LoadAstronaut(photo))
        << "the astronaut photograph (python3-skimage) is not installed at " << face_test::kAstronautPath;
    // Upside down, so that no detection re-seeds the track: only the motion moves it.
    const auto flip = [](std::vector<uint8_t>& plane, int32_t w, int32_t h) {
        for (int32_t r = 0; r < h / 2; ++r) {
            std::swap_ranges(plane.begin() + r * w, plane.begin() + (r + 1) * w,
                             plane.begin() + (h - 1 - r) * w);
        }
    };
    flip(photo.y, photo.width, photo.height);
    flip(photo.u, photo.chromaWidth(), photo.chromaHeight());
    flip(photo.v, photo.chromaWidth(), photo.chromaHeight());
    Start();
    Frame f(kFrameW, kFrameH);
    CImageBuffer stale{};
    ASSERT_EQ(CImageBuffer::InitAllocate(&stale, PixelPlanar420, kFrameW, kFrameH, kFrameW), 0);
    f.list.images[1] = &stale;  // black
    face_test::Box face{};
    face_test::ComposeScene(photo, kFrameW, kFrameH, 200, 40, 20, scene, face);
    f.Load(scene);
    // This first frame gives the estimator a picture to compare with. The track is seeded only
    // afterwards, so its first move comes from a real step between two scenes.
    ASSERT_EQ(component_->Begin(f.list), 0);
    FaceTrack& t = component_->MutableTrack(0);
    t.Seed(TrackRect{face.x, face.y, face.width, face.height});
    const TrackRect start = t.rect;
    // Three frames, the head moving 3 pixels right and 2 down each time.
    for (int step = 1; step <= 3; ++step) {
        face_test::ComposeScene(photo, kFrameW, kFrameH, 200, 40 + 3 * step, 20 + 2 * step, scene, face);
        // The same buffer is overwritten for each step, so the picture before survives only in
        // what the tracker itself has kept.
        f.Load(scene);
        ASSERT_EQ(component_->Begin(f.list), 0);
    }
    // Confirms the premise: a detection could have re-seeded the track and hidden a fault in the
    // motion.
    EXPECT_EQ(component_->Detections(), 0);
    EXPECT_NEAR(t.rect.x, start.x + 9, 2);
    EXPECT_NEAR(t.rect.y, start.y + 6, 2);
    EXPECT_GE(t.ValidPoints(), kTrackPoints - 4);
    CImageBuffer::Release(&stale);
}

TEST_F(FaceTrackerTest, FailedAllocationsLeaveItIdle) {
    PoolStats::failTag(kEffectsPoolTag);
    EXPECT_EQ(component_->SetFormat(VideoFormat{PixelPlanar420, kFrameW, kFrameH, kFrameW, 30, 1, 0}),
              kResultOutOfMemory);
    // Cleared before the test's own frame is allocated, so the forced failure is confined to
    // SetFormat.
    PoolStats::clearFailures();
    uint8_t flag = 0;
    // Properties are still accepted after the failed format, and Begin then reports that nothing
    // was done instead of working without its buffers.
    ASSERT_EQ(component_->SetProperty(kIdFaceDisplay, &flag), 0);
    Frame f(kFrameW, kFrameH);
    f.Fill(100, 128, 128);
    EXPECT_EQ(component_->Begin(f.list), kResultNothingDone);
    Start();  // a later format brings it back
    EXPECT_EQ(component_->Begin(f.list), 0);
}

}  // namespace
}  // namespace driver::effects
