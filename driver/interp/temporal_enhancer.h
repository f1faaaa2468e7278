// Temporal enhancer: raises the frame rate with motion-compensated pictures between the two newest
// inputs, or repeats pictures when the motion cannot be trusted.
#pragma once

#include <cstdint>

#include "driver/interp/border_detector.h"
#include "driver/interp/frame_interpolator.h"
#include "driver/interp/frame_rate_component.h"
#include "driver/interp/motion_estimator.h"

namespace driver::interp {

// Tuning identifiers, taken only after the unlock.
enum : uint32_t {
    kIdNominalRates = 1720,  // two int32: output rate, input rate, both above 0
    kIdPullMode = 1721,      // 1 pull the weights, 2 also the position
    kIdRoughnessLimit = 1722,
    kIdPullSlope = 1723,
    kIdVectorView = 1724,  // vector view - 1
    kIdBorderSwitch = 1726,
    kIdTimestampMode = 1742,
    kIdBorderThresholds = 745278,  // two int32: dark, bright
};

// GetSideData kinds answered while unlocked.
enum EnhancerSideData : int32_t {
    kEnhancerSideVectors = 0,
    kEnhancerSideErrors = 1,
    kEnhancerSideFlags = 2,
    kEnhancerSidePullFactor = 3,
    kEnhancerSideFieldUnreliable = 4,
};

using EnhancerOutputStats = core::EnhancerOutputCounts;

class CTemporalEnhancer : public CFrameRateComponent {
  public:
    CTemporalEnhancer();

    core::ComponentResult Reset() override;
    // 2 when the estimator or the interpolator is missing or cannot take the format.
    core::ComponentResult SetFormat(const core::VideoFormat& format) override;
    core::ComponentResult SetProperty(uint32_t id, void* data) override;
    core::ComponentResult Begin(const core::FrameList& frames) override;
    core::ComponentResult Process(const core::FrameList& frames, core::CImageBuffer& out) override;
    // kIdEnhancerOutputs: the output counts; kMotionStatsId while unlocked: the estimator's statistics.
    core::ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    core::ComponentResult GetInfo(core::ComponentInfo& out) override;
    core::ComponentResult GetSideData(int32_t kind, void* out, int32_t size) override;
    void ApplyParamBlock(int32_t index) override;

    // Trust in the field from the edge measure E and the mean magnitude R; sets fieldUnreliable.
    int32_t ComputePullFactor(int32_t edgeMeasure, int32_t meanMagnitude);
    int32_t ComputeBlendScale() const;

    int32_t PullFactor() const { return pullFactor; }
    int32_t BlendScale() const { return blendScale; }
    int32_t PictureBlocks() const { return pictureBlocks; }
    bool FieldUnreliable() const { return fieldUnreliable; }
    bool HighError() const { return highError; }
    bool RepeatOnly() const { return repeatOnly; }
    const EstimatorParams& LastEstimatorParams() const { return estimatorParams; }
    const InterpolationSettings& LastInterpolation() const { return interpolation; }
    const BorderDetector& Borders() const { return borders; }
    const EnhancerOutputStats& OutputStats() const { return stats; }
    CMotionEstimator* Estimator() const { return estimator; }
    CFrameInterpolator* Interpolator() const { return interpolator; }

  protected:
    ~CTemporalEnhancer() override;

    bool ChildrenMissing() const { return estimator == nullptr || interpolator == nullptr; }

    CMotionEstimator* estimator = nullptr;
    CFrameInterpolator* interpolator = nullptr;
    BorderDetector borders;
    int32_t roughnessLimit = 2;
    int32_t pullSlope = 50;
    int32_t pullFactor = 100;
    int32_t pictureBlocks = 100;
    bool borderDetection = true;
    bool highError = false;
    bool fieldUnreliable = false;
    bool pullEnabled = true;
    bool pullPosition = false;
    int32_t blendScale = 1024;
    bool repeatOnly = false;
    VectorField* field = nullptr;
    EstimatorParams estimatorParams{};
    bool estimatorNeedsReset = true;
    InterpolationSettings interpolation{0, 1, 0, 0};
    bool childFormatFailed = false;  // the next SetFormat configures the children again
    EnhancerOutputStats stats{};
};

// Allocates and constructs an enhancer with its estimator and interpolator from the effects pool; null
// when the enhancer itself cannot be made (a missing child makes SetFormat, Begin and Process answer 2).
CTemporalEnhancer* CreateTemporalEnhancer();

}  // namespace driver::interp
