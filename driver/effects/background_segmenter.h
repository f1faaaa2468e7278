// Background segmenter: a soft foreground mask of each frame against a learnt still background.
#pragma once

#include <cstdint>

#include "driver/effects/mask_regions.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::CImageBuffer;
using driver::core::ComponentInfo;
using driver::core::VideoFormat;

inline constexpr int32_t kSegmenterLabels = 65536;
inline constexpr int32_t kSegmenterMaxWidth = 1600;
inline constexpr int32_t kSegmenterMaxHeight = 1200;
inline constexpr int32_t kSegmenterMaxThreshold = 300;

// Works at half resolution with 8 x 8-block stability statistics; the label tables live inside the
// object (about 512 KB, made from the pool as a whole) so that nothing is allocated per frame.
// SetFormat, then Allocate; Segment per frame; GetData(12341234) lends the mask picture (type 6,
// 0 background, 255 foreground, values between on the soft edge).
class CBackgroundSegmenter : public driver::core::CVideoComponent {
  public:
    CBackgroundSegmenter() = default;
    ~CBackgroundSegmenter() override;

    // Clears the clean mask, the stability counters and the block map.
    ComponentResult Reset() override;
    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    // Work buffers and the mask for the format; 2 when the pool fails (10 for a format whose chroma is
    // not halved horizontally).
    ComponentResult Allocate();
    void Free();
    // Frame 0 is the newest input, frame 1 (when present) the one before. 10 for pictures of another size
    // or a threshold outside 0..300.
    ComponentResult Segment(const FrameList& frames, const CImageBuffer& background, int32_t threshold);

    const CImageBuffer& Mask() const { return mask_; }
    float Gain() const { return gain_; }
    const BYTE* CleanMask() const { return clean_; }
    const BYTE* RawMap() const { return raw_; }
    int32_t HalfWidth() const { return halfWidth_; }
    int32_t HalfHeight() const { return halfHeight_; }

  private:
    void UpdateStability(const FrameList& frames);
    void EstimateGain(const CImageBuffer& frame, const CImageBuffer& background);
    void Decide(const CImageBuffer& frame, const CImageBuffer& background, int32_t threshold);
    void Erode();
    // False when the labels ran out (the clean mask then stays as eroded).
    bool RemoveSmallRegions();
    int32_t Root(int32_t label) const;
    void Merge(int32_t a, int32_t b);
    void MarkEdges();
    void Upscale();

    int32_t halfWidth_ = 0;
    int32_t halfHeight_ = 0;
    float gain_ = 1.0f;
    CMaskRegions regions_;
    BlockMap blockMap_{};
    CImageBuffer mask_{};
    BYTE* upscale_ = nullptr;    // width x height
    BYTE* raw_ = nullptr;        // W x H
    BYTE* clean_ = nullptr;      // W x H
    BYTE* stability_ = nullptr;  // (height / 8) x (width / 8), 0..100
    int32_t* labels_ = nullptr;  // W x H
    int32_t parent_[kSegmenterLabels] = {};
    int32_t regionSize_[kSegmenterLabels] = {};
};

}  // namespace driver::effects
