// Split-screen comparison wrapper: shows what a wrapped component makes of one half of the picture next to
// the untreated half (or a second component's result), side by side or one above the other.
#pragma once

#include <cstdint>

#include "driver/interp/param_component.h"
#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "driver/media/video_component.h"

namespace driver::interp {

// SplitSettings through this identifier: no divider, no bars and no margin beyond the seam.
inline constexpr uint32_t kSplitSettingsBareId = 1740;
// SplitSettings through this identifier: divider and margin, the record's label byte cleared.
inline constexpr uint32_t kSplitSettingsPlainId = 1739;
inline constexpr int32_t kSplitMargin = 16;
inline constexpr int32_t kSplitMinWidth = 320;  // smaller pictures are not split
inline constexpr int32_t kSplitMinHeight = 240;
inline constexpr int32_t kSplitDividerWidth = 4;

class CSplitScreenCompare : public core::CVideoComponent {
  public:
    // `inner` (not null) treats the right or lower half; `second`, when given, the left or upper one.
    // Both are destroyed with the wrapper.
    CSplitScreenCompare(CVideoComponent* inner, CVideoComponent* second, int32_t barHeight, int32_t barWidth);

    core::ComponentResult Reset() override;
    core::ComponentResult SetFormat(const core::VideoFormat& format) override;
    core::ComponentResult SetProperty(uint32_t id, void* data) override;
    core::ComponentResult SetDirectCopy(bool directCopy) override;
    core::ComponentResult SetLevel(int32_t level) override;
    core::ComponentResult Begin(const core::FrameList& frames) override;
    core::ComponentResult Process(const core::FrameList& frames, core::CImageBuffer& out) override;
    core::ComponentResult ValidateRegion(int32_t index, const core::ImageRect& rect, int32_t& out) override;
    core::ComponentResult Reserved10() override;
    core::ComponentResult Reserved11() override;
    core::ComponentResult GetOutputFormat(core::VideoFormat& out) override;
    core::ComponentResult GetProperty(uint32_t id, void* data) override;
    core::ComponentResult GetCapabilities(uint32_t id, void* data) override;
    core::ComponentResult GetDefaults(uint32_t id, void* data) override;
    core::ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    core::ComponentResult GetMaxLevel(int32_t& out) override;
    core::ComponentResult GetLevel(int32_t& out) override;
    core::ComponentResult GetOutputPhase(int32_t& out) override;
    core::ComponentResult GetFrameRequirements(int32_t (&requirements)[3]) override;
    core::ComponentResult GetInfo(core::ComponentInfo& out) override;
    bool IsDrained() override;
    int32_t GetMaxRateFactor() override;
    int32_t GetRateFactor() override;
    core::ComponentResult SetSideData(int32_t kind, void* data, int32_t size) override;
    core::ComponentResult GetSideData(int32_t kind, void* out, int32_t size) override;

    // Helpers no path calls: the first picture of a list moves to its end; a centred black bar of
    // `barWidth` (rounded down to a multiple of 4) across the picture, vertical in mode 1.
    static void RotateToEnd(core::FrameList& list);
    void DrawCentredBar(core::CImageBuffer& picture, int32_t barWidth) const;

    // Read-only views for tests.
    const SplitSettings& ActiveSettings() const { return active; }
    const SplitSettings& PendingSettings() const { return pending; }
    int32_t PartWidth() const { return partWidth; }
    int32_t PartHeight() const { return partHeight; }
    int32_t Margin() const { return margin; }
    int32_t KeepChroma() const { return keepChroma; }
    bool NoDivider() const { return noDivider != 0; }
    const core::FrameList& ViewsA() const { return viewsA; }
    const core::FrameList& ViewsB() const { return viewsB; }

  protected:
    ~CSplitScreenCompare() override;

    // Copies one half of `source` into out; `origin` is where source's first column (row) lies in the
    // input picture. Nothing is copied when the half does not fit the source.
    void Compose(const core::CImageBuffer& source, core::CImageBuffer& out, int32_t half,
                 int32_t origin) const;
    core::ComponentResult MakeViews(const core::FrameList& frames);

    SplitSettings active{};
    SplitSettings pending{};
    int32_t keepChroma = 1;
    uint8_t noDivider = 0;
    int32_t formatMode = 0;
    int32_t partWidth = 0;
    int32_t partHeight = 0;
    int32_t barHeight = 0;
    int32_t barWidth = 0;
    int32_t margin = kSplitMargin;
    CVideoComponent* inner = nullptr;
    CVideoComponent* second = nullptr;
    uint8_t ownsChildren = 1;
    core::FrameList viewsA{};
    core::FrameList viewsB{};
    core::CImageBuffer workImage1{};
    core::CImageBuffer workImage2{};
};

// A new plane temporal filter inside a new wrapper (no second component, no bars); null when memory is
// short. Nothing in the driver calls it.
CSplitScreenCompare* CreatePlaneFilterComparison();

}  // namespace driver::interp
