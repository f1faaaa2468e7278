// Camera mode configuration: alternate-setting choice, rates, module negotiation and the mode command
// on the simulated camera.
#include "driver/core/camera_mode.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "driver/core/camera_control.h"
#include "driver/core/frame_assembly.h"
#include "driver/core/usb_requests.h"
#include "driver/core/usb_transport.h"
#include "driver/effects/capture_mode.h"
#include "driver/media/pool_alloc.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/mode_command.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/usb/host_controller.h"

namespace driver::core {
namespace {

namespace cam = platform::camera;

// The search starts one above the lowest alternate with a raw row for the size and rate, counting
// that alternate as at least 6. Raw at 3 becomes 6 and gives 7; raw at 8 gives 9. With no raw row
// the start is the last alternate, passed as 9.
TEST(CameraModeTableTest, FirstAlternateToTry) {
    struct Case {
        int32_t sizeIndex;
        int32_t rateIndex;
        int32_t first;
    };
    const Case cases[] = {
        {0, 2, 9},             // 640x480 has no raw rows: start at the last alternate
        {0, 0, 9}, {4, 0, 7},  // alternate 1 is the first raw row: at least 6, then one above
        {3, 0, 7},             // 176x144 shares the 160x120 rows
        {4, 2, 7},             // first raw at alternate 3
        {4, 4, 7},             // first raw at alternate 5
        {4, 5, 9},             // first raw at alternate 8, then 9
        {2, 0, 7},             // 320x240 raw from alternate 4
        {2, 5, 9},             // 320x240 at 30 is compressed everywhere
        {1, 6, 9}, {4, 8, 9},  // 90 frames per second has no rows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstAlternateToTry(c.sizeIndex, c.rateIndex, 9), c.first)
            << c.sizeIndex << " " << c.rateIndex;
    }
    // Valid arguments are alternates 1 to 9, size groups 0 to 4 and rate indexes 0 to 8. One step
    // outside any of these gives null, so callers with unchecked indexes must test the result.
    EXPECT_EQ(FindModeRow(0, 0, 0), nullptr);
    EXPECT_EQ(FindModeRow(10, 0, 0), nullptr);
    EXPECT_EQ(FindModeRow(1, 5, 0), nullptr);
    EXPECT_EQ(FindModeRow(1, 0, 9), nullptr);
    ASSERT_NE(FindModeRow(3, 0, 0), nullptr);
    EXPECT_EQ(FindModeRow(3, 0, 0)->bandBits, 5900);
}

// Extra outputs are the frames added per camera frame: the requested rate divided by the camera
// rate, minus one. 60 over 30 gives 1 and 60 over 20 gives 2. A camera at least as fast as the
// request needs none. When the quotient is not whole, as 60 / 25 = 2.4, the previous value stays.
TEST(CameraModeTableTest, ExtraOutputs) {
    struct Case {
        int32_t rate;
        int32_t cameraRate;
        // The value held before the call, which is the result when the rates don't divide evenly.
        int32_t previous;
        int32_t extra;
    };
    const Case cases[] = {
        {8, 5, 0, 2}, {6, 5, 0, 1}, {6, 3, 0, 2}, {7, 4, 1, 2}, {6, 4, 1, 1},  // 60 over 25: unchanged
        {6, 4, 2, 2}, {5, 5, 2, 0}, {2, 5, 1, 0}, {3, 2, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtraOutputsFor(c.rate, c.cameraRate, c.previous), c.extra)
            << c.rate << " over " << c.cameraRate;
    }
}

// Checks the command twice: byte for byte for one raw mode, then by parsing the command of each
// supported table row back into a mode.
TEST(CameraModeTableTest, ModeCommandBytes) {
    CameraModeBlock raw{};
    raw.cameraSizeIndex = 4;
    raw.cameraRateIndex = 0;
    raw.compressed = 0;
    raw.packetWord = 146;
    raw.lastWord = 128;
    raw.compressionType = 2;
    raw.modeByteA = 24;
    raw.tableIndex = 1;
    raw.modeByteC = 244;
    uint8_t bytes[12];
    BuildCameraModeCommand(raw, bytes);
    // modeByteC (244) lands in byte 1, modeByteA (24) in byte 7, packetWord (146) in byte 9 and
    // lastWord (128) in byte 11. Bytes 3 to 6 are zero in this raw command.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12),
              (std::vector<uint8_t>{29, 244, 48, 0, 0, 0, 0, 24, 0, 146, 0, 128}));

