// GetInfo texts kept scrambled in the driver image and unscrambled while they are copied out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace driver::interp {

// Byte i of a text is XOR-ed with a key that depends on i.
constexpr uint8_t InfoKey(size_t i) {
    return static_cast<uint8_t>(0xA5u ^ (i * 29u + 7u));
}

template <size_t N>
struct ScrambledText {
    char bytes[N];
};

template <size_t N>
constexpr ScrambledText<N> ScrambleText(const char (&text)[N]) {
    ScrambledText<N> s{};
    for (size_t i = 0; i < N; ++i) {
        s.bytes[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ InfoKey(i));
    }
    return s;
}

// Writes the N plain bytes (terminator included) into out.
template <size_t N>
void UnscrambleInto(char* out, const ScrambledText<N>& text) {
    for (size_t i = 0; i < N; ++i) {
        out[i] = static_cast<char>(static_cast<uint8_t>(text.bytes[i]) ^ InfoKey(i));
    }
}

}  // namespace driver::interp
