// Row warps: horizontal zooms that vary down the picture, cosine row picking, and half-row mirrors.
#include "driver/effects/effect_style_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace driver::effects {

using namespace driver::core;

namespace {

constexpr int32_t kMinRowWidth = 32;  // zoom rows never show fewer source samples

// Rows of one plane: base pointer, width and height in samples, stride in bytes.
struct PlaneView {
    BYTE* base;
    int32_t width;
    int32_t height;
    int32_t stride;
    BYTE* row(int32_t y) const { return base + static_cast<ptrdiff_t>(y) * stride; }
};

// Sizes and stride are divided alike for chroma: a 1280 x 720 picture in 4:2:0 gives 640 x 360
// with stride 640. The chroma flag must be set for planes 1 and 2.
PlaneView View(const CImageBuffer& picture, int32_t plane, bool chroma) {
    const int32_t cw = chroma ? ChromaWidthDivisor(picture.pixelType) : 1;
    const int32_t ch = chroma ? ChromaHeightDivisor(picture.pixelType) : 1;
    BYTE* base = plane == 0 ? picture.planeY : plane == 1 ? picture.planeV : picture.planeU;
    return PlaneView{base, picture.width / cw, picture.height / ch, picture.stride / cw};
}

}  // namespace

bool StyleFormatAcceptable(const VideoFormat& format) {
    return format.width > 0 && format.height > 0 && format.stride >= format.width &&
           format.rateDenominator > 0 && format.rateNumerator >= 0 &&
           (format.pixelType == PixelPlanar420 || format.pixelType == PixelPlanar422 ||
            format.pixelType == PixelPlanar444);
}

ComponentResult CEffectStyleWarp::SetFormat(const VideoFormat& format) {
    // Checked before TakeFormat, so a refused format leaves the current one in place.
    if (!StyleFormatAcceptable(format)) {
        return kResultBadArgument;
    }
    TakeFormat(format);
    return kResultDone;
}

ComponentResult CEffectStyleWarp::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdWarpSettings) {
        return kResultNotHandled;
    }
    // Copied to a local and checked first, so refused settings change nothing. The phase has no
    // range check.
    WarpSettings s;
    std::memcpy(&s, data, sizeof(s));
    if (s.mode < kWarpNone || s.mode > kWarpSkip || s.amount < 0 || s.amount > 50) {
        return kResultBadArgument;
    }
    settings_ = s;
    configured = true;
    return kResultDone;
}

ComponentResult CEffectStyleWarp::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdWarpSettings) {
        return kResultNotHandled;
    }
    std::memcpy(data, &settings_, sizeof(settings_));
    return kResultDone;
}

ComponentResult CEffectStyleWarp::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

ComponentResult CEffectStyleWarp::Process(const FrameList& frames, CImageBuffer& out) {
    const ComponentResult r = CVideoComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    const CImageBuffer& in = *frames.images[0];
    // An amount of 0 copies the picture in every mode, even for the mirrors and cosine rows, which
    // do not use the amount otherwise.
    if (settings_.mode > 0 && settings_.amount > 0) {
        WarpPlane(in, out, 0);
        WarpPlane(in, out, 1);
        WarpPlane(in, out, 2);
    } else {
        (void)CImageBuffer::Assign(&out, &in);  // shapes were checked by the prologue
    }
    --outputsDue;
    return r;
}

