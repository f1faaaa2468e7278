// Text helpers for names the user types and texts shown in skins.
#pragma once

#include <string>

namespace hubvane {

// Removes leading and trailing blanks (U+0020 only) in place; blanks only become "".
void StripBlanks(char16_t* text);
// 1 for a usable file name: 1 to 259 units, not blanks only, none of \ / : * ? " < > | ;
int IsValidFileName(const char16_t* name);
// Doubles every "&" so that a skin shows it as it is.
void EscapeAmpersands(std::u16string& text);

}  // namespace hubvane
