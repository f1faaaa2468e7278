// Capture mode selection over the camera-model tables.
#include "driver/effects/capture_mode.h"

#include <algorithm>
#include <cstddef>

#include "driver/interp/frame_interpolator.h"

namespace driver::core {
namespace {

// The tables of one model with their sizes fixed at compile time. S and R count the unused entry 0
// of each list, and cell (s, r) lies at s * R + r, the same row-by-row order CameraModel::cell
// reads.
template <size_t S, size_t R>
struct ModelData {
    std::array<int32_t, S> widths;
    std::array<int32_t, S> heights;
    std::array<int32_t, R> rates;
    std::array<ModelCell, S * R> cells;
};

// Keyed by output width, so 1600 and unlisted widths fall to 70.
constexpr int32_t GeneratedSharpenBase(int32_t width) {
    switch (width) {
        case 160:
            return 30;
        case 176:
            return 40;
        case 320:
        case 352:
            return 45;
        case 640:
            return 55;
        case 800:
            return 60;
        case 1280:
            return 65;
        default:
            return 70;
    }
}

// Grids of the models whose cells the firmware leaves open: sizes up to 176 wide capture 160x120,
// up to 352 capture 320x240, larger sizes 640x480 up to 15 frames per second and 320x240 above;
// 60 and 90 are served from 30, 75 from 25, rates the camera lacks (9, 12, 24) are not served.
template <size_t S, size_t R>
constexpr ModelData<S, R> GenerateModel(const std::array<int32_t, S>& widths,
                                        const std::array<int32_t, S>& heights,
                                        const std::array<int32_t, R>& rates) {
    ModelData<S, R> m{widths, heights, rates, {}};
    // Both loops start at 1, so row 0 and column 0 keep the zeroed cells. A failed lookup returns
    // index 0 and therefore lands on a cell with captureRate 0, which means not served.
    for (size_t s = 1; s < S; ++s) {
        for (size_t r = 1; r < R; ++r) {
            const int32_t rate = rates[r];
            int32_t captureRate = 0;
            if (rate % 5 == 0 && rate <= 30) {
                captureRate = rate;
            } else if (rate == 60 || rate == 90) {
                captureRate = 30;
            } else if (rate == 75) {
                captureRate = 25;
            }
            ModelCell cell{};
            if (captureRate != 0) {
                const int32_t w = widths[s];
                if (w <= 176) {
                    cell = {160, 120, captureRate, 0};
                } else if (w <= 352 || rate > 15) {
                    // The output rate is tested, not the capture rate: 640 at 15 is captured as
                    // 640x480, but at 20 or 60 as 320x240.
                    cell = {320, 240, captureRate, 0};
                } else {
                    cell = {640, 480, captureRate, 0};
                }
                // The base follows the output width even when the capture is smaller: 640x480 at
                // 30 comes from 320x240 but gets 55, not 45.
                cell.sharpenBase = GeneratedSharpenBase(w);
            }
            m.cells[s * R + r] = cell;
        }
    }
    return m;
}

// Width and height lists pair up by index, so an entry added to one must be added at the same
// place in the other. The leading 0 is the slot that never matches.
constexpr std::array<int32_t, 6> kFiveWidths = {0, 160, 176, 320, 352, 640};
constexpr std::array<int32_t, 6> kFiveHeights = {0, 120, 144, 240, 288, 480};
constexpr std::array<int32_t, 8> kSevenWidths = {0, 160, 176, 320, 352, 640, 800, 1280};
constexpr std::array<int32_t, 8> kSevenHeights = {0, 120, 144, 240, 288, 480, 600, 1024};
constexpr std::array<int32_t, 9> kEightWidths = {0, 160, 176, 320, 352, 640, 800, 1280, 1600};
constexpr std::array<int32_t, 9> kEightHeights = {0, 120, 144, 240, 288, 480, 600, 1024, 1200};
constexpr std::array<int32_t, 7> kRatesBy5 = {0, 5, 10, 15, 20, 25, 30};
constexpr std::array<int32_t, 10> kRatesTo90 = {0, 5, 10, 15, 20, 25, 30, 60, 75, 90};

constexpr ModelCell N{0, 0, 0, 0};  // not served
// Q, H and F name the capture size of a cell, not its output size. In kModel2 the 640x480 row uses
// H from 20 frames per second upwards.
constexpr ModelCell Q(int32_t rate, int32_t sharpen) {
    return {160, 120, rate, sharpen};
}
constexpr ModelCell H(int32_t rate, int32_t sharpen) {
    return {320, 240, rate, sharpen};
}
constexpr ModelCell F(int32_t rate, int32_t sharpen) {
    return {640, 480, rate, sharpen};
}

// clang-format off
constexpr ModelData<6, 10> kModel2 = {kFiveWidths, kFiveHeights, kRatesTo90, {{
    N, N, N, N, N, N, N, N, N, N,
    N, Q(5, 30), Q(10, 30), Q(15, 30), Q(20, 30), Q(25, 30), Q(30, 30), Q(30, 30), Q(25, 30), Q(30, 30),  // 160x120
    N, Q(5, 40), Q(10, 40), Q(15, 40), Q(20, 40), Q(25, 40), Q(30, 40), Q(30, 40), Q(25, 40), Q(30, 40),  // 176x144
    N, H(5, 45), H(10, 45), H(15, 45), H(20, 45), H(25, 45), H(30, 45), H(30, 45), H(25, 45), H(30, 45),  // 320x240
    N, H(5, 45), H(10, 45), H(15, 45), H(20, 45), H(25, 45), H(30, 45), H(30, 45), N,         N,          // 352x288
    N, F(5, 55), F(10, 55), F(15, 55), H(20, 55), H(25, 55), H(30, 55), H(30, 55), N,         N,          // 640x480
}}};
// clang-format on

constexpr auto kModel0 = GenerateModel(kFiveWidths, kFiveHeights, kRatesBy5);
// Same lists as kModel2, but the generated grid also serves 352x288 and 640x480 at 75 and 90,
// which kModel2 leaves out.
constexpr auto kModel1 = GenerateModel(kFiveWidths, kFiveHeights, kRatesTo90);
constexpr auto kModel3 = GenerateModel(kSevenWidths, kSevenHeights, kRatesBy5);
// The 9 stays in the rate list although its cells are empty: FindOutputRate finds it, so
// BuildOutputModes accepts a native mode at 9, while SelectCaptureMode refuses it as an output.
constexpr auto kModel5 =
    GenerateModel(kEightWidths, kEightHeights, std::array<int32_t, 9>{0, 5, 9, 10, 15, 20, 25, 30, 60});
constexpr auto kModel6 =
    GenerateModel(kEightWidths, kEightHeights, std::array<int32_t, 10>{0, 5, 9, 10, 15, 20, 25, 30, 60, 90});
constexpr auto kModel7 =
    GenerateModel(kFiveWidths, kFiveHeights, std::array<int32_t, 7>{0, 5, 10, 12, 20, 24, 30});

// The result only points into m, so m must outlive it; the tables passed here are namespace-scope
// constants.
template <size_t S, size_t R>
constexpr CameraModel View(const ModelData<S, R>& m, int32_t kind, int32_t maxKind) {
    return {static_cast<int32_t>(S),
            static_cast<int32_t>(R),
            m.widths.data(),
            m.heights.data(),
            m.rates.data(),
            m.cells.data(),
            kind,
            maxKind};
}

// The position is the model index, so the order matters. Models 3 and 4 share one table.
constexpr std::array<CameraModel, kCameraModelCount> kModels = {
    View(kModel0, 2, 2), View(kModel1, 4, 6), View(kModel2, 4, 6), View(kModel3, 2, 2),
    View(kModel3, 2, 2), View(kModel5, 4, 6), View(kModel6, 4, 6), View(kModel7, 4, 6),
};

}  // namespace

const CameraModel& GetCameraModel(int32_t index) {
    if (index < 0 || index >= kCameraModelCount) {
        index = kDefaultCameraModel;
    }
    return kModels[static_cast<size_t>(index)];
}

// Only the width is compared, so the caller's height plays no part in choosing the row. The scan
// starts at 1 to leave 0 free for "absent".
int32_t FindOutputSize(const CameraModel& model, int32_t width) {
    int32_t found = 0;
    for (int32_t s = 1; s < model.sizeCount; ++s) {
        if (model.outWidths[s] == width) {
            found = s;
        }
    }
    return found;
}

int32_t FindOutputRate(const CameraModel& model, int32_t rate) {
    int32_t found = 0;
    for (int32_t r = 1; r < model.rateCount; ++r) {
        if (model.outRates[r] == rate) {
            found = r;
        }
    }
    return found;
}

// Looks up the cell for the requested output, then adapts rate and size separately. On model 2,
// 640x480 at 60 with pre-scaling and no security gives capture 320x240 at 30, multiplier 2 and
// preScale 1.
ComponentResult SelectCaptureMode(const CameraModel& model, const CaptureMode& requested,
                                  bool preScaleAllowed, bool securityRunning, CaptureSelection& out) {
    out.captureMode = requested;
    out.rateMultiplier = 1;
    out.preScale = 0;
    const int32_t s = FindOutputSize(model, requested.width);
    const int32_t r = FindOutputRate(model, requested.rate);
    const ModelCell& cell = model.cell(s, r);
    const int32_t c = cell.captureRate;
    // Catches an unknown width, an unknown rate and an unserved cell alike, and keeps the division
    // below from dividing by zero.
    if (c == 0) {
        return kResultBadArgument;
    }
    // With security running the requested rate stays as it is and the multiplier stays 1.
    // Otherwise the division is exact for these tables: 60 / 30 = 2, 75 / 25 = 3.
    if (c != requested.rate && !securityRunning) {
        out.captureMode.rate = c;
        out.rateMultiplier = requested.rate / c;
    }
    if (preScaleAllowed) {
        const int32_t w = cell.captureWidth;
        const int32_t h = cell.captureHeight;
        // The rate fields may already be changed in out when this answers with an error.
        if (w * h == 0) {
            return kResultBadArgument;
        }
        if (w != requested.width || h != requested.height) {
            out.preScale = 1;
            out.captureMode.width = w;
            out.captureMode.height = h;
        }
    }
    return kResultDone;
}

// Works backwards from SelectCaptureMode: an output is listed when the camera mode it needs is
// among the native ones. On model 2 with pre-scaling and no security, native 320x240 at 30 alone
// yields seven outputs: 320x240 at 30, 60 and 90, then 352x288 and 640x480 at 30 and 60 each.
ComponentResult BuildOutputModes(const CameraModel& model, const ModeList& native, bool preScaleAllowed,
                                 bool securityRunning, ModeList& out) {
    // Cleared before native is read, so the two must not be the same object.
    out = ModeList{};
    const int32_t nativeCount = std::clamp(native.count, 0, kMaxModes);
    for (int32_t k = 0; k < nativeCount; ++k) {
        // One native mode whose width or rate is not in the model's lists refuses the whole
        // request.
        if (FindOutputSize(model, native.entries[k].width) == 0 ||
            FindOutputRate(model, native.entries[k].rate) == 0) {
            return kResultBadArgument;  // the list stays empty
        }
    }
    for (int32_t s = 1; s < model.sizeCount; ++s) {
        for (int32_t r = 1; r < model.rateCount; ++r) {
            const ModelCell& cell = model.cell(s, r);
            const int32_t w = preScaleAllowed ? cell.captureWidth : model.outWidths[s];
            const int32_t h = preScaleAllowed ? cell.captureHeight : model.outHeights[s];
            // Without security an unserved cell asks for rate 0, which no native entry that passed
            // the check above can have, so it drops out here.
            const int32_t rate = securityRunning ? model.outRates[r] : cell.captureRate;
            bool matches = false;
            for (int32_t k = 0; k < nativeCount && !matches; ++k) {
                const ModeEntry& e = native.entries[k];
                matches = e.rate == rate && e.width == w && e.height == h;
            }
            // Once the list is full, later matches are dropped, so the larger sizes go first.
            if (matches && out.count < kMaxModes) {
                out.entries[out.count++] =
                    ModeEntry{model.outRates[r], model.outWidths[s], model.outHeights[s], 0};
            }
        }
    }
    // An empty native list is no error: it answers done with an empty list.
    return nativeCount > 0 && out.count == 0 ? kResultBadArgument : kResultDone;
}

int32_t SharpenStrength(const CameraModel& model, const CaptureMode& requested, int32_t level) {
    const int32_t s = FindOutputSize(model, requested.width);
    const int32_t r = FindOutputRate(model, requested.rate);
    // For 640x480 the base 55 becomes 66, and level 50 then gives 33. The 64-bit product keeps a
    // large level from overflowing before the division.
    const auto base = static_cast<int32_t>(static_cast<float>(model.cell(s, r).sharpenBase) * 1.2f);
    return static_cast<int32_t>(static_cast<int64_t>(base) * level / 100);
}

// Takes the multiplier from SelectCaptureMode; a multiplier of 1, where no frames need adding,
// falls to 10.
int32_t EnhancerRateMode(int32_t rateMultiplier) {
    if (rateMultiplier >= 3) {
        return 1;
    }
    return rateMultiplier == 2 ? 0 : 10;
}

ComponentResult ConfigureEnhancer(CVideoComponent& enhancer, int32_t rateMultiplier, int32_t displayMode) {
    // Only the rate settings' answer is the answer: the unlock and the border switch have none to give.
    // The value travels in place of the data pointer; the enhancer only adds it to the identifier.
    (void)enhancer.SetProperty(kEnhancerUnlockId,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(kEnhancerUnlockValue)));
    uint8_t off = 0;
    (void)enhancer.SetProperty(kIdBorderDetection, &off);
    // Only the upper end of displayMode is limited; a negative value passes through unchanged.
    RateSettings settings{EnhancerRateMode(rateMultiplier),
                          std::min<int32_t>(displayMode, driver::interp::kDisplayInterpolated), 0};
    return enhancer.SetProperty(kIdRateSettings, &settings);
}

}  // namespace driver::core
