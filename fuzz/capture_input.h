// The input of the capture element's fuzz targets as the driver stand-ins read it (plain functions, so
// the input is process-wide), and a capture library whose property calls answer from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/capture_library.h"
#include "fuzz/fuzz_input.h"

namespace fuzz {

inline Bytes& captureInput() {
    static Bytes in(nullptr, 0);
    return in;
}
inline void startCaptureInput(const uint8_t* data, size_t size) {
    captureInput() = Bytes(data, size);
}
inline uint8_t next() {
    return captureInput().u8();
}
inline void take(void* out, size_t n) {
    captureInput().take(out, n);
}
inline int32_t number() {
    return captureInput().i32();
}

// The platform's library with initialisation stubbed and every property get and set answered by
// `Answer(out, outLength, bytes)` (sets with no byte count).
template <HRESULT (*Answer)(void* out, ULONG outLength, ULONG* bytes)>
capture::CaptureLibrary answeringLibrary() {
    capture::CaptureLibrary l = capture::kGraboraLibrary;
    l.initialize = [] { return 1; };
    l.uninitialize = [] {};
    l.getProperty = [](const GUID*, ULONG, void*, ULONG, void* out, ULONG outLength, ULONG* bytes) {
        return Answer(out, outLength, bytes);
    };
    l.setProperty = [](const GUID*, ULONG, void*, ULONG, void* out, ULONG outLength) {
        return Answer(out, outLength, nullptr);
    };
    return l;
}

}  // namespace fuzz
