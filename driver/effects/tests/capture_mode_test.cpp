// Capture mode choice, output mode lists, sharpening and the enhancer set-up on model 2.
#include "driver/effects/capture_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace driver::core {
namespace {

constexpr uint32_t kBorderDetectionId = kIdBorderDetection;
constexpr uint32_t kRateSettingsId = kIdRateSettings;

// A mode with equality and printing for the expectations.
struct Mode {
    // The order rate, width, height matches the brace lists in the tables below. Changing it would
    // silently swap numbers there.
    int32_t rate;
    int32_t width;
    int32_t height;
    bool operator==(const Mode&) const = default;
    // Lets a failed expectation print something readable such as 30@640x480 instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Mode& m) {
        return os << m.rate << "@" << m.width << "x" << m.height;
    }
};
// Expectations compare these local values, because Mode has the equality and printing they need.
Mode M(const CaptureMode& m) {
    return {m.rate, m.width, m.height};
}

// Model 2 is also what GetCameraModel hands back for an index outside its tables, as the
// consistency test checks.
const CameraModel& Model2() {
    return GetCameraModel(2);
}

// One request with the full expected selection. For refused requests the expected capture mode is
// the request itself, with multiplier 1 and pre-scale 0.
struct SelectCase {
    CaptureMode requested;
    bool preScaleAllowed;
    bool securityRunning;
    ComponentResult result;
    CaptureMode capture;
    int32_t rateMultiplier;
    int32_t preScale;
};

TEST(CaptureModeTest, SelectsCaptureModeFromModelTwo) {
    // In each accepted row the capture rate times the multiplier gives the requested rate, and
    // pre-scale is 1 exactly where the capture size differs from the requested one. So 60 at 640 x
    // 480 becomes 30 at 320 x 240 with multiplier 2 and pre-scale 1, while 75 at 320 x 240 becomes
    // 25 with multiplier 3 and no pre-scale.
    const SelectCase cases[] = {
        {{30, 640, 480}, true, false, kResultDone, {30, 320, 240}, 1, 1},
        {{60, 640, 480}, true, false, kResultDone, {30, 320, 240}, 2, 1},
        {{75, 640, 480}, true, false, kResultBadArgument, {75, 640, 480}, 1, 0},
        {{90, 160, 120}, true, false, kResultDone, {30, 160, 120}, 3, 0},
        {{15, 640, 480}, true, false, kResultDone, {15, 640, 480}, 1, 0},
        {{25, 176, 144}, true, false, kResultDone, {25, 160, 120}, 1, 1},
        {{75, 320, 240}, true, false, kResultDone, {25, 320, 240}, 3, 0},
        // Room security keeps the requested rate: no frame-rate multiplication.
        {{60, 320, 240}, true, true, kResultDone, {60, 320, 240}, 1, 0},
        // Without pre-scaling the size stays as requested.
        {{60, 640, 480}, false, false, kResultDone, {30, 640, 480}, 2, 0},
        // Sizes and rates outside the tables are not served.
        {{30, 800, 600}, true, false, kResultBadArgument, {30, 800, 600}, 1, 0},
        {{12, 320, 240}, true, false, kResultBadArgument, {12, 320, 240}, 1, 0},
        {{90, 352, 288}, true, false, kResultBadArgument, {90, 352, 288}, 1, 0},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested.rate << " " << c.requested.width << "x"
                                        << c.requested.height << " security " << c.securityRunning);
        // Every field starts at -1, a value no row expects, so the selection has to write all of
        // them even when it refuses the request.
        CaptureSelection out{{-1, -1, -1}, -1, -1};
        EXPECT_EQ(SelectCaptureMode(Model2(), c.requested, c.preScaleAllowed, c.securityRunning, out),
                  c.result);
        EXPECT_EQ(M(out.captureMode), M(c.capture));
        EXPECT_EQ(out.rateMultiplier, c.rateMultiplier);
        EXPECT_EQ(out.preScale, c.preScale);
    }
}

TEST(CaptureModeTest, LaterEqualEntryWinsAndAbsentIsZero) {
    // The lookup answers a table index, not a size. Index 0 means absent, which works because slot
    // 0 of both tables holds 0 and stands for no mode.
    EXPECT_EQ(FindOutputSize(Model2(), 640), 5);
    EXPECT_EQ(FindOutputSize(Model2(), 0), 0);  // index 0 never matches
    EXPECT_EQ(FindOutputSize(Model2(), 200), 0);
    EXPECT_EQ(FindOutputRate(Model2(), 90), 9);
    EXPECT_EQ(FindOutputRate(Model2(), 0), 0);
}

