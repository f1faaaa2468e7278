// Texts to and from the album database's 8-bit, 260-byte fields in the ANSI code page.
#include "app/albums/album_text.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/strings.h"

namespace hubvane {

using namespace platform::win32;

// An explicit length goes to the conversion, so the measured n has no terminator in it and the
// code adds one. That is why n equal to `bytes` fails: 259 bytes fit a 260-byte field, 260 do not.
bool ToAlbumText(std::u16string_view text, char* out, size_t bytes) {
    if (!out || bytes == 0) return false;
    out[0] = 0;
    if (text.empty()) return true;
    const int wide = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (n <= 0 || static_cast<size_t>(n) >= bytes) return false;
    WideCharToMultiByte(CP_ACP, 0, text.data(), wide, out, n, nullptr, nullptr);
    out[n] = 0;
    return true;
}

// Same measure-then-convert steps without a size limit; empty text and a failed conversion both
// give an empty string.
std::string ToAlbumText(std::u16string_view text) {
    if (text.empty()) return {};
    const int wide = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), wide, out.data(), n, nullptr, nullptr);
    return out;
}

// strnlen stops at `bytes`, so a field filled to its last byte without a terminator is not read
// past its end.
std::u16string FromAlbumText(const char* text, size_t bytes) {
    if (!text) return {};
    const int len = static_cast<int>(strnlen(text, bytes));
    if (len == 0) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, len, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, len, out.data(), n);
    return out;
}

// The colon counts as a separator too, so "C:b.jpg" gives "b.jpg".
std::u16string FileNameOf(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/:");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Only the last extension goes ("a.b.jpg" gives "a.b"), and a leading dot stays, so ".abm" is kept
// whole.
std::u16string BaseNameOf(std::u16string_view path) {
    std::u16string name = FileNameOf(path);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

// With size 5, "albums" is stored as "albu" plus the terminator.
void CopyToBuffer(std::u16string_view text, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
}

}  // namespace hubvane
