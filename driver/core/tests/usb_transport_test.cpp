// Transport: frame assembly from packet streams, the ring's busy slots, configuration, synchronous URBs
// and streaming from the simulated camera with pause, resume and stop.
#include "driver/core/usb_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "driver/core/frame_assembly.h"
#include "driver/core/usb_requests.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/camera_tables.h"
#include "platform/camera/mode_command.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/usb/host_controller.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// Records every frame the transport hands on; may keep slots busy to fill the ring.
class RecordingSink final : public IFrameSink {
  public:
    explicit RecordingSink(TransportState* t) : t_(t) {}

    // Runs on parallel work items, so the lists are kept under mutex_. Frame and header are copied
    // before the slot is handed back, because a slot marked ready may be filled again at once.
    void DeliverFrame(FrameSlot* slot) override {
        std::lock_guard lock(mutex_);
        frames_.emplace_back(slot->data, slot->data + slot->fill);
        headers_.push_back(*slot->header);
        // A held slot is neither marked ready nor reported as completed work, so the ring sees it
        // as busy until hold(false) lets it go.
        if (hold_) {
            held_.push_back(slot);
            return;
        }
        InterlockedExchange(&slot->ready, 1);
        CompleteTransportWork(t_);
    }
    void hold(bool on) {
        std::vector<FrameSlot*> release;
        {
            std::lock_guard lock(mutex_);
            hold_ = on;
            if (!on) {
                release.swap(held_);
            }
        }
        // The slots were swapped out under the lock and are released after it, so the calls into
        // the transport are made without mutex_ held.
        for (FrameSlot* s : release) {
            InterlockedExchange(&s->ready, 1);
            CompleteTransportWork(t_);
        }
    }
    // Frames go out on parallel work items, so two handed on back to back may arrive in either
    // order; both lists come back sorted by the frame's bytes (its sequence number first).
    std::vector<std::vector<BYTE>> frames() {
        std::lock_guard lock(mutex_);
        std::vector<std::vector<BYTE>> out;
        for (size_t i : orderLocked()) {
            out.push_back(frames_[i]);
        }
        return out;
    }
    std::vector<FrameHeaderRecord> headers() {
        std::lock_guard lock(mutex_);
        std::vector<FrameHeaderRecord> out;
        for (size_t i : orderLocked()) {
            out.push_back(headers_[i]);
        }
        return out;
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

  private:
    // The caller must hold mutex_, which is not recursive. frames() and headers() share this
    // order, so index i names the same frame in both as long as nothing arrives between the two
    // calls.
    std::vector<size_t> orderLocked() const {
        std::vector<size_t> order(frames_.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return frames_[a] < frames_[b]; });
        return order;
    }

    TransportState* t_;
    std::mutex mutex_;
    bool hold_ = false;
    std::vector<FrameSlot*> held_;
    std::vector<std::vector<BYTE>> frames_;
    std::vector<FrameHeaderRecord> headers_;
};

// Written as {length, status, fill}: {0} is an empty packet and {800, 0, 1} a good one with 800
// bytes of value 1.
struct Packet {
    ULONG length;
    USBD_STATUS status = USBD_STATUS_SUCCESS;
    BYTE fill = 0;  // byte value of the packet's data
};

// The zeroed block leaves compressed and bandBits at 0, which makes the mode raw; tests of
// compressed frames set the two afterwards.
CameraModeBlock RawMode(int32_t sizeIndex) {
    CameraModeBlock m{};
    m.cameraSizeIndex = sizeIndex;
    const FrameSize s = CameraSizeFromIndex(sizeIndex);
    m.cameraWidth = s.width;
    m.cameraHeight = s.height;
    return m;
}

