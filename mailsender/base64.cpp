// Base64 encoding (standard alphabet, "=" padding).
#include "mailsender/base64.h"

namespace {

// Turns bytes into base64 text, either whole in one call or as a stream broken into lines. Both
// forms share encodeGroup. The line encoder holds back up to two bytes between Add calls, so
// Finish must come last to write them out.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes n from 1 to 3 and reads only that many bytes. The single byte 0x4D gives the indexes 19
// and 16, so "TQ==".
void encodeGroup(const unsigned char* in, std::size_t n, char out[4]) {
    unsigned v = static_cast<unsigned>(in[0]) << 16;
    if (n > 1) v |= static_cast<unsigned>(in[1]) << 8;
    if (n > 2) v |= in[2];
    out[0] = kAlphabet[(v >> 18) & 63];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = n > 2 ? kAlphabet[v & 63] : '=';
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    char group[4];
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        encodeGroup(p + i, bytes.size() - i < 3 ? bytes.size() - i : 3, group);
        out.append(group, 4);
    }
    return out;
}

namespace mailsender {

void Base64LineEncoder::Put(char c, std::string& out) {
    // The break is written only when another character follows, so the text never ends with CR LF.
    if (column_ == kLineLength) {
        out += "\r\n";
        column_ = 0;
    }
    out += c;
    ++column_;
}

void Base64LineEncoder::Add(std::string_view bytes, std::string& out) {
    char group[4];
    for (char c : bytes) {
        pending_[pendingCount_++] = static_cast<unsigned char>(c);
        if (pendingCount_ == 3) {
            encodeGroup(pending_, 3, group);
            for (char g : group) Put(g, out);
            pendingCount_ = 0;
        }
    }
}

void Base64LineEncoder::Finish(std::string& out) {
    if (pendingCount_ == 0) return;
    char group[4];
    encodeGroup(pending_, pendingCount_, group);
    for (char g : group) Put(g, out);
    pendingCount_ = 0;
}

}  // namespace mailsender