// Packs the modes into a ModeList, runs BuildOutputModes and unpacks the answer into a vector that
// can be compared. The answer code comes back through `result`, so a test can check the code and
// the list together. The native list must fit into the fixed entries array.
std::vector<Mode> Build(std::vector<Mode> native, bool preScale, bool security, ComponentResult& result) {
    ModeList in{};
    in.count = static_cast<int32_t>(native.size());
    for (size_t i = 0; i < native.size(); ++i) {
        in.entries[i] = {native[i].rate, native[i].width, native[i].height, 0};
    }
    ModeList out{};
    // Starts at -1 so that it differs from the 0 the function has to write for an empty list.
    out.count = -1;
    result = BuildOutputModes(Model2(), in, preScale, security, out);
    std::vector<Mode> list;
    for (int32_t i = 0; i < out.count; ++i) {
        EXPECT_EQ(out.entries[i].reserved, 0);
        list.push_back(Mode{out.entries[i].rate, out.entries[i].width, out.entries[i].height});
    }
    return list;
}

TEST(CaptureModeTest, BuildsOutputModesServedByNativeModes) {
    ComponentResult result = -1;
    // The camera's 160x120 at 30 serves 160x120 and 176x144 at 30, 60 and 90.
    auto list = Build({{30, 160, 120}}, true, false, result);
    EXPECT_EQ(result, kResultDone);
    // The order is part of the check: sizes come first, and within one size the rates rise. The
    // rates 60 and 90 are the native 30 times 2 and 3.
    const std::vector<Mode> expected = {{30, 160, 120}, {60, 160, 120}, {90, 160, 120},
                                        {30, 176, 144}, {60, 176, 144}, {90, 176, 144}};
    EXPECT_EQ(list, expected);

    // Without pre-scaling only the native size itself is served.
    list = Build({{30, 160, 120}}, false, false, result);
    // 176 x 144 drops out, because it can only be made by scaling the 160 x 120 picture.
    EXPECT_EQ(list, (std::vector<Mode>{{30, 160, 120}, {60, 160, 120}, {90, 160, 120}}));

    // With room security the serving rate is the output rate: no multiplication.
    list = Build({{30, 160, 120}}, true, true, result);
    EXPECT_EQ(list, (std::vector<Mode>{{30, 160, 120}, {30, 176, 144}}));

    // A native width missing from the tables empties the list.
    list = Build({{30, 160, 120}, {30, 800, 600}}, true, false, result);
    // One unknown native size spoils the whole call. The valid 160 x 120 entry before it does not
    // survive in the output.
    EXPECT_EQ(result, kResultBadArgument);
    EXPECT_TRUE(list.empty());

    // A native mode that serves nothing (rate 60 is never a capture rate) answers 10.
    list = Build({{60, 320, 240}}, true, false, result);
    EXPECT_EQ(result, kResultBadArgument);
    EXPECT_TRUE(list.empty());

    list = Build({}, true, false, result);
    // An empty native list is not an error, unlike a native mode that serves nothing.
    EXPECT_EQ(result, kResultDone);
    EXPECT_TRUE(list.empty());
}

TEST(CaptureModeTest, FullNativeListStaysWithinSixtyFourEntries) {
    std::vector<Mode> native;
    // Six rates at three sizes make 18 native modes, the capture modes the model tables draw on.
    for (int rate : {5, 10, 15, 20, 25, 30}) {
        for (auto [w, h] : {std::pair{160, 120}, {320, 240}, {640, 480}}) {
            native.push_back({rate, w, h});
        }
    }
    ComponentResult result = -1;
    const auto list = Build(native, true, false, result);
    EXPECT_EQ(result, kResultDone);
    // The grid has 45 cells and 41 are served. Among the missing ones are 75 at 640 x 480 and 90
    // at 352 x 288, which the selection test also sees refused.
    EXPECT_EQ(list.size(), 41u);  // every served cell of the 5 x 9 grid
}

TEST(CaptureModeTest, SharpenStrength) {
    // 55 x 1.2 = 66, and half of that is 33. The factor 1.2 applies to the two rows at rate 30 but
    // not to the one at rate 15.
    EXPECT_EQ(SharpenStrength(Model2(), {30, 640, 480}, 50), 33);   // trunc(trunc(55 x 1.2) x 50 / 100)
    EXPECT_EQ(SharpenStrength(Model2(), {30, 160, 120}, 100), 36);  // 30 x 1.2
    // 54 x 75 / 100 = 40.5, and the fraction is cut off, not rounded up.
    EXPECT_EQ(SharpenStrength(Model2(), {15, 320, 240}, 75), 40);   // 54 x 75 / 100
    // A size missing from the tables gives strength 0, so nothing is sharpened.
    EXPECT_EQ(SharpenStrength(Model2(), {30, 800, 600}, 100), 0);
}

