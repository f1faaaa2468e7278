// Parameter component: typed settings blocks and their moments of application.
#include "driver/interp/param_component.h"

#include <cstring>

#include "driver/media/effect_properties.h"
#include "driver/media/pool_alloc.h"

namespace driver::interp {

using core::ComponentResult;
using core::kResultBadArgument;
using core::kResultDone;
using core::kResultNotSupported;
using core::kResultOutOfMemory;

namespace {

// Label positions: 16 from the edges, further in beside the split line.
constexpr int32_t kLabelMargin = 16;
constexpr int32_t kLabelCentredInset = 32;
constexpr int32_t kLabelLeftHalfX = 56;
constexpr int32_t kLabelTopHalfY = 48;

}  // namespace

CParamComponent::~CParamComponent() {
    FreeBlocks();
}

// Each data pointer is freed before the array that holds it. The members end up null with a zero
// count, the same state as having no layout, so SetBlockLayout can start from here and can also
// return here after a partial failure.
void CParamComponent::FreeBlocks() {
    if (blocks != nullptr) {
        for (int32_t i = 0; i < blockCount; ++i) {
            core::PoolFree(blocks[i].data);
        }
    }
    core::PoolFree(blocks);
    core::PoolFree(descriptors);
    blocks = nullptr;
    descriptors = nullptr;
    blockCount = 0;
}

// Replaces the whole layout, dropping stored values and pending marks. A count of zero or a null
// layout leaves no blocks and still reports success. The layout is copied, but only after the old
// descriptors are freed, so it must not point into them.
ComponentResult CParamComponent::SetBlockLayout(int32_t count, const ParamBlockDescriptor* layout) {
    FreeBlocks();
    if (count <= 0 || layout == nullptr) {
        return kResultDone;
    }
    const auto n = static_cast<size_t>(count);
    descriptors = static_cast<ParamBlockDescriptor*>(core::PoolAllocZeroed(n * sizeof(ParamBlockDescriptor)));
    blocks = static_cast<Block*>(core::PoolAllocZeroed(n * sizeof(Block)));
    bool ok = descriptors != nullptr && blocks != nullptr;
    if (ok) {
        std::memcpy(descriptors, layout, n * sizeof(ParamBlockDescriptor));
        blockCount = count;  // FreeBlocks walks the blocks made so far: the rest are null
        for (int32_t i = 0; i < count && ok; ++i) {
            // A size of zero or less still requests one byte, so a null pointer here means the
            // allocation failed.
            blocks[i].data = static_cast<uint8_t*>(
                core::PoolAllocZeroed(static_cast<size_t>(layout[i].size > 0 ? layout[i].size : 1)));
            ok = blocks[i].data != nullptr;
        }
    }
    if (!ok) {
        FreeBlocks();
        // A later successful layout does not clear this flag, so Begin, Process and the property
        // calls keep reporting out of memory.
        failed = true;
        return kResultOutOfMemory;
    }
    return kResultDone;
}

// The data must supply as many bytes as the descriptor's size. An unknown index is ignored without
// an error.
void CParamComponent::StoreBlock(int32_t index, const void* data) {
    if (index == kSplitBlockIndex) {
        std::memcpy(&split, data, sizeof(split));
        return;
    }
    if (index < 0 || index >= blockCount) {
        return;
    }
    std::memcpy(blocks[index].data, data, static_cast<size_t>(descriptors[index].size));
    // Other kinds only mark the block. Storing again before it is applied overwrites the bytes, so
    // just the latest value takes effect.
    if (descriptors[index].kind == kApplyAtOnce) {
        ApplyParamBlock(index);
        blocks[index].pending = false;
    } else {
        blocks[index].pending = true;
    }
}

// Returns the last stored bytes even if they are still pending. For an unknown index, out is left
// untouched.
void CParamComponent::ReadBlock(int32_t index, void* out) const {
    if (index == kSplitBlockIndex) {
        std::memcpy(out, &split, sizeof(split));
    } else if (index >= 0 && index < blockCount) {
        std::memcpy(out, blocks[index].data, static_cast<size_t>(descriptors[index].size));
    }
}

const uint8_t* CParamComponent::BlockData(int32_t index) const {
    return index >= 0 && index < blockCount ? blocks[index].data : nullptr;
}

// Blocks are applied while level and directCopy still hold their old values. The closing
// kBoundaryApplied call comes after both are updated, and is made even when no block was pending.
void CParamComponent::ApplyPending() {
    for (int32_t i = 0; i < blockCount; ++i) {
        if (blocks[i].pending) {
            ApplyParamBlock(i);
            blocks[i].pending = false;
        }
    }
    labelShown = split.label != 0;
    labelX = labelY = kLabelMargin;
    // Mode 1 moves only x and mode 2 only y. With centred at 0, mode 1 gives (56, 16) and mode 2
    // gives (16, 48).
    if (split.mode == 1) {
        labelX = split.centred != 0 ? kLabelCentredInset : kLabelLeftHalfX;
    } else if (split.mode == 2) {
        labelY = split.centred != 0 ? kLabelCentredInset : kLabelTopHalfY;
    }
    level = pendingLevel;
    directCopy = pendingDirectCopy;
    ApplyParamBlock(kBoundaryApplied);
}

// Pending blocks of other kinds stay marked until ApplyPending runs.
void CParamComponent::ApplyPendingBeforeProcessing() {
    for (int32_t i = 0; i < blockCount; ++i) {
        if (blocks[i].pending && descriptors[i].kind == kApplyBeforeProcessing) {
            ApplyParamBlock(i);
            blocks[i].pending = false;
        }
    }
}

ComponentResult CParamComponent::Reset() {
    inputsBegun = 0;
    return CVideoComponent::Reset();
}

ComponentResult CParamComponent::SetFormat(const core::VideoFormat& format) {
    const ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    if (format.rateNumerator >= format.rateDenominator && format.rateDenominator > 0) {
        // Rounds to the nearest whole rate: 30000/1001 gives 30500/1001 = 30, where plain division
        // would give 29. Rates below one frame per second keep the previous value.
        inputFps = (format.rateNumerator + format.rateDenominator / 2) / format.rateDenominator;
    }
    // A refused label format keeps the old one; the blend then draws nothing that does not fit.
    (void)overlay.SetFormat(width, height, stride, pixelType);
    ApplyPending();
    return kResultDone;
}

ComponentResult CParamComponent::SetProperty(uint32_t id, void* data) {
    if (failed) {
        return kResultOutOfMemory;
    }
    if (core::IsUnlockPair(id, data)) {
        tuningUnlocked = true;
    }
    return CVideoComponent::SetProperty(id, data);
}

ComponentResult CParamComponent::SetDirectCopy(bool value) {
    pendingDirectCopy = value;
    return kResultDone;
}

ComponentResult CParamComponent::SetLevel(int32_t value) {
    int32_t maxLevel = 0;
    (void)GetMaxLevel(maxLevel);  // writes the limit and cannot fail
    // The limit itself is accepted. A rejected value leaves the staged level unchanged.
    if (value < 0 || value > maxLevel) {
        return kResultBadArgument;
    }
    pendingLevel = value;
    return kResultDone;
}

ComponentResult CParamComponent::Begin(const core::FrameList& frames) {
    if (failed) {
        return kResultOutOfMemory;
    }
    // Runs before the base Begin so that it works with the new settings. They stay applied even if
    // it fails, but the input is then not counted.
    ApplyPending();
    const ComponentResult r = CVideoComponent::Begin(frames);
    if (r == kResultDone) {
        ++inputsBegun;
    }
    return r;
}

ComponentResult CParamComponent::OnFrameDone() {
    if (failed) {
        return kResultOutOfMemory;
    }
    ApplyPendingBeforeProcessing();
    // Returned even though pending blocks were just applied, so this result does not mean that
    // nothing happened.
    return kResultNotSupported;
}

ComponentResult CParamComponent::Process(const core::FrameList& frames, core::CImageBuffer& out) {
    if (failed) {
        return kResultOutOfMemory;
    }
    // Blocks already applied by OnFrameDone are no longer pending, so this picks up only those
    // stored since.
    ApplyPendingBeforeProcessing();
    return CVideoComponent::Process(frames, out);
}

ComponentResult CParamComponent::GetProperty(uint32_t id, void* data) {
    if (failed) {
        return kResultOutOfMemory;
    }
    return CVideoComponent::GetProperty(id, data);
}

ComponentResult CParamComponent::GetLevel(int32_t& out) {
    // This is the staged level, which can differ from the active one until ApplyPending copies it.
    out = pendingLevel;
    return kResultDone;
}

}  // namespace driver::interp
