// Background segmenter: a soft foreground mask of each frame against a learnt still background.
#include "driver/effects/background_segmenter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/media/effect_properties.h"
#include "driver/media/pool_alloc.h"

namespace driver::effects {

using driver::core::kIdMaskPicture;
using driver::core::kResultBadArgument;
using driver::core::kResultDone;
using driver::core::kResultNotHandled;
using driver::core::kResultOutOfMemory;
using driver::core::PixelLuma;
using driver::core::PixelPlanar420;
using driver::core::PoolAllocZeroed;
using driver::core::PoolFree;

namespace {

// Passed to the block motion detector, which compares the frame with the one before it; the
// background plays no part at this threshold.
constexpr int32_t kMotionThreshold = 70;
// Cap of the per-block counter: however long a block was flagged, 100 unflagged updates bring it
// back to 0 and into the gain estimate.
constexpr BYTE kMaxStability = 100;
// Least luma sum on both sides before a ratio is taken from them. One row pair of 16 pixels at
// luma 32 already gives 512.
constexpr int64_t kMinGainSum = 500;
constexpr float kMinGain = 0.7f;
constexpr float kMaxGain = 1.4f;
// Shifts the decision by 20 either way, so a pixel keeps its side while its difference stays
// within a band of 40 around the threshold.
constexpr int32_t kHysteresis = 20;
constexpr int32_t kLastLabel = 65535;  // a new label reaching it stops the clean-up
constexpr BYTE kEdge = 128;

template <typename T>
T* Zeroed(size_t count) {
    return static_cast<T*>(PoolAllocZeroed(count * sizeof(T)));
}

// Smallest region kept at half resolution.
int32_t RegionLimit(int32_t w, int32_t h) {
    // Takes the half-size dimensions: a 320 x 240 frame arrives as 160 x 120 and gets 100, 640 x
    // 480 gets 400, and a mixed case such as 320 x 180 gets 200.
    if (w < 320 && h < 240) return 100;
    if (w >= 320 && h >= 240) return 400;
    return 200;
}

}  // namespace

CBackgroundSegmenter::~CBackgroundSegmenter() {
    Free();
    // Released apart from Free(), because Allocate() keeps the block map when it replaces the
    // other buffers.
    FreeBlockMap(&blockMap_);
}

// Forgets the last mask and the motion counters, so the next gain estimate starts with each block
// quiet and on the background side. The null tests allow a call before Allocate().
ComponentResult CBackgroundSegmenter::Reset() {
    const size_t half = static_cast<size_t>(halfWidth_) * halfHeight_;
    if (clean_ != nullptr) std::memset(clean_, 0, half);
    if (stability_ != nullptr) std::memset(stability_, 0, static_cast<size_t>(height / 8) * (width / 8));
    if (blockMap_.rowTable != nullptr) ClearBlockMap(&blockMap_);
    return CVideoComponent::Reset();
}

ComponentResult CBackgroundSegmenter::SetFormat(const VideoFormat& format) {
    const ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    // An odd last row or column has no half-size pixel. Allocate() sizes the buffers from these
    // values, so it has to follow a format change.
    halfHeight_ = height / 2;
    halfWidth_ = width / 2;
    return kResultDone;
}

ComponentResult CBackgroundSegmenter::GetData(uint32_t id, void* data, int32_t) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    if (id != kIdMaskPicture) {
        return kResultNotHandled;
    }
    CImageBuffer* mask = &mask_;
    // Hands out the address of mask_, not its pixels: data needs room for one pointer, and the
    // picture stays owned here.
    std::memcpy(data, &mask, sizeof(mask));
    return kResultDone;
}

ComponentResult CBackgroundSegmenter::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

ComponentResult CBackgroundSegmenter::Allocate() {
    if (!formatSet || width > kSegmenterMaxWidth || height > kSegmenterMaxHeight) {
        return kResultBadArgument;
    }
    ComponentResult r = regions_.Allocate(width, height, stride, pixelType);
    if (r != kResultDone) {
        return r;
    }
    // Allocated once at the largest supported size, so later formats reuse it.
    if (blockMap_.rowTable == nullptr) {
        r = driver::effects::AllocateBlockMap(&blockMap_, kSegmenterMaxWidth, kSegmenterMaxHeight);
        if (r != kResultDone) {
            return kResultOutOfMemory;
        }
    }
    Free();
    const size_t full = static_cast<size_t>(width) * height;
    const size_t half = static_cast<size_t>(halfWidth_) * halfHeight_;
    upscale_ = Zeroed<BYTE>(full);
    raw_ = Zeroed<BYTE>(half);
    clean_ = Zeroed<BYTE>(half);
    // A frame under 8 pixels in either direction has no blocks; the minimum of 1 avoids asking for
    // an empty buffer.
    stability_ = Zeroed<BYTE>(std::max<size_t>(1, static_cast<size_t>(height / 8) * (width / 8)));
    labels_ = Zeroed<int32_t>(half);
    if (upscale_ == nullptr || raw_ == nullptr || clean_ == nullptr || stability_ == nullptr ||
        labels_ == nullptr ||
        CImageBuffer::InitAllocate(&mask_, PixelLuma, width, height, width) != kResultDone) {
        Free();
        return kResultOutOfMemory;
    }
    return Reset();
}

