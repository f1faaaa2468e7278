// The simulated bus against a small stub device: descriptors, configuration, control requests,
// isochronous pacing and loss, completion level, and every injectable fault.
#include "platform/usb/host_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/usb/usbd_helpers.h"
#include "urb_test_client.h"

namespace platform::usb {
namespace {

using namespace testing;

// Serves both as the endpoint address in the stub's descriptors and as the address passed to the
// fault injection calls, so the two must stay equal. Bit 7 marks an IN endpoint, the low bits give
// endpoint 2.
constexpr uint8_t kIso = 0x82;
// Equal to the longest packet the stub produces, so with the default alternate 1 no packet is cut
// short and the length checks can expect 4, 20 or 64.
constexpr USHORT kIsoPacket = 64;

// Interface 0 with alternate 0 (iso packet size 0) and 1 (64 bytes); request 1 stores, 2 reads back.
class StubDevice final : public UsbDevice {
  public:
    // The arguments go into wMaxPacketSize unchanged. A test can therefore pass sizes above the
    // bus limit, or values with the high-speed transaction bits set.
    explicit StubDevice(uint16_t alt0Packet = 0, uint16_t alt1Packet = kIsoPacket) {
        const uint8_t dev[18] = {18,   1,    0x10, 0x01, 0xFF, 0xFF, 0xFF, 8, 0x34,
                                 0x12, 0x78, 0x56, 0,    1,    0,    0,    0, 1};
        device_.assign(dev, dev + 18);
        // Bytes 2 and 3, the total length, stay zero here and are patched once both alternates are
        // appended.
        config_ = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
        // Both alternates carry the same two endpoints, interrupt 0x81 before isochronous 0x82,
        // and differ in their number and in the isochronous packet size.
        for (uint8_t alt = 0; alt < 2; ++alt) {
            const uint8_t iface[9] = {9, 4, 0, alt, 2, 0xFF, 0xFF, 0xFF, 0};
            const uint8_t ep1[7] = {7, 5, 0x81, 3, 1, 0, 16};
            const uint16_t packet = alt ? alt1Packet : alt0Packet;
            // wMaxPacketSize is little-endian: 1023 (0x03FF) becomes 0xFF, 0x03.
            const uint8_t ep2[7] = {
                7, 5, kIso, 1, static_cast<uint8_t>(packet), static_cast<uint8_t>(packet >> 8), 1};
            config_.insert(config_.end(), iface, iface + 9);
            config_.insert(config_.end(), ep1, ep1 + 7);
            config_.insert(config_.end(), ep2, ep2 + 7);
        }
        // Only the low byte is written. The total is 9 + 2 * (9 + 7 + 7) = 55, which fits; a
        // descriptor grown past 255 bytes would need byte 3 as well.
        config_[2] = static_cast<uint8_t>(config_.size());
    }
    // The spans view the member vectors, which the constructor fills and no other method changes,
    // so they hold for as long as the device does.
    std::span<const uint8_t> deviceDescriptor() const override { return device_; }
    std::span<const uint8_t> configurationDescriptor() const override { return config_; }
    // Request 1 replaces the stored bytes and request 2 returns them, each only in its own
    // direction; anything else stalls. Value and index are ignored, so a test can vary them to
    // steer fault matching without changing what the device does.
    ControlOutcome controlRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& s, std::span<uint8_t> data,
                                  size_t& transferred) override {
        // Bit 7 of bmRequestType is the direction: clear for host to device, set for device to
        // host.
        if (s.bRequest == 1 && !(s.bmRequestType & 0x80)) {
            stored_.assign(data.begin(), data.end());
            transferred = data.size();
            return ControlOutcome::Ack;
        }
        if (s.bRequest == 2 && (s.bmRequestType & 0x80)) {
            // A short read reports what was stored, not what was asked for: 3 stored bytes read
            // into 8 give transferred = 3.
            transferred = std::min(data.size(), stored_.size());
            std::memcpy(data.data(), stored_.data(), transferred);
            return ControlOutcome::Ack;
        }
        return ControlOutcome::Stall;
    }
    // Any configuration is accepted, so a refused configuration in these tests comes from the
    // controller's own checks or an injected fault.
    bool setConfiguration(uint8_t) override { return true; }
    bool setInterface(uint8_t, uint8_t alt) override { return alt < 2; }
    // Packet n carries n in its first 4 bytes; lengths cycle through 4, 20, 64.
    size_t isochronousIn(uint8_t, std::span<uint8_t> packet) override {
        // The number advances for each packet produced, whether or not a transfer is there to take
        // it. A gap in the received numbers therefore counts lost packets.
        const uint32_t n = counter_++;
        // This sleeps on the real clock even when the platform clock is virtual. The comparison is
        // for equality, so it hits the one packet with that number and later ones run at normal
        // speed.
        if (n == stallAt_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        static constexpr size_t kLengths[3] = {4, 20, 64};
        // The clamp covers a packet span shorter than the cycle's length. With an empty span len
        // is 0, and both copies below write nothing.
        const size_t len = std::min(kLengths[n % 3], packet.size());
        std::memset(packet.data(), 0, len);
        std::memcpy(packet.data(), &n, std::min<size_t>(4, len));
        return len;
    }
    // Atomic because a test thread reads it and sets stallAt_ from it while the bus thread is
    // producing packets.
    std::atomic<uint32_t> counter_{0};
    // The packet whose production stalls the bus thread for 200 ms of real time.
    std::atomic<uint32_t> stallAt_{UINT32_MAX};
    // A status byte on the interrupt endpoint.
    bool report(uint8_t status) { return reportInterrupt(0x81, std::span<const uint8_t>(&status, 1)); }

  private:
    std::vector<uint8_t> device_, config_, stored_;
};

// Reads back the number written by isochronousIn. An empty packet gives 0, and the copy is limited
// to the bytes present, so a short packet is not read past its end.
uint32_t CounterOf(const Packet& p) {
    uint32_t n = 0;
    std::memcpy(&n, p.bytes.data(), std::min<size_t>(4, p.bytes.size()));
    return n;
}

class HostControllerTest : public ::testing::Test {
  protected:
    // The kernel is reset before the controller is built, so each test starts the bus on fresh
    // kernel state. attach() comes last because it needs the controller.
    void SetUp() override {
        platform::kernel::reset();
        bus_ = std::make_unique<HostController>();
        bus_->attach(&device_);
    }
    // Resetting an already empty pointer does nothing, so a test may destroy the controller
    // itself.
    void TearDown() override { bus_.reset(); }
    PDEVICE_OBJECT pdo() const { return bus_->physicalDeviceObject(); }

