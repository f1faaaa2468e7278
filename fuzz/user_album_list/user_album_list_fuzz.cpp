// Hostile user album lists: every entry lies in the album folder, and the entries written back as list
// text read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/albums/user_album_list.h"
#include "platform/base/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The settings store reads at most 25,999 units.
    if (size > 26000) return 0;
    const std::u16string text =
        platform::base::toUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::u16string folder = u"C:\\Albums\\";
    const auto entries = hubvane::ParseUserAlbumList(text, folder);
    std::u16string again;
    for (const auto& e : entries) {
        if (e.first.compare(0, folder.size(), folder) != 0) std::abort();
        if (e.second.find_first_of(u"/;") != std::u16string::npos) std::abort();
        again += e.first.substr(folder.size()) + u"/" + e.second + u";";
    }
    const auto back = hubvane::ParseUserAlbumList(again, folder);
    if (back.size() != entries.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i) {
        if (back[i].first != entries[i].first || back[i].second != entries[i].second) std::abort();
    }
    return 0;
}
