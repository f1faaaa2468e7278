// Showing a view on its target: the cache's blocks or a one-off render through the display gamma, and
// the dashed outline of the picture's selection.
#include "imaging/engine/view_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"
#include "imaging/engine/view.h"
#include "imaging/engine/view_cache.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

// Puts view pixels on a device target, passing them through one process-wide set of gamma tables
// when needed, and draws a dashed selection outline. DrawFromCache and DrawLayer walk the 24-bit
// blocks of a layer, work out where each lands and hand it to Show, which asks GammaActive whether
// to correct a copy first. ShowSelection takes another path: it renders the selection into an
// 8-bit mask, traces its edge, cuts that into dashes and blends them onto the target without
// gamma.
constexpr uint32_t kRopAnd = 0x8800C6;
constexpr uint32_t kRopOr = 0xEE0086;
constexpr uint32_t kRopXor = 0x660046;

// built holds the factors last handled and active whether the tables apply. GammaActive keeps the
// two in step; a direct call of BuildGammaTables leaves built unchanged.
struct GammaState {
    int32_t built[3] = {1000, 1000, 1000};
    int32_t active = 0;
    uint8_t table[3][256] = {};  // red, green, blue
};
GammaState gGamma;

// The 8 rows beyond 128 let DashOutline add a phase of 0 to 7 to a row of 0 to 127 without
// wrapping; the highest row read is 134.
constexpr int32_t kDashWidth = 128, kDashHeight = 136;

}  // namespace

// Each entry is 255 * (i / 255) ^ (1 / g), rounded to nearest. A factor of 2000 gives g = 2 and
// turns 64 into 128, while 0 and 255 stay put.
int32_t BuildGammaTables(int32_t red, int32_t green, int32_t blue) {
    uint8_t made[3][256];
    bool identity = true;
    const int32_t values[3] = {red, green, blue};
    for (int32_t c = 0; c < 3; ++c) {
        const double g = std::clamp(values[c] / 1000.0, 0.001, 16.0);
        for (int32_t i = 0; i < 256; ++i) {
            const double x = i * (1.0 / 255);
            made[c][i] = static_cast<uint8_t>(std::min(255.0, std::trunc(255 * std::pow(x, 1 / g) + 0.5)));
            identity = identity && made[c][i] == i;
        }
    }
    // Factors close to 1000 also end here: at 1001 no entry moves by more than about 0.1, so
    // rounding gives back every index.
    if (identity) {
        gGamma.active = 0;
        return 0;
    }
    std::memcpy(gGamma.table, made, sizeof(made));
    gGamma.active = 1;
    return 1;
}

const uint8_t* GammaTable(int32_t channel) {
    return gGamma.table[channel];
}

// Correction counts as enabled when the property lookup yields nothing. The tables are rebuilt
// only when the factors change, so Show can ask for every block.
int32_t GammaActive(EngineObject& view, const int32_t factors[3]) {
    int32_t enable = 1;
    if (view.GetPropertyOrBag(PIX_VIEW_GAMMA_CORRECTION, &enable, sizeof(enable), nullptr) <= 0) enable = 1;
    if (enable == 0) return 0;
    if (factors[0] == 1000 && factors[1] == 1000 && factors[2] == 1000) {
        // built must change along with active. Going from 2000 to 1000 and back would otherwise
        // match the old 2000 below and return the 0 stored for 1000.
        gGamma.built[0] = gGamma.built[1] = gGamma.built[2] = 1000;
        gGamma.active = 0;
        return 0;
    }
    if (std::equal(factors, factors + 3, gGamma.built)) return gGamma.active;
    std::copy(factors, factors + 3, gGamma.built);
    return BuildGammaTables(factors[0], factors[1], factors[2]);
}