    // Declared before bus_ and so destroyed after it: an attached device must outlive the
    // controller.
    StubDevice device_;
    std::unique_ptr<HostController> bus_;
};

// Reads both descriptors over the bus, then runs the parsing helpers on the returned configuration
// bytes, first intact and then with a damaged length byte.
TEST_F(HostControllerTest, DescriptorsAndParsingHelpers) {
    USB_DEVICE_DESCRIPTOR dd{};
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0,
                                 0, &dd, nullptr, sizeof(dd), nullptr);
    ASSERT_EQ(SubmitUrb(pdo(), &urb).status, STATUS_SUCCESS);
    EXPECT_EQ(dd.idVendor, 0x1234);
    EXPECT_EQ(dd.idProduct, 0x5678);
    // The request rewrites TransferBufferLength with the number of bytes returned.
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);

    std::vector<uint8_t> config(200, 0);
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, config.data(), nullptr,
                                 static_cast<ULONG>(config.size()), nullptr);
    ASSERT_EQ(SubmitUrb(pdo(), &urb).status, STATUS_SUCCESS);
    // 9 bytes of configuration descriptor plus 23 for each alternate (9 + 7 + 7), so 55 of the 200
    // bytes offered.
    ASSERT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 9u + 2 * 23);
    auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());

    // -1 matches anything, so the first interface descriptor in the block is returned, which is
    // alternate 0.
    PUSB_INTERFACE_DESCRIPTOR first = USBD_ParseConfigurationDescriptorEx(cd, cd, -1, -1, -1, -1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bAlternateSetting, 0);
    PUSB_INTERFACE_DESCRIPTOR alt1 = USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 1, -1, -1, -1);
    ASSERT_NE(alt1, nullptr);
    EXPECT_EQ(alt1->bAlternateSetting, 1);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 2, -1, -1, -1), nullptr);
    // The third search value is the interface class; both alternates have 0xFF, so asking for 3
    // finds nothing.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(cd, cd, -1, -1, 3, -1, -1), nullptr);
    // The walk starts at alternate 1, so it passes over the endpoints of alternate 0 and returns
    // the first one that follows, 0x81.
    auto* ep = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(
        USBD_ParseDescriptors(cd, cd->wTotalLength, alt1, USB_ENDPOINT_DESCRIPTOR_TYPE));
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->bEndpointAddress, 0x81);

    // A zero-length descriptor, or one running past the total length, ends the walk.
    config[9 + 9] = 0;
    EXPECT_EQ(USBD_ParseDescriptors(cd, cd->wTotalLength, cd, USB_ENDPOINT_DESCRIPTOR_TYPE), nullptr);
    // Byte 18 is the length of the first endpoint descriptor, after 9 configuration and 9
    // interface bytes. 18 + 200 runs past the total of 55.
    config[9 + 9] = 200;
    EXPECT_EQ(USBD_ParseDescriptors(cd, cd->wTotalLength, cd, USB_ENDPOINT_DESCRIPTOR_TYPE), nullptr);
}