// A frame of `bytes` bytes with a kind-1 header carrying the sequence number in byte 0.
std::vector<BYTE> MakeFrame(ULONG bytes, BYTE sequence) {
    // Byte i is sequence * 7 + i modulo 256, so frame 1 has 9, 10, 11, 12 in bytes 2 to 5, which
    // read as level 0x090A and load 0x0B0C. The pattern shifts with the sequence, so bytes mixed
    // from two frames are noticed. At least two bytes are needed for the header.
    std::vector<BYTE> f(bytes);
    for (ULONG i = 0; i < bytes; ++i) {
        f[i] = static_cast<BYTE>(sequence * 7 + i);
    }
    f[0] = sequence;
    f[1] = 1;
    return f;
}

// The frame ring on its own: packets are fed as completed transfers would be.
class FrameAssemblyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::reset();
        mark_ = PoolStats::mark();
        driver_ = platform::kernel::createDriverObject(u"ringtest");
        ASSERT_EQ(IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo_), STATUS_SUCCESS);
        InitTransport(&t_, pdo_, nullptr, pdo_);
        t_.frameSink = &sink_;
        t_.cameraMode = RawMode(4);  // 160 x 120 raw: 28,812 bytes a frame
        // maxPacketSize 0: the ring is made, the transfers refuse to start.
        EXPECT_EQ(AllocateFrameRing(&t_, pdo_, 160), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(t_.outstanding, 0);
        // Raised after the refused start so that packets of up to 1023 bytes are accepted; the
        // tests then feed the ring by hand.
        t_.maxPacketSize = 1023;
        SetTransportRunning(&t_);
    }
    void TearDown() override {
        // Held slots are unfinished work, so they are released before the queues are drained and
        // the ring is freed.
        sink_.hold(false);
        platform::kernel::drainWorkQueues();
        t_.nextDevice = nullptr;  // no bus behind this ring
        InterlockedExchange(&t_.state, kTransportStopped);
        FreeTransport(&t_);
        IoDeleteDevice(pdo_);
        platform::kernel::deleteDriverObject(driver_);
        EXPECT_TRUE(PoolStats::leaksSince(mark_).empty())
            << PoolStats::describe(PoolStats::leaksSince(mark_));
    }

    // One completed transfer (at most 32 packets).
    void Transfer(const std::vector<Packet>& packets) {
        ASSERT_LE(packets.size(), kPacketsPerTransfer);
        std::vector<BYTE> buffer(1023 * kPacketsPerTransfer);
        std::vector<USBD_ISO_PACKET_DESCRIPTOR> d(packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            // Packets sit 1023 bytes apart whatever their length. A longer one gets no data below,
            // since the fill would run into the next packet or off the buffer.
            d[i].Offset = static_cast<ULONG>(i * 1023);
            d[i].Length = packets[i].length;
            d[i].Status = packets[i].status;
            if (packets[i].length <= 1023) {
                std::memset(buffer.data() + d[i].Offset, packets[i].fill, packets[i].length);
            }
        }
        Feed(buffer, d);
    }
    void Feed(std::vector<BYTE>& buffer, const std::vector<USBD_ISO_PACKET_DESCRIPTOR>& d) {
        KIRQL old;
        KeAcquireSpinLock(&t_.completionLock, &old);
        AssemblePackets(&t_, buffer.data(), static_cast<ULONG>(buffer.size()), d.data(),
                        static_cast<ULONG>(d.size()));
        KeReleaseSpinLock(&t_.completionLock, old);
    }
    // A whole frame as the camera sends it: packets of `length`, the last shorter (or a zero packet),
    // 32 packets a transfer; packet `errorPacket` carries an error status.
    void SendFrame(const std::vector<BYTE>& frame, ULONG length = 800, int errorPacket = -1) {
        std::vector<BYTE> buffer(1023 * kPacketsPerTransfer);
        std::vector<USBD_ISO_PACKET_DESCRIPTOR> d;
        size_t pos = 0;
        int index = 0;
        // A short packet marks the end of a frame. When the size is a multiple of length there is
        // no short remainder, so an empty packet is added: 1,600 bytes at 800 go out as 800, 800,
        // 0.
        bool zeroDue = frame.size() % length == 0;
        while (pos < frame.size() || zeroDue) {
            ULONG n = static_cast<ULONG>(std::min<size_t>(length, frame.size() - pos));
            if (n == 0) {
                zeroDue = false;
            }
            USBD_ISO_PACKET_DESCRIPTOR p{static_cast<ULONG>(d.size() * 1023), n, USBD_STATUS_SUCCESS};
            std::memcpy(buffer.data() + p.Offset, frame.data() + pos, n);
            // index counts from 0 through the whole frame, across transfers, so the default of -1
            // marks no packet.
            if (index++ == errorPacket) {
                p.Status = USBD_STATUS_CRC;
            }
            d.push_back(p);
            pos += n;
            // A frame of 28,812 bytes in packets of 800 makes 36 full ones and one of 12, hence a
            // transfer of 32 packets and one of 5.
            if (d.size() == kPacketsPerTransfer) {
                Feed(buffer, d);
                d.clear();
            }
        }
        if (!d.empty()) {
            Feed(buffer, d);
        }
    }
    std::vector<BYTE> Delivered(size_t i) {
        // Delivery happens on work items, so the queues are drained before looking. An index past
        // the end yields an empty vector, which fails the comparison instead of reading out of
        // range.
        platform::kernel::drainWorkQueues();
        auto f = sink_.frames();
        return i < f.size() ? f[i] : std::vector<BYTE>{};
    }
    size_t DeliveredCount() {
        platform::kernel::drainWorkQueues();
        return sink_.count();
    }

    PoolStats::Mark mark_{};
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    TransportState t_{};
    RecordingSink sink_{&t_};
    // 12 bits a pixel give 28,800 bytes; the further 12 are the 8 header and 4 trailer bytes that
    // ParseFrameHeader reads.
    static constexpr ULONG kFrame = 160 * 120 * 12 / 8 + 12;
};