void GammaCorrectRows(uint8_t* data, int32_t stride, const PixRect& blockRect, const PixRect& r) {
    PixRect c{};
    if (!pixRectIntersect(&c, &r, &blockRect)) return;
    for (int32_t y = c.top; y < c.bottom; ++y) {
        uint8_t* p =
            data + static_cast<int64_t>(y - blockRect.top) * stride + int64_t{c.left - blockRect.left} * 3;
        for (int32_t x = c.left; x < c.right; ++x, p += 3) {
            // Pixels run blue, green, red but the tables run red, green, blue, so the index is
            // reversed.
            p[0] = gGamma.table[2][p[0]];
            p[1] = gGamma.table[1][p[1]];
            p[2] = gGamma.table[0][p[2]];
        }
    }
}

// The two buffers must be separate: out is cleared first, and neighbours are read from in while
// out is written.
void TraceSelectionOutline(const uint8_t* in, uint8_t* out, int32_t w, int32_t h, int32_t stride,
                           const PixRect& where, const PixRect& viewArea, int32_t ox, int32_t oy) {
    for (int32_t y = 0; y < h; ++y) std::memset(out + int64_t{y} * stride, 0, static_cast<size_t>(w));
    if (w <= 0 || h <= 0) return;
    auto at = [&](int32_t x, int32_t y) { return in[int64_t{y} * stride + x]; };
    auto column = [&](int32_t x) {
        for (int32_t y = 0; y < h; ++y)
            if (at(x, y)) out[int64_t{y} * stride + x] = 255;
    };
    auto row = [&](int32_t y) {
        for (int32_t x = 0; x < w; ++x)
            if (at(x, y)) out[int64_t{y} * stride + x] = 255;
    };
    if (where.left == viewArea.left && ox >= 0) column(0);
    if (where.right == viewArea.right) column(w - 1);
    if (where.top == viewArea.top && oy >= 0) row(0);
    if (where.bottom == viewArea.bottom) row(h - 1);
    // The outermost rows and columns are skipped so that the four neighbour reads stay inside the
    // mask.
    for (int32_t y = 1; y + 1 < h; ++y) {
        for (int32_t x = 1; x + 1 < w; ++x) {
            if (at(x, y) < 127) continue;
            if (at(x - 1, y) < 127 || at(x + 1, y) < 127 || at(x, y - 1) < 127 || at(x, y + 1) < 127)
                out[int64_t{y} * stride + x] = 255;
        }
    }
}

void DashOutline(const uint8_t* outline, uint8_t* out, int32_t w, int32_t h, int32_t stride,
                 const uint8_t* pattern, int32_t phase) {
    for (int32_t y = 0; y < h; ++y) {
        // Phase 3 at y = 130 reads row 5. As 128 is a multiple of the 8-pixel period, the stripes
        // run on unbroken where y or x wraps.
        const uint8_t* p = pattern + int64_t{phase + y % kDashWidth} * kDashWidth;
        for (int32_t x = 0; x < w; ++x) {
            out[int64_t{y} * stride + x] = outline[int64_t{y} * stride + x] & p[x % kDashWidth];
        }
    }
}

// Row 0 is lit at columns 0 to 3, row 1 at 0 to 2 and 7, so the stripes lean left going down. A
// shift of 4 rows swaps lit and unlit pixels.
std::vector<uint8_t> MakeDashPattern() {
    std::vector<uint8_t> p(static_cast<size_t>(kDashWidth) * kDashHeight);
    for (int32_t r = 0; r < kDashHeight; ++r)
        for (int32_t c = 0; c < kDashWidth; ++c)
            p[static_cast<size_t>(r) * kDashWidth + c] = ((r % 8) + (c % 8)) % 8 < 4 ? 255 : 0;
    return p;
}

void View::Show(HDC target, const PixRect& destination, const BlockRecord& block, const PixRect& source,
                int32_t flags) {
    const PixRect blockRect{block.left, block.top, block.right, block.bottom};
    if (block.kind == 2) flags |= kPixDisplayBottomUp;
    if (!GammaActive(*this, DisplayFactors())) {
        pixDisplayBitmap(target, &destination, block.data, &blockRect, &source, 24, nullptr, flags);
        return;
    }
    // a corrected copy of the rows the source needs
    const int64_t size = int64_t{block.stride} * (block.bottom - block.top);
    if (size <= 0) return;
    // Correcting the block in place would apply the gamma again at each display. The whole block
    // is copied because blockRect still describes the buffer.
    std::vector<uint8_t> copy(block.data, block.data + size);
    GammaCorrectRows(copy.data(), block.stride, blockRect, source);
    pixDisplayBitmap(target, &destination, copy.data(), &blockRect, &source, 24, nullptr, flags);
}