TEST_F(HostControllerTest, ConfigurationAndInterfaceSelectionGivePipes) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    EXPECT_NE(p.config, nullptr);
    EXPECT_NE(p.first, nullptr);
    EXPECT_NE(p.video, nullptr);
    EXPECT_EQ(p.videoMaxPacket, kIsoPacket);
    // Back to alternate 0: the video pipe has no bandwidth and the old handle is gone.
    USBD_PIPE_HANDLE old = p.video;
    // SelectAlternate rewrites p with the new pipes, which is why the earlier handle was copied
    // first.
    ASSERT_EQ(SelectAlternate(pdo(), p, 0), STATUS_SUCCESS);
    EXPECT_EQ(p.videoMaxPacket, 0);
    URB urb{};
    urb.UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb.UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE;
    urb.UrbPipeRequest.PipeHandle = old;
    EXPECT_EQ(SubmitUrb(pdo(), &urb).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    // Unknown alternate, or too little room for two pipes.
    EXPECT_EQ(SelectAlternate(pdo(), p, 5), STATUS_INVALID_PARAMETER);
    // Sized for one pipe while each alternate has two endpoints, so the request is refused for
    // lack of room although alternate 1 exists.
    std::vector<uint8_t> small(GET_SELECT_INTERFACE_REQUEST_SIZE(1), 0);
    auto* si = reinterpret_cast<PURB>(small.data());
    UsbBuildSelectInterfaceRequest(si, static_cast<USHORT>(small.size()), p.config, 0, 1);
    EXPECT_EQ(SubmitUrb(pdo(), si).status, STATUS_INVALID_PARAMETER);
}

// Builds its own device and bus for each row, since the packet sizes are fixed when the stub is
// constructed. An oversized alternate 1 still lets the device configure and fails only when
// selected; an oversized alternate 0 fails the configuration itself.
TEST(HostControllerSpeed, IsochronousPacketsAboveTheFullSpeedLimitAreRefusedAtConfiguration) {
    struct Case {
        uint16_t alt0, alt1;
        NTSTATUS configuration, alternate;
        USHORT maxPacket;  // of the video pipe at alternate 1 when selected
    };
    // 0x0840: 64 bytes with one additional transaction per frame, which only high speed has.
    const Case kCases[] = {
        {0, 1023, STATUS_SUCCESS, STATUS_SUCCESS, 1023},
        {0, 1024, STATUS_SUCCESS, STATUS_INVALID_PARAMETER, 0},
        {0, 0x0840, STATUS_SUCCESS, STATUS_INVALID_PARAMETER, 0},
        {1024, 64, STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "alternate packets " << c.alt0 << ", " << c.alt1);
        platform::kernel::reset();
        // The device is declared before the bus so that the bus is destroyed first.
        StubDevice device(c.alt0, c.alt1);
        HostController bus;
        bus.attach(&device);
        Pipes p = Configure(bus.physicalDeviceObject(), 0);
        EXPECT_EQ(p.status, c.configuration);
        // Selecting an alternate needs a configured device, so the row whose configuration is
        // refused stops here.
        if (NT_SUCCESS(p.status)) {
            EXPECT_EQ(SelectAlternate(bus.physicalDeviceObject(), p, 1), c.alternate);
            if (NT_SUCCESS(c.alternate)) {
                EXPECT_EQ(p.videoMaxPacket, c.maxPacket);
            }
        }
    }
}

