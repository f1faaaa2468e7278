// The LVF plug-in's exports: its PlugInfo, a record per file, and the slots every direction shares.
#include "imaging/plugins/lvf_plug.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace imaging::plugins::lvf {

namespace {

// Describes the format to the host and creates one LvfRecord per open file, whose slot table leads
// to the reader and writer functions. GetPlugStruct probes the stream when reading; NextLayer then
// finishes the current layer and advances the cursor, and Close releases everything. The slots
// share the record and its last error.
constexpr pfio::PlugInfo MakeInfo() {
    pfio::PlugInfo info{};
    info.size = sizeof(pfio::PlugInfo);
    info.version = 1;
    info.formatId = kFormatId;
    info.capA = 1;
    info.capB = 1;
    info.writes = 1;
    info.capC = 1;
    info.capD = 1;
    info.capE = 2;
    info.capF = 2;
    const char16_t filter[] = u"LVF(*.LVF)";
    const char16_t pattern[] = u"*.LVF";
    // sizeof divided by 2 counts the terminating zero, so it is copied too.
    for (size_t i = 0; i < sizeof(filter) / 2; ++i) info.filter[i] = filter[i];
    for (size_t i = 0; i < sizeof(pattern) / 2; ++i) info.patterns[i] = pattern[i];
    return info;
}
constexpr pfio::PlugInfo kInfo = MakeInfo();

constexpr int32_t kWritePairs[] = {pfio::kModelPlanar, 16, pfio::kModelPlanar, 8,
                                   pfio::kModelGray,   16, pfio::kModelGray,   8};

int32_t QueryFormat(int32_t count, int32_t* pairs) {
    const int32_t have = static_cast<int32_t>(std::size(kWritePairs) / 2);
    if (count > 0 && pairs) {
        // Copies no more pairs than the caller has room for, yet returns the full count of 4, so a
        // call with count 0 can ask for the size.
        std::memcpy(pairs, kWritePairs, static_cast<size_t>(std::min(count, have)) * 2 * sizeof(int32_t));
    }
    return have;
}

int32_t GetLastError(pfio::PlugStruct* p) {
    return Rec(p)->error.get();
}

int32_t NextLayer(pfio::PlugStruct* p) {
    LvfRecord* r = Rec(p);
    if (r->reading) {
        ReleaseReadImages(r);
    } else if (r->writing == Writing::Layer && FinishWrittenImage(r) != 0) {
        // The cursor stays where it is when the layer could not be completed.
        return 0;
    }
    ++r->cursor;
    // With three layers and the cursor at 0, two calls succeed and the third reaches 3 and fails.
    return r->cursor < r->info.layerCount ? 1 : r->error.fail(pfio::kPixIOErrFormat);
}

int32_t Close(pfio::PlugStruct* p) {
    LvfRecord* r = Rec(p);
    int32_t code = 0;
    // A record for writing can be created without a stream; then there is nothing to finish.
    if (r->stream) {
        if (r->reading) {
            ReleaseReadImages(r);
        } else {
            code = FinishWrittenImage(r);
        }
    }
    PlugFree(r->table);
    // The record was built by placement new, so its destructor must be called by hand before the
    // block is freed.
    r->~LvfRecord();
    PlugFree(r);
    return code;
}

}  // namespace

bool ReadAll(pfio::StreamProcs* s, void* buffer, int32_t count) {
    return s->read(s, buffer, count) == count;
}

bool WriteAll(pfio::StreamProcs* s, const void* buffer, int32_t count) {
    return s->write(s, buffer, count) == count;
}

bool ProbeLvf(pfio::StreamProcs* stream) {
    Header h{};
    if (stream->seek(stream, 0, 0) != 0 || !ReadAll(stream, &h, sizeof(h))) return false;
    return std::memcmp(h.magic, kMagic, sizeof(kMagic)) == 0 && h.version == kVersion;
}

}  // namespace imaging::plugins::lvf

using namespace imaging::plugins;
using namespace imaging::plugins::lvf;

extern "C" __attribute__((visibility("default"))) int32_t GetPlugInfo(pfio::PlugInfo* info) {
    if (!info) return 1;
    // A caller with a smaller struct gets only its leading bytes; a negative size copies nothing.
    const size_t n = std::clamp<int32_t>(info->size, 0, sizeof(kInfo));
    std::memcpy(info, &kInfo, n);
    return 1;
}

extern "C" __attribute__((visibility("default"))) pfio::PlugStruct* GetPlugStruct(pfio::StreamProcs* stream,
                                                                                  int32_t mode,
                                                                                  int32_t formatId) {
    if (formatId != 0 && formatId != kFormatId) return nullptr;
    // Reading needs a matching header even when the caller names the format.
    if (mode == 0 && (!stream || !ProbeLvf(stream))) return nullptr;
    void* block = PlugAlloc(std::max(kRecordBytes, sizeof(LvfRecord)));
    if (!block) return nullptr;
    auto* r = new (block) LvfRecord{};
    r->base.slots = {OpenImage,      nullptr,  EnumImageInfo,   nullptr,         StartReadImage,
                     StartReadLayer, ReadRows, nullptr,         CreateImage,     CreateLayer,
                     AddImageInfo,   nullptr,  StartWriteImage, StartWriteLayer, WriteRows,
                     NextLayer,      Close,    GetLastError,    QueryFormat};
    r->reading = mode == 0;
    r->stream = stream;
    r->quality = kDefaultQuality;
    r->dpiX = r->dpiY = kDefaultDpi;
    return &r->base;
}
