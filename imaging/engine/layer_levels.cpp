// A layer's levels: reduced copies at 1 / 2^k, each made from the one below by halving, computed
// part by part where they are stale; a masked layer's levels go with its mask's.
#include <cmath>
#include <utility>

#include "imaging/engine/composite.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/reduce_half.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

// Keeps reduced copies of a layer and brings them up to date on demand. A draw picks a level with
// ChooseLevel, PrepareLevel creates missing ones and has RenderLevel fill the stale blocks under
// the rect, and ReadyLevels and GetLevel then tell what can be drawn. RenderLevel runs on the
// level itself and finds the layer and the level below through levelSource_, so filling level k
// first fills the parts of level k - 1 it reads. MarkLevelsStale only flags areas; their pixels
// wait for the next PrepareLevel that touches them.
bool Layer::ChooseLevel(int32_t num, int32_t den, int32_t& level, int32_t& remainingNum) {
    if (num <= 0 || den <= 0 || num >= den || int64_t{den} < 2 * int64_t{num}) return false;
    if (num == 1 || den == 1) {
        int64_t v = num;
        int32_t c = 0;
        // Doubles until v passes den, then steps back once: 1/5 runs 1, 2, 4, 8, giving level 2
        // and numerator 4, since 1/5 is 4/5 of a quarter. v is 64 bits wide because it reaches
        // 2^31 for the largest den.
        while (v <= den) {
            v *= 2;
            ++c;
        }
        level = c - 1;
        remainingNum = static_cast<int32_t>(v / 2);
    } else {
        // The largest k with 2^k <= den / num: 3/20 gives r = 6, so k = 2 and 12/20 is left. The
        // test at the top makes r at least 2, so level 1 always fits.
        const int32_t r = den / num;
        int32_t k = kLevels;
        while (k > 1 && r < (1 << k)) --k;
        level = k;
        remainingNum = num << k;  // at most num * r <= den
    }
    return true;
}

PixRect Layer::LevelRect(const PixRect& r, int32_t k) {
    const double s = std::ldexp(1.0, k);
    // floor and ceil keep the rect covering on the negative side too, where a cast alone would cut
    // toward zero: at k = 1, left -3 gives -2 and right 9 gives 5.
    return PixRect{static_cast<int32_t>(std::floor(r.left / s)), static_cast<int32_t>(std::floor(r.top / s)),
                   static_cast<int32_t>(std::ceil(r.right / s)),
                   static_cast<int32_t>(std::ceil(r.bottom / s))};
}

PixHandle Layer::CreateLevel(int32_t k) {
    const PixHandle h = Create(LevelRect(rect_, k));
    ObjectLock<Layer> l(h, 1);
    if (!l) {
        if (h) pixDestroyLayer(h);
        return 0;
    }
    auto fail = [&]() -> PixHandle {
        Layer* doomed = l.get();
        l.forget();
        doomed->Destroy();
        return 0;
    };
    try {
        l->levelSource_ = handle();
        l->SetProperty(PIX_LAYER_BITS, &bits_, sizeof(bits_), 0);
        l->opacity_ = opacity_;
        // The level gets a palette block of its own, so destroying either layer leaves the other's
        // palette alone.
        if (palette_ && !(l->palette_ = CopyHeapBlock(palette_))) return fail();
    } catch (...) {
        fail();
        throw;
    }
    // The level is entered in the table only once it is complete, so a failure above leaves the
    // slot at 0 and a later PrepareLevel tries again.
    levels_[static_cast<size_t>(k - 1)] = h;
    return h;
}

PixHandle Layer::GetLevel(int32_t k) {
    if (k < 1 || k > kLevels) return 0;
    const PixHandle h = levels_[static_cast<size_t>(k - 1)];
    if (ObjectLock<Layer> l(h, 0); l) l->opacity_ = opacity_;
    return h;
}

bool Layer::UsesLevels() {
    if (extraMask_ || renderRecord_) return false;
    if (!mask_) return true;
    ObjectLock<Layer> m(mask_, 0);
    // the pipeline pairs the layer's cells with the mask's of the same number, so do their levels
    if (!m || m->bits_ != 8 || m->kind_ == 3 || m->mask_ || m->extraMask_ || m->renderRecord_ ||
        !pixRectIsEqual(&m->rect_, &rect_))
        return false;
    // a cell without a block draws nothing where its level would draw zeros
    if (EnsureDataLayer() < 0) return false;
    ObjectLock<DataLayer> d(dataLayer_, 0);
    if (!d) return false;
    for (int32_t n = d->slotCount(); n >= 1; --n) {
        if (!d->slot(n).block) return false;
    }
    return true;
}

void Layer::PrepareLevel(const PixRect& rect, int32_t k) {
    if (k < 1 || k > kLevels || pixRectIsEmpty(&rect)) return;
    for (int32_t j = k; j >= 1; --j) {
        if (!levels_[static_cast<size_t>(j - 1)]) CreateLevel(j);
    }
    if (ObjectLock<Layer> l(levels_[static_cast<size_t>(k - 1)], 1); l) l->RenderLevel(rect, k);
    // The same level-k rect serves the mask because UsesLevels accepts only a mask with the
    // layer's rect.
    if (ObjectLock<Layer> m(mask_, 1); m) m->PrepareLevel(rect, k);
}