    // Every supported row, at its camera size, is a command the camera understands as that mode.
    constexpr int32_t kCameraSizeOfGroup[5] = {0, 2, 2, 4, 4};
    // The size sent to the camera comes from kCameraSizeOfGroup, not from g: groups 1 and 2 both
    // use camera size 2, groups 3 and 4 both use size 4.
    for (int32_t a = 1; a <= 9; ++a) {
        for (int32_t g = 0; g < 5; ++g) {
            for (int32_t r = 0; r < 9; ++r) {
                // These loops stay within the ranges FindModeRow accepts, so the row is used
                // without a null check.
                const cam::CameraModeRow* row = FindModeRow(a, g, r);
                if (row->supported == 0) continue;
                SCOPED_TRACE(testing::Message() << a << " " << g << " " << r);
                CameraModeBlock block{};
                block.cameraSizeIndex = kCameraSizeOfGroup[g];
                block.cameraRateIndex = r;
                block.compressed = row->compressed;
                block.bandBits = row->bandBits;
                block.packetWord = row->packetWord;
                block.bandWord = row->bandWord;
                block.lastWord = row->lastWord;
                block.compressionType = row->compressionType;
                block.modeByteA = row->modeByteA;
                block.modeByteB = row->modeByteB;
                block.tableIndex = row->tableIndex;
                block.modeByteC = row->modeByteC;
                BuildCameraModeCommand(block, bytes);
                const auto mode = cam::ParseModeCommand(bytes);
                ASSERT_TRUE(mode.has_value());
                EXPECT_EQ(mode->sizeIndex, block.cameraSizeIndex);
                EXPECT_EQ(mode->compressed, row->compressed != 0);
                // Rate index 6 is the exception: its command is expected to parse as 30 frames per
                // second, not as RateFromIndex(6).
                EXPECT_EQ(mode->framesPerSecond, r == 6 ? 30 : RateFromIndex(r));
                EXPECT_EQ(mode->packetWord, row->packetWord);
                EXPECT_EQ(mode->tableIndex, row->tableIndex);
                // The band fields are compared for compressed rows only, since a raw mode has no
                // compressed bands to describe.
                if (row->compressed != 0) {
                    EXPECT_EQ(mode->bandBits, row->bandBits);
                    EXPECT_EQ(mode->bandWord, row->bandWord);
                }
            }
        }
    }
}

// The mode negotiation of a module with zoom and enhancer: output modes and capture modes of model 2.
class ModeModule final : public CVideoComponent {
  public:
    // Each setter computes its answer at once and stores it for the matching getter: native modes
    // produce outputModes, a requested mode produces selection. A caller must therefore set before
    // it gets. The result of the computation is returned, so a failed negotiation reaches the
    // caller.
    ComponentResult SetProperty(uint32_t id, void* data) override {
        if (id == kIdNativeModes) {
            nativeModes = *static_cast<ModeList*>(data);
            return BuildOutputModes(GetCameraModel(2), nativeModes, true, security, outputModes);
        }
        if (id == kIdRequestedMode) {
            requested = *static_cast<CaptureMode*>(data);
            return SelectCaptureMode(GetCameraModel(2), requested, true, security, selection);
        }
        return kResultNotHandled;
    }
    // Copies out what the last SetProperty computed, or a zeroed value if none came before. The id
    // decides the type behind data, so the caller's buffer must match it.
    ComponentResult GetProperty(uint32_t id, void* data) override {
        if (id == kIdOutputModes) {
            *static_cast<ModeList*>(data) = outputModes;
            return kResultDone;
        }
        if (id == kIdCaptureMode) {
            *static_cast<CaptureMode*>(data) = selection.captureMode;
            return kResultDone;
        }
        return kResultNotHandled;
    }
    ComponentResult SetFormat(const VideoFormat& f) override {
        format = f;
        return kResultDone;
    }
    ComponentResult Reset() override {
        ++resets;
        return kResultDone;
    }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "test", "-", 1, 0); }

    // Passed to both negotiation steps; it stays false in these tests.
    bool security = false;
    ModeList nativeModes{};
    ModeList outputModes{};
    CaptureMode requested{};
    CaptureSelection selection{};
    VideoFormat format{};
    int resets = 0;
};

// Ignores its argument and builds a ModeModule each time, which is what makes the downcast in
// module() valid.
CVideoComponent* MakeModule(int32_t) {
    return PoolNew<ModeModule>();
}

