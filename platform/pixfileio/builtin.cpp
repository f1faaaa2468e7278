// The built-in formats as providers: the slot table of a record forwards to its codec.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/pixfileio/codec.h"
#include "platform/pixfileio/registry.h"

namespace platform::pixfileio {
namespace {

// Wraps a codec in a provider record whose slot functions cast the record back and forward each
// call to it. The templates are instantiated once per format, which gives each its own info and
// factory functions without a lookup at run time. The factory probes the stream when reading,
// creates the codec and fills the slot table; the record owns the codec until the close slot
// deletes both. Small stream helpers shared with the codecs follow at the end.
struct BuiltinRecord {
    PlugStruct base;
    const BuiltinFormat* format;
    std::unique_ptr<Codec> codec;
    bool reading;
};

// The cast depends on base being the first member of the record; moving it would break the slots
// that come through here.
Codec& codecOf(PlugStruct* p) {
    return *reinterpret_cast<BuiltinRecord*>(p)->codec;
}

int32_t slotOpen(PlugStruct* p, ImageInfo* info) {
    return codecOf(p).open(info, false) ? 1 : 0;
}
int32_t slotEnumInfo(PlugStruct*, InfoItemProc, intptr_t) {
    // Reports success without calling the item procedure: there are no items to list.
    return 1;
}
int32_t slotStartRead(PlugStruct* p, LayerDesc* desc) {
    return codecOf(p).startRead(desc) ? 1 : 0;
}
int32_t slotReadRows(PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    return codecOf(p).readRows(rows, planes, stride);
}
int32_t slotCreate(PlugStruct* p, const CreateInfo* create, WriteInfo* answer) {
    return codecOf(p).create(create, answer) ? 1 : 0;
}
int32_t slotAddInfo(PlugStruct*, int32_t, const void*, int32_t) {
    return 0;
}
int32_t slotStartWrite(PlugStruct* p) {
    return codecOf(p).startWrite() ? 1 : 0;
}
int32_t slotWriteRows(PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    return codecOf(p).writeRows(rows, planes, stride);
}
int32_t slotClose(PlugStruct* p) {
    auto* r = reinterpret_cast<BuiltinRecord*>(p);
    int32_t result = 0;
    // A written file is completed here, so its last errors surface in the result, where 0 means
    // success. The code is fetched before the delete, and the record is gone afterwards whatever
    // the result.
    if (!r->reading && !r->codec->finish())
        result = r->codec->lastError() ? r->codec->lastError() : kPixIOErrWrite;
    delete r;
    return result;
}
int32_t slotLastError(PlugStruct* p) {
    return codecOf(p).lastError();
}

template <const BuiltinFormat& F>
int32_t queryFormat(int32_t count, int32_t* pairs) {
    const auto n = static_cast<int32_t>(F.saveList.size() / 2);
    // Returns the full number of pairs however few are copied: for BMP a count of 2 copies four
    // integers and still returns 3, so a caller can ask for the size first.
    if (count > 0 && pairs) std::copy_n(F.saveList.data(), std::min(count, n) * 2, pairs);
    return n;
}

template <const BuiltinFormat& F>
int32_t getPlugInfo(PlugInfo* info) {
    if (!info) return 0;
    PlugInfo full{};
    full.size = sizeof(PlugInfo);
    full.version = 1;
    full.formatId = F.formatId;
    full.capB = 1;
    full.writes = F.saveList.empty() ? 0 : 1;
    full.capD = 1;
    for (size_t i = 0; F.filter[i] && i < 259; ++i) full.filter[i] = static_cast<char16_t>(F.filter[i]);
    for (size_t i = 0; F.patterns[i] && i < 259; ++i) full.patterns[i] = static_cast<char16_t>(F.patterns[i]);
    // Copies no more than the size the caller set in its record, so a shorter one gets the leading
    // fields.
    const size_t n = std::min<size_t>(info->size > 0 ? static_cast<size_t>(info->size) : 0, sizeof(PlugInfo));
    std::memcpy(info, &full, n);
    return 1;
}

template <const BuiltinFormat& F>
PlugStruct* getPlugStruct(StreamProcs* stream, int32_t mode, int32_t formatId) {
    // A format id of 0 accepts any format and leaves the choice to the probe below.
    if (!stream || (formatId != 0 && formatId != F.formatId)) return nullptr;
    // Mode 0 is reading; a file about to be written has no bytes to recognise.
    if (mode == 0) {
        uint8_t head[kProbeBytes] = {};
        const int32_t n = PeekHead(stream, head, kProbeBytes);
        // A failed read may give a negative count, which must become an empty span rather than a
        // huge size.
        if (!F.matches(std::span<const uint8_t>(head, static_cast<size_t>(std::max(n, 0))))) return nullptr;
    }
    auto* r = new (std::nothrow) BuiltinRecord{};
    if (!r) return nullptr;
    r->codec = F.make(stream);
    if (!r->codec) {
        delete r;
        return nullptr;
    }
    r->format = &F;
    r->reading = mode == 0;
    PlugSlots& s = r->base.slots;
    s.openImage = slotOpen;
    s.enumImageInfo = slotEnumInfo;
    s.startReadImage = slotStartRead;
    s.readRows = slotReadRows;
    s.createImage = slotCreate;
    s.addImageInfo = slotAddInfo;
    s.startWriteImage = slotStartWrite;
    s.writeRows = slotWriteRows;
    s.close = slotClose;
    s.getLastError = slotLastError;
    s.queryFormat = queryFormat<F>;
    return &r->base;
}

}  // namespace

void RegisterBuiltins(Registry& registry) {
    registry.addBuiltin(getPlugInfo<kJpegFormat>, getPlugStruct<kJpegFormat>);
    registry.addBuiltin(getPlugInfo<kBmpFormat>, getPlugStruct<kBmpFormat>);
    registry.addBuiltin(getPlugInfo<kGifFormat>, getPlugStruct<kGifFormat>);
    registry.addBuiltin(getPlugInfo<kPngFormat>, getPlugStruct<kPngFormat>);
    registry.addBuiltin(getPlugInfo<kTiffFormat>, getPlugStruct<kTiffFormat>);
}

bool IsBuiltin(const PlugStruct* record) {
    // getPlugStruct puts this one function into the records it makes, so its address identifies
    // them.
    return record && record->slots.openImage == slotOpen;
}

bool OpenThumb(PlugStruct* record, ImageInfo* info) {
    // The test has to come first, since codecOf casts the record without checking it.
    return IsBuiltin(record) && codecOf(record).open(info, true);
}

int32_t PeekHead(StreamProcs* stream, uint8_t* head, int32_t count) {
    const int32_t at = stream->seek(stream, 0, 1);
    if (at < 0 || stream->seek(stream, 0, 0) != 0) return 0;
    const int32_t n = stream->read(stream, head, count);
    // Restored even when the read failed, so the next probe or the codec starts from the same
    // position.
    stream->seek(stream, at, 0);
    return n;
}

bool ReadExact(StreamProcs* stream, void* buffer, int32_t count) {
    // One read call is made, so a stream that delivers in pieces counts as failed.
    return stream->read(stream, buffer, count) == count;
}

bool WriteExact(StreamProcs* stream, const void* buffer, int32_t count) {
    return stream->write(stream, buffer, count) == count;
}

std::span<const BuiltinFormat* const> BuiltinFormats() {
    // RegisterBuiltins adds the formats in this same order; keep the two in step.
    static const BuiltinFormat* const kAll[] = {&kJpegFormat, &kBmpFormat, &kGifFormat, &kPngFormat,
                                                &kTiffFormat};
    return kAll;
}

}  // namespace platform::pixfileio
