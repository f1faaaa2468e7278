// Recursive predictive block motion estimator: search, refinement, smoothing, edge flags.
#include "driver/interp/motion_estimator.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/interp/candidate_error.h"
#include "driver/media/pool_alloc.h"

namespace driver::interp {

using core::CImageBuffer;
using core::ComponentResult;
using core::FrameList;

namespace {

// Estimates motion vectors on a grid of 8x8-pixel cells by comparing the luma planes of the newest
// and previous pictures. Begin does the work for a frame: it makes the vector record fit, clamps
// the active area, rescales old vectors, runs the search or refinement passes, then smooths and
// flags edges. The search is recursive: candidates come from neighbouring cells and from vectors
// left by earlier passes or frames, so the record has to survive between frames. SetFormat comes
// first, since it sizes the grid and picks the match routines; results are read through
// GetSideData and GetData.
constexpr int32_t kVectorLimit = 256;

// Update steps of the search, as (x, y).
constexpr MotionVector kUpdateTable[8] = {{0, 1}, {-1, 0}, {1, -1}, {1, 0},
                                          {1, 1}, {-1, 1}, {0, -1}, {-1, -1}};
// Update steps of the refinement, in quarter pixels.
constexpr MotionVector kRefineTable[12] = {{0, 4}, {0, 1}, {0, -4}, {0, 8},  {0, -1}, {0, -8},
                                           {4, 0}, {1, 0}, {-4, 0}, {12, 0}, {-1, 0}, {-12, 0}};

int32_t Saturate32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int16_t Saturate16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

int32_t ClampComponent(int32_t v) {
    return std::clamp(v, -kVectorLimit, kVectorLimit);
}

// The sum is formed in 32 bits and then held to -256..256 per component, so the narrowing to 16
// bits cannot lose anything.
MotionVector AddClamped(MotionVector b, int32_t dx, int32_t dy) {
    return {static_cast<int16_t>(ClampComponent(b.x + dx)), static_cast<int16_t>(ClampComponent(b.y + dy))};
}

int32_t L1(MotionVector v) {
    return std::abs(int32_t{v.x}) + std::abs(int32_t{v.y});
}

bool IsZero(MotionVector v) {
    return v.x == 0 && v.y == 0;
}

// Clamps without assuming lo <= hi: an empty range leaves the value outside one bound.
int64_t ClampLoose(int64_t v, int64_t lo, int64_t hi) {
    // The upper bound is applied last and wins when the range is empty: v = 5 with lo = 10 and hi
    // = 3 gives 3. std::clamp would be undefined there.
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// Moves `moved` and `other` together by whole pixels (multiples of 4) until moved lies in lo..hi.
void ShiftIntoBounds(int64_t& moved, int64_t& other, int64_t lo, int64_t hi) {
    if (moved < lo) {
        // Rounding the shift up to a multiple of 4 keeps the quarter-pixel remainder, and moving
        // both values keeps their distance. With lo = 32 and moved = 27 the shift is 8, giving 35.
        // `other` may leave the range here, so the caller has to check it.
        const int64_t shift = (lo - moved + 3) / 4 * 4;
        moved += shift;
        other += shift;
    } else if (moved > hi) {
        const int64_t shift = (moved - hi + 3) / 4 * 4;
        moved -= shift;
        other -= shift;
    }
}

// For 3, 9, 5 this takes min(9, max(3, 5)) = 5.
int16_t Median3(int16_t a, int16_t b, int16_t c) {
    return std::min(std::max(a, b), std::max(std::min(a, b), c));
}

// One component of pass 1 of the smoothing; `get` reads the set at (column, row).
template <class Get>
int16_t SmoothFirst(Get get, int32_t c, int32_t w, int32_t n, bool edgeRow) {
    if (edgeRow) {
        // In the first and last active rows, columns 0, 1 and n - 1 are copied; the other columns
        // get a horizontal median, because a row above or below may lie outside the active rows.
        if (c <= 1 || c == n - 1) return get(c, w);
        return Median3(get(c - 1, w), get(c, w), get(c + 1, w));
    }
    const int16_t vertical = Median3(get(c, w - 1), get(c, w), get(c, w + 1));
    if (c == 0 || c == n - 1) return vertical;
    const int16_t horizontal = Median3(get(c - 1, w), get(c, w), get(c + 1, w));
    // The shift rounds toward minus infinity: medians 3 and -4 average to -1.
    return static_cast<int16_t>(static_cast<int16_t>(horizontal + vertical) >> 1);
}

int32_t Distance(MotionVector a, MotionVector b) {
    return std::abs(int32_t{Saturate16(int32_t{a.x} - b.x)}) +
           std::abs(int32_t{Saturate16(int32_t{a.y} - b.y)});
}

}  // namespace

// Both luma planes of a pass, the one row pitch and the set that gives the temporal candidates.
struct CMotionEstimator::PassContext {
    const uint8_t* older;
    const uint8_t* newest;
    // One pitch serves both planes because Begin rejects a newest picture with another pitch and
    // does not use such a previous picture.
    intptr_t stride;
    int32_t temporalSet;
};

CMotionEstimator::CMotionEstimator() {
    outputsPerInput = 0;
    level = 1;
    (void)SelectMatchKernels(match, matchKernels);
}

CMotionEstimator::~CMotionEstimator() {
    core::PoolFree(smoothScratch);
    core::PoolFree(field);
}

CMotionEstimator* CreateMotionEstimator() {
    return core::PoolNew<CMotionEstimator>();
}

core::CVideoComponent* CMotionEstimator::DeleteThis(uint32_t flags) {
    // The destructor frees the same two members, so they are nulled here; otherwise a destruction
    // inside the base call would free them twice.
    core::PoolFree(smoothScratch);
    smoothScratch = nullptr;
    core::PoolFree(field);
    field = nullptr;
    return CVideoComponent::DeleteThis(flags);
}

ComponentResult CMotionEstimator::Reset() {
    (void)CVideoComponent::Reset();  // only clears the run state; it cannot fail
    return ResetRecord();
}

// Makes the scratch and the record fit the current grid and level, reusing them where the size
// still matches, then zeroes the vectors and the frame count. Without a format there is nothing to
// size, and it reports success with the record possibly still null.
ComponentResult CMotionEstimator::ResetRecord() {
    if (!formatSet) {
        frameCount = 0;
        return core::kResultDone;
    }
    const int32_t sets = SetCountForLevel();
    const int64_t cells = int64_t{blocksAcross} * blocksDown;
    const int64_t size = VectorField::RecordSizeFor(sets, cells);
    // The record goes with the scratch: a record of another grid must never be searched.
    const auto fail = [this] {
        core::PoolFree(smoothScratch);
        smoothScratch = nullptr;
        core::PoolFree(field);
        field = nullptr;
        // With the format marked as unset, later calls to this method return early instead of
        // working from a grid that has no record.
        formatSet = false;
        return core::kResultOutOfMemory;
    };
    if (size < 0) return fail();
    // The scratch holds one vector per cell, so only the cell count matters. This test reads the
    // old record's grid and must therefore run before that record is replaced below.
    if (smoothScratch == nullptr || field == nullptr ||
        int64_t{field->blocksAcross} * field->blocksDown != cells) {
        core::PoolFree(smoothScratch);
        smoothScratch = static_cast<MotionVector*>(
            core::PoolAllocZeroed(static_cast<size_t>(cells) * sizeof(MotionVector)));
        if (smoothScratch == nullptr) return fail();
    }
    if (field == nullptr || field->recordSize != size) {
        core::PoolFree(field);
        field = static_cast<VectorField*>(core::PoolAllocZeroed(static_cast<size_t>(size)));
        if (field == nullptr) return fail();
        std::memset(field, 0, sizeof(VectorField));
        field->recordSize = static_cast<int32_t>(size);
    }
    // Rewritten even for a reused record, because different grids can need the same size: 10 x 20
    // and 20 x 10 cells both have 200.
    field->WriteLayout(sets, blocksAcross, blocksDown);
    for (int32_t s = 0; s < sets; ++s) {
        const auto v = field->Vectors(s);
        // Old vectors seed the next search as candidates, so leftovers from before the reset have
        // to go.
        std::fill(v.begin(), v.end(), MotionVector{0, 0});
    }
    frameCount = 0;
    return core::kResultDone;
}

// The grid stays at 8x8 pixels; only the matched block grows. A 1280x720 picture gets 16x8 blocks,
// while 1920x1080 gets 16x16 blocks with a row step of 2. SearchPass relies on the class to know
// how many cells one block covers.
void CMotionEstimator::SetBlockClass() {
    if (width <= 1024) {
        blockClass = 0;
        match.blockWidth = 8, match.blockHeight = 8, match.rowStep = 1;
    } else if (height <= 768) {
        blockClass = 1;
        match.blockWidth = 16, match.blockHeight = 8, match.rowStep = 1;
    } else {
        blockClass = 3;
        match.blockWidth = 16, match.blockHeight = 16, match.rowStep = 2;
    }
}

ComponentResult CMotionEstimator::SetFormat(const core::VideoFormat& format) {
    ComponentResult result = CVideoComponent::SetFormat(format);
    if (result == core::kResultDone) {
        // Rounds up so that a partial block at the right or bottom gets a cell: 1080 rows give
        // 1087 / 8 = 135. The 64-bit sum avoids overflow, and the grid must be set before Reset
        // sizes the record from it.
        const int64_t across = (int64_t{width} + 7) / 8;
        const int64_t down = (int64_t{height} + 7) / 8;
        blocksAcross = static_cast<int32_t>(across);
        blocksDown = static_cast<int32_t>(down);
        result = Reset();
    }
    SetBlockClass();
    match.firstMatchRow = 0;
    match.stride = stride;
    (void)SelectMatchKernels(match, matchKernels);
    return result;
}

ComponentResult CMotionEstimator::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != core::kResultDone) return base;
    if (id != kEstimatorParamsId) return core::kResultNotHandled;
    const bool wasRescaling = params.rescaleByInterval != 0;
    // No size is passed, so the caller has to supply a complete parameter block.
    std::memcpy(&params, data, sizeof(params));
    // When rescaling is switched on, an interval kept from earlier would give a false ratio; zero
    // makes the next frame leave the vectors unscaled and only record its interval.
    if (!wasRescaling && params.rescaleByInterval != 0) previousInterval = 0;
    configured = true;
    return core::kResultDone;
}

