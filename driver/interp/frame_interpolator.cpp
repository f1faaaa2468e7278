// Frame interpolator: the block loop for positions between the sources, copies at the ends, chroma by
// display mode and the diagnostic views of the vector field.
#include "driver/interp/frame_interpolator.h"

#include <algorithm>
#include <cstring>

#include "driver/interp/interpolate_plane.h"
#include "driver/media/overlay_text.h"
#include "driver/media/pool_alloc.h"

namespace driver::interp {

using core::CImageBuffer;
using core::ComponentResult;
using core::kResultBadArgument;
using core::kResultDone;
using core::kResultNothingDone;
using core::kResultNotSupported;
using core::kResultOutOfMemory;
using core::kResultTooFewFrames;

namespace {

// Writes one output picture between P and Q, or copies one of them when the position is at an end,
// then settles the chroma according to the display mode. SetFormat provides the scratch memory,
// SetProperty the settings and SetSideData a borrowed vector field; Process combines the three, so
// they have to be in place before it runs. Luma and chroma planes go one after another through
// InterpolatePlane with the same scratch. The vector view draws last, on top of the finished
// picture, and reads the same field as the interpolation.
constexpr size_t kScratchAlignment = 64;
constexpr size_t kScratchBytesPerColumn = 128;  // two halves of 8 lines, 8 bytes per 8-pixel column
constexpr int32_t kPlaneSelectorV = 1 << 8;
constexpr int32_t kPlaneSelectorU = 2 << 8;
constexpr int32_t kSourceChromaFrom = 30;  // display mode 1: P below, the average up to 70, Q above
constexpr int32_t kSourceChromaTo = 70;
constexpr uint8_t kOutsideArea = 192;
constexpr int32_t kFarLeft = -100;  // a line vector further left than this is drawn straight down
constexpr int32_t kErrorScale = 4080;

uint8_t Clamp255(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

CFrameInterpolator* CreateFrameInterpolator() {
    return core::PoolNew<CFrameInterpolator>();
}

CFrameInterpolator::CFrameInterpolator() {
    kernels::FillKernelTable(kernels);
}

CFrameInterpolator::~CFrameInterpolator() {
    FreeScratch();
}

void CFrameInterpolator::FreeScratch() {
    // The pool gets back the pointer it handed out; scratch may lie up to 63 bytes further in.
    core::PoolFree(scratchBlock);
    scratchBlock = nullptr;
    scratch = nullptr;
    scratchSize = 0;
}

ComponentResult CFrameInterpolator::SetFormat(const core::VideoFormat& format) {
    // Both values are read before the base call, which can change them.
    const int32_t oldWidth = width;
    const bool hadFormat = formatSet;
    const ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    // The null test retries an allocation that failed earlier at the same width. A change of
    // height alone keeps the buffer, since its size depends on the width.
    if (width != oldWidth || !hadFormat || scratch == nullptr) {
        FreeScratch();
        // A width of 720 gives 90 columns and 11520 bytes; a partial last column counts as a whole
        // one.
        const size_t bytes = static_cast<size_t>((width + 7) / 8) * kScratchBytesPerColumn;
        scratchBlock = static_cast<uint8_t*>(core::PoolAllocZeroed(bytes + kScratchAlignment));
        if (scratchBlock == nullptr) {
            return kResultOutOfMemory;  // the block loop never runs without its work space
        }
        const auto address = reinterpret_cast<uintptr_t>(scratchBlock);
        // An address 16 bytes past a boundary moves on by 48. The outer remainder turns a step of
        // 64 into 0 for an address already aligned; the extra 64 bytes allocated cover the largest
        // step.
        scratch = scratchBlock + ((kScratchAlignment - address % kScratchAlignment) % kScratchAlignment);
        scratchSize = bytes;
    }
    return kResultDone;
}

ComponentResult CFrameInterpolator::SetProperty(uint32_t id, void* data) {
    const ComponentResult r = CVideoComponent::SetProperty(id, data);
    if (r != kResultDone || id != kInterpolationSettingsId) {
        return r;
    }
    InterpolationSettings s;
    std::memcpy(&s, data, sizeof(s));
    // Checked on the local copy, so a refused view leaves the previous settings in force.
    if (s.vectorView < kViewLines || s.vectorView > kViewErrors) {
        return kResultBadArgument;
    }
    settings = s;
    configured = true;
    return kResultDone;
}

ComponentResult CFrameInterpolator::Begin(const core::FrameList&) {
    return kResultNotSupported;
}

ComponentResult CFrameInterpolator::Process(const core::FrameList& frames, CImageBuffer& out) {
    if (frames.count < 2 || frames.images[0] == nullptr || frames.images[1] == nullptr) {
        return kResultTooFewFrames;  // nothing to read from
    }
    const CImageBuffer* P = frames.images[1];
    const CImageBuffer* Q = frames.images[0];
    const int32_t pos = settings.position;
    const int32_t mode = settings.displayMode;
    // Only positions strictly between the sources need the vector field; the two ends are plain
    // copies.
    if (pos != 0 && pos != 100) {
        // After a failed allocation no plane is interpolated, but the display mode below is still
        // applied and the call still reports done.
        if (scratch != nullptr) {
            const InterpolatorPlaneState state{this, &kernels, scratch, scratchSize, pos, field};
            const CImageBuffer* const pictures[2] = {Q, P};
            // The selector carries the plane in its upper bits and the chroma height divisor in
            // its low bits: with a divisor of 2, V is 258 and U is 514. Luma passes 0.
            const int32_t r = core::ChromaHeightDivisor(P->pixelType);
            // An untouched plane keeps what the output held: the owner only asks with a usable field.
            (void)InterpolatePlane(state, pictures, &out, 0);
            if (mode == kDisplayInterpolated) {
                (void)InterpolatePlane(state, pictures, &out, kPlaneSelectorV + r);
                (void)InterpolatePlane(state, pictures, &out, kPlaneSelectorU + r);
            }
        }
    } else {
        const CImageBuffer* source = pos == 0 ? P : Q;
        // Saved and put back around the copy, so the output keeps its own time whatever the copy
        // writes.
        const int64_t time = out.time;
        // A picture of another shape is not copied; the output keeps its pixels.
        (void)(mode == kDisplayInterpolated ? CImageBuffer::Assign(&out, source)
                                            : CImageBuffer::CopyLuma(&out, source));
        out.time = time;
    }
    // From here on the modes deal with chroma, except that the vector view may also draw lines.
    // Interpolated chroma is already complete and falls to the default, as does the mode that
    // keeps the old chroma.
    switch (mode) {
        case kDisplayGrey:
        case kDisplayGreyAlt:
        case kDisplayGreyAlt2:
            (void)CImageBuffer::ClearChroma(&out);
            break;
        case kDisplaySourceChroma:
            if (pos < kSourceChromaFrom) {
                (void)CImageBuffer::CopyChroma(&out, P);
            } else if (pos <= kSourceChromaTo) {
                (void)CImageBuffer::AverageChroma(&out, Q, P);
            } else {
                (void)CImageBuffer::CopyChroma(&out, Q);
            }
            break;
        case kDisplayVectorView:
            DrawVectorView(out);
            break;
        default:
            break;
    }
    return kResultDone;
}

void CFrameInterpolator::DrawVectorView(CImageBuffer& out) const {
    if (field == nullptr || field->recordSize == 0) {
        return;
    }
    const int32_t pos = settings.position;
    // With three sets, position 29 picks set 0, 30 to 70 set 1 and 71 set 2, the same split as the
    // source chroma. Any other count uses set 0.
    const int32_t set =
        field->setCount == 3 ? (pos > kSourceChromaTo ? 2 : (pos >= kSourceChromaFrom ? 1 : 0)) : 0;
    const std::span<const MotionVector> vectors = field->Vectors(set);
    const std::span<const int32_t> errors = field->Errors(set);
    const std::span<const uint8_t> flags = field->Flags();
    const int32_t across = field->blocksAcross;
    const int32_t down = field->blocksDown;
    const auto cells = static_cast<size_t>(field->CellCount());
    // The loops below index vectors by cell without a further check, so a short span ends the
    // drawing here. Errors and flags are checked at each access and count as 0 when missing.
    if (cells == 0 || vectors.size() < cells) {
        return;
    }
    if (settings.vectorView == kViewLines) {
        for (int32_t i = 1; i < down; i += 2) {
            for (int32_t j = 1; j < across; j += 2) {
                const MotionVector v = vectors[static_cast<size_t>(i) * across + j];
                // Lines start at block centres, 12 for block 1, and only every second block in
                // each direction gets one.
                const int32_t x0 = 8 * j + 4;
                const int32_t y0 = 8 * i + 4;
                core::DrawLine(&out, x0, y0, v.x < kFarLeft ? x0 : x0 + v.x, y0 + v.y);
            }
        }
        return;
    }
    if (out.planeU == nullptr || out.planeV == nullptr) {
        return;
    }
    const int32_t cw = core::ChromaWidthDivisor(out.pixelType);
    const int32_t ch = core::ChromaHeightDivisor(out.pixelType);
    const int32_t planeWidth = out.width / cw;
    const int32_t planeHeight = out.height / ch;
    const int32_t planeStride = out.stride / cw;
    // Takes exclusive right and bottom edges and clips to the chroma plane, so callers may pass
    // blocks that overhang it; an empty or inverted rectangle writes nothing.
    const auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t u, uint8_t v) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, planeWidth);
        y1 = std::min(y1, planeHeight);
        for (int32_t y = y0; y < y1; ++y) {
            if (x1 > x0) {
                std::memset(out.planeU + static_cast<size_t>(y) * planeStride + x0, u,
                            static_cast<size_t>(x1 - x0));
                std::memset(out.planeV + static_cast<size_t>(y) * planeStride + x0, v,
                            static_cast<size_t>(x1 - x0));
            }
        }
    };
    const auto strength = [&](int32_t i, int32_t j) -> int32_t {
        const size_t k = static_cast<size_t>(i) * across + j;
        return k < flags.size() ? (flags[k] & kEdgeStrengthMask) : 0;
    };
    // Starts round down and ends round up, so blocks cut by the area's edge are painted whole: an
    // areaTop of 20 starts at block row 2, luma row 16. The fills after the loop cover the
    // overhang.
    const int32_t rowFrom = std::max(field->areaTop / 8, 0);
    const int32_t rowTo = std::min((field->areaBottom + 7) / 8, down);
    const int32_t colFrom = std::max(field->areaLeft / 8, 0);
    const int32_t colTo = std::min((field->areaRight + 7) / 8, across);
    for (int32_t i = rowFrom; i < rowTo; ++i) {
        for (int32_t j = colFrom; j < colTo; ++j) {
            const size_t k = static_cast<size_t>(i) * across + j;
            int32_t u = 128;
            int32_t v = 128;
            if (settings.vectorView == kViewVectors) {
                u = vectors[k].x + 128;
                v = vectors[k].y + 128;
            } else if (settings.vectorView == kViewEdges) {
                const int32_t n = strength(i, j);
                if (n == kEdgeStrengthMask) {
                    u = 38;
                    v = 218;
                } else {
                    // Each direction doubles the scale, so a block whose neighbours are no
                    // stronger ends with m = 4 * n; at the grid's rim plain doubling keeps that
                    // scale. A strength of 0 below a neighbour of 4, with the others 0, gives 4,
                    // then 8.
                    int32_t m = i > 0 && i < down - 1
                                    ? std::max(n, strength(i - 1, j)) + std::max(n, strength(i + 1, j))
                                    : 2 * n;
                    m = j > 0 && j < across - 1
                            ? std::max(m, 2 * strength(i, j - 1)) + std::max(m, 2 * strength(i, j + 1))
                            : 2 * m;
                    // An m of 8 gives 140. An m of 60 gives 218, which is replaced by 38, the u
                    // value of full strength.
                    u = m == 0 ? 112 : 3 * m / 2 + 128;
                    if (u == 218) {
                        u = 38;
                    }
                    v = n;
                }
            } else {
                const int32_t error = k < errors.size() ? errors[k] : 0;
                // An error of 2040 gives 192. From 4080 on the sum passes 255 and the block
                // switches to the fixed pair 0 and 255. The 64-bit product keeps large errors from
                // overflowing.
                u = 128 + static_cast<int32_t>(static_cast<int64_t>(error) * 128 / kErrorScale);
                if (u > 255) {
                    u = 0;
                    v = 255;
                }
            }
            const int32_t x = 8 * j / cw;
            const int32_t y = 8 * i / ch;
            // Clamping matters for the vector view, where a component of 200 would otherwise give
            // 328.
            fill(x, y, x + 8 / cw, y + 8 / ch, Clamp255(u), Clamp255(v));
        }
    }
    const int32_t left = field->areaLeft / cw;
    const int32_t right = field->areaRight / cw;
    const int32_t top = field->areaTop / ch;
    const int32_t bottom = field->areaBottom / ch;
    // These run after the blocks to overwrite what they painted outside the area. The side strips
    // span only top to bottom, as the first two fills cover the full width.
    fill(0, 0, planeWidth, top, kOutsideArea, kOutsideArea);
    fill(0, bottom, planeWidth, planeHeight, kOutsideArea, kOutsideArea);
    fill(0, top, left, bottom, kOutsideArea, kOutsideArea);
    fill(right, top, planeWidth, bottom, kOutsideArea, kOutsideArea);
}

ComponentResult CFrameInterpolator::GetMaxLevel(int32_t& out) {
    out = 0;
    return kResultDone;
}

ComponentResult CFrameInterpolator::GetInfo(core::ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

ComponentResult CFrameInterpolator::SetSideData(int32_t kind, void* data, int32_t size) {
    if (kind != kSideVectorField) {
        return kResultNothingDone;
    }
    const auto* record = static_cast<const VectorField*>(data);
    // The null test comes before recordSize is read. Only the pointer is kept, so the record must
    // stay alive until it is replaced or detached.
    if (size != 0 && record != nullptr && size == record->recordSize) {
        field = record;
        return kResultDone;
    }
    field = nullptr;
    return kResultTooFewFrames;
}

}  // namespace driver::interp
