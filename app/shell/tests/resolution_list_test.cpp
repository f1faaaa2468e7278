// OHubvane.set's resolution lists: well-formed and hostile entries, counts out of range, defaults.
#include "app/shell/camera/resolution_list.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell/program/settings_keys.h"
#include "framework_fixture.h"

namespace hubvane::test {

namespace {

// Builds the section text in memory: each entry is followed by a NUL and one more NUL closes the
// list, so {u"1=a"} becomes "1=a\0\0". The terminators are added as char16_t values, since a NUL
// inside a literal would cut the string short.
std::u16string lines(std::initializer_list<std::u16string> entries) {
    std::u16string out;
    for (const auto& e : entries) out += e + u'\0';
    return out + u'\0';
}

using Pairs = std::vector<std::pair<int, int>>;

// Turns the parsed sizes into standard pairs, width first, which EXPECT_EQ can compare and print
// without any help from SizePair.
Pairs pairs(const std::vector<SizePair>& v) {
    Pairs out;
    for (const auto& s : v) out.emplace_back(s.width, s.height);
    return out;
}

}  // namespace

TEST(ResolutionList, EntriesGiveTheirPairsOrNone) {
    struct Case {
        const char16_t* entry;
        Pairs want;
    } cases[] = {
        {u"640x480", {{640, 480}}},
        {u"640 x 480", {{640, 480}}},
        {u"640 X 480", {{640, 480}}},
        {u"x480", {}},
        {u"640x", {}},
        {u"", {}},
        {u"99999999999x1", {}},
        {u"-640x-480", {}},
        {u"0x0", {}},
        {u"65535x65535", {{65535, 65535}}},
        {u"65536x1", {}},
        {u"640*480", {}},
        // Values are read as 20 characters: what follows them does not count.
        {u"640 x 480           9", {{640, 480}}},
    };
    for (const auto& c : cases) {
        // The entry is the value of key 1 and the count is 1, so an empty result can only mean
        // that this value was refused. The failure message narrows the entry character by
        // character, which works because the entries are plain ASCII.
        EXPECT_EQ(pairs(ParseResolutionSection(lines({std::u16string(u"1=") + c.entry}), 1)), c.want)
            << std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry));
    }
}

TEST(ResolutionList, CountsAndKeys) {
    // Key 2 stands before key 1, key 1 occurs twice and "01" looks like it, so the results below
    // show order, duplicates and exact key matching.
    const std::u16string section = lines({u"Num=3", u"2=320 x 240", u"1=640 x 480", u"1=800 x 600", u"3=bad",
                                          u"4=1280 x 1024", u"01=160 x 120", u"Default=640 x 480"});
    // Keys 1 to 3 are looked up in number order: the first "1=" wins over 800 x 600, "01" does not
    // count as key 1, and the unreadable key 3 is dropped, leaving two pairs.
    EXPECT_EQ(pairs(ParseResolutionSection(section, 3)), (Pairs{{640, 480}, {320, 240}}));
    // A count far above the entries adds only key 4; neither the bad key 3 nor the missing keys
    // put anything in the list.
    EXPECT_EQ(pairs(ParseResolutionSection(section, 100000)), (Pairs{{640, 480}, {320, 240}, {1280, 1024}}));
    EXPECT_TRUE(ParseResolutionSection(section, 0).empty());
    EXPECT_TRUE(ParseResolutionSection(section, -1).empty());
    EXPECT_TRUE(ParseResolutionSection(u"", 5).empty());
    EXPECT_TRUE(ParseResolutionSection(u"1=640x480", 1).size() == 1);  // no terminators at all
}

TEST(ResolutionList, ReadFromTheProductFileWithDefaults) {
    FrameworkApp app;
    const std::string set = app.c("Program Files/Hubvane/OHubvane.set");
    // The settings file has not been written yet, so the list is empty while the defaults still
    // have values.
    EXPECT_TRUE(ReadResolutionList(ResolutionKind::Image).empty());
    EXPECT_EQ(DefaultResolution(ResolutionKind::Image), PackResolution(640, 480));
    EXPECT_EQ(DefaultResolution(ResolutionKind::Video), PackResolution(320, 240));
    app.write(set,
              "[Image Resolution]\nNum=2\n1=1280x1024\n2=640 x 480\nDefault=1280 x 1024\n"
              "[Video Resolution]\nNum=-1\n1=320x240\nDefault=x\n");
    EXPECT_EQ(pairs(ReadResolutionList(ResolutionKind::Image)), (Pairs{{1280, 1024}, {640, 480}}));
    // Num=-1 empties the list even though key 1 holds a valid size.
    EXPECT_TRUE(ReadResolutionList(ResolutionKind::Video).empty());
    // Height is in the high word and width in the low word: 1024 is 0x0400 and 1280 is 0x0500.
    EXPECT_EQ(DefaultResolution(ResolutionKind::Image), 0x04000500);
    // "Default=x" gives no size, so the built-in 320 x 240 returns: 240 is 0x00F0 and 320 is
    // 0x0140.
    EXPECT_EQ(DefaultResolution(ResolutionKind::Video), 0x00F00140);
}

}  // namespace hubvane::test
