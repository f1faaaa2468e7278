// Plane temporal filter: strength, estimation between the two newest inputs, motion compensation of the
// previous output, per-cell weights and the recursive blend.
#include "driver/interp/plane_temporal_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/interp/param_component.h"
#include "driver/interp/plane_filter_kernels.h"
#include "driver/interp/scrambled_text.h"
#include "driver/media/pool_alloc.h"

namespace driver::interp {

using core::CImageBuffer;
using core::ComponentResult;
using core::kResultBadArgument;
using core::kResultDone;
using core::kResultMissingPlane;
using core::kResultNotHandled;
using core::kResultOutOfMemory;

namespace {

// Reduces noise by blending each input picture with the filter's own previous output, so the
// history is recursive. Begin chooses the strength, estimates motion from the previous input to
// the current one and updates a running mean error. Process then relies on that state: it shifts
// the previous output along the vectors, turns the remaining block differences into weights,
// blends, and stores the result as the next history. SetFormat must have succeeded first, since it
// allocates the pictures and weight arrays; a format change or Reset restarts the warm-up, during
// which the input is passed through.
constexpr int32_t kBlock = 8;
constexpr int32_t kUnit = 256;
// The weight arrays are allocated once for the largest accepted picture, so the size check in
// SetFormat is what keeps the cell indices inside them.
constexpr int32_t kMaxCells =
    (kPlaneFilterMaxWidth / kPlaneFilterCell) * (kPlaneFilterMaxHeight / kPlaneFilterCell);
constexpr int32_t kDefaultStrength = 40;
constexpr int32_t kMaxStrength = 100;
constexpr int32_t kWeightRange = 512;  // a difference this far above twice the mean error gets weight 0
constexpr uint8_t kNeutralChroma = 128;

// Automatic strength: the first threshold the camera's level lies below selects the strength.
struct LevelRow {
    int32_t below;
    int32_t strength;
};
// Rows must stay in ascending order of `below`, because the search stops at the first match. A
// level of 70 fails 20 and 65, lies below 72 and gets strength 50; a level of 112 or more matches
// no row and gets kStrengthAboveTable.
constexpr LevelRow kLevelTable[] = {{20, 0}, {65, 40}, {72, 50}, {80, 60}, {88, 70}, {100, 70}, {112, 70}};
constexpr int32_t kStrengthAboveTable = 70;

constexpr auto kScrambledName = ScrambleText("Plane Temporal Filter");
constexpr auto kScrambledDescription = ScrambleText("motion-compensated recursive noise filter");

// Plane p (0 Y, 1 U, 2 V) of a picture with its own pitch.
struct PlaneView {
    BYTE* data;
    ptrdiff_t stride;
    int32_t width;
    int32_t height;
};

PlaneView ViewOf(const CImageBuffer& image, int32_t plane) {
    if (plane == 0) {
        return {image.planeY, image.stride, image.width, image.height};
    }
    // The chroma pitch is derived from the luma pitch by the horizontal divisor, so a picture
    // whose chroma planes are laid out with another pitch cannot be viewed this way.
    const int32_t hsub = core::ChromaWidthDivisor(image.pixelType);
    const int32_t vsub = core::ChromaHeightDivisor(image.pixelType);
    return {plane == 1 ? image.planeU : image.planeV, image.stride / hsub, image.width / hsub,
            image.height / vsub};
}

bool Complete(const CImageBuffer& image) {
    return image.planeY != nullptr && image.planeU != nullptr && image.planeV != nullptr;
}

int16_t SaturateWeight(int32_t w) {
    return static_cast<int16_t>(std::clamp<int32_t>(w, INT16_MIN, INT16_MAX));
}

// Whole-number part of a quarter-sample position, truncated toward zero, and its fraction; a start
// outside 0..limit is pinned to the edge without fraction. A fraction at the last start would read one
// sample past the plane, so the fetch is pinned there too.
void SplitPosition(int32_t q, int32_t limit, int32_t& start, int32_t& frac) {
    start = q / 4;
    frac = q & 3;
    if (start < 0) {
        start = 0;
        frac = 0;
    } else if (start >= limit) {
        // Example: in a plane 64 samples wide the last block start is 56. Position 226 would be
        // start 56 with fraction 2, needing a sample at column 64, so it becomes start 56 with
        // fraction 0.
        start = limit;
        frac = 0;
    }
}

}  // namespace

CPlaneTemporalFilter* CreatePlaneTemporalFilter() {
    CPlaneTemporalFilter* filter = core::PoolNew<CPlaneTemporalFilter>();
    // The constructor cannot return an error, so a missing estimator is detected here and the
    // half-built filter is destroyed. Callers get either a filter with an estimator or null.
    if (filter != nullptr && filter->Estimator() == nullptr) {
        (void)filter->DeleteThis(core::kDeleteFreeMemory);
        return nullptr;
    }
    return filter;
}

CPlaneTemporalFilter::CPlaneTemporalFilter() {
    // The picture headers are initialised before anything else, since the destructor releases all
    // three even when SetFormat was never called.
    CImageBuffer::Init(&compensated);
    CImageBuffer::Init(&previousOutput);
    CImageBuffer::Init(&previousInput);
    estimator = CreateMotionEstimator();
    if (estimator != nullptr) {
        (void)estimator->SetLevel(1);  // within the estimator's range
    }
}

CPlaneTemporalFilter::~CPlaneTemporalFilter() {
    if (estimator != nullptr) {
        (void)estimator->DeleteThis(core::kDeleteFreeMemory);
    }
    core::PoolFree(weights);
    core::PoolFree(weightsCopy);
    (void)CImageBuffer::Release(&previousOutput);
    (void)CImageBuffer::Release(&compensated);
    (void)CImageBuffer::Release(&previousInput);
}

ComponentResult CPlaneTemporalFilter::Reset() {
    // Starting the count again sends the next pictures through the warm-up, so output from before
    // the reset is not blended into them.
    framesSinceReset = 0;
    if (estimator == nullptr) {
        return kResultDone;
    }
    const ComponentResult r = estimator->Reset();
    RefreshVectors();
    return r;
}

void CPlaneTemporalFilter::RefreshVectors() {
    // The vectors belong to the estimator and are only borrowed, so they are never freed here.
    // They are fetched again after each estimator call that may replace its field: Reset,
    // SetFormat and Begin. If none can be had the pointer stays null, which CompensatePlane treats
    // as zero motion.
    vectors = nullptr;
    vectorPitch = 0;
    if (estimator == nullptr || estimator->Field() == nullptr) {
        return;
    }
    MotionVector* v = nullptr;
    if (estimator->GetSideData(kSideMiddleVectors, &v, 0) == kResultDone) {
        vectors = v;
        vectorPitch = estimator->Field()->blocksAcross;
    }
}

ComponentResult CPlaneTemporalFilter::SetFormat(const core::VideoFormat& format) {
    ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    // The base class has already accepted the format at this point, so formatSet has to be
    // withdrawn when this filter's tighter size limit refuses it.
    if (width > kPlaneFilterMaxWidth || height > kPlaneFilterMaxHeight) {
        formatSet = false;
        return kResultBadArgument;
    }
    if (estimator == nullptr) {
        formatSet = false;
        return kResultOutOfMemory;
    }
    // The record is rebuilt for the new picture size, but rescaleByInterval is carried over so
    // that a value set through SetProperty survives a format change.
    estimatorParams = EstimatorParams{
        0, 0, 1, estimatorParams.rescaleByInterval, {0, height}, 64, 128, -64, 0, 0, width, height};
    r = estimator->SetProperty(kEstimatorParamsId, &estimatorParams);
    if (r != kResultDone) {
        return r;
    }
    if (CImageBuffer::Allocate(&previousOutput, pixelType, width, height, stride) != kResultDone ||
        CImageBuffer::Allocate(&compensated, pixelType, width, height, stride) != kResultDone ||
        CImageBuffer::Allocate(&previousInput, pixelType, width, height, stride) != kResultDone) {
        formatSet = false;
        return kResultOutOfMemory;
    }
    // The history pictures have just been reallocated and hold nothing usable, so the warm-up has
    // to run again before any blending.
    framesSinceReset = 0;
    // The arrays do not depend on the picture size and are kept across format changes. If only one
    // of the two allocations succeeded earlier, that one is freed here and both are tried again.
    if (weights == nullptr || weightsCopy == nullptr) {
        core::PoolFree(weights);
        core::PoolFree(weightsCopy);
        weights = static_cast<int32_t*>(core::PoolAllocZeroed(kMaxCells * sizeof(int32_t)));
        weightsCopy = static_cast<int32_t*>(core::PoolAllocZeroed(kMaxCells * sizeof(int32_t)));
        if (weights == nullptr || weightsCopy == nullptr) {
            formatSet = false;
            return kResultOutOfMemory;
        }
    }
    r = estimator->SetFormat(format);
    RefreshVectors();
    if (r != kResultDone) {
        formatSet = false;  // no filtering without the estimator's field
    }
    return r;
}

ComponentResult CPlaneTemporalFilter::SetProperty(uint32_t id, void* data) {
    // The base class sees every property first, and only its kResultDone lets the filter look at
    // the identifier, so the data pointer is not read after a refusal.
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (core::IsUnlockPair(id, data)) {
        tuningUnlocked = true;
        return kResultDone;
    }
    switch (id) {
        case core::kIdPlaneFilterSwitch: {
            core::PlaneFilterSwitch s;
            std::memcpy(&s, data, sizeof(s));
            // The raw setting is stored without a range check. UpdateStrength interprets it at the
            // next Begin, so a change made between Begin and Process does not alter the strength
            // of the picture in progress.
            strengthSetting = s.strength;
            on = s.on != 0;
            configured = true;
            return kResultDone;
        }
        case core::kIdPlaneFilterFrameInfo: {
            int32_t values[2];
            std::memcpy(values, data, sizeof(values));
            cameraLevel = values[0];
            cameraLoad = values[1];
            return kResultDone;
        }
        // The split-screen record is accepted without effect, so a caller that sends it to every
        // component does not get kResultNotHandled from this one.
        case kSplitSettingsId:
            return kResultDone;
        default:
            break;
    }
    // The identifiers below are handled only after the unlock pair has been received; until then
    // they are answered like unknown ones.
    if (!tuningUnlocked) {
        return kResultNotHandled;
    }
    if (id == core::kIdPlaneFilterTuning) {
        core::PlaneFilterTuning t;
        std::memcpy(&t, data, sizeof(t));
        viewMode = t.viewMode;
        viewStyle = t.viewStyle;
        compensate = t.compensate != 0;
        return kResultDone;
    }
    if (id == kIdPlaneFilterRescale) {
        std::memcpy(&estimatorParams.rescaleByInterval, data, 1);
        if (estimator != nullptr) {
            (void)estimator->SetProperty(kEstimatorParamsId, &estimatorParams);  // a whole record is taken
        }
        return kResultDone;
    }
    return kResultNotHandled;
}

ComponentResult CPlaneTemporalFilter::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    switch (id) {
        case core::kIdPlaneFilterSwitch: {
            const uint8_t flag = on ? 1 : 0;
            // Fields are copied one by one to their offsets, so padding in the caller's record
            // keeps its contents and the record need not be aligned.
            std::memcpy(bytes + offsetof(core::PlaneFilterSwitch, on), &flag, 1);
            std::memcpy(bytes + offsetof(core::PlaneFilterSwitch, strength), &strengthSetting, 4);
            return kResultDone;
        }
        case core::kIdPlaneFilterTuning: {
            const uint8_t flag = compensate ? 1 : 0;
            std::memcpy(bytes + offsetof(core::PlaneFilterTuning, compensate), &flag, 1);
            std::memcpy(bytes + offsetof(core::PlaneFilterTuning, viewMode), &viewMode, 4);
            std::memcpy(bytes + offsetof(core::PlaneFilterTuning, viewStyle), &viewStyle, 4);
            return kResultDone;
        }
        case core::kIdPlaneFilterFrameInfo: {
            const int32_t values[2] = {cameraLevel, cameraLoad};
            std::memcpy(bytes, values, sizeof(values));
            return kResultDone;
        }
        default:
            return kResultNotHandled;
    }
}

