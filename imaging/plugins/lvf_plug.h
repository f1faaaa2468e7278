// The LVF plug-in's record and the slots its reader and writer implement.
#pragma once

#include <cstdint>
#include <iterator>

#include "imaging/plugins/common/plug_common.h"
#include "imaging/plugins/lvf_format.h"
#include "platform/pixfileio/pixfileio.h"

namespace imaging::plugins::lvf {

namespace pfio = platform::pixfileio;

// The record is at least this large, slots first (ours also keeps each nested image's records).
constexpr size_t kRecordBytes = 2904;

// What is being written and is finished by FinishWrittenImage.
enum class Writing : int32_t { None, Layer, Flat, Done };

// One nested image and the window of the LVF stream it lives in.
struct Nested {
    pfio::PixIOImage* image;
    SubStream* sub;
    pfio::ImageInfo info;
    pfio::LayerDesc desc;    // reading: what the nested reader gave
    pfio::WriteInfo answer;  // writing: what the nested writer asked for
};

struct LvfRecord {
    pfio::PlugStruct base;
    int32_t reading;
    pfio::StreamProcs* stream;
    pfio::ImageInfo info;
    Header header;
    LayerRecord* table;
    int32_t cursor;
    pfio::LayerDesc desc;
    int32_t quality;
    LastError error;
    Nested image;   // pixels, or the high bytes
    Nested second;  // the low bytes, or a mask
    uint8_t* rowBuffer;
    uint8_t* maskBuffer;    // reading: the whole mask of the current layer, in delivery order
    uint8_t* writeBuffer;   // writing: the low bytes or the mask, in the host's row order
    uint8_t* lowBuffer;     // reading: the whole low-byte image, in delivery order
    int32_t rows;           // moved since the last start
    int32_t width, height;  // of the rows being moved
    int32_t hostOrder;      // row order the host was told (writing)
    Writing writing;
    int32_t madeUpMask;
    int32_t dpiX, dpiY;
    int32_t bitsPerPixel;
    int32_t composite;
    int64_t fileSize;
};

inline LvfRecord* Rec(pfio::PlugStruct* p) {
    return reinterpret_cast<LvfRecord*>(p);
}

// Reading
bool ProbeLvf(pfio::StreamProcs* stream);
int32_t OpenImage(pfio::PlugStruct* p, pfio::ImageInfo* info);
int32_t EnumImageInfo(pfio::PlugStruct* p, pfio::InfoItemProc proc, intptr_t user);
int32_t StartReadImage(pfio::PlugStruct* p, pfio::LayerDesc* desc);
int32_t StartReadLayer(pfio::PlugStruct* p, pfio::LayerDesc* desc);
int32_t ReadRows(pfio::PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride);
void ReleaseReadImages(LvfRecord* r);

// Writing
int32_t CreateImage(pfio::PlugStruct* p, const pfio::CreateInfo* create, pfio::WriteInfo* answer);
int32_t CreateLayer(pfio::PlugStruct* p, const pfio::LayerDesc* layer, pfio::WriteInfo* answer);
int32_t AddImageInfo(pfio::PlugStruct* p, int32_t id, const void* data, int32_t size);
int32_t StartWriteLayer(pfio::PlugStruct* p);
int32_t StartWriteImage(pfio::PlugStruct* p);
int32_t WriteRows(pfio::PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride);
// Closes what is being written and completes the file; 0, or the code also kept as the last error.
int32_t FinishWrittenImage(LvfRecord* r);

// A nested image's release: the image (its close result, 0 when none) and its window.
int32_t ReleaseNested(Nested& n);

// Whole transfers on the host's stream.
bool ReadAll(pfio::StreamProcs* s, void* buffer, int32_t count);
bool WriteAll(pfio::StreamProcs* s, const void* buffer, int32_t count);

}  // namespace imaging::plugins::lvf
