// Base of every video processing stage: format, level, output bookkeeping and default operations.
#include "driver/media/video_component.h"

#include <cstring>
#include <limits>

#include "driver/media/pool_alloc.h"

namespace driver::core {

namespace {

// Keeps the state that the video stages share and supplies default answers for their operations.
// SetFormat and the settings come first; Begin then checks the input and loads outputsDue, and
// each Process checks again and stamps the output's time from the phase. The derived class makes
// the picture and lowers outputsDue, which moves the phase on until IsDrained. Many steps call
// virtual operations, so an override of GetFrameRequirements, GetOutputFormat or GetOutputPhase
// changes the base checks and time stamps too.
constexpr int64_t kTicksPerSecond = 10'000'000;  // 100-ns units
constexpr int32_t kPhaseScale = 1000;            // phases are thousandths of the input interval
constexpr int32_t kMaxLayout = 3;
constexpr size_t kMaxInfoText = 255;  // a text is copied only when shorter than this

}  // namespace

CVideoComponent* CVideoComponent::DeleteThis(uint32_t flags) {
    // The virtual destructor runs the derived part first; the block starts at the most-derived object.
    void* block = dynamic_cast<void*>(this);
    // The block address must be taken before this line, since dynamic_cast needs a live object.
    this->~CVideoComponent();
    if ((flags & kDeleteFreeMemory) != 0) {
        PoolFree(block);
    }
    // The returned pointer is only an address; the object behind it is already destroyed.
    return this;
}

// Drops the outputs still due but keeps format, settings and level, so the next Begin can follow
// directly.
ComponentResult CVideoComponent::Reset() {
    running = false;
    outputsDue = 0;
    return kResultDone;
}

ComponentResult CVideoComponent::SetFormat(const VideoFormat& format) {
    // All checks run before anything is stored, so a refused format leaves the earlier one in
    // force.
    if (format.width <= 0 || format.height <= 0 || format.stride < format.width ||
        format.rateDenominator <= 0 || format.rateNumerator < 0 ||
        (format.pixelType != PixelPlanar420 && format.pixelType != PixelPlanar422) || format.formatCode < 0 ||
        format.formatCode > 4) {
        return kResultBadArgument;
    }
    TakeFormat(format);
    formatCode = format.formatCode;
    return kResultDone;
}

void CVideoComponent::TakeFormat(const VideoFormat& format) {
    width = format.width;
    height = format.height;
    stride = format.stride;
    pixelType = format.pixelType;
    rateDenominator = format.rateDenominator;
    // A numerator of at least 1 keeps the interval division in Process defined.
    rateNumerator = format.rateNumerator < 1 ? 1 : format.rateNumerator;
    formatSet = true;
}

ComponentResult CVideoComponent::SetProperty(uint32_t id, void* data) {
    if (id != 0 && data == nullptr) {
        return kResultBadArgument;
    }
    if (id == kPropertyBatchId) {
        // Each entry goes through the derived SetProperty; single results are dropped.
        for (const auto* entry = static_cast<const PropertyBatchEntry*>(data);
             entry->id != 0 && entry->data != nullptr; ++entry) {
            // This call is virtual, so a derived class sees each entry as if it had been set
            // singly.
            SetProperty(entry->id, entry->data);
        }
        // Anything but kResultDone tells the derived class to stop, as the entries are already
        // applied.
        return kResultNotHandled;
    }
    return kResultDone;
}

ComponentResult CVideoComponent::SetDirectCopy(bool value) {
    directCopy = value;
    return kResultDone;
}

ComponentResult CVideoComponent::SetLevel(int32_t value) {
    // The limit stays 0 if an override of GetMaxLevel answers without writing.
    int32_t maxLevel = 0;
    GetMaxLevel(maxLevel);
    if (value < 0) {
        // The nearest allowed level is stored even though the call reports a bad argument.
        level = 0;
        return kResultBadArgument;
    }
    if (value > maxLevel) {
        level = maxLevel;
        return kResultBadArgument;
    }
    level = value;
    return kResultDone;
}

ComponentResult CVideoComponent::CheckInput(const FrameList& frames) {
    if (!formatSet) {
        return kResultNoFormat;
    }
    if (!configured) {
        return kResultNotConfigured;
    }
    int32_t requirements[3] = {0, 0, 0};
    GetFrameRequirements(requirements);
    const CImageBuffer* newest = frames.images[0];
    // The sum is made in 64 bits so that a very large requirement cannot wrap around and pass.
    if (frames.count < static_cast<int64_t>(requirements[1]) + 1 || newest == nullptr) {
        return kResultTooFewFrames;
    }
    // Only the newest picture is compared; the older ones and the strides are left to the derived
    // class.
    if (newest->width != width || newest->height != height || newest->pixelType != pixelType) {
        return kResultInputMismatch;
    }
    if (newest->layout < 0 || newest->layout > kMaxLayout) {
        return kResultBadArgument;
    }
    return kResultDone;
}

ComponentResult CVideoComponent::Begin(const FrameList& frames) {
    const ComponentResult r = CheckInput(frames);
    // A refused input leaves running and outputsDue as they were.
    if (r != kResultDone) {
        return r;
    }
    running = true;
    // Calling Begin again before the outputs are drained starts the count afresh and drops the
    // rest.
    outputsDue = outputsPerInput;
    return kResultDone;
}

ComponentResult CVideoComponent::OnFrameDone() {
    return kResultNotSupported;
}

ComponentResult CVideoComponent::Process(const FrameList& frames, CImageBuffer& out) {
    ComponentResult r = CheckInput(frames);
    if (r != kResultDone) {
        return r;
    }
    if (!running || IsDrained()) {
        // Clearing the count also makes the phase and IsDrained agree that nothing is left.
        outputsDue = 0;
        return kResultPassThrough;
    }
    VideoFormat format{};
    // Asked through the virtual call, so a stage that overrides its output size is checked against
    // that size.
    r = GetOutputFormat(format);
    if (r != kResultDone) {
        return r;
    }
    if (out.width != format.width || out.height != format.height || out.pixelType != format.pixelType) {
        return kResultOutputMismatch;
    }

    int32_t requirements[3] = {0, 0, 0};
    GetFrameRequirements(requirements);
    const int32_t index = requirements[2];
    // The range tests must come before the array access, and the count alone is not enough because
    // the array ends at kCapacity.
    const bool indexUsable =
        index >= 0 && index < frames.count && index < FrameList::kCapacity && frames.images[index] != nullptr;
    // The newest picture is the fallback; CheckInput has already ruled out null for it.
    int64_t time = (indexUsable ? frames.images[index] : frames.images[0])->time;
    int32_t phase = 0;
    if (GetOutputPhase(phase) == kResultDone && rateNumerator > 0) {
        // At 30/1 the interval is 10,000,000 / 30 = 333,333 ticks. Phase 500 then adds 333,333 *
        // 500 / 1000 = 166,666.
        const int64_t interval = static_cast<int64_t>(rateDenominator) * kTicksPerSecond / rateNumerator;
        time += interval * phase / kPhaseScale;
    }
    out.time = time;
    return kResultDone;
}

ComponentResult CVideoComponent::ValidateRegion(int32_t index, const ImageRect& rect, int32_t& out) {
    // The sums use 64 bits, so a large x plus a width cannot wrap to a small value. Before a
    // format is set, width and height are 0 and only an empty rectangle at the origin passes.
    if (index >= 2 || rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 ||
        static_cast<int64_t>(rect.x) + rect.width > width ||
        static_cast<int64_t>(rect.y) + rect.height > height) {
        return kResultBadArgument;
    }
    out = 0;
    return kResultDone;
}

ComponentResult CVideoComponent::Reserved10() {
    return kResultDone;
}

ComponentResult CVideoComponent::Reserved11() {
    return kResultDone;
}

ComponentResult CVideoComponent::GetFormat(VideoFormat& out) {
    if (!formatSet) {
        return kResultNoFormat;
    }
    // The values are matched by position and must follow the field order of VideoFormat.
    out = VideoFormat{pixelType, width, height, stride, rateNumerator, rateDenominator, formatCode};
    return kResultDone;
}

ComponentResult CVideoComponent::GetOutputFormat(VideoFormat& out) {
    if (!formatSet) {
        return kResultNoFormat;
    }
    if (!configured) {
        return kResultNotConfigured;
    }
    int64_t rate = static_cast<int64_t>(rateNumerator) * outputsPerInput;
    // The product is capped instead of wrapping: 2,000,000,000 * 2 would not fit in int32 and
    // becomes 2,147,483,647.
    if (rate > std::numeric_limits<int32_t>::max()) {
        rate = std::numeric_limits<int32_t>::max();
    }
    out = VideoFormat{pixelType, width, height, stride, static_cast<int32_t>(rate), rateDenominator, 0};
    return kResultDone;
}

ComponentResult CVideoComponent::GetProperty(uint32_t, void* data) {
    return data == nullptr ? kResultBadArgument : kResultDone;
}

ComponentResult CVideoComponent::GetCapabilities(uint32_t, void*) {
    return kResultNotSupported;
}

ComponentResult CVideoComponent::GetDefaults(uint32_t, void*) {
    return kResultNotSupported;
}

ComponentResult CVideoComponent::GetData(uint32_t, void*, int32_t) {
    return kResultNotSupported;
}

ComponentResult CVideoComponent::GetMaxLevel(int32_t& out) {
    out = 0;
    return kResultDone;
}

ComponentResult CVideoComponent::GetLevel(int32_t& out) {
    out = level;
    return kResultDone;
}

ComponentResult CVideoComponent::GetOutputPhase(int32_t& out) {
    if (!configured) {
        return kResultNotConfigured;
    }
    // The step is divided out first, so three outputs get 0, 333 and 666. With nothing due the
    // result is n whole steps, here 999, so the phase is meaningful only while an output is due.
    const int32_t n = outputsPerInput;
    // A component may be left with no outputs per input; it then has no phase to divide out.
    out = n > 0 ? (n - outputsDue) * (kPhaseScale / n) : 0;
    return kResultDone;
}

ComponentResult CVideoComponent::GetFrameRequirements(int32_t (&requirements)[3]) {
    if (!configured) {
        return kResultNotConfigured;
    }
    // All zeros mean that the newest picture is enough and also gives the outputs their time.
    requirements[0] = 0;
    requirements[1] = 0;
    requirements[2] = 0;
    return kResultDone;
}

bool CVideoComponent::IsDrained() {
    // Using <= rather than == lets a count that has dropped below zero still end the loop of the
    // owner.
    return outputsDue <= 0;
}

int32_t CVideoComponent::GetMaxRateFactor() {
    // The virtual call makes an override of GetRateFactor set the maximum as well.
    return GetRateFactor();
}

int32_t CVideoComponent::GetRateFactor() {
    return outputsPerInput * kPhaseScale;
}

ComponentResult CVideoComponent::SetSideData(int32_t, void*, int32_t) {
    return kResultNotSupported;
}

ComponentResult CVideoComponent::GetSideData(int32_t, void*, int32_t) {
    return kResultNotSupported;
}

ComponentResult CVideoComponent::WriteInfo(ComponentInfo& out, const char* name, const char* description,
                                           int32_t revisionMajor, int32_t revisionMinor) {
    // strnlen stops at the limit, so a long text is not scanned to its end. A text that is null or
    // too long leaves the old content of the field, so the caller should pass a cleared struct.
    if (name != nullptr && strnlen(name, kMaxInfoText) < kMaxInfoText) {
        std::memcpy(out.name, name, strlen(name) + 1);
    }
    if (description != nullptr && strnlen(description, kMaxInfoText) < kMaxInfoText) {
        std::memcpy(out.description, description, strlen(description) + 1);
    }
    out.revisionMajor = revisionMajor;
    out.revisionMinor = revisionMinor;
    return kResultDone;
}

}  // namespace driver::core