ComponentResult CPlaneTemporalFilter::GetFrameRequirements(int32_t (&requirements)[3]) {
    const ComponentResult base = CVideoComponent::GetFrameRequirements(requirements);
    // The three values are set whatever the base call answered, and its result is passed on
    // unchanged.
    requirements[0] = 1;
    requirements[1] = 1;
    requirements[2] = 1;
    return base;
}

ComponentResult CPlaneTemporalFilter::GetInfo(core::ComponentInfo& out) {
    // The buffer sizes follow the scrambled constants, so changing either text needs no adjustment
    // here.
    char name[sizeof(kScrambledName.bytes)];
    char description[sizeof(kScrambledDescription.bytes)];
    UnscrambleInto(name, kScrambledName);
    UnscrambleInto(description, kScrambledDescription);
    return WriteInfo(out, name, description, 0, 1);
}

void CPlaneTemporalFilter::UpdateStrength() {
    if (strengthSetting == kPlaneFilterAutoStrength) {
        // The automatic setting ignores the on switch; that switch counts only for a fixed
        // strength.
        active = true;
        // The value -1 has to be caught before the table search, where it would lie below the
        // first threshold and select strength 0 instead of the default of 40.
        if (cameraLevel == -1) {
            strength = kDefaultStrength;
            return;
        }
        strength = kStrengthAboveTable;
        for (const LevelRow& row : kLevelTable) {
            if (cameraLevel < row.below) {
                strength = row.strength;
                break;
            }
        }
        autoOff = strength == 0;
        return;
    }
    // Other settings outside 0..100 would take the blends out of their 8-bit range.
    strength = std::clamp(strengthSetting, 0, kMaxStrength);
    active = on;
}

