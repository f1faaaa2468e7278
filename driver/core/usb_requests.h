// USB requests: synchronous URB submission, pipe reset and abort, descriptors and the configuration.
#pragma once

#include <cstdint>

#include "driver/core/usb_transport.h"
#include "platform/base/types.h"
#include "platform/kernel/irp.h"
#include "platform/usb/urb.h"

namespace driver::core {

// A due time `ms` milliseconds from now, for timers and bounded waits.
inline LARGE_INTEGER RelativeMs(LONGLONG ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10'000;
    return t;
}

// Points the IRP's next stack location at `urb` (internal device control, submit URB).
void SetUrbStackLocation(PIRP irp, PURB urb);

// One URB on a fresh IRP; waits at most 5 s (then cancels and answers STATUS_IO_TIMEOUT). Passive level.
NTSTATUS SubmitUrbSync(PDEVICE_OBJECT target, PURB urb);
// Reset (reset non-zero) or abort of a pipe.
NTSTATUS PipeRequest(PDEVICE_OBJECT target, bool reset, USBD_PIPE_HANDLE pipe);

// Descriptors, configuration and interface 0 with `alternate`; keeps the pipes.
NTSTATUS SelectUsbConfiguration(TransportState* transport, int32_t alternate);

}  // namespace driver::core
