// Digital zoom: cuts the zoom window out of the newest frame and scales it to the output picture.
#pragma once

#include <cstdint>

#include "driver/effects/zoom_scaler.h"
#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::CImageBuffer;
using driver::core::ComponentInfo;
using driver::core::FrameList;
using driver::core::SplitRecord;
using driver::core::VideoFormat;
using driver::core::ZoomWindowParams;

// Identifiers this component takes besides kIdZoomWindow and kIdSplitRecord.
inline constexpr uint32_t kIdZoomSoft = 8334714;
inline constexpr uint32_t kIdSplitRecordAlt = 1740;
inline constexpr uint32_t kIdSplitRecordWide = 100000;

// The record after construction: unscaled copy, spacing 1, strength 10, cubic B-spline, 320 x 240.
inline constexpr ZoomWindowParams kZoomWindowInitial{1, 1, 10, 4, 1.0f, 0.0f, 0.0f, 64, 12, 320, 240, 0, 0};

// Settings: SetFormat (types 3, 4 and 6) and SetProperty(kIdZoomWindow) in any order; both must succeed
// before Begin and Process run. Every setter rebuilds the scaler state; nothing is allocated per frame.
class CDigitalZoom : public driver::core::CVideoComponent {
  public:
    CDigitalZoom();
    ~CDigitalZoom() override;

    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetOutputFormat(VideoFormat& out) override;
    ComponentResult GetInfo(ComponentInfo& out) override;
    // Renders region *half (0 or 1) of the newest picture into out; the two integers are ignored.
    virtual ComponentResult ScaleRegion(const FrameList& frames, CImageBuffer& out, int32_t unused1,
                                        int32_t unused2, const int32_t* half);

    const ZoomWindowParams& Window() const { return params_; }
    int32_t WindowWidth() const { return windowWidth_; }
    int32_t WindowHeight() const { return windowHeight_; }
    int32_t OffsetX() const { return offsetX_; }
    int32_t OffsetY() const { return offsetY_; }
    const ZoomScaler& Scaler() const { return scaler_; }

  private:
    ComponentResult UpdateWindow();

    ZoomWindowParams params_ = kZoomWindowInitial;
    int32_t split_ = 0;
    uint8_t sameCentre_ = 0;
    uint8_t soft_ = 0;
    int32_t windowWidth_ = 0;
    int32_t windowHeight_ = 0;
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
    // Rebuilt when the pixel type changes, so no table outlives the planes it was made for.
    ZoomScaler scaler_;
};

// Factory of the effects module's zoom kinds: a fresh zoom from the effects pool, null when it fails.
driver::core::CVideoComponent* CreateDigitalZoom(driver::core::CFileStore* fileStore);

}  // namespace driver::effects
