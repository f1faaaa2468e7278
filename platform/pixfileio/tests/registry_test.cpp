// The provider list: built-ins with their patterns, in-process providers driven through their slots in
// the calling order, probing by signature, and plug-ins never taken from the working directory.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pixfileio/memory_stream.h"
#include "platform/pixfileio/pixfileio.h"
#include "test_util.h"
#include "testing/temp_folder.h"

using namespace platform::pixfileio;
using namespace pixfileio_test;

namespace {

// Exercises one provider list that the whole process shares, so a test that registers or loads
// something takes it off again before it ends. Providers walks that list into plain records, with
// Narrow keeping the low byte of each pattern character, enough for ASCII. The fake provider fills
// the slots the library calls and logs its open, start, read and close in gCalls, which lets a
// test compare the order of calls. The remaining tests check save lists, signature probing and the
// folder plug-ins are loaded from.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += static_cast<char>(*s);
    return out;
}

struct Seen {
    int32_t id;
    int32_t writes;
    std::string patterns;
};

std::vector<Seen> Providers() {
    std::vector<Seen> seen;
    pixIOEnumPlugsInfo(
        [](const PlugInfo* info, intptr_t user) {
            // The strings and ids are copied out here, so the result does not depend on the
            // PlugInfo after the callback returns.
            reinterpret_cast<std::vector<Seen>*>(user)->push_back(
                {info->formatId, info->writes, Narrow(info->patterns)});
            return 1;
        },
        reinterpret_cast<intptr_t>(&seen));
    return seen;
}

// A provider of format 8 over files that start with "FAKE": one 2x3 grey plane, rows 10, 20, 30.
struct FakeRecord {
    // First member, so that the PlugStruct pointer given to the slots can be cast back to the
    // record.
    PlugStruct base;
    StreamProcs* stream;
    int32_t next;
    int32_t lastError;
    // Points at gCalls, which outlives the record, so the log can still be read after the close
    // has deleted it.
    std::vector<std::string>* calls;
};
std::vector<std::string> gCalls;

int32_t fakeOpen(PlugStruct* p, ImageInfo* info) {
    reinterpret_cast<FakeRecord*>(p)->calls->push_back("open");
    info->formatId = 8;
    info->colorModel = kModelGray;
    info->bits = 8;
    info->planes = 1;
    info->width = 2;
    info->height = 3;
    return 1;
}
int32_t fakeStart(PlugStruct* p, LayerDesc* d) {
    reinterpret_cast<FakeRecord*>(p)->calls->push_back("start");
    d->planes = 1;
    d->right = 2;
    d->bottom = 3;
    d->rowBytes = 2;
    d->rowOrder = kRowsTopFirst;
    return 1;
}
int32_t fakeRead(PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    auto* r = reinterpret_cast<FakeRecord*>(p);
    r->calls->push_back("read " + std::to_string(rows));
    // Reading on after the last row stores an error and returns 0; fakeError then reports the
    // stored code until the record is closed.
    if (r->next >= 3) {
        r->lastError = kPixIOErrFormat;
        return 0;
    }
    int32_t n = 0;
    // Stops at the rows asked for or at the end of the image, whichever comes first: with next at
    // 2 and rows at 5, it fills one row with 30 and returns 1.
    for (; n < rows && r->next < 3; ++n, ++r->next)
        std::memset(planes[0] + n * stride, 10 * (r->next + 1), 2);
    return n;
}
int32_t fakeClose(PlugStruct* p) {
    auto* r = reinterpret_cast<FakeRecord*>(p);
    r->calls->push_back("close");
    delete r;
    return 0;
}
int32_t fakeError(PlugStruct* p) {
    return reinterpret_cast<FakeRecord*>(p)->lastError;
}
int32_t fakeQuery(int32_t count, int32_t* pairs) {
    static const int32_t kList[] = {1, 16, 1, 8, 16, 16, 16, 8};
    // A count of 0 skips the copy, so pairs may be null then. Otherwise at most four pairs are
    // written, while the return value is the full number whatever the count.
    if (count > 0) std::memcpy(pairs, kList, sizeof(int32_t) * 2 * std::min(count, 4));
    return 4;
}
int32_t fakeInfo(PlugInfo* info) {
    PlugInfo full{};
    full.size = sizeof(full);
    full.version = 1;
    full.formatId = 8;
    full.capA = 1;
    full.writes = 1;
    const char16_t pattern[] = u"*.LVF";
    std::memcpy(full.patterns, pattern, sizeof(pattern));
    std::memcpy(info, &full, std::min<size_t>(static_cast<size_t>(info->size), sizeof(full)));
    return 1;
}
PlugStruct* fakeStruct(StreamProcs* stream, int32_t mode, int32_t formatId) {
    if (formatId != 0 && formatId != 8) return nullptr;
    // The signature is checked just for mode 0; with another mode the record is made without
    // touching the stream.
    if (mode == 0) {
        char head[4] = {};
        stream->seek(stream, 0, 0);
        if (stream->read(stream, head, 4) != 4 || std::memcmp(head, "FAKE", 4) != 0) return nullptr;
    }
    auto* r = new FakeRecord{};
    r->base.slots.openImage = fakeOpen;
    r->base.slots.startReadImage = fakeStart;
    r->base.slots.readRows = fakeRead;
    r->base.slots.close = fakeClose;
    r->base.slots.getLastError = fakeError;
    r->base.slots.queryFormat = fakeQuery;
    r->stream = stream;
    r->calls = &gCalls;
    return &r->base;
}

