// Frame-rate component: output counts, cadences and temporal positions.
#include "driver/interp/frame_rate_component.h"

#include <cstring>

namespace driver::interp {

using core::ComponentResult;
using core::kResultBadArgument;
using core::kResultDone;
using core::kResultNotHandled;
using core::kResultPassThrough;
using core::RateSettings;

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;  // 100-ns units
constexpr int32_t kPhaseScale = 1000;
// After 12 x outputRate outputs exactly 12 x inputRate inputs have passed, so wrapping the counter
// there lands on phase 0 of an input. 25 to 60 wraps after 720 outputs, or 300 inputs.
constexpr int32_t kCadenceInputs = 12;  // the cadence counter runs over 12 x outputRate outputs
constexpr int32_t kDefaultLevel = 5;
constexpr int32_t kMaxFpsForConversion = 60;

// Entry order must match FrameRateBlock, because StoreBlock and ReadBlock address the blocks by
// that index.
constexpr ParamBlockDescriptor kFrameRateLayout[] = {
    {sizeof(RateSettings), kApplyAtBoundary},
    {sizeof(int32_t), kApplyBeforeProcessing},
};

}  // namespace

CFrameRateComponent::CFrameRateComponent() {
    (void)SetBlockLayout(2, kFrameRateLayout);  // a failure leaves the component failed
    // Pending and active level start equal, so they agree before SetLevel is first called.
    pendingLevel = kDefaultLevel;
    level = kDefaultLevel;
}

ComponentResult CFrameRateComponent::Reset() {
    inputInterval = outputInterval = outputBase = 0;
    currentInputTime = previousInputTime = 0;
    outputsThisInput = 0;
    // -1 means that no output has been timed yet; Begin and Process then derive the output grid
    // from the input times again.
    nextOutputTime = -1;
    return CParamComponent::Reset();
}

ComponentResult CFrameRateComponent::SetFormat(const core::VideoFormat& format) {
    const ComponentResult r = CParamComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    // Settings may arrive before the format, when SetProperty cannot check them against the input
    // rate. The stored mode is checked here instead, and a refusal withdraws the format.
    if (configured) {
        RateSettings stored{};
        ReadBlock(kRateBlock, &stored);
        if (!IsRateModeAllowed(stored.rateMode)) {
            formatSet = false;
            return kResultBadArgument;
        }
    }
    return kResultDone;
}

ComponentResult CFrameRateComponent::SetProperty(uint32_t id, void* data) {
    const ComponentResult r = CParamComponent::SetProperty(id, data);
    if (r != kResultDone) {
        return r;
    }
    switch (id) {
        case core::kIdRateSettings: {
            RateSettings s;
            std::memcpy(&s, data, sizeof(s));
            if (s.rateMode < 0 || s.rateMode >= kRateModeCount || s.displayMode < 0 ||
                s.displayMode >= kDisplayModeCount) {
                return kResultBadArgument;
            }
            // Without a format the input rate is unknown, so this check is left to SetFormat.
            if (formatSet && !IsRateModeAllowed(s.rateMode)) {
                return kResultBadArgument;
            }
            // Stored only after every check has passed, so a rejected call leaves the earlier
            // settings in place.
            StoreBlock(kRateBlock, &s);
            configured = true;
            if (!running) {
                ApplyPending();
            }
            return kResultDone;
        }
        case kTimeLimitId:
            StoreBlock(kTimeLimitBlock, data);
            return kResultDone;
        case kSplitSettingsId:
            StoreBlock(kSplitBlockIndex, data);
            return kResultDone;
        default:
            return kResultNotHandled;
    }
}

ComponentResult CFrameRateComponent::SetLevel(int32_t value) {
    const ComponentResult r = CParamComponent::SetLevel(value);
    if (r == kResultDone && !running) {
        ApplyPending();
    }
    return r;
}

