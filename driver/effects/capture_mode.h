// Capture mode selection: the camera-model tables and the choice of the camera mode, pre-scaling and
// frame-rate multiple that serve a requested output mode.
#pragma once

#include <array>
#include <cstdint>

#include "driver/media/effect_properties.h"
#include "driver/media/result_codes.h"
#include "driver/media/video_component.h"

namespace driver::core {

// One cell of a model grid: the camera mode that serves output (s, r) and the base sharpening of size s.
struct ModelCell {
    int32_t captureWidth;
    int32_t captureHeight;
    int32_t captureRate;  // 0: output not served
    int32_t sharpenBase;
};

// The seven tables of one camera model; index 0 of every list and row 0 / column 0 never match.
struct CameraModel {
    int32_t sizeCount;  // S, entries 1..S-1 are sizes
    int32_t rateCount;  // R, entries 1..R-1 are rates
    const int32_t* outWidths;
    const int32_t* outHeights;
    const int32_t* outRates;
    const ModelCell* cells;  // S x R, row by row
    int32_t windowKind;      // kind of the zoom window template
    int32_t maxWindowKind;   // limit of tuning identifier 1728

    const ModelCell& cell(int32_t s, int32_t r) const { return cells[s * rateCount + r]; }
};

inline constexpr int32_t kCameraModelCount = 8;
inline constexpr int32_t kDefaultCameraModel = 2;

// Tables of model 0..7; any other index gives model 2.
const CameraModel& GetCameraModel(int32_t index);

// Index of the width in outWidths / of the rate in outRates (1..), 0 when absent; a later equal entry wins.
int32_t FindOutputSize(const CameraModel& model, int32_t width);
int32_t FindOutputRate(const CameraModel& model, int32_t rate);

// What the choice writes into the module: the capture mode, the frame-rate multiple and the pre-scale flag.
struct CaptureSelection {
    CaptureMode captureMode;
    int32_t rateMultiplier;
    int32_t preScale;
};

// Steps 1-4 of the output mode selection: writes `out` (also when it answers 10, as far as it got).
// securityRunning: room security is present and enabled. The module then runs SharpenStrength,
// ConfigureEnhancer and its zoom bookkeeping.
[[nodiscard]] ComponentResult SelectCaptureMode(const CameraModel& model, const CaptureMode& requested,
                                                bool preScaleAllowed, bool securityRunning,
                                                CaptureSelection& out);

// The output modes the native modes can serve, in table order, at most 64 (a native count outside
// 0..64 is clamped); answers 10 when native is not empty but no output mode is found, else 0.
[[nodiscard]] ComponentResult BuildOutputModes(const CameraModel& model, const ModeList& native,
                                               bool preScaleAllowed, bool securityRunning, ModeList& out);

// trunc(trunc(sharpenBase x 1.2) x level / 100) for the requested output mode; 0 when it is not in the
// tables.
int32_t SharpenStrength(const CameraModel& model, const CaptureMode& requested, int32_t level);

// Rate mode for the enhancer: 1 for a multiple of 3 or more, 0 for 2, 10 (pass-through) otherwise.
int32_t EnhancerRateMode(int32_t rateMultiplier);

// Unlock pair, border detection off, then the rate settings {rate mode, min(displayMode, 2), 0};
// the answer of the last call.
ComponentResult ConfigureEnhancer(CVideoComponent& enhancer, int32_t rateMultiplier, int32_t displayMode);

}  // namespace driver::core
