// Base64: the published test vectors, the streaming encoder against the whole-text one, line breaks.
#include "platform/mime/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace platform::mime {
namespace {

// Each vector runs through Base64Encode in one call and through Base64LineEncoder one byte at a
// time, which makes the encoder carry an unfinished group of three between Add calls. For the
// empty vector only Finish runs, and it must add nothing.
TEST(Base64, Rfc4648VectorsAndLines) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [in, out] : vectors) {
        EXPECT_EQ(Base64Encode(in), out) << in;
        // The streaming encoder gives the same text whatever the pieces.
        Base64LineEncoder e;
        std::string s;
        for (const char* p = in; *p; ++p) e.Add(std::string_view(p, 1), s);
        e.Finish(s);
        EXPECT_EQ(s, out) << in;
    }
    std::string bytes;
    for (int i = 0; i < 57 * 2 + 1; ++i) bytes += static_cast<char>(i * 7);
    Base64LineEncoder e;
    std::string s;
    e.Add(bytes, s);
    e.Finish(s);
    std::string whole = Base64Encode(bytes);
    // 57 bytes fill a line of 76 characters, so 115 bytes give two full lines and a last one of 4
    // characters, padding included. CR LF stands between lines and not after the last.
    EXPECT_EQ(s, whole.substr(0, 76) + "\r\n" + whole.substr(76, 76) + "\r\n" + whole.substr(152));
}

TEST(Base64, PiecesOfAnySizeGiveTheSameLines) {
    std::string bytes;
    for (int i = 0; i < 57 * 3 + 2; ++i) bytes += static_cast<char>(i * 13 + 5);
    Base64LineEncoder whole;
    std::string expected;
    whole.Add(bytes, expected);
    whole.Finish(expected);
    // 173 bytes are three full lines and 2 bytes over. Sizes 56, 57 and 58 end just before, on and
    // just after a line's end.
    for (std::size_t piece : {1u, 2u, 4u, 5u, 56u, 57u, 58u, 1000u}) {
        SCOPED_TRACE(piece);
        Base64LineEncoder e;
        std::string s;
        for (std::size_t i = 0; i < bytes.size(); i += piece)
            e.Add(std::string_view(bytes).substr(i, piece), s);
        e.Finish(s);
        EXPECT_EQ(s, expected);
    }
}

TEST(Base64, InputLongerThanOneEncoderCall) {
    // More than the 3 MiB that one call of the block encoder takes.
    const std::size_t groups = (3u << 20) / 3 + 5;
    std::string bytes;
    for (std::size_t i = 0; i < groups; ++i) bytes += "foo";
    bytes += 'f';
    std::string expected;
    // "foo" encodes to "Zm9v" without padding, so a '=' at an inner seam would show as a
    // difference.
    for (std::size_t i = 0; i < groups; ++i) expected += "Zm9v";
    expected += "Zg==";
    EXPECT_EQ(Base64Encode(bytes), expected);
}

}  // namespace
}  // namespace platform::mime
