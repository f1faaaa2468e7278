// Row warps: horizontal zooms that vary down the picture, cosine row picking, and half-row mirrors.
#pragma once

#include <cstdint>

#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::CImageBuffer;
using driver::core::ComponentInfo;
using driver::core::ComponentResult;
using driver::core::FrameList;
using driver::core::VideoFormat;

inline constexpr uint32_t kIdWarpSettings = 832930;

struct WarpSettings {
    int32_t mode;    // 0..8: 1-4 zoom rows, 5 cosine rows, 6 mirror left half, 7 mirror right half, 8 nothing
    int32_t phase;   // phase * pi / 50 radians
    int32_t amount;  // 0..50
};
static_assert(sizeof(WarpSettings) == 12);

enum WarpMode : int32_t {
    kWarpNone = 0,
    kWarpWave = 1,
    kWarpRamp = 2,
    kWarpStretch = 3,
    kWarpBulge = 4,
    kWarpCosineRows = 5,
    kWarpMirrorLeft = 6,
    kWarpMirrorRight = 7,
    kWarpSkip = 8,
};

// Planar types 3, 4 and 5. Warps luma, V and U of the newest frame into the output; mode or amount 0
// copies the picture. Allocates nothing.
class CEffectStyleWarp : public driver::core::CVideoComponent {
  public:
    CEffectStyleWarp() = default;
    ~CEffectStyleWarp() override = default;

    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    // One plane (0 Y, 1 V, 2 U) of `in` into `out`.
    void WarpPlane(const CImageBuffer& in, CImageBuffer& out, int32_t plane) const;

  private:
    WarpSettings settings_{};
};

// Checks shared by the style components: planar types 3..5, positive sizes, stride at least the width,
// a positive rate denominator and a non-negative numerator.
bool StyleFormatAcceptable(const VideoFormat& format);

}  // namespace driver::effects
