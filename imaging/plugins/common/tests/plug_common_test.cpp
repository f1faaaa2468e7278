// Plug-in helpers: heap blocks with their handle header, sub-stream seek rules and the last error.
#include "imaging/plugins/common/plug_common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pixpltfm/pixpltfm.h"

using namespace imaging::plugins;
using platform::pixfileio::StreamProcs;
namespace pp = platform::pixpltfm;

namespace {

// A growable byte stream that remembers the last seek it was given.
struct VecStream {
    StreamProcs procs{read, write, seek};
    std::string bytes;
    int32_t at = 0;

    // The procs come first in the struct, so the pointer a callback gets is also the address of
    // its VecStream.
    static VecStream* self(StreamProcs* s) { return reinterpret_cast<VecStream*>(s); }
    static int32_t read(StreamProcs* s, void* buffer, int32_t count) {
        VecStream* v = self(s);
        // A position past the end yields 0 instead of a negative count; with 10 bytes and position
        // 8, a request for 3 gives 2.
        const int32_t n =
            std::max(0, std::min<int32_t>(count, static_cast<int32_t>(v->bytes.size()) - v->at));
        std::memcpy(buffer, v->bytes.data() + v->at, static_cast<size_t>(n));
        v->at += n;
        return n;
    }
    static int32_t write(StreamProcs* s, const void* buffer, int32_t count) {
        VecStream* v = self(s);
        // Grows only when the write passes the end, so overwriting in the middle keeps the tail.
        if (v->bytes.size() < static_cast<size_t>(v->at + count))
            v->bytes.resize(static_cast<size_t>(v->at + count));
        std::memcpy(v->bytes.data() + v->at, buffer, static_cast<size_t>(count));
        v->at += count;
        return count;
    }
    static int32_t seek(StreamProcs* s, int32_t offset, int32_t origin) {
        VecStream* v = self(s);
        v->at = origin == 0   ? offset
                : origin == 1 ? v->at + offset
                              : static_cast<int32_t>(v->bytes.size()) + offset;
        return v->at;
    }
};

TEST(PlugAllocTest, BlocksAreZeroedAlignedAndLeaveNothingBehind) {
    // Counts are compared with this starting value, so blocks that were already alive do not
    // matter.
    const uint64_t before = pp::pixHeapLiveCount(0).blocks;
    auto* a = static_cast<uint8_t*>(PlugAlloc(100));
    // A request for 0 bytes still takes a heap block, because the header has to be stored; hence
    // the count of two below.
    auto* b = static_cast<uint8_t*>(PlugAlloc(0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i], 0) << i;
    EXPECT_EQ(pp::pixHeapLiveCount(0).blocks, before + 2);
    PlugFree(a);
    PlugFree(b);
    PlugFree(nullptr);
    EXPECT_EQ(pp::pixHeapLiveCount(0).blocks, before);
}

TEST(PlugAllocTest, FailedAllocationGivesNull) {
    pp::pixHeapFailNth(1);
    EXPECT_EQ(PlugAlloc(16), nullptr);
    // The range check turns this size down before the heap is asked.
    EXPECT_EQ(PlugAlloc(SIZE_MAX), nullptr);
}

TEST(SubStreamTest, ReadWriteAndSeekAreRelativeToTheBase) {
    VecStream parent;
    parent.bytes = "0123456789";
    // Base 4 puts window position 0 on the parent's '4', so the first three bytes read are "456".
    SubStream* sub = OpenSubStream(&parent.procs, 4);
    ASSERT_NE(sub, nullptr);
    StreamProcs* s = &sub->procs;
    char buf[4] = {};
    parent.at = 0;  // the window keeps its own position
    EXPECT_EQ(s->read(s, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "456");
    // Moving by 0 from the current position only reports it.
    EXPECT_EQ(s->seek(s, 0, 1), 3);

    struct Case {
        int32_t offset, origin, result;
    } cases[] = {{1, 0, 1}, {2, 1, 3}, {-1, 1, 2}, {50, 2, 2}, {7, 9, 2}};
    // Each case starts where the one before stopped: 1, then 1+2=3, then 3-1=2. Origins 2 and 9
    // leave the position at 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "," << c.origin);
        EXPECT_EQ(s->seek(s, c.offset, c.origin), c.result);
        EXPECT_EQ(parent.at, 4 + c.result);
    }
    // Window position 2 is parent byte 6, so "ab" replaces '6' and '7'.
    EXPECT_EQ(s->write(s, "ab", 2), 2);
    EXPECT_EQ(parent.bytes, "012345ab89");
    // Now at parent byte 8: two bytes are overwritten and the third makes the parent 11 bytes
    // long.
    EXPECT_EQ(s->write(s, "XYZ", 3), 3);
    EXPECT_EQ(parent.bytes, "012345abXYZ");
    PlugFree(sub);
    EXPECT_EQ(parent.bytes, "012345abXYZ");
}

TEST(LastErrorTest, KeepsTheLatestCode) {
    LastError e;
    EXPECT_EQ(e.get(), 0);
    // The result is 0 whatever the code, so a slot can return it directly.
    EXPECT_EQ(e.fail(-60), 0);
    EXPECT_EQ(e.fail(-11), 0);
    EXPECT_EQ(e.get(), -11);
}

}  // namespace
