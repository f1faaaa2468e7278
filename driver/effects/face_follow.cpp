// Face following: lead the window by the box's velocity so that the two history averages, which trail a
// moving face, land on it; zoom out as the face moves faster; the full picture when the face is gone.
#include "driver/effects/face_follow.h"

#include <algorithm>
#include <cmath>

namespace driver::core {

namespace {
FaceFollowConstants activeConstants = kFaceFollowConstants;
}  // namespace

void SetFaceFollowTestConstants(const FaceFollowConstants* constants) {
    activeConstants = constants != nullptr ? *constants : kFaceFollowConstants;
}

FaceFollowPolicy::FaceFollowPolicy() : c_(activeConstants) {}

void FaceFollowPolicy::Reset() {
    frames_ = 0;
    following_ = false;
    velocityX_ = 0.0f;
    velocityY_ = 0.0f;
}

float FaceFollowPolicy::TrackerLag(int32_t frames, int32_t rate) {
    // The tracker's box average: the newest (rate x 5) / 2 boxes, weights max(1, (6n - 6i) / n).
    const int32_t n = std::min(frames, (std::max(rate, 1) * 5) / 2);
    if (n <= 1) {
        return 0.0f;
    }
    int64_t sum = 0;
    int64_t age = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t w = std::max<int64_t>(1, (6 * n - 6 * i) / n);
        sum += w;
        age += w * i;
    }
    return static_cast<float>(age) / static_cast<float>(sum);
}

float FaceFollowPolicy::WindowLag(int32_t entries, int32_t rate) {
    // The module's window average: the newest 2 x rate windows, weights max((n - i) x 8 / n, 0.1).
    const int32_t n = rate > 0 ? std::min(entries, 2 * rate) : entries;
    if (n <= 1) {
        return 0.0f;
    }
    float sum = 0.0f;
    float age = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float w = std::max(static_cast<float>(n - i) * 8.0f / static_cast<float>(n), 0.1f);
        sum += w;
        age += w * static_cast<float>(i);
    }
    return age / sum;
}

FollowTarget FaceFollowPolicy::Next(const FaceRect& face, int32_t width, int32_t height, int32_t rate,
                                    int32_t windowEntries) {
    ++frames_;
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);
    const float area = static_cast<float>(face.width) * static_cast<float>(face.height);
    if (width <= 0 || height <= 0 || face.width <= 0 || face.height <= 0 ||
        area > c_.lostAreaShare * fw * fh) {
        following_ = false;
        velocityX_ = 0.0f;
        velocityY_ = 0.0f;
        return FollowTarget{1.0f, 0.0f, 0.0f, true};
    }
    const float perSecond = static_cast<float>(rate > 0 ? rate : 30);
    const float x = static_cast<float>(face.x) + 0.5f * static_cast<float>(face.width);
    const float y = static_cast<float>(face.y) + 0.5f * static_cast<float>(face.height);
    if (!following_) {
        following_ = true;
        lastX_ = x;
        lastY_ = y;
    }
    velocityX_ += c_.velocityGain * ((x - lastX_) - velocityX_);
    velocityY_ += c_.velocityGain * ((y - lastY_) - velocityY_);
    lastX_ = x;
    lastY_ = y;

    // Speed in pixels per second, less the resting jitter, limited to what the window may chase.
    const float speed = std::hypot(velocityX_, velocityY_) * perSecond;
    const float moving = std::clamp(speed - c_.stillSpeed, 0.0f, c_.maxSpeedShare * fw);
    const float scale = speed > 0.0f ? moving / speed : 0.0f;
    const float lead = TrackerLag(frames_, rate) + WindowLag(windowEntries, rate);
    const float movingX = velocityX_ * scale;  // pixels per frame
    const float movingY = velocityY_ * scale;

    // At rest the face's box fills the picture; moving, the window leaves room for the lead's error on
    // each axis so that the face stays inside its central third.
    const float fill = std::min(fh / static_cast<float>(face.height), fw / static_cast<float>(face.width));
    const float roomX = std::fabs(movingX) * perSecond * c_.leadUncertainty + c_.centreMargin * fw;
    const float roomY = std::fabs(movingY) * perSecond * c_.leadUncertainty + c_.centreMargin * fh;
    const float zoom = std::max(1.0f, std::min({fill, fw / (6.0f * roomX), fh / (6.0f * roomY)}));

    const float cx = std::clamp(x + movingX * lead, 0.0f, fw);
    const float cy = std::clamp(y + movingY * lead, 0.0f, fh);
    return FollowTarget{zoom, cx * 100.0f / fw - 50.0f, cy * 100.0f / fh - 50.0f, false};
}

}  // namespace driver::core
