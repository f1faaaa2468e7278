// Zoom scaler: one plane of a planar picture resampled through four-tap fixed-point filters, with
// optional luma sharpening while the source rows are read.
#pragma once

#include <cstdint>

#include "driver/effects/aligned_block_list.h"
#include "driver/effects/zoom_kernels.h"
#include "driver/media/result_codes.h"
#include "platform/base/types.h"

namespace driver::effects {

using driver::core::ComponentResult;

// Resampling kinds.
enum ZoomKind : int32_t {
    kZoomCopy = 0,
    kZoomNearest = 1,
    kZoomLinear = 2,
    kZoomQuadratic = 3,  // quadratic B-spline
    kZoomCubic = 4,      // cubic B-spline
    kZoomCubicConvolution = 6,
};

// One axis of the scaler. Input to a build: the usable source range; after it: the output range.
struct AxisFilter {
    int32_t first = 0;
    int32_t last = 0;
    int16_t* taps = nullptr;      // four Q15 weights per output, summing to 32767
    uint16_t* indices = nullptr;  // source index of the first tap per output
};

enum ZoomAxis : int32_t {
    kLumaHorizontal = 0,
    kLumaVertical = 1,
    kChromaHorizontal = 2,
    kChromaVertical = 3
};

// Weights of the samples H-1, H, H+1, H+2 for fraction t, kind as given (no edge handling).
void ZoomTapWeights(int32_t kind, float t, int16_t (&weights)[4]);
// Builds one axis: n source samples to m outputs at step s around centre c (percent from the middle).
void BuildAxisFilter(AxisFilter& filter, int32_t kind, int32_t n, int32_t m, double step, float centre);

// Not copyable. Setters may come in any order; the filter tables follow once source, destination and
// geometry are all set. Every buffer comes from the effects pool and is allocated by the setters only.
class ZoomScaler {
  public:
    explicit ZoomScaler(const ZoomKernels& kernels = DefaultZoomKernels());
    ZoomScaler(const ZoomScaler&) = delete;
    ZoomScaler& operator=(const ZoomScaler&) = delete;
    ~ZoomScaler();

    // Types 3, 4, 6; width and height 8..65535, stride >= width. 10 for a type other than the destination's
    // or bad sizes, 2 when the pool fails (the scaler then writes nothing), else 0.
    ComponentResult SetSource(int32_t width, int32_t height, int32_t stride, int32_t type);
    // Width and height 1..65535. 10 for a type other than the source's or bad sizes, 2 when the pool fails.
    ComponentResult SetDestination(int32_t width, int32_t height, int32_t type);
    // 10 unless zoom is a positive finite normal number and both centres are finite.
    ComponentResult SetGeometry(int32_t kind, float zoom, float centreX, float centreY);
    // Strength truncated to an integer gain; 0 turns sharpening off; above 8 the small Laplacians are cored.
    ComponentResult SetSharpening(int32_t spacing, float strength);
    // Renders one plane into the destination rectangle at dst (cleared first to 0 luma / 128 chroma).
    // Chroma calls pass the full luma strides. Writes nothing until the scaler is ready. 0.
    ComponentResult ScalePlane(const BYTE* src, BYTE* dst, int32_t dstStride, bool luma);
    // Frees every buffer; the scaler stays unable to scale until rebuilt by the setters.
    void Release();

    // True when every table is built and every buffer present.
    bool Ready() const { return built_; }
    int32_t PixelType() const { return type_; }
    int32_t Kind() const { return kind_; }
    int32_t Spacing() const { return spacing_; }
    bool Coring() const { return coring_; }
    // Gain table row (0 G0, 1 G1, 2 threshold, 3 constant), lane 0; 0 without a table.
    int16_t Gain(int32_t row) const { return gains_ == nullptr ? 0 : gains_[row * 8]; }
    const AxisFilter& Filter(int32_t axis) const { return filters_[axis]; }
    int32_t SourceWidth() const { return srcWidth_; }
    int32_t SourceHeight() const { return srcHeight_; }
    int32_t DestinationWidth() const { return dstWidth_; }
    int32_t DestinationHeight() const { return dstHeight_; }
    int32_t BlockCount() const { return blocks_.Count(); }

  private:
    void AllocateGains();
    void Rebuild();
    void ConvertRow(const BYTE* src, int32_t stride, int32_t row, int32_t width, int32_t height,
                    bool sharpen);

    const ZoomKernels& kernels_;
    bool sourceSet_ = false;
    bool destinationSet_ = false;
    int32_t srcWidth_ = 0;
    int32_t srcHeight_ = 0;
    int32_t srcStride_ = 0;
    int32_t dstWidth_ = 0;
    int32_t dstHeight_ = 0;
    int32_t type_ = 7;
    int32_t kind_ = kZoomCubic;
    bool geometrySet_ = false;
    float zoom_ = 1.0f;
    float centreX_ = 0.0f;
    float centreY_ = 0.0f;
    int32_t spacing_ = 0;
    bool sharpeningSet_ = false;
    bool coring_ = false;
    int32_t gainShift_ = 0;
    int16_t* gains_ = nullptr;
    int16_t* rowBuffer_ = nullptr;
    int16_t* ring_[4] = {};
    AxisFilter filters_[4];
    AlignedBlockList blocks_;
    bool built_ = false;
    int32_t lumaColumns_ = 0;
    int32_t chromaColumns_ = 0;
};

}  // namespace driver::effects