TEST_F(HostControllerTest, VendorRequestsRoundTripAndStall) {
    std::vector<uint8_t> out = {1, 2, 3};
    // The value 0x10 and index 3 only show up in the setup packet; the stub acts on the request
    // code and direction alone.
    EXPECT_EQ(VendorRequest(pdo(), false, 1, 0x10, 3, out).status, STATUS_SUCCESS);
    std::vector<uint8_t> in(8, 0);
    EXPECT_EQ(VendorRequest(pdo(), true, 2, 0x10, 3, in).status, STATUS_SUCCESS);
    // The buffer offered 8 bytes and comes back cut to the 3 the device returned.
    EXPECT_EQ(in, (std::vector<uint8_t>{1, 2, 3}));
    USBD_STATUS usbd = 0;
    std::vector<uint8_t> none;
    // The stub does not know request 9 and stalls it. The stall shows in two places: the IRP
    // status and the more specific URB status.
    EXPECT_EQ(VendorRequest(pdo(), true, 9, 0, 0, none, &usbd).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(usbd, USBD_STATUS_STALL_PID);
    const auto log = bus_->controlLog();
    // Stalled requests are logged too. The device was not configured in this test, so the three
    // vendor requests are the whole log.
    ASSERT_EQ(log.size(), 3u);
    // 0x40 is a vendor request to the device; the read below adds the direction bit and gives
    // 0xC0.
    EXPECT_EQ(log[0].setup.bmRequestType, 0x40);
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(log[1].setup.bmRequestType, 0xC0);
    EXPECT_EQ(log[2].status, USBD_STATUS_STALL_PID);
}

TEST_F(HostControllerTest, UrbOnABuiltDeviceControlRequest) {
    // The other common way to send a URB: an IRP from IoBuildDeviceIoControlRequest, URB in Argument1.
    std::vector<uint8_t> out = {9, 8};
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_OUT, 0, 1, 0, 3, out.data(), nullptr, 2, nullptr);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // The I/O manager frees an IRP built this way when it completes, so it must not be freed or
    // touched afterwards. The result arrives through iosb and event, which have to stay alive
    // until then.
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo(), nullptr, 0, nullptr, 0,
                                             TRUE, &event, &iosb);
    ASSERT_NE(irp, nullptr);
    // The URB goes in the next stack location, because that is the one the bus driver sees as
    // current after IoCallDriver.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    NTSTATUS s = IoCallDriver(pdo(), irp);
    // iosb may be read only after completion, so a pending return has to wait for the event first.
    if (s == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    std::vector<uint8_t> in(2);
    // Reading the bytes back shows that the write reached the device, not just that the IRP
    // succeeded.
    EXPECT_EQ(VendorRequest(pdo(), true, 2, 0, 3, in).status, STATUS_SUCCESS);
    EXPECT_EQ(in, out);
}

TEST_F(HostControllerTest, InjectedControlStallAndTimeout) {
    std::vector<uint8_t> data = {7};
    USBD_STATUS usbd = 0;
    // Matches request 1 with value 0x20 and any index, once. The first call below uses 0x21 and
    // leaves the count untouched, so the fault is still there for the second call, and the third
    // succeeds again.
    bus_->injectControlFault(ControlFault::Stall, {1, 0x20, -1}, 1);
    EXPECT_EQ(VendorRequest(pdo(), false, 1, 0x21, 3, data, &usbd).status, STATUS_SUCCESS);  // no match
    EXPECT_EQ(VendorRequest(pdo(), false, 1, 0x20, 3, data, &usbd).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(usbd, USBD_STATUS_STALL_PID);
    EXPECT_EQ(VendorRequest(pdo(), false, 1, 0x20, 3, data, &usbd).status, STATUS_SUCCESS);  // used up

    // A request that never completes: the caller's 5-second wait ends it on the virtual clock.
    bus_->injectControlFault(ControlFault::Timeout, {2, -1, -1}, 1);
    const LONGLONG before = platform::kernel::now();
    std::vector<uint8_t> in(1, 0);
    const SyncResult r = VendorRequest(pdo(), true, 2, 0, 3, in, &usbd, 5000);
    // The request stayed pending until the wait gave up and cancelled it; the cancelled status in
    // both IRP and URB tells this apart from a stall.
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, STATUS_CANCELLED);
    EXPECT_EQ(usbd, USBD_STATUS_CANCELED);
    EXPECT_GE(platform::kernel::now() - before, 5 * platform::kernel::kTicksPerSecond);

    // A stalled SET_INTERFACE fails the selection.
    Pipes p = Configure(pdo(), 0);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    // For SET_INTERFACE the value is the alternate number, so this hits the selection of alternate
    // 1 and no other. The count of -1 keeps the fault until it is cleared.
    bus_->injectControlFault(ControlFault::Stall, {USB_REQUEST_SET_INTERFACE, 1, -1}, -1);
    EXPECT_EQ(SelectAlternate(pdo(), p, 1), STATUS_UNSUCCESSFUL);
    bus_->clearControlFaults();
    EXPECT_EQ(SelectAlternate(pdo(), p, 1), STATUS_SUCCESS);
}

