// Attribute overlay: a numbered picture with its own transparency laid over the whole video, with tints.
#pragma once

#include <cstdint>

#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"
#include "driver/media/image_buffer.h"
#include "driver/media/overlay_blender.h"
#include "driver/media/preview_read.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::AttributeSettings;
using driver::core::CFileStore;
using driver::core::CImageBuffer;
using driver::core::ComponentInfo;
using driver::core::ComponentResult;
using driver::core::FrameList;
using driver::core::OverlayPicture;
using driver::core::VideoFormat;

inline constexpr int32_t kAttributeMessageSize = 100;
inline constexpr int32_t kAttributeThumbnailWidth = 128;
inline constexpr int32_t kAttributeThumbnailHeight = 96;
inline constexpr int32_t kAttributeCount = 9;  // indexes 0..8 are laid on

// The attribute picture (store slot 4, four planes Y, V, U, alpha) is scaled once per load to the frame
// size and to 128 x 96 and kept; Process only tints and blends. A missing file is drawn as a text line.
class CAttributeOverlay : public driver::core::CVideoComponent {
  public:
    explicit CAttributeOverlay(CFileStore* fileStore);
    ~CAttributeOverlay() override;

    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    bool OverlayLoaded() const { return overlayLoaded; }
    bool ThumbnailLoaded() const { return thumbnailLoaded; }
    const char* Message() const { return message; }
    const BYTE* Preview() const { return preview; }

  private:
    // The picture of the current index loaded into the store's attribute slot; null when it cannot be.
    const BYTE* LoadSlotPicture();
    // The thumbnail's planes, made once; kResultOutOfMemory when they cannot be.
    ComponentResult AllocateThumbnail();
    ComponentResult LoadAttribute();
    ComponentResult LoadThumbnail();
    // Size of the loaded slot's picture 0; 1 for another pixel type, no picture or no information.
    ComponentResult SlotPicture(int32_t& w, int32_t& h) const;
    void ScaleOverlayPlanes(OverlayPicture& target, const BYTE* picture, int32_t w, int32_t h) const;
    void ApplyAttribute(CImageBuffer& picture, const OverlayPicture& overlayPicture);
    void FillChroma(CImageBuffer& picture, BYTE u, BYTE v) const;
    ComponentResult RenderPreview();
    static ComponentResult Render(void* overlay);

    AttributeSettings settings{};
    driver::core::COverlayBlender blender;
    CFileStore* store;
    OverlayPicture overlay{};
    OverlayPicture thumbnail{};
    bool overlayLoaded = false;
    bool thumbnailLoaded = false;
    BYTE* preview = nullptr;
    CImageBuffer* snapshot = nullptr;
    CImageBuffer small;
    CImageBuffer large;
    char message[kAttributeMessageSize] = {};
    driver::core::PreviewReadState read;
};

// Factory of the effects module's attribute kind.
driver::core::CVideoComponent* CreateAttributeOverlay(CFileStore* fileStore);

}  // namespace driver::effects
