// Split-screen comparison wrapper: part formats, views into the caller's pictures, composition of the
// two halves, divider and bars; every other call goes to the wrapped component.
#include "driver/interp/split_screen_compare.h"

#include <cstring>

#include "driver/interp/plane_temporal_filter.h"
#include "driver/media/effect_properties.h"
#include "driver/media/pool_alloc.h"

namespace driver::interp {

using core::CImageBuffer;
using core::ComponentResult;
using core::kResultBadArgument;
using core::kResultDone;
using core::kResultOutOfMemory;

namespace {

// SetProperty accepts the range from the first of these values to the third, so a new mode must
// extend that check as well as the layout branches.
constexpr int32_t kModeOff = 0;
constexpr int32_t kModeSideBySide = 1;
constexpr int32_t kModeAboveBelow = 2;
// Output phases below this take the picture in slot 1 as the unprocessed half, others the one in
// slot 0.
constexpr int32_t kPhaseOfNewest = 1000;

bool Differs(const SplitSettings& a, const SplitSettings& b) {
    return a.mode != b.mode || a.centred != b.centred || a.label != b.label;
}

bool IsSplitId(uint32_t id) {
    return id == kSplitSettingsId || id == kSplitSettingsPlainId || id == kSplitSettingsBareId;
}

// Copies `rows` rows of `bytes` bytes; pitches in bytes.
void CopyRows(BYTE* dst, ptrdiff_t dstPitch, const BYTE* src, ptrdiff_t srcPitch, int32_t bytes,
              int32_t rows) {
    // A negative count would turn into a huge size_t in memcpy, so it has to stop here; a row
    // count of zero or less ends the loop by itself.
    if (bytes <= 0) {
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(dst + r * dstPitch, src + r * srcPitch, static_cast<size_t>(bytes));
    }
}

bool Planar(const CImageBuffer& p) {
    return p.planeY != nullptr && p.planeU != nullptr && p.planeV != nullptr &&
           (p.pixelType == core::PixelPlanar420 || p.pixelType == core::PixelPlanar422);
}

}  // namespace

// Without a second component, one half shows the caller's own picture and the other the filtered
// one. The wrapper takes over the filter; if the wrapper cannot be allocated, the filter is freed
// here because nothing else holds it.
CSplitScreenCompare* CreatePlaneFilterComparison() {
    CPlaneTemporalFilter* filter = CreatePlaneTemporalFilter();
    if (filter == nullptr) {
        return nullptr;
    }
    CSplitScreenCompare* wrapper = core::PoolNew<CSplitScreenCompare>(filter, nullptr, 0, 0);
    if (wrapper == nullptr) {
        (void)filter->DeleteThis(core::kDeleteFreeMemory);
    }
    return wrapper;
}

// `innerComponent` must not be null, since the methods call it unchecked; `secondComponent` may
// be. The work pictures are initialised here because the destructor releases them even when no
// format was ever set.
CSplitScreenCompare::CSplitScreenCompare(CVideoComponent* innerComponent, CVideoComponent* secondComponent,
                                         int32_t bars, int32_t sideBars)
    : barHeight(bars), barWidth(sideBars), inner(innerComponent), second(secondComponent) {
    CImageBuffer::Init(&workImage1);
    CImageBuffer::Init(&workImage2);
}

CSplitScreenCompare::~CSplitScreenCompare() {
    for (core::FrameList* list : {&viewsA, &viewsB}) {
        if (list->count > 0) {
            (void)core::FrameList::Free(list);
        }
    }
    (void)CImageBuffer::Release(&workImage1);
    (void)CImageBuffer::Release(&workImage2);
    // The children are deleted after the views and work pictures, and only if this object owns
    // them.
    if (ownsChildren != 0) {
        for (CVideoComponent* child : {inner, second}) {
            if (child != nullptr) {
                (void)child->DeleteThis(core::kDeleteFreeMemory);
            }
        }
    }
}

// The wrapped component's result is the one reported; a failure of the second is dropped.
ComponentResult CSplitScreenCompare::Reset() {
    (void)CVideoComponent::Reset();
    if (second != nullptr) {
        (void)second->Reset();
    }
    return inner->Reset();
}

// Takes the whole picture's format, works out the part size for the pending mode and gives both
// children the part format. Begin calls it again with an unchanged format when the settings
// change, which is why the mode counts as part of the format here.
ComponentResult CSplitScreenCompare::SetFormat(const core::VideoFormat& format) {
    // Must be evaluated before the base call, after which the members are read as the new format.
    const bool changed = !formatSet || pending.mode != formatMode || format.pixelType != pixelType ||
                         format.width != width || format.height != height || format.stride != stride ||
                         format.rateNumerator != rateNumerator || format.rateDenominator != rateDenominator ||
                         format.formatCode != formatCode;
    ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone || !changed) {
        return r;
    }
    partWidth = width;
    partHeight = height;
    // Too small a picture is not split: the parts keep the full size set above, and the work
    // pictures are released below.
    if (width < kSplitMinWidth || height < kSplitMinHeight) {
        pending.mode = kModeOff;
    }
    if (pending.mode == kModeSideBySide) {
        // Half the width plus a margin on both sides, rounded up to a multiple of 16. With a width
        // of 1000 and a margin of 8 this is 516, rounded up to 528.
        partWidth = (width / 2 + 2 * margin + 15) / 16 * 16;
    } else if (pending.mode != kModeOff) {
        // The same for rows, rounded up to a multiple of 4: a height of 1082 without margin gives
        // 541, so 544.
        partHeight = (height / 2 + 2 * margin + 3) / 4 * 4;
    }
    if (pending.mode != kModeOff) {
        // The parts keep the full picture's stride, as do the views into the caller's pictures, so
        // a child sees one stride for input and output.
        if (CImageBuffer::Allocate(&workImage1, pixelType, partWidth, partHeight, stride) != kResultDone ||
            CImageBuffer::Allocate(&workImage2, pixelType, partWidth, partHeight, stride) != kResultDone) {
            formatMode = pending.mode;
            return kResultOutOfMemory;
        }
    } else {
        (void)CImageBuffer::Release(&workImage1);
        (void)CImageBuffer::Release(&workImage2);
    }
    core::VideoFormat part = format;
    part.width = partWidth;
    part.height = partHeight;
    r = inner->SetFormat(part);
    if (r == kResultDone && second != nullptr) {
        r = second->SetFormat(part);
    }
    formatMode = pending.mode;
    return r;
}

