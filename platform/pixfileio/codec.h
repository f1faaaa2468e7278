// The built-in formats' side of the slot table: a codec object behind a provider record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/pixfileio/pixfileio.h"

namespace platform::pixfileio {

// One file in one direction. Each call returns false (or 0 rows) on failure with lastError set.
class Codec {
  public:
    explicit Codec(StreamProcs* stream) : stream_(stream) {}
    virtual ~Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // info->width and height hold the wanted box when `thumb` is set.
    virtual bool open(ImageInfo* info, bool thumb) = 0;
    virtual bool startRead(LayerDesc* desc) = 0;
    virtual int32_t readRows(int32_t rows, uint8_t** planes, int32_t stride) = 0;
    virtual bool create(const CreateInfo* create, WriteInfo* answer) = 0;
    virtual bool startWrite() = 0;
    virtual int32_t writeRows(int32_t rows, uint8_t** planes, int32_t stride) = 0;
    // Ends a written file; false when it could not be finished.
    virtual bool finish() { return true; }

    int32_t lastError() const { return lastError_; }

  protected:
    bool fail(int32_t code) {
        lastError_ = code;
        return false;
    }
    StreamProcs* stream_;
    int32_t lastError_ = 0;
};

// A built-in format: its info, the first bytes that identify it, its codec and its save list.
struct BuiltinFormat {
    int32_t formatId;
    const char* filter;
    const char* patterns;
    bool (*matches)(std::span<const uint8_t> head);
    std::unique_ptr<Codec> (*make)(StreamProcs* stream);
    std::span<const int32_t> saveList;  // (model, bits) pairs
};

// The bytes the probe reads from the start of a stream.
constexpr int32_t kProbeBytes = 16;

// The built-in formats, in probing order.
std::span<const BuiltinFormat* const> BuiltinFormats();
extern const BuiltinFormat kJpegFormat;
extern const BuiltinFormat kPngFormat;
extern const BuiltinFormat kBmpFormat;
extern const BuiltinFormat kGifFormat;
extern const BuiltinFormat kTiffFormat;

// Reads the first bytes and puts the position back; the bytes read.
int32_t PeekHead(StreamProcs* stream, uint8_t* head, int32_t count);
// The thumbnail open of a built-in record (the slot table has none): false when the format has none.
bool OpenThumb(PlugStruct* record, ImageInfo* info);
// Whether the record is one of the built-ins'.
bool IsBuiltin(const PlugStruct* record);

// Whole transfers over a stream; false when the stream moved fewer bytes.
bool ReadExact(StreamProcs* stream, void* buffer, int32_t count);
bool WriteExact(StreamProcs* stream, const void* buffer, int32_t count);

// A plane row pointer for row `i` of a band.
inline uint8_t* RowOf(uint8_t* plane, int32_t i, int32_t stride) {
    return plane + static_cast<std::ptrdiff_t>(i) * stride;
}

}  // namespace platform::pixfileio
