// Texts across the album database's 8-bit boundary: the ANSI code page both ways, in the database's
// 260-byte fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hubvane {

constexpr size_t kAlbumTextBytes = 260;

// The text in 8 bits; false (and "" in out) when it does not fit `bytes` with its terminator.
bool ToAlbumText(std::u16string_view text, char* out, size_t bytes);
std::string ToAlbumText(std::u16string_view text);
// The 8-bit text (at most `bytes` long, terminated or not) in UTF-16.
std::u16string FromAlbumText(const char* text, size_t bytes);
// The file name of a path without its folder and extension ("C:\a\b.jpg" -> "b").
std::u16string BaseNameOf(std::u16string_view path);
// The file name of a path with its extension ("C:\a\b.jpg" -> "b.jpg").
std::u16string FileNameOf(std::u16string_view path);
// Copies at most size - 1 units and a terminator into the buffer (size > 0).
void CopyToBuffer(std::u16string_view text, char16_t* buffer, int size);

}  // namespace hubvane
