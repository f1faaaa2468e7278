// Camera control requests against the simulated camera on the simulated bus.
#include "driver/core/camera_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/media/pool_alloc.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/usb/host_controller.h"

namespace driver::core {
namespace {

namespace sel = platform::camera::selector;
using platform::usb::ControlFault;
using platform::usb::ControlRecord;

// A request as the test expects it on the wire.
struct Request {
    bool in;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    std::vector<uint8_t> data;  // bytes sent (out) or returned (in)
};

// Runs the control code against a simulated camera on a simulated bus. AttachControlDevice hands
// the module raw pointers to the bus's device object, values_ and state_, and the context from
// GetControlContext is what most calls take, so these objects must stay alive until TearDown
// detaches them.
class CameraControlTest : public ::testing::Test {
  protected:
    // gtest runs this once with the default options. Tests that change options_ call it again,
    // because the camera receives the options at construction; state_ is then a new object, so
    // changes to it belong after the call.
    void SetUp() override {
        platform::kernel::reset();
        camera_ = std::make_unique<platform::camera::SimulatedCamera>(options_);
        bus_ = std::make_unique<platform::usb::HostController>();
        bus_->attach(camera_.get());
        state_ = std::make_unique<CameraState>();
        AttachControlDevice(bus_->physicalDeviceObject(), &values_, state_.get());
        control_ = GetControlContext();
        bus_->clearControlLog();
    }
    void TearDown() override {
        // Detach first: the control module holds raw pointers to the bus's device object and to
        // the state.
        AttachControlDevice(nullptr, nullptr, nullptr);
        // The bus was given a raw pointer to the camera, so it goes first.
        bus_.reset();
        camera_.reset();
    }
    PDEVICE_OBJECT pdo() const { return bus_->physicalDeviceObject(); }

    // Compares the whole log since the last clear, so order and count matter as well as content. A
    // size mismatch leaves only this helper, before the loop could index past the end of expected;
    // the calling test carries on.
    void ExpectLog(const std::vector<Request>& expected) {
        const std::vector<ControlRecord> log = bus_->controlLog();
        ASSERT_EQ(log.size(), expected.size());
        for (size_t i = 0; i < log.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "request " << i);
            const auto& s = log[i].setup;
            EXPECT_EQ(s.bmRequestType, expected[i].in ? 0xC0 : 0x40);  // vendor, device recipient
            EXPECT_EQ(s.bRequest, expected[i].request);
            EXPECT_EQ(s.wValue, expected[i].value);
            EXPECT_EQ(s.wIndex, expected[i].index);
            EXPECT_EQ(log[i].data, expected[i].data);
        }
    }

