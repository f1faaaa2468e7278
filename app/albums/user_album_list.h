// The user's own albums as the settings file keeps them: entries "file.abm/Display name;" (the name and
// its "/" may be left out); text after the last ";" is not an entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/albums/string_pair.h"

namespace hubvane {

class CAlbumCollection;

// The entries with their paths in the album folder (which ends with "\") and names ("" when none).
std::vector<StringPair> ParseUserAlbumList(std::u16string_view text, std::u16string_view albumFolder);
// The list text of the collection's albums after the first `builtInCount`; albums without a path are left
// out.
std::u16string FormatUserAlbumList(CAlbumCollection& albums, int builtInCount);
// A store per entry (built-in flag for the first `builtInCount` positions), appended; 0 for an empty folder
// or list.
int OpenAlbumEntries(CAlbumCollection& albums, const std::vector<StringPair>& entries, int builtInCount);

}  // namespace hubvane
