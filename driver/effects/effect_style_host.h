// Effect style host: one style instance on the live video, a second one for the 64 x 48 preview.
#pragma once

#include <cstdint>

#include "driver/effects/effect_styles.h"
#include "driver/media/color_converter.h"
#include "driver/media/file_store.h"
#include "driver/media/preview_read.h"
#include "driver/media/resampler.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::CFileStore;
using driver::core::LogoDataRecord;

// Format, frames and reads go to the live instance; settings reach both. The preview instance works at
// 128 x 96 (4:4:4) on the module's snapshot, or on the store's default picture without one, so a
// preview never disturbs the live instance. The preview pictures are made at the first preview read.
class CEffectStyleHost : public driver::core::CVideoComponent {
  public:
    explicit CEffectStyleHost(CFileStore* fileStore);
    ~CEffectStyleHost() override;

    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Begin(const FrameList& frames) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    const CEffectStyles& LiveStyles() const { return liveStyles; }
    const CEffectStyles& PreviewStyles() const { return previewStyles; }
    const BYTE* Preview() const { return preview; }

  private:
    ComponentResult PreparePreview();
    ComponentResult RenderPreview();
    static ComponentResult Render(void* host);

    driver::core::PreviewReadState read;
    BYTE preview[driver::core::kPreviewBytes] = {};
    driver::core::CColorConverter converter;
    driver::core::CResampler resampler;
    CEffectStyles liveStyles;
    CEffectStyles previewStyles;
    CImageBuffer source;
    CImageBuffer styled;
    CImageBuffer small;
    CImageBuffer fallback;
    FrameList frames;
    CImageBuffer* snapshot = nullptr;
    CFileStore* store;
    bool previewReady = false;
};

// Factory of the effects module's style kind.
driver::core::CVideoComponent* CreateEffectStyleHost(CFileStore* fileStore);

}  // namespace driver::effects