    platform::camera::SimulatedCamera::Options options_{};
    std::unique_ptr<platform::camera::SimulatedCamera> camera_;
    std::unique_ptr<platform::usb::HostController> bus_;
    std::unique_ptr<CameraState> state_;
    // Unlike state_, this is not rebuilt when a test calls SetUp a second time.
    CameraValues values_{};
    CameraControlContext* control_ = nullptr;
};

NTSTATUS RestoreOk(CameraState*) {
    return STATUS_SUCCESS;
}

// The capability bytes are nearly all distinct multiples of ten, so each threshold can be traced
// to the byte it came from.
TEST_F(CameraControlTest, StartSequenceSendsTheRequestsInOrder) {
    options_.identity.cameraType = 3;
    options_.identity.mirrorByte = 1;
    options_.identity.capabilities = {10, 20, 30, 40, 50, 60, 70, 80, 90, 0x0C, 110, 120};
    options_.identity.flagRegister = 0x00;
    SetUp();
    // Set to 1 so that the 0 expected below must come from the sequence, which reads
    // kFullAutomatic as 0.
    state_->autoRate = 1;
    EXPECT_EQ(RunCameraStartSequence(*control_, &RestoreOk), STATUS_SUCCESS);

    const auto& id = options_.identity;
    const std::vector<uint8_t> caps(id.capabilities.begin(), id.capabilities.end());
    const std::vector<uint8_t> info(id.infoBlock.begin(), id.infoBlock.end());
    // Eleven requests: one for the type, four for the register flag, one to restore the user
    // settings, then five queries. The register read is the odd one out: its value is the register
    // address and its index 255, and it sits between writes to kRegisterAccess.
    ExpectLog({
        {true, 6, sel::kCameraType, 3, {3, 0}},
        {false, 5, sel::kRegisterAccess, 3, {0x6D}},
        {true, 10, 0xC200, 255, {0x00}},
        {false, 5, sel::kRegisterAccess, 3, {0}},
        {false, 5, sel::kRegisterAccess, 3, {0}},
        {false, 5, sel::kRestoreUserSettings, 3, {}},
        {true, 6, sel::kFullAutomatic, 3, {0}},
        {true, 6, sel::kMirrorByte, 3, {1}},
        {true, 6, sel::kCapabilities, 3, caps},
        {true, 6, sel::kInfoBlock, 3, info},
        {true, 6, sel::kMirror, 3, {0}},
    });
    EXPECT_EQ(values_.capabilityFlags, 0x1Eu);
    // The flag is inverted: register 0x00 has bit 1 clear, which gives 1.
    EXPECT_EQ(values_.registerFlag, 1);
    EXPECT_EQ(values_.mirrorByte, 1);
    EXPECT_EQ(values_.audioMode, 3);
    EXPECT_EQ(std::vector<uint8_t>(values_.infoBlock, values_.infoBlock + 9), info);
    EXPECT_EQ(state_->autoRate, 0);
    // These equal capability bytes 5, 3, 3, 1 and 1 (counted from 0) of the block set above.
    const uint16_t thresholds[5] = {60, 40, 40, 20, 20};
    EXPECT_EQ(std::vector<uint16_t>(state_->levelThresholds, state_->levelThresholds + 5),
              std::vector<uint16_t>(thresholds, thresholds + 5));
    // Mirror set bit clear on a mirrored sensor: the driver flips nothing.
    EXPECT_EQ(state_->mirror, 0);
    EXPECT_EQ(RegisterAddress(), 0xC200);
}

// Type 3 adds 0x10 to the flags of type 2, while bit 0 belongs to type 1 alone. Type 7 shows that
// a number above 3 gets the flags of type 3.
TEST_F(CameraControlTest, CapabilityFlagsByCameraType) {
    const std::pair<uint16_t, uint32_t> cases[] = {{0, 0}, {1, 0x1}, {2, 0xE}, {3, 0x1E}, {7, 0x1E}};
    for (auto [type, flags] : cases) {
        EXPECT_EQ(CapabilityFlagsFromType(type), flags) << type;
    }
}

// 0xFD and 0xFF differ only in bit 1 and give 1 and 0, so the other bits have no say.
TEST_F(CameraControlTest, RegisterFlagFollowsBitOne) {
    for (auto [reg, flag] : {std::pair<uint8_t, uint8_t>{0x02, 0}, {0x00, 1}, {0xFD, 1}, {0xFF, 0}}) {
        camera_->registers().setRegister(0xC200, reg);
        // 7 is neither result, so a read that leaves the field alone fails the check.
        values_.registerFlag = 7;
        EXPECT_EQ(ReadRegisterFlag(*control_), STATUS_SUCCESS);
        EXPECT_EQ(values_.registerFlag, flag) << int(reg);
    }
    EXPECT_FALSE(camera_->registers().registerAccessOpen());
}

// Both stalls are absorbed: QueryCapabilities still returns success. The thresholds are filled
// with 1 beforehand to prove that the defaults are written when the block can't be read, and not
// merely left in place.
TEST_F(CameraControlTest, FailedCapabilityBlockLeavesDefaultThresholds) {
    std::fill(std::begin(state_->levelThresholds), std::end(state_->levelThresholds), 1);
    state_->mirror = 5;
    bus_->injectControlFault(ControlFault::Stall, {6, sel::kCapabilities, -1}, 1);
    bus_->injectControlFault(ControlFault::Stall, {6, sel::kMirror, -1}, 1);
    EXPECT_EQ(QueryCapabilities(*control_), STATUS_SUCCESS);
    EXPECT_EQ(std::vector<uint16_t>(state_->levelThresholds, state_->levelThresholds + 5),
              (std::vector<uint16_t>{112, 112, 128, 128, 144}));
    EXPECT_EQ(state_->mirror, 5);  // a failed mirror query changes nothing
}

// The result is 1 when the mirror byte and the camera's setting are equal and 0 when they differ:
// byte 1 with setting 0 gives 0, byte 1 with setting 1 gives 1.
TEST_F(CameraControlTest, MirrorFromCameraAndMirrorByte) {
    struct Case {
        uint8_t mirrorByte;
        uint8_t mirrorSetting;
        uint8_t expected;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{0, 1, 0}, Case{1, 0, 0}, Case{1, 1, 1}}) {
        options_.identity.mirrorByte = c.mirrorByte;
        // The mirror byte is an option and needs a new camera; the setting is a register value and
        // must be written after that camera exists.
        SetUp();
        camera_->registers().values().mirror = c.mirrorSetting;
        EXPECT_EQ(QueryCapabilities(*control_), STATUS_SUCCESS);
        EXPECT_EQ(state_->mirror, c.expected) << int(c.mirrorByte) << " " << int(c.mirrorSetting);
    }
}

