// Face following policy: the lag it leads by, the window it asks for at rest, moving and when the face
// is gone.
#include "driver/effects/face_follow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace driver::core {
namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr int32_t kRate = 15;

TEST(FaceFollowLag, MeanAgeOfWhatTheAveragesWeigh) {
    EXPECT_EQ(FaceFollowPolicy::TrackerLag(1, kRate), 0.0f);
    EXPECT_EQ(FaceFollowPolicy::WindowLag(1, kRate), 0.0f);
    // Three windows at 30 fps weigh 8, 5.33 and 2.67: mean age 2/3 of a frame.
    EXPECT_NEAR(FaceFollowPolicy::WindowLag(3, 30), 2.0 / 3.0, 1e-5);
    // Two boxes weigh 6 and 3: mean age 1/3.
    EXPECT_NEAR(FaceFollowPolicy::TrackerLag(2, kRate), 1.0 / 3.0, 1e-5);
    // Longer histories stop at 2.5 s (tracker) and 2 s (window): about a third of the span each.
    EXPECT_EQ(FaceFollowPolicy::TrackerLag(500, kRate), FaceFollowPolicy::TrackerLag(37, kRate));
    EXPECT_EQ(FaceFollowPolicy::WindowLag(100, kRate), FaceFollowPolicy::WindowLag(30, kRate));
    EXPECT_NEAR(FaceFollowPolicy::TrackerLag(37, kRate), 37 / 3.0, 1.5);
    EXPECT_NEAR(FaceFollowPolicy::WindowLag(30, kRate), 30 / 3.0, 1.0);
}

// Feeds `frames` boxes of 130 x 200 whose left edge starts at `x0` and moves `dx` pixels per frame.
FollowTarget Follow(FaceFollowPolicy& policy, int32_t frames, int32_t x0, int32_t dx, int32_t jitter = 0) {
    FollowTarget t{};
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t wobble = jitter != 0 && i % 2 != 0 ? jitter : 0;
        const FaceRect box{1, std::clamp(x0 + dx * i + wobble, 0, kW - 130), 140, 130, 200};
        t = policy.Next(box, kW, kH, kRate, std::min(i + 1, 100));
    }
    return t;
}

float PercentToX(float centreX) {
    return (centreX + 50.0f) * kW / 100.0f;
}

TEST(FaceFollowPolicy, AtRestTheBoxFillsThePictureWithoutLead) {
    for (int32_t jitter : {0, 1}) {
        FaceFollowPolicy policy;
        const FollowTarget t = Follow(policy, 60, 255, 0, jitter);
        EXPECT_FALSE(t.lost);
        EXPECT_FLOAT_EQ(t.zoom, 480.0f / 200.0f) << jitter;
        EXPECT_NEAR(PercentToX(t.centreX), 320.0f + jitter / 2.0f, 0.6f) << jitter;
        EXPECT_NEAR(t.centreY, (240.0f - 240.0f) / 4.8f, 1e-4f);
    }
}

TEST(FaceFollowPolicy, ASmallFaceIsMagnifiedNoFurtherThanTheMarginAllows) {
    FaceFollowPolicy policy;
    FollowTarget t{};
    for (int32_t i = 0; i < 30; ++i) {
        t = policy.Next(FaceRect{1, 300, 220, 40, 40}, kW, kH, kRate, std::min(i + 1, 100));
    }
    EXPECT_NEAR(t.zoom, 1.0f / (6.0f * kFaceFollowConstants.centreMargin), 1e-4f);
}

