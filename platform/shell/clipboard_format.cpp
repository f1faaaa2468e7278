// Registered clipboard formats.
#include "platform/shell/clipboard_format.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/strings.h"

namespace platform::shell {

namespace {

// Numbers clipboard format names for the process and turns a number back into its name. A format
// is kFirstFormat plus the name's index in one shared vector, so names may only be appended:
// removing or reordering them would change numbers already handed out. Both functions hold the
// lock while they use the vector.
constexpr UINT kFirstFormat = 0xC000, kLastFormat = 0xFFFF;

struct Formats {
    std::mutex lock;
    std::vector<std::u16string> names;  // format kFirstFormat + i
};
Formats& formats() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static Formats* f = new Formats;
    return *f;
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) return 0;
    Formats& f = formats();
    std::lock_guard guard(f.lock);
    for (size_t i = 0; i < f.names.size(); ++i)
        if (win32::lstrcmpiW(f.names[i].c_str(), name) == 0) return kFirstFormat + static_cast<UINT>(i);
    // Full at 0x4000 names. Tested after the search, so known names still resolve then.
    if (f.names.size() > kLastFormat - kFirstFormat) return 0;
    f.names.emplace_back(name);
    return kFirstFormat + static_cast<UINT>(f.names.size() - 1);
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int size) {
    if (!name || size <= 0) return 0;
    Formats& f = formats();
    std::lock_guard guard(f.lock);
    if (format < kFirstFormat || format - kFirstFormat >= f.names.size()) return 0;
    const std::u16string& n = f.names[format - kFirstFormat];
    // One place is kept for the terminator: "HTML" into size 4 gives "HTM" and returns 3.
    const size_t count = std::min(n.size(), static_cast<size_t>(size - 1));
    std::memcpy(name, n.data(), count * sizeof(char16_t));
    name[count] = 0;
    return static_cast<int>(count);
}

}  // namespace platform::shell