TEST_F(HostControllerTest, IsochronousPacketsOnePerMillisecondAtDispatchLevel) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 6);
    const LONGLONG t0 = platform::kernel::now();
    reader.start();
    reader.wait();
    const LONGLONG elapsed = platform::kernel::now() - t0;
    const auto ts = reader.transfers();
    // Checked fatally, because the code below indexes into the list.
    ASSERT_EQ(ts.size(), 6u);
    // 6 x 32 packets take 192 ms of bus time: they were paced, not produced at once.
    EXPECT_GE(elapsed, 190 * platform::kernel::kTicksPerMillisecond);
    // The bus has been running since Configure opened the pipe, so the first packet received need
    // not be number 0. Counting starts from whatever it carries.
    uint32_t expect = CounterOf(ts[0].packets[0]);
    for (size_t i = 0; i < ts.size(); ++i) {
        EXPECT_EQ(ts[i].irql, DISPATCH_LEVEL);
        EXPECT_EQ(ts[i].status, STATUS_SUCCESS);
        EXPECT_EQ(ts[i].usbd, USBD_STATUS_SUCCESS);
        ASSERT_EQ(ts[i].packets.size(), 32u);
        if (i > 0) {
            EXPECT_EQ(ts[i].startFrame, ts[i - 1].startFrame + 32);
        }
        for (const Packet& pk : ts[i].packets) {
            // With two transfers in flight no bus frame is missed.
            EXPECT_EQ(CounterOf(pk), expect);
            static constexpr ULONG kLengths[3] = {4, 20, 64};
            // The length follows from the packet number: number 7 gives 7 % 3 = 1, so 20 bytes.
            EXPECT_EQ(pk.length, kLengths[expect % 3]);
            EXPECT_EQ(pk.status, USBD_STATUS_SUCCESS);
            ++expect;
        }
    }
}

TEST_F(HostControllerTest, RealTimeBusThatFellBehindSkipsTheMissedFramesInsteadOfRacing) {
    // Set before an isochronous pipe is opened, so streaming is paced in real time from its first
    // frame.
    platform::kernel::setClockMode(platform::kernel::ClockMode::Real);
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    // The pipe is already running and the counter moving. The margin of 5 packets keeps the chosen
    // number ahead of the counter until the store is done.
    device_.stallAt_ = device_.counter_ + 5;
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 4);
    reader.start();
    reader.wait();
    const auto ts = reader.transfers();
    ASSERT_EQ(ts.size(), 4u);
    // A 200 ms stall is far beyond the lag the bus accepts: the frame numbers jump with real time. (The
    // stall can fall before the first transfer starts, on a loaded machine: the jump is counted, not looked
    // for between the transfers.)
    EXPECT_GE(bus_->stats().framesMissed, 100u);
    // At least 32 frames apart rather than exactly 32, since a jump may fall between two starts or
    // inside a transfer.
    for (size_t i = 1; i < ts.size(); ++i) EXPECT_GE(ts[i].startFrame, ts[i - 1].startFrame + 32);
    // The device produced nothing in the skipped frames, so every packet still follows the last.
    uint32_t expect = CounterOf(ts[0].packets[0]);
    for (const auto& t : ts) {
        EXPECT_EQ(t.status, STATUS_SUCCESS);
        for (const Packet& pk : t.packets) EXPECT_EQ(CounterOf(pk), expect++);
    }
}

TEST_F(HostControllerTest, PacketsWithoutQueuedTransferAreLost) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    // One transfer, with no second one queued behind it, so the pipe is empty once this reader
    // finishes.
    IsoReader first(pdo(), p.video, p.videoMaxPacket, 1, 1);
    first.start();
    first.wait();
    LARGE_INTEGER gap;
    // A negative due time is relative to now.
    gap.QuadPart = -20 * platform::kernel::kTicksPerMillisecond;
    KeDelayExecutionThread(KernelMode, FALSE, &gap);
    IsoReader second(pdo(), p.video, p.videoMaxPacket, 1, 1);
    second.start();
    second.wait();
    const uint32_t end = CounterOf(first.transfers()[0].packets.back());
    const uint32_t begin = CounterOf(second.transfers()[0].packets.front());
    // A difference of 20 leaves 19 packets in between: after number 31 the next one seen is 51,
    // and 32 to 50 were lost. Hence the 19 below.
    EXPECT_GE(begin - end, 20u);
    EXPECT_GE(bus_->stats().packetsLost, 19u);
}

TEST_F(HostControllerTest, InjectedPacketErrorsReachThePacketStatus) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    // Packets 0 to 4 pass, 5 to 7 carry the error. Lost packets do not use up the skip, so frames
    // run before the reader starts do not shift these positions.
    bus_->injectPacketErrors(kIso, 3, USBD_STATUS_XACT_ERROR, 5);
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 1, 1);
    reader.start();
    reader.wait();
    const Transfer t = reader.transfers()[0];
    // Three bad packets out of 32 leave the transfer successful; a caller has to look at
    // errorCount or the packet statuses to notice them.
    EXPECT_EQ(t.status, STATUS_SUCCESS);
    EXPECT_EQ(t.errorCount, 3u);
    for (size_t i = 0; i < t.packets.size(); ++i)
        EXPECT_EQ(t.packets[i].status, i >= 5 && i < 8 ? USBD_STATUS_XACT_ERROR : USBD_STATUS_SUCCESS) << i;
    // A transfer whose every packet failed fails as a whole.
    bus_->injectPacketErrors(kIso, 32);
    // 32 errors cover exactly the one transfer of 32 packets.
    IsoReader all(pdo(), p.video, p.videoMaxPacket, 1, 1);
    all.start();
    all.wait();
    EXPECT_EQ(all.transfers()[0].status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(all.transfers()[0].usbd, USBD_STATUS_ISOCH_REQUEST_FAILED);
}