int32_t Layer::ReadyLevels(int32_t k) {
    ObjectLock<Layer> m(mask_, 0);
    if (mask_ && !m) return 0;
    int32_t j = 0;
    // Counting stops at the first gap: with levels 1 and 3 but no 2 the answer is 1. With a mask,
    // both tables must hold the level.
    while (j < k && j < kLevels && levels_[static_cast<size_t>(j)] &&
           (!m || m->levels_[static_cast<size_t>(j)]))
        ++j;
    return j;
}

int32_t Layer::RenderLevel(const PixRect& rect, int32_t k) {
    PixRect local = rect;
    pixRectOffset(&local, -rect_.left, -rect_.top);
    if (EnsureDataLayer() < 0) return 0;
    ObjectLock<DataLayer> d(dataLayer_, 0);
    if (!d || !d->AllocateStale(local)) return 0;
    ObjectLock<Layer> owner(levelSource_, 0);
    if (!owner) return 1;
    for (int32_t n = d->slotCount(); n >= 1; --n) {
        // Stale areas are kept relative to the level's own corner, so they are shifted before
        // being compared with the rect.
        PixRect area = d->slot(n).stale;
        if (pixRectIsEmpty(&area)) continue;
        pixRectOffset(&area, rect_.left, rect_.top);
        PixRect meet{};
        // The overlap only decides whether the block is done at all; its whole stale area is then
        // computed, because ClearStale below clears the slot as a whole.
        if (!pixRectIntersect(&meet, &area, &rect)) continue;
        // Level k - 1 sits at index k - 2; level 1 has none below it and reads the layer itself.
        ObjectLock<Layer> lower(k >= 2 ? owner->levels_[static_cast<size_t>(k - 2)] : 0, 0);
        if (k >= 2 && !lower) continue;  // stays stale until the level below is there
        if (lower) lower->RenderLevel(ScaleRectUp(area), k - 1);
        Layer& from = lower ? *lower.get() : *owner.get();
        if (from.bits_ == 8 && from.palette_) {
            // indices are never averaged: the general draw at 1/2, palettes, opacity and the
            // source's mask out of play
            const PixHandle mine = std::exchange(palette_, 0), theirs = std::exchange(from.palette_, 0);
            const PixHandle mask = std::exchange(from.mask_, 0);
            const int32_t kept = from.opacity_;
            auto restore = [&] {
                palette_ = mine;
                from.palette_ = theirs;
                from.mask_ = mask;
                opacity_ = from.opacity_ = kept;
            };
            // Opacity and mask are applied when the level is drawn, so putting them into its
            // pixels here would apply them twice.
            opacity_ = from.opacity_ = 255;
            try {
                CompositeLayer(this, &from, &area, 1, 2);
            } catch (...) {
                restore();
                throw;
            }
            restore();
        } else {
            ReduceLayerByHalf(*this, from, &area);
        }
        // Cleared only after the pixels are made, so an exception above leaves the area stale.
        d->ClearStale(n);
    }
    return 1;
}

void Layer::DropLevels() {
    for (int32_t k = kLevels; k >= 1; --k) {
        // The slot is emptied before the destroy, so the table never holds the handle of a
        // destroyed level.
        if (const PixHandle h = std::exchange(levels_[static_cast<size_t>(k - 1)], 0)) pixDestroyLayer(h);
    }
    if (ObjectLock<Layer> m(mask_, 1); m) m->DropLevels();
}

void Layer::MarkLevelsStale(const PixRect& picture) {
    bool any = false;
    for (const PixHandle h : levels_) any = any || h != 0;
    if (!any || pixRectIsEmpty(&picture)) return;
    int64_t l = picture.left, t = picture.top, r = picture.right, b = picture.bottom;
    for (int32_t k = 1; k <= kLevels; ++k) {
        // The sides are halved even for levels that do not exist, so each k sees the right rect:
        // 5..9 becomes 2..5, 1..3, then 0..2, the same rounding as LevelRect. In 64 bits, r + 1
        // cannot overflow.
        l >>= 1;
        t >>= 1;
        r = (r + 1) >> 1;
        b = (b + 1) >> 1;
        ObjectLock<Layer> level(levels_[static_cast<size_t>(k - 1)], 0);
        if (!level) continue;
        ObjectLock<DataLayer> d(level->dataLayer_, 0);
        if (!d) continue;
        const PixRect local{
            static_cast<int32_t>(l - level->rect_.left), static_cast<int32_t>(t - level->rect_.top),
            static_cast<int32_t>(r - level->rect_.left), static_cast<int32_t>(b - level->rect_.top)};
        d->MarkStale(local);
    }
}

}  // namespace imaging::engine
