// Fonts over fontconfig (restricted to the fixed font folders) and FreeType, and CreateFont*.
#include "platform/gdi/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/base/utf16.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/objects.h"

namespace platform::gdi::detail {

namespace {

// One lock for FreeType, fontconfig and the glyph caches.
std::mutex& fontLock() {
    // Never deleted, so a Font destroyed during program exit can still lock it. The mutex is not
    // recursive: code that holds it must not call resolveFont, openFont or Font::glyph, nor drop
    // the last reference to a Font.
    static std::mutex* m = new std::mutex();
    return *m;
}

FT_Library library() {
    // Created on first use and never closed, because faces that live until exit still need it when
    // ~Font releases them.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// The configuration is destroyed at exit: fontconfig keeps its pointers in a form leak checkers cannot
// follow.
struct FontConfigHolder {
    FcConfig* config;
    ~FontConfigHolder() { FcConfigDestroy(config); }
};

FcConfig* fontConfig() {
    static FontConfigHolder holder{[] {
        // Files are added one by one: a folder would be cached, and there may be nowhere to write a cache.
        FcConfig* c = FcConfigCreate();
        std::vector<std::string> files;
        for (const char* dir : kFontDirs) {
            std::error_code ec;
            // With the error code, a folder that cannot be opened gives an empty range and is
            // skipped instead of throwing.
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
                // The match is exact, so files ending in .TTF, .otf or .ttc are not loaded.
                if (entry.path().extension() == ".ttf") {
                    files.push_back(entry.path().string());
                }
            }
        }
        // Directory order is unspecified; sorting makes the same set of files load in the same
        // order each time.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            FcConfigAppFontAddFile(c, reinterpret_cast<const FcChar8*>(f.c_str()));
        }
        return c;
    }()};
    return holder.config;
}

struct FaceAlias {
    const char* face;
    const char* family;
};

// Face names programs ask for and the installed family that stands in for each.
constexpr FaceAlias kAliases[] = {
    {"System", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Tahoma", "Liberation Sans"},
    {"Segoe UI", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Verdana", "DejaVu Sans"},
    {"MS UI Gothic", "Liberation Sans"},  // kana and ideographs through the linked font
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Georgia", "DejaVu Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Fixedsys", "Liberation Mono"},
    {"Terminal", "Liberation Mono"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"Consolas", "DejaVu Sans Mono"},
    {"DejaVu Sans", "DejaVu Sans"},
    {"DejaVu Serif", "DejaVu Serif"},
    {"DejaVu Sans Mono", "DejaVu Sans Mono"},
    {"Liberation Sans", "Liberation Sans"},
    {"Liberation Serif", "Liberation Serif"},
    {"Liberation Mono", "Liberation Mono"},
};

// Maps a requested face to a family, and always returns one. A name in the table wins over the
// pitch bits, so Arial stays sans serif even with FIXED_PITCH. For other names the low two bits
// (pitch) and high four bits (family) decide: 0x31 gives the monospaced family, 0x12 the serif
// one.
std::string familyFor(const std::u16string& face, BYTE pitchAndFamily) {
    for (const auto& a : kAliases) {
        if (platform::base::equalsNoCase(face, platform::base::toUtf16(a.face))) {
            return a.family;
        }
    }
    if ((pitchAndFamily & 3) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN) {
        return "Liberation Mono";
    }
    if ((pitchAndFamily & 0xF0) == FF_ROMAN) {
        return "Liberation Serif";
    }
    return "Liberation Sans";
}

// The caller must hold fontLock. The match is the nearest one, not an exact one, so a family that
// is not installed can still yield the file of another. An empty result means no file was found.
std::string resolveLocked(const std::string& family, LONG weight, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Weights collapse to two: 500 asks for regular, 600 and above for bold.
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    // FcFontMatch expects both substitution steps to have been run on the pattern first.
    FcConfigSubstitute(fontConfig(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(fontConfig(), pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        // The path belongs to `match`, so it is copied before the pattern is destroyed.
        file = reinterpret_cast<const char*>(path);
    }
    if (match) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Converts font units to pixels, rounding to nearest for positive values: 1854 units at 16 pixels
// per em of 2048 give (29664 + 1024) / 2048 = 14. unitsPerEm must not be zero, which openFont
// ensures.
int scale(long units, int ppem, int unitsPerEm) {
    return static_cast<int>((units * ppem + unitsPerEm / 2) / unitsPerEm);
}

using FontKey = std::tuple<std::string, int, bool, bool, LONG>;

// Holds weak references, so the cache does not keep a font alive; an entry whose font is gone
// stays until the same key is opened again. Use it only under fontLock.
std::map<FontKey, std::weak_ptr<Font>>& fontCache() {
    static auto* cache = new std::map<FontKey, std::weak_ptr<Font>>();
    return *cache;
}

}  // namespace

Font::~Font() {
    // Closing a face changes the shared library object, so it needs the lock. The last reference
    // must therefore be released by a thread that does not hold it.
    std::lock_guard guard(fontLock());
    if (face_) {
        FT_Done_Face(static_cast<FT_Face>(face_));
    }
    if (linked_) {
        FT_Done_Face(static_cast<FT_Face>(linked_));
    }
}

// Renders on first request and answers from glyphs_ afterwards. Control characters and failed
// renderings are stored as an empty Glyph too, so they are not tried again. The reference points
// into this font's cache, so the Font must outlive its use.
const Glyph& Font::glyph(char32_t c) {
    std::lock_guard guard(fontLock());
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) {
        return it->second;
    }
    Glyph g;
    auto ftFace = static_cast<FT_Face>(face_);
    if (c >= 0x20 && ftFace) {
        FT_UInt index = FT_Get_Char_Index(ftFace, c);
        // Index 0 is the face's missing-glyph shape. Below 0x2E80 it is drawn as it is, without
        // trying the linked font.
        if (index == 0 && c >= 0x2E80) {
            // Font linking: the ideographs and kana come from the linked font at the same size.
            if (!linkedTried_) {
                // Set before opening, so a linked font that cannot be opened is tried once per
                // Font and not for each character.
                linkedTried_ = true;
                FT_Face linked = nullptr;
                if (FT_New_Face(library(), kLinkedFontFile, 0, &linked) == 0) {
                    FT_Set_Pixel_Sizes(linked, 0, static_cast<FT_UInt>(ppem));
                    linked_ = linked;
                }
            }
            // Switches faces only if the linked font has the character; otherwise index 0 of the
            // main face is drawn.
            if (linked_ && FT_Get_Char_Index(static_cast<FT_Face>(linked_), c) != 0) {
                ftFace = static_cast<FT_Face>(linked_);
                index = FT_Get_Char_Index(ftFace, c);
            }
        }
        // Embedded bitmaps are turned off so that outlines are rendered, giving one coverage byte
        // per pixel, the form the copy below relies on.
        if (FT_Load_Glyph(ftFace, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0 &&
            FT_Render_Glyph(ftFace->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = ftFace->glyph->bitmap;
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            g.left = ftFace->glyph->bitmap_left;
            g.top = ftFace->glyph->bitmap_top;
            // The advance is in 1/64 pixel. Adding 32 rounds to nearest: 600 (9.375 pixels)
            // becomes 632 >> 6 = 9.
            g.advance = static_cast<int>((ftFace->glyph->advance.x + 32) >> 6);
            g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
            for (int y = 0; y < g.height; ++y) {
                // Source rows are `pitch` bytes apart, which can exceed the width, while coverage
                // is packed without gaps. The copy is needed because the next FT_Load_Glyph on
                // this face overwrites the buffer.
                const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
            }
        }
    }
    return glyphs_.emplace(c, std::move(g)).first->second;
}

// Takes the lock for resolveLocked, so it must not be called with fontLock already held.
std::string resolveFont(const std::u16string& face, LONG weight, bool italic, BYTE pitchAndFamily) {
    std::lock_guard guard(fontLock());
    return resolveLocked(familyFor(face, pitchAndFamily), weight, italic);
}

// Returns a shared Font for the request, or null if no file is found or it cannot be opened. Each
// Font owns a face fixed at one pixel size, so another height means another Font even from the
// same file.
std::shared_ptr<Font> openFont(const LOGFONTW& lf) {
    size_t n = 0;
    // Bounded by the array size, so a name that fills the array without a terminator is read
    // correctly.
    while (n < LF_FACESIZE && lf.lfFaceName[n]) {
        ++n;
    }
    std::u16string faceName(lf.lfFaceName, n);
    LONG weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    bool italic = lf.lfItalic != 0;
    // Done before locking, as resolveFont takes the same non-recursive mutex.
    std::string file = resolveFont(faceName, weight, italic, lf.lfPitchAndFamily);
    if (file.empty()) {
        return nullptr;
    }
    std::lock_guard guard(fontLock());
    FontKey key{file, lf.lfHeight, lf.lfUnderline != 0, lf.lfStrikeOut != 0, weight};
    // Indexing creates an empty entry for a new key, and lock() gives null for it as it does for a
    // font already released. Both cases go on to open the face.
    if (auto cached = fontCache()[key].lock()) {
        return cached;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library(), file.c_str(), 0, &face) != 0) {
        return nullptr;
    }
    auto font = std::make_shared<Font>();
    // From here the Font owns the face and its destructor closes it.
    font->face_ = face;
    font->file = file;
    font->face = platform::base::toUtf16(face->family_name ? face->family_name : "");
    // A face that reports no em size gets 2048, which keeps the divisions in scale valid.
    int upem = face->units_per_EM ? face->units_per_EM : 2048;
    long winAscent = face->ascender;
    // FreeType gives the descender as a negative number; here descent counts downwards as
    // positive. The OS/2 table's values replace these when it is present.
    long winDescent = -face->descender;
    long avgWidth = upem / 2;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
        avgWidth = os2->xAvgCharWidth;
    }
    int ppem;
    // A negative height is the em size itself: -16 gives 16 pixels per em. A positive one is
    // solved backwards from the cell: with an em of 2048, ascent 1854 and descent 434, height 16
    // gives (16 x 2048 + 1144) / 2288 = 14.
    if (lf.lfHeight < 0) {
        ppem = static_cast<int>(std::min<LONG>(-static_cast<int64_t>(lf.lfHeight), 2048));
    } else if (lf.lfHeight > 0) {
        // A positive height is the cell: ascent plus descent.
        ppem = static_cast<int>(
            (std::min<LONG>(lf.lfHeight, 2048) * static_cast<long>(upem) + (winAscent + winDescent) / 2) /
            std::max(1L, winAscent + winDescent));
    } else {
        ppem = 11;  // 8 points at 96 dots per inch
    }
    // A small cell in a font with tall metrics can round down to zero, which is no usable size.
    ppem = std::max(ppem, 1);
    // glyph() never sets the size of this face again, so it must be right before the Font is
    // shared.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    font->ppem = ppem;
    font->ascent = scale(winAscent, ppem, upem);
    font->descent = scale(winDescent, ppem, upem);
    // Ascent and descent are rounded separately and height is their sum, so the three always
    // agree. In the example above they are 13 + 3 = 16, leaving an internal leading of 2 over the
    // 14-pixel em.
    font->height = font->ascent + font->descent;
    font->internalLeading = std::max(0, font->height - ppem);
    font->aveCharWidth = std::max(1, scale(avgWidth, ppem, upem));
    font->maxCharWidth = std::max(1, scale(face->max_advance_width, ppem, upem));
    font->underlineThickness = std::max(1, scale(face->underline_thickness, ppem, upem));
    // The face gives positions below the baseline as negative, hence the sign change. The clamp
    // keeps the offset between 1 and descent - 1; the inner max stops the upper bound from
    // dropping under the lower, which std::clamp does not allow.
    font->underlineOffset =
        std::clamp(scale(-face->underline_position, ppem, upem), 1, std::max(1, font->descent - 1));
    font->strikeOffset = std::max(1, scale(upem * 3 / 10, ppem, upem));
    font->weight = weight;
    font->italic = italic;
    font->underline = lf.lfUnderline != 0;
    font->strikeOut = lf.lfStrikeOut != 0;
    font->fixedPitch = FT_IS_FIXED_WIDTH(face);
    fontCache()[key] = font;
    return font;
}

// Joins surrogate pairs, so the result can be shorter than `count`: D83D DE00 becomes 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600.
std::u32string decodeUtf16(const WCHAR* text, size_t count) {
    std::u32string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A half without its partner, including a high one at the very end, becomes the
            // replacement character, so no surrogate reaches the output.
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace platform::gdi::detail

namespace platform::gdi {

using namespace detail;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        return nullptr;
    }
    auto f = std::make_shared<FontObject>();
    f->logFont = *font;
    // The caller's array may lack a terminator; the stored copy always has one.
    f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    // This can be null if no face could be opened; the object is registered and a handle returned
    // all the same.
    f->font = openFont(f->logFont);
    return static_cast<HFONT>(addObject(f));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        return nullptr;
    }
    LOGFONTW w{};
    // The fields before the face name are laid out alike in both structures, so they are copied as
    // one block and only the name is converted.
    std::memcpy(&w, font, offsetof(LOGFONTA, lfFaceName));
    size_t n = strnlen(font->lfFaceName, LF_FACESIZE - 1);
    std::u16string face = platform::base::toUtf16(std::string_view(font->lfFaceName, n));
    // At most LF_FACESIZE - 1 units are copied into the zeroed structure, so the last stays 0 as
    // terminator.
    std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), w.lfFaceName);
    return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // A null face leaves the name empty, and familyFor then chooses by pitchAndFamily. Longer
    // names are cut to leave room for the terminator.
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) {
        lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirectW(&lf);
}

std::string ResolveFontFile(const std::u16string& face, LONG weight, bool italic) {
    // With no pitch or family bits, a name outside the alias table resolves as Liberation Sans.
    return resolveFont(face, weight, italic, 0);
}

}  // namespace platform::gdi