ComponentResult CFrameRateComponent::Begin(const core::FrameList& frames) {
    const ComponentResult r = CParamComponent::Begin(frames);
    if (r != kResultDone || !timestampMode) {
        return r;
    }
    currentInputTime = frames.images[0]->time;
    if (inputsBegun > 1 && frames.count > 1 && frames.images[1] != nullptr) {
        previousInputTime = frames.images[1]->time;
    } else {
        // With no older picture to measure from, one nominal frame duration stands in: 400000
        // ticks at 25/1.
        previousInputTime = currentInputTime - rateDenominator * kTicksPerSecond / rateNumerator;
    }
    inputInterval = outputInterval = currentInputTime - previousInputTime;
    if (outputRate != 0) {
        // Nominal output spacing. For 25 to 50 at 25/1 this is 25 * 10000000 / (25 * 50) = 200000
        // ticks. With an output rate of 0 the input interval is kept.
        outputInterval = static_cast<int64_t>(inputRate) * rateDenominator * kTicksPerSecond /
                         (static_cast<int64_t>(rateNumerator) * outputRate);
    }
    // Time of the output just before this input's first one. Starting one interval before the
    // previous input makes the first output fall exactly on that input; later inputs continue from
    // the last time Process handed out.
    outputBase =
        inputsBegun <= 1 || nextOutputTime == -1 ? previousInputTime - outputInterval : nextOutputTime;
    outputsThisInput = 0;
    (void)UpdateOutputsPerInput();
    // UpdateOutputsPerInput reads the intervals and outputBase, so the count can be taken only
    // after they are set above.
    outputsDue = outputsPerInput;
    return kResultDone;
}

ComponentResult CFrameRateComponent::Process(const core::FrameList& frames, core::CImageBuffer& out) {
    const ComponentResult r = CParamComponent::Process(frames, out);
    if (timestampMode) {
        if (nextOutputTime == -1) {
            // Same starting point as outputBase in Begin, since currentInputTime - inputInterval
            // is previousInputTime. The first output is therefore stamped with the previous
            // input's time.
            nextOutputTime = currentInputTime - outputInterval - inputInterval;
        }
        out.time = nextOutputTime + outputInterval;
        nextOutputTime = out.time;
    }
    return r;
}

ComponentResult CFrameRateComponent::GetOutputFormat(core::VideoFormat& out) {
    const ComponentResult r = CParamComponent::GetOutputFormat(out);
    if (r == kResultDone && inputRate != 0) {
        // Only the numerator is scaled here: 24000 with 24 to 60 becomes 60000. The 64-bit product
        // avoids overflow before the division.
        out.rateNumerator =
            static_cast<int32_t>(static_cast<int64_t>(outputRate) * rateNumerator / inputRate);
    }
    return r;
}

ComponentResult CFrameRateComponent::GetProperty(uint32_t id, void* data) {
    const ComponentResult r = CParamComponent::GetProperty(id, data);
    if (r != kResultDone) {
        return r;
    }
    switch (id) {
        case core::kIdRateSettings:
            ReadBlock(kRateBlock, data);
            return kResultDone;
        case kSplitSettingsId:
            ReadBlock(kSplitBlockIndex, data);
            return kResultDone;
        default:
            return kResultNotHandled;
    }
}

ComponentResult CFrameRateComponent::GetMaxLevel(int32_t& out) {
    out = kDefaultLevel;
    return kResultDone;
}

ComponentResult CFrameRateComponent::GetOutputPhase(int32_t& out) {
    if (!running) {
        return kResultPassThrough;
    }
    if (rateMode == kRateModeNone || rateMode == kRateModeEven) {
        return CParamComponent::GetOutputPhase(out);
    }
    // The index must still be that of the output being made, so the phase has to be taken before
    // AdvanceCadence.
    out = GetCadencePosition(timestampMode ? outputsThisInput : cadenceCounter, false);
    return kResultDone;
}

ComponentResult CFrameRateComponent::GetFrameRequirements(int32_t (&requirements)[3]) {
    const ComponentResult r = CParamComponent::GetFrameRequirements(requirements);
    if (r == kResultDone) {
        requirements[0] = requirements[1] = requirements[2] = 1;
    }
    return r;
}

int32_t CFrameRateComponent::GetMaxRateFactor() {
    return inputRate != 0 ? static_cast<int32_t>(static_cast<int64_t>(outputRate) * kPhaseScale / inputRate)
                          : kPhaseScale;
}

