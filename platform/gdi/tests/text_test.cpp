// Text: fonts resolve to the fixed files, metrics and extents are stable, pixels match a checked-in picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/gdi/gdi.h"
#include "testing/tools.h"

using namespace platform::gdi;

namespace {

// Builds a font from a face name, height and weight, leaving every other LOGFONTW field zero. The
// caller owns the handle and must select it out of any DC before deleting it.
HFONT makeFont(const char16_t* face, LONG height, LONG weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    // Copies up to but not including the terminator, which the zeroed structure already provides.
    // The face name must therefore be shorter than lfFaceName.
    for (int i = 0; face[i]; ++i) {
        lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirectW(&lf);
}

}  // namespace

// Covers the lookup rules by example: weight and italic choose the variant of a family, a
// lower-case name still matches, and an unknown face falls back to the regular sans file.
TEST(Text, FaceNamesResolveToFixedFiles) {
    struct Case {
        const char16_t* face;
        LONG weight;
        bool italic;
        const char* file;
    };
    const Case cases[] = {
        {u"Verdana", FW_NORMAL, false, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {u"Verdana", FW_BOLD, false, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
        {u"MS Shell Dlg", FW_NORMAL, false,
         "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
        {u"arial", FW_NORMAL, true, "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf"},
        {u"System", FW_BOLD, false, "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
        {u"Times New Roman", FW_NORMAL, false,
         "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"},
        {u"Courier New", FW_NORMAL, false, "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"},
        {u"No Such Face", FW_NORMAL, false,
         "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveFontFile(c.face, c.weight, c.italic), c.file);
    }
}

TEST(Text, ExtentsAreStable) {
    // Pinned numbers: a change of font files, hinting or metrics shows here first.
    struct Case {
        const char16_t* face;
        LONG height;
        // Width of that 20-character string. In the fixed-pitch row it is simply 20 * 8 = 160, and
        // the 52 letters give 52 * 8 = 416.
        LONG extent;    // "Camera communication"
        LONG alphabet;  // A-Z a-z, the dialog-unit measure
        LONG cellHeight;
        LONG ascent;
        LONG aveCharWidth;
    };
    // A negative height asks for a character height without internal leading, a positive one for
    // the whole cell: -11 in Verdana gives a cell of 13, while 16 in Courier New gives exactly 16.
    // Height 0 takes the default size, which here measures the same as the -11 dialog face.
    const Case cases[] = {
        {u"Verdana", -11, 135, 359, 13, 10, 6},
        {u"MS Shell Dlg", -11, 115, 334, 12, 10, 6},
        {u"Times New Roman", -14, 134, 409, 15, 12, 8},
        {u"Courier New", 16, 160, 416, 16, 12, 8},
        {u"System", 0, 115, 334, 12, 10, 6},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.face));
        HFONT f = makeFont(c.face, c.height);
        // The previous font is kept so that it can be put back before the new one is deleted; a
        // font should not be deleted while a DC still has it selected.
        HGDIOBJ old = SelectObject(dc, f);
        SIZE s{};
        GetTextExtentPoint32W(dc, u"Camera communication", 20, &s);
        SIZE a{};
        GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &a);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        EXPECT_EQ(s.cx, c.extent);
        EXPECT_EQ(a.cx, c.alphabet);
        EXPECT_EQ(tm.tmHeight, c.cellHeight);
        // The extent's height is the cell height of the font, whatever the letters in the string.
        EXPECT_EQ(s.cy, c.cellHeight);
        EXPECT_EQ(tm.tmAscent, c.ascent);
        EXPECT_EQ(tm.tmAveCharWidth, c.aveCharWidth);
        SelectObject(dc, old);
        DeleteObject(f);
    }
    DeleteDC(dc);
}

// Checks relations between the measurements rather than pinned values, so these expectations
// express rules of the text calls themselves.
TEST(Text, MetricsAndExtents) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = makeFont(u"Verdana", -11);
    HGDIOBJ old = SelectObject(dc, font);
    // A new DC starts with the stock system font selected, and SelectObject hands that back.
    EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // Height -11 fixes the cell without its internal leading: with a cell of 13, the leading is 2.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Hello", 5, &size));
    EXPECT_EQ(size.cy, tm.tmHeight);
    EXPECT_GT(size.cx, 20);
    SIZE twice{};
    GetTextExtentPoint32W(dc, u"HelloHello", 10, &twice);
    EXPECT_EQ(twice.cx, 2 * size.cx);  // no kerning
    SIZE a{};
    // A count of -1 measures up to the terminator, and the narrow call must agree with the wide
    // one for plain ASCII.
    GetTextExtentPoint32A(dc, "Hello", -1, &a);
    EXPECT_EQ(a.cx, size.cx);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

namespace {

// A white 32-bit canvas with black text in a chosen font.
struct TextCanvas {
    // The DC draws straight into the surface, so tests can read pixels back without copying. The
    // text colour is left at the DC's default, black; the transparent mode keeps glyph cells from
    // being painted.
    TextCanvas(int w, int h, const char16_t* face, LONG height, LONG weight = FW_NORMAL) : surface(w, h) {
        surface.fill(0xFFFFFF);
        dc = CreateSurfaceDC(&surface);
        font = makeFont(face, height, weight);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    ~TextCanvas() {
        // The stock font replaces the canvas font first so that the font can be deleted, and the
        // DC goes last. The surface is a member, so it is destroyed after this body and outlives
        // the DC that draws on it.
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
        DeleteDC(dc);
    }
    // Bounding box of every pixel that is not white.
    RECT ink() const {
        // Starts inverted so that the first inked pixel sets all four edges. A blank canvas keeps
        // right and bottom at 0, which callers use to tell that nothing was drawn.
        RECT r{surface.width(), surface.height(), 0, 0};
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < surface.width(); ++x) {
                if (surface.pixel(x, y) != 0xFFFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    // Adding one makes right and bottom exclusive, matching RECT: a single inked
                    // pixel at x = 5 gives left 5 and right 6.
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
            }
        }
        return r;
    }
    Surface surface;
    HDC dc;
    HFONT font;
};

}  // namespace

// Measures a word once, then uses its width and the line height as the yardstick for layout,
// wrapping, clipping, ellipsis and prefix handling.
TEST(Text, DrawTextMeasuresAlignsAndClips) {
    TextCanvas c(200, 60, u"Verdana", -11);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    SIZE ext{};
    GetTextExtentPoint32W(c.dc, u"Camera", 6, &ext);

    // Measuring one line: 0x420 = DT_CALCRECT | DT_SINGLELINE; nothing is drawn.
    RECT r{10, 10, 10, 10};
    EXPECT_EQ(DrawTextW(c.dc, u"Camera", -1, &r, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
    EXPECT_EQ(r.right - r.left, ext.cx);
    EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
    // Holds only while the canvas is still blank, so this check must come before the first real
    // drawing on c.
    EXPECT_EQ(c.ink().right, 0);

    // 0x25 = DT_CENTER | DT_VCENTER | DT_SINGLELINE: the line's box is centred in the rectangle.
    RECT box{0, 0, 200, 60};
    int h = DrawTextW(c.dc, u"Camera", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RECT ink = c.ink();
    int top = (60 - tm.tmHeight) / 2;
    // With DT_VCENTER the return value runs from the top of the rectangle to the bottom of the
    // text, not just the line height. For a cell of 13, top is (60 - 13) / 2 = 23 and the result
    // is 36.
    EXPECT_EQ(h, top + tm.tmHeight);
    // One pixel of slack on each side allows for rounding and for glyph edges that reach slightly
    // past their advance width.
    EXPECT_GE(ink.left, (200 - ext.cx) / 2 - 1);
    EXPECT_LE(ink.right, (200 - ext.cx) / 2 + ext.cx + 1);
    EXPECT_GE(ink.top, top);
    EXPECT_LE(ink.bottom, top + tm.tmHeight);

    // Word breaks: three lines in a narrow rectangle, measured and drawn alike.
    RECT narrow{0, 0, ext.cx + 4, 0};
    int lines =
        DrawTextW(c.dc, u"Camera Camera Camera", -1, &narrow, DT_CALCRECT | DT_WORDBREAK) / tm.tmHeight;
    EXPECT_EQ(lines, 3);
    EXPECT_LE(narrow.right, ext.cx + 4);
    RECT twoLines{0, 0, 100, 0};
    // The carriage return and line feed pair counts as one break, so the height is two lines
    // rather than three.
    EXPECT_EQ(DrawTextW(c.dc, u"a\r\nb", -1, &twoLines, DT_CALCRECT), 2 * tm.tmHeight);

    // Clipping: text stays inside its rectangle unless DT_NOCLIP.
    TextCanvas clip(100, 30, u"Verdana", -11);
    RECT small{0, 0, 20, 30};
    DrawTextW(clip.dc, u"Camera Camera", -1, &small, DT_SINGLELINE);
    EXPECT_LE(clip.ink().right, 20);
    // Draws over the clipped text on the same canvas. That is harmless, since only ink beyond x =
    // 20 is looked for, and the first call left none there.
    DrawTextW(clip.dc, u"Camera Camera", -1, &small, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(clip.ink().right, 20);

    // Ellipsis shortens to fit; prefixes vanish from the measure.
    RECT e{0, 0, ext.cx, 0};
    DrawTextW(c.dc, u"Camera Camera", -1, &e, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(e.right, ext.cx);
    RECT p{0, 0, 0, 0};
    DrawTextW(c.dc, u"&Camera", -1, &p, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(p.right, ext.cx);
    RECT np{0, 0, 0, 0};
    // With DT_NOPREFIX the ampersand is an ordinary character and adds its own width.
    DrawTextW(c.dc, u"&Camera", -1, &np, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_GT(np.right, ext.cx);
}

TEST(Text, OpaqueBackgroundAndAlignment) {
    TextCanvas c(120, 40, u"Arial", -12);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 0, 255));
    SetTextColor(c.dc, RGB(255, 255, 0));
    // The point passed to TextOutW becomes the right end of the baseline. For (100, 30) the cell
    // spans x from 100 - width to 99 and y from 30 - ascent to 30 + descent - 1; the probes below
    // test its corners and the pixels just beyond.
    SetTextAlign(c.dc, TA_RIGHT | TA_BASELINE);
    TextOutW(c.dc, 100, 30, u"Hi", 2);
    SIZE ext{};
    GetTextExtentPoint32W(c.dc, u"Hi", 2, &ext);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    // The cell is filled with the background colour: right edge at x, baseline at y.
    EXPECT_EQ(c.surface.pixel(100 - ext.cx, 30 - tm.tmAscent), 0x0000FFu);
    // RGB(0, 0, 255) is stored in a COLORREF with blue in the high byte, while surface pixels keep
    // blue in the low byte, so it reads back as 0x0000FF.
    EXPECT_EQ(c.surface.pixel(99, 30 + tm.tmDescent - 1), 0x0000FFu);
    EXPECT_EQ(c.surface.pixel(100, 30), 0xFFFFFFu);
    EXPECT_EQ(c.surface.pixel(100 - ext.cx - 1, 30), 0xFFFFFFu);
    // ExtTextOut with ETO_OPAQUE and no text fills the rectangle.
    RECT r{0, 0, 5, 5};
    // The fill uses the background colour set earlier and covers pixels 0 to 4 in each direction,
    // as the rectangle's right and bottom are exclusive.
    ExtTextOutW(c.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    EXPECT_EQ(c.surface.pixel(4, 4), 0x0000FFu);
    EXPECT_EQ(c.surface.pixel(5, 5), 0xFFFFFFu);
}

TEST(Text, PixelsMatchTheCheckedInPicture) {
    // Fixed fonts and integer blending: the same picture on every machine.
    Surface s(240, 100);
    s.fill(0xFFFFFF);
    HDC dc = CreateSurfaceDC(&s);
    SetBkMode(dc, TRANSPARENT);
    struct Line {
        const char16_t* face;
        LONG height;
        LONG weight;
        COLORREF color;
        const char16_t* text;
        UINT format;
    };
    // Each line exercises something different: a prefix underline, bold centred text, right
    // alignment, path shortening and accented letters. Changing a line, or the order, changes the
    // expected picture.
    const Line lines[] = {
        {u"Verdana", -11, FW_NORMAL, RGB(0, 0, 0), u"&Brightness: 128 (auto)", DT_LEFT},
        {u"MS Shell Dlg", -11, FW_BOLD, RGB(0, 0, 128), u"Camera communication", DT_CENTER},
        {u"Times New Roman", -14, FW_NORMAL, RGB(128, 0, 0), u"Snapshot saved", DT_RIGHT},
        {u"Courier New", 16, FW_NORMAL, RGB(0, 96, 0), u"C:\\Pictures\\album.alb", DT_PATH_ELLIPSIS},
        {u"System", 0, FW_NORMAL, RGB(64, 64, 64), u"\u00C9t\u00E9 \u00FCber", DT_LEFT},
    };
    int y = 2;
    for (const auto& l : lines) {
        HFONT f = makeFont(l.face, l.height, l.weight);
        HGDIOBJ old = SelectObject(dc, f);
        SetTextColor(dc, l.color);
        RECT r{4, y, 236, y + 20};
        // DrawTextW returns the height it used, so lines stack with a one-pixel gap: the first
        // starts at 2, and with a cell of 13 the second starts at 2 + 13 + 1 = 16.
        y += DrawTextW(dc, l.text, -1, &r, l.format | DT_SINGLELINE) + 1;
        SelectObject(dc, old);
        DeleteObject(f);
    }
    DeleteDC(dc);
    const std::string golden = std::string(KV_TEST_DATA) + "/text_golden.png";
    // When the variable is set, whatever its value, the drawn surface replaces the stored picture
    // first. The comparison below then checks only that saving and loading keep the pixels, so the
    // new picture needs looking at by eye.
    if (std::getenv("KV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(SaveSurfacePng(s, golden));
    }
    auto expected = LoadSurfacePng(golden);
    ASSERT_NE(expected, nullptr) << golden;
    // Both sizes must match before the loop, which reads the two pictures at the same coordinates.
    ASSERT_EQ(expected->width(), s.width());
    ASSERT_EQ(expected->height(), s.height());
    int differing = 0;
    for (int yy = 0; yy < s.height(); ++yy) {
        for (int x = 0; x < s.width(); ++x) {
            // Each mismatch adds one, so a failure reports a single count instead of up to 24000
            // separate messages.
            differing += expected->pixel(x, yy) != s.pixel(x, yy);
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(Text, PrefixUnderlineAndClippedOutput) {
    TextCanvas c(80, 30, u"Arial", -12);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    // "&Camera": the C is underlined below the baseline; without the mark nothing is drawn there.
    RECT r{0, 0, 80, 30};
    DrawTextW(c.dc, u"&Camera", -1, &r, DT_SINGLELINE);
    SIZE cw{};
    GetTextExtentPoint32W(c.dc, u"C", 1, &cw);
    int underlineRow = -1;
    // Scans below the baseline in the middle column of the C. That letter has no descender, and
    // only pure black counts, so a match is the underline and not a softened glyph edge.
    for (int y = tm.tmAscent + 1; y < tm.tmHeight; ++y) {
        if (c.surface.pixel(cw.cx / 2, y) == 0) {
            underlineRow = y;
        }
    }
    EXPECT_GT(underlineRow, tm.tmAscent);
    SIZE whole{};
    GetTextExtentPoint32W(c.dc, u"Camera", 6, &whole);
    // This column lies under the final "a", which has no descender either, so black here would
    // mean that the underline runs on past the C.
    EXPECT_NE(c.surface.pixel(whole.cx - 2, underlineRow), 0u);  // only the marked letter
    // ETO_CLIPPED keeps the text inside the rectangle.
    TextCanvas d(80, 30, u"Arial", -12);
    RECT clip{0, 0, 10, 30};
    ExtTextOutW(d.dc, 0, 0, ETO_CLIPPED, &clip, u"Camera", 6, nullptr);
    EXPECT_LE(d.ink().right, 10);
    // Without this check, a call that drew nothing at all would also satisfy the clipping limit
    // above.
    EXPECT_GT(d.ink().right, 0);
}

// Characters a face lacks (ideographs, kana) come from the linked font at the face's size; Latin text stays
// in the face.
TEST(Text, IdeographsAndKanaComeFromTheLinkedFont) {
    KV_NEED(std::filesystem::exists("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"))
        << "linked font missing (Debian package fonts-droid-fallback)";
    // The lookup names the face's own Latin file even for a Japanese face name; the linked font
    // takes part only when a character is missing from that file.
    EXPECT_EQ(ResolveFontFile(u"MS UI Gothic", FW_NORMAL, false),
              "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    for (const char16_t* face : {u"Verdana", u"MS UI Gothic"}) {
        // Declared inside the loop so that both pictures start empty for each face.
        std::vector<uint32_t> pictures[2];
        const char16_t* texts[2] = {u"\u5168", u"\u30AA"};  // an ideograph and a katakana
        for (int i = 0; i < 2; ++i) {
            // A new canvas for each character keeps the ink box and the saved pixels to one glyph.
            // Both are drawn at the same point, so the pictures can differ only through the glyph
            // itself.
            TextCanvas c(40, 30, face, -13);
            SIZE ext{};
            ASSERT_TRUE(GetTextExtentPoint32W(c.dc, texts[i], 1, &ext));
            // At a character height of 13, a full-width glyph advances by roughly its height, so a
            // much narrower result would point to a wrong size.
            EXPECT_GE(ext.cx, 10) << i;
            TextOutW(c.dc, 4, 4, texts[i], 1);
            RECT ink = c.ink();
            EXPECT_GE(ink.right - ink.left, 7) << i;
            EXPECT_GE(ink.bottom - ink.top, 7) << i;
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 40; ++x) pictures[i].push_back(c.surface.pixel(x, y));
            }
        }
        // Two different glyphs, not the same missing-glyph box twice.
        EXPECT_NE(pictures[0], pictures[1]);
    }
}
