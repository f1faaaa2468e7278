// Frame pipeline: raw copy against a model, the module loop into bounded buffers, output formats,
// stream-header stamping and the frame-rate adaptation.
#include "driver/core/frame_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/core/rate_control.h"
#include "platform/base/random.h"
#include "platform/kernel/kernel.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// The raw band layout read plainly: pixel (x, y) of each plane and where it lies in the payload.
struct RawModel {
    int w, h;
    std::vector<BYTE> y, u, v;  // u is the second chroma plane (lines 0 and 2), v the first (lines 1 and 3)
    // Expects a width and height that are multiples of 4. A line is w / 4 groups of six bytes,
    // four luma then two chroma: at 160 x 120 that is 40 groups or 240 bytes a line, and 120 lines
    // make the 28800 bytes of w * h * 3 / 2.
    RawModel(const std::vector<BYTE>& payload, int w_, int h_, bool mirror) : w(w_), h(h_) {
        y.resize(w * h);
        u.resize(w * h / 4);
        v.resize(w * h / 4);
        const int lineBytes = 6 * w / 4;
        const int groups = w / 4;
        for (int row = 0; row < h; ++row) {
            const BYTE* line = payload.data() + row * lineBytes;
            for (int x = 0; x < w; ++x) {
                // Mirroring reverses both the group and the place inside it. At width 160, x = 5
                // reads group 1, place 1, byte 7 when plain; x = 0 reads group 39, place 3, byte
                // 237 when mirrored.
                const int g = mirror ? groups - 1 - x / 4 : x / 4;
                const int k = mirror ? 3 - x % 4 : x % 4;
                y[row * w + x] = line[g * 6 + k];
            }
            std::vector<BYTE>& plane = (row % 4) % 2 == 0 ? u : v;
            const int chromaRow = (row / 4) * 2 + (row % 4) / 2;
            for (int c = 0; c < w / 2; ++c) {
                // Each group carries two neighbouring samples of one plane, after its four luma
                // bytes. At width 160, c = 5 reads byte 2 * 6 + 4 + 1 = 17 when plain, and c = 0
                // reads byte 239, the last of the line, when mirrored.
                const int g = mirror ? groups - 1 - c / 2 : c / 2;
                const int k = mirror ? 1 - c % 2 : c % 2;
                plane[chromaRow * (w / 2) + c] = line[g * 6 + 4 + k];
            }
        }
    }
};

// The same seed gives the same bytes on each run, so a mismatch can be repeated.
std::vector<BYTE> RandomBytes(size_t n, uint32_t seed) {
    platform::base::Random15 random(seed);
    std::vector<BYTE> b(n);
    for (BYTE& x : b) {
        x = static_cast<BYTE>(random.next());
    }
    return b;
}

CameraModeBlock RawMode(int w, int h) {
    CameraModeBlock m{};
    // Sizes other than 640 and 320 wide share index 4, the tiny 4 x 4 and 16 x 8 pictures
    // included, so the copy tests depend on the width and height fields and not on the index.
    m.cameraSizeIndex = w == 640 ? 0 : w == 320 ? 2 : 4;
    m.cameraWidth = static_cast<uint16_t>(w);
    m.cameraHeight = static_cast<uint16_t>(h);
    return m;
}

