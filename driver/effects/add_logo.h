// Add logo: an uploaded picture with per-pixel alpha blended over every frame and kept in the data
// file store as "currlogo".
#pragma once

#include <cstdint>

#include "driver/effects/overlay_picture.h"
#include "driver/media/color_converter.h"
#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"
#include "driver/media/overlay_blender.h"
#include "driver/media/preview_read.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::CColorConverter;
using driver::core::CFileStore;
using driver::core::CImageBuffer;
using driver::core::ComponentInfo;
using driver::core::ComponentResult;
using driver::core::COverlayBlender;
using driver::core::FrameList;
using driver::core::LogoSettings;
using driver::core::VideoFormat;

// How pictures cross the module in pieces: uploads (760043) and thumbnail reads (760044); pixel type 0
// (packed B, G, R, A) for uploads, 1 (packed B, G, R) for thumbnails.
using driver::core::LogoDataRecord;

inline constexpr LogoSettings kLogoInitial{1, 0, 5, 5, 100, 0, 0, 30};
inline constexpr int32_t kLogoMinSize = 8;
inline constexpr int32_t kLogoMaxWidth = 640;
inline constexpr int32_t kLogoMaxHeight = 480;
inline constexpr int32_t kLogoMaxCount = 1;
inline constexpr int64_t kLogoMaxTotalBytes = 33554432;
inline constexpr int32_t kThumbnailWidth = 64;
inline constexpr int32_t kThumbnailHeight = 48;
inline constexpr int32_t kThumbnailBytes = kThumbnailWidth * kThumbnailHeight * 3;

// Uploads are untrusted: a header announces width x height x 4 bytes in N chunks; chunks must come
// with indexes 0..N-1 in order and their sizes must add up to exactly the announced size. Anything
// else is refused with 10 and changes nothing; a new header while an upload is open is refused too
// (a delete record, null data and chunk count 0, drops it).
class CAddLogo : public driver::core::CVideoComponent {
  public:
    explicit CAddLogo(CFileStore* store);
    ~CAddLogo() override;

    ComponentResult SetFormat(const VideoFormat& format) override;
    // 760041 LogoSettings, 760043 LogoDataRecord; other ids 4.
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    // 760042: two int32, logos held and their bytes; 760044: the thumbnail through a LogoDataRecord.
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    const LogoSettings& Settings() const { return settings_; }
    const OverlayPicture& Logo() const { return logo_; }
    const OverlayPicture& ScaledLogo() const { return scaled_; }
    const BYTE* Thumbnail() const { return thumbPacked_; }
    int32_t LogoCount() const { return logoCount_; }
    int64_t LogoBytes() const { return logoBytes_; }
    int32_t FramesPerSecond() const { return framesPerSecond_; }
    int32_t CurrentId() const { return currentId_; }
    bool UploadOpen() const { return pending_.chunkCount > 0; }
    // Stored "currlogo" files refused as damaged or of an impossible size.
    int32_t RefusedFiles() const { return refusedFiles_; }

  private:
    ComponentResult TakeSettings(const LogoSettings& settings);
    ComponentResult TakeRecord(const LogoDataRecord& record);
    ComponentResult BeginUpload(const LogoDataRecord& header);
    ComponentResult AppendChunk(const LogoDataRecord& chunk);
    ComponentResult StoreLogo(const LogoDataRecord& record);
    ComponentResult DeleteLogo(int32_t id);
    ComponentResult MakeThumbnail();
    ComponentResult ScaleLogo();
    ComponentResult LoadLogo();
    ComponentResult SaveLogo();
    ComponentResult ReadThumbnail(LogoDataRecord& record);
    ComponentResult LoadAndScale();
    void DropPending();
    void FreeLogo();
    bool FillBlackThumbnail();

    CFileStore* store_;  // the module's, not owned
    CColorConverter converter_;
    LogoSettings settings_ = kLogoInitial;
    LogoDataRecord pending_{};  // chunkIndex, byteCount: received so far; data: the reassembly buffer
    int32_t logoCount_ = 0;
    int64_t logoBytes_ = 0;
    OverlayPicture logo_{};
    OverlayPicture scaled_{};
    OverlayPicture thumbPlanar_{};
    BYTE* thumbPacked_ = nullptr;
    COverlayBlender blender_;
    int32_t currentId_ = 0;
    int32_t frameCounter_ = 0;
    driver::core::PreviewReadState thumbRead_;
    int32_t framesPerSecond_ = 30;
    int32_t refusedFiles_ = 0;
};

// Factory of the effects module.
driver::core::CVideoComponent* CreateAddLogo(CFileStore* store);

}  // namespace driver::effects
