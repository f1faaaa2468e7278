// Messages between the device host and its clients on the host's Unix socket: a fixed header, then a
// payload of little-endian fields. Requests come from untrusted peers: decodeRequest checks every
// length before anything is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/types.h"

namespace platform::ks::wire {

enum class Type : uint32_t {
    Enumerate = 1,       // GUID category -> entries
    OpenFilter = 2,      // path -> handle
    CreatePin = 3,       // filter, connect request with its format -> handle
    Control = 4,         // handle, code, input, output buffer -> status, information, output
    EnableEvent = 5,     // handle, event id (the client's choice), KSEVENT, KSEVENTDATA
    DisableEvent = 6,    // handle, event id (0: all of the handle)
    ReadStream = 7,      // handle, stream header -> header written back, then where the frame is
    SetClock = 8,        // pin, enabled
    Close = 9,           // handle
    Reply = 0x100,       // answer to the request of the same id
    EventFired = 0x101,  // an enabled event was signalled (id 0, payload: event id)
    FrameRing = 0x102    // a pin's frame slots (id 0, payload: pin, slots, slot bytes; the memfd attached)
};

// A stream read's reply ends with the slot holding the frame and the frame's size; a frame not in a
// slot follows inline.
constexpr uint32_t kInlineFrame = ~0u;

struct Header {
    uint32_t type;
    uint32_t id;    // chosen by the client, echoed in the reply
    uint32_t size;  // payload bytes after the header
    uint32_t reserved;
};
static_assert(sizeof(Header) == 16);

// Largest payload either side accepts (a 640x480 frame is well below).
constexpr uint32_t kMaxPayload = 16u << 20;
constexpr uint32_t kMaxPath = 1024;
constexpr uint32_t kMaxStreamHeader = 4096;

// Appends fields to a message under construction.
class Writer {
  public:
    explicit Writer(std::vector<BYTE>* out) : out_(out) {}
    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(const void* data, size_t size);  // length-prefixed
    void raw(const void* data, size_t size);
    void guid(const GUID& g) { raw(&g, sizeof(g)); }

  private:
    std::vector<BYTE>* out_;
};

// Reads fields with bounds checks; after the first failure every read fails.
class Reader {
  public:
    Reader(const BYTE* data, size_t size) : at_(data), left_(size) {}
    bool u32(uint32_t* v);
    bool u64(uint64_t* v);
    // A length-prefixed field of at most `max` bytes, pointing into the message.
    bool bytes(const BYTE** data, uint32_t* size, uint32_t max);
    bool raw(void* out, size_t size);
    bool done() const { return ok_ && left_ == 0; }
    bool ok() const { return ok_; }

  private:
    const BYTE* at_;
    size_t left_;
    bool ok_ = true;
};

// A decoded request; spans point into the payload it came from.
struct Request {
    Type type{};
    uint64_t handle = 0;
    GUID category{};
    uint32_t code = 0;
    uint32_t outLength = 0;  // Control: the caller's output buffer size
    uint32_t flag = 0;       // SetClock: enabled
    uint64_t eventId = 0;
    const BYTE* in = nullptr;  // path, connect request, input buffer, KSEVENT or stream header
    uint32_t inSize = 0;
    const BYTE* out = nullptr;  // Control and EnableEvent: the output buffer's contents
    uint32_t outSize = 0;
};

// STATUS_SUCCESS, or STATUS_INVALID_PARAMETER for a malformed or unknown request (nothing else is
// assumed about the bytes).
NTSTATUS decodeRequest(const Header& header, const BYTE* payload, size_t size, Request* request);

// Message builders: the header is filled in with the payload's size.
std::vector<BYTE> beginMessage(Type type, uint32_t id);
void finishMessage(std::vector<BYTE>* message);

}  // namespace platform::ks::wire