TEST(ExpectedFrameSize, FollowsTheCameraMode) {
    struct Case {
        int32_t sizeIndex;
        int32_t compressed;
        uint16_t bandBits;
        ULONG expected;
    };
    // Raw sizes are width x height x 3 / 2 + 12, so 320 x 240 gives 115,200 + 12. The 72 of the
    // small compressed case is 120 x 1 x 2 / 4 + 12.
    const Case cases[] = {
        {0, 0, 0, 460812}, {2, 0, 0, 115212},
        {4, 0, 0, 28812},  {0, 1, 2516, 37932},  // 480 x 158 x 2 / 4 + 12
        {4, 1, 0, 72},     {1, 0, 0, 12},        // no camera size of its own
    };
    for (const Case& c : cases) {
        TransportState t{};
        t.cameraMode.cameraSizeIndex = c.sizeIndex;
        t.cameraMode.compressed = c.compressed;
        t.cameraMode.bandBits = c.bandBits;
        EXPECT_EQ(ExpectedFrameSize(&t), c.expected) << c.sizeIndex << " " << c.compressed;
    }
    // The slot for 640 is 3,840 bytes larger than the 460,812 of a raw 640 x 480 frame.
    EXPECT_EQ(SlotBufferSize(640), 464652u);
    EXPECT_EQ(SlotBufferSize(200), 40332u);
}

