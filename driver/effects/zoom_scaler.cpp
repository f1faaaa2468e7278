// Zoom scaler: one plane of a planar picture resampled through four-tap fixed-point filters, with
// optional luma sharpening while the source rows are read.
#include "driver/effects/zoom_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace driver::effects {

namespace {

// Resamples one luma or chroma plane with separate horizontal and vertical four-tap filters, whose
// tables are worked out ahead so that rendering only runs row kernels. SetSource, SetDestination
// and SetGeometry store settings and each end in Rebuild, which makes the four axis tables once
// all three have succeeded. ScalePlane reads source rows through ConvertRow into the shared
// rowBuffer_, filters them horizontally into a ring of four rows and combines those into each
// output row. Until built_ is true it leaves the destination untouched.
constexpr int32_t kQ15One = 32767;
constexpr int32_t kMaxSize = 65535;  // start indices are 16 bits
constexpr int32_t kMinSource = 8;    // four taps on every axis of both planes
constexpr int16_t kCoringGain = 8;
constexpr int16_t kCoringThreshold = 32;
constexpr int16_t kGainConstant = 4095;
constexpr int32_t kGainShift = 9;

bool ValidType(int32_t type) {
    return type == 3 || type == 4 || type == 6;
}

// Truncates toward zero, so 0.5 gives 16383. Only the top is capped; the negative weights of the
// cubic convolution pass through.
int16_t Q15(double value) {
    return static_cast<int16_t>(std::min<double>(std::trunc(value * kQ15One), kQ15One));
}

int16_t Q15(float value) {
    return static_cast<int16_t>(std::min<float>(std::trunc(value * static_cast<float>(kQ15One)), kQ15One));
}

uint32_t RowBytes(int32_t width) {
    // Leaves at least twice the room the 16-bit samples need: width 10 gives 48 bytes for 20 bytes
    // of samples.
    return static_cast<uint32_t>((width + 3) / 4) * 16;
}

void FillGainRow(int16_t* gains, int32_t row, int16_t value) {
    std::fill_n(gains + row * 8, 8, value);
}

}  // namespace

void ZoomTapWeights(int32_t kind, float t, int16_t (&w)[4]) {
    int16_t before = 0;
    int16_t next = 0;
    int16_t after = 0;
    const float u = 1.0f - t;
    switch (kind) {
        case kZoomNearest:
            next = t > 0.5f ? kQ15One : 0;
            break;
        case kZoomLinear:
            next = Q15(t);
            break;
        case kZoomQuadratic:
            // The spline spans three samples around the nearest one: H-1 to H+1 below 0.5, H to
            // H+2 from there on.
            if (t < 0.5f) {
                before = Q15(0.5f * (t - 0.5f) * (t - 0.5f));
                next = Q15(0.5f * (t + 0.5f) * (t + 0.5f));
            } else {
                const double ud = 1.0 - static_cast<double>(t);
                next = Q15(0.75 - ud * ud);
                after = Q15(0.5f * (t - 0.5f) * (t - 0.5f));
            }
            break;
        case kZoomCubic:
            before = Q15(u * u * u / 6.0f);
            next = Q15(2.0f / 3.0f - 0.5f * u * u * (1.0f + t));
            after = Q15(t * t * t / 6.0f);
            break;
        case kZoomCubicConvolution: {
            const auto k = [](float x) { return 2.0f - 4.0f * x + 2.5f * x * x - 0.5f * x * x * x; };
            // The outer taps go negative here: at t = 0.5 both are -2047 and next is 18431, which
            // leaves 18430 for H.
            before = Q15(k(1.0f + t));
            next = Q15(1.0f - 2.5f * u * u + 1.5f * u * u * u);
            after = Q15(k(2.0f - t));
            break;
        }
        default:  // point sampling
            break;
    }
    w[0] = before;
    // H takes what the others leave and so absorbs their truncation: linear t = 0.25 gives 8191
    // for H+1 and 24576 here.
    w[1] = static_cast<int16_t>(std::min(kQ15One - before - next - after, kQ15One));
    w[2] = next;
    w[3] = after;
}

