// Room security from the capture host: the status word and the kept still picture, read through the
// effect property items, and the picture written as a PNG.
#pragma once

#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"

namespace tools::capture {

struct SecurityStatus {
    bool motion = false;          // motion in the current picture: the alarm status
    bool pictureWaiting = false;  // a still picture waits to be fetched
};

NTSTATUS ReadSecurityStatus(HANDLE filter, SecurityStatus* out);
// Whether room security runs (the driver switches it off beside some other effects).
bool SecurityEnabled(HANDLE filter);

// The kept still picture as B, G, R, 0 pixels, read chunk by chunk; the chunk order and the total are
// checked. Fails (with a message) when no picture waits.
NTSTATUS ReadSecurityPicture(HANDLE filter, std::vector<BYTE>* bgrx, int* width, int* height,
                             std::string* error);

// Writes B, G, R, 0 pixels as an 8-bit RGB PNG; false with a message when it fails.
bool WriteBgrxPng(const std::string& path, const std::vector<BYTE>& bgrx, int width, int height,
                  std::string* error);

}  // namespace tools::capture
