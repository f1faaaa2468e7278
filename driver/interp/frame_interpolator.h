// Frame interpolator: one output picture at a temporal position between the older picture P
// (frames[1], position 0) and the newest Q (frames[0], position 100), along a lent vector field.
#pragma once

#include <cstdint>

#include "driver/interp/kernels/interp_kernel_table.h"
#include "driver/interp/vector_field.h"
#include "driver/media/video_component.h"

namespace driver::interp {

inline constexpr uint32_t kInterpolationSettingsId = 745277;
// SetSideData kind that attaches a VectorField.
inline constexpr int32_t kSideVectorField = 6;

struct InterpolationSettings {
    int32_t displayMode;  // 0..6, see InterpolatorDisplay
    int32_t vectorView;   // 0..3: how the vector view draws the field
    int32_t fieldSelect;  // 0: whole pictures
    int32_t position;     // 0 (P) .. 100 (Q)
};
static_assert(sizeof(InterpolationSettings) == 16);

// What the chroma planes of the output show.
enum InterpolatorDisplay : int32_t {
    kDisplayGrey = 0,
    kDisplaySourceChroma = 1,  // P's, the average, or Q's, by position
    kDisplayInterpolated = 2,  // chroma interpolated with the luma
    kDisplayGreyAlt = 3,
    kDisplayGreyAlt2 = 4,
    kDisplayKeepChroma = 5,  // the output keeps the chroma it held
    kDisplayVectorView = 6,
};

enum VectorView : int32_t { kViewLines = 0, kViewVectors = 1, kViewEdges = 2, kViewErrors = 3 };

// Keeps no per-input state; the owner attaches the field and sends the settings before every Process.
class CFrameInterpolator : public core::CVideoComponent {
  public:
    CFrameInterpolator();

    // (Re)allocates the block loop's work space when the width changes; 2 when that fails.
    core::ComponentResult SetFormat(const core::VideoFormat& format) override;
    core::ComponentResult SetProperty(uint32_t id, void* data) override;
    core::ComponentResult Begin(const core::FrameList& frames) override;
    core::ComponentResult Process(const core::FrameList& frames, core::CImageBuffer& out) override;
    core::ComponentResult GetMaxLevel(int32_t& out) override;
    core::ComponentResult GetInfo(core::ComponentInfo& out) override;
    // Kind 6 attaches the field when size equals its recordSize; any other kind-6 call detaches (6).
    core::ComponentResult SetSideData(int32_t kind, void* data, int32_t size) override;

    const InterpolationSettings& Settings() const { return settings; }
    const VectorField* Field() const { return field; }
    bool HasScratch() const { return scratch != nullptr; }

  protected:
    ~CFrameInterpolator() override;

  private:
    void FreeScratch();
    void DrawVectorView(core::CImageBuffer& out) const;

    kernels::InterpKernelTable kernels;
    uint8_t* scratchBlock = nullptr;  // the allocation; scratch is its first 64-byte boundary
    uint8_t* scratch = nullptr;
    size_t scratchSize = 0;
    InterpolationSettings settings{};
    const VectorField* field = nullptr;
};

// Allocates from the effects pool and fills the kernel table; null when memory is short.
CFrameInterpolator* CreateFrameInterpolator();

}  // namespace driver::interp