TEST_F(FrameAssemblyTest, WholeFramesGoOutWhenTheNextOneStarts) {
    // The first packet after a start only gives a length to compare with. Empty ones set that to
    // 0, so the 800 bytes that follow count as longer and open frame 1.
    Transfer({{0}, {0}});
    for (BYTE seq = 1; seq <= 4; ++seq) {
        SendFrame(MakeFrame(kFrame, seq));
    }
    // The fourth is complete but waits for the next frame start.
    ASSERT_EQ(DeliveredCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Delivered(i), MakeFrame(kFrame, static_cast<BYTE>(i + 1))) << i;
    }
    const auto headers = sink_.headers();
    const std::vector<BYTE> f = MakeFrame(kFrame, 1);
    EXPECT_EQ(headers[0].level, (f[2] << 8) | f[3]);
    EXPECT_EQ(headers[0].load, (f[4] << 8) | f[5]);
    EXPECT_EQ(headers[0].trailer[3], f[kFrame - 1]);
    EXPECT_EQ(t_.completedFrames, 2);  // -1 at run, one per frame handed on
    EXPECT_EQ(t_.stats.framesQueued, 3);
}

TEST_F(FrameAssemblyTest, PacketLengthPatternEndsAndStartsFrames) {
    t_.cameraMode.compressed = 1;
    t_.cameraMode.bandBits = 1898;  // 120 x 119 x 2 / 4 + 12 = 7152 bytes
    // Changing the mode changes the size the ring expects while the slots stay as they were made;
    // those for raw 160 x 120 have ample room for 7,152 bytes.
    ASSERT_EQ(ExpectedFrameSize(&t_), 7152u);
    // 800 x 8 + 752: a frame; then the edge case 800, 800, 312, 800 across the boundary.
    Transfer({{0},
              {800, 0, 1},
              {800, 0, 1},
              {800, 0, 1},
              {800, 0, 1},
              {800, 0, 1},
              {800, 0, 1},
              {800, 0, 1},
              {800, 0, 1},
              {752, 0, 1}});
    // The first 800 is longer than the 752 before it, which closes the first frame at 8 x 800 +
    // 752 = 7,152 bytes and opens the second.
    Transfer({{800, 0, 2},
              {800, 0, 2},
              {800, 0, 2},
              {800, 0, 2},
              {800, 0, 2},
              {800, 0, 2},
              {800, 0, 2},
              {800, 0, 2},
              {752, 0, 2}});
    // A zero packet between frames, then a full one, starts the next.
    Transfer({{0}, {800, 0, 3}});
    ASSERT_EQ(DeliveredCount(), 2u);
    EXPECT_EQ(Delivered(0), std::vector<BYTE>(7152, 1));
    EXPECT_EQ(Delivered(1), std::vector<BYTE>(7152, 2));
}

TEST_F(FrameAssemblyTest, OnlyOneFrameStartsPerTransfer) {
    t_.cameraMode.compressed = 1;
    t_.cameraMode.bandBits = 0;  // 72-byte frames
    // Each 72-byte frame is 30 + 30 + 12. The 30 after the first 12 would open frame 2, but this
    // transfer has already had its one start, so the packets go on adding to frame 1.
    Transfer({{0}, {30, 0, 1}, {30, 0, 1}, {12, 0, 1}, {30, 0, 2}, {30, 0, 2}, {12, 0, 2}});
    Transfer({{30, 0, 3}, {30, 0, 3}, {12, 0, 3}});
    Transfer({{30, 0, 4}});
    // Frames 1 and 2 ran together (144 bytes): dropped as over-long. Frame 3 is whole.
    ASSERT_EQ(DeliveredCount(), 1u);
    std::vector<BYTE> third(72, 3);
    EXPECT_EQ(Delivered(0), third);
    EXPECT_EQ(t_.stats.framesOverlong, 1);
}