TEST(CopyRawFrame, MatchesTheBandLayoutPlainAndMirrored) {
    // 4 x 4 is the smallest picture the layout can hold: one band of one group per line, 24 bytes
    // in all.
    const int sizes[][2] = {{4, 4}, {16, 8}, {160, 120}, {640, 480}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        const std::vector<BYTE> payload = RandomBytes(static_cast<size_t>(w) * h * 3 / 2, w + h);
        for (bool mirror : {false, true}) {
            // The fill makes a byte the copy leaves out show up as a mismatch instead of passing
            // as a zero.
            std::vector<BYTE> out(static_cast<size_t>(w) * h * 3 / 2, 0xEE);
            ASSERT_TRUE(CopyRawFrame(payload.data(), static_cast<ULONG>(payload.size()), out.data(),
                                     static_cast<ULONG>(out.size()), RawMode(w, h), mirror));
            const RawModel model(payload, w, h, mirror);
            // The copy writes luma, then v, then u. At 160 x 120 the planes start at 0, 19200 and
            // 24000 and end at 28800.
            const BYTE* base = out.data();
            const BYTE* first = base + w * h;
            const BYTE* second = first + w * h / 4;
            EXPECT_EQ(std::vector<BYTE>(base, first), model.y) << w << " mirror " << mirror;
            EXPECT_EQ(std::vector<BYTE>(first, second), model.v) << w << " mirror " << mirror;
            EXPECT_EQ(std::vector<BYTE>(second, base + out.size()), model.u) << w << " mirror " << mirror;
        }
    }
}

TEST(CopyRawFrame, RefusesWhatWouldReadOrWritePastItsBuffers) {
    std::vector<BYTE> payload(160 * 120 * 3 / 2), out(160 * 120 * 3 / 2);
    const CameraModeBlock mode = RawMode(160, 120);
    // Each side is one byte short in turn while the other is exact, so the two bounds are proved
    // separately.
    EXPECT_FALSE(CopyRawFrame(payload.data(), static_cast<ULONG>(payload.size() - 1), out.data(),
                              static_cast<ULONG>(out.size()), mode, false));
    EXPECT_FALSE(CopyRawFrame(payload.data(), static_cast<ULONG>(payload.size()), out.data(),
                              static_cast<ULONG>(out.size() - 1), mode, false));
    CameraModeBlock odd = mode;
    // 118 is 29 bands and two lines over. Both buffers are large enough for 118 lines, so the
    // refusal has to come from the height itself.
    odd.cameraHeight = 118;  // the last band would run past the picture
    EXPECT_FALSE(CopyRawFrame(payload.data(), static_cast<ULONG>(payload.size()), out.data(),
                              static_cast<ULONG>(out.size()), odd, false));
    CameraModeBlock empty = mode;
    empty.cameraHeight = 0;
    // A picture without lines is a success that copies nothing, even with both sizes at 0.
    EXPECT_TRUE(CopyRawFrame(payload.data(), 0, out.data(), 0, empty, false));
}

// Passes its input on `outputs` times per frame; may fail on request.
class FakeModule final : public CVideoComponent {
  public:
    int outputs = 1;
    bool failBegin = false;
    bool failProcess = false;
    CameraFrameInfo lastInfo{-1, -1};
    int processCalls = 0;

    // The type behind data depends on the id, so only the frame-info id may be cast; other ids are
    // accepted unread.
    ComponentResult SetProperty(uint32_t id, void* data) override {
        if (id == kFrameInfoPropertyId) {
            lastInfo = *static_cast<CameraFrameInfo*>(data);
        }
        return kResultDone;
    }
    // Loads outputsDue, inherited from CVideoComponent, with the number of outputs this input is
    // to give. A failing Begin returns before that and leaves the old count.
    ComponentResult Begin(const FrameList&) override {
        if (failBegin) {
            return kResultNoFormat;
        }
        outputsDue = outputs;
        return kResultDone;
    }
    // Calls are counted before the refusal, so refused ones show in processCalls too. A forced
    // failure and an exhausted count return the same code; what differs is outputsDue, which stays
    // above 0 after a forced failure.
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override {
        ++processCalls;
        if (failProcess || outputsDue <= 0) {
            return kResultPassThrough;
        }
        --outputsDue;
        out = *frames[0];  // unchanged: the output is the input's record
        return kResultDone;
    }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "fake", "-", 1, 0); }
};

