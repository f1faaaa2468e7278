// Background learner: keeps one still picture of the empty scene and, while replacing, has its
// segmenter make the foreground mask of every frame. The video passes through unchanged.
#include "driver/effects/background_learner.h"

#include <cstring>

#include "driver/media/pool_alloc.h"

namespace driver::effects {

using driver::core::kIdBackground;
using driver::core::kIdMaskPicture;
using driver::core::kResultBadArgument;
using driver::core::kResultDone;
using driver::core::kResultNotHandled;
using driver::core::kResultNothingDone;
using driver::core::kResultOutOfMemory;

namespace {

// Takes a segmenter and a learnt picture through the modes off, instructions, preparing and
// replacing. SetProperty passes the wanted mode to SetMode, which manages the buffers and sets
// capture_ on the step from preparing to replacing; the next Begin then stores its frame and
// segments against it. Begin makes the mask before Process passes the frame on, and GetData hands
// the mask out. SetFormat renews the buffers and falls back to the instructions, so the scene is
// learnt again at the new format.
constexpr int32_t kThresholdPerSensitivity = 3;

}  // namespace

CBackgroundLearner::~CBackgroundLearner() {
    segmenter_.Free();
    CImageBuffer::Release(&learnt_);
}

// The mode, the learnt picture and a pending capture survive a reset.
ComponentResult CBackgroundLearner::Reset() {
    (void)CVideoComponent::Reset();  // only clears the run state; it cannot fail
    return segmenter_.Reset();
}

ComponentResult CBackgroundLearner::AllocateBuffers() {
    // Compares the size alone; SetFormat lowers allocated_ first, so that a change of pixel type
    // or stride also gets through.
    if (allocated_ && allocatedWidth_ == width && allocatedHeight_ == height) {
        return kResultDone;
    }
    // Lowered before the work, so that after a failure the next call tries again.
    allocated_ = false;
    if (segmenter_.Allocate() != kResultDone ||
        CImageBuffer::Allocate(&learnt_, pixelType, width, height, stride) != kResultDone) {
        return kResultOutOfMemory;
    }
    segmenter_.Reset();
    allocated_ = true;
    allocatedWidth_ = width;
    allocatedHeight_ = height;
    return kResultDone;
}

ComponentResult CBackgroundLearner::SetMode(int32_t mode) {
    // Recorded even when the mode stays the same, because GetData goes by this setting and not by
    // currentMode_.
    settings_.mode = mode;
    // Setting mode 3 again while it is running therefore does not learn a new background.
    if (mode == currentMode_) {
        return kResultDone;
    }
    if (mode == kBackgroundOff) {
        segmenter_.Free();
        CImageBuffer::Release(&learnt_);
        // The buffers are gone, so a later AllocateBuffers must not take its early exit.
        allocated_ = false;
        currentMode_ = kBackgroundOff;
        return kResultDone;
    }
    // Coming from mode 0 nothing is allocated: SetFormat or the next change does it.
    if (formatSet && currentMode_ != kBackgroundOff) {
        const ComponentResult r = AllocateBuffers();
        if (r != kResultDone) {
            return r;
        }
    }
    // Only the step from 2 to 3 learns. Going from 1 straight to 3 segments against whatever
    // learnt_ holds.
    if (mode == kBackgroundReplacing && currentMode_ == kBackgroundPreparing) {
        capture_ = true;
    }
    currentMode_ = mode;
    return kResultDone;
}

ComponentResult CBackgroundLearner::SetFormat(const VideoFormat& format) {
    // Compared before the base class call, while the members still describe the old format. A
    // format sent again also counts as changed while nothing is allocated, so buffers left out by
    // SetMode are made then.
    const bool changed = !formatSet || !allocated_ || format.pixelType != pixelType ||
                         format.width != width || format.height != height || format.stride != stride ||
                         format.rateNumerator != rateNumerator || format.rateDenominator != rateDenominator;
    ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone || !changed) {
        return r;
    }
    if (width > kSegmenterMaxWidth || height > kSegmenterMaxHeight) {
        r = kResultBadArgument;
    }
    if (r == kResultDone) r = segmenter_.SetFormat(format);
    if (r == kResultDone && currentMode_ != kBackgroundOff) {
        allocated_ = false;  // the size or layout may have changed
        r = AllocateBuffers();
    }
    // A new format always restarts the procedure at the instructions.
    if (r == kResultDone && (currentMode_ == kBackgroundPreparing || currentMode_ == kBackgroundReplacing)) {
        // This also sets settings_.mode to 1, so GetData gives a null mask until mode 3 is set
        // again.
        r = SetMode(kBackgroundInstructions);
    }
    if (r != kResultDone) {
        // Makes the next SetFormat count as a change, even with the same values.
        formatSet = false;
    }
    return r;
}

ComponentResult CBackgroundLearner::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdBackground) {
        return kResultNotHandled;
    }
    BackgroundSettings s;
    std::memcpy(&s, data, sizeof(s));
    // SetMode runs first because it compares the new mode with the running one. The other settings
    // are stored even when it fails, but configured is raised only on success.
    const ComponentResult r = SetMode(s.mode);
    settings_ = s;
    if (r == kResultDone) {
        configured = true;
    }
    return r;
}

ComponentResult CBackgroundLearner::Begin(const FrameList& frames) {
    const ComponentResult r = CVideoComponent::Begin(frames);
    if (r != kResultDone || currentMode_ != kBackgroundReplacing) {
        return r;
    }
    // Holds when mode 3 was set straight from 0 and no buffers have been made yet.
    if (learnt_.planeY == nullptr) {
        return kResultNothingDone;
    }
    // The frame is learnt before the segmentation, so this first frame is compared with itself.
    // Clearing the flag keeps later frames out of the learnt picture.
    if (capture_) {
        CImageBuffer::Assign(&learnt_, frames.images[0]);
        capture_ = false;
    }
    // The threshold grows with the setting: sensitivity 10 gives 30.
    return segmenter_.Segment(frames, learnt_, kThresholdPerSensitivity * settings_.sensitivity);
}

ComponentResult CBackgroundLearner::Process(const FrameList& frames, CImageBuffer& out) {
    const ComponentResult r = CVideoComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    if (CImageBuffer::Assign(&out, frames.images[0]) != kResultDone) {
        return kResultNothingDone;
    }
    --outputsDue;
    return kResultDone;
}

ComponentResult CBackgroundLearner::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdBackground) {
        return kResultNotHandled;
    }
    // Callers see on or off only: modes 1, 2 and 3 are all reported as 3.
    const BackgroundSettings s{currentMode_ != kBackgroundOff ? kBackgroundReplacing : kBackgroundOff,
                               settings_.showPicture, settings_.sensitivity};
    std::memcpy(data, &s, sizeof(s));
    return kResultDone;
}

ComponentResult CBackgroundLearner::GetData(uint32_t id, void* data, int32_t size) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    if (id != kIdMaskPicture) {
        return kResultNotHandled;
    }
    if (settings_.mode == kBackgroundReplacing) {
        return segmenter_.GetData(id, data, size);
    }
    CImageBuffer* none = nullptr;
    std::memcpy(data, &none, sizeof(none));
    return kResultDone;
}

ComponentResult CBackgroundLearner::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

// The store is not used, since the learnt picture lives in memory alone.
driver::core::CVideoComponent* CreateBackgroundLearner(CFileStore*) {
    return driver::core::PoolNew<CBackgroundLearner>();
}

}  // namespace driver::effects