ComponentResult CMotionEstimator::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != core::kResultDone) return base;
    if (id != kEstimatorParamsId) return core::kResultNotHandled;
    std::memcpy(data, &params, sizeof(params));
    return core::kResultDone;
}

ComponentResult CMotionEstimator::GetData(uint32_t id, void* data, int32_t /*size*/) {
    if (data == nullptr) return core::kResultBadArgument;
    if (id != kMotionStatsId) return core::kResultNotHandled;
    MotionStats stats{};
    // Before a record exists the statistics read as zeros. The size argument is ignored, so the
    // buffer must hold a whole MotionStats.
    if (field != nullptr) stats = {field->meanMagnitude, field->edgeMeasure, field->totalError};
    std::memcpy(data, &stats, sizeof(stats));
    return core::kResultDone;
}

// There is no picture output: Begin does all the work, which is also why IsDrained can return true
// at any time.
ComponentResult CMotionEstimator::Process(const FrameList& /*frames*/, CImageBuffer& /*out*/) {
    return core::kResultNotSupported;
}

ComponentResult CMotionEstimator::GetMaxLevel(int32_t& out) {
    out = 1;
    return core::kResultDone;
}

ComponentResult CMotionEstimator::GetOutputPhase(int32_t& /*out*/) {
    return core::kResultNotSupported;
}

