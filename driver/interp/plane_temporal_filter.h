// Plane temporal filter: a recursive per-pixel blend of each input with the filter's previous output,
// moved along the motion its own estimator finds, weighted per 4 x 4 cell by how well it matches.
#pragma once

#include <cstdint>

#include "driver/interp/motion_estimator.h"
#include "driver/media/effect_properties.h"
#include "driver/media/video_component.h"

namespace driver::interp {

inline constexpr int32_t kPlaneFilterMaxWidth = 1280;
inline constexpr int32_t kPlaneFilterMaxHeight = 1024;
inline constexpr int32_t kPlaneFilterCell = 4;    // weights per 4 x 4 luma cell
inline constexpr int32_t kPlaneFilterWarmUp = 4;  // the fourth input after a reset is the first filtered
inline constexpr int32_t kPlaneFilterAutoStrength = -1;
inline constexpr int32_t kPlaneFilterViewMode = 6;    // viewMode of the diagnostic views
inline constexpr int32_t kPlaneFilterWeightView = 1;  // viewStyle: weights in the chroma planes
// Tuning identifier: one byte, the estimator's rescaleByInterval.
inline constexpr uint32_t kIdPlaneFilterRescale = 1742;

class CPlaneTemporalFilter : public core::CVideoComponent {
  public:
    CPlaneTemporalFilter();

    core::ComponentResult Reset() override;
    // 10 above 1280 x 1024 (no usable format until a valid one), 2 when memory is short.
    core::ComponentResult SetFormat(const core::VideoFormat& format) override;
    core::ComponentResult SetProperty(uint32_t id, void* data) override;
    core::ComponentResult Begin(const core::FrameList& frames) override;
    core::ComponentResult Process(const core::FrameList& frames, core::CImageBuffer& out) override;
    core::ComponentResult GetProperty(uint32_t id, void* data) override;
    core::ComponentResult GetFrameRequirements(int32_t (&requirements)[3]) override;
    core::ComponentResult GetInfo(core::ComponentInfo& out) override;

    // The strength in use from the setting and the camera's level; runs at every Begin.
    void UpdateStrength();
    // Weights of every cell from the differences of `compensated` against cur (then eroded).
    void ComputeBlockWeights(const core::CImageBuffer& cur, int32_t strengthInUse);
    // Interior cells take the minimum of their 3 x 3 neighbourhood; border cells keep theirs.
    void ErodeWeights();

    // Read-only views for owners and tests.
    int32_t Strength() const { return strength; }
    int32_t StrengthSetting() const { return strengthSetting; }
    bool Active() const { return active; }
    bool AutoOff() const { return autoOff; }
    bool Compensating() const { return compensate; }
    int32_t FramesSinceReset() const { return framesSinceReset; }
    int32_t MeanError() const { return meanError; }
    int32_t CellsAcross() const { return width / kPlaneFilterCell; }
    int32_t CellsDown() const { return height / kPlaneFilterCell; }
    int32_t* Weights() const { return weights; }
    const core::CImageBuffer& Compensated() const { return compensated; }
    const core::CImageBuffer& PreviousOutput() const { return previousOutput; }
    const EstimatorParams& LastEstimatorParams() const { return estimatorParams; }
    CMotionEstimator* Estimator() const { return estimator; }
    bool TuningUnlocked() const { return tuningUnlocked; }

  protected:
    ~CPlaneTemporalFilter() override;

    // The previous output moved along the vectors into `compensated`, one plane (0 Y, 1 U, 2 V).
    void CompensatePlane(int32_t plane);
    // Blends one plane of cur and previous into out, with the weights or the fixed strength.
    void BlendPlane(int32_t plane, const core::CImageBuffer& previous, const core::CImageBuffer& cur,
                    core::CImageBuffer& out, bool perCell) const;
    void DrawWeightView(core::CImageBuffer& out) const;
    void RefreshVectors();
    void KeepInput(const core::CImageBuffer& cur);

    core::CImageBuffer compensated{};
    core::CImageBuffer previousOutput{};
    // Luma of the input before the current one: the pipeline's input list keeps no history (its older
    // picture is never refreshed), so the estimator is given this copy as the older picture.
    core::CImageBuffer previousInput{};
    int32_t viewMode = 2;
    int32_t viewStyle = 0;
    int32_t cameraLevel = -1;
    int32_t cameraLoad = -1;
    bool tuningUnlocked = false;
    int32_t framesSinceReset = 0;
    int32_t* weights = nullptr;
    int32_t* weightsCopy = nullptr;
    bool on = true;
    bool active = true;
    int32_t strengthSetting = 40;
    int32_t strength = 40;
    bool autoOff = false;
    bool compensate = true;
    const MotionVector* vectors = nullptr;
    int32_t vectorPitch = 0;  // vectors per row of the estimator's grid
    int32_t meanError = 0;
    EstimatorParams estimatorParams{};
    CMotionEstimator* estimator = nullptr;
};

// Allocates and constructs a filter with its estimator from the effects pool; null when memory is short.
CPlaneTemporalFilter* CreatePlaneTemporalFilter();

}  // namespace driver::interp
