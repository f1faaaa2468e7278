// Codec markers in the first kilobyte of a file: four-byte sequences found at any offset, letters in
// either case, digits and the hyphen exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/win32/windef.h"

namespace medialib {

constexpr size_t kFileHeadSize = 1024;

// The markers the sniffers look for, as bit flags.
enum HeadMarker : unsigned {
    kMarkerMjpg = 1,
    kMarkerRdc = 2,
    kMarkerI420 = 4,
    kMarkerLbyr = 8,
    kMarkerDmb1 = 16,
};

// Which of `wanted` occur in `head` starting at offsets 0 .. lastOffset (the scan stops once all
// wanted markers were seen).
unsigned FindHeadMarkers(std::span<const uint8_t> head, size_t lastOffset, unsigned wanted);

int IsRdcMjpgAvi(LPCWSTR path);
int HasMjpgMarker(LPCWSTR path);
int HasI420Marker(LPCWSTR path);
int HasLbyrMarker(LPCWSTR path);
int HasMjpgOrDmb1Marker(LPCWSTR path);

}  // namespace medialib
