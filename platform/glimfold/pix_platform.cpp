// The framework's string helpers.
#include "platform/glimfold/pix_platform.h"

#include <string>

#include "platform/win32/module.h"

namespace platform::glimfold {

int pixGetWorkDirectory(int /*reserved*/, char16_t* buffer) {
    if (!buffer) return 0;
    char16_t path[260];
    DWORD n = win32::GetModuleFileNameW(nullptr, path, 260);
    // A result of 260 means the path was cut, so 259 units are kept.
    std::u16string folder(path, n < 260 ? n : 259);
    size_t slash = folder.find_last_of(u'\\');
    // Keeps the backslash: C:\app\run.exe gives C:\app\, and a path without one gives an empty
    // folder.
    folder = slash == std::u16string::npos ? u"" : folder.substr(0, slash + 1);
    folder.copy(buffer, 259);
    // copy writes no terminator, so it is added here, at unit 259 at the latest.
    buffer[folder.size() < 259 ? folder.size() : 259] = 0;
    return static_cast<int>(folder.size());
}

char16_t* pixStrRChar(char16_t* text, char16_t c) {
    if (!text) return nullptr;
    char16_t* last = nullptr;
    for (char16_t* p = text; *p; ++p)
        if (*p == c) last = p;
    return last;
}

char16_t* pixStrCat(char16_t* text, const char16_t* tail) {
    if (!text || !tail) return text;
    char16_t* end = text;
    while (*end) ++end;
    // The zero is copied before it ends the loop, so the result is terminated.
    while ((*end++ = *tail++)) {
    }
    return text;
}

const char16_t* pixStrToCStr(const char16_t* text) {
    return text;
}

}  // namespace platform::glimfold
