// Skin combo box steps.
#include "app/shell/windows/skin_combo.h"

#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;
using platform::pixcore::Pix0Inter;

namespace hubvane {

// The functions turn combo box steps into messages to the skin control, and each accepts a null
// combo. Items are addressed by index, with negative values meaning none, so the result of
// SkinComboCurrent can go straight into SkinComboData or SkinComboText.
void ClearSkinCombo(PixObj combo) {
    if (!combo) return;
    Pix0Inter(combo, kPixGroupCombo, kComboClear, 0, 0);
    Pix0Inter(combo, kPixGroupCombo, kComboSetting26, 1, 0);
}

void AddSkinComboText(PixObj combo, const char16_t* text) {
    if (!combo) return;
    Pix0Inter(combo, kPixGroupCombo, kComboAdd, 0, reinterpret_cast<PixValue>(text));
    // The index for the next message comes from looking the text up again, and that message is
    // left out when the text is not found.
    PixValue found = Pix0Inter(combo, kPixGroupCombo, kComboFind, 0, reinterpret_cast<PixValue>(text));
    if (found >= 0)
        Pix0Inter(combo, kPixGroupCombo, kComboSetting54, found, reinterpret_cast<PixValue>(text));
}

int AddSkinComboItem(PixObj combo, const char16_t* text, PixValue data) {
    if (!combo) return -1;
    int index = static_cast<int>(Pix0Inter(combo, kPixGroupCombo, kComboNewItem, 0, 0));
    // A negative index means that no item was made, and it goes back to the caller before any text
    // or data is set.
    if (index < 0) return index;
    Pix0Inter(combo, kPixGroupCombo, kComboSetItemText, index, reinterpret_cast<PixValue>(text));
    Pix0Inter(combo, kPixGroupCombo, kComboSetItemData, index, data);
    return index;
}

int SkinComboCurrent(PixObj combo) {
    return combo ? static_cast<int>(Pix0Inter(combo, kPixGroupCombo, kComboCurrent, 0, 0)) : -1;
}

void SkinComboSelect(PixObj combo, int index) {
    if (combo) Pix0Inter(combo, kPixGroupCombo, kComboSelect, index, 0);
}

PixValue SkinComboData(PixObj combo, int index) {
    return combo && index >= 0 ? Pix0Inter(combo, kPixGroupCombo, kComboItemData, index, 0) : 0;
}

std::u16string SkinComboText(PixObj combo, int index) {
    if (!combo || index < 0) return {};
    char16_t text[260] = {};
    // The record carries the item index and the buffer's size in units. With the last unit forced
    // to 0, at most 259 are returned.
    int32_t rec[2] = {index, 260};
    if (!Pix0Inter(combo, kPixGroupCombo, kComboItemText, reinterpret_cast<PixValue>(rec),
                   reinterpret_cast<PixValue>(text)))
        return {};
    text[259] = 0;
    return text;
}

void ShowSkinComboTip(PixObj combo) {
    if (!combo) return;
    // Without a current item the index is -1 and the text empty, so an empty tip replaces the old
    // one.
    std::u16string text = SkinComboText(combo, SkinComboCurrent(combo));
    PixObj edit = FindSkinControl(combo, "cedt");
    Pix0Inter(edit ? edit : combo, kPixGroupElement, kPixSetTooltip, 0,
              reinterpret_cast<PixValue>(text.c_str()));
}

}  // namespace hubvane
