// The image-file library: file streams, the format providers (built-in codecs and loaded plug-ins)
// and the pixIO calls that read and write images through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::pixfileio {

// ---- Result codes the providers report ----
constexpr int32_t kPixIOErrNoMem = -11;
constexpr int32_t kPixIOErrFormat = -60;  // unreadable or unacceptable data, unsupported layout
constexpr int32_t kPixIOErrWrite = -71;   // the stream took fewer bytes than given

// ---- Format ids ----
constexpr int32_t kFormatJpeg = 1;  // the lossy format: quality at SaveOptions + 4
constexpr int32_t kFormatBmp = 2;   // the lossless format
constexpr int32_t kFormatTiff = 3;
constexpr int32_t kFormatGif = 4;
constexpr int32_t kFormatPng = 7;

// ---- Colour models (ColorModelCode) ----
constexpr int32_t kModelPlanar = 1;       // one plane per channel, red first; bits per sample
constexpr int32_t kModelInterleaved = 2;  // blue, green, red (, mask) in one plane; bits per pixel
constexpr int32_t kModelInks = 4;         // four planes of 255 - ink
constexpr int32_t kModelIndexed = 8;      // one plane with a palette
constexpr int32_t kModelGray = 16;        // one plane

// ---- Streams ----
struct StreamProcs;
using StreamReadFn = int32_t (*)(StreamProcs* stream, void* buffer, int32_t count);
using StreamWriteFn = int32_t (*)(StreamProcs* stream, const void* buffer, int32_t count);
// origin 0 from the start, 1 from the current position, 2 from the end; the new absolute position,
// negative on failure.
using StreamSeekFn = int32_t (*)(StreamProcs* stream, int32_t offset, int32_t origin);

// The first bytes of every stream record.
struct StreamProcs {
    StreamReadFn read;
    StreamWriteFn write;
    StreamSeekFn seek;
};
static_assert(offsetof(StreamProcs, read) == 0 && offsetof(StreamProcs, write) == 8 &&
              offsetof(StreamProcs, seek) == 16);

constexpr int32_t kStreamRead = 0x45;   // an existing regular file
constexpr int32_t kStreamWrite = 0x26;  // a private sibling that replaces the file on commit

// ---- Records shared with the plug-ins: integer offsets are fixed, pointers take 8 bytes ----
struct PaletteBlock {
    int32_t count;
    int32_t reserved;
    uint8_t entries[256][4];  // blue, green, red, 0
};
static_assert(sizeof(PaletteBlock) == 1032);

struct PlugInfo {
    int32_t size;
    int32_t version;
    int32_t formatId;
    int32_t capA;
    int32_t capB;
    int32_t writes;  // nonzero: the provider writes files (takes part in extension matching)
    int32_t capC;
    int32_t capD;
    int32_t capE;
    int32_t capF;
    char16_t filter[260];
    char16_t patterns[260];  // "*.jpg;*.jpeg"
};
static_assert(offsetof(PlugInfo, formatId) == 8 && offsetof(PlugInfo, writes) == 20 &&
              offsetof(PlugInfo, capF) == 36 && offsetof(PlugInfo, filter) == 40 &&
              offsetof(PlugInfo, patterns) == 560 && sizeof(PlugInfo) == 1080);

struct ImageInfo {
    int32_t size;
    int32_t formatId;
    int32_t layerCount;
    int32_t layerOrder;
    int32_t word16;
    int32_t colorModel;
    int32_t bits;
    int32_t planes;
    int32_t rowPieces;
    PaletteBlock palette;
    int32_t width;
    int32_t height;
    int32_t reserved;
    int32_t encoding;  // TIFF: the compression code read
};
static_assert(offsetof(ImageInfo, formatId) == 4 && offsetof(ImageInfo, colorModel) == 20 &&
              offsetof(ImageInfo, bits) == 24 && offsetof(ImageInfo, planes) == 28 &&
              offsetof(ImageInfo, rowPieces) == 32 && offsetof(ImageInfo, palette) == 36 &&
              offsetof(ImageInfo, width) == 1068 && offsetof(ImageInfo, height) == 1072 &&
              offsetof(ImageInfo, encoding) == 1080 && sizeof(ImageInfo) == 1084);

constexpr int32_t kRowsTopFirst = 1;
constexpr int32_t kRowsBottomFirst = 2;