// SetColourEnable reads the current value first and skips the write only when the camera is off
// and off is requested. With 255 already set, a request for on is still written.
TEST_F(CameraControlTest, ColourEnableSendsNothingWhenBothOff) {
    camera_->registers().values().colourEnable = 0;
    EXPECT_EQ(SetColourEnable(pdo(), false), STATUS_SUCCESS);
    ExpectLog({{true, 4, sel::kColourEnable, 3, {0}}});

    bus_->clearControlLog();
    camera_->registers().values().colourEnable = 255;
    EXPECT_EQ(SetColourEnable(pdo(), true), STATUS_SUCCESS);
    ExpectLog({{true, 4, sel::kColourEnable, 3, {255}}, {false, 3, sel::kColourEnable, 3, {255}}});

    bus_->clearControlLog();
    EXPECT_EQ(SetColourEnable(pdo(), false), STATUS_SUCCESS);
    EXPECT_EQ(camera_->registers().values().colourEnable, 0);
    uint8_t value = 1;
    EXPECT_EQ(GetColourEnable(pdo(), value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0);
}

// On and off are sent as 255 and 0. The streaming light takes two bytes that swap places, {255, 0}
// for on and {0, 255} for off, and the camera type comes back low byte first, so {3, 0} is 3.
TEST_F(CameraControlTest, TypedRequestsCarryTheirBytes) {
    EXPECT_EQ(SetStreamingLight(pdo(), true), STATUS_SUCCESS);
    EXPECT_EQ(SetStreamingLight(pdo(), false), STATUS_SUCCESS);
    EXPECT_EQ(SetLightPattern(pdo(), 2, 8), STATUS_SUCCESS);
    EXPECT_EQ(SetBacklight(pdo(), false), STATUS_SUCCESS);
    EXPECT_EQ(SetBacklight(pdo(), true), STATUS_SUCCESS);
    uint16_t type = 0;
    EXPECT_EQ(GetCameraType(pdo(), type), STATUS_SUCCESS);
    EXPECT_EQ(type, 3);
    camera_->registers().values().fullAutomatic = 255;
    uint8_t automatic = 0;
    EXPECT_EQ(GetFullAutomatic(*control_, automatic), STATUS_SUCCESS);
    EXPECT_EQ(automatic, 255);
    // GetFullAutomatic also updates the state: a non-zero answer sets autoRate.
    EXPECT_EQ(state_->autoRate, 1);
    ExpectLog({
        {false, 5, sel::kStreamingLight, 3, {255, 0}},
        {false, 5, sel::kStreamingLight, 3, {0, 255}},
        {false, 5, sel::kStreamingLight, 3, {2, 8}},
        {false, 1, sel::kBacklight, 3, {0}},
        {false, 1, sel::kBacklight, 3, {255}},
        {true, 6, sel::kCameraType, 3, {3, 0}},
        {true, 6, sel::kFullAutomatic, 3, {255}},
    });
}

TEST_F(CameraControlTest, StalledRequestIsReturnedAndStartStopsBeforeTheQuery) {
    bus_->injectControlFault(ControlFault::Stall, {5, sel::kRestoreUserSettings, -1}, 1);
    bool restored = false;
    static bool* flag = nullptr;
    // The callback captures nothing, as conversion to a plain function pointer requires, so it
    // reaches the local through a static pointer.
    flag = &restored;
    const NTSTATUS status = RunCameraStartSequence(*control_, [](CameraState*) {
        *flag = true;
        return STATUS_SUCCESS;
    });
    EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(restored);
    EXPECT_EQ(bus_->controlLog().size(), 6u);  // type, register flag (4), restore user settings
}

// A failing callback decides the result of the sequence, whereas stalled capability queries do
// not.
TEST_F(CameraControlTest, FailedRestoreOfEffectSettingsIsTheResult) {
    EXPECT_EQ(RunCameraStartSequence(*control_, [](CameraState*) { return STATUS_UNSUCCESSFUL; }),
              STATUS_UNSUCCESSFUL);
}

// A request that hangs is reported as STATUS_IO_TIMEOUT, distinct from the STATUS_UNSUCCESSFUL of
// a stall. The wait is measured on the kernel clock and may exceed five seconds by less than one.
TEST_F(CameraControlTest, RequestThatNeverCompletesTimesOutAfterFiveSeconds) {
    bus_->injectControlFault(ControlFault::Timeout, {6, sel::kCameraType, -1}, 1);
    const LONGLONG before = platform::kernel::now();
    uint16_t type = 0;
    EXPECT_EQ(GetCameraType(pdo(), type), STATUS_IO_TIMEOUT);
    const LONGLONG waited = platform::kernel::now() - before;
    EXPECT_GE(waited, 5 * platform::kernel::kTicksPerSecond);
    EXPECT_LT(waited, 6 * platform::kernel::kTicksPerSecond);
    // The next request goes through.
    EXPECT_EQ(GetCameraType(pdo(), type), STATUS_SUCCESS);

    // A time-out in the start sequence: the type is unknown, so no flags and no register read.
    bus_->injectControlFault(ControlFault::Timeout, {6, sel::kCameraType, -1}, 1);
    bus_->clearControlLog();
    // A stale value, so that 0 proves the flags were rewritten after the failed type query.
    values_.capabilityFlags = 0xFF;
    EXPECT_EQ(RunCameraStartSequence(*control_, &RestoreOk), STATUS_SUCCESS);
    EXPECT_EQ(values_.capabilityFlags, 0u);
    EXPECT_EQ(bus_->controlLog().size(), 7u);  // type (timed out), restore, five queries
}

TEST_F(CameraControlTest, NoTargetOrNoPoolFailsCleanly) {
    uint8_t byte = 0;
    EXPECT_EQ(SendVendorRequest(nullptr, true, 6, sel::kMirror, 3, &byte, 1), STATUS_UNSUCCESSFUL);
    // Makes the next allocation with the transport tag fail, once; the same request succeeds
    // straight after.
    platform::kernel::PoolStats::failNth(1, kTransportPoolTag);
    EXPECT_EQ(SendVendorRequest(pdo(), true, 6, sel::kMirror, 3, &byte, 1), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SendVendorRequest(pdo(), true, 6, sel::kMirror, 3, &byte, 1), STATUS_SUCCESS);
}

}  // namespace
}  // namespace driver::core
