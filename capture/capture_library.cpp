// The capture library table. Until the library is linked the default answers as a machine without
// capture devices would.
#include "capture/capture_library.h"

namespace capture {

namespace {

const CaptureLibrary kNoDevices{
    [] { return 1; }, [] {}, [] {}, [](CaptureDeviceRecord*, CaptureDeviceRecord*) {}, [] { return 0; },
    [] { return 0; },
};

const CaptureLibrary* current = &kNoDevices;

}  // namespace

const CaptureLibrary& captureLibrary() {
    return *current;
}

void setCaptureLibrary(const CaptureLibrary* library) {
    current = library ? library : &kNoDevices;
}

}  // namespace capture