class PipelineTest : public ::testing::Test {
  protected:
    // The state is made directly and not through InitCameraState, so the lock has to be set up by
    // hand: count 1 and limit 1, free for FrameStep to take.
    void SetUp() override {
        platform::kernel::reset();
        state_ = std::make_unique<CameraState>();
        KeInitializeSemaphore(&state_->cameraLock, 1, 1);
        Configure(160, 120, kSubtypeOther);
    }
    void TearDown() override {
        // module_ is a member of the fixture and not a pool object, so the pointer is taken out
        // before the state's resources are released.
        state_->module = nullptr;
        ReleaseCameraStateResources(state_.get());
    }
    // Keeps the input images, the output image, the state's size and the camera mode in agreement;
    // a test that changes one of them alone sets up a mismatch. The old list is freed before the
    // new one is allocated, so repeated calls do not leak. An ASSERT here leaves only this
    // function, not the test that called it.
    void Configure(int w, int h, int32_t subtype) {
        (void)FrameList::Free(&state_->inputFrames);
        ASSERT_EQ(FrameList::Allocate(&state_->inputFrames, 2, w, h, w, PixelPlanar420), kResultDone);
        ASSERT_EQ(CImageBuffer::InitAllocate(&state_->outputImage, PixelPlanar420, w, h, w), kResultDone);
        state_->width = static_cast<uint16_t>(w);
        state_->height = static_cast<uint16_t>(h);
        state_->subtypeCode = subtype;
        state_->cameraMode = RawMode(w, h);
    }
    // outputSize is the room for one output frame, and capacity the room for all outputs together.
    // The payload's length is taken from the vector, so a shortened vector acts as a short
    // payload.
    ProcessResult Run(std::vector<BYTE>& out, ULONG outputSize, ULONG capacity,
                      const std::vector<BYTE>& payload) {
        return ProcessCameraFrame(state_.get(), payload.data(), static_cast<ULONG>(payload.size()),
                                  out.data(), outputSize, capacity, state_->cameraMode, false);
    }

    std::unique_ptr<CameraState> state_;
    FakeModule module_;
};

TEST_F(PipelineTest, RawFramesBecomeI420Yv12AndYuy2) {
    const int w = 160, h = 120;
    const std::vector<BYTE> payload = RandomBytes(w * h * 3 / 2, 7);
    const RawModel model(payload, w, h, false);
    struct Case {
        int32_t subtype;
        ULONG bytes;
    };
    for (const Case c : {Case{kSubtypeOther, w * h * 3 / 2}, Case{kSubtypeYv12, w * h * 3 / 2},
                         Case{kSubtypeYuy2, w * h * 2}}) {
        // The fake passes pictures on unchanged, so the path with a module and the path without
        // one must give the same bytes.
        for (CVideoComponent* module :
             {static_cast<CVideoComponent*>(nullptr), static_cast<CVideoComponent*>(&module_)}) {
            state_->subtypeCode = c.subtype;
            state_->module = module;
            std::vector<BYTE> out(c.bytes, 0xEE);
            const ProcessResult r = Run(out, c.bytes, c.bytes, payload);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.written, 1);
            if (c.subtype == kSubtypeYuy2) {
                // 37 shares no factor with the width of 160, so the samples move over all columns
                // and hit both pixels of a pair without testing all 19200.
                for (int i = 0; i < w * h; i += 37) {
                    const int x = i % w, row = i / w;
                    EXPECT_EQ(out[2 * i], model.y[i]);
                    // Chroma of a 4:2:2 pixel pair from its 4:2:0 row.
                    const BYTE* pair = &out[(row * w + (x & ~1)) * 2];
                    // A pair is stored as Y, U, Y, V and starts at the even column. For i = 37, x
                    // = 37 in row 0: its luma is byte 74, the pair starts at byte 72, and its
                    // chroma is sample 18. Rows 0 and 1 share chroma row 0.
                    EXPECT_EQ(pair[1], model.u[(row / 2) * (w / 2) + x / 2]);
                    EXPECT_EQ(pair[3], model.v[(row / 2) * (w / 2) + x / 2]);
                }
            } else {
                // The two planar formats differ only in the order of chroma: YV12 has v first, the
                // other has u first. The second plane starts at w * h * 5 / 4 = 24000.
                const std::vector<BYTE>& first = c.subtype == kSubtypeYv12 ? model.v : model.u;
                const std::vector<BYTE>& second = c.subtype == kSubtypeYv12 ? model.u : model.v;
                EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + w * h), model.y);
                EXPECT_EQ(std::vector<BYTE>(out.begin() + w * h, out.begin() + w * h * 5 / 4), first);
                EXPECT_EQ(std::vector<BYTE>(out.begin() + w * h * 5 / 4, out.end()), second);
            }
        }
    }
}