// Split settings stay in the wrapper and wait in `pending` until the next Begin; other properties
// go straight to both children, with the wrapped component's result deciding.
ComponentResult CSplitScreenCompare::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (IsSplitId(id)) {
        SplitSettings s;
        std::memcpy(&s, data, sizeof(s));
        // Checked before anything is stored, so a rejected mode leaves the earlier settings whole.
        if (s.mode < kModeOff || s.mode > kModeAboveBelow) {
            return kResultBadArgument;
        }
        // The bare id drops the divider and the margin together; the other two ids restore both.
        noDivider = id == kSplitSettingsBareId ? 1 : 0;
        margin = id == kSplitSettingsBareId ? 0 : kSplitMargin;
        const uint8_t callerByte = s.label;
        pending = s;
        // The label byte survives only with the full id, where a split forces it to 1 and the
        // caller's value counts just when the mode is off.
        if (id != kSplitSettingsId) {
            pending.label = 0;
        } else {
            pending.label = s.mode != kModeOff ? 1 : callerByte;
        }
        configured = true;
        return kResultDone;
    }
    const ComponentResult r = inner->SetProperty(id, data);
    if (second != nullptr) {
        (void)second->SetProperty(id, data);
    }
    if (r != kResultDone) {
        return r;
    }
    // With no second component, the display mode also decides whether chroma is shown; at 0,
    // Compose skips the chroma planes and Process clears them.
    if (second == nullptr && id == core::kIdRateSettings) {
        core::RateSettings rate;
        std::memcpy(&rate, data, sizeof(rate));
        keepChroma = rate.displayMode;
    }
    configured = true;
    return kResultDone;
}