TEST_F(FrameAssemblyTest, DamagedShortAndLongFramesAreDroppedAndCounted) {
    Transfer({{0}});
    SendFrame(MakeFrame(kFrame, 1));
    SendFrame(MakeFrame(kFrame - 1, 2));      // one byte short
    SendFrame(MakeFrame(kFrame + 1, 3));      // one byte long: its surplus is counted, never copied
    SendFrame(MakeFrame(kFrame, 4), 800, 5);  // a packet with an error status
    SendFrame(MakeFrame(kFrame, 5));
    SendFrame(MakeFrame(kFrame, 6));
    // Frame 6 pushes frame 5 out and itself stays waiting. Of the five finished frames three are
    // dropped, and the two frame counters below add up to those three.
    ASSERT_EQ(DeliveredCount(), 2u);
    EXPECT_EQ(Delivered(0), MakeFrame(kFrame, 1));
    EXPECT_EQ(Delivered(1), MakeFrame(kFrame, 5));
    EXPECT_EQ(t_.stats.framesWrongSize, 2);
    EXPECT_EQ(t_.stats.framesOverlong, 1);
    EXPECT_EQ(t_.stats.packetErrors, 1);
}

TEST_F(FrameAssemblyTest, PacketsOutsideTheTransferBufferCountAsErrors) {
    Transfer({{0}});
    SendFrame(MakeFrame(kFrame, 1));
    // The buffer is 2,046 bytes long: 1500 + 1000 = 2500 overruns it and 5000 lies wholly outside,
    // while 1024 would fit but exceeds maxPacketSize by one.
    std::vector<BYTE> buffer(1023 * 2);
    std::vector<USBD_ISO_PACKET_DESCRIPTOR> bad = {{0, 1024, USBD_STATUS_SUCCESS},  // above the packet size
                                                   {1500, 1000, USBD_STATUS_SUCCESS},  // runs past the buffer
                                                   {5000, 10, USBD_STATUS_SUCCESS}};   // starts past it
    Feed(buffer, bad);
    EXPECT_EQ(t_.stats.packetErrors, 3);
    SendFrame(MakeFrame(kFrame, 2));
    // Frame 1 was complete before the bad packets, so they cost it nothing; the start of frame 2
    // sends it out.
    ASSERT_EQ(DeliveredCount(), 1u);
    EXPECT_EQ(Delivered(0), MakeFrame(kFrame, 1));
}

TEST_F(FrameAssemblyTest, AModeLargerThanTheSlotNeverWritesPastIt) {
    t_.cameraMode = RawMode(0);  // 460,812-byte frames into slots made for 160 x 120
    Transfer({{0}});
    // At 1023 bytes a packet, one frame takes 450 full packets and one of 462, spread over 15
    // transfers. The second frame is needed to close the first, which is then counted.
    SendFrame(MakeFrame(460812, 1), 1023);
    SendFrame(MakeFrame(460812, 2), 1023);
    EXPECT_EQ(DeliveredCount(), 0u);
    EXPECT_GE(t_.stats.framesOverlong, 1);
}

TEST_F(FrameAssemblyTest, FullRingDropsFramesAndNeverDeliversOneTwice) {
    sink_.hold(true);
    Transfer({{0}});
    BYTE seq = 1;
    for (int i = 0; i < 20; ++i) {
        SendFrame(MakeFrame(kFrame, seq++));
    }
    EXPECT_EQ(DeliveredCount(), 16u);  // every slot busy, the rest dropped
    // The 20th frame has no successor to push it out, so 19 are finished: 16 occupy the slots and
    // the other 3 have to show up here.
    EXPECT_GE(t_.stats.framesBusySlot, 3);
    sink_.hold(false);
    for (int i = 0; i < 6; ++i) {
        SendFrame(MakeFrame(kFrame, seq++));
    }
    EXPECT_GE(DeliveredCount(), 20u);
    const auto frames = sink_.frames();
    // No more than 26 frames are sent, so their numbers stay distinct in one byte and a second
    // count for a number means a repeated delivery.
    std::map<BYTE, int> seen;
    for (const auto& f : frames) {
        ASSERT_EQ(f.size(), kFrame);
        EXPECT_EQ(++seen[f[0]], 1) << "frame " << int(f[0]) << " delivered twice";
        EXPECT_EQ(f, MakeFrame(kFrame, f[0]));
    }
}