TEST_F(PipelineTest, OutputsNeverRunPastTheBuffer) {
    const ULONG frame = 160 * 120 * 3 / 2;
    const std::vector<BYTE> payload = RandomBytes(frame, 3);
    state_->module = &module_;
    struct Case {
        int outputs;
        int framesOfRoom;
        int written;
    };
    // More outputs than room: the surplus is drained, unwritten.
    for (const Case c : {Case{1, 1, 1}, Case{3, 1, 1}, Case{3, 2, 2}, Case{2, 3, 2}, Case{40, 3, 3}}) {
        // The flags and counters live in the fixture's module, so they are set anew for each case.
        // With 3 outputs and room for 1, the first is written and the other two are taken from the
        // module and dropped.
        module_.outputs = c.outputs;
        module_.processCalls = 0;
        // The last 16 bytes are a guard zone: they exist in the vector but are left out of the
        // capacity handed over, so a write past the limit is seen here and does not damage the
        // heap.
        std::vector<BYTE> out(frame * c.framesOfRoom + 16, 0xEE);
        const ProcessResult r = Run(out, frame, frame * c.framesOfRoom, payload);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.written, c.written) << c.outputs << " outputs, room " << c.framesOfRoom;
        // Draining is bounded as well: the case with 40 outputs would need 40 calls, but one frame
        // may not make more than 16, so a module that keeps producing cannot hold up the stream.
        EXPECT_LE(module_.processCalls, 16);
        for (size_t i = frame * c.framesOfRoom; i < out.size(); ++i) {
            ASSERT_EQ(out[i], 0xEE) << "written past the buffer at " << i;
        }
    }
    // The pin's frames smaller than one picture: nothing is written.
    std::vector<BYTE> small(frame, 0xEE);
    // The capacity would hold the 28800 bytes, but one output frame is declared as 28799. The
    // check must come before the first write, as the untouched fill shows.
    EXPECT_FALSE(Run(small, frame - 1, frame, payload).ok);
    EXPECT_EQ(small[0], 0xEE);
}

TEST_F(PipelineTest, FailuresEndTheFrame) {
    const std::vector<BYTE> payload = RandomBytes(160 * 120 * 3 / 2, 5);
    std::vector<BYTE> out(payload.size());
    const ULONG n = static_cast<ULONG>(out.size());
    state_->module = &module_;
    // Each fault is set alone and undone before the next, so a failure can be put down to one
    // cause. Keep that order when adding a case.
    module_.failBegin = true;
    EXPECT_FALSE(Run(out, n, n, payload).ok);
    module_.failBegin = false;
    module_.failProcess = true;
    EXPECT_FALSE(Run(out, n, n, payload).ok);
    module_.failProcess = false;
    // A payload too short for the camera picture, an input list of another size, a reconfiguration.
    EXPECT_FALSE(Run(out, n, n, std::vector<BYTE>(payload.begin(), payload.end() - 1)).ok);
    state_->reconfiguring = 1;
    EXPECT_FALSE(Run(out, n, n, payload).ok);
    state_->reconfiguring = 0;
    // The camera now claims 320 x 240, which needs 115200 bytes, while the payload and the images
    // are still those of 160 x 120.
    state_->cameraMode = RawMode(320, 240);
    EXPECT_FALSE(Run(out, n, n, payload).ok);
    // A module that produces nothing for this input.
    state_->cameraMode = RawMode(160, 120);
    // No output due is not an error: the result is ok with 0 written, unlike failProcess above,
    // where an output was due and did not come.
    module_.outputs = 0;
    const ProcessResult r = Run(out, n, n, payload);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.written, 0);
}