ComponentResult CPlaneTemporalFilter::Begin(const core::FrameList& frames) {
    const ComponentResult base = CVideoComponent::Begin(frames);
    if (base != kResultDone) {
        return base;
    }
    CImageBuffer& cur = *frames[0];
    UpdateStrength();
    if (autoOff || !active) {
        // The input is kept even while nothing is filtered, so that once filtering resumes the
        // estimator compares two neighbouring pictures and not one from long ago.
        KeepInput(cur);
        return kResultDone;
    }
    // The count stops at the warm-up length, so it cannot overflow however long the stream runs.
    // Pictures that arrive while the filter is off do not advance it.
    framesSinceReset = std::min(framesSinceReset + 1, kPlaneFilterWarmUp);
    // The first picture after a reset has no predecessor to estimate from, so it is only stored.
    if (!compensate || framesSinceReset <= 1 || estimator == nullptr) {
        KeepInput(cur);
        return kResultDone;
    }
    // The older picture first, the newest second, their time stamps exchanged for the call: the
    // estimator's vectors then point from the previous picture to the current one.
    core::FrameList pair{};
    pair.images[0] = &previousInput;
    pair.images[1] = &cur;
    pair.count = 2;
    std::swap(previousInput.time, cur.time);
    (void)estimator->SetLevel(1);
    (void)estimator->Begin(pair);  // a failed estimation leaves the vectors it had
    // The stamps must be restored before KeepInput, which copies cur.time, and because cur is the
    // caller's picture and not a private copy.
    std::swap(previousInput.time, cur.time);
    KeepInput(cur);
    RefreshVectors();
    MotionStats stats{};
    if (estimator->GetData(kMotionStatsId, &stats, sizeof(stats)) == kResultDone) {
        const int32_t blocks = ((height + 7) / 8) * ((width + 7) / 8);
        // The new per-block error enters with one eighth and the old mean with seven eighths,
        // which damps single outliers. Example: a total of 64000 over 160 blocks is 400 per block;
        // with an old mean of 200 the result is 50 + 175 = 225. Partial blocks at the edges are
        // counted as whole ones.
        const float mixed = static_cast<float>(stats.totalError) * 0.125f / static_cast<float>(blocks) +
                            static_cast<float>(meanError) * 0.875f;
        meanError = static_cast<int32_t>(mixed);
    }
    return kResultDone;
}

