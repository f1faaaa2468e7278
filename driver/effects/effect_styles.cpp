// Picture styles 0..9 of the live video: a row stretch, pixel styles and a ghost trail.
#include "driver/effects/effect_styles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "driver/effects/effect_style_texture.h"
#include "driver/media/pool_alloc.h"

namespace driver::effects {

using namespace driver::core;

namespace {

// Style 0 always runs the warp as this constant stretch of the middle two thirds of each row.
constexpr WarpSettings kStretchWarp{kWarpStretch, 50, 50};

// EdgeLift falls by 2 for each pixel of distance from 100, so it reaches 0 exactly at this band
// width. A wider band with the same slope would turn the lift negative.
constexpr int32_t kEdgeBand = 50;
constexpr BYTE kYellowU = 16, kYellowV = 146;
constexpr BYTE kGreenU = 103, kGreenV = 94;
// This is compared with a squared gradient, so 100 stands for a gradient of length 10.
constexpr int32_t kGlowThreshold = 100;

// Saturates, because a plain cast to BYTE would wrap: 200 + 100 must give 255, not 44.
BYTE Clamp(int32_t v) {
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

// Addressing of one picture: luma and the chroma sample of a pixel, each picture with its own stride.
struct Planes {
    // Members are initialized in declaration order, so `cw` and `ch` have to stay declared before
    // `cstride`, `cols` and `rows`, which divide by them. The pointers are borrowed from the
    // picture.
    explicit Planes(const CImageBuffer& p)
        : y(p.planeY),
          u(p.planeU),
          v(p.planeV),
          stride(p.stride),
          cw(ChromaWidthDivisor(p.pixelType)),
          ch(ChromaHeightDivisor(p.pixelType)),
          cstride(p.stride / cw),
          cols(p.width / cw),
          rows(p.height / ch) {}
    BYTE& Y(int32_t x, int32_t row) const { return y[static_cast<ptrdiff_t>(row) * stride + x]; }
    // The last column and row of an odd-sized picture share the chroma sample before them.
    ptrdiff_t C(int32_t x, int32_t row) const {
        // With 321 columns and a divisor of 2 there are 160 samples; x = 320 would give index 160
        // and is held at 159. With no chroma column or row the minimum would be -1, which is why
        // RunStyle leaves before styling such a picture.
        return static_cast<ptrdiff_t>(std::min(row / ch, rows - 1)) * cstride + std::min(x / cw, cols - 1);
    }
    BYTE& U(int32_t x, int32_t row) const { return u[C(x, row)]; }
    BYTE& V(int32_t x, int32_t row) const { return v[C(x, row)]; }
    // Every chroma sample set to (cu, cv).
    void FillChroma(BYTE cu, BYTE cv) const {
        // Goes row by row and writes `cols` bytes only, so the padding behind each row stays
        // untouched.
        for (int32_t row = 0; row < rows; ++row) {
            std::memset(u + static_cast<ptrdiff_t>(row) * cstride, cu, static_cast<size_t>(cols));
            std::memset(v + static_cast<ptrdiff_t>(row) * cstride, cv, static_cast<size_t>(cols));
        }
    }
    BYTE* y;
    BYTE* u;
    BYTE* v;
    int32_t stride;
    int32_t cw;
    int32_t ch;
    int32_t cstride;
    int32_t cols;  // chroma samples of a row
    int32_t rows;  // chroma rows
};

// Brightening of style 1 near the edges: bottom, top, right, left band, first rule that matches.
int32_t EdgeLift(int32_t x, int32_t y, int32_t W, int32_t H) {
    // The comparisons with x and W - x cut the corners diagonally, giving a corner pixel to its
    // nearer edge. In a 320 x 240 picture (10, 5) belongs to the top and gets 90, while (5, 10)
    // fails the top rule and gets 90 from the left one. The distance starts at 1 at the bottom and
    // right but at 0 at the top and left, so the peaks are 98 and 100.
    if (y > H - kEdgeBand && H - y < W - x && H - y < x) {
        return 100 - 2 * (H - y);
    }
    if (y < kEdgeBand && y < x && y < W - x) {
        return 100 - 2 * y;
    }
    if (x > W - kEdgeBand) {
        return 100 - 2 * (W - x);
    }
    if (x < kEdgeBand) {
        return 100 - 2 * x;
    }
    return 0;
}

// Shrink factor of a glass tile along one axis from its first sample `b`, the tile size and the length.
int32_t TileFactor(int32_t b, int32_t N, int32_t length) {
    // `b` is a multiple of N, so the first tile gets 0 and the second 1. A sample moves back by at
    // most N / 2 times the factor, which therefore never leads before the start of the picture.
    if (b < 2 * N) {
        return b / N;
    }
    // `h` is the largest forward offset from the tile centre. Where a factor of 2 would read past
    // the end, the largest factor that still fits is taken: for N = 16 and length 330, h is 7, and
    // the tile at 304 gets (330 - 304 - 16) / 7 = 1. A cut-off last tile gives a negative quotient
    // or 0 and ends up at 0.
    const int32_t h = N - N / 2 - 1;
    if (b + 2 * h + N > length) {
        return h > 0 ? std::max(0, (length - b - N) / h) : 0;
    }
    return 2;
}

}  // namespace

CEffectStyles::~CEffectStyles() {
    FreeHistory();
}

// Needs `width` and `height` already set. The rows are packed without padding, so RunStyle finds
// row y at y * W whatever the stride of the pictures. Since the old history goes first, a failure
// leaves none at all.
bool CEffectStyles::MakeHistory() {
    FreeHistory();
    history_ = static_cast<BYTE*>(PoolAllocZeroed(static_cast<size_t>(width) * static_cast<size_t>(height)));
    return history_ != nullptr;
}

void CEffectStyles::FreeHistory() {
    PoolFree(history_);
    // Null is the mark for "no history" that RunStyle tests, and it keeps a later call from
    // freeing the same block twice.
    history_ = nullptr;
}

ComponentResult CEffectStyles::SetFormat(const VideoFormat& format) {
    if (!StyleFormatAcceptable(format)) {
        return kResultBadArgument;
    }
    // An unchanged format returns early and so keeps the history, and a running trail is not
    // interrupted.
    const bool changed = !formatSet || format.pixelType != pixelType || format.width != width ||
                         format.height != height || format.stride != stride;
    if (!changed) {
        return kResultDone;
    }
    // The format has to be taken before MakeHistory, which sizes the buffer from the new width and
    // height.
    TakeFormat(format);
    if (!MakeHistory()) {
        // Without this a second call with the same format would count as unchanged and report
        // success with no history made.
        formatSet = false;
        return kResultOutOfMemory;
    }
    const ComponentResult warp = warp_.SetFormat(format);
    (void)Reset();  // the base Reset cannot fail
    return warp;
}

ComponentResult CEffectStyles::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdStyles) {
        return kResultNotHandled;
    }
    StyleSettings s;
    std::memcpy(&s, data, sizeof(s));
    bool historyFailed = false;
    // Setting the trail again, even with equal settings, clears it. If the trail is enabled before
    // a format is known, neither branch runs, and SetFormat makes the history later.
    if (s.style == kStyleGhostTrail && formatSet && s.enabled == 1) {
        historyFailed = !MakeHistory();  // the trail restarts from black
    } else if (s.style != kStyleGhostTrail || s.enabled == 0) {
        FreeHistory();
    }
    // The settings are kept even when the history could not be made.
    settings_ = s;
    configured = true;
    // A local copy is needed because SetProperty takes a pointer to non-const data. The warp gets
    // its stretch whichever style was chosen, so a later change to style 0 finds it ready.
    WarpSettings stretch = kStretchWarp;
    const ComponentResult warp = warp_.SetProperty(kIdWarpSettings, &stretch);
    // Without its history the trail passes pictures through; the caller learns why.
    return historyFailed ? kResultOutOfMemory : warp;
}

