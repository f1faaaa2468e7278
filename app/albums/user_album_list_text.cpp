// The user album list's text, read: kept apart from the stores so that the parser builds on its own.
#include "app/albums/user_album_list.h"

namespace hubvane {

std::vector<StringPair> ParseUserAlbumList(std::u16string_view text, std::u16string_view albumFolder) {
    std::vector<StringPair> entries;
    StringPair entry;
    std::u16string token;
    bool named = false;
    for (const char16_t c : text) {
        if (c == u'/') {
            entry.first = std::u16string(albumFolder) + token;
            named = true;
            token.clear();
        } else if (c == u';') {
            if (named)
                entry.second = token;
            else
                entry.first = std::u16string(albumFolder) + token;
            entries.push_back(std::move(entry));
            entry = {};
            named = false;
            token.clear();
        } else {
            token += c;
        }
    }
    return entries;
}

}  // namespace hubvane