void CPlaneTemporalFilter::KeepInput(const CImageBuffer& cur) {
    // The time stamp moves only with a successful copy, so picture and time stay a matching pair.
    if (CImageBuffer::CopyLuma(&previousInput, &cur) == kResultDone) {
        previousInput.time = cur.time;
    }
}

void CPlaneTemporalFilter::CompensatePlane(int32_t plane) {
    const PlaneView src = ViewOf(previousOutput, plane);
    const PlaneView dst = ViewOf(compensated, plane);
    const int32_t r = core::ChromaHeightDivisor(pixelType);
    const bool chroma = plane != 0;
    const int32_t blocksAcross = src.width / kBlock;
    const int32_t blocksDown = src.height / kBlock;
    const int32_t lumaBlocksDown = height / kBlock;
    for (int32_t i = 0; i < blocksDown; ++i) {
        for (int32_t j = 0; j < blocksAcross; ++j) {
            MotionVector v{0, 0};
            if (vectors != nullptr) {
                // An 8 x 8 chroma block covers 16 luma columns, and 16 luma rows when r is 2, so
                // it takes the vector of the top left luma block it covers. The row is limited to
                // the last whole luma block row.
                const int32_t vi = chroma ? std::min(i * r, lumaBlocksDown - 1) : i;
                const int32_t vj = chroma ? 2 * j : j;
                v = vectors[static_cast<ptrdiff_t>(vi) * vectorPitch + vj];
                if (chroma) {
                    // Vectors are in luma units, so they are halved for the narrower chroma plane;
                    // the vertical part is halved only when chroma has half the rows.
                    v.x = static_cast<int16_t>(v.x >> 1);
                    if (r == 2) {
                        v.y = static_cast<int16_t>(v.y >> 1);
                    }
                }
            }
            // Positions count quarter samples, hence 32 per block of 8. The scaling nearly doubles
            // the vector: v.x = 8 gives 2104 >> 7 = 16, which is four whole samples. It is
            // subtracted because the vector points from the previous picture to the current one
            // and the fetch goes back along it.
            const int32_t px = 32 * j - ((v.x * 255 + 64) >> 7);
            const int32_t py = 32 * i - ((v.y * 255 + 64) >> 7);
            int32_t x, fx, y, fy;
            SplitPosition(px, src.width - kBlock, x, fx);
            SplitPosition(py, src.height - kBlock, y, fy);
            if (chroma) {
                // Chroma is fetched at whole samples, so the interpolation taps are used for luma
                // alone.
                fx = 0;
                fy = 0;
            }
            QuarterPelBlockSse2(src.data + y * src.stride + x, src.stride, fx + 4 * fy,
                                dst.data + (i * kBlock) * dst.stride + j * kBlock, dst.stride);
        }
    }
}

