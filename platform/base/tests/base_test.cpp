// Contract of the base layer: GUIDs, UTF-16, the generator and the trace sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/program_folder.h"
#include "platform/base/random.h"
#include "platform/base/trace.h"
#include "platform/base/utf16.h"

using namespace platform::base;

// Checks the base layer area by area: GUID text in both directions, UTF-8 and UTF-16 conversion
// including malformed input, the 15-bit generator, trace delivery and the program's own location.
// The trace test swaps the installed sink and puts the old one back, while the program folder test
// depends on the executable's name.
TEST(Guid, ParsesFormatsAndCompares) {
    auto g = parseGuid("{9B365890-165F-11D0-A195-0020AFD156E4}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Data1, 0x9B365890u);
    EXPECT_EQ(g->Data2, 0x165Fu);
    EXPECT_EQ(g->Data3, 0x11D0u);
    // Data4 holds the last two groups in text order, A195 and then 0020AFD156E4, so its final byte
    // is E4.
    EXPECT_EQ(g->Data4[0], 0xA1);
    EXPECT_EQ(g->Data4[7], 0xE4);
    EXPECT_EQ(formatGuid(*g), "{9B365890-165F-11D0-A195-0020AFD156E4}");
    EXPECT_EQ(*parseGuid("9b365890-165f-11d0-a195-0020afd156e4"), *g);
    EXPECT_NE(*g, GUID_NULL);
}

TEST(Guid, RefusesMalformedText) {
    // Besides empty input, the cases are one digit short, an underscore for the last dash, a
    // non-hex G and parentheses for braces.
    for (const char* bad :
         {"", "{}", "{9B365890-165F-11D0-A195-0020AFD156E}", "{9B365890-165F-11D0-A195_0020AFD156E4}",
          "{9B36589G-165F-11D0-A195-0020AFD156E4}", "(9B365890-165F-11D0-A195-0020AFD156E4)"}) {
        EXPECT_FALSE(parseGuid(bad)) << bad;
    }
}

TEST(Utf16, RoundTripsAndReplacesBadSequences) {
    std::string text = "Caf\xC3\xA9 \xF0\x9F\x8E\xA5";
    std::u16string w = toUtf16(text);
    // The four letters and the space take five units, and the pair adds two.
    EXPECT_EQ(w.size(), 7u);  // surrogate pair for the camera emoji
    EXPECT_EQ(toUtf8(w), text);
    EXPECT_EQ(toUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(toUtf16("\xC0\x80"), u"\uFFFD");  // overlong
    EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
    EXPECT_TRUE(equalsNoCase(u"Digital Zoom", u"DIGITAL zoom"));
    EXPECT_FALSE(equalsNoCase(u"Zoom", u"Zoom "));
    const char16_t s[] = u"abc";
    EXPECT_EQ(u16len(s), 3u);
    EXPECT_EQ(u16len(s, 2), 2u);
}

TEST(Random15, StaysInRangeAndRepeatsWithSeed) {
    Random15 a(7), b(7);
    std::vector<int> seen(32768, 0);
    for (int i = 0; i < 200000; ++i) {
        int v = a.next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, Random15::kMax);
        ASSERT_EQ(v, b.next());
        seen[v] = 1;
    }
    int distinct = 0;
    for (int x : seen) distinct += x;
    // 200000 even draws over 32768 values would miss only about 73 of them, so 30000 leaves ample
    // slack.
    EXPECT_GT(distinct, 30000);
}

TEST(Trace, GoesToTheInstalledSink) {
    std::vector<std::string> lines;
    auto old = setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    trace("frame %d dropped", 17);
    // Restored before the assertions, since ASSERT_EQ returns on failure and the sink refers to
    // the local lines.
    setTraceSink(old);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "frame 17 dropped");
    EXPECT_TRUE(NT_SUCCESS(STATUS_PENDING));
    EXPECT_FALSE(NT_SUCCESS(STATUS_SHARING_VIOLATION));
}

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
    const std::string path = programPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(programFolder(), path.substr(0, path.rfind('/')));
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_base_tests");
}