TEST_F(FrameAssemblyTest, InactiveTransportDiscardsAndResumeWaitsForAFrameStart) {
    // Frames that arrive while active is 0 are thrown away even though their packets are sound.
    InterlockedExchange(&t_.active, 0);
    Transfer({{0}});
    SendFrame(MakeFrame(kFrame, 1));
    SendFrame(MakeFrame(kFrame, 2));
    EXPECT_EQ(DeliveredCount(), 0u);

    // Paused and resumed: the first packet after resume only sets the length to measure against.
    InterlockedExchange(&t_.state, kTransportPaused);
    ASSERT_EQ(StartStopStreaming(&t_, false), STATUS_SUCCESS);
    EXPECT_EQ(t_.state, kTransportRunning);
    for (FrameSlot* s : t_.slots) {
        EXPECT_EQ(s->lastPacketLength, kLastPacketUnknown);
    }
    // 800 would start a frame after any known length; the packets up to the next start are dropped.
    Transfer({{800, 0, 9}, {12, 0, 9}});
    // The first packet of 800 follows the 12 above and so opens a frame. Frames 4 and 5 then push
    // out 3 and 4, and 5 stays waiting.
    SendFrame(MakeFrame(kFrame, 3));
    SendFrame(MakeFrame(kFrame, 4));
    SendFrame(MakeFrame(kFrame, 5));
    ASSERT_EQ(DeliveredCount(), 2u);
    EXPECT_EQ(Delivered(0), MakeFrame(kFrame, 3));
    EXPECT_EQ(Delivered(1), MakeFrame(kFrame, 4));
}

TEST(ParseFrameHeader, ReadsBothHeaderKinds) {
    struct Case {
        BYTE kind;
        FrameHeaderRecord expected;
    };
    // Header 00 k 12 34 56 78 9A BC, trailer F1 F2 F3 F4.
    const Case cases[] = {
        {1, {0x1234, 0x5678, 0x9ABC, {0xF1, 0xF2, 0xF3, 0xF4}}},
        {2, {0x1234, 0x5678, 0, {0xF1, 0xF2, 0xF3, 0xBC}}},
        {3, {0, 0, 0, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        BYTE data[20] = {0, c.kind, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
        data[16] = 0xF1;
        data[17] = 0xF2;
        data[18] = 0xF3;
        data[19] = 0xF4;
        FrameHeaderRecord h{};
        FrameSlot slot{};
        slot.data = data;
        slot.dataSize = sizeof(data);
        slot.fill = slot.received = sizeof(data);
        slot.header = &h;
        ParseFrameHeader(&slot);
        // Compares the whole record, so fields that a kind does not carry must have stayed zero.
        EXPECT_EQ(std::memcmp(&h, &c.expected, sizeof(h)), 0) << int(c.kind);
        // Fewer than 12 bytes: left alone.
        FrameHeaderRecord untouched{};
        slot.header = &untouched;
        // 12 bytes are the least that hold header and trailer without overlap, so 11 is the
        // largest size that must be refused.
        slot.fill = slot.received = 11;
        ParseFrameHeader(&slot);
        EXPECT_EQ(untouched.level, 0);
    }
}

// ---- On the simulated bus.

class TransportBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::reset();
        mark_ = PoolStats::mark();
        bus_ = std::make_unique<platform::usb::HostController>();
        camera_ = std::make_unique<platform::camera::SimulatedCamera>();
        bus_->attach(camera_.get());
        // The observer keeps the bytes the camera sent, for comparison with what is delivered. The
        // key is the low byte of the sequence, the value a delivered frame has in byte 0.
        camera_->setFrameObserver([this](const platform::camera::SimulatedCamera::SentFrame& f) {
            std::lock_guard lock(mutex_);
            sent_[f.sequence & 0xFF] = std::vector<BYTE>(f.bytes.begin(), f.bytes.end());
        });
        PDEVICE_OBJECT pdo = bus_->physicalDeviceObject();
        InitTransport(&t_, pdo, pdo, pdo);
        t_.frameSink = &sink_;
    }
    void TearDown() override {
        // The transport is stopped and freed while bus and camera still exist. The bus goes before
        // the camera because it was given a plain pointer to it.
        StopTransport(&t_);
        FreeTransport(&t_);
        bus_.reset();
        camera_.reset();
        EXPECT_TRUE(PoolStats::leaksSince(mark_).empty())
            << PoolStats::describe(PoolStats::leaksSince(mark_));
    }
    NTSTATUS SendMode(int alternate, int group, int rate, int sizeIndex) {
        auto cmd = platform::camera::BuildModeCommand(
            sizeIndex, rate,
            platform::camera::CameraModeTable[platform::camera::ModeRowIndex(alternate, group, rate)]);
        URB urb{};
        UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                              USBD_TRANSFER_DIRECTION_OUT, 0, platform::camera::kSetMode,
                              platform::camera::kModeCommandValue, platform::camera::kModeIndex, cmd.data(),
                              nullptr, static_cast<ULONG>(cmd.size()), nullptr);
        // The command bytes and the URB are locals of this function, so the request has to be a
        // synchronous one.
        return SubmitUrbSync(t_.nextDevice, &urb);
    }
    void WaitForFrames(size_t n) {
        LARGE_INTEGER step;
        // A negative time is relative, here 10 ms. The loop gives up after 20,000 steps, 200
        // seconds of waiting, without failing by itself, so callers check the count afterwards.
        step.QuadPart = -10 * platform::kernel::kTicksPerMillisecond;
        for (int i = 0; i < 20000 && sink_.count() < n; ++i) {
            KeDelayExecutionThread(KernelMode, FALSE, &step);
        }
    }
    std::vector<BYTE> Sent(BYTE sequence) {
        std::lock_guard lock(mutex_);
        // A sequence the camera did not send yields a new empty entry, which can't equal a
        // delivered frame.
        return sent_[sequence];
    }

    PoolStats::Mark mark_{};
    std::unique_ptr<platform::usb::HostController> bus_;
    std::unique_ptr<platform::camera::SimulatedCamera> camera_;
    TransportState t_{};
    RecordingSink sink_{&t_};
    std::mutex mutex_;
    std::map<BYTE, std::vector<BYTE>> sent_;
};

