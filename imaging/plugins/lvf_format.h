// The LVF file: header, layer records, name blocks and image chunks, and its unit conversions.
#pragma once

#include <algorithm>
#include <cstdint>

namespace imaging::plugins::lvf {

constexpr char kMagic[4] = {'V', 'L', 'F', 'X'};
constexpr int32_t kVersion = 3;
constexpr int32_t kFormatId = 8;
constexpr int32_t kRecordSize = 48;
constexpr int32_t kChunkSize = 16;
constexpr int32_t kFlagVisible = 2;
constexpr int32_t kMaxSide = 29999;  // canvas and nested image limit
constexpr int32_t kNameLimit = 256;  // a name block of this length or more reads as no name
constexpr int32_t kDefaultDpi = 200;
constexpr int32_t kDefaultQuality = 90;
constexpr int32_t kInfoDpiX = 14001;
constexpr int32_t kInfoDpiY = 14002;

struct Header {
    char magic[4];
    int32_t version;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t dpmX;
    int32_t dpmY;
    int32_t count;
    int32_t reserved32;
    int32_t composite;  // chunk of the flattened image, 0 when none
    int32_t reserved40;
    int32_t reserved44;
};
static_assert(sizeof(Header) == 48);

struct LayerRecord {
    int32_t size;
    int32_t reserved4;
    int32_t name;   // name block, 0 for none
    int32_t flags;  // kFlagVisible
    int32_t x;
    int32_t y;        // from the canvas bottom to the layer bottom
    int32_t opacity;  // percent
    int32_t pixels;
    int32_t mask;  // 0 for none
    int32_t kind;  // nonzero: a layer of the second kind
    int32_t reserved40;
    int32_t reserved44;
};
static_assert(sizeof(LayerRecord) == kRecordSize);

struct NameHead {
    int32_t length;  // bytes including the terminating zero
    int32_t reserved;
};

struct ImageChunk {
    int32_t size;     // kChunkSize
    int32_t storage;  // 1 lossless, 2 lossy
    int32_t reserved8;
    int32_t reserved12;
};
static_assert(sizeof(ImageChunk) == kChunkSize);

// 64-bit arithmetic so that no stored value overflows; results clamp to the int32 range.
inline int32_t clampInt(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
inline int32_t DpiFromDpm(int32_t dpm) {
    return clampInt((int64_t{dpm} * 100 + 1969) / 3937);
}
inline int32_t DpmFromDpi(int32_t dpi) {
    return clampInt((int64_t{dpi} * 3937 + 50) / 100);
}
inline int32_t OpacityFromPercent(int32_t percent) {
    return static_cast<int32_t>(std::clamp<int64_t>((int64_t{percent} * 255 + 50) / 100, 0, 255));
}
inline int32_t PercentFromOpacity(int32_t opacity) {
    return static_cast<int32_t>(std::clamp<int64_t>((int64_t{opacity} * 100 + 127) / 255, 0, 100));
}

}  // namespace imaging::plugins::lvf