void View::DrawFromCache(HDC target, PixHandle cache, const PixRect& clip) {
    ObjectLock<ViewCache> c(cache, 0);
    ObjectLock<Layer> L(c ? c->LayerAt(1) : 0, 0);
    ObjectLock<DataLayer> d(L ? L->dataLayer() : 0, 0);
    if (!d) return;
    for (int32_t n = 1; n <= d->slotCount(); ++n) {
        if (!d->slot(n).block) continue;
        // A locked block must reach the Release at the end of the loop body, so nothing after the
        // null check may leave the iteration early.
        Block* b = d->LockSlot(n);
        if (!b) continue;
        const BlockRecord& rec = b->record();
        const PixRect br{rec.left, rec.top, rec.right, rec.bottom};
        PixRect r{};
        if (rec.data && rec.bitsPerPixel == 24 && pixRectIntersect(&r, &br, &clip)) {
            PixRect destination = r;
            pixRectOffset(&destination, rect_.left, rect_.top);
            PixRect source = r;
            if (rec.kind == 2) {
                // Bottom-up blocks store the last row first, so the source is mirrored within the
                // block: with rows 0 to 100, rows 10 to 30 are found at 70 to 90.
                source.top = br.top + br.bottom - r.bottom;
                source.bottom = br.top + br.bottom - r.top;
            }
            Show(target, destination, rec, source, 0);
        }
        b->Release(0);
    }
}