TEST_F(PipelineTest, FrameStepHandsTheHeaderValuesToTheModule) {
    state_->module = &module_;
    const std::vector<BYTE> payload = RandomBytes(160 * 120 * 3 / 2, 9);
    std::vector<BYTE> out(payload.size());
    // The level is a signed 16-bit value: 0xFF85 is 65413, and 65413 - 65536 = -123. Widened
    // without its sign it would reach the module as a very high level.
    const FrameHeaderRecord header{0xFF85, 0x1234, 0, {}};  // level -123
    // The result is the number of outputs written, here 1, or -1 when the frame failed. The
    // header's values have to reach the module along the way.
    EXPECT_EQ(FrameStep(state_.get(), payload.data(), static_cast<ULONG>(payload.size()), out.data(),
                        static_cast<ULONG>(out.size()), static_cast<ULONG>(out.size()), &header),
              1);
    EXPECT_EQ(module_.lastInfo.level, -123);
    EXPECT_EQ(module_.lastInfo.load, 0x1234);
    module_.failBegin = true;
    EXPECT_EQ(FrameStep(state_.get(), payload.data(), static_cast<ULONG>(payload.size()), out.data(),
                        static_cast<ULONG>(out.size()), static_cast<ULONG>(out.size()), &header),
              -1);
    EXPECT_EQ(KeReadStateSemaphore(&state_->cameraLock), 1);  // released on failure too
}

TEST_F(PipelineTest, PerFrameWorkAllocatesNothing) {
    state_->module = &module_;
    const std::vector<BYTE> payload = RandomBytes(160 * 120 * 3 / 2, 11);
    std::vector<BYTE> out(160 * 120 * 2);
    const FrameHeaderRecord header{};
    // YUY2 is the format that needs a conversion from the planar picture, so it is the path most
    // likely to want a scratch buffer.
    state_->subtypeCode = kSubtypeYuy2;
    // Reset only after the images and vectors exist, so the count covers the five frames alone.
    PoolStats::resetAllocationCounter();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(FrameStep(state_.get(), payload.data(), static_cast<ULONG>(payload.size()), out.data(),
                            static_cast<ULONG>(out.size()), static_cast<ULONG>(out.size()), &header),
                  1);
    }
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

