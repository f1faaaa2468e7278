// Skin files as outside input: every refusal names the file and line; content, not names, says what a .lui
// is.
#include "platform/glimfold/skin_format.h"

#include <gtest/gtest.h>

#include <fstream>

#include "glimfold_fixture.h"

namespace platform::glimfold::test {
namespace {

TEST(SkinFormatTest, BadSkinsAreRefusedWithFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"<skin>\n<button name='a'>\n</skin>", "bad.lui:3: "},  // XML error on the closing line
        {"<skin>\n  <knob/>\n</skin>", "bad.lui:2: unknown kind <knob>"},
        {"<skin>\n\n  <button wdth='3'/>\n</skin>", "bad.lui:3: unknown attribute wdth"},
        {"<skin>\n<button width='-4'/></skin>", "bad.lui:2: width=\"-4\": not a size of 0 to 16384"},
        {"<skin>\n<text colour='red'/></skin>", "bad.lui:2: colour=\"red\": not a colour #RRGGBB or none"},
        {"<skin><container margin='1,2,3'/></skin>", "bad.lui:1: margin=\"1,2,3\": not four sizes"},
        {"<skin>\n<button class='vcap'/></skin>", "bad.lui:2: class is only for <element>"},
        {"<skin>\n<button><item/></button></skin>", "bad.lui:2: item outside a list or combo"},
        {"<panel/>", "bad.lui:1: the root element must be <skin>"},
        {"<!DOCTYPE skin [<!ENTITY a 'b'>]>\n<skin/>",
         "bad.lui:1: document type declarations are not allowed"},
        {"<skin>\n<text>words</text></skin>", "bad.lui:2: text outside an attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(parseSkin(c.text, "bad.lui", error));
        // rfind with position 0 can match at the start alone, so this is a prefix check and extra
        // text after it, such as the XML reader's own wording, does not matter.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // Seventy containers are opened and closed again, so the text is well formed and its depth is
    // the sole reason to refuse it: 70 is over the limit of 64.
    std::string deep = "<skin>";
    for (int i = 0; i < 70; ++i) deep += "<container>";
    for (int i = 0; i < 70; ++i) deep += "</container>";
    std::string error;
    EXPECT_FALSE(parseSkin(deep + "</skin>", "deep.lui", error));
    EXPECT_NE(error.find("deeper than 64"), std::string::npos) << error;
}

TEST(SkinFormatTest, PicturesNamedBySkinsStayInTheSkinFolder) {
    for (const char* name : {"../secret.bmp", "/etc/passwd", "a\\b.lui", ".."}) {
        SCOPED_TRACE(name);
        std::string error;
        std::string text = std::string("<skin>\n<image picture='") + name + "'/></skin>";
        EXPECT_EQ(loadSkinText(text, "pic.lui", sampleFolder(), error), nullptr);
        EXPECT_EQ(error.rfind("pic.lui:2: picture", 0), 0u) << error;
    }
    std::string error;
    // The name itself is acceptable here, so the load gets as far as the file, and the message is
    // compared whole.
    EXPECT_EQ(loadSkinText("<skin><image picture='missing.lui'/></skin>", "pic.lui", sampleFolder(), error),
              nullptr);
    EXPECT_EQ(error, "pic.lui:1: picture missing.lui cannot be read");
}

TEST(SkinFormatTest, LuiContentIsSniffed) {
    EXPECT_EQ(sniffLui("BM\x36\x18"), LuiContent::Bitmap);
    EXPECT_EQ(sniffLui("8BPS\0\1"), LuiContent::LayeredPsd);
    // A byte order mark and blanks before the XML start do not hide a skin tree.
    EXPECT_EQ(sniffLui("\xEF\xBB\xBF  <?xml"), LuiContent::SkinTree);
    EXPECT_EQ(sniffLui("GIF89a"), LuiContent::Unknown);
    EXPECT_EQ(sniffLui(""), LuiContent::Unknown);

    // A picture under the skin extension loads as an image control of its size.
    std::string error;
    PixObj logo = loadSkinFile(sampleFolder() + "/logo.lui", error);
    ASSERT_TRUE(logo) << error;
    int32_t size[2]{};
    Pix0Inter(logo, 1, 3, 0, reinterpret_cast<PixValue>(size));
    EXPECT_EQ(size[0], 64);
    EXPECT_EQ(size[1], 32);
    EXPECT_EQ(Pix0ClassOf(logo), kClassImage);
    // The caller owns what loadSkinFile returns and gives it back with Pix0Release.
    Pix0Release(logo);
    PixObj popup = loadSkinFile(sampleFolder() + "/butn_popup.lui", error);
    ASSERT_TRUE(popup) << error;
    Pix0Inter(popup, 1, 3, 0, reinterpret_cast<PixValue>(size));
    EXPECT_EQ(size[0], 48);
    EXPECT_EQ(size[1], 20);
    Pix0Release(popup);
    std::string junk = testing::TempDir() + "/junk.lui";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // file is read back.
    std::ofstream(junk) << "GIF89a....";
    EXPECT_EQ(loadSkinFile(junk, error), nullptr);
    // The message carries the bare file name, without the folder it was loaded from.
    EXPECT_EQ(error, "junk.lui: neither a skin tree nor a picture");
}

}  // namespace
}  // namespace platform::glimfold::test
