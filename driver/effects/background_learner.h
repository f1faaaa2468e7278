// Background learner: keeps one still picture of the empty scene and, while replacing, has its
// segmenter make the foreground mask of every frame. The video passes through unchanged.
#pragma once

#include <cstdint>

#include "driver/effects/background_segmenter.h"
#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"

namespace driver::effects {

using driver::core::BackgroundSettings;
using driver::core::CFileStore;

enum BackgroundMode : int32_t {
    kBackgroundOff = 0,
    kBackgroundInstructions = 1,
    kBackgroundPreparing = 2,  // the user leaves the scene
    kBackgroundReplacing = 3,  // entered from 2: the next frame is learnt
};

// Settings (760051) and format in any order; per frame Begin (the segmentation, in mode 3) and Process.
// Begin wants the newest picture and the one before (for the block stability).
class CBackgroundLearner : public driver::core::CVideoComponent {
  public:
    CBackgroundLearner() = default;
    ~CBackgroundLearner() override;

    ComponentResult Reset() override;
    ComponentResult SetFormat(const VideoFormat& format) override;
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult Begin(const FrameList& frames) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    // 12341234: a pointer to the mask picture while the mode setting is 3, else a null pointer.
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetInfo(ComponentInfo& out) override;

    int32_t CurrentMode() const { return currentMode_; }
    bool CapturePending() const { return capture_; }
    const CImageBuffer& LearntBackground() const { return learnt_; }
    const CBackgroundSegmenter& Segmenter() const { return segmenter_; }

  private:
    ComponentResult SetMode(int32_t mode);
    ComponentResult AllocateBuffers();

    CBackgroundSegmenter segmenter_;
    CImageBuffer learnt_{};
    bool capture_ = false;
    bool allocated_ = false;
    int32_t allocatedWidth_ = 0;
    int32_t allocatedHeight_ = 0;
    int32_t currentMode_ = kBackgroundOff;
    BackgroundSettings settings_{};
};

// Factory of the effects module.
driver::core::CVideoComponent* CreateBackgroundLearner(CFileStore* store);

}  // namespace driver::effects