TEST(AdaptFrameRate, StepsDownAboveTheThresholdAndUpWithinTheBandwidth) {
    struct Case {
        int32_t rate;
        int32_t level;
        int32_t load;
        int topAvailable;  // highest available rate index, -1 none
        int32_t expected;  // -1: no change recorded
    };
    const Case cases[] = {
        {2, 113, 0, 8, 1},                        // above 112 at 640 x 480
        {2, 112, 0, 8, 3},                        // equal: no step down; room to step up
        {0, 500, 0, 8, -1},                       // already the lowest
        {5, 0, 1104, 8, 6},                       // 30 -> 60 needs load + 15 <= 1119
        {5, 0, 1105, 8, -1}, {0, 0, 1059, 8, 1},  // 5 -> 10 needs load + 60 <= 1119
        {0, 0, 1060, 8, -1}, {3, 0, 0, -1, -1},   // nothing available: never up
        {3, 0, 0, 3, -1},                         // already at the top
    };
    for (const Case& c : cases) {
        // A fresh state for each case starts adaptCounter at 0, on which the frame count below
        // depends.
        CameraState state{};
        state.autoRate = 1;
        state.rateIndex = c.rate;
        state.sizeIndex = 0;
        std::copy(std::begin(kDefaultLevelThresholds), std::end(kDefaultLevelThresholds),
                  state.levelThresholds);
        // Marks the indices from 0 up to topAvailable as available; with -1 the loop does not run
        // and no rate is.
        for (int i = 0; i <= c.topAvailable; ++i) {
            state.availableRates[i] = 1;
        }
        // The decision comes on the (rate + 5)th frame.
        for (int i = 0; i < c.rate + 4; ++i) {
            // For index 2 these are six calls without a decision, and the call after the loop is
            // the seventh, which decides. For index 5 the tenth decides.
            AdaptFrameRate(&state, c.level, c.load);
        }
        EXPECT_EQ(state.rateChangePending, 0) << "early decision at rate " << c.rate;
        AdaptFrameRate(&state, c.level, c.load);
        // The counter starts again after a decision to change nothing too, so the next decision
        // needs a full count of frames.
        EXPECT_EQ(state.adaptCounter, 0);
        if (c.expected < 0) {
            EXPECT_EQ(state.rateChangePending, 0) << c.rate << " " << c.level << " " << c.load;
        } else {
            EXPECT_EQ(state.rateChangePending, 1) << c.rate << " " << c.level << " " << c.load;
            EXPECT_EQ(state.pendingRateIndex, c.expected);
        }
        EXPECT_EQ(state.rateIndex, c.rate);  // applied later, by the rate-change work item
    }
    CameraState manual{};
    // autoRate stays 0 here. At index 2 a decision would come on the seventh call, and a level of
    // 1000 is far above the threshold, so 20 calls would show any change; the counter does not
    // move either.
    manual.rateIndex = 2;
    for (int i = 0; i < 20; ++i) {
        AdaptFrameRate(&manual, 1000, 0);
    }
    EXPECT_EQ(manual.rateChangePending, 0);
    EXPECT_EQ(manual.adaptCounter, 0);
}

// Gives back whatever time the test has set, so the expected stamps are exact. It lives on the
// test's stack, so the reference calls count nothing and delete nothing.
class FixedClock final : public IKsReferenceClock {
  public:
    LONGLONG time = 0;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    LONGLONG GetTime() override { return time; }
    LONGLONG GetPhysicalTime() override { return time; }
    LONGLONG GetCorrelatedTime(LONGLONG* system) override {
        *system = time;
        return time;
    }
    LONGLONG GetCorrelatedPhysicalTime(LONGLONG* system) override { return GetCorrelatedTime(system); }
    NTSTATUS GetState(PKSSTATE state) override {
        *state = KSSTATE_RUN;
        return STATUS_SUCCESS;
    }
};

// Puts the frame info directly behind the stream header, where the stamping looks for the
// extension once header.Size says there is room.
struct HeaderBlock {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
};