// Clears each pointer after freeing it, since Reset() and Segment() take null to mean not
// allocated. The block map must stay out of here: Allocate() sets it up before calling this.
void CBackgroundSegmenter::Free() {
    for (BYTE** p : {&upscale_, &raw_, &clean_, &stability_}) {
        PoolFree(*p);
        *p = nullptr;
    }
    PoolFree(labels_);
    labels_ = nullptr;
    CImageBuffer::Release(&mask_);
}

// The order of steps matters. The gain estimate needs the fresh motion counters and the previous
// frame's clean_, which Erode() then overwrites. Decide() needs the new gain and the previous
// raw_. Small regions go before edges are marked, because flipping expects only 0 and 255. If the
// labels run out, RemoveSmallRegions() has not yet touched clean_, so its result can be ignored
// and the eroded mask is used.
ComponentResult CBackgroundSegmenter::Segment(const FrameList& frames, const CImageBuffer& background,
                                              int32_t threshold) {
    if (frames.count < 1 || frames.images[0] == nullptr) {
        return kResultBadArgument;
    }
    const CImageBuffer& frame = *frames.images[0];
    if (frame.planeY == nullptr || frame.planeU == nullptr || frame.planeV == nullptr ||
        frame.width != width || frame.height != height || background.width != width ||
        background.height != height || background.planeY == nullptr || background.planeU == nullptr ||
        background.planeV == nullptr || background.stride < frame.stride || threshold < 0 ||
        threshold > kSegmenterMaxThreshold || raw_ == nullptr || mask_.planeY == nullptr) {
        return kResultBadArgument;
    }
    UpdateStability(frames);
    EstimateGain(frame, background);
    Decide(frame, background, threshold);
    Erode();
    RemoveSmallRegions();
    MarkEdges();
    Upscale();
    return kResultDone;
}

// Despite the name, a high count means a block was flagged often: each update adds 1 where the
// block map is nonzero and takes 1 off elsewhere. A block flagged in 5 updates in a row from 0
// needs 5 unflagged ones to return to 0.
void CBackgroundSegmenter::UpdateStability(const FrameList& frames) {
    // Without the frame before, the map keeps what it held.
    if (frames.count >= 2 && frames.images[1] != nullptr && frames.images[1]->planeY != nullptr &&
        frames.images[1]->width == width && frames.images[1]->height == height) {
        (void)regions_.DetectMotionBlocks(frames, &blockMap_, kMotionThreshold);
    }
    const int32_t rows = height / 8;
    const int32_t columns = width / 8;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            BYTE& s = stability_[static_cast<size_t>(r) * columns + c];
            if (blockMap_.rowTable[r][c] != 0) {
                s = static_cast<BYTE>(std::min<int32_t>(s + 1, kMaxStability));
            } else if (s > 0) {
                --s;
            }
        }
    }
}

// Estimates how much brighter or darker the frame is than the learnt picture, as a ratio of luma
// sums over blocks whose counter is 0. Background areas are preferred, foreground areas are the
// fallback. With bb = 99999 and fb = 120000 the gain is 1.2; a ratio of 1.8 is cut to 1.4.
void CBackgroundSegmenter::EstimateGain(const CImageBuffer& frame, const CImageBuffer& background) {
    const int32_t rows = height / 8;
    const int32_t columns = width / 8;
    int64_t bb = 0, fb = 0, bf = 0, ff = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            if (stability_[static_cast<size_t>(r) * columns + c] != 0) {
                continue;
            }
            // Two full-size rows of 8 pixels cover one half-size row of 4 mask pixels, so each
            // block is sorted in four strips rather than as a whole.
            for (int32_t pair = 0; pair < 4; ++pair) {
                int64_t bsum = 0;
                int64_t fsum = 0;
                for (int32_t dy = 0; dy < 2; ++dy) {
                    const size_t y = static_cast<size_t>(8 * r + 2 * pair + dy);
                    const BYTE* b = background.planeY + y * background.stride + 8 * c;
                    const BYTE* f = frame.planeY + y * frame.stride + 8 * c;
                    for (int32_t x = 0; x < 8; ++x) {
                        bsum += b[x];
                        fsum += f[x];
                    }
                }
                // The previous frame's clean mask at half resolution decides which side the pair is on.
                const BYTE* m = clean_ + static_cast<size_t>(4 * r + pair) * halfWidth_ + 4 * c;
                // Edge pixels (128) are nonzero too, so one of them is enough to put the strip on
                // the foreground side.
                const bool back = (m[0] | m[1] | m[2] | m[3]) == 0;
                (back ? bb : bf) += bsum;
                (back ? fb : ff) += fsum;
            }
        }
    }
    if (bb >= kMinGainSum && fb >= kMinGainSum) {
        gain_ = std::clamp(static_cast<float>(fb) / static_cast<float>(bb + 1), kMinGain, kMaxGain);
    } else if (bf >= kMinGainSum && ff >= kMinGainSum) {
        gain_ = std::clamp(static_cast<float>(ff) / static_cast<float>(bf + 1), kMinGain, kMaxGain);
    } else {
        // With too little light or no quiet block, the gain drifts a tenth of the way back to 1
        // per frame: 1.4 becomes 1.36.
        gain_ = gain_ - (gain_ - 1.0f) / 10.0f;
    }
}

