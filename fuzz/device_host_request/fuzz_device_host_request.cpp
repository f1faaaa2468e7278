// Requests on the device host's socket: a message header and a payload of any bytes through the
// host's decoder; whatever it accepts must lie inside the payload and keep to the stated limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ks/device_host_protocol.h"

using namespace platform::ks::wire;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void inside(const BYTE* p, uint32_t n, const BYTE* begin, size_t size) {
    if (n == 0) return;
    check(p >= begin && static_cast<size_t>(p - begin) <= size && n <= size - static_cast<size_t>(p - begin));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(Header)) return 0;
    Header h;
    std::memcpy(&h, data, sizeof(h));
    // Exactly the payload, as the host reads it (a copy, so overreads are caught).
    std::vector<BYTE> payload(data + sizeof(h), data + size);
    h.size = static_cast<uint32_t>(payload.size());
    Request q;
    if (decodeRequest(h, payload.data(), payload.size(), &q) != STATUS_SUCCESS) return 0;
    inside(q.in, q.inSize, payload.data(), payload.size());
    inside(q.out, q.outSize, payload.data(), payload.size());
    if (q.type == Type::Control) check(q.outSize == q.outLength);
    if (q.type == Type::ReadStream) check(q.inSize >= 56 && q.inSize <= kMaxStreamHeader);
    if (q.type == Type::OpenFilter) check(q.inSize <= kMaxPath);
    // A stated size that differs from the bytes there is refused.
    Header wrong = h;
    wrong.size = h.size + 1;
    check(decodeRequest(wrong, payload.data(), payload.size(), &q) != STATUS_SUCCESS);
    return 0;
}