ComponentResult CMotionEstimator::GetFrameRequirements(int32_t (&requirements)[3]) {
    const ComponentResult base = CVideoComponent::GetFrameRequirements(requirements);
    requirements[0] = 1;
    requirements[1] = 1;
    requirements[2] = 1;
    return base;
}

ComponentResult CMotionEstimator::GetInfo(core::ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

bool CMotionEstimator::IsDrained() {
    return true;
}

// The pointers handed out lead into the live record. The next Begin overwrites what they show, and
// a format change or reset may free the memory behind them. A kind outside the range reports
// success and leaves `out` untouched.
ComponentResult CMotionEstimator::GetSideData(int32_t kind, void* out, int32_t size) {
    if (kind < kSideMiddleVectors || kind > kSideRecord) return core::kResultDone;
    if (kind == kSideNone) {
        if (out != nullptr) *static_cast<void**>(out) = nullptr;
        return core::kResultDone;
    }
    if (field == nullptr) return core::kResultNoFormat;
    if (out == nullptr) return core::kResultBadArgument;
    const int32_t middle = field->MiddleSet();
    switch (kind) {
        case kSideMiddleVectors:
            *static_cast<void**>(out) = field->Vectors(middle).data();
            break;
        case kSideFlags:
            *static_cast<void**>(out) = field->Flags().data();
            break;
        case kSideMiddleErrors:
            *static_cast<void**>(out) = field->Errors(middle).data();
            break;
        case kSideRecordSize:
            *static_cast<int32_t*>(out) = field->recordSize;
            break;
        case kSideRecord:
            // Size 0 asks for a pointer to the live record; the exact record size asks for a copy,
            // which stays valid after the record changes. Other sizes are refused.
            if (size == 0) {
                *static_cast<void**>(out) = field;
            } else if (size == field->recordSize) {
                std::memcpy(out, field, static_cast<size_t>(size));
            } else {
                return core::kResultOutputMismatch;
            }
            break;
        default:
            break;
    }
    return core::kResultDone;
}

// Works on the whole grid, so both arrays need blocksAcross * blocksDown entries. Each cell is
// read before it is written, so dst may be src.
void CMotionEstimator::NegateVectors(const MotionVector* src, MotionVector* dst) const {
    const int64_t cells = int64_t{blocksAcross} * blocksDown;
    for (int64_t i = 0; i < cells; ++i) {
        dst[i] = {static_cast<int16_t>(-src[i].x), static_cast<int16_t>(-src[i].y)};
    }
}

void CMotionEstimator::ClampActiveArea() {
    if (field == nullptr) return;
    int32_t left = params.areaLeft, top = params.areaTop, right = params.areaRight,
            bottom = params.areaBottom;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    // An empty or reversed span falls back to the picture edge: left = 100 with right = 50 gives
    // right = width, and an area of all zeros means the whole picture.
    if (right > width || right <= left) right = width;
    if (bottom > height || bottom <= top) bottom = height;
    field->areaLeft = left;
    field->areaTop = top;
    field->areaRight = right;
    field->areaBottom = bottom;
}

// Gives the half-open cell row range t..u that touches the area: top 20 and bottom 100 give t = 2
// and u = 13. An area below the grid yields u <= t, which callers treat as no rows.
void FieldActiveRows(const VectorField& field, int32_t& t, int32_t& u) {
    t = std::max(field.areaTop, 0) / 8;
    u = static_cast<int32_t>(std::min<int64_t>((int64_t{field.areaBottom} + 7) / 8, field.blocksDown));
}

ComponentResult CMotionEstimator::Begin(const FrameList& frames) {
    const ComponentResult base = CVideoComponent::Begin(frames);
    if (base != core::kResultDone) return base;
    const CImageBuffer* newest = frames[0];
    // Every read uses the format's row pitch: a picture laid out otherwise cannot be searched.
    if (newest->planeY == nullptr || newest->stride != stride) return core::kResultInputMismatch;

    // A level change can alter the number of vector sets, so the record is rebuilt here. That also
    // restarts the frame count.
    if (field == nullptr || field->setCount != SetCountForLevel()) {
        // ResetRecord reports success when no format is set, so the null test on the record is
        // needed as well.
        if (ResetRecord() != core::kResultDone || field == nullptr) return core::kResultOutOfMemory;
    }
    ++frameCount;
    // Needs the record in place, and must precede the passes, which take their rows and search
    // bounds from the clamped area.
    ClampActiveArea();
    RescaleVectors(frames);

    const CImageBuffer* previous = frames.count > 1 ? frames[1] : nullptr;
    const bool usePrevious = frameCount > 1 && previous != nullptr && previous->planeY != nullptr &&
                             previous->stride == stride && previous->width == width &&
                             previous->height == height;
    // On the first frame after a reset, or when the previous picture has another size or pitch,
    // the newest picture is compared with itself.
    const uint8_t* older = usePrevious ? previous->planeY : newest->planeY;
    field->totalError = Saturate32(RunPassPlan(older, newest->planeY));

    if (params.smoothVectors != 0) {
        // Smoothing works in place, so the smoothed vectors are also the ones the next frame's
        // search starts from.
        for (int32_t s = 0; s < field->setCount; ++s) SmoothVectors(*field, s, smoothScratch);
    }
    // Runs after the smoothing so that flags and measures describe the final vectors. In
    // refine-only mode the earlier values stay.
    if (params.refineOnly == 0) ComputeEdgeFlags(*field);
    return core::kResultDone;
}

void CMotionEstimator::RescaleVectors(const FrameList& frames) {
    const CImageBuffer* previous = frames.count > 1 ? frames[1] : nullptr;
    if (params.rescaleByInterval == 0 || frameCount <= 1 || previous == nullptr) {
        previousInterval = 0;
        return;
    }
    // Bounded rather than wrapped: a glitch in the time stamps must not scramble the field.
    constexpr int64_t kLimit = int64_t{1} << 40;
    int64_t d = 0;
    if (__builtin_sub_overflow(frames[0]->time, previous->time, &d))
        d = frames[0]->time > previous->time ? kLimit : -kLimit;
    d = std::clamp(d, -kLimit, kLimit);
    // A 10-bit fixed-point ratio: an interval of 20 after one of 40 gives 512, which turns a
    // component of 10 into 5. With d held to 2^40, the product d * 1024 and the later one with a
    // 16-bit component both fit in 64 bits.
    const int64_t factor =
        previousInterval != 0 ? std::clamp(d * 1024 / previousInterval, -kLimit, kLimit) : 1024;
    // With three sets the first search pass takes its temporal candidates from set 2; otherwise
    // set 0 carries over from the last frame.
    const auto v = field->Vectors(field->setCount == 3 ? 2 : 0);
    for (MotionVector& m : v) {
        m.x = Saturate16(m.x * factor / 1024);
        m.y = Saturate16(m.y * factor / 1024);
    }
    previousInterval = d;
}

// Chooses the passes for the level and returns the total cost of the pass that stores the middle
// errors. Refine-only mode bypasses the search and reports 0.
int64_t CMotionEstimator::RunPassPlan(const uint8_t* older, const uint8_t* newest) {
    if (params.refineOnly != 0) {
        RefinePass(older, newest, params.refineForward != 0);
        return 0;
    }
    // Brings costs to the scale of 64 compared pixels so that the penalties mean the same for each
    // block class: 8x8 gives 256, while 16x8, and 16x16 with row step 2, give 128, which halves
    // the SAD.
    sadScale = match.rowStep * 16384 / (match.blockWidth * match.blockHeight);
    // Bounds are in quarter pixels for a block's top-left corner. They keep blocks 8 pixels inside
    // the area horizontally and 4 vertically.
    searchMinX = Saturate32(4 * int64_t{field->areaLeft} + 32);
    searchMaxX = Saturate32(4 * (int64_t{field->areaRight} - match.blockWidth) - 32);
    searchMinY = Saturate32(4 * int64_t{field->areaTop} + 16);
    searchMaxY = Saturate32(4 * (int64_t{field->areaBottom} - match.blockHeight) - 16);

    const PassContext own{older, newest, stride, 0};
    auto with = [&](int32_t temporalSet) {
        PassContext c = own;
        c.temporalSet = temporalSet;
        return c;
    };
    switch (level) {
        case 0:
            // The single pass changes its vertical direction with each frame, so good vectors can
            // spread downward in one frame and upward in the next.
            return SearchPass(with(0), 0, 128, frameCount % 2 == 0 ? 1 : 0, true);
        case 1:
            (void)SearchPass(with(0), 0, 0, 1, false);
            // Works on the same set as the pass before it, so it refines those vectors in the
            // opposite direction. Only this pass stores errors.
            return SearchPass(with(0), 0, 128, 0, true);
        case 2:
            (void)SearchPass(with(0), 0, 128, 1, false);
            return SearchPass(with(0), 0, 128, 0, true);
        case 3: {
            if (field->setCount != 3) return 0;
            (void)SearchPass(with(2), 0, 0, 1, true);
            const int64_t middle = SearchPass(with(0), 1, 128, 0, true);
            (void)SearchPass(with(1), 2, 256, 1, true);
            return middle;
        }
        default:
            return 0;
    }
}

// Scores one vector for a cell by placing one block in each picture and comparing them. `position`
// runs from 0 to 256: at 0 the older picture's block sits on the cell, at 256 the newest picture's
// does, and at 128 both move equally far to opposite sides. Depends on RunPassPlan having set the
// bounds and scale, and on SearchPass having set the position.
int64_t CMotionEstimator::CandidateCost(const PassContext& ctx, int32_t c, int32_t w, MotionVector v) const {
    int32_t a;
    const uint8_t* pictureA;
    const uint8_t* pictureB;
    int32_t vx = v.x, vy = v.y;
    if (position < 128) {
        a = position;
        pictureA = ctx.older;
        pictureB = ctx.newest;
    } else {
        // From 128 on the pictures swap roles and the vector is negated, so `a` stays within
        // 0..128 and a given vector keeps its meaning across positions.
        a = 256 - position;
        pictureA = ctx.newest;
        pictureB = ctx.older;
        vx = -vx;
        vy = -vy;
    }
    // Arithmetic shifts: the anchor rounds toward minus infinity.
    const int64_t xq = ClampLoose((4096 * int64_t{c} + int64_t{a} * vx) >> 7, searchMinX, searchMaxX);
    const int64_t yq = ClampLoose((4096 * int64_t{w} + int64_t{a} * vy) >> 7, searchMinY, searchMaxY);
    // Snaps block A to a whole pixel: 34 becomes 32 and 35 becomes 36. Vertically the grid is 4 *
    // rowStep, so a row step of 2 snaps to even rows.
    int64_t f = (xq + 1) & ~int64_t{3};
    int64_t h = (yq + 1) & ~int64_t{4 * match.rowStep - 1};
    // Block B lies 2 * v quarter pixels away, so a vector unit is half a pixel. With f = 40 and vx
    // = 3, g is 34: whole pixel 8 plus a half.
    int64_t g = f - 2 * int64_t{vx};
    int64_t i = h - 2 * int64_t{vy};
    // B is brought inside first and drags A along; then A drags B. If the two cannot both fit, the
    // test below gives the vector the unplaceable cost.
    ShiftIntoBounds(g, f, searchMinX, searchMaxX);
    ShiftIntoBounds(i, h, searchMinY, searchMaxY);
    if (f < searchMinX || f > searchMaxX || h < searchMinY || h > searchMaxY) return kUnplaceableCost;
    // Block A is on whole pixels, so an odd component means a half-pixel position in block B; x
    // gives bit 0 and y gives bit 1. Negating the vector does not change this.
    const int32_t index = (v.x & 1) + 2 * (v.y & 1);
    const uint8_t* blockB = pictureB + (g >> 2) + (i >> 2) * ctx.stride;
    const uint8_t* blockA = pictureA + (f >> 2) + (h >> 2) * ctx.stride;
    const uint32_t sad = matchKernels[index](&match, blockB, blockA);
    if (sadScale == 256) return sad;
    return (sad * static_cast<uint32_t>(sadScale)) >> 8;
}

// Visits the active rows in a serpentine and updates the set in place, so a cell can take over a
// vector chosen moments earlier in the same pass. Returns the summed cost, or 0 when there is
// nothing to search.
int64_t CMotionEstimator::SearchPass(const PassContext& ctx, int32_t set, int32_t pos, int32_t direction,
                                     bool storeErrors) {
    position = pos;
    const auto vectorSpan = field->Vectors(set);
    const auto errorSpan = field->Errors(set);
    const auto temporalSpan = field->Vectors(ctx.temporalSet);
    if (vectorSpan.empty() || errorSpan.empty() || temporalSpan.empty()) return 0;
    MotionVector* vs = vectorSpan.data();
    int32_t* es = errorSpan.data();
    const MotionVector* tv = temporalSpan.data();
    // Clears the whole grid so that cells outside the active rows do not keep errors from an
    // earlier pass.
    if (storeErrors) std::fill(errorSpan.begin(), errorSpan.end(), 0);

    int32_t t, u;
    FieldActiveRows(*field, t, u);
    if (u <= t) return 0;
    const int32_t n = blocksAcross;
    // Distance to the next block on the right: with 16-pixel blocks, the cell at c + 1 belongs to
    // the current block.
    const int32_t k = blockClass == 0 ? 1 : 2;
    const int64_t weight = blockClass == 0 ? 1 : blockClass == 1 ? 2 : 4;
    const int32_t pT = params.penaltyTemporal, pU = params.penaltyUpdate, pZ = params.penaltyZero;
    const int32_t lastRow = height - 1;
    int32_t h = direction;
    int64_t total = 0;

    for (int32_t visited = 0; visited < u - t; ++visited) {
        const int32_t w = direction != 0 ? t + visited : u - 1 - visited;
        // A 16-row block covers two cell rows, so about every other row is skipped. With rows
        // 0..9, a downward pass visits 0, 2, 4, 6, 8 and an upward one 8, 7, 5, 3, 1, 0. Row u - 2
        // is kept because its block also covers the last row.
        if (blockClass >= 2 && w != u - 2 && w != 0 && (w == u - 1 || w % 2 == direction)) continue;
        if (!(visited == 0 && w % 2 == 0)) h ^= 1;

        int32_t rowOff[3], colOff[3];
        // Offsets 0 and 1 are the spatial candidates and offset 2 the temporal one. The neighbour
        // in the same row lies behind the horizontal scan, so it already has its new vector.
        if (h != 0) {
            colOff[0] = -1, rowOff[0] = 0, colOff[1] = 0, rowOff[1] = -1, colOff[2] = 1, rowOff[2] = 1;
        } else {
            colOff[0] = 0, rowOff[0] = 1, colOff[1] = k, rowOff[1] = 0, colOff[2] = -1, rowOff[2] = -1;
        }
        // A single active row has no neighbour row on either side.
        for (int32_t& r : rowOff) {
            if (w == t && r < 0) r = 0;
            if (w == u - 1 && r > 0) r = 0;
        }
        // Cache hints for the rows the scan reaches next; no effect on results.
        const int32_t ahead = std::clamp(8 * w + (direction != 0 ? 12 : -12), 0, lastRow);
        const uint8_t* hintOlder = ctx.older + ahead * ctx.stride;
        const uint8_t* hintNewest = ctx.newest + ahead * ctx.stride;

        for (int32_t j = 0; j < n; ++j) {
            const int32_t c = h != 0 ? j : n - 1 - j;
            // The same thinning for columns, with the parity tied to the scan direction of the
            // row.
            if (blockClass >= 1 && c != n - 2 && c != 0 && (c == n - 1 || c % 2 == h)) continue;
            _mm_prefetch(reinterpret_cast<const char*>(hintOlder + 8 * c), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(hintNewest + 8 * c), _MM_HINT_T0);

            int32_t co[3] = {colOff[0], colOff[1], colOff[2]};
            for (int32_t& o : co) {
                if (c == 0 && o < 0) o = 0;
                if (c >= n - 1 && o > 0) o = 0;
            }
            // Two cells to the right of column n - 2 would be the start of the next row, so the
            // cell's own vector is used instead.
            if (c < n - 1 && h == 0 && c >= n - k) co[1] = 0;
            auto at = [&](int32_t p) { return static_cast<int64_t>(w + rowOff[p]) * n + (c + co[p]); };

            MotionVector b = vs[at(0)];
            int64_t e = CandidateCost(ctx, c, w, b);
            const MotionVector c1 = vs[at(1)];
            if (c1 != b) {
                const int64_t e1 = CandidateCost(ctx, c, w, c1);
                // On equal cost the shorter vector wins, which favours calm fields where the
                // picture gives no clear match.
                if (e1 < e || (e1 == e && L1(c1) < L1(b))) b = c1, e = e1;
            }
            // The penalty is added to the candidate's cost, so at or below this level it could not
            // win and the comparison is saved.
            if (e > pT) {
                const MotionVector c2 = tv[at(2)];
                if (c2 != b) {
                    const int64_t e2 = CandidateCost(ctx, c, w, c2) + pT;
                    if (e2 < e) b = c2, e = e2;
                }
            }
            if (e > pU) {
                // Poor matches take larger steps: e = 1000 gives m = 4, and from 3840 on m stays
                // at 16. The added cost of 16 * m makes a large jump earn its place.
                const int64_t m = std::min<int64_t>(16, e / 256 + 1);
                // Adjacent cells try different steps: c = 5, w = 2 gives index 3, a move right. A
                // step that helps one cell reaches the others as a spatial candidate.
                const MotionVector o = kUpdateTable[(c + 3 * w) % 8];
                const MotionVector c3 =
                    AddClamped(b, static_cast<int32_t>(m * o.x), static_cast<int32_t>(m * o.y));
                if (c3 != b) {
                    const int64_t e3 = CandidateCost(ctx, c, w, c3) + 16 * m + pU;
                    if (e3 < e) b = c3, e = e3;
                }
            }
            if (e > pZ && !IsZero(b)) {
                // Zero wins a tie, since it is compared with <=.
                const int64_t e4 = CandidateCost(ctx, c, w, MotionVector{0, 0}) + pZ;
                if (e4 <= e) b = MotionVector{0, 0}, e = e4;
            }

            // A wide or tall block also covers its right and lower cells (inside the grid and the area).
            const bool right = blockClass >= 1 && c + 1 < n;
            const bool below = blockClass >= 2 && w + 1 < u;
            const int32_t stored = Saturate32(e);
            auto put = [&](int32_t cc, int32_t ww) {
                const int64_t idx = int64_t{ww} * n + cc;
                vs[idx] = b;
                if (storeErrors) es[idx] = stored;
            };
            put(c, w);
            if (right) put(c + 1, w);
            if (below) put(c, w + 1);
            if (right && below) put(c + 1, w + 1);
            // Weighted by the number of cells a full block covers, so totals of different block
            // classes are comparable.
            total += weight * e;
        }
    }
    return total;
}

// Improves set 0 in place over the whole grid, ignoring the active area and storing no errors. The
// forward scan leaves out the last row and column, the backward one the first, because the
// diagonal candidate would fall outside the grid.
void CMotionEstimator::RefinePass(const uint8_t* older, const uint8_t* newest, bool forward) {
    const auto span = field->Vectors(0);
    if (span.empty()) return;
    MotionVector* vs = span.data();
    const int32_t n = blocksAcross, rows = blocksDown;
    const int32_t pT = params.penaltyTemporal, pU = params.penaltyUpdate, pZ = params.penaltyZero;
    const int32_t rowOffset = forward ? 1 : 0;

    auto raw = [&](MotionVector v, int32_t r, int32_t c) -> int64_t {
        const int64_t offset = 8 * (int64_t{r} * stride + c);
        return CandidateError(older, newest, PackVector(v), Saturate32(offset), stride, height, rowOffset);
    };
    // Vertical components away from a multiple of 8 pay extra.
    auto cost = [&](MotionVector v, int32_t r, int32_t c) -> int64_t {
        // Measures the distance to the nearest multiple of 8: y = 6 gives d = 2 and costs 1024
        // more, y = 3 costs 1536, while y = 1 costs nothing.
        const int32_t m = std::abs(int32_t{v.y}) % 8;
        const int32_t d = std::min(m, 8 - m);
        return raw(v, r, c) + (d >= 2 ? 512 * d : 0);
    };
    auto at = [&](int32_t r, int32_t c) -> MotionVector& { return vs[int64_t{r} * n + c]; };

    auto refineCell = [&](int32_t r, int32_t c, bool inner) {
        MotionVector b, c1, c2;
        int64_t extra;  // penalty of the spatial candidates
        if (forward) {
            b = inner ? at(r, c - 1) : at(r, c + 1);
            c1 = inner ? at(r - 1, c) : at(r + 1, c);
            c2 = at(r + 1, c + 1);
        } else {
            b = inner ? at(r, c + 1) : at(r, c - 1);
            c1 = inner ? at(r + 1, c) : at(r - 1, c);
            c2 = at(r - 1, c - 1);
        }
        // Cells on the starting edges read neighbours this pass has not reached yet, so those
        // vectors are charged like temporal ones.
        extra = inner ? 0 : pT;
        int64_t e = cost(b, r, c) + extra;
        if (c1 != b) {
            const int64_t e1 = cost(c1, r, c) + extra;
            if (e1 < e) b = c1, e = e1;
        }
        if (e > pT && c2 != b) {
            const int64_t e2 = cost(c2, r, c) + pT;
            if (e2 < e) b = c2, e = e2;
        }
        if (e > pU) {
            const MotionVector o = kRefineTable[(c + r) % 12];
            const MotionVector c3 = AddClamped(b, o.x, o.y);
            const int64_t e3 = cost(c3, r, c) + pU;
            if (e3 < e) b = c3, e = e3;
        }
        if (!IsZero(b)) {
            const int64_t e4 = raw(MotionVector{0, 0}, r, c) + pZ;
            if (e4 <= e) b = MotionVector{0, 0};
        }
        at(r, c) = b;
    };

    if (forward) {
        for (int32_t r = 0; r <= rows - 2; ++r) {
            for (int32_t c = 0; c <= n - 2; ++c) refineCell(r, c, r > 0 && c > 0);
        }
    } else {
        for (int32_t r = rows - 1; r >= 1; --r) {
            for (int32_t c = n - 1; c >= 1; --c) refineCell(r, c, r < rows - 1 && c < n - 1);
        }
    }
}

// Smooths one set in two passes over the active rows. Pass 1 writes only to the scratch, so each
// median sees unsmoothed neighbours; pass 2 reads the scratch and writes back. The scratch must
// hold the whole grid.
void SmoothVectors(VectorField& field, int32_t set, MotionVector* scratch) {
    const auto span = field.Vectors(set);
    if (span.empty() || scratch == nullptr) return;
    MotionVector* vs = span.data();
    MotionVector* q = scratch;
    int32_t t, u;
    FieldActiveRows(field, t, u);
    const int32_t n = field.blocksAcross;
    auto idx = [n](int32_t c, int32_t w) { return int64_t{w} * n + c; };

    for (int32_t w = t; w < u; ++w) {
        const bool edgeRow = w == t || w == u - 1;
        for (int32_t c = 0; c < n; ++c) {
            q[idx(c, w)].x =
                SmoothFirst([&](int32_t cc, int32_t ww) { return vs[idx(cc, ww)].x; }, c, w, n, edgeRow);
            q[idx(c, w)].y =
                SmoothFirst([&](int32_t cc, int32_t ww) { return vs[idx(cc, ww)].y; }, c, w, n, edgeRow);
        }
    }
    // Pass 2 weighs the left neighbour only in the edge rows: not a symmetric filter.
    auto second = [&](auto get, int32_t c, int32_t w, bool edgeRow) -> int16_t {
        if (edgeRow) {
            if (c == 1) return get(1, w);
            // A left value of 4 and an own value of 8 give (4 + 24) >> 2 = 7.
            return static_cast<int16_t>((get(c - 1, w) + 3 * get(c, w)) >> 2);
        }
        if (c == 0 || c == n - 1)
            return static_cast<int16_t>((2 * get(c, w) + get(c, w - 1) + get(c, w + 1)) >> 2);
        return static_cast<int16_t>(
            (4 * get(c, w) + get(c - 1, w) + get(c + 1, w) + get(c, w - 1) + get(c, w + 1)) >> 3);
    };
    for (int32_t w = t; w < u; ++w) {
        const bool edgeRow = w == t || w == u - 1;
        for (int32_t c = 0; c < n; ++c) {
            // The corner cells of the active rows keep their original vectors.
            if (edgeRow && (c == 0 || c == n - 1)) continue;
            vs[idx(c, w)].x =
                second([&](int32_t cc, int32_t ww) { return int32_t{q[idx(cc, ww)].x}; }, c, w, edgeRow);
            vs[idx(c, w)].y =
                second([&](int32_t cc, int32_t ww) { return int32_t{q[idx(cc, ww)].y}; }, c, w, edgeRow);
        }
    }
}

// Compares each vector of the middle set with its neighbours and marks the sides where they differ
// by more than 6. Corner cells have no comparison and stay unflagged.
void ComputeEdgeFlags(VectorField& field) {
    const auto flags = field.Flags();
    std::fill(flags.begin(), flags.end(), uint8_t{0});
    const auto span = field.Vectors(field.MiddleSet());
    // Cleared before the early return so that an empty field does not report the previous frame's
    // measures.
    field.edgeMeasure = 0;
    field.meanMagnitude = 0;
    if (span.empty() || flags.empty()) return;
    const MotionVector* vs = span.data();
    int32_t t, u;
    FieldActiveRows(field, t, u);
    const int32_t n = field.blocksAcross;
    auto idx = [n](int32_t c, int32_t w) { return int64_t{w} * n + c; };

    int64_t strengthSum = 0, magnitude = 0, cells = 0;
    for (int32_t w = t; w < u; ++w) {
        const bool edgeRow = w == t || w == u - 1;
        for (int32_t c = 0; c < n; ++c) {
            const MotionVector v = vs[idx(c, w)];
            magnitude += L1(v);
            ++cells;
            const bool edgeColumn = c == 0 || c == n - 1;
            const bool horizontal = !edgeColumn;  // edge rows: left and right only
            const bool vertical = !edgeRow;       // edge columns: above and below only
            int32_t largest = 0;
            uint8_t bits = 0;
            auto compare = [&](int32_t cc, int32_t ww, uint8_t bit) {
                const int32_t d = Distance(v, vs[idx(cc, ww)]);
                largest = std::max(largest, d);
                if (d > 6) bits |= bit;
            };
            if (horizontal) {
                compare(c - 1, w, kEdgeLeft);
                compare(c + 1, w, kEdgeRight);
            }
            if (vertical) {
                compare(c, w - 1, kEdgeAbove);
                compare(c, w + 1, kEdgeBelow);
            }
            if (bits != 0) {
                // A difference of 7 gives strength 0, 20 gives 7, and 36 or more gives 15. The
                // strength fills the low four bits of the flag byte, so the side bits must stay
                // above them.
                const int32_t strength = std::min(15, (largest - 6) >> 1);
                flags[static_cast<size_t>(idx(c, w))] = static_cast<uint8_t>(bits | strength);
                strengthSum += strength;
            }
        }
    }
    // Sixteenths, rounded to nearest: a strength sum of 24 gives 2. The mean below is truncated
    // instead.
    field.edgeMeasure = Saturate32((strengthSum + 8) / 16);
    field.meanMagnitude = cells > 0 ? Saturate32(magnitude / cells) : 0;
}

}  // namespace driver::interp