TEST(Registry, BuiltinsComeWithIdsAndPatterns) {
    const std::vector<Seen> seen = Providers();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, kFormatJpeg);
    EXPECT_EQ(seen[0].patterns, "*.JPG;*.JPEG;*.JPE");
    EXPECT_EQ(seen[1].id, kFormatBmp);
    EXPECT_EQ(seen[2].id, kFormatGif);
    EXPECT_EQ(seen[3].id, kFormatPng);
    EXPECT_EQ(seen[4].id, kFormatTiff);
    EXPECT_EQ(seen[4].patterns, "*.TIF;*.TIFF");
    for (const Seen& s : seen) EXPECT_EQ(s.writes, 1) << s.id;

    // The callback's 0 stops the walk.
    int calls = 0;
    // The comma expression counts the call and then yields 0, so the count stays at 1 although the
    // list holds more providers.
    pixIOEnumPlugsInfo([](const PlugInfo*, intptr_t user) { return ++*reinterpret_cast<int*>(user), 0; },
                       reinterpret_cast<intptr_t>(&calls));
    EXPECT_EQ(calls, 1);
}

TEST(Registry, SaveListsCountAndCopy) {
    struct Case {
        int32_t format;
        std::vector<int32_t> pairs;
    };
    // Each list is flat, two integers to an entry, so the four numbers for JPEG are two entries.
    const Case cases[] = {
        {kFormatJpeg, {16, 8, 2, 24}},
        {kFormatPng, {8, 8, 16, 8, 16, 16, 2, 24, 2, 48}},
        {kFormatBmp, {8, 8, 16, 8, 2, 24}},
        {kFormatGif, {8, 8}},
        {kFormatTiff, {8, 8, 16, 8, 16, 16, 2, 24, 2, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const auto n = static_cast<int32_t>(c.pairs.size() / 2);
        EXPECT_EQ(pixIOGetSaveList(nullptr, c.format, 0, nullptr), n);
        // One spare pair is filled with -7 to catch writes past the end: JPEG has n = 2 and a
        // buffer of six, is asked for three entries, and element 4 must still be -7.
        std::vector<int32_t> all(c.pairs.size() + 2, -7);
        EXPECT_EQ(pixIOGetSaveList(nullptr, c.format, n + 1, all.data()), n);
        EXPECT_EQ(std::vector<int32_t>(all.begin(), all.begin() + 2 * n), c.pairs);
        EXPECT_EQ(all[2 * n], -7);
        std::vector<int32_t> one(4, -7);
        // With room for one entry the call still returns the full number, and element 2, just
        // behind that entry, must stay untouched.
        EXPECT_EQ(pixIOGetSaveList(nullptr, c.format, 1, one.data()), n);
        EXPECT_EQ(one[2], -7);
    }
    EXPECT_LT(pixIOGetSaveList(nullptr, 9, 0, nullptr), 0);
}

TEST(Registry, InProcessProviderIsProbedAndDrivenInOrder) {
    ASSERT_EQ(pixIORegisterProvider(fakeInfo, fakeStruct), 0);
    const std::vector<Seen> seen = Providers();
    // A newly registered provider goes to the end of the list, which is why the last entry is the
    // one compared here and after unregistering.
    EXPECT_EQ(seen.back().id, 8);
    EXPECT_EQ(seen.back().patterns, "*.LVF");
    EXPECT_EQ(pixIOGetSaveList(nullptr, 8, 0, nullptr), 4);

    gCalls.clear();
    const std::string bytes = "FAKE....";
    MemoryStream mem({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ImageInfo info{};
    int32_t error = 1;
    PixIOImage* image = pixIOOpenImage(nullptr, mem.procs(), &info, 0, &error);
    ASSERT_NE(image, nullptr);
    // fakeOpen does not set size, so this value has to come from pixIOOpenImage itself.
    EXPECT_EQ(info.size, int32_t{sizeof(ImageInfo)});
    EXPECT_EQ(info.formatId, 8);
    LayerDesc desc{};
    ASSERT_EQ(pixIOStartReadImage(image, &desc), 0);
    EXPECT_EQ(desc.size, int32_t{sizeof(LayerDesc)});
    uint8_t rows[3][2] = {};
    uint8_t* plane = rows[0];
    EXPECT_EQ(pixIOReadRows(image, 2, &plane, 2), 2);
    // The caller moves the plane pointer on for the next batch: the first call filled rows 0 and
    // 1, so this one starts at row 2.
    plane = rows[2];
    EXPECT_EQ(pixIOReadRows(image, 5, &plane, 2), 1);
    EXPECT_EQ(rows[2][1], 30);
    // No row is left, so fakeRead returns 0 and the code it stored comes back in place of a row
    // count.
    EXPECT_EQ(pixIOReadRows(image, 1, &plane, 2), kPixIOErrFormat);
    // The provider's last error comes back from the close.
    EXPECT_EQ(pixIOCloseImage(image), kPixIOErrFormat);
    // The log holds the row counts as the caller gave them: "read 5" shows that the request
    // reached the provider uncut although one row was left. fakeError and fakeQuery log nothing,
    // so their calls do not show here.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"open", "start", "read 2", "read 5", "read 1", "close"}));
    EXPECT_EQ(pixIOCloseImage(nullptr), 0);

    // Other bytes are not taken by it, and formatId 8 does not fall back to another provider.
    const std::string png = "\x89PNG\r\n\x1a\n";
    MemoryStream other({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
    EXPECT_EQ(pixIOOpenImage(nullptr, other.procs(), &info, 8, &error), nullptr);
    EXPECT_EQ(error, kPixIOErrFormat);

    // The struct function alone identifies the provider to remove.
    EXPECT_EQ(pixIOUnregisterProvider(fakeStruct), 0);
    EXPECT_NE(Providers().back().id, 8);
}

TEST(Probe, TellsFormatsBySignatureAndKeepsThePosition) {
    struct Case {
        std::string head;
        int32_t id;
    };
    // Strings with zero bytes carry an explicit length, since a plain literal would end at the
    // first one. The cut-off signatures, such as two bytes of JPEG or a bare "BM", must give 0, as
    // must "II" followed by its 42 in the wrong byte order.
    const Case cases[] = {
        {std::string("\xFF\xD8\xFF\xE0", 4), kFormatJpeg},
        {std::string("\x89PNG\r\n\x1a\n\0\0", 10), kFormatPng},
        {std::string("\xFF\xD8", 2), 0},
        {std::string("\x89PNG\r\n", 6), 0},
        {"", 0},
        {"GIF89a", kFormatGif},
        {"GIF87a", kFormatGif},
        {"GIF88a", 0},
        {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14), kFormatBmp},
        {"BM", 0},
        {std::string("II*\0\x08\0\0\0", 8), kFormatTiff},
        {std::string("MM\0*\0\0\0\x08", 8), kFormatTiff},
        {std::string("II\0*", 4), 0},
    };
    for (const Case& c : cases) {
        MemoryStream mem({reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()});
        StreamProcs* s = mem.procs();
        // Starts one byte in, so that a probe which merely rewound to 0 would be noticed; the
        // empty case has no such position and stays at 0.
        if (c.head.size() > 1) s->seek(s, 1, 0);
        EXPECT_EQ(pixIOProbe(s), c.id) << c.head.size();
        // A seek by 0 from the current position reports where the stream stands without moving it.
        EXPECT_EQ(s->seek(s, 0, 1), c.head.size() > 1 ? 1 : 0);
    }
}

TEST(Loader, APluginInTheWorkingDirectoryIsNotLoaded) {
    kv::testing::TempFolder dir("pixfileio");
    Spit(dir / "pixLvf.so", Slurp(KV_FAKE_PLUG));
    Spit(dir / "pixFpx.so", Slurp(KV_FAKE_PLUG));
    char here[PATH_MAX] = {};
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The working directory belongs to the whole process, so the result is only stored here and
    // compared after the old directory is back.
    const int32_t loaded = pixIOLoadPlugsEx(0);
    ASSERT_EQ(chdir(here), 0);
    // Only the plug-ins the build put beside the library count; the copies here never do.
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&pixIOLoadPlugsEx), &where), 0);
    // Keeps the path up to and including the last slash, so "/a/b/lib.so" gives "/a/b/". Without a
    // slash, rfind's npos plus 1 wraps to 0 and the folder is empty.
    const std::string folder =
        std::string(where.dli_fname).substr(0, std::string(where.dli_fname).rfind('/') + 1);
    const bool lvf = access((folder + "pixLvf.so").c_str(), F_OK) == 0;
    const bool fpx = access((folder + "pixFpx.so").c_str(), F_OK) == 0;
    // The expected count is worked out from the files present, so the test holds with neither, one
    // or both plug-ins beside the library.
    EXPECT_EQ(loaded, (lvf ? 1 : 0) + (fpx ? 1 : 0));
    if (!lvf) {
        for (const Seen& s : Providers()) EXPECT_NE(s.id, 8);
    }
    if (lvf) {
        int32_t pairs[8] = {};
        EXPECT_EQ(pixIOGetSaveList(nullptr, 8, 4, pairs), 4);  // the real one: the copy writes nothing
    }
    // Takes the loaded plug-ins off the shared list again, so that they do not show up in other
    // tests.
    EXPECT_EQ(pixIOUnloadPlugs(0), 0);
}

}  // namespace
