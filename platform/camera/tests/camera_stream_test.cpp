// The simulated camera on the simulated bus: frames reassembled from isochronous packets, the mode
// command deciding size, rate and format, vendor requests, and controls visible in the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/camera/camera_protocol.h"
#include "platform/camera/camera_tables.h"
#include "platform/camera/mode_command.h"
#include "platform/camera/raw_payload.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/usb/host_controller.h"
#include "platform/usb/tests/urb_test_client.h"

namespace platform::camera {
namespace {

using namespace platform::usb::testing;

// Plays the host's part against the simulated camera and judges the bytes that arrive. The
// fixture's stream() selects an alternate, sends a mode command and reads isochronous transfers,
// which Assemble cuts into frames by packet length alone. Meanwhile an observer stores what the
// camera says it sent, keyed by the low byte of the sequence, so a test can compare both ends. The
// observer may run while the test reads, so a mutex guards that map. Timing is bus time, which a
// ClockHold stops during setup.
struct Frame {
    std::vector<uint8_t> bytes;
    uint64_t startMs;  // bus frame of its first packet
};

// Host-side cut of the packet stream: a packet longer than the one before it starts a frame; packets
// with an error status count as length 0. Packets before the first frame start (joined late) and
// the last frame (not yet ended by a successor) are left out.
std::vector<Frame> Assemble(const std::vector<Transfer>& transfers) {
    std::vector<Frame> frames;
    Frame current;
    bool started = false;
    // The sentinel means that no packet has been seen yet. Without it the first packet would count
    // as longer than nothing and a frame joined in the middle would pass as whole.
    uint64_t previous = ~0ull;
    for (const Transfer& t : transfers) {
        for (size_t i = 0; i < t.packets.size(); ++i) {
            const Packet& p = t.packets[i];
            // An error packet counts as 0, so the next good packet is longer than it and opens a
            // new frame. One error inside a frame therefore splits it in two.
            const uint64_t length = USBD_SUCCESS(p.status) ? p.length : 0;
            // Lengths 4, 4, 2, 4, 4, 0, 4 show the rule. The step from 2 to 4 starts the first
            // kept frame, the step from 0 to 4 delivers it with 8 bytes, and the last 4 belongs to
            // a frame that is dropped as unfinished.
            if (previous != ~0ull && length > previous) {
                if (started) frames.push_back(std::move(current));
                // Each packet takes one bus frame of 1 ms, so the packet's index added to the
                // transfer's start gives its time. The assignment also gives the moved-from vector
                // a defined, empty state.
                current = Frame{{}, t.startFrame + i};
                started = true;
            }
            previous = length;
            if (started && length) current.bytes.insert(current.bytes.end(), p.bytes.begin(), p.bytes.end());
        }
    }
    return frames;
}

class CameraStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The kernel state is reset before the bus is built, so timers and clock of an earlier
        // test do not reach into this one.
        platform::kernel::reset();
        bus_ = std::make_unique<usb::HostController>();
        camera_ = std::make_unique<SimulatedCamera>();
        bus_->attach(camera_.get());
        camera_->setFrameObserver([this](const SimulatedCamera::SentFrame& f) {
            std::lock_guard lock(mutex_);
            // The bytes are copied into the map, and the key is the low byte of the sequence, the
            // same value a frame carries in its first header byte. After 256 frames older entries
            // are overwritten.
            sent_[f.sequence & 0xFF] = std::vector<uint8_t>(f.bytes.begin(), f.bytes.end());
        });
    }
    void TearDown() override {
        // The bus was given a plain pointer to the camera, so it goes first; the other order would
        // leave it pointing at a destroyed device.
        bus_.reset();
        camera_.reset();
    }
    PDEVICE_OBJECT pdo() const { return bus_->physicalDeviceObject(); }