void CBackgroundSegmenter::Decide(const CImageBuffer& frame, const CImageBuffer& background,
                                  int32_t threshold) {
    // Gain in 1/64 steps, cut down: 1.25 becomes 80, and a background luma of 100 is compared as
    // 100 * 80 / 64 = 125.
    const auto g = static_cast<int32_t>(gain_ * 64.0f);
    const ptrdiff_t s = frame.stride;
    const ptrdiff_t cs = frame.stride / 2;
    // In 4:2:0 one chroma row serves two luma rows; otherwise every second chroma row is skipped
    // to stay level with the luma.
    const int32_t chromaRowStep = frame.pixelType == PixelPlanar420 ? 1 : 2;
    for (int32_t r = 0; r < halfHeight_; ++r) {
        const BYTE* f0 = frame.planeY + 2 * r * s;
        const BYTE* b0 = background.planeY + 2 * r * s;
        const ptrdiff_t cr = static_cast<ptrdiff_t>(r) * chromaRowStep * cs;
        BYTE* raw = raw_ + static_cast<size_t>(r) * halfWidth_;
        for (int32_t c = 0; c < halfWidth_; ++c) {
            int32_t d = 0;
            for (ptrdiff_t o : {ptrdiff_t{0}, ptrdiff_t{1}, s, s + 1}) {
                d += std::abs(f0[2 * c + o] - (b0[2 * c + o] * g) / 64);
            }
            // Four luma differences are summed with weight 1, so a chroma step counts as much as
            // two steps in all four pixels.
            d += 8 * (std::abs(frame.planeU[cr + c] - background.planeU[cr + c]) +
                      std::abs(frame.planeV[cr + c] - background.planeV[cr + c]));
            // raw[c] still holds the previous frame's decision here. At threshold 80 a foreground
            // pixel stays with a difference of 61 or more, while a background pixel needs 101 to
            // switch.
            d += raw[c] != 0 ? kHysteresis : -kHysteresis;
            raw[c] = d > threshold ? 255 : 0;
        }
    }
}

// Keeps a pixel only if its four direct neighbours are set as well, so a 3 x 3 square inside the
// picture shrinks to its centre. Neighbours beyond the border count as set, so a figure cut off by
// the frame is not eaten away there. Writing to clean_ leaves raw_ intact for the neighbour tests
// and for the next frame's hysteresis.
void CBackgroundSegmenter::Erode() {
    const int32_t w = halfWidth_;
    const int32_t h = halfHeight_;
    std::memset(clean_, 0, static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const bool keep = raw_[i] != 0 && (x == 0 || raw_[i - 1] != 0) &&
                              (x == w - 1 || raw_[i + 1] != 0) && (y == 0 || raw_[i - w] != 0) &&
                              (y == h - 1 || raw_[i + w] != 0);
            clean_[i] = keep ? 255 : 0;
        }
    }
}

int32_t CBackgroundSegmenter::Root(int32_t label) const {
    while (parent_[label] != label) label = parent_[label];
    return label;
}

// Joins two label trees under the smaller root and points every label on both paths straight at
// it. With 7 -> 5 and 9 -> 3, merging 7 and 9 leaves 5, 7 and 9 all pointing to 3. Parents are
// never larger than their children, so Root() always ends.
void CBackgroundSegmenter::Merge(int32_t a, int32_t b) {
    const int32_t root = std::min(Root(a), Root(b));
    for (int32_t n : {a, b}) {
        while (parent_[n] != n) {
            const int32_t up = parent_[n];
            parent_[n] = root;
            n = up;
        }
        parent_[n] = root;
    }
}

