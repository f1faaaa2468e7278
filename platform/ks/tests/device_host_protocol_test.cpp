// The device host's request decoder: what it accepts points into the payload, and every length
// that does not fit is refused.
#include "platform/ks/device_host_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ks/ks_types.h"

using namespace platform::ks::wire;

namespace {

// Checks the request decoder by building messages in memory and decoding them without a socket. A
// payload is written field by field with Writer, wrapped with a matching header by build and
// passed to decodeRequest through decode. One test follows the decoded pointers back into the
// payload, the other feeds messages with one flaw at a time and expects a refusal with a cleared
// request. Decoded pointers refer to the payload of the Built value, which therefore has to
// outlive the Request.
struct Built {
    Header header;
    std::vector<BYTE> payload;
};

// The header always states the true payload size, so a refusal comes from the type or the
// contents. The mismatch case has to alter the size by hand.
Built build(Type type, const std::vector<BYTE>& payload) {
    return {Header{static_cast<uint32_t>(type), 1, static_cast<uint32_t>(payload.size()), 0}, payload};
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
std::vector<BYTE> fields(void (*fill)(Writer&)) {
    std::vector<BYTE> out;
    Writer w(&out);
    fill(w);
    return out;
}

NTSTATUS decode(const Built& b, Request* q) {
    return decodeRequest(b.header, b.payload.data(), b.payload.size(), q);
}

TEST(DeviceHostProtocolTest, AcceptsWellFormedRequestsPointingIntoThePayload) {
    std::vector<BYTE> header(sizeof(KSSTREAM_HEADER) + 72, 0);
    std::vector<BYTE> m;
    Writer w(&m);
    w.u64(5);
    w.bytes(header.data(), header.size());
    Built read = build(Type::ReadStream, m);
    Request q;
    ASSERT_EQ(decode(read, &q), STATUS_SUCCESS);
    EXPECT_EQ(q.handle, 5u);
    EXPECT_EQ(q.inSize, header.size());
    // The input starts after the 8 byte handle and the 4 byte length that bytes() puts before its
    // data: 8 + 4 = 12.
    EXPECT_EQ(q.in, read.payload.data() + 12);

    Built control = build(Type::Control, fields([](Writer& out) {
                              out.u64(3);
                              out.u32(IOCTL_KS_PROPERTY);
                              // The output length, which has to agree with the 4 bytes of value
                              // written last.
                              out.u32(4);
                              KSPROPERTY p{};
                              out.bytes(&p, sizeof(p));
                              const ULONG value = 9;
                              out.bytes(&value, sizeof(value));
                          }));
    ASSERT_EQ(decode(control, &q), STATUS_SUCCESS);
    EXPECT_EQ(q.outLength, 4u);
    EXPECT_EQ(q.inSize, sizeof(KSPROPERTY));
    ULONG value = 0;
    // Copied out because a pointer into a byte payload promises no alignment for a ULONG.
    std::memcpy(&value, q.out, sizeof(value));
    EXPECT_EQ(value, 9u);
}

TEST(DeviceHostProtocolTest, RefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        Built message;
    };
    std::vector<BYTE> connect(sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT), 0);
    // The format claims one byte more than the message carries. FormatSize is the first member of
    // KSDATAFORMAT, so the copy below lands on it.
    const ULONG tooBig = sizeof(KSDATAFORMAT) + 1;
    std::memcpy(connect.data() + sizeof(KSPIN_CONNECT), &tooBig, sizeof(tooBig));
    std::vector<BYTE> pin;
    Writer pw(&pin);
    pw.u64(1);
    pw.bytes(connect.data(), connect.size());
    const Case cases[] = {
        {"unknown type", build(static_cast<Type>(77), {})},
        {"a reply sent as a request", build(Type::Reply, {})},
        {"short category", build(Type::Enumerate, std::vector<BYTE>(15, 0))},
        {"trailing bytes", build(Type::Close, std::vector<BYTE>(9, 0))},
        {"length past the end", build(Type::OpenFilter, fields([](Writer& w) { w.u32(100); }))},
        {"path too long", build(Type::OpenFilter, fields([](Writer& w) {
                                    // One byte over the limit, with a correct length prefix, so
                                    // that only the limit can refuse it.
                                    std::vector<BYTE> path(kMaxPath + 1, 'a');
                                    w.bytes(path.data(), path.size());
                                }))},
        {"format size past the request", build(Type::CreatePin, pin)},
        {"output shorter than its length", build(Type::Control, fields([](Writer& w) {
                                                     w.u64(1);
                                                     w.u32(IOCTL_KS_PROPERTY);
                                                     // Announces 8 bytes of output, while the block below
                                                     // holds only 4.
                                                     w.u32(8);
                                                     w.bytes(nullptr, 0);
                                                     // Together with the next line this spells out by
                                                     // hand what bytes() would write: a length of 4, then
                                                     // four zero bytes.
                                                     w.u32(4);
                                                     w.u32(0);
                                                 }))},
        {"stream header below its minimum", build(Type::ReadStream, fields([](Writer& w) {
                                                      w.u64(1);
                                                      std::vector<BYTE> h(40, 0);
                                                      w.bytes(h.data(), h.size());
                                                  }))},
        {"clock flag other than 0 or 1", build(Type::SetClock, fields([](Writer& w) {
                                                   w.u64(1);
                                                   w.u32(2);
                                               }))},
    };
    for (const Case& c : cases) {
        Request q;
        // A value no case uses, so the zero expected below proves that a refusal resets the
        // request.
        q.handle = 99;
        EXPECT_EQ(decode(c.message, &q), STATUS_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(q.handle, 0u) << c.what;
        EXPECT_EQ(q.in, nullptr) << c.what;
    }
    // A header whose size is not the payload's.
    Built close = build(Type::Close, std::vector<BYTE>(8, 0));
    // The 8 byte payload is a complete Close request; only the size in the header is wrong, by
    // one.
    close.header.size = 9;
    Request q;
    EXPECT_EQ(decode(close, &q), STATUS_INVALID_PARAMETER);
}

}  // namespace