void CPlaneTemporalFilter::ComputeBlockWeights(const CImageBuffer& cur, int32_t strengthInUse) {
    const int32_t e = meanError / 4;
    // Strength in percent becomes a weight out of 256, truncated: 40 gives 10240 / 100 = 102, and
    // 100 gives the full 256.
    const int32_t s = strengthInUse * kUnit / 100;
    const int32_t hsub = core::ChromaWidthDivisor(pixelType);
    const int32_t r = core::ChromaHeightDivisor(pixelType);
    const int32_t cellsAcross = CellsAcross();
    const int32_t cellsDown = CellsDown();
    // Cells beyond the last whole block have no difference to judge: they pass the input through.
    std::fill(weights, weights + static_cast<ptrdiff_t>(cellsAcross) * cellsDown, 0);
    const PlaneView cy = ViewOf(cur, 0), cu = ViewOf(cur, 1), cv = ViewOf(cur, 2);
    const PlaneView py = ViewOf(compensated, 0), pu = ViewOf(compensated, 1), pv = ViewOf(compensated, 2);
    const int32_t chromaRows = kBlock / r;
    constexpr int32_t kChromaColumns = kBlock / 2;
    for (int32_t i = 0; i < height / kBlock; ++i) {
        for (int32_t j = 0; j < width / kBlock; ++j) {
            const int32_t dY = static_cast<int32_t>(
                BlockSad8x8Sse2(py.data + i * kBlock * py.stride + j * kBlock, py.stride,
                                cy.data + i * kBlock * cy.stride + j * kBlock, cy.stride));
            const ptrdiff_t pc = static_cast<ptrdiff_t>(i) * chromaRows * pu.stride + j * kChromaColumns;
            const ptrdiff_t cc = static_cast<ptrdiff_t>(i) * chromaRows * cu.stride + j * kChromaColumns;
            const int32_t dC = static_cast<int32_t>(
                BlockSadScalar(pu.data + pc, pu.stride, cu.data + cc, cu.stride, kChromaColumns, chromaRows) +
                BlockSadScalar(pv.data + pc, pv.stride, cv.data + cc, cv.stride, kChromaColumns, chromaRows));
            // The factor brings the chroma sum to the scale of 64 luma samples. With both divisors
            // 2, the two 4 x 4 blocks hold 32 samples and count double; with full-height chroma
            // they hold 64 and count once. Taking the larger value lets a change in colour alone
            // lower the weight.
            const int32_t d = std::max(dY, dC * hsub * r / 2);
            // The weight is s up to a difference of 2e and falls linearly to 0 at 2e + 512. With s
            // = 102 and e = 100, a difference of 456 gives 256 * 2 * 102 / 1024 = 51. The divisor
            // 1024 is twice kWeightRange, so the two must be changed together or the slope no
            // longer starts at full strength.
            const int32_t w = std::clamp((2 * e + kWeightRange - d) * 2 * s / 1024, 0, std::max(s, 0));
            int32_t* cell = weights + static_cast<ptrdiff_t>(2 * i) * cellsAcross + 2 * j;
            // A block of 8 x 8 luma samples spans two cells each way, so its weight goes to four
            // cells.
            cell[0] = cell[1] = cell[cellsAcross] = cell[cellsAcross + 1] = w;
        }
    }
    ErodeWeights();
}

