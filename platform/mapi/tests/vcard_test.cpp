// The vCard reader: the versions' forms against Python's vobject, and hostile files (broken cards skipped,
// good ones kept, the file untouched).
#include "platform/mapi/vcard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "testing/temp_folder.h"

using namespace platform::mapi;
using platform::base::toUtf8;

namespace {

// Checks the vCard reader from both ends: parseVCards on card texts built in memory, and
// readVCardFile on sample files and on files written to a temporary folder. The small builders
// produce well-formed cards around a given body, and listed() reduces parsed cards to "address,
// tab, name" lines, so a whole result is compared as one string. The sample files are held against
// the output of a Python script, the other cases against fixed text together with the reader's
// counters.
const std::string kData = KV_TEST_DATA;

// The exit status of the command is dropped and a failed popen gives "", so a caller has to treat
// empty output as failure.
std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
    if (!p) return out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p.get())) > 0) out.append(buffer.data(), n);
    return out;
}

// "address\tname" a line for each card with both, as the address books list them.
std::string listed(const std::vector<VCard>& cards) {
    std::string out;
    for (const VCard& c : cards)
        if (!c.name.empty() && !c.preferredEmail().empty())
            out += toUtf8(c.preferredEmail()) + "\t" + toUtf8(c.name) + "\n";
    return out;
}

// The body must bring its own line end after each property, because END:VCARD follows it directly.
std::string card(const std::string& body, const char* version = "3.0") {
    return std::string("BEGIN:VCARD\r\nVERSION:") + version + "\r\n" + body + "END:VCARD\r\n";
}

// The number goes into both name and address, so a listing shows which cards came through and in
// what order.
std::string good(int n) {
    return card("FN:Good " + std::to_string(n) + "\r\nEMAIL:good" + std::to_string(n) + "@example.org\r\n");
}

}  // namespace

