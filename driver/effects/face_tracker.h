// Face tracker: one smoothed rectangle around the faces in the picture, from cascade detections,
// point tracks that follow the block motion between detections, and a skin-colour test.
#pragma once

#include <cstdint>

#include "driver/effects/face_detector.h"
#include "driver/interp/motion_estimator.h"
#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::CImageBuffer;
using driver::core::ComponentInfo;
using driver::core::FaceRect;
using driver::core::FrameList;
using driver::core::VideoFormat;

inline constexpr int32_t kFaceTracks = 8;
inline constexpr int32_t kTrackColumns = 5;
inline constexpr int32_t kTrackRows = 7;
inline constexpr int32_t kTrackPoints = kTrackColumns * kTrackRows;
inline constexpr int32_t kFaceHistory = 96;
inline constexpr int32_t kWorkWidth = 160;
inline constexpr int32_t kWorkHeight = 120;

// The block motion the tracks ride on: the estimator's penalties and vector smoothing (its search area is
// the whole picture). The defaults were tuned on panned clips (bench/face_follow/tune_estimator.py).
struct FaceEstimatorTuning {
    int32_t penaltyTemporal;
    int32_t penaltyUpdate;
    int32_t penaltyZero;
    uint8_t smoothVectors;
};
inline constexpr FaceEstimatorTuning kFaceEstimatorTuning{64, 128, 256, 1};
// Test builds and the measurement tools only: the tuning of every tracker format set afterwards; null
// restores the shipped one.
void SetFaceEstimatorTestTuning(const FaceEstimatorTuning* tuning);

// Position in 1/16 pixel of the input picture.
struct TrackPoint {
    int32_t x;
    int32_t y;
    uint8_t valid;
};

struct TrackRect {
    int32_t x, y, width, height;
};

// A grid of feature points seeded from a detection; its rectangle bounds the valid points.
struct FaceTrack {
    int32_t columns = kTrackColumns;
    int32_t rows = kTrackRows;
    int32_t pointCount = kTrackPoints;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t frameRate = 30;
    int32_t keep = 0;
    int32_t confidence = 0;  // 0..5000
    uint8_t active = 0;
    TrackRect rect{};
    TrackPoint* points = nullptr;  // row-major, allocated once per format

    int32_t Rate() const { return frameRate > 0 ? frameRate : 30; }
    void Decay();
    // Moves every point by the blended block vectors (half pixels, pointing into the older picture).
    void ApplyMotion(const interp::MotionVector* vectors, int32_t blocksPerRow);
    void PrunePoints();
    void UpdateBounds();
    bool Matches(const TrackRect& d) const;
    bool Covers(const TrackRect& d) const;
    void Seed(const TrackRect& d);
    int32_t ValidPoints() const;
};

// Newest-first history of face rectangles; the weighted mean of the recent ones.
TrackRect AverageTrackHistory(const TrackRect* history, int32_t count, int32_t frameRate, int32_t frameWidth,
                              int32_t frameHeight);
// At least 145 of 17 x 17 samples with skin chroma; pictures without 4:2:0 chroma pass.
bool SkinTest(const CImageBuffer& picture, const TrackRect& r);
// Point-sampled copy of the input's luma into the work picture (equal widths: rows copied).
void DownscaleLumaPlane(const CImageBuffer& input, CImageBuffer& work);

class CFaceTracker : public driver::core::CVideoComponent {
  public:
    CFaceTracker();

    CVideoComponent* DeleteThis(uint32_t flags) override;
    ComponentResult Reset() override;
    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Begin(const FrameList& frames) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    bool HasEstimator() const { return estimator_ != nullptr; }
    const FaceTrack& Track(int32_t i) const { return tracks_[i]; }
    FaceTrack& MutableTrack(int32_t i) { return tracks_[i]; }
    const TrackRect& Face() const { return face_; }
    int32_t Elapsed() const { return elapsed_; }
    int32_t FrameRate() const { return frameRate_; }
    const FaceDetector* Detector() const { return detector_; }
    int32_t Detections() const { return detections_; }
    uint32_t FramesTracked() const { return framesTracked_; }

  protected:
    ~CFaceTracker() override;

  private:
    void ReleaseFormatState();
    void SeedFromDetections(const HitRect* found, int32_t n);
    void SteerFace(const CImageBuffer& newest, int32_t activeBefore);
    void DrawBoxes(CImageBuffer& out) const;
    void TraceFrame() const;

    int32_t frameRate_ = 30;
    int32_t elapsed_ = 0;  // 600ths of a second since the last Reset, at most 1800
    const interp::MotionVector* vectors_ = nullptr;
    int32_t blocksPerRow_ = 0;
    interp::CMotionEstimator* estimator_ = nullptr;
    FaceDetector* detector_ = nullptr;
    CImageBuffer work_{};
    CImageBuffer previous_{};  // luma of the previous input, the estimator's older picture
    FaceTrack tracks_[kFaceTracks];
    TrackRect face_{};
    TrackRect history_[kFaceHistory] = {};
    int32_t historyCount_ = 0;
    uint8_t display_ = 0;
    int32_t detections_ = 0;
    uint32_t framesTracked_ = 0;
};

// Factory of the effects module's face-tracker kind: a fresh tracker from the effects pool, null when it
// fails.
driver::core::CVideoComponent* CreateFaceTracker(driver::core::CFileStore* fileStore);

}  // namespace driver::effects
