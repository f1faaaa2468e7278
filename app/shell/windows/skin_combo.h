// Small steps on skin combo boxes shared by the dialogs: items with text and data, the current item, its
// text shown as the tip of the combo's edit part.
#pragma once

#include <string>

#include "app/shell/windows/skin_binding.h"

namespace hubvane {

// Clears the items (29/6, then 29/26 with 1).
void ClearSkinCombo(PixObj combo);
// Adds a text item (29/50, then 29/53 and 29/54).
void AddSkinComboText(PixObj combo, const char16_t* text);
// A new item with its text and data (29/21, 29/51, 29/36); its index.
int AddSkinComboItem(PixObj combo, const char16_t* text, PixValue data);
int SkinComboCurrent(PixObj combo);  // -1 for a null combo
void SkinComboSelect(PixObj combo, int index);
PixValue SkinComboData(PixObj combo, int index);
std::u16string SkinComboText(PixObj combo, int index);
// The text of the current item as the tip (3/79) of the combo's edit part "cedt" (the combo itself
// without one).
void ShowSkinComboTip(PixObj combo);

}  // namespace hubvane
