// Base64 encoding on OpenSSL's block encoder, and its 76-column line form.
#include "platform/mime/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace platform::mime {

std::string Base64Encode(std::string_view bytes) {
    // The block encoder counts in int: whole groups of 3 per call keep the pieces joinable.
    constexpr std::size_t kPiece = 3u << 20;
    const std::size_t total = (bytes.size() + 2) / 3 * 4;
    std::string out(total + 1, '\0');  // the encoder ends its text with a NUL
    std::size_t written = 0;
    for (std::size_t i = 0; i < bytes.size(); i += kPiece) {
        const std::size_t n = std::min(kPiece, bytes.size() - i);
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + i), static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

void Base64LineEncoder::Put(std::string_view text, std::string& out) {
    while (!text.empty()) {
        if (column_ == kLineLength) {
            out += "\r\n";
            column_ = 0;
        }
        const std::size_t n = std::min(kLineLength - column_, text.size());
        out.append(text.substr(0, n));
        column_ += n;
        text.remove_prefix(n);
    }
}

void Base64LineEncoder::Add(std::string_view bytes, std::string& out) {
    while (pendingCount_ > 0 && pendingCount_ < 3 && !bytes.empty()) {
        pending_[pendingCount_++] = bytes.front();
        bytes.remove_prefix(1);
    }
    if (pendingCount_ == 3) {
        Put(Base64Encode(std::string_view(pending_, 3)), out);
        pendingCount_ = 0;
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    if (whole) Put(Base64Encode(bytes.substr(0, whole)), out);
    for (char c : bytes.substr(whole)) pending_[pendingCount_++] = c;
}

void Base64LineEncoder::Finish(std::string& out) {
    if (pendingCount_ == 0) return;
    Put(Base64Encode(std::string_view(pending_, pendingCount_)), out);
    pendingCount_ = 0;
}

}  // namespace platform::mime
