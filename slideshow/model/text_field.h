// Fixed text buffers of the timeline classes: copies that cut a longer text at the buffer without
// splitting a surrogate pair, and a duplicate that reports exhausted memory.
#pragma once

#include <cstddef>

namespace SLIDESHOW::detail {

// Copies `text` (null: empty) into `buffer` of `capacity` units (> 0), terminator included.
void copyText(char16_t* buffer, size_t capacity, const char16_t* text);
// Length of `text` (null: 0).
size_t textLength(const char16_t* text);
// A separately allocated copy (new[]), or null when memory runs out.
char16_t* duplicateText(const char16_t* text);

}  // namespace SLIDESHOW::detail