// Damage the bus misses: bytes inverted, status and length as sent.
TEST_F(HostControllerTest, CorruptedPacketsArriveInvertedWithASuccessStatus) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    bus_->corruptPackets(kIso, 2, 4);
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 1, 1);
    reader.start();
    reader.wait();
    const Transfer t = reader.transfers()[0];
    EXPECT_EQ(t.errorCount, 0u);
    ASSERT_FALSE(t.packets.empty());
    // The device numbers its packets; the transfer's first one need not be its first.
    const uint32_t first = CounterOf(t.packets[0]);
    for (size_t i = 0; i < t.packets.size(); ++i) {
        SCOPED_TRACE(i);
        const Packet& packet = t.packets[i];
        EXPECT_EQ(packet.status, USBD_STATUS_SUCCESS);
        const auto n = static_cast<uint32_t>(first + i);
        // The shortest packet has 4 bytes, so the whole number is present in each one and a
        // damaged packet reads as its complement.
        EXPECT_EQ(CounterOf(packet), i >= 4 && i < 6 ? ~n : n);
    }
    EXPECT_EQ(bus_->stats().packetsCorrupted, 2u);
}

TEST_F(HostControllerTest, StalledPipeFailsTransfersUntilReset) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 10);
    reader.start();
    bus_->stallPipe(kIso);
    reader.wait();
    auto ts = reader.transfers();
    ASSERT_FALSE(ts.empty());
    // Only the last transfer is checked, because earlier ones may have been filled before the
    // stall took effect.
    EXPECT_EQ(ts.back().status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(ts.back().usbd, USBD_STATUS_STALL_PID);
    // New transfers fail at once while halted.
    IsoReader again(pdo(), p.video, p.videoMaxPacket, 1, 1);
    again.start();
    again.wait();
    EXPECT_EQ(again.transfers()[0].usbd, USBD_STATUS_STALL_PID);
    URB urb{};
    urb.UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb.UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE;
    urb.UrbPipeRequest.PipeHandle = p.video;
    // The reset clears the halt and keeps the handle, so the next reader goes on using p.video
    // without a new interface selection.
    ASSERT_EQ(SubmitUrb(pdo(), &urb).status, STATUS_SUCCESS);
    IsoReader after(pdo(), p.video, p.videoMaxPacket, 1, 1);
    after.start();
    after.wait();
    EXPECT_EQ(after.transfers()[0].status, STATUS_SUCCESS);
}

TEST_F(HostControllerTest, AbortPipeCancelsQueuedTransfers) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    // 100 transfers are 3200 frames, 3.2 seconds of bus time, which gives the abort room to arrive
    // while some are still queued.
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 100);
    reader.start();
    URB urb{};
    urb.UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    urb.UrbPipeRequest.PipeHandle = p.video;
    ASSERT_EQ(SubmitUrb(pdo(), &urb).status, STATUS_SUCCESS);
    reader.wait();
    const auto ts = reader.transfers();
    ASSERT_GE(ts.size(), 1u);
    EXPECT_EQ(ts.back().status, STATUS_CANCELLED);
    EXPECT_EQ(ts.back().usbd, USBD_STATUS_CANCELED);
}

TEST_F(HostControllerTest, CancelledTransferLeavesTheQueue) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    // One URB with room for 32 packet entries, and a data buffer of 32 * 64 = 2048 bytes. It is
    // built by hand because the test needs to cancel one particular transfer after a set time.
    std::vector<uint8_t> buf(GET_ISO_URB_SIZE(32), 0), data(32 * kIsoPacket);
    auto* urb = reinterpret_cast<PURB>(buf.data());
    auto& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(buf.size());
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = p.video;
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;
    iso.TransferBuffer = data.data();
    iso.TransferBufferLength = static_cast<ULONG>(data.size());
    iso.NumberOfPackets = 32;
    // Each packet gets a slot of the full packet size: the offsets run 0, 64, 128 up to 1984.
    for (ULONG i = 0; i < 32; ++i) iso.IsoPacket[i].Offset = i * kIsoPacket;
    // Cancelled 5 ms in, part filled.
    const SyncResult r = SubmitUrb(pdo(), urb, 5);
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, STATUS_CANCELLED);
    EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_CANCELED);
    // The next transfer starts filling from its first packet.
    IsoReader next(pdo(), p.video, p.videoMaxPacket, 1, 1);
    next.start();
    next.wait();
    // Had the cancelled transfer stayed queued or left its fill position behind, this one would
    // not complete with its own 32 packets.
    EXPECT_EQ(next.transfers()[0].status, STATUS_SUCCESS);
    EXPECT_EQ(next.transfers()[0].packets.size(), 32u);
}

