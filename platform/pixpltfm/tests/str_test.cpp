// Strings: conversions between UTF-8 and UTF-16 bounded by the buffer, and the UTF-16 helpers.
#include <gtest/gtest.h>

#include <string>

#include "platform/pixpltfm/pixpltfm.h"

using namespace platform::pixpltfm;

// Runs tables of cases and single checks through the pixStr functions, comparing the text written,
// the returned length and, for the conversions, the memory just behind the buffer. The conversion
// tables fill an oversized buffer with a '#' marker, pass a smaller capacity and then look at the
// cell at that index. The helper test shares one string between its length, search and uppercase
// checks, so the searches run before the string is changed in place.
TEST(PixStr, ConversionTable) {
    const struct {
        const char* utf8;
        // Counts UTF-16 units including the terminator, and has to stay below 16 because
        // buf[capacity] is read afterwards.
        int32_t capacity;
        std::u16string utf16;  // what comes out
    } cases[] = {
        {"abc", 10, u"abc"},
        {"abc", 3, u"ab"},  // the terminator takes the last unit
        {"abc", 1, u""},
        {"\xC3\xA9t\xC3\xA9", 10, u"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80!", 10, u"\U0001F600!"},
        {"\xF0\x9F\x98\x80!", 2, u""},  // a surrogate pair is not split
        {"a\xFF"
         "b",
         10, u"a\uFFFDb"},                            // invalid byte
        {"a\xC3", 10, u"a\uFFFD"},                    // cut sequence at the end
        {"\xC0\xAF", 10, u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", 10, u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        char16_t buf[16];
        std::fill(std::begin(buf), std::end(buf), u'#');
        // The length counts units without the terminator, so the emoji followed by '!' gives 3.
        EXPECT_EQ(pixStrFromCStr(buf, c.capacity, c.utf8), static_cast<int32_t>(c.utf16.size()));
        EXPECT_EQ(std::u16string(buf), c.utf16);
        EXPECT_EQ(buf[c.capacity], u'#') << "nothing past the capacity";
    }
}

TEST(PixStr, BackToUtf8) {
    const struct {
        std::u16string utf16;
        // Bytes including the terminator: U+00E9 takes 2, U+20AC takes 3 and the end takes 1, so
        // both need 6 and a capacity of 5 keeps just the first.
        int32_t capacity;
        std::string utf8;
    } cases[] = {
        {u"abc", 10, "abc"},
        {u"\u00E9\u20AC", 10, "\xC3\xA9\xE2\x82\xAC"},
        {u"\u00E9\u20AC", 5, "\xC3\xA9"},  // the euro sign does not fit whole
        {u"\U0001F600", 5, "\xF0\x9F\x98\x80"},
        {u"\U0001F600", 4, ""},
        {std::u16string(1, char16_t(0xD800)) + u"x", 10, "\xEF\xBF\xBDx"},  // unpaired surrogate
    };
    for (const auto& c : cases) {
        char buf[16];
        std::fill(std::begin(buf), std::end(buf), '#');
        EXPECT_EQ(pixStrToCStr(buf, c.capacity, c.utf16.c_str()), static_cast<int32_t>(c.utf8.size()));
        EXPECT_EQ(std::string(buf), c.utf8);
        EXPECT_EQ(buf[c.capacity], '#');
    }
    char one[1] = {'#'};
    EXPECT_EQ(pixStrToCStr(one, 0, u"x"), 0);
    EXPECT_EQ(one[0], '#') << "capacity 0 writes nothing";
}

TEST(PixStr, Helpers) {
    char16_t s[] = u"photo.Jpeg.jpg";
    EXPECT_EQ(pixStrLen(s), 14);
    EXPECT_EQ(pixStrLen(nullptr), 0);
    EXPECT_EQ(pixStrChar(s, u'.'), s + 5);
    EXPECT_EQ(pixStrRChar(s, u'.'), s + 10);
    EXPECT_EQ(pixStrChar(s, u'z'), nullptr);
    // Searching for 0 finds the terminator, at index 14.
    EXPECT_EQ(pixStrChar(s, 0), s + 14);
    pixStrUppercase(s);
    EXPECT_EQ(std::u16string(s), u"PHOTO.JPEG.JPG");
    EXPECT_EQ(pixStrCmp(u"ABC", u"ABC"), 0);
    EXPECT_LT(pixStrCmp(u"AB", u"ABC"), 0);
    EXPECT_GT(pixStrCmp(u"B", u"ABC"), 0);
    char16_t small[4];
    EXPECT_EQ(pixStrCopy(small, 4, u"abcdef"), 3);
    EXPECT_EQ(std::u16string(small), u"abc");
    const std::u16string pair = u"ab\U0001F600";
    // With the terminator the string needs 5 units; capacity 4 has room for half the pair, so the
    // copy stops after 2.
    EXPECT_EQ(pixStrCopy(small, 4, pair.c_str()), 2) << "a surrogate pair is not split";
}
