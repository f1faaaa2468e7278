// The recorded copies of a wipe step and their pixel model.
#include "wipe_test_support.h"

#include <cstring>
#include <memory>
#include <ostream>

#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;

namespace slidora_test {

// Runs a wipe effect for one step and turns the blits it makes into a list of copies, then works
// out in plain memory what pixels such a list gives. RecordStep supplies the list from a real
// Render call, and ModelCopies replays a list over byte buffers without touching a surface. Both
// use the same picture letters, so a recorded list can be fed straight to the model. The stream
// operator prints a copy as letter, source rectangle and destination rectangle.
std::ostream& operator<<(std::ostream& out, const Copy& c) {
    return out << c.picture << "(" << c.from.left << "," << c.from.top << "," << c.from.right << ","
               << c.from.bottom << ")->(" << c.to.left << "," << c.to.top << "," << c.to.right << ","
               << c.to.bottom << ")";
}

std::vector<Copy> RecordStep(const char16_t* name, int32_t mode, IDirectDrawSurface* first,
                             IDirectDrawSurface* second, IDirectDrawSurface* output, DWORD elapsed,
                             DWORD total, bool* drawn, COLORREF fill) {
    DWORD w = 0, h = 0;
    // The size of the first picture stands for the whole step, as the description is built from it
    // alone.
    GetSurfaceInfo(first, &w, &h, nullptr);
    const tag_EffectRunDesc desc =
        StepDesc(name, &mode, total, static_cast<int>(w), static_cast<int>(h), fill);
    std::unique_ptr<CEffect> effect(EffectCreatorAt(FindEffectIndex(name))());
    std::vector<Copy> copies;
    platform::ddraw::setBltRecorder([&](const platform::ddraw::BltRecord& r) {
        // Blits between other surfaces, such as scratch ones, are dropped, so the list holds only
        // what reaches the output.
        if (r.dst != output) return;
        // A null source is tested first and marks a fill. A source that is neither input picture
        // is reported as 'O'.
        const char picture = !r.src ? 'C' : r.src == first ? 'F' : r.src == second ? 'S' : 'O';
        copies.push_back({picture, r.srcRect, r.dstRect});
    });
    const bool ok = effect->Render(desc, first, second, &output, elapsed);
    // The recorder refers to locals of this function, so it has to be removed before they go out
    // of scope.
    platform::ddraw::setBltRecorder(nullptr);
    if (drawn) *drawn = ok;
    return copies;
}

std::vector<uint8_t> ModelCopies(const std::vector<Copy>& copies, const std::vector<uint8_t>& first,
                                 const std::vector<uint8_t>& second, std::vector<uint8_t> out, int w, int h,
                                 int bpp, COLORREF fill) {
    auto inside = [&](const RECT& r) {
        return r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 && r.right <= w &&
               r.bottom <= h;
    };
    for (const Copy& c : copies) {
        if (!inside(c.to)) continue;
        if (c.picture == 'C') {
            // Only the three colour bytes are written, blue first, so at 4 bytes per pixel the
            // fourth keeps its old value.
            const uint8_t colour[3] = {GetBValue(fill), GetGValue(fill), GetRValue(fill)};
            for (int y = c.to.top; y < c.to.bottom; ++y)
                for (int x = c.to.left; x < c.to.right; ++x)
                    std::memcpy(&out[(static_cast<size_t>(y) * w + x) * bpp], colour, 3);
            continue;
        }
        if (!inside(c.from)) continue;
        // The source is a full copy taken before writing, so an overlapping 'O' copy reads the
        // output as it was before this copy, not pixels already moved.
        const std::vector<uint8_t> source = c.picture == 'F' ? first : c.picture == 'S' ? second : out;
        const LONG dw = c.to.right - c.to.left, dh = c.to.bottom - c.to.top;
        const LONG sw = c.from.right - c.from.left, sh = c.from.bottom - c.from.top;
        for (LONG y = 0; y < dh; ++y)
            for (LONG x = 0; x < dw; ++x) {
                // Widening to 64 bits keeps the product from overflowing. With sw = 2 and dw = 4,
                // columns 0 to 3 read source offsets 0, 0, 1 and 1.
                const LONG sx = c.from.left + static_cast<LONG>(static_cast<int64_t>(x) * sw / dw);
                const LONG sy = c.from.top + static_cast<LONG>(static_cast<int64_t>(y) * sh / dh);
                std::memcpy(&out[(static_cast<size_t>(c.to.top + y) * w + c.to.left + x) * bpp],
                            &source[(static_cast<size_t>(sy) * w + sx) * bpp], static_cast<size_t>(bpp));
            }
    }
    return out;
}

}  // namespace slidora_test
