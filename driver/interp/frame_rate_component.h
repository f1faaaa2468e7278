// Frame-rate component: how many outputs each input yields and at which phase of the input interval,
// from a fixed cadence between nominal rates or from the inputs' time stamps.
#pragma once

#include <cstdint>

#include "driver/interp/param_component.h"
#include "driver/media/effect_properties.h"

namespace driver::interp {

inline constexpr uint32_t kTimeLimitId = 200000;

inline constexpr int32_t kRateModeCount = 11;
inline constexpr int32_t kRateModeEven = 3;   // the cadence's rates, outputs of an input spaced evenly
inline constexpr int32_t kRateModeNone = 10;  // one output per input
inline constexpr int32_t kDisplayModeCount = 7;

struct NominalRates {
    int32_t input;
    int32_t output;
};

// Nominal input and output rates of each rate mode.
inline constexpr NominalRates kRateModes[kRateModeCount] = {
    {25, 50}, {25, 75}, {24, 60}, {24, 60}, {25, 60}, {24, 50},
    {25, 70}, {24, 70}, {25, 72}, {24, 75}, {25, 25},
};

// Block 0 RateSettings (deferred), block 1 the time limit (also applied during processing).
enum FrameRateBlock : int32_t { kRateBlock = 0, kTimeLimitBlock = 1 };

// A derived Process calls Process here first, takes its phase with GetOutputPhase, calls AdvanceCadence
// once and decreases outputsDue after producing the picture.
class CFrameRateComponent : public CParamComponent {
  public:
    CFrameRateComponent();

    core::ComponentResult Reset() override;
    core::ComponentResult SetFormat(const core::VideoFormat& format) override;
    core::ComponentResult SetProperty(uint32_t id, void* data) override;
    core::ComponentResult SetLevel(int32_t level) override;
    core::ComponentResult Begin(const core::FrameList& frames) override;
    core::ComponentResult Process(const core::FrameList& frames, core::CImageBuffer& out) override;
    // Rate numerator scaled by the nominal output over input rate.
    core::ComponentResult GetOutputFormat(core::VideoFormat& out) override;
    core::ComponentResult GetProperty(uint32_t id, void* data) override;
    core::ComponentResult GetMaxLevel(int32_t& out) override;
    // Thousandths of the input interval.
    core::ComponentResult GetOutputPhase(int32_t& out) override;
    // One older picture; outputs take the older picture's time.
    core::ComponentResult GetFrameRequirements(int32_t (&requirements)[3]) override;
    int32_t GetMaxRateFactor() override;
    int32_t GetRateFactor() override;

    void ApplyParamBlock(int32_t index) override;
    virtual core::ComponentResult UpdateOutputsPerInput();
    virtual void AdvanceCadence();
    // whole: index of the input in which output n falls; else its phase in thousandths.
    virtual int32_t GetCadencePosition(int32_t n, bool whole);
    virtual core::ComponentResult SelectRateMode();
    virtual bool IsRateModeAllowed(int32_t mode);

    int32_t RateMode() const { return rateMode; }
    int32_t DisplayMode() const { return displayMode; }
    int32_t CadenceCounter() const { return cadenceCounter; }
    int32_t OutputsPerInput() const { return outputsPerInput; }
    int32_t OutputsDue() const { return outputsDue; }
    int32_t TimeLimit() const { return timeLimit; }
    bool TimestampMode() const { return timestampMode; }

  protected:
    ~CFrameRateComponent() override = default;

    int32_t displayMode = 2;
    int32_t rateMode = 0;
    int32_t timeLimit = 0;
    int32_t cadenceCounter = 0;
    int32_t outputRate = 50;
    int32_t inputRate = 25;
    int64_t inputInterval = 0;
    int64_t outputInterval = 0;
    int64_t nextOutputTime = -1;
    int64_t outputBase = 0;
    int64_t currentInputTime = 0;
    int64_t previousInputTime = 0;
    int32_t outputsThisInput = 0;
    bool timestampMode = false;
};

}  // namespace driver::interp