// Fills viewsA (left or upper part) and viewsB (right or lower part) with records that point into
// the caller's planes. No samples are copied, so the caller's pictures must outlive the use of the
// views.
ComponentResult CSplitScreenCompare::MakeViews(const core::FrameList& frames) {
    const int32_t count = frames.count;
    for (core::FrameList* list : {&viewsA, &viewsB}) {
        // Lists are kept from one Begin to the next and reallocated only when the number of inputs
        // changes.
        if (list->count == count) {
            continue;
        }
        if (list->count > 0) {
            (void)core::FrameList::Free(list);
        }
        if (core::FrameList::Allocate(list, count, -1, -1, 0, core::PixelNone) != kResultDone) {
            return kResultOutOfMemory;
        }
    }
    const int32_t hsub = core::ChromaWidthDivisor(pixelType);
    const int32_t vsub = core::ChromaHeightDivisor(pixelType);
    // The last picture present stands in for a missing one: inputs A, none, B give views of A, A,
    // B.
    const CImageBuffer* p = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (frames.images[i] != nullptr) {
            p = frames.images[i];
        }
        if (p == nullptr) {
            continue;  // nothing present yet: the records stay empty
        }
        CImageBuffer b = *p;
        const int32_t s = p->stride;
        // Moves the plane pointers of `b`, so whether `a` is copied before or after the call
        // decides which part it shows. In 4:2:0 with a stride of 1920, moving down 100 rows adds
        // 192000 bytes to luma and 50 * 960 = 48000 to chroma.
        const auto shift = [&b, s, hsub, vsub](int32_t x, int32_t y) {
            const ptrdiff_t luma = static_cast<ptrdiff_t>(y) * s + x;
            const ptrdiff_t chroma = static_cast<ptrdiff_t>(y / vsub) * (s / hsub) + x / hsub;
            b.planeY += luma;
            if (b.planeU != nullptr) b.planeU += chroma;
            if (b.planeV != nullptr) b.planeV += chroma;
        };
        CImageBuffer a;
        if (active.mode == kModeSideBySide) {
            b.width = partWidth;
            // Centred, both views cover the same middle region, so the halves show the same
            // content twice. Otherwise A starts at the left edge and B ends at the right edge, and
            // the two overlap by the margins and the rounding.
            if (active.centred != 0) {
                shift(width / 4 - margin, 0);
                a = b;
            } else {
                a = b;
                shift(width - partWidth, 0);
            }
        } else {
            b.height = partHeight;
            // Fewer rows mean smaller planes, so the sizes are recomputed; side by side keeps
            // stride and row count, and with them the sizes.
            b.sizeY = s * partHeight;
            b.sizeU = b.sizeV = (s / hsub) * (partHeight / vsub);
            b.totalSize = b.sizeY + b.sizeU + b.sizeV;
            if (active.centred != 0) {
                shift(0, height / 4 - margin);
                a = b;
            } else {
                a = b;
                shift(0, height - partHeight);
            }
        }
        // The planes of a view start inside the caller's planes and no longer follow one another
        // without gaps.
        a.singleBlock = b.singleBlock = false;
        *viewsA.images[i] = a;
        *viewsB.images[i] = b;
    }
    return kResultDone;
}

