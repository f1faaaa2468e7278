// The capture library as the element calls it: one table of operations, bound to the real library by
// default and replaceable by tests. Only the operations the element uses so far are listed.
#pragma once

#include <cstdint>

#include "capture/pix_capture.h"

namespace capture {

struct CaptureLibrary {
    int (*initialize)();
    void (*uninitialize)();
    void (*resetDeviceList)();
    // Fills up to kMaxDevices records of each kind.
    void (*enumerateDevices)(CaptureDeviceRecord* video, CaptureDeviceRecord* audio);
    int (*videoDeviceCount)();
    int (*audioDeviceCount)();
};

// The table in use (never null).
const CaptureLibrary& captureLibrary();
// Replaces the table (null restores the default); for tests and hosts without the library.
void setCaptureLibrary(const CaptureLibrary* library);

}  // namespace capture
