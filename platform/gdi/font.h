// Fonts: face names resolved to the fixed font files, FreeType faces at a pixel size, glyph cache (internal).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform::gdi::detail {

// Font folders: fixed, so that pictures are the same on every machine.
inline constexpr const char* kFontDirs[] = {"/usr/share/fonts/truetype/liberation",
                                            "/usr/share/fonts/truetype/dejavu",
                                            "/usr/share/fonts/truetype/droid"};
// Linked font for the characters a face lacks (Chinese and Japanese ideographs, kana).
inline constexpr const char* kLinkedFontFile = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

struct Glyph {
    int width = 0;
    int height = 0;
    int left = 0;  // from the pen position to the first column
    int top = 0;   // from the baseline up to the first row
    int advance = 0;
    std::vector<uint8_t> coverage;  // width x height, 0..255
};

class Font {
  public:
    ~Font();
    // Pixel metrics of the platform's text-metric record.
    int ppem = 0;
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int internalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int underlineOffset = 1;  // below the baseline
    int underlineThickness = 1;
    int strikeOffset = 0;  // above the baseline
    LONG weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool fixedPitch = false;
    std::string file;
    std::u16string face;  // family name of the file

    // Cached; safe from several threads.
    const Glyph& glyph(char32_t c);
    int advance(char32_t c) { return glyph(c).advance; }

  private:
    friend std::shared_ptr<Font> openFont(const LOGFONTW& lf);
    void* face_ = nullptr;    // FT_Face
    void* linked_ = nullptr;  // FT_Face of the linked font, opened on the first character face_ lacks
    bool linkedTried_ = false;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

// Never null while the font files are installed; null when no font can be opened.
std::shared_ptr<Font> openFont(const LOGFONTW& lf);
std::string resolveFont(const std::u16string& face, LONG weight, bool italic, BYTE pitchAndFamily);

// UTF-16 to code points (unpaired surrogates become U+FFFD).
std::u32string decodeUtf16(const WCHAR* text, size_t count);

}  // namespace platform::gdi::detail
