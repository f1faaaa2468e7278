// Frame assembly: isochronous packets cut into frames in the ring's slots, and each frame's header values.
#pragma once

#include "driver/core/usb_transport.h"
#include "platform/base/types.h"
#include "platform/usb/urb.h"

namespace driver::core {

// Bytes of one camera frame for the transport's camera mode (0-size for an unknown camera size index).
ULONG ExpectedFrameSize(const TransportState* transport);

// Reached from the transfer completion; public for tests and the fuzzer. Runs at dispatch level under
// completionLock. A finished frame is handed on through QueueFrameWork.
void AssemblePackets(TransportState* transport, const BYTE* buffer, ULONG bufferSize,
                     const USBD_ISO_PACKET_DESCRIPTOR* packets, ULONG packetCount);
// Header and trailer values of the frame a slot holds into its FrameHeaderRecord.
void ParseFrameHeader(FrameSlot* slot);

}  // namespace driver::core