void View::DrawLayer(HDC target, Layer& layer, const PixRect& clip) {
    PixPoint corners[2] = {{clip.left, clip.top}, {clip.right, clip.bottom}};
    ViewToPicture(corners, 2);
    const PixRect p{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ObjectLock<DataLayer> d(layer.dataLayer(), 0);
    if (!d) return;
    for (int32_t n = 1; n <= d->slotCount(); ++n) {
        if (!d->slot(n).block) continue;
        Block* b = d->LockSlot(n);
        if (!b) continue;
        const BlockRecord& rec = b->record();
        const PixRect br{rec.left, rec.top, rec.right, rec.bottom};
        PixRect r{};
        if (rec.data && rec.bitsPerPixel == 24 && pixRectIntersect(&r, &br, &p)) {
            // Block rectangles count from the layer's corner, so the layer's position is added
            // before mapping to the view. The source stays unscaled while the destination takes
            // the zoom.
            PixPoint at[2] = {{r.left + layer.rect().left, r.top + layer.rect().top},
                              {r.right + layer.rect().left, r.bottom + layer.rect().top}};
            PictureToView(at, 2);
            PixRect destination{at[0].x, at[0].y, at[1].x, at[1].y};
            pixRectOffset(&destination, rect_.left, rect_.top);
            Show(target, destination, rec, r, kPixDisplayOneOff);
        }
        b->Release(0);
    }
}

// Returns 1 when drawn, 0 when nothing is selected or the clip misses the view, and PIX_ERR_CUT
// when the selection lies outside the clip or cannot be locked or rendered.
int32_t View::ShowSelection(HDC target, const PixRect* clip, int32_t drawMode) {
    const PixRect area{0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top};
    PixRect c = clip ? *clip : area;
    if (!pixRectIntersect(&c, &c, &area)) return 0;
    int32_t error = 0;
    const PixHandle selection = picture_ ? pixGetSelection(picture_, &error) : 0;
    if (!selection) return 0;
    ObjectLock<Layer> sel(selection, 0);
    if (!sel) return PIX_ERR_CUT;
    const int64_t n = zoom_[0], d = zoom_[1];
    const PixRect sr = sel->rect();
    // n is 64-bit, so the products are too; the division truncates toward zero, and an edge at 15
    // with zoom 3/2 lands on 22.
    const PixRect s{static_cast<int32_t>(sr.left * n / d), static_cast<int32_t>(sr.top * n / d),
                    static_cast<int32_t>(sr.right * n / d), static_cast<int32_t>(sr.bottom * n / d)};
    pixRectOffset(&c, origin_[0], origin_[1]);
    if (!pixRectIntersect(&c, &c, &s)) return PIX_ERR_CUT;
    // The margin gives pixels at the edge of the clipped area real neighbours, since the tracing
    // loop skips the outermost ones.
    pixRectInflate(&c, 2, 2);
    const int32_t w = c.right - c.left, h = c.bottom - c.top;

    // the selection at view resolution in a one-block 8-bit layer
    ObjectLock<Layer> temp(Layer::Create(c), 1);
    if (!temp) return PIX_ERR_CUT;
    // The lock has to forget the layer before Destroy, or it would still refer to a destroyed
    // object when it goes out of scope.
    auto destroy = [&] {
        Layer* doomed = temp.get();
        temp.forget();
        doomed->Destroy();
    };
    std::vector<uint8_t> mask, outline, shown;
    // Rows are padded to a multiple of 4 bytes, so a width of 5 takes 8.
    const int32_t stride = (w + 3) & ~3;
    try {
        const int32_t eight = 8;
        temp->SetProperty(PIX_LAYER_BITS, &eight, sizeof(eight), 0);
        temp->SetProperty(PIX_LAYER_BLOCK_WIDTH, &w, sizeof(w), 0);
        temp->SetProperty(PIX_LAYER_BLOCK_HEIGHT, &h, sizeof(h), 0);
        const PixRect whole{0, 0, w, h};
        if (temp->SetBits(nullptr, whole, 0, 0) < 0) {
            destroy();
            return PIX_ERR_CUT;
        }
        sel->Draw(*temp.get(), c, zoom_[0], zoom_[1], 0);
        mask.assign(static_cast<size_t>(stride) * h, 0);
        if (temp->GetBits(mask.data(), whole, stride) < 0) {
            destroy();
            return PIX_ERR_CUT;
        }
    } catch (...) {
        destroy();
        throw;
    }
    destroy();

    // B's place in view coordinates
    PixRect where = c;
    pixRectOffset(&where, -origin_[0], -origin_[1]);
    outline.assign(mask.size(), 0);
    TraceSelectionOutline(mask.data(), outline.data(), w, h, stride, where, area, origin_[0], origin_[1]);
    if (dashPattern_.empty()) dashPattern_ = MakeDashPattern();
    shown.assign(mask.size(), 0);

    PixDisplayPalette palette{};
    palette.count = 256;
    PixRect destination = where;
    pixRectOffset(&destination, rect_.left, rect_.top);
    const PixRect blockRect{0, 0, w, h};
    if (drawMode) {
        // Under AND, white at index 0 leaves the target alone and the zeroed entry 255 paints the
        // dashes black.
        palette.entries[0][0] = palette.entries[0][1] = palette.entries[0][2] = 255;
        DashOutline(outline.data(), shown.data(), w, h, stride, dashPattern_.data(), dashPhase_);
        pixDisplayBitmapEx(target, &destination, shown.data(), &blockRect, &blockRect, 8, &palette, kRopAnd,
                           kPixDisplayOneOff);
        dashPhase_ = (dashPhase_ + 1) % 8;
    }
    std::memset(palette.entries[0], 0, 4);
    palette.entries[255][0] = palette.entries[255][1] = palette.entries[255][2] = 255;
    // Index 0 is now black, which both OR and XOR leave without effect. In drawMode the phase has
    // already advanced: after black dashes at 2, the white ones use 7, and the next call's black
    // at 3 fills exactly the gaps between them. Without drawMode the phase stands still, so an
    // identical second XOR restores the target.
    DashOutline(outline.data(), shown.data(), w, h, stride, dashPattern_.data(), (dashPhase_ + 4) % 8);
    pixDisplayBitmapEx(target, &destination, shown.data(), &blockRect, &blockRect, 8, &palette,
                       drawMode ? kRopOr : kRopXor, kPixDisplayOneOff);
    return 1;
}

}  // namespace imaging::engine
