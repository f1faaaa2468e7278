// Dockel's resource texts by kind, id and language.
#include "tray/resources.h"

namespace tray {

namespace {

// Keeps the menu and string texts of seven languages in one table and looks a text up by kind, id
// and language. The row is found by primary language, then the id picks a field; the camera name
// is the same for all rows. A new language needs one more row, with its texts in the order of
// these fields.
struct LanguageTexts {
    WORD primary;
    const char16_t* launch;
    const char16_t* exit;
    const char16_t* about;
    const char16_t* prompt;
    const char16_t* tooltip;
};

constexpr LanguageTexts kTexts[] = {
    {0x09, u"&Launch ...", u"E&xit", u"&About Docklet...", u"Property Page", u"Camera Properties"},
    {0x07, u"&Starten ...", u"&Beenden", u"&\u00dcber Docklet...", u"Eigenschaftenseite",
     u"Kamera Eigenschaften"},
    {0x0C, u"&Lancer ...", u"&Quitter", u"&\u00c0 propos de Docklet...", u"Page de propri\u00e9t\u00e9s",
     u"Possibilit\u00e9s de la camera"},
    {0x13, u"&Start ...", u"&Afsluiten", u"&OverDocklet...", u"Eigenschappenpagina", u"Camera-eigenschappen"},
    {0x0A, u"&Iniciar ...", u"&Salir", u"&Acerca de Docklet...", u"P\u00e1gina Propiedades",
     u"Caracter\u00edsticas de la c\u00e1mara"},
    // Chinese (both scripts) and Japanese carry question marks in place of their texts.
    {0x04, u"?? ...", u"??", u"???", u"???", u"???"},
    {0x11, u"?? ...", u"??", u"???", u"???", u"???"},
};

}  // namespace

std::u16string LoadText(TextKind kind, UINT id, LANGID language) {
    const LanguageTexts* t = &kTexts[0];
    // The mask keeps the low ten bits, the primary language: 0x0C0A gives 0x0A, the Spanish row.
    // Without a match t stays on row 0, English.
    for (const auto& entry : kTexts)
        if (entry.primary == (language & 0x3FF)) t = &entry;
    // The kind is tested first because ids overlap: 32773 is Exit in the menu but the camera name
    // as a string.
    if (kind == TextKind::Menu) {
        if (id == ID_TRAY_LAUNCH) return t->launch;
        if (id == ID_TRAY_EXIT) return t->exit;
        return {};
    }
    switch (id) {
        case IDS_ABOUTBOX:
            return t->about;
        case ID_TRAY_LAUNCH:
            return t->prompt;
        case IDS_CAMERA_NAME:
            return u"Orvane TLX 500 Camera";
        case IDS_TRAY_TOOLTIP:
            return t->tooltip;
        default:
            return {};
    }
}

}  // namespace tray
