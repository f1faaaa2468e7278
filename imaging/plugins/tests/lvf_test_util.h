// What the LVF tests share: a growable stream that can fail at a byte, and whole-file write and read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pixfileio/pixfileio.h"

namespace lvf_test {

namespace pfio = platform::pixfileio;

// A stream over a byte vector; writes past failAt (when >= 0) are cut short there.
struct VecStream {
    pfio::StreamProcs procs;
    std::vector<uint8_t> bytes;
    int64_t at = 0;
    int64_t failAt = -1;
    VecStream();
    pfio::StreamProcs* get() { return &procs; }
};

// Another stream passed through, its writes past failAt (when >= 0) cut short there.
struct FailingStream {
    pfio::StreamProcs procs;
    pfio::StreamProcs* inner;
    int64_t at = 0;
    int64_t failAt = -1;
    explicit FailingStream(pfio::StreamProcs* to);
    pfio::StreamProcs* get() { return &procs; }
};

struct Layer {
    int32_t left, top, width, height;
    int32_t opacity = 255;
    int32_t visible = 1;
    std::u16string name;
    std::vector<uint8_t> mask;                 // empty: none
    std::vector<std::vector<uint8_t>> planes;  // top row first, width * bytes per sample per row
};

struct Picture {
    int32_t width = 0, height = 0;
    int32_t bits = 8, planes = 3;  // per sample
    int32_t dpi = 200;
    int32_t quality = 90;
    std::vector<Layer> layers;
    std::vector<std::vector<uint8_t>> flat;  // planes, top row first
};

// Writes the picture as LVF; the first failing step's code, or the close result. The close result
// also goes to *closed (left alone when the image was never created).
int32_t Write(const Picture& pic, pfio::StreamProcs* stream, int32_t* closed = nullptr);
// Reads the file back: canvas, dpi, layers (with masks), flattened image. The first failure's code.
int32_t Read(pfio::StreamProcs* stream, Picture* out, bool layers);

}  // namespace lvf_test
