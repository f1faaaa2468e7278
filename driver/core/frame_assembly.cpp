// Frame assembly: isochronous packets cut into frames in the ring's slots, and each frame's header values.
#include "driver/core/frame_assembly.h"

#include <cstring>

#include "driver/core/usb_transport.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/camera_tables.h"

namespace driver::core {

namespace {

// Header values arrive high byte first: the bytes 0x01 and 0x2C give 0x012C, which is 300.
uint16_t BigEndian16(const BYTE* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// ---- Under completionLock.

// Bytes a slot may take: the expected size, never more than its buffer.
ULONG CopyLimit(const TransportState* t, const FrameSlot* slot) {
    const ULONG expected = ExpectedFrameSize(t);
    return expected < slot->dataSize ? expected : slot->dataSize;
}

// Runs on the first packet of a new frame, since the end of the previous frame shows only when the
// next one starts. It first settles the frame gathered in the current slot (queued, or counted as
// lost), then moves to the next slot and stores this packet there.
void BeginNextFrame(TransportState* t, const BYTE* bytes, ULONG length) {
    FrameSlot* cur = t->slots[t->currentSlot];
    const ULONG expected = ExpectedFrameSize(t);
    if (cur != nullptr) {
        if (cur->skipped) {
            // Its counters are those of a frame delivered before; it must not go out twice.
            cur->skipped = 0;
        } else if (cur->discard) {
            InterlockedIncrement64(&t->stats.framesDiscarded);
        } else if (cur->received == expected && cur->fill == expected && expected != 0 && cur->ready) {
            // A frame is whole when received and fill both equal the expected size; fill falls
            // short if the slot's buffer is too small. The test against zero keeps an unknown mode
            // from passing an empty slot as a frame. Parsing comes first so the header values are
            // in place when QueueFrameWork hands the slot on.
            ParseFrameHeader(cur);
            ++t->completedFrames;
            QueueFrameWork(t, cur);
        } else if (cur->received != 0) {
            InterlockedIncrement64(cur->overlong ? &t->stats.framesOverlong : &t->stats.framesWrongSize);
        }
    }

    int32_t nextIndex = -1;
    // The last probe lands on the current slot again, so a ring with a single slot reuses it. With
    // four slots and slot 2 current, the order would be 3, 0, 1, 2.
    for (int32_t probe = 1; probe <= kFrameSlots; ++probe) {
        const int32_t i = (t->currentSlot + probe) % kFrameSlots;
        if (t->slots[i] != nullptr) {
            nextIndex = i;
            break;
        }
    }
    if (nextIndex < 0) {
        return;
    }
    t->currentSlot = nextIndex;
    FrameSlot* next = t->slots[nextIndex];
    if (!next->ready || next->data == nullptr) {
        // Dropped: the packets up to the next frame start find the slot busy too.
        next->skipped = 1;
        InterlockedIncrement64(&t->stats.framesBusySlot);
        return;
    }
    // Reached only for a free slot. A busy one keeps its fill and received, because the pipeline
    // may still be reading them.
    next->fill = 0;
    next->received = 0;
    next->discard = 0;
    next->skipped = 0;
    next->overlong = 0;
    if (length == 0) {
        return;
    }
    next->received = length;
    // If the first packet alone passes the limit, nothing is copied and fill stays 0; the next
    // frame start then counts the slot as overlong.
    if (length > CopyLimit(t, next)) {
        next->overlong = 1;
        return;
    }
    std::memcpy(next->data, bytes, length);
    next->fill = length;
}

void AppendPacket(TransportState* t, const BYTE* bytes, ULONG length) {
    FrameSlot* slot = t->slots[t->currentSlot];
    if (length == 0 || slot == nullptr || slot->data == nullptr || !slot->ready || slot->discard ||
        slot->skipped) {
        return;
    }
    // Every byte counts, copied or not, so that an over-long frame never passes as a whole one.
    slot->received += length;
    // With a limit of 1000 and 900 bytes filled, 100 more bytes fit exactly, while 101 mark the
    // slot overlong and are not copied. From then on later packets are counted but not stored.
    if (slot->overlong || length > CopyLimit(t, slot) - slot->fill) {
        slot->overlong = 1;
        return;
    }
    std::memcpy(slot->data + slot->fill, bytes, length);
    slot->fill += length;
}

}  // namespace

// Worked out from cameraMode on each call and not cached, so a mode change affects the very next
// size check.
ULONG ExpectedFrameSize(const TransportState* t) {
    const CameraModeBlock& m = t->cameraMode;
    const FrameSize size = CameraSizeFromIndex(m.cameraSizeIndex);
    return platform::camera::FrameBytes(size.width, size.height, m.compressed != 0, m.bandBits);
}

// Takes one completed transfer packet by packet: checks its bounds, decides whether it opens a
// frame, then passes it to BeginNextFrame or AppendPacket. Collection state stays in the slots, so
// a frame may span several transfers.
void AssemblePackets(TransportState* t, const BYTE* buffer, ULONG bufferSize,
                     const USBD_ISO_PACKET_DESCRIPTOR* packets, ULONG packetCount) {
    FrameSlot* entry = t->slots[t->currentSlot];
    if (entry == nullptr) {
        return;
    }
    // A packet size of zero or less becomes 0, which turns any packet with data into an error.
    const ULONG maxPacket = t->maxPacketSize > 0 ? static_cast<ULONG>(t->maxPacketSize) : 0;
    for (ULONG i = 0; i < packetCount && t->state == kTransportRunning; ++i) {
        entry->newFrame = 0;
        const USBD_ISO_PACKET_DESCRIPTOR& p = packets[i];
        ULONG length = p.Length;
        bool error = USBD_ERROR(p.Status);
        // A packet the bus describes outside the transfer buffer is treated as damaged.
        if (!error && (length > maxPacket || p.Offset > bufferSize || length > bufferSize - p.Offset)) {
            error = true;
        }
        FrameSlot* s = t->slots[t->currentSlot];
        if (error) {
            // A damaged packet adds no bytes, so its frame normally ends short and is counted as
            // wrong size instead of being delivered. lastPacketLength is left alone, so the damage
            // does not look like a frame boundary.
            length = 0;
            InterlockedIncrement64(&t->stats.packetErrors);
        } else if (s != nullptr) {
            // A packet longer than the one before it marks a frame start. After lengths 1000, 1000
            // and 400, another 1000 is longer than 400 and so opens the next frame.
            if (length > s->lastPacketLength) {
                s->newFrame = 1;
                s->discard = 0;
            }
            s->lastPacketLength = length;
        }
        // While the transport is inactive the current slot is marked discard, which makes
        // AppendPacket ignore further data for it.
        if (!t->active && s != nullptr) {
            s->newFrame = 0;
            s->discard = 1;
            s->lastPacketLength = kLastPacketUnknown;
        }
        const BYTE* bytes = length != 0 ? buffer + p.Offset : nullptr;
        if (entry->newFrame) {
            BeginNextFrame(t, bytes, length);
        } else {
            AppendPacket(t, bytes, length);
        }
    }
}

// Byte 1 of the frame selects the layout. An unknown kind, or a frame too short for header and
// trailer, leaves the record as it was, so the values of an earlier frame remain.
void ParseFrameHeader(FrameSlot* slot) {
    FrameHeaderRecord* h = slot->header;
    if (h == nullptr || slot->received < kFrameHeaderBytes + kFrameTrailerBytes ||
        slot->fill < kFrameHeaderBytes + kFrameTrailerBytes) {
        return;
    }
    const BYTE* d = slot->data;
    const ULONG n = slot->fill;
    switch (d[1]) {
        case platform::camera::kHeaderKindFull:
            h->level = BigEndian16(d + 2);
            h->load = BigEndian16(d + 4);
            h->extra = BigEndian16(d + 6);
            h->trailer[0] = d[n - 4];
            h->trailer[1] = d[n - 3];
            h->trailer[2] = d[n - 2];
            h->trailer[3] = d[n - 1];
            break;
        case platform::camera::kHeaderKindShort:
            h->level = BigEndian16(d + 2);
            h->load = BigEndian16(d + 4);
            h->trailer[0] = d[n - 4];
            h->trailer[1] = d[n - 3];
            h->trailer[2] = d[n - 2];
            // The short kind takes its fourth trailer value from the header, not from the frame's
            // last byte, and leaves extra unchanged.
            h->trailer[3] = d[7];
            break;
        default:
            break;
    }
}

}  // namespace driver::core