class CameraModeTest : public ::testing::Test {
  protected:
    // The order follows the dependencies: the bus supplies the device object for the transport,
    // InitCameraState creates the module through MakeModule, and the control module is attached
    // last, when the state it points to is ready.
    void SetUp() override {
        platform::kernel::reset();
        bus_ = std::make_unique<platform::usb::HostController>();
        bus_->attach(&camera_);
        transport_ = std::make_unique<TransportState>();
        // The bus has one device object, which fills all three device roles here.
        InitTransport(transport_.get(), pdo(), pdo(), pdo());
        state_ = GetCameraState();
        ASSERT_NE(state_, nullptr);
        InitCameraState(state_, nullptr, nullptr, &MakeModule, nullptr);
        ASSERT_NE(state_->module, nullptr);
        state_->transport = transport_.get();
        AttachControlDevice(pdo(), &values_, state_);
    }
    // The control module lets go of state_ before FreeCameraState releases it, and the bus goes
    // last because the other parts refer to its device object.
    void TearDown() override {
        AttachControlDevice(nullptr, nullptr, nullptr);
        FreeCameraState();
        bus_.reset();
    }
    PDEVICE_OBJECT pdo() const { return bus_->physicalDeviceObject(); }
    ModeModule& module() { return *static_cast<ModeModule*>(state_->module); }
    // Bits 5 and 6 of bmRequestType hold the request type, and 0x40 there means vendor. The mask
    // drops the direction bit, so 0x40 and 0xC0 both pass while standard requests such as
    // SET_INTERFACE are left out.
    std::vector<platform::usb::ControlRecord> vendorRequests() const {
        std::vector<platform::usb::ControlRecord> out;
        for (const auto& r : bus_->controlLog()) {
            if ((r.setup.bmRequestType & 0x60) == 0x40) out.push_back(r);
        }
        return out;
    }
    // Only stores the wanted image in the state; nothing is sent until Reconfigure or
    // ChooseAlternateSetting runs. The size index must agree with the dimensions: 0 for 640x480, 2
    // for 320x240, 4 for 160x120.
    void Request(int32_t width, int32_t height, int32_t sizeIndex, int32_t rateIndex) {
        state_->width = static_cast<uint16_t>(width);
        state_->height = static_cast<uint16_t>(height);
        state_->sizeIndex = sizeIndex;
        state_->rateIndex = rateIndex;
    }

    // Lives as long as the fixture, so a TearDown and SetUp inside a test replace the bus and the
    // state but keep this camera.
    cam::SimulatedCamera camera_;
    std::unique_ptr<platform::usb::HostController> bus_;
    std::unique_ptr<TransportState> transport_;
    CameraState* state_ = nullptr;
    CameraValues values_{};
};