ComponentResult CEffectStyles::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdStyles) {
        return kResultNotHandled;
    }
    std::memcpy(data, &settings_, sizeof(settings_));
    return kResultDone;
}

// Accepts any id and writes nothing; only a null pointer is refused.
ComponentResult CEffectStyles::GetData(uint32_t, void* data, int32_t) {
    return data == nullptr ? kResultBadArgument : kResultDone;
}

ComponentResult CEffectStyles::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

ComponentResult CEffectStyles::Process(const FrameList& frames, CImageBuffer& out) {
    ComponentResult r = CVideoComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    const CImageBuffer& in = *frames.images[0];
    // Intensity works as a switch only: any value above 0 gives the full style.
    if (settings_.enabled == 0 || settings_.intensity <= 0) {
        out = in;  // the output refers to the input's planes
    } else if (settings_.style == kStyleStretch) {
        FrameList copy = frames;
        // The copy refers to the same planes as `frames`, so it must not count as their owner.
        copy.ownsPlanes = false;
        (void)warp_.Begin(copy);  // its checks are those Process repeats
        r = warp_.Process(copy, out);
    } else if (settings_.style > kStyleStretch && settings_.style < kStyleCount) {
        RunStyle(in, out);
    }
    // Counted down on every path past the base check, also when the warp reports an error.
    --outputsDue;
    return r;
}

