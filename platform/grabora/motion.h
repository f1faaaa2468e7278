// Software motion detection: the share of luma samples that moved against the previous picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/grabora/camera.h"

namespace platform::grabora {

class MotionDetector {
  public:
    enum class Change { None, Motion, Quiet };

    void setThreshold(float share) { threshold_ = share; }
    float threshold() const { return threshold_; }
    // Pictures in a row that must agree before the state flips (at least 1).
    void setFrames(int frames) { frames_ = frames < 1 ? 1 : frames; }
    // Forgets the reference picture; the next picture becomes it.
    void reset();
    // One picture; says when the state flipped.
    Change step(const Frame& frame);
    bool moving() const { return moving_; }
    // The share of samples of `frame` that differ from the reference by more than kPixelDelta.
    double changedShare(const Frame& frame) const;

    static constexpr int kPixelDelta = 24;
    static constexpr int kSampleStep = 4;  // every 4th pixel of every 4th row

  private:
    std::vector<uint8_t> reference_;
    int width_ = 0, height_ = 0;
    float threshold_ = 0.05f;
    int frames_ = 1;
    int agree_ = 0;
    bool moving_ = false;
};

}  // namespace platform::grabora
