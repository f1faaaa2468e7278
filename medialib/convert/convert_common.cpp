/*
 * Holds the small steps the conversions share: reading a stream's record, ending or dropping a
 * save, passing on progress, and testing or copying paths.
 */
#include "medialib/convert/convert_common.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "medialib/path_helpers.h"
#include "platform/base/utf16.h"

namespace medialib {

bool ConvertStream::info(tagSTREAM_INFO* out) const {
    std::memset(out, 0, sizeof *out);
    out->dwSize = sizeof *out;
    return h_ && KtrGetStreamInfo(h_, out) != 0;
}

int EndConvertSave(void* save, bool keep) {
    if (!save) return 0;
    if (!keep) return AbandonSave(save), 0;
    return KtrSaveEnd(save, 0);
}

bool ProgressReport::report(double percent, bool clampTop) {
    if (!callback_) return true;
    int p = static_cast<int>(percent);
    if (p < 0) p = 0;
    if (clampTop && p > 100) p = 100;
    // The fraction is cut first, so 42.7 after 42.1 is 42 again and is not reported.
    if (p <= last_) return true;
    last_ = p;
    return callback_(p, user_) != 0;
}

bool HasExtension(const WCHAR* path, const char16_t* ext) {
    WCHAR e[32]{};
    return path && GetPathExtension(path, e, 32) && platform::base::equalsNoCase(std::u16string_view(e), ext);
}

// A string past the limit gives limit + 1: with 256, a 300-unit name gives 257, which callers test
// as too long. Null gives 0.
size_t BoundedLength(const WCHAR* s, size_t limit) {
    size_t n = 0;
    while (s && n <= limit && s[n]) ++n;
    return n;
}

void CopyPath(WCHAR* to, const WCHAR* from) {
    size_t n = BoundedLength(from, 259);
    if (n > 259) n = 259;
    std::memcpy(to, from, n * sizeof(WCHAR));
    to[n] = 0;
}

}  // namespace medialib