// Labels connected areas of equal value, foreground and background alike, then flips those below
// the limit: specks vanish and holes fill. Returns false when labels run out, with clean_
// unchanged.
bool CBackgroundSegmenter::RemoveSmallRegions() {
    const int32_t w = halfWidth_;
    const int32_t h = halfHeight_;
    if (w < 1 || h < 1) {
        return true;
    }
    // Label 0 is kept to mean that no matching neighbour was found.
    int32_t next = 1;
    const auto fresh = [&](size_t i) {
        if (next >= kLastLabel) return false;
        parent_[next] = next;
        labels_[i] = next++;
        return true;
    };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const BYTE v = clean_[i];
            if (y == 0 || x == 0) {
                // For the very first pixel i - w wraps round, but the test below rejects that
                // pixel before n is used as an index.
                const size_t n =
                    x > 0 ? i - 1 : i - w;  // the left neighbour in row 0, the one above in column 0
                if ((x > 0 || y > 0) && clean_[n] == v) {
                    labels_[i] = labels_[n];
                } else if (!fresh(i)) {
                    return false;
                }
                continue;
            }
            const bool last = x == w - 1;
            const size_t neighbours[4] = {i - 1, i - w, i - w - 1, i - w + 1};
            // In the last column i - w + 1 would be the first pixel of the current row, so only
            // the left and upper neighbours are tried there.
            const int32_t count = last ? 2 : 4;
            int32_t label = 0;
            for (int32_t k = 0; k < count; ++k) {
                if (clean_[neighbours[k]] != v) continue;
                if (label == 0) {
                    label = labels_[neighbours[k]];
                } else if (labels_[neighbours[k]] != label) {
                    Merge(label, labels_[neighbours[k]]);
                }
            }
            if (label != 0) {
                labels_[i] = label;
            } else if (!fresh(i)) {
                return false;
            }
        }
    }
    std::memset(regionSize_, 0, sizeof(int32_t) * static_cast<size_t>(next));
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) {
        // Merges can come after a pixel was labelled, so roots are resolved only once the whole
        // picture is scanned; otherwise one region would be counted in pieces.
        labels_[i] = Root(labels_[i]);
        ++regionSize_[labels_[i]];
    }
    const int32_t limit = RegionLimit(w, h);
    // Row 0 and column 0 count towards region sizes but are never flipped. Sizes are final before
    // this loop, so one flip cannot affect another: with a limit of 100, a hole of 60 pixels is
    // filled and one of 100 stays.
    for (int32_t y = 1; y < h; ++y) {
        for (int32_t x = 1; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (regionSize_[labels_[i]] < limit) clean_[i] = clean_[i] != 0 ? 0 : 255;
        }
    }
    return true;
}

// Works in place without spreading: neighbours are tested against 0, and a pixel already set to
// 128 is not 0. The outermost pixels are left out because their neighbours would lie outside the
// picture.
void CBackgroundSegmenter::MarkEdges() {
    const int32_t w = halfWidth_;
    const int32_t h = halfHeight_;
    for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) {
            BYTE* p = clean_ + static_cast<size_t>(y) * w + x;
            if (*p != 0 && (p[-1] == 0 || p[1] == 0 || p[-w] == 0 || p[w] == 0)) *p = kEdge;
        }
    }
}

void CBackgroundSegmenter::Upscale() {
    const size_t fw = static_cast<size_t>(width);
    for (int32_t y = 0; y < halfHeight_; ++y) {
        for (int32_t x = 0; x < halfWidth_; ++x) {
            const BYTE v = clean_[static_cast<size_t>(y) * halfWidth_ + x];
            BYTE* u = upscale_ + 2 * y * fw + 2 * x;
            // Each half-size pixel fills a 2 x 2 square; u[fw] is the pixel one row down.
            u[0] = u[1] = u[fw] = u[fw + 1] = v;
        }
    }
    BYTE* out = mask_.planeY;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * fw + x;
            // The 5 x 5 window would leave the picture here, so the two outer rows and columns are
            // copied unsmoothed.
            if (y < 2 || y >= height - 2 || x < 2 || x >= width - 2) {
                out[i] = upscale_[i];
                continue;
            }
            int32_t sum = 0;
            for (int32_t dy = -2; dy <= 2; ++dy) {
                const BYTE* row = upscale_ + (y + dy) * fw + x - 2;
                sum += row[0] + row[1] + row[2] + row[3] + row[4];
            }
            // Across an upright edge 0, 0, 128, 128, 255, 255 the two middle pixels become 102 and
            // 153, which gives the mask its soft ramp. The sum is at most 25 * 255, so the mean
            // fits a byte.
            out[i] = static_cast<BYTE>(sum / 25);
        }
    }
}

}  // namespace driver::effects
