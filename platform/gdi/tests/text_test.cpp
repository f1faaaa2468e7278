// Text: fonts resolve to the fixed files, metrics and extents are stable, pixels match a checked-in picture.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"

using namespace platform::gdi;

namespace {

HFONT makeFont(const char16_t* face, LONG height, LONG weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    for (int i = 0; face[i]; ++i) {
        lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirectW(&lf);
}

}  // namespace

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

TEST(Text, MetricsAndExtents) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = makeFont(u"Verdana", -11);
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Hello", 5, &size));
    EXPECT_EQ(size.cy, tm.tmHeight);
    EXPECT_GT(size.cx, 20);
    SIZE twice{};
    GetTextExtentPoint32W(dc, u"HelloHello", 10, &twice);
    EXPECT_EQ(twice.cx, 2 * size.cx);  // no kerning
    SIZE a{};
    GetTextExtentPoint32A(dc, "Hello", -1, &a);
    EXPECT_EQ(a.cx, size.cx);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}