TEST(CaptureModeTest, ModelTablesAreConsistent) {
    // Both arrays are indexed by model number, so adding a camera model means adding an entry to
    // each.
    const int32_t kinds[] = {2, 4, 4, 2, 2, 4, 4, 4};
    const int32_t maxima[] = {2, 6, 6, 2, 2, 6, 6, 6};
    for (int32_t m = 0; m < kCameraModelCount; ++m) {
        SCOPED_TRACE(m);
        const CameraModel& model = GetCameraModel(m);
        EXPECT_EQ(model.windowKind, kinds[m]);
        EXPECT_EQ(model.maxWindowKind, maxima[m]);
        EXPECT_EQ(model.outWidths[0], 0);
        EXPECT_EQ(model.outRates[0], 0);
        for (int32_t s = 0; s < model.sizeCount; ++s) {
            for (int32_t r = 0; r < model.rateCount; ++r) {
                const ModelCell& cell = model.cell(s, r);
                // Row 0 and column 0 stand for an absent size or rate. They must stay unserved, or
                // a failed lookup that answers 0 would pick a real mode.
                if (s == 0 || r == 0) {
                    EXPECT_EQ(cell.captureRate, 0);
                }
                if (cell.captureRate != 0) {
                    // Every served cell is a mode the camera has: 5..30 frames per second at a camera size.
                    EXPECT_LE(cell.captureRate, 30);
                    EXPECT_EQ(cell.captureRate % 5, 0);
                    EXPECT_TRUE(cell.captureWidth == 160 || cell.captureWidth == 320 ||
                                cell.captureWidth == 640);
                    // Checks the 4:3 shape without division: 320 x 3 = 240 x 4 = 960.
                    EXPECT_EQ(cell.captureWidth * 3, cell.captureHeight * 4);
                }
            }
        }
    }
    // Comparing addresses shows that an index outside the tables falls back to the very same model
    // 2 object, not a copy.
    EXPECT_EQ(&GetCameraModel(9), &GetCameraModel(2));
}

// Takes the place of a real enhancer and logs each SetProperty call in order, so the test can
// check what is sent, in which sequence and with which bytes.
class RecordingEnhancer final : public CVideoComponent {
  public:
    struct Call {
        uint32_t id;
        std::vector<uint8_t> bytes;
        // Kept as a number and never followed, because the first call passes a plain value in
        // place of an address.
        uintptr_t pointer;
    };
    ComponentResult SetProperty(uint32_t id, void* data) override {
        Call call{id, {}, reinterpret_cast<uintptr_t>(data)};
        // The bytes are copied during the call, since the caller's data need not live beyond it.
        // The lengths follow the two known records: one byte for border detection, three 32-bit
        // fields for the rate settings.
        if (id == kBorderDetectionId) {
            call.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 1);
        } else if (id == kRateSettingsId) {
            call.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 12);
        }
        calls.push_back(call);
        // Only the rate settings get the chosen answer. The other calls report not handled, which
        // ConfigureEnhancer must ignore and carry on.
        return id == kRateSettingsId ? answer : kResultNotHandled;
    }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "I", "-", 1, 0); }
    std::vector<Call> calls;
    ComponentResult answer = kResultDone;
};

TEST(CaptureModeTest, ConfiguresEnhancerInOrder) {
    struct Case {
        int32_t multiplier;
        int32_t display;
        int32_t rateMode;
        int32_t sentDisplay;
    };
    // Multipliers 1, 2 and 3 are sent as rate modes 10, 0 and 1, and 4 is sent as 1 like 3. The
    // display value passes through up to 2, so 6 arrives as 2 while 0 and 1 are unchanged.
    for (const Case& c : {Case{3, 6, 1, 2}, Case{2, 1, 0, 1}, Case{1, 2, 10, 2}, Case{4, 0, 1, 0}}) {
        RecordingEnhancer enhancer;
        // One case makes the rate settings fail, to show that this answer is handed back to the
        // caller unchanged.
        enhancer.answer = c.multiplier == 2 ? kResultBadArgument : kResultDone;
        EXPECT_EQ(ConfigureEnhancer(enhancer, c.multiplier, c.display), enhancer.answer);
        // Fatal on purpose, because the checks below index the three calls directly.
        ASSERT_EQ(enhancer.calls.size(), 3u);
        // The value sent depends on the id: the two must add up to the constant. The cast keeps
        // the sum to 32 bits, so a carry beyond that is dropped.
        EXPECT_EQ(static_cast<uint32_t>(enhancer.calls[0].id + enhancer.calls[0].pointer),
                  kTuningUnlockConstant);
        // The ids are written as plain numbers here, so a changed constant in the header would be
        // noticed.
        EXPECT_EQ(enhancer.calls[1].id, 1726u);
        EXPECT_EQ(enhancer.calls[1].bytes, std::vector<uint8_t>{0});
        EXPECT_EQ(enhancer.calls[2].id, 745275u);
        int32_t fields[3];
        // Copied into integers because a byte vector should not be read through an int32_t
        // pointer.
        std::memcpy(fields, enhancer.calls[2].bytes.data(), 12);
        EXPECT_EQ(fields[0], c.rateMode);
        EXPECT_EQ(fields[1], c.sentDisplay);
        EXPECT_EQ(fields[2], 0);
    }
}

}  // namespace
}  // namespace driver::core
