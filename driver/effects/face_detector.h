// Frontal-face detector: a boosted cascade of rectangle features over integral images, ten window
// sizes spread over a six-frame schedule, neighbouring hits merged into one rectangle per face.
#pragma once

#include <cstdint>

#include "driver/media/result_codes.h"

namespace driver::effects {

using driver::core::ComponentResult;

inline constexpr int32_t kDetectorScales = 10;
inline constexpr int32_t kDetectorPhases = 6;
inline constexpr int32_t kOutputCapacity = 128;
inline constexpr int32_t kScaleHitCapacity = 64;

struct HitRect {
    int32_t x, y, width, height;
};

// Scan region: left, top, right and bottom, right and bottom exclusive.
struct ScanRegion {
    int32_t x0, y0, x1, y1;
};

struct HitList {
    int32_t count = 0;
    int32_t capacity = 0;
    HitRect* rects = nullptr;
};

// Sum (int32) and squared sum (int64) of the pixels above and left of each entry; row and column 0
// are zero, so the picture's last row and column are never counted.
struct IntegralImages {
    int32_t width = 0;
    int32_t height = 0;
    int32_t* sum = nullptr;
    int64_t* squares = nullptr;
};

// A rectangle bound to the integral images: corner offsets from the window's top-left entry.
struct BoundRect {
    int32_t topLeft, topRight, bottomLeft, bottomRight;
    float weight;
};

struct ScaledFeature {
    BoundRect rects[3];
    int32_t rectCount;
    float threshold, left, right;
};

// The cascade at one scale, features in evaluation order: per stage the two-rectangle features in table
// order, then the three-rectangle ones in reverse table order.
struct ScaledCascade {
    float scale = 0.0f;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    float inverseArea = 0.0f;
    BoundRect variance{};  // weight unused
    int32_t featureCount = 0;
    ScaledFeature* features = nullptr;
};

// Union-find grouping of one HitList, sized by the list's capacity.
struct HitGroup {
    const HitList* list = nullptr;
    int32_t* labels = nullptr;
    uint8_t* kept = nullptr;
    int32_t* members = nullptr;
    int64_t* sums = nullptr;  // x, y, width, height per class
    HitList grouped;
    int32_t* rank = nullptr;
    int32_t* parent = nullptr;
};

// Rounding of the detector: truncation, plus one when the dropped fraction exceeds one half.
int32_t RoundHalfDown(float v);
// The bit-pattern reciprocal square root with two Newton steps, times v: about sqrt(v).
float CascadeStdDev(float v);
// |x(a) - x(b)| and |y(a) - y(b)| at most a fifth of a's width, rounded.
bool HitsAlike(const HitRect& a, const HitRect& b);
// Classes of the list's rectangles under the predicate, numbered in order of their first member.
int32_t PartitionHits(const HitList& list, int32_t* labels, int32_t* rank, int32_t* parent,
                      bool (*alike)(const HitRect&, const HitRect&));
// Merges every class of two or more members into its mean rectangle; singles are dropped.
void GroupHits(HitGroup& group);
// Builds the integral images of a picture of their size (stride = width).
void BuildIntegralImages(IntegralImages& images, const uint8_t* picture);
// Scales the cascade's rectangles to `scale` and binds them to images of `imageWidth` columns.
void BindCascadeToImages(ScaledCascade& cascade, float scale, int32_t imageWidth);
// 1 when the window at (x, y) passes every stage, else -1.
int32_t EvaluateWindow(const ScaledCascade& cascade, const IntegralImages& images, int32_t x, int32_t y);

class FaceDetector {
  public:
    FaceDetector(int32_t workWidth, int32_t workHeight, int32_t frameRate);
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // 0, or 2 when the pool fails: integral arrays, lists, the grouping and the ten scaled cascades.
    ComponentResult Init();
    // 1..30; any other rate is taken as 30. Chooses the schedule.
    void SetFrameRate(int32_t rate);
    // 0, or 1 when a list is missing: empties every list and starts the schedule again.
    ComponentResult Reset();
    void Release();
    // 0, or 1 without picture or integral arrays. `picture` is luma with stride = work width; factor is
    // frame width / work width. Afterwards Output() holds count rectangles in frame coordinates.
    ComponentResult Detect(const uint8_t* picture, int32_t& count, int32_t factor);

    // Scans the masked scales over the region (x0, y0, x1, y1) into hits; counter is the hit count so far.
    void ScanScales(uint32_t scaleMask, const ScanRegion& region, int32_t stepOverride, HitList& hits,
                    int32_t& counter);

    const HitRect* Output() const { return output_.rects; }
    int32_t OutputCount() const { return outputCount_; }
    int32_t Phase() const { return phase_; }
    const ScaledCascade& Cascade(int32_t scale) const { return cascades_[scale]; }
    const IntegralImages& Images() const { return images_; }
    // Schedule code of a scale in a phase for the current frame rate: 0 skip, 1 top half, 2 bottom half, 3
    // all.
    int32_t ScheduleCode(int32_t phase, int32_t scale) const { return schedule_[phase][scale]; }

  private:
    int32_t workWidth_;
    int32_t workHeight_;
    int32_t frameRate_ = 30;
    int32_t hitCounter_ = 0;
    int32_t outputCount_ = 0;
    int32_t phase_ = 0;
    int32_t schedule_[kDetectorPhases][kDetectorScales] = {};
    HitList output_;
    HitList combined_;
    HitList raw_[kDetectorScales];
    HitList topHalf_[kDetectorScales];
    HitGroup group_;
    ScaledCascade cascades_[kDetectorScales];
    IntegralImages images_;
};

}  // namespace driver::effects
