// Lanczos-3 resampling, separable, in floating point: rows first, then columns.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/qwikit/dib_ops.h"

namespace platform::qwikit {
namespace {

constexpr double kSupport = 3.0;

double Sinc(double x) {
    if (x == 0.0) return 1.0;
    const double p = std::numbers::pi * x;
    return std::sin(p) / p;
}

double Lanczos3(double x) {
    x = std::fabs(x);
    return x < kSupport ? Sinc(x) * Sinc(x / kSupport) : 0.0;
}

// Taps of one output coordinate: the first source index and normalised weights.
struct Taps {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<float> weights;  // `width` per output, padded with zeros
    int width = 0;
};

// Pixel centres map as (x + 0.5) / factor; a downscale widens the filter by 1 / factor and the window is
// clipped to the picture, then normalised, the way common image tools do it.
Taps MakeTaps(int src, int dst) {
    Taps t;
    const double factor = static_cast<double>(dst) / src;
    const double scale = std::max(1.0 / factor, 1.0);
    const double support = kSupport * scale;
    t.width = static_cast<int>(std::ceil(support * 2)) + 2;
    t.start.resize(dst);
    t.count.resize(dst);
    t.weights.assign(static_cast<size_t>(dst) * t.width, 0.0f);
    for (int x = 0; x < dst; ++x) {
        const double centre = (x + 0.5) / factor;
        const int start = std::max(static_cast<int>(centre - support + 0.5), 0);
        const int stop = std::min(static_cast<int>(centre + support + 0.5), src);
        const int n = std::max(std::min(stop - start, t.width), 1);
        std::vector<double> w(n);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            w[i] = Lanczos3((start + i - centre + 0.5) / scale);
            sum += w[i];
        }
        for (int i = 0; i < n; ++i) {
            t.weights[static_cast<size_t>(x) * t.width + i] =
                static_cast<float>(sum != 0 ? w[i] / sum : (i == 0));
        }
        t.start[x] = std::min(start, src - 1);
        t.count[x] = start + n <= src ? n : src - start;
    }
    return t;
}

uint8_t ToByte(float v) {
    const float r = std::floor(v + 0.5f);
    return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

}  // namespace

std::optional<Dib> Resample(const DibView& in, int width, int height) {
    if (width <= 0 || height <= 0 || int64_t{width} * height > PixelLimit()) return std::nullopt;
    // Work on 8-bit grey, 24-bit or 32-bit data; other depths go through 24 bits first.
    std::optional<Dib> converted;
    const bool direct =
        in.header().biCompression == kBiRgb && (in.bitCount() == 24 || in.bitCount() == 32 || in.isGray());
    if (!direct) converted = AnyToTrueColor(in);
    const DibView view = converted ? converted->view() : in;
    const int ch = view.bitCount() / 8;
    auto out = Dib::Create(width, height, view.bitCount());
    if (!out) return std::nullopt;
    if (ch == 1) out->setGrayPalette();
    out->header().biXPelsPerMeter = view.header().biXPelsPerMeter;
    out->header().biYPelsPerMeter = view.header().biYPelsPerMeter;

    const int sw = view.width(), sh = view.height();
    const Taps tx = MakeTaps(sw, width), ty = MakeTaps(sh, height);
    // Only the source rows some output row needs are filtered horizontally.
    const int rowLo = ty.start.front();
    const int rowHi = std::min(sh, ty.start.back() + ty.count.back());
    const size_t rowFloats = static_cast<size_t>(width) * ch;
    std::vector<float> tmp(static_cast<size_t>(rowHi - rowLo) * rowFloats);
    for (int y = rowLo; y < rowHi; ++y) {
        const uint8_t* s = view.row(y);
        float* o = tmp.data() + static_cast<size_t>(y - rowLo) * rowFloats;
        for (int x = 0; x < width; ++x) {
            const float* w = tx.weights.data() + static_cast<size_t>(x) * tx.width;
            const uint8_t* p = s + static_cast<size_t>(tx.start[x]) * ch;
            float acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < tx.count[x]; ++i) {
                for (int c = 0; c < ch; ++c) acc[c] += w[i] * p[i * ch + c];
            }
            for (int c = 0; c < ch; ++c) o[x * ch + c] = acc[c];
        }
    }
    std::vector<float> acc(rowFloats);
    for (int y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = ty.weights.data() + static_cast<size_t>(y) * ty.width;
        for (int i = 0; i < ty.count[y]; ++i) {
            const float* r = tmp.data() + static_cast<size_t>(ty.start[y] + i - rowLo) * rowFloats;
            const float wi = w[i];
            for (size_t k = 0; k < rowFloats; ++k) acc[k] += wi * r[k];
        }
        uint8_t* o = out->row(y);
        for (size_t k = 0; k < rowFloats; ++k) o[k] = ToByte(acc[k]);
    }
    return out;
}

}  // namespace platform::qwikit
