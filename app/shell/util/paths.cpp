#include "app/shell/util/paths.h"

#include <cstring>

#include "platform/win32/module.h"

using namespace platform::win32;

namespace hubvane {

int GetProgramFolder(char16_t* buffer) {
    if (!buffer) return 0;
    char16_t module[kPathChars];
    GetModuleFileNameW(nullptr, module, kPathChars);
    std::u16string_view m(module);
    size_t slash = m.find_last_of(u"\\/");
    size_t n = slash == std::u16string_view::npos ? 0 : slash;
    m.copy(buffer, n);
    buffer[n] = 0;
    return 1;
}

int GetSpecialFolder(char16_t* buffer, int create) {
    (void)create;
    if (buffer) buffer[0] = 0;
    return 0;
}

}  // namespace hubvane