void CEffectStyles::RunStyle(const CImageBuffer& in, CImageBuffer& out) {
    const Planes s(in);
    const Planes d(out);
    const int32_t W = width;
    const int32_t H = height;
    // Planes::C would yield a negative index here.
    if (s.cols < 1 || s.rows < 1) {
        (void)CImageBuffer::Assign(&out, &in);  // no chroma sample to style
        return;
    }
    switch (settings_.style) {
        case kStyleYellowEdges:
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x < W; ++x) {
                    // The lift goes up to 100, so any luma above 155 may need the clamp.
                    d.Y(x, y) = Clamp(s.Y(x, y) + EdgeLift(x, y, W, H));
                }
            }
            d.FillChroma(kYellowU, kYellowV);
            break;
        case kStyleNegative:
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x < W; ++x) {
                    d.Y(x, y) = static_cast<BYTE>(255 - s.Y(x, y));
                }
            }
            // Walks the chroma samples directly, each once, with separate offsets because the two
            // pictures may differ in stride.
            for (int32_t row = 0; row < s.rows; ++row) {
                for (int32_t col = 0; col < s.cols; ++col) {
                    const ptrdiff_t i = static_cast<ptrdiff_t>(row) * s.cstride + col;
                    const ptrdiff_t o = static_cast<ptrdiff_t>(row) * d.cstride + col;
                    d.u[o] = static_cast<BYTE>(255 - s.u[i]);
                    d.v[o] = static_cast<BYTE>(255 - s.v[i]);
                }
            }
            break;
        case kStyleTexture:
            for (int32_t y = 0; y < H; ++y) {
                const uint8_t* tile = kTextureTile[y % kTextureTileSize];
                for (int32_t x = 0; x < W; ++x) {
                    // A tile value equal to the median leaves the luma unchanged; others darken or
                    // brighten it around that point.
                    d.Y(x, y) = Clamp(s.Y(x, y) + tile[x % kTextureTileSize] - kTextureTileMedian);
                }
            }
            (void)CImageBuffer::CopyChroma(&out, &in);  // shapes were checked by the prologue
            break;
        case kStyleGlowingEdges:
            // The outermost rows and columns are left out because the gradient reads all four
            // neighbours.
            for (int32_t y = 1; y + 1 < H; ++y) {
                for (int32_t x = 1; x + 1 < W; ++x) {
                    const int32_t c = s.Y(x, y);
                    // A second difference: it is 0 on flat areas and on even ramps (10, 20, 30
                    // gives 40 - 10 - 30) and grows at lines and steps. With gy = 0, gx = 10 gives
                    // 100 and turns black, while gx = 11 gives 121 and is drawn.
                    const int32_t gx = 2 * c - s.Y(x - 1, y) - s.Y(x + 1, y);
                    const int32_t gy = 2 * c - s.Y(x, y - 1) - s.Y(x, y + 1);
                    const int32_t m = std::min(gx * gx + gy * gy, 255);
                    if (m <= kGlowThreshold) {
                        d.Y(x, y) = 0;
                        d.U(x, y) = 128;
                        d.V(x, y) = 128;
                    } else {
                        d.Y(x, y) = static_cast<BYTE>(m);
                        // Chroma is pushed to its extremes, with 128 itself going to 0. Where
                        // several pixels share a sample, the last one visited decides.
                        d.U(x, y) = s.U(x, y) > 128 ? 255 : 0;
                        d.V(x, y) = s.V(x, y) > 128 ? 255 : 0;
                    }
                }
            }
            break;
        case kStyleGlassTiles: {
            const int32_t N = W / 20;
            // Below 3 the offset `h` in TileFactor is 0, and N = 0 would make the tile loops
            // endless.
            if (N < 3) {
                (void)CImageBuffer::Assign(&out, &in);  // too narrow for tiles
                break;
            }
            for (int32_t by = 0; by < H; by += N) {
                const int32_t kv = TileFactor(by, N, H);
                for (int32_t bx = 0; bx < W; bx += N) {
                    // One factor for both axes keeps the picture inside the tile in proportion.
                    const int32_t k = std::min(TileFactor(bx, N, W), kv);
                    for (int32_t y = by; y < std::min(by + N, H); ++y) {
                        // Steps of 1 + k source pixels shrink the picture around the tile centre:
                        // for N = 16, k = 2 and y = 37 the offset is 5 - 8 = -3 and the source row
                        // 31. The clamp matters in very low pictures, where the second tile, whose
                        // factor is not fitted to the length, can reach past the bottom.
                        const int32_t sy = std::clamp(y + (y % N - N / 2) * k, 0, H - 1);
                        for (int32_t x = bx; x < std::min(bx + N, W); ++x) {
                            const int32_t sx = std::clamp(x + (x % N - N / 2) * k, 0, W - 1);
                            d.Y(x, y) = s.Y(sx, sy);
                            d.U(x, y) = s.U(sx, sy);
                            d.V(x, y) = s.V(sx, sy);
                        }
                    }
                }
            }
            break;
        }
        case kStyleRelief:
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x + 1 < W; ++x) {
                    // Flat areas become 128; a drop from 100 to 90 towards the right gives 148.
                    d.Y(x, y) = Clamp(2 * (s.Y(x, y) - s.Y(x + 1, y)) + 128);
                }
                // The last column has no right neighbour and keeps its own luma.
                d.Y(W - 1, y) = s.Y(W - 1, y);
            }
            (void)CImageBuffer::ClearChroma(&out);
            break;
        case kStyleSpindle:
            for (int32_t y = 0; y < H; ++y) {
                // The black margin on each side runs from W / 2 in the top row to 0 at half height
                // and back. For W = 320 it is 160 at y = 0 and 80 a quarter of the way down.
                const int32_t r =
                    static_cast<int32_t>((std::cos(2.0 * std::numbers::pi * y / H) + 1.0) * W) >> 2;
                const int32_t mid = W >> 1;
                for (int32_t x = 0; x < W; ++x) {
                    // The strict bounds leave at least one column between the margins, so `span`
                    // is 2 or more and can divide.
                    if (r < x && x < W - r) {
                        const int32_t span = W - 2 * r;
                        // Squeezes the whole row into the span: with W = 320 and r = 80, x = 100
                        // reads around 160 - 60 * 320 / 160 = 40.
                        const int32_t c = std::clamp(mid + ((x - mid) * W) / span, 0, W - 1);
                        // Averages roughly as many source pixels as are squeezed into one, here 3
                        // for a span of 160 and 1 for the full width. At the row ends the edge
                        // pixel is repeated, so the divisor stays right.
                        const int32_t half = (W / span) / 2;
                        int32_t sum = 0;
                        for (int32_t l = c - half; l <= c + half; ++l) {
                            sum += s.Y(std::clamp(l, 0, W - 1), y);
                        }
                        d.Y(x, y) = static_cast<BYTE>(sum / (2 * half + 1));
                        d.U(x, y) = s.U(c, y);
                        d.V(x, y) = s.V(c, y);
                    } else {
                        d.Y(x, y) = 0;
                        d.U(x, y) = 128;
                        d.V(x, y) = 128;
                    }
                }
            }
            break;
        case kStyleGhostTrail:
            if (history_ == nullptr) {
                (void)CImageBuffer::Assign(&out, &in);  // no history to trail with
                break;
            }
            for (int32_t y = 0; y < H; ++y) {
                BYTE* h = history_ + static_cast<ptrdiff_t>(y) * W;
                for (int32_t x = 0; x < W; ++x) {
                    // The new frame counts a quarter. From black, a steady luma of 200 gives 50,
                    // 87, 115 and so on; because the shift drops the remainder it settles at 197.
                    h[x] = static_cast<BYTE>((3 * h[x] + s.Y(x, y)) >> 2);
                    d.Y(x, y) = h[x];
                }
            }
            (void)CImageBuffer::CopyChroma(&out, &in);
            break;
        case kStyleThreeByThree: {
            const int32_t tw = W / 3;
            const int32_t th = H / 3;
            if (tw < 1 || th < 1) {
                (void)CImageBuffer::Assign(&out, &in);  // too small to repeat
                break;
            }
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x < W; ++x) {
                    // Takes every third pixel, and 3 * (tw - 1) stays inside the row. If W is no
                    // multiple of 3 a further copy begins at the right edge: for W = 320, tw is
                    // 106 and columns 318 and 319 start again at source 0.
                    d.Y(x, y) = s.Y(3 * (x % tw), 3 * (y % th));
                }
            }
            d.FillChroma(kGreenU, kGreenV);
            break;
        }
        default:
            break;
    }
}

}  // namespace driver::effects
