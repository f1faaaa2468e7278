// The texts of the server's resources in every language they carry: the controls' texts by their English
// form and the string table by id.
#pragma once

#include <span>
#include <string_view>

#include "platform/user/user_types.h"

namespace camext {

// The languages in table order; English first.
inline constexpr LANGID kLanguages[] = {1033, 1031, 1036, 1043, 3082, 1028, 2052, 1041};
inline constexpr size_t kLanguageCount = std::size(kLanguages);

// Index of a language in kLanguages: the exact language, then the same primary language, then English.
size_t LanguageIndex(LANGID language);
// A control's text in the language at index; null when the English text has no row.
const char16_t* TranslateText(std::u16string_view english, size_t language);
// A string-table row in the language at index; null when the id is missing.
const char16_t* StringText(UINT id, size_t language);
// The ids of the string table.
std::span<const UINT> StringIds();

}  // namespace camext
