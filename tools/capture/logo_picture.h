// Logo pictures of the capture host: PNG or JPEG files read as B, G, R, A pixels, and written as PNG.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace tools::capture {

struct LogoPicture {
    int width = 0;
    int height = 0;
    std::vector<BYTE> bgra;  // width x height pixels, alpha 255 where the file has none
};

// Sizes the driver keeps.
inline constexpr int kLogoMinSide = 8;
inline constexpr int kLogoMaxWidth = 640;
inline constexpr int kLogoMaxHeight = 480;

// Reads a PNG (any colour type; transparency becomes alpha) or a baseline JPEG, told apart by the
// signature. False with a message for other files, damaged files, or sizes the driver does not keep.
bool LoadLogoPicture(const std::string& path, LogoPicture* out, std::string* error);

// Writes B, G, R, A pixels as an 8-bit RGBA PNG; false with a message.
bool WriteLogoPng(const std::string& path, const LogoPicture& picture, std::string* error);

}  // namespace tools::capture