// Sizes come from the input plane and are used for the output as well, so both pictures must have
// the same shape. A null plane or kWarpSkip leaves the output plane untouched.
void CEffectStyleWarp::WarpPlane(const CImageBuffer& in, CImageBuffer& out, int32_t plane) const {
    const bool chroma = plane != 0;
    const PlaneView src = View(in, plane, chroma);
    const PlaneView dst = View(out, plane, chroma);
    if (src.base == nullptr || dst.base == nullptr || settings_.mode == kWarpSkip) {
        return;
    }
    const int32_t W = src.width;
    const int32_t H = src.height;
    if (W <= 0 || H <= 0) {
        return;
    }
    // Phase 50 is half a turn, 100 a full one.
    const double phi = settings_.phase * std::numbers::pi / 50.0;
    // The swing of the wave and the bulge in samples: a luma width of 1280 at amount 50 gives 160.
    float m = static_cast<float>(in.width * settings_.amount) / 400.0f;
    if (chroma) {
        m /= 2.0f;
    }
    const int32_t amount = settings_.amount;
    for (int32_t y = 0; y < H; ++y) {
        const BYTE* inRow = src.row(y);
        BYTE* outRow = dst.row(y);
        switch (settings_.mode) {
            case kWarpWave:
            case kWarpRamp:
            case kWarpStretch:
            case kWarpBulge: {
                // E is the number of source samples this row spreads over its full width; a
                // smaller E means a stronger zoom.
                int32_t E = W;
                if (settings_.mode == kWarpWave) {
                    const int32_t sixth = std::max(H / 6, 1);  // planes of fewer than six rows
                    // One wave takes two sixths of the height, so three fit down the picture. With
                    // W 1280, H 720, m 160 and phase 0, row 60 gives 1280 - 160 - 160 = 960 and
                    // row 180 gives 1280.
                    E = W - static_cast<int32_t>(std::sin(std::numbers::pi * y / sixth + phi) * m) -
                        static_cast<int32_t>(m);
                } else if (settings_.mode == kWarpRamp) {
                    // Below phase 50 the amount plays no part: E grows from W / 2 at the top to
                    // nearly W at the bottom. From 50 on E shrinks downwards; at W 1280, H 720 and
                    // amount 50, row 360 gives 1280 - 266 = 1014.
                    if (settings_.phase < 50) {
                        E = ((y * W) / H + W) / 2;
                    } else {
                        E = W - static_cast<int32_t>(static_cast<float>(y * W * amount) /
                                                     static_cast<float>(H * 120));
                    }
                } else if (settings_.mode == kWarpStretch) {
                    // The same for each row: W 1280 and amount 30 give 1024.
                    E = W - (W * amount) / 150;
                } else {
                    // Takes away between 0 and 4 * m samples; with m 160 and phase 0, the top row
                    // has 960 left and the middle row 640.
                    E = W - static_cast<int32_t>((std::sin(std::numbers::pi * y / H + phi) + 1.0) * m * 2.0);
                }
                // A plane narrower than the floor ends up with a negative offset: nothing is written.
                E = std::max(std::min(E, W), kMinRowWidth);
                // Positions count in sixteenths of a sample. off is half of the dropped samples,
                // which centres the cut, and S works out as 16 * (E - 1). With W 1280 and E 960,
                // off is 2560, so the row starts at sample 160 and ends just short of 1119.
                const int32_t off = 8 * (W - E);
                const int64_t S = 16 * static_cast<int64_t>(W) - 2 * off - 16;
                for (int32_t x = 0; x < W; ++x) {
                    const int64_t p = (x * S) / W + off;
                    if (p < 0 || p >= 16 * static_cast<int64_t>(W)) {
                        return;  // ends the plane
                    }
                    const int32_t i = static_cast<int32_t>(p / 16);
                    const int32_t f = static_cast<int32_t>(p % 16);
                    // The last column has no right neighbour and is blended with itself.
                    const int32_t next = std::min(i + 1, W - 1);
                    // f runs from 0 to 15 and the weights add up to 15, so f = 15 takes the next
                    // sample alone. Samples 100 and 160 at f = 5 give (1000 + 800) / 15 = 120.
                    outRow[x] = static_cast<BYTE>(((15 - f) * inRow[i] + f * inRow[next]) / 15);
                }
                break;
            }
            case kWarpCosineRows: {
                // With H 720 and phase 0, row 180 shows source row 105 and row 360 shows itself,
                // so rows near the top and bottom are repeated and those in the middle skipped. A
                // cosine of -1 gives H, one past the last row, hence the clamp.
                const double pos = (1.0 - std::cos(std::numbers::pi * y / H + phi)) * H * 0.5;
                const int32_t row = std::clamp(static_cast<int32_t>(pos), 0, H - 1);
                std::memcpy(outRow, src.row(row), static_cast<size_t>(W));
                break;
            }
            case kWarpMirrorLeft: {
                // For W = 8 the output takes input columns 0 1 2 3 3 2 1 0.
                const int32_t half = W / 2;
                for (int32_t j = 0; j < half; ++j) {
                    outRow[j] = inRow[j];
                    outRow[half + j] = inRow[half - 1 - j];
                }
                break;
            }
            case kWarpMirrorRight: {
                // For W = 8 the output takes input columns 7 6 5 4 4 5 6 7.
                const int32_t half = W / 2;
                for (int32_t j = 0; j < half; ++j) {
                    outRow[j] = inRow[W - 1 - j];
                    outRow[half + j] = inRow[half + j];
                }
                break;
            }
            // Process never passes mode 0 here, but WarpPlane is public: a direct call with it
            // writes nothing.
            default:
                return;
        }
    }
}

}  // namespace driver::effects
