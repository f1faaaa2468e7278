// Item-id list operations on hand-made lists, the name check and the file size of real files.
#include "app/albums/shell_item_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "album_fixture.h"
#include "platform/base/utf16.h"

namespace hubvane::test {
namespace {

// A list of ids of the given byte counts; id k holds the byte k + 1 after its count.
std::vector<uint8_t> MakeList(std::initializer_list<uint16_t> sizes) {
    // Each id starts with a 16-bit little-endian count that includes its own two bytes.
    // MakeList({5, 4}) gives 05 00 01 01 01, then 04 00 02 02, then the terminator 00 00: 11 bytes
    // in all.
    std::vector<uint8_t> bytes;
    uint8_t tag = 1;
    for (uint16_t cb : sizes) {
        bytes.push_back(static_cast<uint8_t>(cb & 0xFF));
        bytes.push_back(static_cast<uint8_t>(cb >> 8));
        // Starts at 2 because the count field has already used two of the cb bytes.
        for (int i = 2; i < cb; ++i) bytes.push_back(tag);
        ++tag;
    }
    // A count of zero ends the list, so even MakeList({}) is two bytes long.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Only a view of the vector's bytes: it must not outlive the vector, and such a list must not go
// to FreeList.
const ItemIdList* L(const std::vector<uint8_t>& v) {
    return reinterpret_cast<const ItemIdList*>(v.data());
}

// Copies as many bytes as ListSize reports, terminator included. A null list has size 0 and
// becomes an empty vector, so a comparison fails cleanly instead of reading through null.
std::vector<uint8_t> Bytes(const ItemIdList* list) {
    const auto* p = reinterpret_cast<const uint8_t*>(list);
    return {p, p + CShellItemBase::ListSize(list)};
}

// Lists from outside: whole lists pass with their size; short counts, counts past the end and a missing
// terminator do not.
TEST(AlbumShellItemBase, OutsideListsAreCheckedAgainstTheirBytes) {
    const std::vector<uint8_t> two = MakeList({5, 4});
    const struct {
        std::vector<uint8_t> bytes;
        uint32_t size;
    } cases[] = {
        {two, 11},
        {{0, 0}, 2},
        {{0, 0, 7, 7}, 2},           // bytes after the terminator are not the list's
        {{1, 0, 0, 0}, 0},           // a count below its own field
        {{9, 0, 'a', 'b'}, 0},       // an id past the end
        {{5, 0, 'a', 'b', 'c'}, 0},  // no terminator
        {{0}, 0},
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CShellItemBase::CheckedListSize(c.bytes.data(), c.bytes.size()), c.size);
    // Without its last byte the list has just half a terminator, which counts as none.
    EXPECT_EQ(CShellItemBase::CheckedListSize(two.data(), two.size() - 1), 0u);
    EXPECT_EQ(CShellItemBase::CheckedListSize(nullptr, 10), 0u);
}

TEST(AlbumShellItemBase, SizesAndCounts) {
    const auto two = MakeList({14, 20});
    const auto empty = MakeList({});
    // 14 + 20 for the ids and 2 for the terminator. A null list has size 0, unlike an empty one,
    // which still has its terminator.
    EXPECT_EQ(CShellItemBase::ListSize(L(two)), 36u);
    EXPECT_EQ(CShellItemBase::ListSize(L(empty)), 2u);
    EXPECT_EQ(CShellItemBase::ListSize(nullptr), 0u);
    EXPECT_EQ(CShellItemBase::CountIds(L(two)), 2);
    EXPECT_EQ(CShellItemBase::CountIds(L(empty)), 0);
    EXPECT_EQ(CShellItemBase::CountIds(nullptr), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(CShellItemBase::NextId(L(two))), two.data() + 14);
}

TEST(AlbumShellItemBase, CopyFirstAndConcat) {
    CShellItemBase base;
    const auto three = MakeList({4, 6, 8});
    struct Case {
        int i;
        std::vector<uint8_t> want;
    };
    // Positions count from 1. Position 0 gives the first id, and a position past the end, here 5
    // of 3, gives the last.
    const std::vector<Case> cases = {
        {0, MakeList({4})}, {1, MakeList({4})}, {2, MakeList({6})}, {3, MakeList({8})}, {5, MakeList({8})}};
    for (const Case& c : cases) {
        ItemIdList* one = base.CopyId(L(three), c.i);
        ASSERT_NE(one, nullptr) << c.i;
        std::vector<uint8_t> want = c.want;
        // MakeList numbers its fill bytes from 1, but a copied id keeps the fill of its place in
        // the source. For position 2 the wanted 06 00 01 01 01 01 00 00 therefore becomes 06 00 02
        // 02 02 02 00 00.
        want[2] = static_cast<uint8_t>(c.i <= 1 ? 1 : (c.i >= 3 ? 3 : 2));
        // Stops two bytes short so that the terminator stays zero.
        for (size_t k = 2; k + 2 < want.size(); ++k) want[k] = want[2];
        EXPECT_EQ(Bytes(one), want) << c.i;
        base.FreeList(one);
    }

    // Asking for no ids gives null, not an empty list.
    EXPECT_EQ(base.FirstIds(L(three), 0), nullptr);
    ItemIdList* firstTwo = base.FirstIds(L(three), 2);
    // The first two ids take 4 + 6 = 10 bytes; the copy needs a terminator of its own, where the
    // source goes on with its third id.
    std::vector<uint8_t> wantTwo(three.begin(), three.begin() + 10);
    wantTwo.push_back(0);
    wantTwo.push_back(0);
    EXPECT_EQ(Bytes(firstTwo), wantTwo);
    // A count beyond the list's three ids gives the whole list.
    ItemIdList* all = base.FirstIds(L(three), 9);
    EXPECT_EQ(Bytes(all), three);

    ItemIdList* copy = base.ConcatLists(nullptr, L(three));
    EXPECT_EQ(Bytes(copy), three);
    ItemIdList* last = base.CopyId(L(three), 3);
    // The first list's terminator must go, or the result would end there: 12 + 10 - 2 = 20 bytes,
    // the size of the original.
    ItemIdList* joined = base.ConcatLists(firstTwo, last);
    EXPECT_EQ(Bytes(joined), three);
    EXPECT_TRUE(CShellItemBase::SameListBytes(joined, L(three)));
    EXPECT_FALSE(CShellItemBase::SameListBytes(firstTwo, L(three)));
    // Two null lists do not count as the same.
    EXPECT_FALSE(CShellItemBase::SameListBytes(nullptr, nullptr));
    ItemIdList* dup = base.DuplicateList(L(three));
    EXPECT_EQ(Bytes(dup), three);
    // Each result is a separate allocation, freed through the item base; the two inputs of the
    // join remain the caller's to free.
    for (ItemIdList* p : {firstTwo, all, copy, last, joined, dup}) base.FreeList(p);
}

TEST(AlbumShellItemBase, InvalidNameCharacters) {
    const std::vector<std::pair<const char16_t*, bool>> cases = {{u"Holiday 2026.v2 final", false},
                                                                 {u"", false},
                                                                 {u"a\\b", true},
                                                                 {u"a/b", true},
                                                                 {u"c:", true},
                                                                 {u"x*", true},
                                                                 {u"why?", true},
                                                                 {u"\"q\"", true},
                                                                 {u"<a>", true},
                                                                 {u"pipe|", true},
                                                                 {u"naïve é", false}};
    for (const auto& [text, bad] : cases) EXPECT_EQ(HasInvalidNameChar(text), bad);
    EXPECT_FALSE(HasInvalidNameChar(nullptr));
}

// A suite of its own, since GoogleTest does not let TEST and TEST_F share a suite name.
class AlbumShellFiles : public AlbumTest {};

TEST_F(AlbumShellFiles, FileSizeAndModuleFolder) {
    const std::string host = sandbox_.c("Media/clip.bin");
    {
        std::ofstream f(host, std::ios::binary);
        // 2,097,153 bytes, one more than 2 MiB: a size cut to its low 16 bits would come out as 1.
        // The enclosing block closes the stream, so the data is on disk before the size is asked
        // for.
        std::string block(0x200001, 'x');
        f << block;
    }
    EXPECT_EQ(GetFileSize64(u"C:\\Media\\clip.bin"), 0x200001u);
    EXPECT_EQ(GetFileSize64(u"C:\\Media\\missing.bin"), 0u);

    char16_t folder[260];
    // The result points at the terminator, just behind the trailing backslash, where a file name
    // can be appended.
    char16_t* end = GetModuleFolder(folder, 260);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end[-1], u'\\');
    EXPECT_EQ(*end, 0);
}

}  // namespace
}  // namespace hubvane::test
