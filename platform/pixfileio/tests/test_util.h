// What the pixfileio tests share: paths, whole files, and reading or writing a whole image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pixfileio/pixfileio.h"

namespace pixfileio_test {

std::u16string U16(const std::string& s);
std::string Slurp(const std::string& path);
void Spit(const std::string& path, const std::string& bytes);
// Names of the files in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder);

// A decoded image: its info, layer description and planes (each height rows of desc.rowBytes).
struct Decoded {
    platform::pixfileio::ImageInfo info{};
    platform::pixfileio::LayerDesc desc{};
    std::vector<std::vector<uint8_t>> planes;
    int32_t rowsRead = 0;
    int32_t openError = 0;
    int32_t closeError = 0;
};
// Opens (or opens as a thumbnail for box > 0) and reads every row in bands of the given sizes, cycling.
Decoded ReadAll(const std::string& path, const std::vector<int32_t>& bands = {1 << 30}, int32_t boxW = 0,
                int32_t boxH = 0);

// Writes one plane of rows (top row first in `pixels`); the close result, or the failing step's code.
int32_t WriteImage(const std::string& path, int32_t format, int32_t model, int32_t bits, int32_t width,
                   int32_t height, const std::vector<uint8_t>& pixels, int32_t rowBytes, int32_t quality = 0,
                   bool bottomUp = false, bool commit = true);

// Runs /usr/bin/python3 with the script; its standard output, status in *status.
std::string Python(const std::string& script, int* status = nullptr);

}  // namespace pixfileio_test