void BuildAxisFilter(AxisFilter& f, int32_t kind, int32_t n, int32_t m, double s, float c) {
    // These fields hold the source range during the build and the output range after it, so every
    // rebuild must reset them.
    f.first = 0;
    f.last = n - 1;
    // m * s / n is the share of the source the window covers, so limit is how far, in percent, the
    // centre can move before the window leaves the picture: at zoom 2 the share is 0.5 and the
    // limit 25.
    const float limit = static_cast<float>((1.0 - m * s / n) * 50.0);
    if (c < -limit) {
        c = -limit;
    }
    if (c > limit) {
        c = limit;
    }
    // Source position of output 0: the centre less half the distance between first and last
    // output. With n = m = 100, s = 0.5 and c = 0 that is 49.5 - 24.75 = 24.75.
    const double start = (static_cast<double>(c) + 50.0) * 0.01 * (n - 1) - (m - 1) * s * 0.5;
    for (int32_t i = 0; i < m; ++i) {
        const float pos = static_cast<float>(i * s + start);
        int32_t h;
        float t;
        if (!(pos >= static_cast<float>(f.first))) {  // NaN too
            h = f.first;
            t = 0.0f;
        } else if (pos >= static_cast<float>(f.last)) {
            h = f.last - 1;
            t = 1.0f;
        } else {
            h = static_cast<int32_t>(pos);
            t = pos - static_cast<float>(h);
        }
        // H-1 or H+2 lies outside the source here, so higher kinds drop to linear, which gives
        // both zero weight.
        const bool edge = h <= f.first || h >= f.last - 1;
        int16_t w[4];
        ZoomTapWeights(edge ? std::min(kind, 2) : kind, t, w);
        // At the ends the group shifts inward and the weights move with it: h = 0 puts H in tap 0,
        // h = n - 2 gives index n - 4 and puts H in tap 2. Only a zero weight falls outside. This
        // needs n >= 4, which the minimum source size of 8 ensures for halved chroma too.
        const int32_t index = std::max(std::min(h - 1, f.last - 3), f.first);
        int16_t* taps = f.taps + 4 * i;
        std::fill_n(taps, 4, int16_t{0});
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t tap = h - 1 + j - index;
            if (tap >= 0 && tap < 4) {
                taps[tap] = w[j];
            }
        }
        f.indices[i] = static_cast<uint16_t>(index);
    }
    f.first = 0;
    f.last = m - 1;
}

ZoomScaler::ZoomScaler(const ZoomKernels& kernels) : kernels_(kernels) {
    AllocateGains();
}

ZoomScaler::~ZoomScaler() {
    Release();
}

void ZoomScaler::AllocateGains() {
    gains_ = static_cast<int16_t*>(blocks_.AddAligned(64, 16));
    if (gains_ != nullptr) {
        FillGainRow(gains_, 2, kCoringThreshold);
        FillGainRow(gains_, 3, kGainConstant);
    }
}

// Pointers into blocks_ are dropped together with the blocks, and clearing built_ stops ScalePlane
// before it could use them.
void ZoomScaler::Release() {
    blocks_.Clear();
    gains_ = nullptr;
    rowBuffer_ = nullptr;
    std::fill_n(ring_, 4, nullptr);
    for (AxisFilter& f : filters_) {
        f = AxisFilter{};
    }
    built_ = false;
}

ComponentResult ZoomScaler::SetSource(int32_t width, int32_t height, int32_t stride, int32_t type) {
    // Source and destination share type_, so the one set second must match the first. A refused
    // call changes nothing.
    if (destinationSet_ && type != type_) {
        return driver::core::kResultBadArgument;
    }
    if (!ValidType(type) || width < kMinSource || height < kMinSource || width > kMaxSize ||
        height > kMaxSize || stride < width) {
        return driver::core::kResultBadArgument;
    }
    srcWidth_ = width;
    srcHeight_ = height;
    srcStride_ = stride;
    type_ = type;
    sourceSet_ = true;
    rowBuffer_ = static_cast<int16_t*>(blocks_.Reallocate(rowBuffer_, RowBytes(width), 16));
    // Runs even after a failed allocation, because it clears built_ and so keeps ScalePlane off
    // tables made for the old size.
    Rebuild();
    return rowBuffer_ == nullptr ? driver::core::kResultOutOfMemory : driver::core::kResultDone;
}

