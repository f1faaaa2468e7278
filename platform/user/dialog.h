// Dialog templates: the platform's binary layouts (DLGTEMPLATE and DLGTEMPLATEEX), a parser that checks
// every length, a builder for templates kept as data in code, and a store of templates per language.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/user/user_types.h"

namespace platform::user {

// Heads of the two binary forms (both 2-byte packed in memory, as the platform stores them).
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);

// A class or caption field: a name, or an ordinal (0xFFFF form).
struct DialogName {
    std::u16string text;
    WORD ordinal = 0;
    bool isOrdinal() const { return ordinal != 0; }
};

struct DialogItem {
    DialogName className;  // ordinals 0x80..0x85: Button, Edit, Static, ListBox, ScrollBar, ComboBox
    DialogName title;      // ordinal title: an icon or bitmap resource id
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD id = 0;
    std::vector<uint8_t> creationData;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DialogName menu;
    DialogName className;
    std::u16string title;
    WORD pointSize = 0;  // with DS_SETFONT
    WORD weight = 0;
    BYTE italic = 0;
    std::u16string face;
    std::vector<DialogItem> items;
};

// Parses either binary form. Fails (nullopt) on any length or count that runs past the data.
std::optional<DialogTemplate> parseDialogTemplate(std::span<const uint8_t> data);
// The DLGTEMPLATEEX bytes of a template (what parseDialogTemplate reads back unchanged).
std::vector<uint8_t> serializeDialogTemplate(const DialogTemplate& tmpl);

// Templates kept as data: registered under a module, a resource id and a language; creation by name looks
// up the thread's UI language, then the language's primary language, then 1033, then any.
void registerDialogTemplate(HINSTANCE instance, WORD id, LANGID language, const DialogTemplate& tmpl);
const DialogTemplate* findDialogTemplate(HINSTANCE instance, WORD id, LANGID language);

// Creates a dialog from a parsed template (CreateDialogIndirectParamW's work).
HWND createDialog(HINSTANCE instance, const DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param);
// Runs the modal loop of a dialog until EndDialog; the owner is disabled meanwhile. The loop keeps
// dispatching posted messages and timers of every window of the thread, ends with IDCANCEL on
// Escape pressed in any window of the thread, and re-posts WM_QUIT after ending.
INT_PTR runModal(HWND dialog, HWND owner);

// Dialog base units of a font in pixels (x: average character width, y: height).
SIZE dialogBaseUnits(HFONT font);

}  // namespace platform::user
