// Parameter component: settings held in typed blocks and applied at once, at a frame boundary or before
// the next output; deferred level and direct-copy flag, the tuning unlock and the label blender.
#pragma once

#include <cstdint>

#include "driver/media/overlay_blender.h"
#include "driver/media/video_component.h"

namespace driver::interp {

// Split-screen record of identifier 100000: the label switch is its third byte.
inline constexpr uint32_t kSplitSettingsId = 100000;

struct SplitSettings {
    int32_t mode;     // 0 none, 1 left and right halves, 2 top and bottom halves
    uint8_t centred;  // both halves show the same central region
    uint8_t label;    // non-zero: show the label
    uint8_t unused[2];
};
static_assert(sizeof(SplitSettings) == 8);

// When a stored block reaches the working state.
enum ParamBlockKind : int32_t {
    kApplyAtOnce = 0,
    kApplyAtBoundary = 1,       // next ApplyPending
    kApplyBeforeProcessing = 2  // next ApplyPending, Process or OnFrameDone
};

struct ParamBlockDescriptor {
    int32_t size;  // bytes
    int32_t kind;  // ParamBlockKind
};

// Block index of the split-screen record in StoreBlock and ReadBlock.
inline constexpr int32_t kSplitBlockIndex = -3;
// ApplyParamBlock index telling the derived class that a frame boundary applied the pending settings.
inline constexpr int32_t kBoundaryApplied = -2;

// After a failed SetBlockLayout every checking operation answers 2 for the rest of the object's life.
class CParamComponent : public core::CVideoComponent {
  public:
    CParamComponent() = default;

    core::ComponentResult Reset() override;
    core::ComponentResult SetFormat(const core::VideoFormat& format) override;
    core::ComponentResult SetProperty(uint32_t id, void* data) override;
    core::ComponentResult SetDirectCopy(bool directCopy) override;
    // 10 (nothing stored) outside 0..GetMaxLevel; else the level waits for the next frame boundary.
    core::ComponentResult SetLevel(int32_t level) override;
    core::ComponentResult Begin(const core::FrameList& frames) override;
    core::ComponentResult OnFrameDone() override;
    core::ComponentResult Process(const core::FrameList& frames, core::CImageBuffer& out) override;
    core::ComponentResult GetProperty(uint32_t id, void* data) override;
    // The level last accepted, applied or not.
    core::ComponentResult GetLevel(int32_t& out) override;

    // Applies block `index` to the working state; kBoundaryApplied after a frame boundary.
    virtual void ApplyParamBlock(int32_t index) = 0;

    bool TuningUnlocked() const { return tuningUnlocked; }
    bool Failed() const { return failed; }
    bool LabelShown() const { return labelShown; }
    int32_t LabelX() const { return labelX; }
    int32_t LabelY() const { return labelY; }
    int32_t InputFps() const { return inputFps; }
    int32_t InputsBegun() const { return inputsBegun; }
    int32_t CurrentLevel() const { return level; }
    bool DirectCopy() const { return directCopy; }

  protected:
    ~CParamComponent() override;

    // Replaces every block by zeroed blocks of the given sizes and kinds; 0, or 2 (no blocks, failed).
    core::ComponentResult SetBlockLayout(int32_t count, const ParamBlockDescriptor* layout);
    void StoreBlock(int32_t index, const void* data);
    void ReadBlock(int32_t index, void* out) const;
    // The frame boundary: every pending block, the label, the level and direct copy, then kBoundaryApplied.
    void ApplyPending();
    void ApplyPendingBeforeProcessing();
    const uint8_t* BlockData(int32_t index) const;

    bool tuningUnlocked = false;
    int32_t blockCount = 0;
    ParamBlockDescriptor* descriptors = nullptr;
    struct Block {
        uint8_t* data;
        bool pending;
    };
    Block* blocks = nullptr;
    SplitSettings split{};
    int32_t pendingLevel = 0;
    bool pendingDirectCopy = false;
    core::COverlayBlender overlay;
    bool labelShown = false;
    int32_t labelX = 0;
    int32_t labelY = 0;
    bool failed = false;
    int32_t inputFps = 30;
    int32_t inputsBegun = 0;

  private:
    void FreeBlocks();
};

}  // namespace driver::interp
