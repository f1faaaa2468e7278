// Encoding and checked decoding of the device host's messages.
#include "platform/ks/device_host_protocol.h"

#include <cstring>

#include "platform/ks/ks_types.h"

namespace platform::ks::wire {

// Builds messages by appending raw fields to a byte vector and takes them apart again with a
// bounds-checked cursor. A sender calls beginMessage, appends through Writer and ends with
// finishMessage, which fills in the size. On the receiving side decodeRequest runs a Reader over
// the payload; byte fields are not copied, so the payload must outlive the Request.
void Writer::raw(const void* data, size_t size) {
    const auto* p = static_cast<const BYTE*>(data);
    if (size) out_->insert(out_->end(), p, p + size);
}
void Writer::u32(uint32_t v) {
    raw(&v, sizeof(v));
}
void Writer::u64(uint64_t v) {
    raw(&v, sizeof(v));
}
void Writer::bytes(const void* data, size_t size) {
    u32(static_cast<uint32_t>(size));
    raw(data, size);
}

bool Reader::raw(void* out, size_t size) {
    // The failure is sticky, so a chain of reads can be checked once at its end.
    if (!ok_ || left_ < size) return ok_ = false;
    if (size) std::memcpy(out, at_, size);
    at_ += size;
    left_ -= size;
    return true;
}
bool Reader::u32(uint32_t* v) {
    return raw(v, sizeof(*v));
}
bool Reader::u64(uint64_t* v) {
    return raw(v, sizeof(*v));
}
bool Reader::bytes(const BYTE** data, uint32_t* size, uint32_t max) {
    uint32_t n = 0;
    // Checked against the bytes left as well as max, so a length prefix cannot move the cursor
    // past the payload.
    if (!u32(&n) || n > max || n > left_) return ok_ = false;
    *data = n ? at_ : nullptr;
    *size = n;
    at_ += n;
    left_ -= n;
    return true;
}

namespace {

// Makes sure a full KSPIN_CONNECT and KSDATAFORMAT are present before the format's own size is
// read. That size must fit what follows the connect request: with 100 bytes there, a claimed 101
// is refused.
bool decodeCreatePin(Reader& r, Request* q) {
    if (!r.u64(&q->handle) || !r.bytes(&q->in, &q->inSize, 64 * 1024)) return false;
    if (q->inSize < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) return false;
    ULONG formatSize = 0;
    std::memcpy(&formatSize, q->in + sizeof(KSPIN_CONNECT), sizeof(formatSize));
    return formatSize >= sizeof(KSDATAFORMAT) && formatSize <= q->inSize - sizeof(KSPIN_CONNECT);
}

}  // namespace

NTSTATUS decodeRequest(const Header& header, const BYTE* payload, size_t size, Request* q) {
    *q = Request{};
    if (size != header.size || size > kMaxPayload || (size && !payload)) return STATUS_INVALID_PARAMETER;
    Reader r(payload, size);
    q->type = static_cast<Type>(header.type);
    bool ok = false;
    switch (q->type) {
        case Type::Enumerate:
            ok = r.raw(&q->category, sizeof(q->category));
            break;
        case Type::OpenFilter:
            ok = r.bytes(&q->in, &q->inSize, kMaxPath);
            break;
        case Type::CreatePin:
            ok = decodeCreatePin(r, q);
            break;
        case Type::Control:
            ok = r.u64(&q->handle) && r.u32(&q->code) && r.u32(&q->outLength) &&
                 r.bytes(&q->in, &q->inSize, kMaxPayload) && r.bytes(&q->out, &q->outSize, kMaxPayload) &&
                 q->outSize == q->outLength;
            break;
        case Type::EnableEvent:
            ok = r.u64(&q->handle) && r.u64(&q->eventId) && r.bytes(&q->in, &q->inSize, 4096) &&
                 r.bytes(&q->out, &q->outSize, 4096);
            break;
        case Type::DisableEvent:
            ok = r.u64(&q->handle) && r.u64(&q->eventId);
            break;
        case Type::ReadStream:
            ok = r.u64(&q->handle) && r.bytes(&q->in, &q->inSize, kMaxStreamHeader) &&
                 q->inSize >= sizeof(KSSTREAM_HEADER);
            break;
        case Type::SetClock:
            ok = r.u64(&q->handle) && r.u32(&q->flag) && q->flag <= 1;
            break;
        case Type::Close:
            ok = r.u64(&q->handle);
            break;
        default:
            ok = false;
            break;
    }
    // Leftover bytes are an error too. The request is cleared so that a caller cannot pick up
    // half-decoded fields.
    if (!ok || !r.done()) {
        *q = Request{};
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// Starts with a zeroed size, so finishMessage must run after the last field is appended.
std::vector<BYTE> beginMessage(Type type, uint32_t id) {
    std::vector<BYTE> m(sizeof(Header), 0);
    Header h{static_cast<uint32_t>(type), id, 0, 0};
    std::memcpy(m.data(), &h, sizeof(h));
    return m;
}

void finishMessage(std::vector<BYTE>* m) {
    // A message of 28 bytes has a payload of 12, as the 16-byte header is not counted.
    const auto size = static_cast<uint32_t>(m->size() - sizeof(Header));
    std::memcpy(m->data() + offsetof(Header, size), &size, sizeof(size));
}

}  // namespace platform::ks::wire