// New settings take effect here rather than in SetProperty, so the layout cannot change between a
// Begin and the Process calls that belong to it.
ComponentResult CSplitScreenCompare::Begin(const core::FrameList& frames) {
    if (Differs(pending, active)) {
        active = pending;
        core::VideoFormat format{};
        if (GetFormat(format) == kResultDone) {
            // The format is unchanged, but `pending.mode` may differ from `formatMode`, and that
            // makes SetFormat lay out the parts again.
            const ComponentResult f = SetFormat(format);
            if (active.mode != kModeOff) {
                (void)SetDirectCopy(true);  // reaches the wrapped component
            }
            if (f != kResultDone) {
                return f;
            }
        }
        // The children get the full id whichever of the three the caller used, and a copy, because
        // the property call takes a writable pointer.
        SplitSettings toChildren = active;
        const ComponentResult r = inner->SetProperty(kSplitSettingsId, &toChildren);
        if (second != nullptr) {
            (void)second->SetProperty(kSplitSettingsId, &toChildren);
        }
        if (r != kResultDone) {
            return r;
        }
    }
    const ComponentResult base = CVideoComponent::Begin(frames);
    if (base != kResultDone) {
        return base;
    }
    if (active.mode == kModeOff) {
        return inner->Begin(frames);
    }
    const ComponentResult v = MakeViews(frames);
    if (v != kResultDone) {
        return v;
    }
    if (second != nullptr) {
        // The second component gets its first input last. The list stays rotated for Process;
        // MakeViews writes by position, so a rotation does not add to the one before.
        RotateToEnd(viewsA);
        const ComponentResult r = second->Begin(viewsA);
        if (r != kResultDone) {
            return r;
        }
    }
    return inner->Begin(viewsB);
}

// Copies one half of `out` (0 left or upper, 1 right or lower) from a part picture or the caller's
// whole picture; `origin` is where the part would begin in `source`. If formats or sizes do not
// fit, that half is left as it was.
void CSplitScreenCompare::Compose(const CImageBuffer& source, CImageBuffer& out, int32_t half,
                                  int32_t origin) const {
    if (!Planar(source) || !Planar(out) || source.pixelType != out.pixelType) {
        return;
    }
    const int32_t hsub = core::ChromaWidthDivisor(out.pixelType);
    const int32_t vsub = core::ChromaHeightDivisor(out.pixelType);
    const ptrdiff_t sp = source.stride, op = out.stride;
    const ptrdiff_t scp = source.stride / hsub, ocp = out.stride / hsub;
    if (active.mode == kModeSideBySide) {
        const int32_t h = out.width / 2;
        // Skips the extra columns of the part. With a width of 1000 and a margin of 8 the part is
        // 528 wide and an uncentred right view starts at column 472; skipping 528 - 500 = 28 lands
        // on column 500, exactly the seam.
        const int32_t skip = origin + (active.centred != 0 ? margin : half == 1 ? partWidth - h : 0);
        if (skip < 0 || skip + h > source.width || out.height > source.height) {
            return;
        }
        const int32_t at = half == 1 ? h : 0;
        CopyRows(out.planeY + at, op, source.planeY + skip, sp, h, out.height);
        if (keepChroma != 0) {
            for (const auto& [d, s] :
                 {std::pair{out.planeU, source.planeU}, std::pair{out.planeV, source.planeV}}) {
                CopyRows(d + at / hsub, ocp, s + skip / hsub, scp, h / hsub, out.height / vsub);
            }
        }
        return;
    }
    const int32_t h = out.height / 2;
    // The same rule in rows: the margin when centred, the surplus above the lower half, or nothing
    // for the upper half.
    const int32_t skip = origin + (active.centred != 0 ? margin : half == 1 ? partHeight - h : 0);
    if (skip < 0 || skip + h > source.height || out.width > source.width) {
        return;
    }
    const int32_t at = half == 1 ? h : 0;
    CopyRows(out.planeY + at * op, op, source.planeY + skip * sp, sp, out.width, h);
    if (keepChroma != 0) {
        for (const auto& [d, s] :
             {std::pair{out.planeU, source.planeU}, std::pair{out.planeV, source.planeV}}) {
            // Row numbers are divided before the chroma pitch is applied: for 1080 rows of 4:2:0,
            // the lower half starts at chroma row 270 and has 270 rows.
            CopyRows(d + (at / vsub) * ocp, ocp, s + (skip / vsub) * scp, scp, out.width / hsub, h / vsub);
        }
    }
}

