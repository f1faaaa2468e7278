// Base64 encoding on OpenSSL's block encoder, and its 76-column line form.
#include "platform/mime/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace platform::mime {

namespace {

// Appends the text of the bytes to out without a temporary, so a streamed body allocates nothing per
// piece once out has grown.
void appendEncoded(std::string_view bytes, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + (bytes.size() + 2) / 3 * 4 + 1);  // the block encoder ends its text with a NUL
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(at + static_cast<std::size_t>(n));
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    // The block encoder counts in int: whole groups of 3 per call keep the pieces joinable.
    constexpr std::size_t kPiece = 3u << 20;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    for (std::size_t i = 0; i < bytes.size(); i += kPiece) appendEncoded(bytes.substr(i, kPiece), out);
    return out;
}

void Base64LineEncoder::Put(std::string_view bytes, std::string& out) {
    // Lines hold whole groups: 76 characters are 19 groups of 4.
    while (!bytes.empty()) {
        if (column_ == kLineLength) {
            out += "\r\n";
            column_ = 0;
        }
        const std::size_t n = std::min((kLineLength - column_) / 4 * 3, bytes.size());
        const std::size_t before = out.size();
        appendEncoded(bytes.substr(0, n), out);
        column_ += out.size() - before;
        bytes.remove_prefix(n);
    }
}

void Base64LineEncoder::Add(std::string_view bytes, std::string& out) {
    while (pendingCount_ > 0 && pendingCount_ < 3 && !bytes.empty()) {
        pending_[pendingCount_++] = bytes.front();
        bytes.remove_prefix(1);
    }
    if (pendingCount_ == 3) {
        Put(std::string_view(pending_, 3), out);
        pendingCount_ = 0;
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    Put(bytes.substr(0, whole), out);
    for (char c : bytes.substr(whole)) pending_[pendingCount_++] = c;
}

void Base64LineEncoder::Finish(std::string& out) {
    Put(std::string_view(pending_, pendingCount_), out);
    pendingCount_ = 0;
}

}  // namespace platform::mime