ComponentResult ZoomScaler::SetDestination(int32_t width, int32_t height, int32_t type) {
    if (sourceSet_ && type != type_) {
        return driver::core::kResultBadArgument;
    }
    if (!ValidType(type) || width < 1 || height < 1 || width > kMaxSize || height > kMaxSize) {
        return driver::core::kResultBadArgument;
    }
    dstWidth_ = width;
    dstHeight_ = height;
    type_ = type;
    destinationSet_ = true;
    // In ZoomAxis order. Chroma sizes round up here but down in Rebuild, so the buffers are never
    // too short.
    const int32_t outputs[4] = {width, height, (width + 1) / 2, type == 3 ? (height + 1) / 2 : height};
    bool ok = true;
    for (int32_t i = 0; i < 4; ++i) {
        AxisFilter& f = filters_[i];
        const uint32_t n = static_cast<uint32_t>(outputs[i]);
        f.taps = static_cast<int16_t*>(blocks_.Reallocate(f.taps, n * 16, 16));
        f.indices = static_cast<uint16_t*>(blocks_.Reallocate(f.indices, n * 2, 64));
        ok = ok && f.taps != nullptr && f.indices != nullptr;
    }
    for (int16_t*& row : ring_) {
        row = static_cast<int16_t*>(blocks_.Reallocate(row, RowBytes(width), 16));
        ok = ok && row != nullptr;
    }
    Rebuild();
    return ok ? driver::core::kResultDone : driver::core::kResultOutOfMemory;
}

ComponentResult ZoomScaler::SetGeometry(int32_t kind, float zoom, float centreX, float centreY) {
    // The negated test also catches NaN; isnormal refuses infinity and subnormal values, since
    // Rebuild divides by zoom.
    if (!(zoom > 0.0f) || !std::isnormal(zoom) || !std::isfinite(centreX) || !std::isfinite(centreY)) {
        return driver::core::kResultBadArgument;
    }
    kind_ = kind;
    zoom_ = zoom;
    centreX_ = centreX;
    centreY_ = centreY;
    geometrySet_ = true;
    Rebuild();
    return driver::core::kResultDone;
}

ComponentResult ZoomScaler::SetSharpening(int32_t spacing, float strength) {
    // Out-of-range strengths saturate rather than wrap into the 16-bit gain lanes.
    const float bounded = std::isfinite(strength) ? std::clamp(strength, -32768.0f, 32767.0f) : 0.0f;
    // Truncation decides at the limits: 0.9 becomes 0 and turns sharpening off, 8.9 becomes 8 and
    // leaves coring off, 9 turns it on.
    const int16_t n = static_cast<int16_t>(bounded);
    if (gains_ != nullptr) {
        FillGainRow(gains_, 0, n);
    }
    if (n == 0) {
        spacing_ = 0;
    } else {
        spacing_ = spacing;
        coring_ = n > kCoringGain;
        if (coring_ && gains_ != nullptr) {
            FillGainRow(gains_, 1, kCoringGain);
        }
    }
    gainShift_ = kGainShift;
    sharpeningSet_ = true;
    return driver::core::kResultDone;
}

void ZoomScaler::Rebuild() {
    // Cleared first so that every early return below leaves the scaler not ready.
    built_ = false;
    if (!sourceSet_ || !destinationSet_ || !geometrySet_ || rowBuffer_ == nullptr || gains_ == nullptr) {
        return;
    }
    for (const AxisFilter& f : filters_) {
        if (f.taps == nullptr || f.indices == nullptr) {
            return;
        }
    }
    for (const int16_t* row : ring_) {
        if (row == nullptr) {
            return;
        }
    }
    // Source samples per output: 1920 to 1280 at zoom 1.5 gives 1.0. Chroma shares the steps, as
    // halving both sizes keeps the ratio.
    const double stepX = srcWidth_ / (dstWidth_ * static_cast<double>(zoom_));
    const double stepY = srcHeight_ / (dstHeight_ * static_cast<double>(zoom_));
    const bool halfHeight = type_ == 3;
    BuildAxisFilter(filters_[kLumaHorizontal], kind_, srcWidth_, dstWidth_, stepX, centreX_);
    BuildAxisFilter(filters_[kLumaVertical], kind_, srcHeight_, dstHeight_, stepY, centreY_);
    BuildAxisFilter(filters_[kChromaHorizontal], kind_, srcWidth_ / 2, dstWidth_ / 2, stepX, centreX_);
    BuildAxisFilter(filters_[kChromaVertical], kind_, halfHeight ? srcHeight_ / 2 : srcHeight_,
                    halfHeight ? dstHeight_ / 2 : dstHeight_, stepY, centreY_);
    // Only whole groups of columns are written: eight chroma and sixteen luma outputs.
    chromaColumns_ = 8 * ((dstWidth_ / 2) / 8);
    // Width 1000 gives 496 chroma and 992 luma columns; the rest keep ScalePlane's clearing value.
    // Widths below 16 give no columns.
    lumaColumns_ = 2 * chromaColumns_;
    filters_[kChromaHorizontal].last = chromaColumns_ - 1;
    filters_[kLumaHorizontal].last = lumaColumns_ - 1;
    built_ = true;
}