// Builds the output from two halves: first the second component's picture or the untouched input,
// then the wrapped component's. Chroma clearing, divider and bars follow, since they must lie over
// the composed picture.
ComponentResult CSplitScreenCompare::Process(const core::FrameList& frames, CImageBuffer& out) {
    const ComponentResult base = CVideoComponent::Process(frames, out);
    if (base != kResultDone) {
        return base;
    }
    --outputsDue;
    if (active.mode == kModeOff) {
        return inner->Process(frames, out);
    }
    if (second == nullptr) {
        int32_t phase = 0;
        // If the phase cannot be read it counts as 0, which picks slot 1 when that picture exists.
        if (inner->GetOutputPhase(phase) != kResultDone) {
            phase = 0;
        }
        const CImageBuffer* source = phase < kPhaseOfNewest && frames.count > 1 && frames.images[1] != nullptr
                                         ? frames.images[1]
                                         : frames.images[0];
        // The caller's whole picture: a centred left (upper) half starts where the centred views do.
        const int32_t origin =
            active.centred != 0 ? (active.mode == kModeSideBySide ? width / 4 : height / 4) - margin : 0;
        // Compose adds the margin that `origin` had subtracted, so a centred half of a 1000-wide
        // picture starts at 242 + 8 = column 250, matching the processed half.
        Compose(*source, out, 0, origin);
    }
    // A copy of the record, so the component may change its fields without touching `workImage1`.
    // Once the second component is drained, its Process is not called and `workImage1` is shown
    // again.
    CImageBuffer v = workImage1;
    if (second != nullptr && (second->IsDrained() || second->Process(viewsA, v) == kResultDone)) {
        Compose(v, out, 0, 0);
    }
    CImageBuffer w = workImage2;
    // The output time passes through the work picture: the component sees the caller's value, and
    // whatever it leaves there goes back to `out`.
    w.time = out.time;
    const ComponentResult r = inner->Process(viewsB, w);
    Compose(w, out, 1, 0);
    out.time = w.time;
    // The second component has just run out while the wrapped one still has outputs to give, so
    // its last picture is kept for the calls that follow.
    if (second != nullptr && second->IsDrained() && !inner->IsDrained()) {
        (void)CImageBuffer::AssignChecked(&workImage1, &v);
    }
    if (keepChroma == 0) {
        (void)CImageBuffer::ClearChroma(&out);
    }
    // Without a divider the bars are left out too.
    if (noDivider != 0) {
        return r;
    }
    const int32_t wo = out.width, ho = out.height;
    if (active.mode == kModeSideBySide) {
        CImageBuffer::FillRect(&out, {(wo - kSplitDividerWidth) / 2, 0, kSplitDividerWidth, ho}, 0, 128, 128);
    } else {
        CImageBuffer::FillRect(&out, {0, (ho - kSplitDividerWidth) / 2, wo, kSplitDividerWidth}, 0, 128, 128);
    }
    // Drawn after the divider, so the bars cover its ends.
    if (barHeight > 0) {
        CImageBuffer::FillRect(&out, {0, 0, wo, barHeight}, 0, 128, 128);
        CImageBuffer::FillRect(&out, {0, ho - barHeight, wo, barHeight}, 0, 128, 128);
    }
    if (barWidth > 0) {
        CImageBuffer::FillRect(&out, {0, 0, barWidth, ho}, 0, 128, 128);
        CImageBuffer::FillRect(&out, {wo - barWidth, 0, barWidth, ho}, 0, 128, 128);
    }
    return r;
}

// Moves pointers, not pictures: a, b, c becomes b, c, a. Each record stays in the list exactly
// once, so freeing the list still works.
void CSplitScreenCompare::RotateToEnd(core::FrameList& list) {
    if (list.count <= 1) {
        return;
    }
    CImageBuffer* first = list.images[0];
    for (int32_t i = 0; i + 1 < list.count; ++i) {
        list.images[i] = list.images[i + 1];
    }
    list.images[list.count - 1] = first;
}

void CSplitScreenCompare::DrawCentredBar(CImageBuffer& picture, int32_t width4) const {
    // Rounded down to a multiple of 4: 10 draws a bar of 8, and 3 draws nothing.
    const int32_t bar = width4 / 4 * 4;
    if (bar <= 0) {
        return;
    }
    if (active.mode == kModeSideBySide) {
        CImageBuffer::FillRect(&picture, {(picture.width - bar) / 2, 0, bar, picture.height}, 0, 128, 128);
    } else {
        CImageBuffer::FillRect(&picture, {0, (picture.height - bar) / 2, picture.width, bar}, 0, 128, 128);
    }
}

