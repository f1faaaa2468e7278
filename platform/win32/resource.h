// Resource bundles of our own format (what a module's resources are here), and the resource calls.
//
// A bundle file "<module>.res" sits beside the module (or stands for a resource-only module). Layout,
// little-endian: "KVRS", u32 version 1, u32 count, then count entries of u32 type, u32 id
// (0xFFFFFFFF: named), u16 language, u16 name units, u32 offset, u32 size, followed by the name's
// UTF-16 units; data anywhere after the table within the file. Strings are type RT_STRING with the
// string's own id and its UTF-16 text without terminator; bitmaps are RT_BITMAP with a packed DIB
// (BITMAPINFOHEADER, palette, bits), as the platform keeps them. A lookup tries the language asked
// for (0: the UI language), its primary language with SUBLANG_NEUTRAL and SUBLANG_DEFAULT, the UI
// language and its primary language, LANG_NEUTRAL, English (0x0409), then any language.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/windef.h"

namespace platform::win32 {

constexpr WORD kRtCursor = 1, kRtBitmap = 2, kRtIcon = 3, kRtMenu = 4, kRtDialog = 5, kRtString = 6,
               kRtRcdata = 10, kRtGroupCursor = 12, kRtGroupIcon = 14, kRtVersion = 16;
inline LPWSTR const RT_BITMAP = MAKEINTRESOURCEW(kRtBitmap);
inline LPWSTR const RT_ICON = MAKEINTRESOURCEW(kRtIcon);
inline LPWSTR const RT_DIALOG = MAKEINTRESOURCEW(kRtDialog);
inline LPWSTR const RT_STRING = MAKEINTRESOURCEW(kRtString);
inline LPWSTR const RT_RCDATA = MAKEINTRESOURCEW(kRtRcdata);
inline LPWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(kRtGroupIcon);
inline LPWSTR const RT_MENU = MAKEINTRESOURCEW(kRtMenu);

constexpr WORD MAKELANGID(WORD primary, WORD sub) {
    return static_cast<WORD>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(WORD lang) {
    return lang & 0x3FF;
}
constexpr WORD SUBLANGID(WORD lang) {
    return lang >> 10;
}
constexpr WORD LANG_NEUTRAL = 0;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0;
constexpr WORD SUBLANG_DEFAULT = 1;

// A parsed bundle; entries point into the bundle's bytes.
class ResourceBundle {
  public:
    struct Entry {
        uint32_t type;
        uint32_t id;  // kNamed for a named entry
        uint16_t language;
        std::u16string name;
        uint32_t offset;
        uint32_t size;
    };
    static constexpr uint32_t kNamed = 0xFFFFFFFF;

    // False for anything not a well-formed bundle (every length and offset is checked).
    static bool parse(std::vector<uint8_t> bytes, ResourceBundle& out);
    // Entry for a type and an id or name (IS_INTRESOURCE) in a language with the fallback above.
    const Entry* find(uint32_t type, LPCWSTR name, LANGID language) const;
    std::span<const uint8_t> data(const Entry& e) const { return {bytes_.data() + e.offset, e.size}; }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<uint8_t> bytes_;
    std::vector<Entry> entries_;
};

// Builds bundle bytes (tests, tools).
class ResourceBundleWriter {
  public:
    void add(uint32_t type, uint32_t id, LANGID language, std::vector<uint8_t> data);
    void addNamed(uint32_t type, std::u16string name, LANGID language, std::vector<uint8_t> data);
    void addString(uint32_t id, LANGID language, std::u16string_view text);
    std::vector<uint8_t> bytes() const;

  private:
    struct Item {
        uint32_t type, id;
        LANGID language;
        std::u16string name;
        std::vector<uint8_t> data;
    };
    std::vector<Item> items_;
};

// Module resource calls (the module's bundle; see module.h). type may be a number or a name.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The resource's bytes stay valid while the module is loaded.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Cut to max - 1 units and terminated; max 0 puts a pointer to the read-only text in *buffer and
// returns its length. 0 (ERROR_RESOURCE_NAME_NOT_FOUND) when missing.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int max);
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int max);

// The UI language resource lookups use (default English, 0x0409).
void setUILanguage(LANGID language);
LANGID GetUserDefaultUILanguage();

}  // namespace platform::win32