TEST(StampStreamHeader, TimesPictureNumbersAndDrops) {
    KS_VIDEOINFOHEADER video{};
    video.AvgTimePerFrame = 333333;
    video.bmiHeader.biSizeImage = 28800;
    FixedClock clock;
    PinFrameContext pin{nullptr, &video, &clock};
    TransportState t{};
    SetTransportRunning(&t);
    t.completedFrames = 0;

    HeaderBlock b{};
    b.header.Size = sizeof(HeaderBlock);
    b.info.ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
    clock.time = 5'000'000;
    // The first stamp also fixes the origin: startTime takes the clock's 5,000,000 and firstFrame
    // the completed count of 0. Later picture numbers and drops are counted from there, so this
    // call must come before the cases.
    StampStreamHeader(&pin, &b.header, &t, 0);
    EXPECT_EQ(b.header.PresentationTime.Time, 5'000'000);
    EXPECT_EQ(b.header.PresentationTime.Numerator, 1u);
    EXPECT_EQ(b.header.Duration, 333333);
    EXPECT_EQ(b.header.DataUsed, 28800u);
    EXPECT_EQ(b.header.FrameExtent, 28800u);
    EXPECT_EQ(b.header.OptionsFlags, 0x111u);
    EXPECT_EQ(b.info.PictureNumber, 0);
    EXPECT_EQ(b.info.DropCount, 0);
    EXPECT_EQ(b.info.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
    EXPECT_EQ(t.firstFrame, 0);
    EXPECT_EQ(t.startTime, 5'000'000);

    struct Case {
        LONGLONG elapsed;
        LONGLONG offset;
        LONGLONG completed;
        LONGLONG picture;
        LONGLONG drops;
    };
    // The picture number is elapsed plus offset, divided by 333333 and rounded up; drops are that
    // number minus the completed frames, but not below 0. Third case: (999999 + 333333) / 333333 =
    // 4 pictures, 2 completed, 2 drops. Fourth: 1 - 5 would be -4 and becomes 0.
    const Case cases[] = {
        {333333, 0, 1, 1, 0},
        {333334, 0, 1, 2, 1},           // a remainder rounds up
        {3 * 333333, 333333, 2, 4, 2},  // the offset of a further output counts
        {333333, 0, 5, 1, 0},           // more frames than pictures: no negative drops
    };
    for (const Case& c : cases) {
        clock.time = 5'000'000 + c.elapsed;
        t.completedFrames = c.completed;
        StampStreamHeader(&pin, &b.header, &t, c.offset);
        EXPECT_EQ(b.header.PresentationTime.Time, clock.time + c.offset);
        EXPECT_EQ(b.info.PictureNumber, c.picture) << c.elapsed;
        EXPECT_EQ(b.info.DropCount, c.drops) << c.elapsed;
    }

    // Without a clock: time 0, picture 0, no drops, the time flags cleared.
    pin.clock = nullptr;
    // The header still holds 0x111 from the stamps before, so 0x1 afterwards shows that the time
    // flags are taken out and not merely left unset. The offset is ignored too, or the time would
    // be 333333.
    StampStreamHeader(&pin, &b.header, &t, 333333);
    EXPECT_EQ(b.header.PresentationTime.Time, 0);
    EXPECT_EQ(b.header.OptionsFlags, 0x1u);
    EXPECT_EQ(b.info.PictureNumber, 0);
    EXPECT_EQ(b.info.DropCount, 0);

    // A header without room for the extension keeps the bytes after it.
    HeaderBlock shortHeader{};
    // The size covers the plain header only, so the info bytes count as someone else's memory and
    // must keep their fill.
    shortHeader.header.Size = sizeof(KSSTREAM_HEADER);
    std::memset(&shortHeader.info, 0x5A, sizeof(shortHeader.info));
    StampStreamHeader(&pin, &shortHeader.header, &t, 0);
    EXPECT_EQ(reinterpret_cast<BYTE*>(&shortHeader.info)[0], 0x5A);

    // The duration follows the requested rate; an index outside the table leaves it.
    CameraState state{};
    // Index 6 is 60 frames a second: 10,000,000 / 60 = 166,666.7, rounded to 166667. Index 9 is
    // the first one past the table, so the duration already set has to stay.
    state.rateIndex = 6;
    SetFrameDuration(&pin, &state);
    EXPECT_EQ(video.AvgTimePerFrame, 166667);
    state.rateIndex = 9;
    SetFrameDuration(&pin, &state);
    EXPECT_EQ(video.AvgTimePerFrame, 166667);
}

}  // namespace
}  // namespace driver::core