TEST(FaceFollowPolicy, AMovingFaceIsLedAndGivenRoom) {
    struct Case {
        int32_t dx;  // pixels per frame
    };
    float lastZoom = 480.0f / 200.0f;
    for (const Case c : {Case{2}, Case{4}, Case{7}}) {
        SCOPED_TRACE(c.dx);
        FaceFollowPolicy policy;
        const FollowTarget t = Follow(policy, 60, 0, c.dx);
        const float boxCentre = 65.0f + c.dx * 59.0f;
        const float lag = FaceFollowPolicy::TrackerLag(60, kRate) + FaceFollowPolicy::WindowLag(60, kRate);
        // Led ahead by the box's speed (less the resting allowance) over both averages' lag.
        const float speed = c.dx * kRate - kFaceFollowConstants.stillSpeed;
        EXPECT_NEAR(PercentToX(t.centreX) - boxCentre, speed / kRate * lag, 1.0f);
        // Faster faces get a wider window: room for the lead's error inside the central third.
        const float room =
            speed * kFaceFollowConstants.leadUncertainty + kFaceFollowConstants.centreMargin * kW;
        EXPECT_NEAR(t.zoom, std::max(1.0f, std::min(480.0f / 200.0f, kW / (6.0f * room))), 1e-3f);
        EXPECT_LE(t.zoom, lastZoom);
        lastZoom = t.zoom;
        EXPECT_GT(policy.VelocityX(), c.dx * 0.99f);
    }
    EXPECT_LT(lastZoom, 480.0f / 200.0f);  // 105 px/s: wider than the box alone asks for
}

TEST(FaceFollowPolicy, TheLeadStaysInsideThePicture) {
    FaceFollowPolicy policy;
    FollowTarget t{};
    for (int32_t i = 0; i < 60; ++i) {
        const FaceRect box{1, std::min(400 + 5 * i, kW - 130), 140, 130, 200};
        t = policy.Next(box, kW, kH, kRate, std::min(i + 1, 100));
        ASSERT_LE(t.centreX, 50.0f);
        ASSERT_GE(t.centreX, -50.0f);
    }
}

TEST(FaceFollowPolicy, ABoxTooLargeForAFaceMeansTheFullPicture) {
    FaceFollowPolicy policy;
    Follow(policy, 30, 0, 5);
    ASSERT_GT(policy.VelocityX(), 1.0f);
    const struct {
        FaceRect box;
        bool lost;
    } cases[] = {
        {{1, 0, 0, kW, kH}, true},         // the tracker's answer without a face
        {{1, 0, 0, 400, 400}, true},       // more than 45 % of the picture
        {{1, 100, 100, 300, 300}, false},  // 29 %
        {{0, 0, 0, 0, 0}, true},           // empty
    };
    for (const auto& c : cases) {
        const FollowTarget t = policy.Next(c.box, kW, kH, kRate, 30);
        EXPECT_EQ(t.lost, c.lost) << c.box.width;
        if (c.lost) {
            EXPECT_EQ(t.zoom, 1.0f);
            EXPECT_EQ(t.centreX, 0.0f);
            EXPECT_EQ(t.centreY, 0.0f);
            EXPECT_EQ(policy.VelocityX(), 0.0f);  // the next face starts without speed
        }
    }
}

TEST(FaceFollowPolicy, ResetForgetsTheVelocity) {
    FaceFollowPolicy policy;
    Follow(policy, 30, 0, 5);
    policy.Reset();
    EXPECT_EQ(policy.VelocityX(), 0.0f);
    const FollowTarget t = policy.Next(FaceRect{1, 300, 140, 130, 200}, kW, kH, kRate, 1);
    EXPECT_NEAR(PercentToX(t.centreX), 365.0f, 1e-3f);
}

TEST(FaceFollowPolicy, TestConstantsReachPoliciesMadeAfterwards) {
    FaceFollowConstants never = kFaceFollowConstants;
    never.lostAreaShare = 2.0f;
    SetFaceFollowTestConstants(&never);
    FaceFollowPolicy policy;
    SetFaceFollowTestConstants(nullptr);
    EXPECT_FALSE(policy.Next(FaceRect{1, 0, 0, kW, kH}, kW, kH, kRate, 1).lost);
    EXPECT_TRUE(FaceFollowPolicy().Next(FaceRect{1, 0, 0, kW, kH}, kW, kH, kRate, 1).lost);
}

}  // namespace
}  // namespace driver::core
