// A window of the host's stream, so that a nested image can be read and written as a file of its own.
#include "imaging/plugins/common/plug_common.h"

namespace imaging::plugins {

using platform::pixfileio::StreamProcs;

namespace {

SubStream* self(StreamProcs* s) {
    return reinterpret_cast<SubStream*>(s);
}

int32_t subRead(StreamProcs* s, void* buffer, int32_t count) {
    SubStream* sub = self(s);
    sub->parent->seek(sub->parent, sub->current, 0);
    const int32_t n = sub->parent->read(sub->parent, buffer, count);
    if (n > 0) sub->current += n;
    return n;
}

int32_t subWrite(StreamProcs* s, const void* buffer, int32_t count) {
    SubStream* sub = self(s);
    sub->parent->seek(sub->parent, sub->current, 0);
    const int32_t n = sub->parent->write(sub->parent, buffer, count);
    if (n > 0) sub->current += n;
    return n;
}

// Origin 2 has no end to go by in a window that grows: it moves nothing and reports the position.
int32_t subSeek(StreamProcs* s, int32_t offset, int32_t origin) {
    SubStream* sub = self(s);
    if (origin == 0) {
        sub->current = sub->base + offset;
    } else if (origin == 1) {
        sub->current += offset;
    }
    sub->parent->seek(sub->parent, sub->current, 0);
    return sub->current - sub->base;
}

}  // namespace

SubStream* OpenSubStream(StreamProcs* parent, int32_t base) {
    auto* sub = static_cast<SubStream*>(PlugAlloc(sizeof(SubStream)));
    if (!sub) return nullptr;
    sub->procs = {subRead, subWrite, subSeek};
    sub->parent = parent;
    sub->base = base;
    sub->current = base;
    return sub;
}

}  // namespace imaging::plugins