void CPlaneTemporalFilter::ErodeWeights() {
    const int32_t n = CellsAcross();
    const int32_t m = CellsDown();
    // The minimum is taken from a copy, because weights is overwritten as the loop proceeds;
    // reading it in place would let one low weight spread across the whole picture.
    std::copy(weights, weights + static_cast<ptrdiff_t>(n) * m, weightsCopy);
    // Each inner cell takes the lowest weight of its 3 x 3 neighbourhood, so a single zero also
    // switches off blending in the inner cells around it. Border cells lack a full neighbourhood
    // and keep their own weight.
    for (int32_t i = 1; i + 1 < m; ++i) {
        for (int32_t j = 1; j + 1 < n; ++j) {
            int16_t low = INT16_MAX;
            for (int32_t di = -1; di <= 1; ++di) {
                for (int32_t dj = -1; dj <= 1; ++dj) {
                    low = std::min(low,
                                   SaturateWeight(weightsCopy[static_cast<ptrdiff_t>(i + di) * n + j + dj]));
                }
            }
            weights[static_cast<ptrdiff_t>(i) * n + j] = low;
        }
    }
}

void CPlaneTemporalFilter::BlendPlane(int32_t plane, const CImageBuffer& previous, const CImageBuffer& cur,
                                      CImageBuffer& out, bool perCell) const {
    const PlaneView p = ViewOf(previous, plane);
    const PlaneView c = ViewOf(cur, plane);
    const PlaneView o = ViewOf(out, plane);
    const auto copyRow = [&](int32_t row, int32_t from) {
        if (from < o.width) {
            // The move tolerates an output plane that shares memory with the input, which a plain
            // memcpy would not allow.
            std::memmove(o.data + row * o.stride + from, c.data + row * c.stride + from,
                         static_cast<size_t>(o.width - from));
        }
    };
    // Without compensation there are no weights to consult, so the whole plane, edges included, is
    // blended at one strength.
    if (!perCell) {
        const int32_t s = strength * kUnit / 100;
        for (int32_t row = 0; row < o.height; ++row) {
            BlendFixedRowSse2(c.data + row * c.stride, p.data + row * p.stride, o.data + row * o.stride,
                              o.width, s);
        }
        return;
    }
    const int32_t r = core::ChromaHeightDivisor(pixelType);
    // A cell covers the same picture area in every plane: chroma uses half the samples across and,
    // when r is 2, half the rows, so one weight row serves all three planes.
    const int32_t cellRows = plane == 0 ? kPlaneFilterCell : kPlaneFilterCell / r;
    const int32_t cellSamples = plane == 0 ? kPlaneFilterCell : kPlaneFilterCell / 2;
    const int32_t cellsAcross = CellsAcross();
    const int32_t groups = CellsDown();
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t* rowWeights = weights + static_cast<ptrdiff_t>(g) * cellsAcross;
        const int32_t bias = g + 1 == groups ? 128 : 0;  // only the last full group of rows rounds
        for (int32_t k = 0; k < cellRows; ++k) {
            const int32_t row = g * cellRows + k;
            BlendCellRowSse2(c.data + row * c.stride, p.data + row * p.stride, o.data + row * o.stride,
                             rowWeights, cellsAcross, cellSamples, bias);
            copyRow(row, cellsAcross * cellSamples);
        }
    }
    // Samples outside every cell are the input's.
    for (int32_t row = groups * cellRows; row < o.height; ++row) {
        copyRow(row, 0);
    }
}

