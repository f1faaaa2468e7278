// Drawing a layer into another at a zoom: the clip to the layer's scaled rect, the render
// procedure's layer, the float on top.
#include <cmath>

#include "imaging/engine/composite.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/layer_transform.h"
#include "imaging/engine/rect_mask.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

int32_t Saturate(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

void Layer::DropRendered() {
    if (rendered_) {
        pixDestroyLayer(rendered_);
        rendered_ = 0;
    }
    renderedNum_ = renderedDen_ = 0;
    if (ObjectLock<Layer> f(floatLayer_, 0); f) {
        f->DropRendered();
    }
}

int32_t Layer::Draw(Layer& dest, const PixRect& destRect, int32_t num, int32_t den, int32_t quality) {
    if (num <= 0 || den <= 0) return 0;
    PixRect R = destRect;
    int32_t extend = 0;
    GetPropertyOrBag(PIX_LAYER_EXTEND, &extend, sizeof(extend), nullptr);
    if (!extend) {
        const double z = static_cast<double>(num) / den;
        const double l = std::floor(rect_.left * z), t = std::floor(rect_.top * z);
        const PixRect Z{Saturate(l), Saturate(t), Saturate(l + std::ceil(width() * z)),
                        Saturate(t + std::ceil(height() * z))};
        if (!pixRectIntersect(&R, &Z, &destRect)) return 1;
    }
    if (const LayerRenderRecord* record = renderRecord()) {
        if (!rendered_) {
            if (!record->proc) return 0;
            PixHandle made = 0;
            if (record->partFlag == 0) {
                made = record->proc(handle(), record->user);
            } else {
                // a copy of the part the destination shows, in picture coordinates
                const PixRect d = dest.rect();
                const PixRect shown{static_cast<int32_t>(int64_t{d.left} * den / num),
                                    static_cast<int32_t>(int64_t{d.top} * den / num),
                                    static_cast<int32_t>(int64_t{d.right} * den / num + 1),
                                    static_cast<int32_t>(int64_t{d.bottom} * den / num + 1)};
                PixRect part{};
                if (!pixRectIntersect(&part, &shown, &rect_)) return 0;
                Layer* copy = Clone(0);
                if (!copy) return 0;
                const PixHandle h = copy->handle();
                const bool placed = copy->SetProperty(PIX_LAYER_RECT, &part, sizeof(part), 0) > 0;
                copy->Release(1);
                const PixPoint at{part.left, part.top};
                if (placed && pixCopyLayer(h, handle(), &at, &part) == 0)
                    made = record->proc(h, record->user);
                pixDestroyLayer(h);
            }
            if (!made) return 0;
            rendered_ = made;
            renderedNum_ = num;
            renderedDen_ = den;
        }
        ObjectLock<Layer> r(rendered_, 0);
        return r ? CompositeLayer(&dest, r.get(), &R, renderedNum_, renderedDen_) : 0;
    }
    const bool indexed = bits_ == 8 && palette_ != 0;
    // A scaled copy would leave the extra mask behind: such a layer is sampled through it instead.
    const bool extra = tag() == kTagLayerExtraMask && extraMask_;
    // Zooms below 1/2 draw from the highest ready level of those the zoom asks for, a masked
    // layer's through its mask's level.
    PixHandle levelHandle = 0, maskLevelHandle = 0;
    int32_t srcNum = num;
    int32_t k = 0, kNum = 0;
    if (ChooseLevel(num, den, k, kNum) && UsesLevels()) {
        if (k > kLevels) k = kLevels;
        const double s = std::ldexp(static_cast<double>(num), k) / den;  // level units to destination
        const PixRect around{
            Saturate(std::floor(destRect.left / s) - 1), Saturate(std::floor(destRect.top / s) - 1),
            Saturate(std::ceil(destRect.right / s) + 1), Saturate(std::ceil(destRect.bottom / s) + 1)};
        PrepareLevel(around, k);
        if (const int32_t j = ReadyLevels(k); j > 0) {
            levelHandle = GetLevel(j);
            srcNum = num << j;
            if (ObjectLock<Layer> m(mask_, 0); m) maskLevelHandle = m->levels_[static_cast<size_t>(j - 1)];
        }
    }
    ObjectLock<Layer> level(levelHandle, 0);
    if (!level) maskLevelHandle = 0;
    Layer& source = level ? *level.get() : *this;
    // the mask's level (its own table's) is lent to the layer's level for the draw
    struct LentMask {
        Layer* to;
        ~LentMask() {
            if (to) to->mask_ = 0;
        }
    } lent{maskLevelHandle ? level.get() : nullptr};
    if (lent.to) lent.to->mask_ = maskLevelHandle;
    if (quality && srcNum != den && !indexed && !extra) {
        // A resampled copy over R drawn pixel for pixel; none leaves the layer itself undrawn.
        const double z = static_cast<double>(srcNum) / den;
        const double m[9] = {z, 0, 0, 0, z, 0, 0, 0, 1};
        AxisAlignedTransform scale(m);
        int32_t error = 0;
        const PixHandle copy = scale.TransformLayer(source.handle(), &R, 1, 0, &error);
        if (copy) {
            {
                ObjectLock<Layer> c(copy, 0);
                if (c) CompositeLayer(&dest, c.get(), &R, 1, 1);
            }
            pixDestroyLayer(copy);
        }
    } else {
        CompositeLayer(&dest, &source, &R, srcNum, den);
    }
    if (ObjectLock<Layer> f(floatLayer_, 0); f) {
        f->Draw(dest, destRect, num, den, quality);
    }
    return 1;
}

int32_t Layer::DrawShape(Layer& dest, const PixRect& destRect, int32_t num, int32_t den) {
    ObjectLock<Layer> m(mask_, 0);
    double matrix[9];
    if (!m || !m->shape() || !m->GetShapeMatrix(matrix)) return 0;
    {
        // the shape's rows over the layer's rect (the pipeline reads its coverage from them)
        ObjectLock<RectMask> s(m->shape(), 1);
        if (!s || !s->Rasterize(matrix, &rect_)) return 0;
    }
    CompositeLayer(&dest, this, &destRect, num, den);
    return 1;
}

}  // namespace imaging::engine
