// The picture the fake title modules hand each other: a 32-bit picture with alpha, rows bottom-up.
#pragma once

#include <cstdint>

struct FakePicture {
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    uint8_t pixels[1];  // height rows of rowBytes, the bottom row first
};