int32_t CFrameRateComponent::GetRateFactor() {
    // Even spacing follows the current input's own count: 24 to 60 alternates between 3000 and
    // 2000, while the nominal factor stays 2500.
    return rateMode == kRateModeEven ? outputsPerInput * kPhaseScale : GetMaxRateFactor();
}

void CFrameRateComponent::ApplyParamBlock(int32_t index) {
    switch (index) {
        // Begin leaves before counting when time stamps are not used, so the count for the cadence
        // is refreshed here, after new rates or a new level may have taken effect.
        case kBoundaryApplied:
            (void)UpdateOutputsPerInput();
            break;
        case kRateBlock: {
            RateSettings s{};
            ReadBlock(kRateBlock, &s);
            rateMode = s.rateMode;
            displayMode = s.displayMode;
            (void)SelectRateMode();  // the stored mode was range-checked
            break;
        }
        case kTimeLimitBlock:
            ReadBlock(kTimeLimitBlock, &timeLimit);
            break;
        default:
            break;
    }
}

ComponentResult CFrameRateComponent::UpdateOutputsPerInput() {
    if (timestampMode) {
        // Counts the whole output intervals from the last output up to the current input. The
        // division drops the remainder, but it is not lost: the next outputBase is the last
        // output's time. With times 0 to 400000 and a spacing of 166666, 2 outputs are due and
        // 66668 ticks carry over.
        outputsPerInput =
            outputInterval != 0 ? static_cast<int32_t>((currentInputTime - outputBase) / outputInterval) : 1;
        return kResultDone;
    }
    if (outputRate <= 0) {
        outputsPerInput = 1;  // no cadence to follow
        return kResultDone;
    }
    // Outputs of the current input: those whose input index equals the first one's. A whole cadence
    // cycle ends on an input boundary, so the walk stops within it.
    const int32_t c = cadenceCounter;
    const int32_t limit = c + kCadenceInputs * outputRate;
    int32_t k = c;
    // For 24 to 60 from counter 0, outputs 0, 1 and 2 fall in input 0 and output 3 in input 1,
    // giving 3. From counter 3 the count is 2, which yields the 3:2 pattern.
    while (k < limit && GetCadencePosition(k + 1, true) == GetCadencePosition(k, true)) {
        ++k;
    }
    outputsPerInput = k - c + 1;
    return kResultDone;
}

void CFrameRateComponent::AdvanceCadence() {
    if (timestampMode) {
        ++outputsThisInput;
        return;
    }
    if (++cadenceCounter >= kCadenceInputs * outputRate) {
        cadenceCounter = 0;
    }
}

int32_t CFrameRateComponent::GetCadencePosition(int32_t n, bool whole) {
    if (outputRate == 0) {
        return -1;
    }
    // At these levels each output counts as its own input with phase 0, so the cadence walk stops
    // at once with one output per input.
    if (level == 0 || level == 2) {
        return whole ? n : 0;
    }
    if (timestampMode) {
        if (inputInterval == 0) {
            return 0;
        }
        // Output n lies at outputBase + (n + 1) * outputInterval, measured here from the previous
        // input. An output on the current input gives 1000, whereas the fixed cadence below stays
        // under 1000.
        return static_cast<int32_t>(((n + 1) * outputInterval - previousInputTime + outputBase) *
                                    kPhaseScale / inputInterval);
    }
    const int64_t t = static_cast<int64_t>(inputRate) * n;
    if (whole) {
        return static_cast<int32_t>(t / outputRate);
    }
    // For 24 to 60, outputs 0 to 4 get phases 0, 400, 800, 200 and 600.
    return static_cast<int32_t>((t % outputRate) * kPhaseScale / outputRate);
}

ComponentResult CFrameRateComponent::SelectRateMode() {
    // Guards the table index; on failure the earlier rates stay in force.
    if (rateMode < 0 || rateMode >= kRateModeCount) {
        return kResultBadArgument;
    }
    inputRate = kRateModes[rateMode].input;
    outputRate = kRateModes[rateMode].output;
    return kResultDone;
}

bool CFrameRateComponent::IsRateModeAllowed(int32_t mode) {
    // One output per input is accepted at any input rate; the converting modes stop at 60.
    return mode == kRateModeNone || inputFps <= kMaxFpsForConversion;
}

}  // namespace driver::interp