    // Selects the alternate, sends the mode command for the table row and reads `transfers` transfers.
    std::vector<Frame> stream(int alternate, int group, int rate, int sizeIndex, size_t transfers) {
        // Bus time stands still until the reader's transfers are queued, so no frame goes by unseen.
        std::optional<platform::kernel::ClockHold> hold(std::in_place);
        Pipes p = Configure(pdo(), static_cast<UCHAR>(alternate));
        EXPECT_EQ(p.status, STATUS_SUCCESS);
        const auto cmd =
            BuildModeCommand(sizeIndex, rate, CameraModeTable[ModeRowIndex(alternate, group, rate)]);
        std::vector<uint8_t> bytes(cmd.begin(), cmd.end());
        EXPECT_EQ(
            usb::testing::VendorRequest(pdo(), false, kSetMode, kModeCommandValue, kModeIndex, bytes).status,
            STATUS_SUCCESS);
        IsoReader reader(pdo(), p.video, p.videoMaxPacket, transfers);
        reader.start();
        // The clock may run only after start() has queued the transfers. It must also run before
        // wait(), because transfers complete with bus time and the wait would otherwise not end.
        hold.reset();
        reader.wait();
        return Assemble(reader.transfers());
    }
    std::vector<uint8_t> sent(uint8_t sequence) {
        std::lock_guard lock(mutex_);
        // A sequence that was never recorded yields an empty vector, so a comparison with a
        // received frame fails instead of crashing.
        return sent_[sequence];
    }
    uint8_t get(uint8_t request, uint16_t selector) {
        // The fill value differs from the values the tests expect, so a request that succeeds
        // without writing data is noticed.
        std::vector<uint8_t> in(1, 0xEE);
        EXPECT_EQ(usb::testing::VendorRequest(pdo(), true, request, selector, kControlIndex, in).status,
                  STATUS_SUCCESS);
        return in.empty() ? 0xEE : in[0];
    }
    NTSTATUS set(uint8_t request, uint16_t selector, std::vector<uint8_t> data) {
        return usb::testing::VendorRequest(pdo(), false, request, selector, kControlIndex, data).status;
    }

    std::unique_ptr<usb::HostController> bus_;
    std::unique_ptr<SimulatedCamera> camera_;
    std::mutex mutex_;
    std::map<uint8_t, std::vector<uint8_t>> sent_;
};

TEST_F(CameraStreamTest, RawFramesOfAClipReassembleBitExactly) {
    auto clip = std::make_unique<ClipSource>();
    ASSERT_EQ(clip->open(KV_TEST_DATA "/clip160.y4m"), Y4mStatus::Ok);
    camera_->setSource(std::move(clip));
    // 160 x 120 raw at 30 frames per second on alternate 8.
    const std::vector<Frame> frames = stream(8, 3, 5, 4, 12);
    ASSERT_GE(frames.size(), 8u);

    // The clip is opened a second time and read directly, giving reference pictures that did not
    // pass through the camera.
    Y4mReader reader;
    ASSERT_EQ(reader.openFile(KV_TEST_DATA "/clip160.y4m"), Y4mStatus::Ok);
    std::vector<Picture> pictures(3);
    for (auto& p : pictures) ASSERT_EQ(reader.readFrame(p), Y4mStatus::Ok);

    for (const Frame& f : frames) {
        ASSERT_EQ(f.bytes.size(), FrameBytes(160, 120, false, 0));
        const uint8_t seq = f.bytes[0];
        EXPECT_EQ(f.bytes, sent(seq));
        EXPECT_EQ(f.bytes[1], kHeaderKindFull);
        Picture got;
        ASSERT_TRUE(UnpackRawPayload(std::span(f.bytes).subspan(kFrameHeaderSize, RawPayloadBytes(160, 120)),
                                     160, 120, got));
        // The clip's three pictures repeat, so sequence 7 shows picture 1. Since 256 is not a
        // multiple of 3, this mapping holds until the one-byte sequence wraps.
        EXPECT_EQ(got, pictures[seq % 3]) << "frame " << int(seq);
    }
}

