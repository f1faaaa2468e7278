// The pixIO calls: find the provider for a stream, then drive its slots in the calling order.
#include <algorithm>
#include <new>

#include "platform/pixfileio/codec.h"
#include "platform/pixfileio/registry.h"

namespace platform::pixfileio {

// Drives a provider's record through its table of slots. Opening and creating pick a provider from
// the registry and wrap its record in this struct; the later calls forward to one slot each, and
// pixIOCloseImage closes the record and deletes the wrapper. The slots for starting and stepping
// return non-zero for success, which is turned here into 0 or a negative code. The last such
// failure stays in lastError, so that closing can still report it.
struct PixIOImage {
    PlugStruct* record;
    int32_t lastError;
};

namespace {

// A slot that failed without a negative code of its own counts as a format error, so a failure
// never comes out as 0.
int32_t codeOf(PixIOImage* image) {
    const PlugSlots& s = image->record->slots;
    const int32_t code = s.getLastError ? s.getLastError(image->record) : 0;
    return code < 0 ? code : kPixIOErrFormat;
}

// 0 when the slot exists and succeeded, else the provider's code.
template <typename Fn, typename... Args>
int32_t step(PixIOImage* image, Fn PlugSlots::*slot, Args... args) {
    if (!image) return kPixIOErrFormat;
    Fn fn = image->record->slots.*slot;
    if (!fn) return kPixIOErrFormat;
    // Success does not clear lastError: an earlier failure still shows when the image is closed.
    if (fn(image->record, args...) != 0) return 0;
    image->lastError = codeOf(image);
    return image->lastError;
}

// The record of the first provider that takes the stream; a failed open is closed and the next tried.
PixIOImage* open(StreamProcs* stream, ImageInfo* info, int32_t formatId, int32_t* error, bool thumb) {
    int32_t code = kPixIOErrFormat;
    if (stream && info) {
        // info carries the request in and the description out, so the caller's values are saved
        // and put back before a provider's open sees them.
        const ImageInfo wanted = *info;
        for (const Provider& p : Registry::instance().providers()) {
            // Format 0 lets any provider try. One that returns no record passes the stream on; the
            // first record made settles the outcome.
            if (formatId != 0 && p.info.formatId != formatId) continue;
            PlugStruct* record = p.getStruct(stream, 0, formatId);
            if (!record) continue;
            *info = wanted;
            info->size = sizeof(ImageInfo);
            const bool ok = thumb ? OpenThumb(record, info)
                                  : record->slots.openImage && record->slots.openImage(record, info) != 0;
            if (ok) {
                // With nothrow, a failed allocation still reaches the close below instead of
                // leaving the record open.
                auto* image = new (std::nothrow) PixIOImage{record, 0};
                if (image) return image;
                code = kPixIOErrNoMem;
            } else if (record->slots.getLastError && record->slots.getLastError(record) < 0) {
                code = record->slots.getLastError(record);
            }
            // The error code is fetched before this, as the record cannot be asked once it is
            // closed.
            if (record->slots.close) record->slots.close(record);
            // A file its own provider refused is not offered to the others.
            break;
        }
    }
    // Written on failure only; a successful open leaves *error untouched.
    if (error) *error = code;
    return nullptr;
}

// The stream a record for a save list is made over: it moves nothing.
int32_t nullRead(StreamProcs*, void*, int32_t) {
    return 0;
}
int32_t nullWrite(StreamProcs*, const void*, int32_t) {
    return 0;
}
int32_t nullSeek(StreamProcs*, int32_t, int32_t) {
    return -1;
}

}  // namespace

int32_t pixIOProbe(StreamProcs* stream) {
    if (!stream) return 0;
    uint8_t head[kProbeBytes] = {};
    const int32_t n = PeekHead(stream, head, kProbeBytes);
    // A failed peek gives an empty head, not a huge size from a negative count. The first format
    // that matches wins.
    const std::span<const uint8_t> bytes(head, static_cast<size_t>(std::max(n, 0)));
    for (const BuiltinFormat* f : BuiltinFormats()) {
        if (f->matches(bytes)) return f->formatId;
    }
    return 0;
}

PixIOImage* pixIOOpenImage(void*, StreamProcs* stream, ImageInfo* info, int32_t formatId, int32_t* error) {
    return open(stream, info, formatId, error, false);
}

PixIOImage* pixIOOpenThumb(void*, StreamProcs* stream, ImageInfo* info, int32_t formatId, int32_t* error) {
    return open(stream, info, formatId, error, true);
}

// A provider without this slot simply has no items, so the callback is not called and the result
// is still 0.
int32_t pixIOEnumImageInfo(PixIOImage* image, InfoItemProc callback, intptr_t user) {
    if (!image || !callback) return kPixIOErrFormat;
    if (image->record->slots.enumImageInfo) image->record->slots.enumImageInfo(image->record, callback, user);
    return 0;
}

int32_t pixIOEnumLayerInfo(PixIOImage* image, InfoItemProc callback, intptr_t) {
    // No provider has per-layer items.
    return image && callback ? 0 : kPixIOErrFormat;
}

// The size is filled in here, so callers need not set it themselves.
int32_t pixIOStartReadImage(PixIOImage* image, LayerDesc* desc) {
    if (desc) desc->size = sizeof(LayerDesc);
    return step(image, &PlugSlots::startReadImage, desc);
}

int32_t pixIOStartReadLayer(PixIOImage* image, LayerDesc* desc) {
    if (desc) desc->size = sizeof(LayerDesc);
    return step(image, &PlugSlots::startReadLayer, desc);
}

int32_t pixIONextLayer(PixIOImage* image) {
    return step(image, &PlugSlots::nextLayer);
}

int32_t pixIOReadRows(PixIOImage* image, int32_t rowCount, uint8_t** planes, int32_t rowBytes) {
    if (!image || !image->record->slots.readRows || !planes || rowCount <= 0) return kPixIOErrFormat;
    const int32_t n = image->record->slots.readRows(image->record, rowCount, planes, rowBytes);
    // Capped so that a caller counting rows cannot run past its own buffers. Fewer rows than asked
    // is still success, and the caller asks again for the rest; zero rows becomes an error code.
    if (n > 0) return std::min(n, rowCount);
    image->lastError = codeOf(image);
    return image->lastError;
}

// The provider's own code comes first, then lastError, then a negative result of the close. With
// both codes 0 and a close that gives -3, the answer is -3. The image pointer is dead afterwards,
// whatever the result.
int32_t pixIOCloseImage(PixIOImage* image) {
    if (!image) return 0;
    PlugStruct* record = image->record;
    int32_t code = record->slots.getLastError ? record->slots.getLastError(record) : image->lastError;
    if (code >= 0) code = image->lastError;
    if (record->slots.close) {
        // A negative result is a file that could not be finished.
        const int32_t finished = record->slots.close(record);
        if (finished < 0 && code == 0) code = finished;
    }
    delete image;
    return code;
}

int32_t pixIOGetSaveList(void*, int32_t formatId, int32_t capacity, int32_t* pairs) {
    for (const Provider& p : Registry::instance().providers()) {
        if (p.info.formatId != formatId || !p.info.writes) continue;
        // The list comes from the slot table of a record for writing that never writes.
        StreamProcs none{nullRead, nullWrite, nullSeek};
        // The record works over a stream on this stack frame, so it has to be closed before the
        // function returns.
        PlugStruct* record = p.getStruct(&none, 1, formatId);
        if (!record) return kPixIOErrFormat;
        // Without a usable array the capacity is passed as 0, so the slot is told there is no room
        // for pairs.
        const int32_t n = record->slots.queryFormat
                              ? record->slots.queryFormat(capacity > 0 && pairs ? capacity : 0, pairs)
                              : 0;
        if (record->slots.close) record->slots.close(record);
        return n;
    }
    return kPixIOErrFormat;
}

PixIOImage* pixIOCreateImage(void*, StreamProcs* stream, const CreateInfo* create, WriteInfo* answer,
                             int32_t) {
    if (!stream || !create || !answer) return nullptr;
    for (const Provider& p : Registry::instance().providers()) {
        // Unlike opening, creating needs an exact format: 0 is no wildcard here.
        if (p.info.formatId != create->formatId || !p.info.writes) continue;
        PlugStruct* record = p.getStruct(stream, 1, create->formatId);
        if (!record) return nullptr;
        answer->size = sizeof(WriteInfo);
        // A refused request and a failed allocation both end in closing the record and a null
        // result, with no code for the caller.
        if (record->slots.createImage && record->slots.createImage(record, create, answer) != 0) {
            auto* image = new (std::nothrow) PixIOImage{record, 0};
            if (image) return image;
        }
        if (record->slots.close) record->slots.close(record);
        return nullptr;
    }
    return nullptr;
}

int32_t pixIOAddImageInfo(PixIOImage* image, int32_t id, const void* data, int32_t size) {
    if (!image) return kPixIOErrFormat;
    // An item the format cannot hold is not an error of the image.
    if (image->record->slots.addImageInfo) image->record->slots.addImageInfo(image->record, id, data, size);
    return 0;
}

int32_t pixIOCreateLayer(PixIOImage* image, const LayerDesc* desc, WriteInfo* answer) {
    return step(image, &PlugSlots::createLayer, desc, answer);
}

int32_t pixIOStartWriteLayer(PixIOImage* image) {
    return step(image, &PlugSlots::startWriteLayer);
}

int32_t pixIOStartWriteImage(PixIOImage* image) {
    return step(image, &PlugSlots::startWriteImage);
}

int32_t pixIOWriteRows(PixIOImage* image, int32_t rowCount, uint8_t** planes, int32_t rowBytes) {
    if (!image || !image->record->slots.writeRows || !planes || rowCount <= 0) return kPixIOErrFormat;
    // Writing is all or nothing: any positive answer counts as all rows taken, whereas reading
    // reports how many arrived.
    if (image->record->slots.writeRows(image->record, rowCount, planes, rowBytes) > 0) return rowCount;
    image->lastError = codeOf(image);
    return image->lastError;
}

}  // namespace platform::pixfileio