TEST(VCard, ListsWhatVobjectReads) {
    // The shell returns non-zero when Python or the module is absent; the test is then skipped,
    // not failed.
    if (std::system("/usr/bin/python3 -c 'import vobject' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-vobject is missing (scripts/deps.sh)";
    for (const char* file : {"book21.vcf", "book30.vcf", "book40.vcf"}) {
        SCOPED_TRACE(file);
        std::vector<VCard> cards;
        ASSERT_TRUE(readVCardFile(kData + "/" + file, cards));
        const std::string expected =
            run("/usr/bin/python3 " + kData + "/vcards_vobject.py " + kData + "/" + file);
        // Stops here if the script printed nothing, since an empty text is no reference to compare
        // with.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(listed(cards), expected);
    }
}

TEST(VCard, FormsOfTheVersions) {
    // The expected text depends on exact joins. A fold drops one blank only, so "Long" and "
    // Name" become "Long Name". A soft break drops the "=" itself, so "M=" and "=C3=BCller" become
    // "M=C3=BCller", which decodes to "Müller". Of PREF=5, PREF=2 and an unmarked address, the 2
    // wins.
    const struct {
        const char* name;
        std::string text;
        std::string listed;
    } cases[] = {
        {"2.1 soft line break in quoted-printable",
         card("FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=BCrg "
              "M=\r\n=C3=BCller\r\nEMAIL:j@example.ch\r\n",
              "2.1"),
         "j@example.ch\tJürg Müller\n"},
        {"2.1 bare QUOTED-PRINTABLE and latin-1",
         card("FN;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Z=FCrich\r\nEMAIL:z@example.ch\r\n", "2.1"),
         "z@example.ch\tZürich\n"},
        {"folded lines, tab and blank", card("FN:Long\r\n  Name\r\nEMAIL:\r\n\tl@example.org\r\n"),
         "l@example.org\tLong Name\n"},
        {"groups and lower-case names", card("item1.fn:Grouped\r\nitem1.email;type=pref:g@example.org\r\n"),
         "g@example.org\tGrouped\n"},
        {"4.0 lowest PREF wins",
         card("FN:P\r\nEMAIL;PREF=5:five@example.org\r\nEMAIL;PREF=2:two@example.org\r\nEMAIL:none@example."
              "org\r\n",
              "4.0"),
         "two@example.org\tP\n"},
        {"no preference: the first", card("FN:F\r\nEMAIL:first@example.org\r\nEMAIL:second@example.org\r\n"),
         "first@example.org\tF\n"},
        {"LF line ends", "BEGIN:VCARD\nVERSION:3.0\nFN:Lf\nEMAIL:lf@example.org\nEND:VCARD\n",
         "lf@example.org\tLf\n"},
        {"text outside cards ignored", "junk\r\n" + good(1) + "more junk\r\n", "good1@example.org\tGood 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VCardStats stats;
        EXPECT_EQ(listed(parseVCards(c.text, &stats)), c.listed);
        EXPECT_EQ(stats.skipped, 0u);
    }
}

TEST(VCard, BrokenCardsAreSkippedAndTheOthersKept) {
    const std::string before = good(1), after = good(2);
    const std::string kept = "good1@example.org\tGood 1\ngood2@example.org\tGood 2\n";
    // Each text breaks one card in one way. The NUL case passes its length, 33 bytes, because a
    // string built from the bare literal would end at the NUL.
    const struct {
        const char* name;
        std::string bad;
        bool atEnd;  // the bad card can only stand last
    } cases[] = {
        {"no END", "BEGIN:VCARD\r\nFN:Open\r\nEMAIL:open@example.org\r\n", false},
        {"no END at the end of the file", "BEGIN:VCARD\r\nFN:Open\r\nEMAIL:open@example.org\r\n", true},
        {"a fold at the end of the file", "BEGIN:VCARD\r\nFN:Fold\r\nEMAIL:fold@example.org\r\n ", true},
        {"a soft break at the end of the file", "BEGIN:VCARD\r\nFN;ENCODING=QUOTED-PRINTABLE:Soft=\r\n",
         true},
        {"bad quoted-printable", card("FN;ENCODING=QUOTED-PRINTABLE:Bad=ZZ\r\nEMAIL:bad@example.org\r\n"),
         false},
        {"quoted-printable line break in an address",
         card("FN:Evil\r\nEMAIL;ENCODING=QUOTED-PRINTABLE:evil@example.org=0D=0ARCPT TO:<x@example.org>\r\n"),
         false},
        {"escaped line break in an address",
         card("FN:Evil\r\nEMAIL:evil@example.org\\nRCPT TO:<x@example.org>\r\n"), false},
        {"invalid UTF-8", card("FN:Bad \xC3\x28\r\nEMAIL:bad@example.org\r\n"), false},
        {"overlong UTF-8", card("FN:Bad \xC0\xAF\r\nEMAIL:bad@example.org\r\n"), false},
        {"a NUL byte", card(std::string("FN:Nul\0l\r\nEMAIL:nul@example.org\r\n", 33)), false},
        {"a 1 MB line", card("FN:Big\r\nNOTE:" + std::string(1 << 20, 'x') + "\r\nEMAIL:big@example.org\r\n"),
         false},
        {"a 1 MB folded line",
         card("FN:Big\r\nNOTE:x" +
              [] {
                  std::string s;
                  // Each physical line is short; only the unfolded sum, 20000 * 60 = 1200000
                  // bytes, passes the limit of 65536.
                  for (int i = 0; i < 20000; ++i) s += "\r\n " + std::string(60, 'y');
                  return s;
              }() +
              "\r\nEMAIL:big@example.org\r\n"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VCardStats stats;
        // A trailing fold or soft break would pull the next card's BEGIN line into its own value
        // and lose that good card, so such texts go last.
        const std::string text = c.atEnd ? before + after + c.bad : before + c.bad + after;
        std::vector<VCard> cards = parseVCards(text, &stats);
        EXPECT_EQ(listed(cards), kept);
        EXPECT_EQ(stats.skipped, 1u);
        // listed() shows one address per card, so the stored addresses are all checked here for
        // line breaks.
        for (const VCard& v : cards)
            for (const std::u16string& e : v.emails)
                EXPECT_EQ(e.find_first_of(u"\r\n"), std::u16string::npos);
    }
}

TEST(VCard, FilesAreOnlyReadAndBounded) {
    kv::testing::TempFolder folder{"vcard"};
    const std::string many = folder.path() + "/many.vcf", large = folder.path() + "/large.vcf";
    {
        // The inner block closes the stream, so the file is complete on disk before it is read
        // back.
        std::ofstream out(many, std::ios::binary);
        // The "<=" writes one card more than the limit, 100001 with numbers from 0, so the last
        // one kept is "Good 99999".
        for (size_t i = 0; i <= kVCardMaxCards; ++i) out << good(static_cast<int>(i));
    }
    std::ifstream in(many, std::ios::binary);
    // Taken before the reader runs and compared with a second reading afterwards, to show that the
    // file was left as it was.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<VCard> cards;
    VCardStats stats;
    ASSERT_TRUE(readVCardFile(many, cards, &stats));
    EXPECT_EQ(cards.size(), kVCardMaxCards);
    EXPECT_TRUE(stats.cutShort);
    EXPECT_EQ(toUtf8(cards.back().name), "Good " + std::to_string(kVCardMaxCards - 1));
    std::ifstream again(many, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), bytes);

    {
        std::ofstream out(large, std::ios::binary);
        // The line feeds alone reach the size limit, and the good card in front takes the file
        // over it.
        out << good(1) << std::string(kVCardMaxFileBytes, '\n');
    }
    VCardStats largeStats;
    ASSERT_TRUE(readVCardFile(large, cards, &largeStats));
    // cards still held the 100000 entries of the previous call, so this also checks that the
    // reader empties the vector first.
    EXPECT_TRUE(cards.empty());
    EXPECT_TRUE(largeStats.cutShort);
    EXPECT_FALSE(readVCardFile(folder.path() + "/missing.vcf", cards));
    // A folder can be opened for reading, so this case depends on the test for a regular file and
    // not on a failing open.
    EXPECT_FALSE(readVCardFile(folder.path(), cards));
}
