// Packet streams into the frame ring: any lengths, statuses, offsets and modes, never a write past a slot.
// Below 1,000 inputs a second (about 300 on the shared build machine): the frame ring of
// the chosen mode is allocated and pattern-filled for every input, most of its time, and a ring kept
// from one input to the next would carry slots and counters into the next one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/core/frame_assembly.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace driver::core;

// Checks each frame handed on, then frees its slot at once.
class CheckingSink final : public IFrameSink {
  public:
    TransportState* transport = nullptr;
    void DeliverFrame(FrameSlot* slot) override {
        if (slot->fill != ExpectedFrameSize(transport) || slot->fill > slot->dataSize || slot->ready != 0) {
            __builtin_trap();
        }
        InterlockedExchange(&slot->ready, 1);
        CompleteTransportWork(transport);
    }
};

PDEVICE_OBJECT Device() {
    static PDEVICE_OBJECT device = [] {
        PDEVICE_OBJECT d = nullptr;
        PDRIVER_OBJECT driver = platform::kernel::createDriverObject(u"assemblyfuzz");
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &d);
        return d;
    }();
    return device;
}

constexpr ULONG kMaxPacket = 1023;

}  // namespace

// Input: mode byte (bit 0 compressed, bits 1-2 camera size, bits 3-4 requested width), two band-size
// bytes, then per packet three bytes: length (low, high; up to 2047), flags (bit 0 error status, bit 1
// inactive, bit 2 ends the transfer, bit 3 offset outside the buffer).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    static const int32_t kSizes[4] = {0, 2, 4, 4};
    static const int32_t kWidths[4] = {640, 320, 160, 352};
    TransportState t{};
    CheckingSink sink;
    sink.transport = &t;
    InitTransport(&t, Device(), nullptr, Device());
    t.frameSink = &sink;
    t.cameraMode.compressed = data[0] & 1;
    t.cameraMode.cameraSizeIndex = kSizes[(data[0] >> 1) & 3];
    t.cameraMode.bandBits = static_cast<uint16_t>(data[1] | (data[2] << 8));
    (void)AllocateFrameRing(&t, Device(), kWidths[(data[0] >> 3) & 3]);  // no transfers without a packet size
    t.maxPacketSize = kMaxPacket;
    SetTransportRunning(&t);

    std::vector<BYTE> buffer(kMaxPacket * kPacketsPerTransfer);
    std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
    auto flush = [&] {
        if (packets.empty()) {
            return;
        }
        KIRQL old;
        KeAcquireSpinLock(&t.completionLock, &old);
        AssemblePackets(&t, buffer.data(), static_cast<ULONG>(buffer.size()), packets.data(),
                        static_cast<ULONG>(packets.size()));
        KeReleaseSpinLock(&t.completionLock, old);
        packets.clear();
    };
    BYTE fill = 0;
    for (size_t i = 3; i + 3 <= size; i += 3) {
        const ULONG length = (data[i] | (data[i + 1] << 8)) & 0x7FF;
        const uint8_t flags = data[i + 2];
        InterlockedExchange(&t.active, (flags & 2) ? 0 : 1);
        USBD_ISO_PACKET_DESCRIPTOR p{};
        p.Offset = (flags & 8) ? static_cast<ULONG>(buffer.size()) - (length & 0xFF)
                               : static_cast<ULONG>(packets.size()) * kMaxPacket;
        p.Length = length;
        p.Status = (flags & 1) ? USBD_STATUS_CRC : USBD_STATUS_SUCCESS;
        if (!(flags & 8)) {
            std::memset(buffer.data() + p.Offset, fill++, length < kMaxPacket ? length : kMaxPacket);
        }
        packets.push_back(p);
        if (packets.size() == kPacketsPerTransfer || (flags & 4)) {
            flush();
        }
    }
    flush();
    platform::kernel::drainWorkQueues();
    InterlockedExchange(&t.state, kTransportStopped);
    FreeTransport(&t);
    return 0;
}
