// Temporal enhancer: estimation per input, trust in the field, output positions and the interpolator.
#include "driver/interp/temporal_enhancer.h"

#include <algorithm>
#include <cstring>

#include "driver/interp/enhancer_label.h"
#include "driver/interp/scrambled_text.h"
#include "driver/media/pool_alloc.h"

namespace driver::interp {

using core::ComponentResult;
using core::kResultBadArgument;
using core::kResultDone;
using core::kResultNotHandled;
using core::kResultNothingDone;
using core::kResultOutOfMemory;

namespace {

// Durations here are in ticks of 100 ns, so 30 pictures per second gives a frame of 333,333 ticks.
// timeLimit is compared in the same unit.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int32_t kDefaultFps = 30;
constexpr int32_t kFullPull = 256;
constexpr int32_t kUnitBlendScale = 1024;
constexpr int32_t kErrorPerBlock = 512;  // a total match error above this per block is high
// Floor for the position pull, out of 256: even with a pull factor of 0 an output keeps about a
// third of its distance from the nearer input.
constexpr int32_t kMinPositionPull = 85;
constexpr int64_t kTimeLimitPerMagnitude = 80'000;

// Block layout: 0 and 1 are the frame-rate component's, the others carry the tuning identifiers.
enum EnhancerBlock : int32_t {
    // The values index kEnhancerLayout, so a renumbered block needs its row moved as well. The
    // count is 12 although the last named block is 9, because the layout ends with two blocks that
    // have no name here.
    kBlockNominalRates = 2,
    kBlockVectorView = 3,
    kBlockPullMode = 4,
    kBlockRoughness = 5,
    kBlockPullSlope = 6,
    kBlockBorderSwitch = 7,
    kBlockBorderThresholds = 8,
    kBlockTimestampMode = 9,
    kEnhancerBlockCount = 12,
};

// Row n describes block n. The size must cover what ApplyParamBlock reads from that block, for
// example two int32 for the nominal rates and for the border thresholds.
constexpr ParamBlockDescriptor kEnhancerLayout[kEnhancerBlockCount] = {
    {sizeof(core::RateSettings), kApplyAtBoundary},
    {sizeof(int32_t), kApplyBeforeProcessing},
    {2 * sizeof(int32_t), kApplyAtOnce},
    {sizeof(int32_t), kApplyBeforeProcessing},
    {sizeof(int32_t), kApplyAtBoundary},
    {sizeof(int32_t), kApplyAtBoundary},
    {sizeof(int32_t), kApplyAtBoundary},
    {1, kApplyAtBoundary},
    {2 * sizeof(int32_t), kApplyAtBoundary},
    {1, kApplyAtOnce},
    {sizeof(int32_t), kApplyAtBoundary},  // never set
    {1, kApplyAtBoundary},                // never set
};

struct TuningRow {
    uint32_t id;
    int32_t block;
};
// Blocks 0 and 1 have no row because the base class answers their identifiers before this table is
// searched.
constexpr TuningRow kTuningRows[] = {
    {kIdNominalRates, kBlockNominalRates},
    {kIdVectorView, kBlockVectorView},
    {kIdPullMode, kBlockPullMode},
    {kIdRoughnessLimit, kBlockRoughness},
    {kIdPullSlope, kBlockPullSlope},
    {kIdBorderSwitch, kBlockBorderSwitch},
    {kIdBorderThresholds, kBlockBorderThresholds},
    {kIdTimestampMode, kBlockTimestampMode},
};

constexpr auto kScrambledName = ScrambleText("Motion Rate Enhancer");
constexpr auto kScrambledDescription = ScrambleText("motion-compensated frame-rate up-conversion");

// Copying the bytes avoids any demand on the alignment of the block; `word` counts in int32 units,
// not bytes.
int32_t ReadInt(const uint8_t* block, int32_t word) {
    int32_t v = 0;
    std::memcpy(&v, block + word * sizeof(int32_t), sizeof(v));
    return v;
}

}  // namespace

CTemporalEnhancer* CreateTemporalEnhancer() {
    return core::PoolNew<CTemporalEnhancer>();
}

CTemporalEnhancer::CTemporalEnhancer() {
    (void)SetBlockLayout(kEnhancerBlockCount, kEnhancerLayout);  // a failure leaves the component failed
    const LabelPicture label = EnhancerLabel();
    (void)overlay.Attach(label.planeY, label.planeU, label.planeV, kLabelWidth, kLabelHeight, label.seed);
    estimator = CreateMotionEstimator();
    interpolator = CreateFrameInterpolator();
}

CTemporalEnhancer::~CTemporalEnhancer() {
    if (estimator != nullptr) {
        (void)estimator->DeleteThis(core::kDeleteFreeMemory);
    }
    if (interpolator != nullptr) {
        (void)interpolator->DeleteThis(core::kDeleteFreeMemory);
    }
}

// The estimator is not reset here but in the next Begin that gets as far as estimation, so the
// request stays pending while the level is below 2 or pictures are only repeated.
ComponentResult CTemporalEnhancer::Reset() {
    cadenceCounter = 0;
    estimatorNeedsReset = true;
    return CFrameRateComponent::Reset();
}

ComponentResult CTemporalEnhancer::SetFormat(const core::VideoFormat& format) {
    if (ChildrenMissing()) {
        return kResultOutOfMemory;
    }
    // Compared before the base call, which puts the new format into these same members. An earlier
    // failure of a child counts as a change, so the same format given again configures the
    // children once more.
    const bool changed = !formatSet || childFormatFailed || format.pixelType != pixelType ||
                         format.width != width || format.height != height || format.stride != stride;
    const ComponentResult r = CFrameRateComponent::SetFormat(format);
    // An unchanged format ends here and leaves the borders, the children and the run state as they
    // are.
    if (r != kResultDone || !changed) {
        return r;
    }
    borders.SetFormat(width, height, stride);
    ComponentResult child = estimator->SetFormat(format);
    if (child == kResultDone) {
        child = interpolator->SetFormat(format);
    }
    childFormatFailed = child != kResultDone;
    if (childFormatFailed) {
        formatSet = false;  // no picture is produced without the children's buffers
        return child;
    }
    (void)Reset();  // only clears the run state; it cannot fail
    return kResultDone;
}

ComponentResult CTemporalEnhancer::SetProperty(uint32_t id, void* data) {
    const ComponentResult r = CFrameRateComponent::SetProperty(id, data);
    // The base class has the first say. Only identifiers it does not handle go on to the tuning
    // table, and only after the unlock.
    if (r != kResultNotHandled || !tuningUnlocked) {
        return r;
    }
    for (const TuningRow& row : kTuningRows) {
        if (row.id != id) {
            continue;
        }
        if (id == kIdNominalRates) {
            // Both rates are checked before the block is stored, so a refused pair leaves the
            // earlier setting in force.
            int32_t rates[2];
            std::memcpy(rates, data, sizeof(rates));
            if (rates[0] <= 0 || rates[1] <= 0) {
                return kResultBadArgument;
            }
        }
        StoreBlock(row.block, data);
        return kResultDone;
    }
    return kResultNotHandled;
}

// Turns a stored block into the working members. The base class goes first and sees each index,
// and a block without data changes nothing here.
void CTemporalEnhancer::ApplyParamBlock(int32_t index) {
    CFrameRateComponent::ApplyParamBlock(index);
    const uint8_t* block = BlockData(index);
    if (block == nullptr) {
        return;
    }
    switch (index) {
        case kBlockNominalRates:
            outputRate = ReadInt(block, 0);
            inputRate = ReadInt(block, 1);
            break;
        case kBlockVectorView:
            // The stored number is one less than the view, so a stored 0 selects view 1, which is
            // also the initial one.
            interpolation.vectorView = ReadInt(block, 0) + 1;
            break;
        // 1 pulls the blend weights only, 2 pulls the output position as well, and any other value
        // turns both off.
        case kBlockPullMode: {
            const int32_t v = ReadInt(block, 0);
            pullEnabled = v == 1 || v == 2;
            pullPosition = v == 2;
            break;
        }
        case kBlockRoughness:
            roughnessLimit = ReadInt(block, 0);
            break;
        case kBlockPullSlope:
            pullSlope = ReadInt(block, 0);
            break;
        case kBlockBorderSwitch:
            borderDetection = block[0] != 0;
            break;
        case kBlockBorderThresholds:
            borders.darkThreshold = ReadInt(block, 0);
            borders.brightThreshold = ReadInt(block, 1);
            break;
        case kBlockTimestampMode:
            timestampMode = block[0] != 0;
            break;
        default:
            break;
    }
}

ComponentResult CTemporalEnhancer::Begin(const core::FrameList& frames) {
    if (ChildrenMissing()) {
        return kResultOutOfMemory;
    }
    const ComponentResult r = CFrameRateComponent::Begin(frames);
    if (r != kResultDone) {
        return r;
    }
    // Cleared first so that each early return below leaves no field from the previous input;
    // Process then works at level 0.
    field = nullptr;
    if (rateMode == kRateModeNone) {
        return kResultDone;
    }
    // Rounds to the nearest whole rate: 30000/1001 becomes 30500 / 1001 = 30. Rates below one per
    // second or without a valid denominator take the default, which also keeps the division below
    // from meeting a zero.
    const int32_t fps = rateNumerator >= rateDenominator && rateDenominator >= 1
                            ? (rateNumerator + rateDenominator / 2) / rateDenominator
                            : kDefaultFps;
    const int64_t frameDuration = kTicksPerSecond / fps;
    // More than three frame durations of time limit, 999,999 ticks at 30 per second, means the
    // inputs are repeated and no estimation is run.
    repeatOnly = timeLimit > 3 * frameDuration;
    if (repeatOnly) {
        outputsDue = 1;
        return kResultDone;
    }
    // Without border detection the estimator gets the whole picture; with it, the four edges move
    // inwards by the detected borders.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = width;
    int32_t bottom = height;
    if (borderDetection) {
        borders.DetectBorders(frames.images[0]->planeY);
        left = borders.EstimationBorder(kBorderLeft);
        top = borders.EstimationBorder(kBorderTop);
        right = width - borders.EstimationBorder(kBorderRight);
        bottom = height - borders.EstimationBorder(kBorderBottom);
    }
    // Blocks of 8 by 8 with partial ones counted whole: 1920 x 1080 gives 240 * 135 = 32,400. It
    // is set before the level check, so it is current even when no vectors are estimated.
    pictureBlocks = ((width + 7) / 8) * ((height + 7) / 8);
    if (level < 2) {
        return kResultDone;
    }
    (void)estimator->SetLevel(level == 5 ? 1 : 0);  // always in range
    // The record is filled by position, so the order of the values must follow the fields of
    // EstimatorParams. Its last four values are the edges found above.
    estimatorParams = EstimatorParams{0,           0,   1,     static_cast<uint8_t>(timestampMode ? 1 : 0),
                                      {0, height}, 64,  128,   256,
                                      left,        top, right, bottom};
    (void)estimator->SetProperty(kEstimatorParamsId, &estimatorParams);  // a complete record is always taken
    if (estimatorNeedsReset) {
        (void)estimator->Reset();  // only clears the run state; it cannot fail
        estimatorNeedsReset = false;
    }
    // A failed estimation leaves a record the checks below refuse, or the previous vectors.
    (void)estimator->Begin(frames);
    (void)estimator->GetSideData(kSideRecord, &field, 0);  // a null or empty field is checked below
    if (field == nullptr || field->recordSize == 0) {
        return kResultDone;
    }
    // Must be set before ComputePullFactor, which reads it. With 32,400 blocks the error is high
    // above 16,588,800.
    highError = field->totalError > static_cast<int64_t>(pictureBlocks) * kErrorPerBlock;
    pullFactor = ComputePullFactor(field->edgeMeasure, field->meanMagnitude);
    blendScale = kUnitBlendScale;
    // The first test gives up on a field that is both unreliable and high in error once the limit
    // passes half a frame. The second lets faster motion tolerate a longer limit: at 30 per second
    // and magnitude 5 it is 400,000 + 333,332 = 733,332 ticks.
    const int64_t half = frameDuration / 2;
    if ((timeLimit > half && fieldUnreliable && highError) ||
        timeLimit > field->meanMagnitude * kTimeLimitPerMagnitude + 2 * half) {
        repeatOnly = true;
        outputsDue = 1;
        return kResultDone;
    }
    // A reliable field keeps the unit scale of 1024 set above; only an unreliable one is weakened.
    if (fieldUnreliable) {
        blendScale = ComputeBlendScale();
    }
    // Written into the estimator's own record, because Process hands that same record to the
    // interpolator.
    field->blendScale = blendScale;
    return kResultDone;
}

// Returns 256 for full trust down to 0 for none. Besides fieldUnreliable it depends on
// pictureBlocks and highError, which Begin sets beforehand.
int32_t CTemporalEnhancer::ComputePullFactor(int32_t edgeMeasure, int32_t meanMagnitude) {
    // The divisions keep their order; products are formed in 64 bits so that large measures cannot
    // overflow, which changes nothing wherever 32 bits would have held them.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    int64_t d = pullSlope;
    int64_t r = meanMagnitude;
    // Larger pictures have their magnitude scaled to 720 x 480, with a truncation at each
    // division: 40 at 1920 x 1080 becomes 15, then 6. Smaller ones adapt the slope instead, and at
    // exactly 720 x 480 a slope of 50 stays 50.
    if (width > 768 || height > 576) {
        r = width > 0 && height > 0 ? r * 720 / width * 480 / height : r;
    } else if (pixels > 0) {
        d = (604'800 - pixels) * d * 4 / (3 * pixels);
    }
    // Faster motion raises f and so lowers the edge measure that is still accepted. With r up to
    // 50, a limit of 2 and 5,400 blocks, l is 2 * 5400 / 100 = 108.
    const int64_t f = r <= 50 ? 100 : r * r / 12 - 107;
    const int64_t l = f != 0 ? static_cast<int64_t>(roughnessLimit) * pictureBlocks / f : 0;
    // A roughness limit of 100 or more turns the distrust off altogether, even when the match
    // error is high.
    fieldUnreliable = (edgeMeasure >= l || highError) && roughnessLimit < 100;
    if (!fieldUnreliable) {
        return kFullPull;
    }
    if (highError || roughnessLimit == 0 || !pullEnabled) {
        return 0;
    }
    // Trust falls linearly with the edge measure. For 5,400 blocks, f = 100, d = 50 and l = 108, a
    // measure of 200 gives a = 5400 - 1000 = 4400 and span = 5292, hence 4400 * 256 / 5292 = 212.
    const int64_t a = pictureBlocks - f * d * edgeMeasure / 1000;
    const int64_t span = pictureBlocks - l;
    if (a <= 0) {
        return 0;
    }
    // Together with the test above this guarantees a positive span for the division: what passes
    // has 0 < a <= span.
    if (a > span) {
        return kFullPull;
    }
    return static_cast<int32_t>(a * kFullPull / span);
}

int32_t CTemporalEnhancer::ComputeBlendScale() const {
    if (!pullEnabled || pullFactor == 0) {
        return 0;
    }
    // When the position is pulled too, the weights drop only slightly: a factor of 212 gives 980
    // of 1024.
    if (pullPosition) {
        return pullFactor + 768;
    }
    // Otherwise the scale follows a curve that is flat near full trust: a factor of 212 leaves 44,
    // and (65536 - 1936) * 4 / 256 = 993. A factor of 256 would give exactly 1024.
    const int32_t rest = kFullPull - pullFactor;
    return (65'536 - rest * rest) * 4 / 256;
}

ComponentResult CTemporalEnhancer::Process(const core::FrameList& frames, core::CImageBuffer& out) {
    if (ChildrenMissing()) {
        return kResultOutOfMemory;
    }
    ComponentResult r = CFrameRateComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    int32_t phase = 0;
    // The phase belongs to the output being made now, so it is read before the cadence is
    // advanced.
    r = GetOutputPhase(phase);
    if (r != kResultDone) {
        return r;
    }
    AdvanceCadence();
    // Rounds the phase to hundredths of the interval, so 500 becomes 50.
    int32_t pos = (phase + 5) / 10;
    const bool usable = field != nullptr && field->recordSize != 0;
    // Repeating, or having no usable field, acts like level 0 whatever level is set, and below
    // level 4 the position is always 0.
    const int32_t effectiveLevel = repeatOnly || !usable ? 0 : level;
    if (effectiveLevel < 4) {
        pos = 0;
    }
    int32_t mode = displayMode;
    // The vector view needs estimated vectors and the unlock; when either is lacking, the grey
    // display takes its place.
    if (mode == kDisplayVectorView && (effectiveLevel < 2 || rateMode == kRateModeNone || !tuningUnlocked)) {
        mode = kDisplayGrey;
    }
    if (effectiveLevel == 4 && mode == kDisplayInterpolated) {
        mode = kDisplaySourceChroma;
    }
    // Runs after the level check on purpose: with fewer than two inputs the position is 100 even
    // where a low level had set it to 0.
    if (inputsBegun < 2) {
        pos = 100;
    } else if (fieldUnreliable && !pullEnabled) {
        pos = 0;
    } else if (pullPosition && pullFactor < kFullPull) {
        // Moves the position towards the nearer input. With a factor of 128, 40 becomes 20 and 70
        // becomes 100 - 15 = 85; with a factor of 0 the floor applies and 40 becomes 13.
        const int32_t g = std::max(pullFactor, kMinPositionPull);
        pos = pos <= 50 ? pos * g / 256 : 100 - (100 - pos) * g / 256;
    }
    if (usable) {
        r = interpolator->SetSideData(kSideVectorField, field, field->recordSize);
        if (r != kResultDone) {
            return r;
        }
    } else {
        (void)interpolator->SetSideData(kSideVectorField, nullptr, 0);  // detaching always answers 6
    }
    // Rebuilt for each output; only the vector view carries over, since ApplyParamBlock sets it
    // and nothing else here does.
    interpolation = InterpolationSettings{mode, interpolation.vectorView, 0, pos};
    r = interpolator->SetProperty(kInterpolationSettingsId, &interpolation);
    if (r == kResultDone) {
        r = interpolator->Process(frames, out);
    }
    if (r != kResultDone) {
        return r;
    }
    if (rateMode != kRateModeNone && labelShown) {
        overlay.Blend(out, labelX, labelY);
    }
    // Only a position strictly between the inputs counts as interpolated. A position forced to 0
    // at a later phase counts as repeated, because the phase, not the position, decides what is a
    // copy.
    if (pos > 0 && pos < 100) {
        ++stats.interpolated;
    } else if (phase == 0 && !repeatOnly) {
        ++stats.copied;
    } else {
        ++stats.repeated;
    }
    // Reached only on success, so a failed output changes neither the counts nor the number still
    // due.
    --outputsDue;
    return kResultDone;
}

ComponentResult CTemporalEnhancer::GetData(uint32_t id, void* data, int32_t size) {
    // The output counts need no unlock. A null or too small buffer is passed on to the base class
    // instead.
    if (id == core::kIdEnhancerOutputs && data != nullptr && size >= static_cast<int32_t>(sizeof(stats))) {
        std::memcpy(data, &stats, sizeof(stats));
        return kResultDone;
    }
    if (tuningUnlocked && id == kMotionStatsId && estimator != nullptr) {
        return estimator->GetData(id, data, size);
    }
    return CFrameRateComponent::GetData(id, data, size);
}

ComponentResult CTemporalEnhancer::GetInfo(core::ComponentInfo& out) {
    char name[sizeof(kScrambledName.bytes)];
    char description[sizeof(kScrambledDescription.bytes)];
    UnscrambleInto(name, kScrambledName);
    UnscrambleInto(description, kScrambledDescription);
    return WriteInfo(out, name, description, 2, 1);
}

// The result is the same whether or not something was written, so a caller cannot tell from it
// that a kind was answered.
ComponentResult CTemporalEnhancer::GetSideData(int32_t kind, void* out, int32_t size) {
    if (!tuningUnlocked || out == nullptr || estimator == nullptr) {
        return kResultNothingDone;
    }
    // The estimator's answers are not passed on: the enhancer answers for every kind itself.
    switch (kind) {
        case kEnhancerSideVectors:
            (void)estimator->GetSideData(kSideMiddleVectors, out, size);
            break;
        case kEnhancerSideErrors:
            (void)estimator->GetSideData(kSideMiddleErrors, out, size);
            break;
        case kEnhancerSideFlags:
            (void)estimator->GetSideData(kSideFlags, out, size);
            break;
        case kEnhancerSidePullFactor:
            std::memcpy(out, &pullFactor, sizeof(pullFactor));
            break;
        case kEnhancerSideFieldUnreliable:
            *static_cast<uint8_t*>(out) = fieldUnreliable ? 1 : 0;
            break;
        default:
            break;
    }
    return kResultNothingDone;
}

}  // namespace driver::interp
