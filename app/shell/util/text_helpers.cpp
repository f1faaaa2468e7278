// Name checks and skin text escaping.
#include "app/shell/util/text_helpers.h"

#include <string_view>

#include "app/shell/util/paths.h"
#include "platform/base/utf16.h"

namespace hubvane {

// Both checks and changes work on UTF-16 units. StripBlanks moves the kept text to the front of
// the same buffer, and IsValidFileName uses it to detect names made of blanks only.
void StripBlanks(char16_t* text) {
    if (!text) return;
    size_t n = platform::base::u16len(text);
    size_t b = 0;
    while (b < n && text[b] == u' ') ++b;
    size_t e = n;
    while (e > b && text[e - 1] == u' ') --e;
    for (size_t i = b; i < e; ++i) text[i - b] = text[i];
    text[e - b] = 0;
}

int IsValidFileName(const char16_t* name) {
    if (!name) return 0;
    size_t n = platform::base::u16len(name, kPathChars);
    if (n < 1 || n > kPathChars - 1) return 0;
    // Stripping happens in place, so it is done on a copy and the caller's name stays as typed.
    std::u16string copy(name, n);
    StripBlanks(copy.data());
    if (copy[0] == 0) return 0;
    return std::u16string_view(name, n).find_first_of(u"\\/:*?\"<>|;") == std::u16string_view::npos ? 1 : 0;
}

void EscapeAmpersands(std::u16string& text) {
    // Continuing at i + 2 skips the pair just made: "a&b" becomes "a&&b" and the search resumes at
    // "b". Resuming at i + 1 would never end.
    for (size_t i = text.find(u'&'); i != std::u16string::npos; i = text.find(u'&', i + 2))
        text.insert(i, 1, u'&');
}

}  // namespace hubvane
