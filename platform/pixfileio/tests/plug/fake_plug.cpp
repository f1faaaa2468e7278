// A plug-in for the loader tests: format 8, it takes streams that start with "FAKE" and reads the
// four bytes after it as a 2 x 2 grey image.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/pixfileio/pixfileio.h"

using namespace platform::pixfileio;

namespace {

// Offers a small image format through two exported functions: GetPlugInfo describes it, and
// GetPlugStruct checks the stream's first four bytes and hands out a new record whose slots point
// at the functions here. The host holds only a pointer to the record's base, which fakeRead and
// fakeClose cast back to the whole record, so base has to stay the first member. The stream is
// borrowed, not owned: reads go through it until fakeClose deletes the record.
struct FakeRecord {
    PlugStruct base;
    StreamProcs* stream;
    int32_t next;
};

int32_t fakeOpen(PlugStruct*, ImageInfo* info) {
    info->formatId = 8;
    info->colorModel = kModelGray;
    info->bits = 8;
    info->planes = 1;
    info->width = info->height = 2;
    return 1;
}

int32_t fakeStart(PlugStruct*, LayerDesc* desc) {
    desc->kind = 1;
    desc->planes = 1;
    desc->right = desc->bottom = 2;
    desc->rowBytes = 2;
    desc->rowOrder = kRowsTopFirst;
    return 1;
}

int32_t fakeRead(PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    auto* r = reinterpret_cast<FakeRecord*>(p);
    const int32_t n = std::min(rows, 2 - r->next);
    for (int32_t i = 0; i < n; ++i, ++r->next) {
        // Row r starts at byte 4 + 2 * r, so row 1 is bytes 6 and 7; seeking per row makes the
        // position left by other calls irrelevant.
        r->stream->seek(r->stream, 4 + 2 * r->next, 0);
        if (r->stream->read(r->stream, planes[0] + static_cast<std::ptrdiff_t>(i) * stride, 2) != 2) return 0;
    }
    return n;
}

int32_t fakeClose(PlugStruct* p) {
    delete reinterpret_cast<FakeRecord*>(p);
    return 0;
}

int32_t fakeError(PlugStruct*) {
    return 0;
}

int32_t fakeQuery(int32_t, int32_t*) {
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetPlugInfo(PlugInfo* info) {
    PlugInfo full{};
    full.size = sizeof(full);
    full.version = 1;
    full.formatId = 8;
    full.writes = 1;
    const char16_t pattern[] = u"*.LVF";
    std::memcpy(full.patterns, pattern, sizeof(pattern));
    // The caller sets info->size beforehand, and a smaller size than this struct receives just the
    // leading fields.
    std::memcpy(info, &full, std::min<size_t>(static_cast<size_t>(info->size), sizeof(full)));
    return 1;
}

extern "C" __attribute__((visibility("default"))) PlugStruct* GetPlugStruct(StreamProcs* stream, int32_t mode,
                                                                            int32_t formatId) {
    if (!stream || mode != 0 || (formatId != 0 && formatId != 8)) return nullptr;
    char head[4] = {};
    stream->seek(stream, 0, 0);
    if (stream->read(stream, head, 4) != 4 || std::memcmp(head, "FAKE", 4) != 0) return nullptr;
    // The braces zero the record, so next starts at row 0 and slots not set below stay null.
    auto* r = new (std::nothrow) FakeRecord{};
    if (!r) return nullptr;
    r->base.slots.openImage = fakeOpen;
    r->base.slots.startReadImage = fakeStart;
    r->base.slots.readRows = fakeRead;
    r->base.slots.close = fakeClose;
    r->base.slots.getLastError = fakeError;
    r->base.slots.queryFormat = fakeQuery;
    r->stream = stream;
    return &r->base;
}
