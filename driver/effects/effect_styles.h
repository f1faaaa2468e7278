// Picture styles 0..9 of the live video: a row stretch, pixel styles and a ghost trail.
#pragma once

#include <cstdint>

#include "driver/effects/effect_style_warp.h"
#include "driver/media/effect_properties.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::StyleSettings;

enum EffectStyle : int32_t {
    kStyleStretch = 0,  // the warp's constant stretch
    kStyleYellowEdges = 1,
    kStyleNegative = 2,
    kStyleTexture = 3,
    kStyleGlowingEdges = 4,
    kStyleGlassTiles = 5,
    kStyleRelief = 6,
    kStyleSpindle = 7,
    kStyleGhostTrail = 8,
    kStyleThreeByThree = 9,
    kStyleCount = 10,
};

// Planar types 3, 4 and 5; settings through kIdStyles. Process writes the styled newest frame into the
// output picture; with styles off (or intensity 0) the output record becomes the input's. The ghost
// trail's history is made by SetFormat and SetProperty only.
class CEffectStyles : public driver::core::CVideoComponent {
  public:
    CEffectStyles() = default;
    // Public so that the style host can hold two of them as members.
    ~CEffectStyles() override;

    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    const BYTE* History() const { return history_; }

  private:
    // (Re)makes a zero-filled history of the configured size; false when the pool fails.
    bool MakeHistory();
    void FreeHistory();
    // Styles 1..9 from `in` into `out`.
    void RunStyle(const CImageBuffer& in, CImageBuffer& out);

    StyleSettings settings_{};
    BYTE* history_ = nullptr;
    CEffectStyleWarp warp_;
};

}  // namespace driver::effects