TEST_F(HostControllerTest, InterruptReportsReachTheListenerOfAConfiguredDevice) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> heard;
    // The listener runs in the thread that reports, which is this one, so `heard` needs no lock.
    bus_->setInterruptListener([&](uint8_t endpoint, std::span<const uint8_t> data) {
        heard.emplace_back(endpoint, std::vector<uint8_t>(data.begin(), data.end()));
    });
    // The return value tells whether the device has somewhere to report to, not whether anyone
    // heard it: a dropped report still gives true.
    EXPECT_TRUE(device_.report(1));  // not configured yet: dropped
    EXPECT_TRUE(heard.empty());
    ASSERT_EQ(Configure(pdo(), 1).status, STATUS_SUCCESS);
    EXPECT_TRUE(device_.report(7));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, 0x81);
    EXPECT_EQ(heard[0].second, std::vector<uint8_t>{7});
    // Another device attached: the first one's reports are no longer heard.
    StubDevice other;
    bus_->attach(&other);
    // The new device has to be configured in its own right before its reports are passed on.
    ASSERT_EQ(Configure(pdo(), 1).status, STATUS_SUCCESS);
    EXPECT_TRUE(device_.report(2));
    EXPECT_TRUE(other.report(3));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].second, std::vector<uint8_t>{3});
    bus_->surpriseRemove();
    EXPECT_TRUE(other.report(4));
    EXPECT_EQ(heard.size(), 2u);
    // The device outlives the controller: its reports go nowhere.
    bus_.reset();
    EXPECT_TRUE(other.report(5));
    EXPECT_EQ(heard.size(), 2u);
    StubDevice alone;
    EXPECT_FALSE(alone.report(6));  // never attached
}

TEST_F(HostControllerTest, SurpriseRemovalEndsEverything) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    // 1000 transfers are 32 seconds of bus time, so the removal is meant to find the pipe busy.
    IsoReader reader(pdo(), p.video, p.videoMaxPacket, 1000);
    reader.start();
    bus_->surpriseRemove();
    reader.wait();
    const auto ts = reader.transfers();
    ASSERT_FALSE(ts.empty());
    EXPECT_EQ(ts.back().status, kRemovedStatus);
    EXPECT_EQ(ts.back().usbd, USBD_STATUS_DEVICE_GONE);
    std::vector<uint8_t> in(1);
    USBD_STATUS usbd = 0;
    const SyncResult r = VendorRequest(pdo(), true, 2, 0, 3, in, &usbd);
    // After the removal a request is refused in the submitting call itself, with nothing left
    // pending.
    EXPECT_FALSE(r.pended);
    EXPECT_EQ(r.status, kRemovedStatus);
    EXPECT_EQ(usbd, USBD_STATUS_DEVICE_GONE);
}

TEST_F(HostControllerTest, SurpriseRemovalCompletesAHangingControlRequest) {
    // The empty match fits any control request, so the next one hangs whatever its code.
    bus_->injectControlFault(ControlFault::Timeout, {}, 1);
    // The removal comes from a timer DPC 100 ms into the 5-second wait.
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    // The lambda captures nothing, so it converts to a plain DPC routine; the controller reaches
    // it through the context argument.
    KeInitializeDpc(
        &dpc, [](PKDPC, PVOID bus, PVOID, PVOID) { static_cast<HostController*>(bus)->surpriseRemove(); },
        bus_.get());
    LARGE_INTEGER due;
    due.QuadPart = -100 * platform::kernel::kTicksPerMillisecond;
    KeSetTimer(&timer, due, &dpc);
    const LONGLONG before = platform::kernel::now();
    std::vector<uint8_t> in(1);
    const SyncResult r = VendorRequest(pdo(), true, 2, 0, 3, in, nullptr, 5000);
    // The removal status, not STATUS_CANCELLED, shows that the removal ended the request rather
    // than the 5-second timeout.
    EXPECT_EQ(r.status, kRemovedStatus);
    EXPECT_LT(platform::kernel::now() - before, platform::kernel::kTicksPerSecond);
}