TEST_F(CameraModeTest, ModeChangeSendsTheModeCommandOfTheTableRow) {
    Request(640, 480, 0, 0);
    // The state and the transport each keep an alternate setting, so the test sets both to 3.
    state_->alternateSetting = 3;
    ASSERT_EQ(SelectUsbConfiguration(transport_.get(), 3), STATUS_SUCCESS);
    bus_->clearControlLog();
    EXPECT_EQ(Reconfigure(state_), STATUS_SUCCESS);

    // Alternate 3 serves 640x480 at 5 (native) and at 20 (from 320x240).
    EXPECT_EQ(std::vector<BYTE>(state_->availableRates, state_->availableRates + 9),
              (std::vector<BYTE>{1, 1, 1, 1, 0, 0, 0, 0, 0}));
    const CameraModeBlock& m = state_->cameraMode;
    EXPECT_EQ(m.cameraSizeIndex, 0);
    EXPECT_EQ(m.cameraWidth, 640);
    EXPECT_EQ(m.cameraRateIndex, 0);
    EXPECT_EQ(m.compressed, 1);
    EXPECT_FLOAT_EQ(m.ratio, 5.21f);
    EXPECT_EQ(m.bandBits, 5900);
    EXPECT_EQ(m.extraOutputs, 0);
    EXPECT_EQ(transport_->cameraMode.bandBits, 5900);
    // 5900 / 16 + 1 = 369 words, or 738 bytes, per band. A band covers four rows, so 480 rows make
    // 120 bands and 88560 bytes; with the 12 added the size is 88572.
    EXPECT_EQ(ExpectedFrameSize(transport_.get()), 480u * (5900 / 16 + 1) * 2 / 4 + 12);

    const auto requests = vendorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].setup.bmRequestType, 0x40);
    EXPECT_EQ(requests[0].setup.bRequest, 7);
    EXPECT_EQ(requests[0].setup.wValue, 0x0100);
    EXPECT_EQ(requests[0].setup.wIndex, 4);
    // Bytes 3 and 4 carry bandBits high byte first: 5900 is 0x170C.
    EXPECT_EQ(requests[0].data,
              (std::vector<uint8_t>{0x25, 244, 144, 0x17, 0x0C, 0x13, 0xEC, 4, 48, 0xC0, 0x01, 128}));
    ASSERT_TRUE(camera_.mode().has_value());
    EXPECT_EQ(camera_.mode()->bandBits, 5900);
    EXPECT_EQ(camera_.mode()->framesPerSecond, 5);
    EXPECT_TRUE(camera_.mode()->compressed);
    EXPECT_EQ(state_->inputFrames.count, 2);
    EXPECT_EQ(state_->inputFrames[0]->width, 640);
    // The native list of alternate 3, with each row's ratio in the reserved field.
    const ModeList& native = module().nativeModes;
    // One row of the largest size, four of the next and six of the smallest, so the 160-wide rows
    // start at entry 5.
    ASSERT_EQ(native.count, 1 + 4 + 6);
    EXPECT_EQ(native.entries[0].width, 640);
    // The reserved field holds the bit pattern of the float, so it takes a bit_cast; a numeric
    // conversion would give a different number.
    EXPECT_EQ(std::bit_cast<float>(native.entries[0].reserved), FindModeRow(3, 0, 0)->ratio);
    EXPECT_EQ(native.entries[5].width, 160);
    EXPECT_EQ(native.entries[5].rate, 5);
    // The module is given frames per second, not the rate index, which is 0 here.
    EXPECT_EQ(module().requested.rate, 5);
    EXPECT_EQ(module().format.width, 640);
    EXPECT_EQ(module().format.rateNumerator, 5);
    EXPECT_EQ(module().resets, 1);
}

TEST_F(CameraModeTest, PreScaledCaptureAndRateMultiplication) {
    // 640x480 at 60 is captured as 320x240 at 30; the interpolation adds one frame per camera frame.
    Request(640, 480, 0, 6);
    state_->alternateSetting = 9;
    ASSERT_EQ(SelectUsbConfiguration(transport_.get(), 9), STATUS_SUCCESS);
    EXPECT_EQ(Reconfigure(state_), STATUS_SUCCESS);
    // The state keeps the requested rate while cameraMode holds the captured one: 60 / 30 - 1 = 1
    // extra output.
    EXPECT_EQ(state_->rateIndex, 6);
    EXPECT_EQ(state_->cameraMode.cameraSizeIndex, 2);
    EXPECT_EQ(state_->cameraMode.cameraWidth, 320);
    EXPECT_EQ(state_->cameraMode.cameraRateIndex, 5);
    EXPECT_EQ(state_->cameraMode.extraOutputs, 1);
    // With one extra output, two frames come from each camera frame, and the value is half the
    // expected frame size.
    EXPECT_EQ(transport_->extraOutputFrameSize,
              static_cast<int32_t>(ExpectedFrameSize(transport_.get()) / 2));
    // Input frames have the camera's size, the output image the requested one.
    EXPECT_EQ(state_->inputFrames[0]->width, 320);
    EXPECT_EQ(state_->outputImage.width, 640);
    ASSERT_TRUE(camera_.mode().has_value());
    EXPECT_EQ(camera_.mode()->width, 320);
    EXPECT_EQ(camera_.mode()->framesPerSecond, 30);
}

// An unavailable rate falls to the highest available index, and to 0 when there is none;
// Reconfigure succeeds in each case.
TEST_F(CameraModeTest, RateIndexFallsToTheHighestAvailable) {
    struct Case {
        int32_t alternate;
        int32_t width, height, sizeIndex, rateIndex;
        int32_t expectedRate;
        int32_t top;  // highest available, -1 none
    };
    const Case cases[] = {
        {3, 320, 240, 2, 5, 3, 3},   // 320x240 only up to 20 at alternate 3
        {9, 320, 240, 2, 5, 5, 8},   // available: kept
        {2, 640, 480, 0, 2, 0, -1},  // nothing serves 640x480 at alternate 2: index 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alternate " << c.alternate << " " << c.width);
        Request(c.width, c.height, c.sizeIndex, c.rateIndex);
        state_->alternateSetting = c.alternate;
        ASSERT_EQ(SelectUsbConfiguration(transport_.get(), c.alternate), STATUS_SUCCESS);
        EXPECT_EQ(Reconfigure(state_), STATUS_SUCCESS);
        EXPECT_EQ(state_->rateIndex, c.expectedRate);
        for (int32_t i = 0; i < 9; ++i) {
            // The available rates run without gaps from index 0 to top. With top at -1 no index
            // qualifies, so all flags must be 0.
            EXPECT_EQ(state_->availableRates[i], i <= c.top ? 1 : 0) << i;
        }
    }
}