TEST_F(CameraStreamTest, ModeCommandDecidesSizeRateAndFormat) {
    struct Case {
        int alternate, group, rate, sizeIndex;
        int width, height;
        bool compressed;
        int fps;
        size_t transfers;
    };
    // The columns are alternate, group, rate index and size index, then the expected size, format
    // and rate, and the number of transfers to read. Slow modes read more: at 5 frames per second
    // a frame lasts 200 ms, and two delivered frames need the start of a third.
    const Case cases[] = {
        {8, 3, 5, 4, 160, 120, false, 30, 8},  // raw 160 x 120 at 30
        {4, 1, 0, 2, 320, 240, false, 5, 28},  // raw 320 x 240 at 5
        {2, 3, 2, 4, 160, 120, true, 15, 12},  // compressed 160 x 120 at 15
        {9, 1, 3, 2, 320, 240, true, 20, 10},  // compressed 320 x 240 at 20
        {3, 0, 0, 0, 640, 480, true, 5, 28},   // compressed 640 x 480 at 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.fps));
        const CameraModeRow& row = CameraModeTable[ModeRowIndex(c.alternate, c.group, c.rate)];
        const std::vector<Frame> frames = stream(c.alternate, c.group, c.rate, c.sizeIndex, c.transfers);
        ASSERT_GE(frames.size(), 2u);
        const auto mode = camera_->mode();
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(mode->width, c.width);
        EXPECT_EQ(mode->height, c.height);
        EXPECT_EQ(mode->compressed, c.compressed);
        for (const Frame& f : frames)
            EXPECT_EQ(f.bytes.size(), FrameBytes(c.width, c.height, c.compressed, row.bandBits));
        // Frames start every 1000 / fps ms of bus time.
        for (size_t i = 1; i < frames.size(); ++i) {
            const auto gap = static_cast<int>(frames[i].startMs - frames[i - 1].startMs);
            // Packets start on whole milliseconds while 1000 / fps need not be whole. At 30 frames
            // per second the gap is 33 or 34 for an ideal 33.3, hence the tolerance of 1.
            EXPECT_NEAR(gap, 1000.0 / c.fps, 1.0);
        }
        EXPECT_EQ(camera_->stats().framesFailed, 0u);
    }
}