void CPlaneTemporalFilter::DrawWeightView(CImageBuffer& out) const {
    const int32_t hsub = core::ChromaWidthDivisor(out.pixelType);
    const int32_t vsub = core::ChromaHeightDivisor(out.pixelType);
    const PlaneView u = ViewOf(out, 1);
    const PlaneView v = ViewOf(out, 2);
    const float cosine = std::cos(105.0f * 3.14159265f / 180.0f);
    const float sine = std::sin(105.0f * 3.14159265f / 180.0f);
    const int32_t cellsAcross = CellsAcross();
    const int32_t cellsDown = CellsDown();
    for (int32_t row = 0; row < u.height; ++row) {
        for (int32_t col = 0; col < u.width; ++col) {
            const int32_t ci = row * vsub / kPlaneFilterCell;
            const int32_t cj = col * hsub / kPlaneFilterCell;
            BYTE uu = kNeutralChroma;
            BYTE vv = kNeutralChroma;
            if (ci < cellsDown && cj < cellsAcross) {
                const int32_t half = weights[static_cast<ptrdiff_t>(ci) * cellsAcross + cj] / 2;
                // The weight becomes a distance from neutral along a fixed direction of 105
                // degrees in the U/V plane, so stronger blending shows as stronger colour. Weight
                // 256 gives half = 128 and the pair U 95, V 252; weight 0 stays at 128, 128. Luma
                // is left alone, so the picture remains recognisable.
                uu = static_cast<BYTE>(
                    std::clamp(std::lround(128.0f + static_cast<float>(half) * cosine), 0L, 255L));
                vv = static_cast<BYTE>(
                    std::clamp(std::lround(128.0f + static_cast<float>(half) * sine), 0L, 255L));
            }
            u.data[row * u.stride + col] = uu;
            v.data[row * v.stride + col] = vv;
        }
    }
}

ComponentResult CPlaneTemporalFilter::Process(const core::FrameList& frames, CImageBuffer& out) {
    ComponentResult r = CVideoComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    const CImageBuffer& cur = *frames[0];
    if (!Complete(cur) || !Complete(out)) {
        return kResultMissingPlane;
    }
    // This runs during the warm-up too, although its result is then unused. It must precede the
    // blend and reads previousOutput, which is replaced only after the blend.
    if (!autoOff && compensate) {
        for (int32_t plane = 0; plane < 3; ++plane) {
            CompensatePlane(plane);
        }
    }
    // The output takes the input's time and layout; its planes keep their own pitch.
    const int32_t outStride = out.stride;
    const int32_t sizes[4] = {out.sizeY, out.sizeU, out.sizeV, out.totalSize};
    (void)CImageBuffer::CopyHeader(&out, &cur);
    out.stride = outStride;
    out.sizeY = sizes[0], out.sizeU = sizes[1], out.sizeV = sizes[2], out.totalSize = sizes[3];
    r = kResultDone;
    if (framesSinceReset >= kPlaneFilterWarmUp && strength != 0 && active && !autoOff) {
        if (compensate) {
            ComputeBlockWeights(cur, strength);
        }
        // The blend reads the compensated picture with cell weights, or the plain previous output
        // at fixed strength when compensation is off.
        for (int32_t plane = 0; plane < 3; ++plane) {
            BlendPlane(plane, compensate ? compensated : previousOutput, cur, out, compensate);
        }
    } else {
        r = CImageBuffer::Assign(&out, &cur);
    }
    (void)CImageBuffer::Assign(&previousOutput, &out);
    // The view is drawn after the output has been stored as history; drawn earlier, its colours
    // would be blended into the following pictures.
    if (compensate && viewMode == kPlaneFilterViewMode && viewStyle == kPlaneFilterWeightView) {
        DrawWeightView(out);
    }
    --outputsDue;
    return r;
}

}  // namespace driver::interp