struct LayerDesc {
    int32_t size;
    int32_t kind;
    int32_t planes;  // including the mask plane
    int32_t hasMask;
    int32_t hasPalette;
    PaletteBlock palette;
    int32_t left, top, right, bottom;
    int32_t rowBytes;  // bytes a plane row buffer must hold
    int32_t rowOrder;
    int32_t visible;
    int32_t opacity;
    char16_t name[260];
};
static_assert(offsetof(LayerDesc, planes) == 8 && offsetof(LayerDesc, hasMask) == 12 &&
              offsetof(LayerDesc, hasPalette) == 16 && offsetof(LayerDesc, palette) == 20 &&
              offsetof(LayerDesc, left) == 1052 && offsetof(LayerDesc, rowBytes) == 1068 &&
              offsetof(LayerDesc, rowOrder) == 1072 && offsetof(LayerDesc, opacity) == 1080 &&
              offsetof(LayerDesc, name) == 1084 && sizeof(LayerDesc) == 1604);

// The format's own record: quality (format 1) or bits (format 2) at offset 4; TIFF's compression.
struct SaveOptions {
    int32_t size;
    int32_t value;
    int32_t flag;
};

struct CreateInfo {
    int32_t size;
    int32_t formatId;
    int32_t layerCount;
    int32_t colorModel;
    int32_t bits;
    int32_t rowPieces;
    PaletteBlock palette;
    int32_t width;
    int32_t height;
    int32_t planes;
    int32_t pad;
    const SaveOptions* options;
};
static_assert(offsetof(CreateInfo, colorModel) == 12 && offsetof(CreateInfo, palette) == 24 &&
              offsetof(CreateInfo, width) == 1056 && offsetof(CreateInfo, planes) == 1064 &&
              offsetof(CreateInfo, options) == 1072 && sizeof(CreateInfo) == 1080);

struct WriteInfo {
    int32_t size;
    int32_t reserved4;
    int32_t reserved8;
    int32_t flag12;
    int32_t flag16;
    int32_t rowOrder;  // what the writer wants: kRowsTopFirst or kRowsBottomFirst
    int32_t flag24;
    int32_t rowBytes;  // row buffer size wanted
};
static_assert(offsetof(WriteInfo, rowOrder) == 20 && offsetof(WriteInfo, rowBytes) == 28 &&
              sizeof(WriteInfo) == 32);

// ---- Providers: a record of 19 operation slots, then the provider's own state ----
struct PlugStruct;
using InfoItemProc = int32_t (*)(int32_t id, int32_t size, const void* data, intptr_t user);

struct PlugSlots {
    int32_t (*openImage)(PlugStruct*, ImageInfo*);
    int32_t (*slot1)(PlugStruct*);
    int32_t (*enumImageInfo)(PlugStruct*, InfoItemProc, intptr_t);
    int32_t (*slot3)(PlugStruct*);
    int32_t (*startReadImage)(PlugStruct*, LayerDesc*);
    int32_t (*startReadLayer)(PlugStruct*, LayerDesc*);
    int32_t (*readRows)(PlugStruct*, int32_t rows, uint8_t** planes, int32_t stride);
    int32_t (*slot7)(PlugStruct*);
    int32_t (*createImage)(PlugStruct*, const CreateInfo*, WriteInfo*);
    int32_t (*createLayer)(PlugStruct*, const LayerDesc*, WriteInfo*);
    int32_t (*addImageInfo)(PlugStruct*, int32_t id, const void* data, int32_t size);
    int32_t (*slot11)(PlugStruct*);
    int32_t (*startWriteImage)(PlugStruct*);
    int32_t (*startWriteLayer)(PlugStruct*);
    int32_t (*writeRows)(PlugStruct*, int32_t rows, uint8_t** planes, int32_t stride);
    int32_t (*nextLayer)(PlugStruct*);
    int32_t (*close)(PlugStruct*);  // frees the record; a negative result is a failure to finish
    int32_t (*getLastError)(PlugStruct*);
    int32_t (*queryFormat)(int32_t count, int32_t* pairs);
};
static_assert(sizeof(PlugSlots) == 19 * sizeof(void*));

struct PlugStruct {
    PlugSlots slots;
};

