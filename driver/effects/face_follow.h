// How the zoom window follows the face tracker's box: the window each frame asks for before the
// module's history average smooths it (docs/driver.md, "Face following", gives the reasons).
#pragma once

#include <cstdint>

#include "driver/media/effect_properties.h"

namespace driver::core {

// The policy's numbers; the defaults are the shipped policy.
struct FaceFollowConstants {
    // A box covering more of the picture than this is no face (the tracker shows the whole picture when
    // it has none): the window returns to the full picture.
    float lostAreaShare = 0.45f;
    // Below this speed (pixels per second) the face rests: no lead, no zoom-out.
    float stillSpeed = 6.0f;
    // Share of the newest box movement taken into the velocity each frame.
    float velocityGain = 0.4f;
    // Fastest movement the window leads for, in picture widths per second.
    float maxSpeedShare = 0.5f;
    // Seconds of movement the lead may be wrong by; the zoom leaves that much room around the face.
    float leadUncertainty = 0.3f;
    // Room kept around the face's centre beyond it, in picture widths.
    float centreMargin = 0.04f;
};

inline constexpr FaceFollowConstants kFaceFollowConstants{};
// Test builds and the measurement tools only: the numbers of every policy made afterwards; null restores
// the shipped ones.
void SetFaceFollowTestConstants(const FaceFollowConstants* constants);

// The window the policy asks for: zoom and centre as in ZoomWindowParams (centre in percent of the
// picture from the middle).
struct FollowTarget {
    float zoom;
    float centreX;
    float centreY;
    bool lost;
};

class FaceFollowPolicy {
  public:
    FaceFollowPolicy();
    explicit FaceFollowPolicy(const FaceFollowConstants& c) : c_(c) {}

    // Forgets the face; the next box starts a new follow.
    void Reset();
    // One frame: the tracker's box (inside the picture), the picture size, the frame rate and how many
    // windows the module's history average will weigh once this one is pushed.
    FollowTarget Next(const FaceRect& face, int32_t width, int32_t height, int32_t rate,
                      int32_t windowEntries);

    float VelocityX() const { return velocityX_; }
    float VelocityY() const { return velocityY_; }

    // Mean age in frames of what the tracker's box average and the module's window average weigh.
    static float TrackerLag(int32_t frames, int32_t rate);
    static float WindowLag(int32_t entries, int32_t rate);

  private:
    FaceFollowConstants c_;
    int32_t frames_ = 0;  // boxes seen since the last Reset (the tracker's history grows with them)
    bool following_ = false;
    float lastX_ = 0.0f;
    float lastY_ = 0.0f;
    float velocityX_ = 0.0f;  // pixels per frame
    float velocityY_ = 0.0f;
};

}  // namespace driver::core