TEST_F(CameraStreamTest, VendorRequestsRoundTripThroughTheBus) {
    EXPECT_EQ(set(kSetPicture, selector::kBrightness, {77}), STATUS_SUCCESS);
    EXPECT_EQ(get(kGetPicture, selector::kBrightness), 77);
    EXPECT_EQ(set(kSetColour, selector::kSaturation, {0xF6}), STATUS_SUCCESS);
    // A value with the top bit set shows that the byte comes back unchanged.
    EXPECT_EQ(get(kGetColour, selector::kSaturation), 0xF6);
    EXPECT_EQ(set(kSetStatus, selector::kMirror, {1}), STATUS_SUCCESS);
    // Only the lowest bit is compared; the other bits of this status byte are left open.
    EXPECT_EQ(get(kGetStatus, selector::kMirror) & 1, 1);
    std::vector<uint8_t> none;
    EXPECT_EQ(usb::testing::VendorRequest(pdo(), false, kSetStatus, selector::kRestoreUserSettings,
                                          kControlIndex, none)
                  .status,
              STATUS_SUCCESS);
    // Nothing was saved in this test, so restoring must replace the 77 with the user setting the
    // camera started with.
    EXPECT_EQ(get(kGetPicture, selector::kBrightness), 36);
    std::vector<uint8_t> type(2);
    ASSERT_EQ(usb::testing::VendorRequest(pdo(), true, kGetStatus, selector::kCameraType, kControlIndex, type)
                  .status,
              STATUS_SUCCESS);
    EXPECT_EQ(type, (std::vector<uint8_t>{3, 0}));
    // Unknown selectors and malformed mode commands stall.
    USBD_STATUS usbd = 0;
    std::vector<uint8_t> in(1);
    EXPECT_EQ(usb::testing::VendorRequest(pdo(), true, kGetPicture, 0x7F00, kControlIndex, in, &usbd).status,
              STATUS_UNSUCCESSFUL);
    // The driver status alone says just that the request failed; the USB status shows that the
    // device refused it with a stall.
    EXPECT_EQ(usbd, USBD_STATUS_STALL_PID);
    std::vector<uint8_t> cmd(12, 0xFF);
    EXPECT_EQ(
        usb::testing::VendorRequest(pdo(), false, kSetMode, kModeCommandValue, kModeIndex, cmd, &usbd).status,
        STATUS_UNSUCCESSFUL);
    // This command is one byte short of the twelve that are required, while the one above has the
    // right length but invalid codes.
    std::vector<uint8_t> shortCmd(11, 0);
    EXPECT_EQ(
        usb::testing::VendorRequest(pdo(), false, kSetMode, kModeCommandValue, kModeIndex, shortCmd).status,
        STATUS_UNSUCCESSFUL);
    // Neither refused command may leave a mode behind, not even a partly parsed one.
    EXPECT_FALSE(camera_->mode().has_value());
    // The device descriptor carries the identity the driver reports.
    USB_DEVICE_DESCRIPTOR dd{};
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0,
                                 0, &dd, nullptr, sizeof(dd), nullptr);
    ASSERT_EQ(SubmitUrb(pdo(), &urb).status, STATUS_SUCCESS);
    EXPECT_EQ(dd.idVendor, SimulatedCamera::Options{}.vendorId);
    EXPECT_EQ(dd.idProduct, SimulatedCamera::Options{}.productId);
}

TEST_F(CameraStreamTest, ControlsAndSceneShowInTheStream) {
    // A dark still scene: level above the highest rate threshold, load of a still scene.
    camera_->setSource(std::make_unique<PatternSource>(TestPattern::Options{10, 0}));
    EXPECT_EQ(set(kSetColour, selector::kColourEnable, {0}), STATUS_SUCCESS);
    std::vector<Frame> frames = stream(8, 3, 5, 4, 6);
    ASSERT_GE(frames.size(), 2u);
    for (const Frame& f : frames) {
        // Header words are big-endian. The level is signed and the load unsigned, so the casts
        // must differ.
        const int16_t level = static_cast<int16_t>((f.bytes[2] << 8) | f.bytes[3]);
        const uint16_t load = static_cast<uint16_t>((f.bytes[4] << 8) | f.bytes[5]);
        EXPECT_GT(level, 144);
        EXPECT_EQ(load, SceneMeter::LoadForMotion(0));
        Picture p;
        ASSERT_TRUE(UnpackRawPayload(std::span(f.bytes).subspan(kFrameHeaderSize), 160, 120, p));
        EXPECT_TRUE(std::all_of(p.u.begin(), p.u.end(), [](uint8_t c) { return c == 128; }));
        EXPECT_TRUE(std::all_of(p.v.begin(), p.v.end(), [](uint8_t c) { return c == 128; }));
    }
    // Bright and moving: lower level, higher load.
    camera_->setSource(std::make_unique<PatternSource>(TestPattern::Options{100, 24}));
    frames = stream(8, 3, 5, 4, 6);
    ASSERT_GE(frames.size(), 2u);
    // The last frame is taken because at least one frame of the moving scene came before it, which
    // gives the motion measurement a bright predecessor instead of the dark one.
    const Frame& f = frames.back();
    EXPECT_LT(static_cast<int16_t>((f.bytes[2] << 8) | f.bytes[3]), 112);
    EXPECT_GT(static_cast<uint16_t>((f.bytes[4] << 8) | f.bytes[5]), SceneMeter::LoadForMotion(0));
}

