// Object tracker: the room-security effect. Marks moving regions in the video, raises a status and keeps
// one marked still picture of each alarm for user mode to read in chunks.
#pragma once

#include <cstdint>

#include "driver/effects/mask_regions.h"
#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"
#include "driver/media/video_component.h"

namespace driver::effects {

using driver::core::CImageBuffer;
using driver::core::ComponentInfo;
using driver::core::RoomSecuritySettings;
using driver::core::VideoFormat;

// The record of 760033 as the tracker reads and writes it.
struct SnapshotChunk {
    int32_t reserved;    // not touched
    int32_t status;      // set to 0
    int32_t width;       // written
    int32_t height;      // written
    int32_t chunkCount;  // written
    int32_t chunkIndex;  // written: the index of the chunk delivered (or due next for a header)
    int32_t chunkSize;   // the caller's request; becomes the number of bytes delivered
    BYTE* data;          // the caller's buffer; null asks for the header only
};

// Marking values of the live video and of the still picture.
enum Marking : int32_t {
    kMarkNone = 0,
    kMarkArrow = 2,
    kMarkArrowAndBox = 3,
    kMarkBox = 4,
};

enum class TrackerState : int32_t {
    Off = 0,
    WarmingUp = 1,
    Armed = 2,
    Alarm = 3,
    PictureWaiting = 4,
    CoolDown = 5,
};

inline constexpr RoomSecuritySettings kRoomSecurityInitial{1, 50, kMarkArrowAndBox, 500, kMarkArrowAndBox};
// The block map covers the largest picture the driver serves; wider or taller formats are refused.
inline constexpr int32_t kTrackerMaxWidth = 1600;
inline constexpr int32_t kTrackerMaxHeight = 1200;

// Settings: SetFormat (types 3 and 4) and SetProperty(760031) in any order, both before Begin. Begin takes
// the newest and the previous picture; all pictures and maps are made by SetFormat, none per frame.
class CObjectTracker : public driver::core::CVideoComponent {
  public:
    CObjectTracker();
    ~CObjectTracker() override;

    ComponentResult Reset() override;
    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Begin(const FrameList& frames) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    // 760032: the 16-bit status word (size at least 2); 760033: the chunk transfer of the kept picture,
    // `size` being the room of the caller's buffer. 10 for null data or a request that does not fit.
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetFrameRequirements(int32_t (&requirements)[3]) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    TrackerState State() const { return static_cast<TrackerState>(state_); }
    bool MotionSeen() const { return motionSeen_ != 0; }
    bool PictureReady() const { return pictureReady_ != 0; }
    const MotionRegion& CurrentRegion() const { return currentRegion_; }
    const MotionRegion& StartRegion() const { return startRegion_; }
    const MotionRegion& StillRegion() const { return stillRegion_; }
    const CImageBuffer& StillPicture() const { return still_; }
    const CImageBuffer& PackedPicture() const { return packed_; }
    int32_t FrameRate() const { return frameRate_; }

  private:
    ComponentResult Transfer(SnapshotChunk& chunk, int32_t size);
    void ClearTransfer();
    // Draws `marking` for `region` (with the arrow from the start region) into the picture's luma plane.
    void Mark(CImageBuffer* picture, int32_t marking, const MotionRegion& region) const;

    RoomSecuritySettings settings_ = kRoomSecurityInitial;
    uint8_t motionSeen_ = 0;
    uint8_t pictureReady_ = 0;
    int32_t state_ = 0;
    int32_t counter_ = 0;
    int32_t frameRate_ = 30;
    CMaskRegions regions_;
    BlockMap blockMap_{};
    MotionRegion startRegion_{};
    MotionRegion stillRegion_{};
    MotionRegion previousRegion_{};
    MotionRegion currentRegion_{};
    CImageBuffer still_;
    CImageBuffer packed_;
    CImageBuffer previous_;  // the tracker's copy of the picture before the newest
    bool hasPrevious_ = false;
    bool chunkSizeAgreed_ = false;
    int32_t chunkSize_ = 0;
    int32_t chunkIndex_ = 0;
    int64_t offset_ = 0;
};

// Factory of the effects module's object-tracker kind: a fresh tracker from the effects pool, null when
// the pool fails.
driver::core::CVideoComponent* CreateObjectTracker(driver::core::CFileStore* fileStore);

}  // namespace driver::effects
