// Fixed text buffers of the timeline classes.
#include "slideshow/model/text_field.h"

#include <new>

namespace SLIDESHOW::detail {

size_t textLength(const char16_t* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

void copyText(char16_t* buffer, size_t capacity, const char16_t* text) {
    size_t n = 0;
    if (text)
        while (n + 1 < capacity && text[n]) ++n;
    // A cut right after a high surrogate whose low half did not fit drops the high half too.
    if (n > 0 && text[n] != 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF && text[n] >= 0xDC00 &&
        text[n] <= 0xDFFF)
        --n;
    if (buffer != text)
        for (size_t i = 0; i < n; ++i) buffer[i] = text[i];
    buffer[n] = 0;
}

char16_t* duplicateText(const char16_t* text) {
    const size_t n = textLength(text);
    auto* copy = new (std::nothrow) char16_t[n + 1];
    if (!copy) return nullptr;
    for (size_t i = 0; i < n; ++i) copy[i] = text[i];
    copy[n] = 0;
    return copy;
}

}  // namespace SLIDESHOW::detail