TEST_F(CameraStreamTest, DamagedFramesOnTheWire) {
    // Two frames lose 100 bytes each. The host misses the first of them, so exactly one short
    // frame is expected below.
    camera_->truncateFrames(2, 100);
    std::vector<Frame> frames = stream(8, 3, 5, 4, 10);
    ASSERT_GE(frames.size(), 4u);
    const size_t full = FrameBytes(160, 120, false, 0);
    size_t shortFrames = 0;
    for (const Frame& f : frames) {
        if (f.bytes.size() == full - 100)
            ++shortFrames;
        else
            EXPECT_EQ(f.bytes.size(), full);
    }
    // The first frame starts before the reader sees a packet longer than its predecessor.
    EXPECT_EQ(shortFrames, 1u);
    // The count of 100 frames is more than this run collects, so each assembled frame must show
    // the 50 extra bytes.
    camera_->lengthenFrames(100, 50);
    frames = stream(8, 3, 5, 4, 6);
    ASSERT_GE(frames.size(), 2u);
    for (const Frame& f : frames) EXPECT_EQ(f.bytes.size(), full + 50);
    // A packet error inside a frame makes the host lose that frame's bytes.
    camera_->lengthenFrames(0, 0);
    bus_->injectPacketErrors(0x82, 1, USBD_STATUS_CRC, 40);
    frames = stream(8, 3, 5, 4, 6);
    // One frame of another size is enough, as the error may split a frame anywhere and the frames
    // around it arrive whole.
    EXPECT_TRUE(
        std::any_of(frames.begin(), frames.end(), [&](const Frame& f) { return f.bytes.size() != full; }));
}

TEST_F(CameraStreamTest, SurpriseRemovalMidStream) {
    std::optional<platform::kernel::ClockHold> hold(std::in_place);
    Pipes p = Configure(pdo(), 8);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    const auto cmd = BuildModeCommand(4, 5, CameraModeTable[ModeRowIndex(8, 3, 5)]);
    std::vector<uint8_t> bytes(cmd.begin(), cmd.end());
    ASSERT_EQ(
        usb::testing::VendorRequest(pdo(), false, kSetMode, kModeCommandValue, kModeIndex, bytes).status,
        STATUS_SUCCESS);
    // At 1 ms or more for each transfer, 1000 of them cannot finish before the removal at 150 ms,
    // so the reader is certain to be interrupted.
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 1000);
    reader.start();
    // Timer and DPC live on the stack and must stay until the callback has run. The wait below
    // sees to that, since it is the removal that ends the reader early.
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID bus, PVOID, PVOID) { static_cast<usb::HostController*>(bus)->surpriseRemove(); },
        bus_.get());
    LARGE_INTEGER due;
    // A negative due time is relative to now, so the removal comes 150 ms after the timer is set.
    // The clock is still held here, which lets timer and transfers start from the same moment.
    due.QuadPart = -150 * platform::kernel::kTicksPerMillisecond;
    KeSetTimer(&timer, due, &dpc);
    hold.reset();
    reader.wait();
    const auto ts = reader.transfers();
    ASSERT_GE(ts.size(), 3u);
    EXPECT_EQ(ts.front().status, STATUS_SUCCESS);
    // The early transfers must have completed normally and the last must carry the removal status:
    // what had already arrived is kept, and the pending rest is ended instead of left hanging.
    EXPECT_EQ(ts.back().status, usb::kRemovedStatus);
    EXPECT_EQ(ts.back().usbd, USBD_STATUS_DEVICE_GONE);
    std::vector<uint8_t> in(1);
    EXPECT_EQ(usb::testing::VendorRequest(pdo(), true, kGetPicture, selector::kBrightness, kControlIndex, in)
                  .status,
              usb::kRemovedStatus);
}

}  // namespace
}  // namespace platform::camera