TEST_F(TransportBusTest, SelectsTheAlternateAndKeepsItsPipes) {
    ASSERT_EQ(SelectUsbConfiguration(&t_, 8), STATUS_SUCCESS);
    EXPECT_EQ(t_.alternateSetting, 8);
    EXPECT_EQ(t_.maxPacketSize, platform::camera::kAlternatePacketSize[8]);
    EXPECT_NE(t_.videoPipe, nullptr);
    EXPECT_NE(t_.firstPipe, nullptr);
    EXPECT_EQ(t_.vendorId, 0xFFF0);
    // At alternate 0 the packet size becomes 0, and StartIsoTransfer refuses to start, as the
    // ring's transfers do in FrameAssemblyTest::SetUp.
    ASSERT_EQ(SelectUsbConfiguration(&t_, 0), STATUS_SUCCESS);
    EXPECT_EQ(t_.maxPacketSize, 0);
    EXPECT_EQ(StartIsoTransfer(&t_, t_.physicalDevice, 0), STATUS_UNSUCCESSFUL);
    EXPECT_NE(SelectUsbConfiguration(&t_, 12), STATUS_SUCCESS);  // no such alternate
}

TEST_F(TransportBusTest, SynchronousRequestsGiveUpAfterFiveSeconds) {
    bus_->injectControlFault(platform::usb::ControlFault::Timeout);
    BYTE value = 0;
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN, 0, platform::camera::kGetStatus,
                          platform::camera::selector::kMirrorByte, platform::camera::kControlIndex, &value,
                          nullptr, 1, nullptr);
    const LONGLONG before = platform::kernel::now();
    EXPECT_EQ(SubmitUrbSync(t_.nextDevice, &urb), STATUS_IO_TIMEOUT);
    EXPECT_GE(platform::kernel::now() - before, 5 * platform::kernel::kTicksPerSecond);
    // The next request goes through.
    EXPECT_EQ(SubmitUrbSync(t_.nextDevice, &urb), STATUS_SUCCESS);
    // The injected time-out held for one request; the stall is a separate fault and has to surface
    // as an error status.
    bus_->injectControlFault(platform::usb::ControlFault::Stall);
    EXPECT_FALSE(NT_SUCCESS(SubmitUrbSync(t_.nextDevice, &urb)));
}