namespace driver::core {
namespace {

// Shared by the tests below, so each one sets it to 0 before it starts.
int gReconfigures = 0;
NTSTATUS CountReconfigure(void*, CameraState* state) {
    ++gReconfigures;
    EXPECT_EQ(state->rateChangePending, 0);  // the decision is taken over before the camera changes
    return STATUS_SUCCESS;
}

TEST(ApplyRateChange, AppliesAPendingDecisionAndBalancesTheWork) {
    platform::kernel::reset();
    auto t = std::make_unique<TransportState>();
    InitTransport(t.get(), nullptr, nullptr, nullptr);
    auto state = std::make_unique<CameraState>();
    t->cameraState = state.get();
    t->hooks.reconfigure = CountReconfigure;
    // The function is called directly here, so there is no work item. busy starts at 1, as for a
    // queued change, and must be 0 when the call returns, or the record could not be seen as free
    // again.
    RateChangeWork work{t.get(), nullptr, 1};
    gReconfigures = 0;

    state->rateIndex = 2;
    state->pendingRateIndex = 3;
    state->rateChangePending = 1;
    // Stands for the unit of outstanding work that a queued change holds. ApplyRateChange has to
    // give it back on every path, since a stop waits for this count to reach 0.
    t->outstanding = 1;
    InterlockedExchange(&t->state, kTransportPaused);
    ApplyRateChange(nullptr, &work);
    EXPECT_EQ(state->rateIndex, 3);
    EXPECT_EQ(gReconfigures, 1);
    EXPECT_EQ(work.busy, 0);
    EXPECT_EQ(t->outstanding, 0);
    // A count of 1 means the semaphore is free again after the change; left at 0, it would block
    // the next one to wait for it.
    EXPECT_EQ(KeReadStateSemaphore(&t->streamSemaphore), 1);
    EXPECT_EQ(KeReadStateEvent(&t->idleEvent), 1);  // drained while not running

    // Nothing pending: only the count.
    t->outstanding = 1;
    // With rateChangePending already taken back to 0, the second call must not reconfigure again,
    // but it still owes the unit of work.
    ApplyRateChange(nullptr, &work);
    EXPECT_EQ(gReconfigures, 1);
    EXPECT_EQ(state->rateIndex, 3);
    EXPECT_EQ(t->outstanding, 0);
}

}  // namespace
}  // namespace driver::core

namespace driver::core {
namespace {

// A stop that holds streamSemaphore while it waits for the drain must not wait for a rate change that
// waits for the semaphore.
TEST(ApplyRateChange, AQueuedChangeGivesWayToAStop) {
    platform::kernel::reset();
    PDRIVER_OBJECT driver = platform::kernel::createDriverObject(u"ratestop");
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
    // A real device is needed here, unlike in the test above, because the change runs from a work
    // item, and a work item is allocated for a device object.
    auto t = std::make_unique<TransportState>();
    InitTransport(t.get(), device, nullptr, device);
    auto state = std::make_unique<CameraState>();
    state->rateIndex = 2;
    state->pendingRateIndex = 3;
    state->rateChangePending = 1;
    t->cameraState = state.get();
    t->hooks.reconfigure = CountReconfigure;
    gReconfigures = 0;
    SetTransportRunning(t.get());
    RateChangeWork work{t.get(), IoAllocateWorkItem(device), 1};

    KeWaitForSingleObject(&t->streamSemaphore, Executive, KernelMode, FALSE, nullptr);  // the stop's hold
    // The unit is taken before the item is queued. The other way round, the worker could give it
    // back before it was counted, and the stop could miss work still under way.
    InterlockedIncrement(&t->outstanding);
    IoQueueWorkItem(work.item, &ApplyRateChange, DelayedWorkQueue, &work);
    // The stop waits for the outstanding work while this thread holds the semaphore. A change that
    // simply waited for the semaphore would keep its unit, neither side could go on, and the test
    // would hang here.
    StopTransport(t.get());  // returns only once the change gave its unit back
    EXPECT_EQ(t->outstanding, 0);
    KeReleaseSemaphore(&t->streamSemaphore, 0, 1, FALSE);
    // The worker uses work, t and state, which belong to this test, so its run has to be over
    // before the item is freed and they go out of scope.
    platform::kernel::drainWorkQueues();
    // The change is dropped, not put off: even with the semaphore free again, the camera is not
    // reconfigured and the index stays 2.
    EXPECT_EQ(gReconfigures, 0);
    EXPECT_EQ(state->rateIndex, 2);
    // Taken down in reverse order of creation: the item refers to the device, and the device
    // belongs to the driver.
    IoFreeWorkItem(work.item);
    IoDeleteDevice(device);
    platform::kernel::deleteDriverObject(driver);
}

}  // namespace
}  // namespace driver::core