ComponentResult CSplitScreenCompare::GetOutputFormat(core::VideoFormat& out) {
    const ComponentResult r = CVideoComponent::GetOutputFormat(out);
    core::VideoFormat innerFormat{};
    // The size is the whole picture's, but the rate comes from the wrapped component, which sees
    // part-sized pictures and may change the rate. If it cannot answer, the base class's rate
    // stands.
    if (r == kResultDone && inner->GetOutputFormat(innerFormat) == kResultDone) {
        out.rateNumerator = innerFormat.rateNumerator;
        out.rateDenominator = innerFormat.rateDenominator;
    }
    return r;
}

ComponentResult CSplitScreenCompare::GetProperty(uint32_t id, void* data) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    // Asked first for every id; for the two split ids below, its result is dropped and the mode
    // and centred fields are written over its answer. They come from `pending`, so a caller reads
    // back what it set even before the next Begin.
    const ComponentResult r = inner->GetProperty(id, data);
    if (id == kSplitSettingsId || id == kSplitSettingsPlainId) {
        std::memcpy(data, &pending.mode, sizeof(pending.mode));
        std::memcpy(static_cast<uint8_t*>(data) + offsetof(SplitSettings, centred), &pending.centred, 1);
        return kResultDone;
    }
    return r;
}

// Everything else is the wrapped component's.
ComponentResult CSplitScreenCompare::SetDirectCopy(bool value) {
    // Unlike SetProperty, this and the calls below do not reach the second component.
    return inner->SetDirectCopy(value);
}
ComponentResult CSplitScreenCompare::SetLevel(int32_t value) {
    return inner->SetLevel(value);
}
ComponentResult CSplitScreenCompare::ValidateRegion(int32_t index, const core::ImageRect& rect,
                                                    int32_t& out) {
    return inner->ValidateRegion(index, rect, out);
}
ComponentResult CSplitScreenCompare::Reserved10() {
    return inner->Reserved10();
}
ComponentResult CSplitScreenCompare::Reserved11() {
    return inner->Reserved11();
}
ComponentResult CSplitScreenCompare::GetCapabilities(uint32_t id, void* data) {
    return inner->GetCapabilities(id, data);
}
ComponentResult CSplitScreenCompare::GetDefaults(uint32_t id, void* data) {
    return inner->GetDefaults(id, data);
}
ComponentResult CSplitScreenCompare::GetData(uint32_t id, void* data, int32_t size) {
    return inner->GetData(id, data, size);
}
ComponentResult CSplitScreenCompare::GetMaxLevel(int32_t& out) {
    return inner->GetMaxLevel(out);
}
ComponentResult CSplitScreenCompare::GetLevel(int32_t& out) {
    return inner->GetLevel(out);
}
ComponentResult CSplitScreenCompare::GetOutputPhase(int32_t& out) {
    return inner->GetOutputPhase(out);
}
ComponentResult CSplitScreenCompare::GetFrameRequirements(int32_t (&requirements)[3]) {
    return inner->GetFrameRequirements(requirements);
}
ComponentResult CSplitScreenCompare::GetInfo(core::ComponentInfo& out) {
    return inner->GetInfo(out);
}
// The wrapped component alone decides when the output ends; a second one that finishes earlier has
// its last picture repeated by Process.
bool CSplitScreenCompare::IsDrained() {
    return inner->IsDrained();
}
int32_t CSplitScreenCompare::GetMaxRateFactor() {
    return inner->GetMaxRateFactor();
}
int32_t CSplitScreenCompare::GetRateFactor() {
    return inner->GetRateFactor();
}
ComponentResult CSplitScreenCompare::SetSideData(int32_t kind, void* data, int32_t size) {
    return inner->SetSideData(kind, data, size);
}
ComponentResult CSplitScreenCompare::GetSideData(int32_t kind, void* out, int32_t size) {
    return inner->GetSideData(kind, out, size);
}

}  // namespace driver::interp