TEST_F(TransportBusTest, StreamsCameraFramesAndPausesResumesAndStops) {
    ASSERT_EQ(SelectUsbConfiguration(&t_, 8), STATUS_SUCCESS);
    ASSERT_EQ(SendMode(8, 3, 5, 4), STATUS_SUCCESS);  // raw 160 x 120 at 30 frames per second
    // SendMode told the camera its mode; the transport needs the matching block to expect 28,812
    // bytes a frame, or it would drop the frames as wrong in size.
    t_.cameraMode = RawMode(4);
    SetTransportRunning(&t_);
    ASSERT_EQ(AllocateFrameRing(&t_, t_.physicalDevice, 160), STATUS_SUCCESS);
    WaitForFrames(5);
    ASSERT_GE(sink_.count(), 5u);

    ASSERT_EQ(StartStopStreaming(&t_, true), STATUS_SUCCESS);
    EXPECT_EQ(t_.outstanding, 0);
    const size_t atPause = sink_.count();
    ASSERT_EQ(StartStopStreaming(&t_, false), STATUS_SUCCESS);
    WaitForFrames(atPause + 5);
    EXPECT_GE(sink_.count(), atPause + 5);

    StopTransport(&t_);
    EXPECT_EQ(t_.outstanding, 0);
    for (const auto& f : sink_.frames()) {
        ASSERT_EQ(f.size(), 28812u);
        // Compared with what the camera sent under the same sequence byte, so mixed or shifted
        // packets are found as well as wrong sizes.
        EXPECT_EQ(f, Sent(f[0])) << "frame " << int(f[0]);
    }
}

// The pin's processing can start the ring just after it found the transport running, while a pause is
// under way: a resume must not send again a transfer that is still out (its IRP would be queued twice).
TEST_F(TransportBusTest, AResumeLeavesATransferThatIsStillOutAlone) {
    ASSERT_EQ(SelectUsbConfiguration(&t_, 8), STATUS_SUCCESS);
    ASSERT_EQ(SendMode(8, 3, 5, 4), STATUS_SUCCESS);
    t_.cameraMode = RawMode(4);
    SetTransportRunning(&t_);
    ASSERT_EQ(StartStopStreaming(&t_, true), STATUS_SUCCESS);
    // The ring is made while the transport is paused and its transfers go out all the same, which
    // sets up the overlap in a fixed order instead of by a race between threads.
    ASSERT_EQ(AllocateFrameRing(&t_, t_.physicalDevice, 160), STATUS_SUCCESS);
    // The resume finds these transfers still out. The frames that follow and the outstanding count
    // of 0 after the stop show that each was accounted for once.
    ASSERT_EQ(StartStopStreaming(&t_, false), STATUS_SUCCESS);
    WaitForFrames(8);
    EXPECT_GE(sink_.count(), 8u);
    StopTransport(&t_);
    EXPECT_EQ(t_.outstanding, 0);
    for (const auto& f : sink_.frames()) {
        ASSERT_EQ(f.size(), 28812u);
        EXPECT_EQ(f, Sent(f[0])) << "frame " << int(f[0]);
    }
}

}  // namespace
}  // namespace driver::core