void ZoomScaler::ConvertRow(const BYTE* src, int32_t stride, int32_t row, int32_t width, int32_t height,
                            bool sharpen) {
    const BYTE* cur = src + static_cast<ptrdiff_t>(row) * stride;
    const int32_t d = spacing_ == 1 ? 1 : 2;
    // Sharpening reads the rows d above and below, so the d rows nearest the top and bottom are
    // only converted.
    if (sharpen && row >= d && row < height - d) {
        const SharpenParams p{gains_[0], gains_[8], gains_[16], coring_, kind_ == 3 || kind_ == 4, d};
        kernels_.sharpenRow(cur - static_cast<ptrdiff_t>(d) * stride, cur,
                            cur + static_cast<ptrdiff_t>(d) * stride, rowBuffer_, width, p);
    } else {
        kernels_.convertRow(cur, rowBuffer_, width);
    }
}

ComponentResult ZoomScaler::ScalePlane(const BYTE* src, BYTE* dst, int32_t dstStride, bool luma) {
    if (!built_ || src == nullptr || dst == nullptr) {
        return driver::core::kResultDone;
    }
    const bool halfHeight = type_ == 3;
    const int32_t width = luma ? srcWidth_ : srcWidth_ / 2;
    const int32_t height = luma || !halfHeight ? srcHeight_ : srcHeight_ / 2;
    const int32_t stride = luma ? srcStride_ : srcStride_ / 2;
    const int32_t outWidth = luma ? dstWidth_ : dstWidth_ / 2;
    const int32_t outHeight = luma || !halfHeight ? dstHeight_ : dstHeight_ / 2;
    const int32_t outStride = luma ? dstStride : dstStride / 2;
    const int32_t columns = luma ? lumaColumns_ : chromaColumns_;
    const AxisFilter& horizontal = filters_[luma ? kLumaHorizontal : kChromaHorizontal];
    const AxisFilter& vertical = filters_[luma ? kLumaVertical : kChromaVertical];
    const bool sharpen = luma && spacing_ != 0;

    for (int32_t y = 0; y < outHeight; ++y) {
        std::memset(dst + static_cast<ptrdiff_t>(y) * outStride, luma ? 0 : 128, outWidth);
    }

    // Copying ignores zoom, centre and tables and fills only the area both sizes share.
    if (kind_ == kZoomCopy) {
        const int32_t rows = std::min(height, outHeight);
        const int32_t bytes = std::min(width, outWidth);
        for (int32_t y = 0; y < rows; ++y) {
            BYTE* out = dst + static_cast<ptrdiff_t>(y) * outStride;
            if (sharpen) {
                ConvertRow(src, stride, y, width, height, true);
                kernels_.packRow(rowBuffer_, out, bytes);
            } else {
                std::memcpy(out, src + static_cast<ptrdiff_t>(y) * stride, bytes);
            }
        }
        return driver::core::kResultDone;
    }

    // A ring of the four newest horizontally filtered rows; each source row is filtered once.
    const auto fill = [&](int16_t* slot, int32_t row) {
        ConvertRow(src, stride, row, width, height, sharpen);
        kernels_.filterRow(rowBuffer_, horizontal.taps, horizontal.indices, slot, columns);
    };
    int16_t* ring[4] = {ring_[0], ring_[1], ring_[2], ring_[3]};
    int32_t newest = -1;
    for (int32_t y = 0; y < outHeight; ++y) {
        // Last of the four source rows needed; the index is at most height - 4, so this stays
        // inside the plane.
        const int32_t need = vertical.indices[y] + 3;
        // Refills when the ring is empty, the window moves back or no row can be reused. With rows
        // 7 to 10 held, need = 12 filters only 11 and 12, while need = 14 filters 11 to 14.
        if (newest < 0 || need < newest || need - newest >= 4) {
            for (int32_t j = 0; j < 4; ++j) {
                fill(ring[j], need - 3 + j);
            }
            newest = need;
        }
        while (newest < need) {
            // Only pointers rotate: the oldest buffer takes the newest row, and the ring stays
            // oldest first to match the order of the vertical taps.
            int16_t* oldest = ring[0];
            std::copy(ring + 1, ring + 4, ring);
            ring[3] = oldest;
            ++newest;
            fill(ring[3], newest);
        }
        // Samples enter at 16 times their value, leave the horizontal pass at about 32 times, and
        // return to about 16 here before the final shift by 4.
        kernels_.combineRows(ring, vertical.taps + 4 * y, dst + static_cast<ptrdiff_t>(y) * outStride,
                             columns);
    }
    return driver::core::kResultDone;
}

}  // namespace driver::effects