// The two exports of a provider: its PlugInfo (min(info->size, 1080) bytes copied, 1), and a record
// for one stream (mode 0 reads and probes first, any other mode writes; formatId 0 or its own).
using GetPlugInfoFn = int32_t (*)(PlugInfo* info);
using GetPlugStructFn = PlugStruct* (*)(StreamProcs* stream, int32_t mode, int32_t formatId);

// ---- The library's calls ----
struct PixIOImage;
using PixIOEnumPlugProc = int32_t (*)(const PlugInfo* info, intptr_t user);

// Loads pixLvf.so and pixFpx.so from this library's own folder (a missing one is skipped); the number
// of plug-ins loaded. Unloading drops them again; 0.
int32_t pixIOLoadPlugsEx(int32_t arg);
int32_t pixIOUnloadPlugs(int32_t arg);
// Built-ins first, then plug-ins in the order loaded, until the callback returns 0.
void pixIOEnumPlugsInfo(PixIOEnumPlugProc callback, intptr_t user);
// Adds an in-process provider after the others; 0 on success, kPixIOErrFormat when its info is bad.
int32_t pixIORegisterProvider(GetPlugInfoFn getInfo, GetPlugStructFn getStruct);
// Removes a provider added by pixIORegisterProvider; 0 when it was there.
int32_t pixIOUnregisterProvider(GetPlugStructFn getStruct);

// A stream over a UTF-16 path or 0: kStreamRead opens a regular file (links followed); kStreamWrite
// refuses a target that exists but is not a writable regular file, and writes a temporary sibling.
StreamProcs* pixIOCreateStdStream(const char16_t* fileName, int32_t mode);
// Renames a written stream's file over its target: 0, or kPixIOErrWrite when writing or renaming failed.
int32_t pixIOCommitStdStream(StreamProcs* stream);
// Closes the stream; an uncommitted written file is deleted. Null is ignored.
void pixIODestroyStdStream(StreamProcs* stream);

// The format id whose signature the stream starts with, 0 when none; the position is restored.
int32_t pixIOProbe(StreamProcs* stream);

// Reading. formatId 0 probes. Null on failure, with the code in *error when error is given.
PixIOImage* pixIOOpenImage(void* context, StreamProcs* stream, ImageInfo* info, int32_t formatId,
                           int32_t* error);
// As pixIOOpenImage, decoding at a reduced size that covers info->width x info->height (JPEG only).
PixIOImage* pixIOOpenThumb(void* context, StreamProcs* stream, ImageInfo* info, int32_t formatId,
                           int32_t* error);
int32_t pixIOEnumImageInfo(PixIOImage* image, InfoItemProc callback, intptr_t user);
int32_t pixIOEnumLayerInfo(PixIOImage* image, InfoItemProc callback, intptr_t user);
// 0 on success, else a negative code.
int32_t pixIOStartReadImage(PixIOImage* image, LayerDesc* desc);
int32_t pixIOStartReadLayer(PixIOImage* image, LayerDesc* desc);
int32_t pixIONextLayer(PixIOImage* image);
// Rows delivered (at most rowCount), row i of plane p at planes[p] + i * rowBytes; <= 0 on failure.
int32_t pixIOReadRows(PixIOImage* image, int32_t rowCount, uint8_t** planes, int32_t rowBytes);
// The provider's last error (0 when none); null gives 0.
int32_t pixIOCloseImage(PixIOImage* image);

// Writing. The (model, bits) pairs the format writes; capacity 0 only counts. Negative for an
// unknown format.
int32_t pixIOGetSaveList(void* context, int32_t formatId, int32_t capacity, int32_t* pairs);
PixIOImage* pixIOCreateImage(void* context, StreamProcs* stream, const CreateInfo* create, WriteInfo* answer,
                             int32_t flags);
int32_t pixIOAddImageInfo(PixIOImage* image, int32_t id, const void* data, int32_t size);
int32_t pixIOCreateLayer(PixIOImage* image, const LayerDesc* desc, WriteInfo* answer);
int32_t pixIOStartWriteLayer(PixIOImage* image);
int32_t pixIOStartWriteImage(PixIOImage* image);
// > 0 on success; a negative rowBytes with pointers to the last rows writes the band bottom up.
int32_t pixIOWriteRows(PixIOImage* image, int32_t rowCount, uint8_t** planes, int32_t rowBytes);

}  // namespace platform::pixfileio
