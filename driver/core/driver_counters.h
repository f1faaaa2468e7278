// Driver counters: every packet, frame and band the driver dropped or found damaged, as the one record
// user mode reads through the private diagnostic property item.
#pragma once

#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/types.h"

namespace driver::core {

// The driver's private diagnostic set (get only).
inline constexpr GUID PROPSETID_KVDIAG{
    0x6B1F0C3A, 0x52D4, 0x4E8B, {0x9A, 0x61, 0x3C, 0x0E, 0x7D, 0x25, 0xB4, 0x90}};
enum KSPROPERTY_KVDIAG : ULONG {
    KSPROPERTY_KVDIAG_COUNTERS = 0,  // a DriverCounters record
};

// Counts since the device was added; read while streaming they are approximate.
struct DriverCounters {
    // Transport and frame assembly.
    LONGLONG transfers;         // transfer completions
    LONGLONG packetErrors;      // packets with an error status, or described outside their transfer
    LONGLONG framesQueued;      // frames handed to the pipeline
    LONGLONG framesWrongSize;   // finished with a byte count other than expected
    LONGLONG framesOverlong;    // a packet would have run past the expected size
    LONGLONG framesBusySlot;    // the next ring slot was still being processed
    LONGLONG framesDiscarded;   // came while the transport was not active
    LONGLONG workItemFailures;  // a frame could not be queued (no work item)
    // Frame pipeline.
    LONGLONG framesDelivered;   // pictures written into the application's buffers
    LONGLONG framesNoBuffer;    // dropped: no buffer queued
    LONGLONG framesTooLarge;    // dropped: the outputs would not fit the staging buffer
    LONGLONG framesFailed;      // processing failed; the buffers went back empty
    LONGLONG outputsDiscarded;  // module outputs beyond the buffers that hold them
    // Decoder of compressed frames.
    LONGLONG bandsDecoded;  // bands decoded, damaged ones included
    LONGLONG bandsDamaged;  // bands cut short or impossible; their pixels stay as they were
    LONGLONG bandsMissing;  // bands beyond the end of a short frame
};
static_assert(sizeof(DriverCounters) == 16 * sizeof(LONGLONG));

// Name, place and meaning of each counter, in record order (for programs that print them).
struct CounterName {
    const char* name;
    size_t offset;
    const char* meaning;
};
inline constexpr CounterName kCounterNames[] = {
    {"transport.transfers", offsetof(DriverCounters, transfers), "transfer completions"},
    {"transport.packet-errors", offsetof(DriverCounters, packetErrors), "packets with an error status"},
    {"transport.frames-queued", offsetof(DriverCounters, framesQueued), "frames handed to the pipeline"},
    {"transport.frames-wrong-size", offsetof(DriverCounters, framesWrongSize),
     "frames dropped: finished with a byte count other than expected"},
    {"transport.frames-overlong", offsetof(DriverCounters, framesOverlong),
     "frames dropped: more bytes than the expected size"},
    {"transport.frames-busy-slot", offsetof(DriverCounters, framesBusySlot),
     "frames dropped: the next ring slot was still being processed"},
    {"transport.frames-discarded", offsetof(DriverCounters, framesDiscarded),
     "frames dropped: came while the transport was paused"},
    {"transport.work-item-failures", offsetof(DriverCounters, workItemFailures),
     "frames dropped: no work item to process them"},
    {"pipeline.frames-delivered", offsetof(DriverCounters, framesDelivered),
     "pictures written into the application's buffers"},
    {"pipeline.frames-no-buffer", offsetof(DriverCounters, framesNoBuffer),
     "frames dropped: no buffer queued"},
    {"pipeline.frames-too-large", offsetof(DriverCounters, framesTooLarge),
     "frames dropped: the outputs would not fit the staging buffer"},
    {"pipeline.frames-failed", offsetof(DriverCounters, framesFailed),
     "frames dropped: processing failed, buffers returned empty"},
    {"pipeline.outputs-discarded", offsetof(DriverCounters, outputsDiscarded),
     "module outputs beyond the buffers that hold them"},
    {"decoder.bands-decoded", offsetof(DriverCounters, bandsDecoded),
     "compressed bands decoded, damaged ones included"},
    {"decoder.bands-damaged", offsetof(DriverCounters, bandsDamaged),
     "compressed bands damaged; their pixels kept the previous picture"},
    {"decoder.bands-missing", offsetof(DriverCounters, bandsMissing),
     "compressed bands missing at the end of a short frame"},
};
static_assert(std::size(kCounterNames) * sizeof(LONGLONG) == sizeof(DriverCounters), "one name per counter");

}  // namespace driver::core
