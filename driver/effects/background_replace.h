// Background replacement: the live foreground, through the learner's soft mask, over an uploaded
// picture; the instruction animation "bgndhelp" while the user goes through the procedure.
#pragma once

#include <cstdint>

#include "driver/effects/add_logo.h"
#include "driver/media/color_converter.h"
#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"
#include "driver/media/overlay_blender.h"
#include "driver/media/preview_read.h"
#include "driver/media/resampler.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::BackgroundSettings;
using driver::core::CResampler;

inline constexpr int32_t kBackgroundMaxWidth = 1600;
inline constexpr int32_t kBackgroundMaxHeight = 1200;
inline constexpr int32_t kBackgroundDefaultWidth = 320;
inline constexpr int32_t kBackgroundDefaultHeight = 240;
inline constexpr int32_t kHelpWidth = 320;
inline constexpr int32_t kHelpHeight = 240;
inline constexpr int32_t kHelpMaxImages = 15;
inline constexpr char kHelpMissingText[] = "Background instructions cannot be loaded";

// Uploads (760053, LogoDataRecord layout, pixel type 1: B, G, R) are checked as the logo's are: the
// chunks in order, their sizes adding up to exactly width x height x 3, one upload at a time.
class CBackgroundReplace : public driver::core::CVideoComponent {
  public:
    explicit CBackgroundReplace(CFileStore* store);
    ~CBackgroundReplace() override;

    // 0, nothing changes.
    ComponentResult Reset() override;
    ComponentResult SetFormat(const VideoFormat& format) override;
    // 760051 settings, 760053 uploads, 12341234 the mask picture (not owned); other ids 4.
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    // 760052: held flag and picture bytes; 760054: the 64 x 48 thumbnail through a LogoDataRecord.
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    int32_t CurrentMode() const { return currentMode_; }
    const CImageBuffer& Picture() const { return picture_; }
    const CImageBuffer& FramePicture() const { return framePicture_; }
    bool Held() const { return held_; }
    bool HelpLoaded() const { return helpLoaded_; }
    int32_t HelpIndex() const { return helpIndex_; }
    bool UploadOpen() const { return pending_.chunkCount > 0; }

  private:
    ComponentResult SetMode(int32_t mode);
    ComponentResult AllocateFramePicture();
    ComponentResult LoadBackground();
    ComponentResult ScaleToFormat();
    ComponentResult TakeRecord(const LogoDataRecord& record);
    ComponentResult BeginUpload(const LogoDataRecord& header);
    ComponentResult AppendChunk(const LogoDataRecord& chunk);
    ComponentResult StoreBackground(const LogoDataRecord& record);
    ComponentResult DeleteBackground();
    ComponentResult MakeThumbnail();
    ComponentResult ReadThumbnail(LogoDataRecord& record);
    ComponentResult LoadHelp();
    ComponentResult LoadHelpFrame(int32_t n);
    void FreeHelp();
    void ReleasePicture();
    void DropPending();
    void Composite(const CImageBuffer& frame, CImageBuffer& out) const;

    const CImageBuffer* mask_ = nullptr;  // the module's, read only in Process
    CFileStore* store_;
    BackgroundSettings settings_{};
    int32_t currentMode_ = 0;
    CImageBuffer picture_{};  // type 5
    bool held_ = false;
    bool keep_ = false;  // an uploaded or stored picture (not the black stand-in): written back to the store
    int32_t pictureBytes_ = 0;
    CImageBuffer framePicture_{};  // the picture in the video format
    bool frameAllocated_ = false;
    int32_t allocatedWidth_ = 0;
    int32_t allocatedHeight_ = 0;
    bool frameValid_ = false;
    LogoDataRecord pending_{};
    bool helpLoaded_ = false;
    int32_t helpCount_ = 0;
    int32_t helpIndex_ = -1;
    int32_t helpClock_ = 0;  // 1/1024 s
    int32_t framesPerSecond_ = 30;
    OverlayPicture help_{};  // four planes of the frame size
    COverlayBlender blender_;
    CColorConverter converter_;
    CResampler helpResampler_;
    CResampler lumaResampler_;
    CResampler chromaResampler_;
    CResampler thumbLumaResampler_;
    CResampler thumbChromaResampler_;
    CImageBuffer thumbPlanar_{};
    BYTE thumbPacked_[kThumbnailBytes] = {};
    bool thumbValid_ = false;
    driver::core::PreviewReadState thumbRead_;
};

// Factory of the effects module.
driver::core::CVideoComponent* CreateBackgroundReplace(CFileStore* store);

}  // namespace driver::effects