TEST_F(HostControllerTest, MalformedRequestsAreRefused) {
    Pipes p = Configure(pdo(), 1);
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    std::vector<uint8_t> buf(GET_ISO_URB_SIZE(32), 0);
    std::vector<uint8_t> data(32 * kIsoPacket);
    // Rebuilds the whole request from zero, since every case below spoils the same buffer. The
    // buffer has room for 32 packets, so `packets` must not exceed that.
    auto build = [&](ULONG packets) {
        std::fill(buf.begin(), buf.end(), 0);
        auto* urb = reinterpret_cast<PURB>(buf.data());
        auto& iso = urb->UrbIsochronousTransfer;
        iso.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.PipeHandle = p.video;
        iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP;
        iso.TransferBuffer = data.data();
        iso.TransferBufferLength = static_cast<ULONG>(data.size());
        iso.NumberOfPackets = packets;
        for (ULONG i = 0; i < packets; ++i) iso.IsoPacket[i].Offset = i * kIsoPacket;
        return urb;
    };
    struct Case {
        const char* name;
        std::function<void(PURB)> spoil;
    };
    // Each case breaks one thing in a valid 32-packet request. Offset 5000 lies past the 2048-byte
    // buffer; 1 in entry 3 falls below the 128 of entry 2; 40 packets do not fit a header length
    // computed for 32; the stale handle is the URB's own address, which is no pipe.
    const Case cases[] = {
        {"header too short", [](PURB u) { u->UrbHeader.Length = 100; }},
        {"no packets", [](PURB u) { u->UrbIsochronousTransfer.NumberOfPackets = 0; }},
        {"more packets than room", [](PURB u) { u->UrbIsochronousTransfer.NumberOfPackets = 40; }},
        {"offset past buffer", [](PURB u) { u->UrbIsochronousTransfer.IsoPacket[31].Offset = 5000; }},
        {"falling offsets", [](PURB u) { u->UrbIsochronousTransfer.IsoPacket[3].Offset = 1; }},
        {"no buffer", [](PURB u) { u->UrbIsochronousTransfer.TransferBuffer = nullptr; }},
        {"out direction", [](PURB u) { u->UrbIsochronousTransfer.TransferFlags = 0; }},
        {"interrupt pipe", [&](PURB u) { u->UrbIsochronousTransfer.PipeHandle = p.first; }},
        {"stale pipe", [](PURB u) { u->UrbIsochronousTransfer.PipeHandle = u; }},
        {"unknown function", [](PURB u) { u->UrbHeader.Function = 0x7F; }},
    };
    for (const Case& c : cases) {
        PURB urb = build(32);
        c.spoil(urb);
        const SyncResult r = SubmitUrb(pdo(), urb);
        // A refusal must come back at once. A request left pending would still be using the buffer
        // that the next case overwrites.
        EXPECT_FALSE(r.pended) << c.name;
        EXPECT_FALSE(NT_SUCCESS(r.status)) << c.name;
        EXPECT_TRUE(USBD_ERROR(urb->UrbHeader.Status)) << c.name;
    }
    // A submission with the wrong control code, or without a URB.
    PIRP irp = IoAllocateIrp(pdo()->StackSize, FALSE);
    KEVENT ev;
    KeInitializeEvent(&ev, NotificationEvent, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = nullptr;
    IoSetCompletionRoutine(irp, &SignalEvent, &ev, TRUE, TRUE, TRUE);
    // The call itself returns the final status, so there is no wait on the event.
    EXPECT_EQ(IoCallDriver(pdo(), irp), STATUS_INVALID_PARAMETER);
    // An IRP from IoAllocateIrp belongs to its caller, unlike one from
    // IoBuildDeviceIoControlRequest, and has to be freed here.
    IoFreeIrp(irp);
}

TEST(UsbdHelpers, ConfigurationRequestHasRoomForEveryPipe) {
    platform::kernel::reset();
    StubDevice dev;
    // A copy, because the parsing helpers take non-const pointers and the device offers a
    // read-only span.
    std::vector<uint8_t> config(dev.configurationDescriptor().begin(), dev.configurationDescriptor().end());
    auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    // The entry with a null descriptor ends the list; without it the helper would not know where
    // to stop.
    USBD_INTERFACE_LIST_ENTRY list[2] = {
        {USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 1, -1, -1, -1), nullptr}, {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(cd, list);
    ASSERT_NE(urb, nullptr);
    EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_EQ(urb->UrbHeader.Length,
              offsetof(_URB_SELECT_CONFIGURATION, Interface) + GET_USBD_INTERFACE_SIZE(2));
    // The helper points the list entry at the interface block inside the URB, so list[0].Interface
    // is valid only until the URB is freed below.
    ASSERT_EQ(list[0].Interface, &urb->UrbSelectConfiguration.Interface);
    EXPECT_EQ(list[0].Interface->Length, GET_USBD_INTERFACE_SIZE(2));
    EXPECT_EQ(list[0].Interface->AlternateSetting, 1);
    EXPECT_EQ(list[0].Interface->NumberOfPipes, 2u);
    EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, cd);
    ExFreePool(urb);
}

}  // namespace
}  // namespace platform::usb
