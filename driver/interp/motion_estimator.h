// Recursive predictive block motion estimator: fills a VectorField in Begin, produces no picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/interp/block_match.h"
#include "driver/interp/vector_field.h"
#include "driver/media/video_component.h"

namespace driver::interp {

inline constexpr uint32_t kEstimatorParamsId = 319445;
inline constexpr uint32_t kMotionStatsId = 319446;

// Property 319445, copied whole.
struct EstimatorParams {
    uint8_t refineOnly;         // non-zero: refinement passes instead of the search
    uint8_t refineForward;      // refinement direction: non-zero top-left first
    uint8_t smoothVectors;      // non-zero: smooth every set after estimation
    uint8_t rescaleByInterval;  // non-zero: rescale the stored vectors by the ratio of frame intervals
    int32_t callerWords[2];     // not read by the estimator
    int32_t penaltyTemporal;
    int32_t penaltyUpdate;
    int32_t penaltyZero;
    int32_t areaLeft;
    int32_t areaTop;
    int32_t areaRight;   // exclusive
    int32_t areaBottom;  // exclusive
};
static_assert(sizeof(EstimatorParams) == 40);
static_assert(offsetof(EstimatorParams, penaltyTemporal) == 12);
static_assert(offsetof(EstimatorParams, areaLeft) == 24);

// GetData 319446: copied from the record header.
struct MotionStats {
    int32_t meanMagnitude;
    int32_t edgeMeasure;
    int32_t totalError;
};
static_assert(sizeof(MotionStats) == 12);

// GetSideData kinds.
enum MotionSideData : int32_t {
    kSideMiddleVectors = 0,  // out: MotionVector* of the middle set
    kSideFlags = 1,          // out: uint8_t* flag bytes
    kSideMiddleErrors = 2,   // out: int32_t* of the middle set
    kSideNone = 3,           // out: null
    kSideRecordSize = 4,     // out: int32_t recordSize
    kSideRecord = 5,         // size 0: out = VectorField*; size recordSize: the record is copied into out
};

// Cost of a candidate whose block pair cannot be placed inside the search bounds.
inline constexpr int32_t kUnplaceableCost = 16321;

class CMotionEstimator : public core::CVideoComponent {
  public:
    CMotionEstimator();

    CVideoComponent* DeleteThis(uint32_t flags) override;
    core::ComponentResult Reset() override;
    core::ComponentResult SetFormat(const core::VideoFormat& format) override;
    core::ComponentResult SetProperty(uint32_t id, void* data) override;
    core::ComponentResult Begin(const core::FrameList& frames) override;
    core::ComponentResult Process(const core::FrameList& frames, core::CImageBuffer& out) override;
    core::ComponentResult GetProperty(uint32_t id, void* data) override;
    core::ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    core::ComponentResult GetMaxLevel(int32_t& out) override;
    core::ComponentResult GetOutputPhase(int32_t& out) override;
    core::ComponentResult GetFrameRequirements(int32_t (&requirements)[3]) override;
    core::ComponentResult GetInfo(core::ComponentInfo& out) override;
    bool IsDrained() override;
    core::ComponentResult GetSideData(int32_t kind, void* out, int32_t size) override;

    // dst = -src over the cell grid (no path calls it).
    void NegateVectors(const MotionVector* src, MotionVector* dst) const;
    // Copies the active area from the parameters into the record, clamped to the picture.
    void ClampActiveArea();

    // Read-only views for owners and tests.
    const VectorField* Field() const { return field; }
    int32_t BlockClass() const { return blockClass; }
    const BlockMatchSetup& MatchSetup() const { return match; }
    int32_t SadScale() const { return sadScale; }
    int32_t FrameCount() const { return frameCount; }

  protected:
    ~CMotionEstimator() override;

  private:
    struct Plane;
    struct PassContext;

    int32_t SetCountForLevel() const { return level == 3 ? 3 : 1; }
    void SetBlockClass();
    core::ComponentResult ResetRecord();
    void RescaleVectors(const core::FrameList& frames);
    int64_t RunPassPlan(const uint8_t* older, const uint8_t* newest);
    int64_t SearchPass(const PassContext& ctx, int32_t set, int32_t pos, int32_t direction, bool storeErrors);
    int64_t CandidateCost(const PassContext& ctx, int32_t c, int32_t w, MotionVector v) const;
    void RefinePass(const uint8_t* older, const uint8_t* newest, bool forward);

    BlockMatchKernel matchKernels[4] = {};
    EstimatorParams params = {};
    VectorField* field = nullptr;
    MotionVector* smoothScratch = nullptr;
    int32_t frameCount = 0;
    int32_t blocksAcross = 0;
    int32_t blocksDown = 0;
    BlockMatchSetup match;  // stride, firstMatchRow, blockHeight, rowStep, blockWidth
    int32_t sadScale = 256;
    int32_t searchMinX = 0;
    int32_t searchMinY = 0;
    int32_t searchMaxX = 0;
    int32_t searchMaxY = 0;
    int32_t position = 128;
    int32_t blockClass = 0;
    int64_t previousInterval = 0;
};

// Cell rows t (first) .. u (exclusive) of the record's active area.
void FieldActiveRows(const VectorField& field, int32_t& t, int32_t& u);
// Two-pass median smoothing of one set over the active rows; scratch holds one vector per cell.
void SmoothVectors(VectorField& field, int32_t set, MotionVector* scratch);
// Edge flags of the middle set over the active rows (all other flags 0), edgeMeasure and meanMagnitude.
void ComputeEdgeFlags(VectorField& field);

// Allocates and constructs an estimator in the effects pool; null when memory is short.
CMotionEstimator* CreateMotionEstimator();

}  // namespace driver::interp