// Full automatic lowers the highest rate index at alternate 9 from 6 to 2 for 640 wide and from 8
// to 5 for 160 wide.
TEST_F(CameraModeTest, FullAutomaticLimitsTheRates) {
    Request(640, 480, 0, 2);
    for (bool autoRate : {false, true}) {
        int32_t top = -2;
        EXPECT_EQ(QueryAvailableRates(state_, 9, 0, 640, autoRate, top), STATUS_SUCCESS);
        EXPECT_EQ(top, autoRate ? 2 : 6);
        EXPECT_EQ(QueryAvailableRates(state_, 9, 4, 160, autoRate, top), STATUS_SUCCESS);
        EXPECT_EQ(top, autoRate ? 5 : 8);
    }
    // A width the module serves nowhere: no rate.
    int32_t top = 0;
    // Finding no rate is not an error: the call succeeds and reports -1, which callers must check
    // before using it as an index.
    EXPECT_EQ(QueryAvailableRates(state_, 9, 0, 200, false, top), STATUS_SUCCESS);
    EXPECT_EQ(top, -1);
}

// The search begins where FirstAlternateToTry points and moves down past refused alternates:
// 160x120 starts at 7, and with 7 and 6 refused it settles on 5.
TEST_F(CameraModeTest, ChoosesTheAlternateTheUsbStackAccepts) {
    struct Case {
        int32_t width, height, sizeIndex, rateIndex;
        std::vector<int> refused;  // alternates whose SET_INTERFACE stalls
        int32_t chosen;            // 0: none accepted
    };
    const Case cases[] = {
        {640, 480, 0, 2, {}, 9},
        {160, 120, 4, 0, {}, 7},
        {160, 120, 4, 0, {7, 6}, 5},
        {640, 480, 0, 2, {9, 8}, 7},
        {320, 240, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rate " << c.rateIndex);
        // Injected faults belong to the bus, so a new one keeps the refusals of one case out of
        // the next.
        TearDown();
        SetUp();
        Request(c.width, c.height, c.sizeIndex, c.rateIndex);
        for (int a : c.refused) {
            // The value of a SET_INTERFACE request is the alternate setting, so each fault refuses
            // one alternate.
            bus_->injectControlFault(platform::usb::ControlFault::Stall, {USB_REQUEST_SET_INTERFACE, a, -1},
                                     -1);
        }
        bus_->clearControlLog();
        const NTSTATUS status = ChooseAlternateSetting(state_);
        const auto requests = vendorRequests();
        if (c.chosen == 0) {
            EXPECT_FALSE(NT_SUCCESS(status)) << std::hex << status;
            EXPECT_TRUE(requests.empty());  // no camera mode is set
        } else {
            EXPECT_EQ(status, STATUS_SUCCESS);
            EXPECT_EQ(transport_->alternateSetting, c.chosen);
            EXPECT_EQ(camera_.alternateSetting(), c.chosen);
            // One mode command even after refusals: it is sent only once an alternate has been
            // accepted.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].setup.bRequest, 7);
            EXPECT_TRUE(camera_.mode().has_value());
        }
        // When all are refused, the state is left at 1, the lowest alternate.
        EXPECT_EQ(state_->alternateSetting, c.chosen == 0 ? 1 : c.chosen);
    }
}

TEST_F(CameraModeTest, NoAlternateOrBadSizeIndexIsRefused) {
    state_->alternateSetting = 0;
    EXPECT_EQ(Reconfigure(state_), STATUS_UNSUCCESSFUL);
    // SendModeCommand takes the mode from the transport's copy, so the bad index is planted there.
    // 5 and -1 lie just outside the sizes 0 to 4 and are refused before anything is sent.
    transport_->cameraMode.cameraSizeIndex = 5;
    EXPECT_EQ(SendModeCommand(state_), STATUS_INVALID_PARAMETER);
    transport_->cameraMode.cameraSizeIndex = -1;
    EXPECT_EQ(SendModeCommand(state_), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(vendorRequests().empty());
}

}  // namespace
}  // namespace driver::core
