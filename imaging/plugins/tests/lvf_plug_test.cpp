// The LVF plug-in through pixFileIO: its exports, round trips of every depth, the bytes of the file,
// hostile files and streams that fail part way.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/plugins/lvf_format.h"
#include "lvf_test_util.h"
#include "platform/pixpltfm/pixpltfm.h"
#include "testing/temp_folder.h"

using namespace lvf_test;
namespace lvf = imaging::plugins::lvf;

namespace {

// Each test must end with as many live heap blocks as it began with, so an image left open on any
// path, including the failing ones, shows up as a test failure. Plug-ins load once for the suite,
// before the first count is taken, so what they allocate while loading is not charged to a test.
class LvfTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_GE(pfio::pixIOLoadPlugsEx(0), 1); }
    void SetUp() override { blocks_ = platform::pixpltfm::pixHeapLiveCount(0).blocks; }
    void TearDown() override { EXPECT_EQ(platform::pixpltfm::pixHeapLiveCount(0).blocks, blocks_); }
    uint64_t blocks_ = 0;
};

// Repeatable bytes that differ by seed. Because i * 7 alone repeats every 256 bytes, i / 13 shifts
// each period: with seed 1, byte 0 is 31 but byte 256 is 31 + 19 = 50, so data displaced by a
// whole period is still noticed.
std::vector<uint8_t> Ramp(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 31 + i / 13) & 0xFF);
    return v;
}

// Plane p is filled from seed + p, so swapped planes compare unequal. The mask stays empty, which
// Write takes to mean that the layer has none.
Layer MakeLayer(int32_t left, int32_t top, int32_t w, int32_t h, int32_t planes, int seed) {
    Layer l{};
    l.left = left;
    l.top = top;
    l.width = w;
    l.height = h;
    for (int32_t p = 0; p < planes; ++p) l.planes.push_back(Ramp(static_cast<size_t>(w * h), seed + p));
    return l;
}

// One picture with the cases that matter: a layer covering the canvas, a hidden one at partial
// opacity with its own mask, and one with a long name. The widths 21, 9 and 11 are odd, so
// confusing padded rows with tight ones would garble the pixels.
Picture ThreeLayers(int32_t quality) {
    Picture pic;
    pic.width = 21;
    pic.height = 13;
    pic.quality = quality;
    pic.dpi = 72;
    pic.layers.push_back(MakeLayer(0, 0, 21, 13, 3, 1));
    pic.layers.push_back(MakeLayer(3, 2, 9, 7, 3, 2));
    pic.layers.push_back(MakeLayer(5, 4, 11, 5, 3, 3));
    pic.layers[0].name = u"top";
    pic.layers[1].opacity = 128;
    pic.layers[1].visible = 0;
    pic.layers[1].mask = Ramp(9 * 7, 9);
    // With its terminator this makes 255 characters, the length the round-trip test expects to
    // find stored in the file.
    pic.layers[2].name = std::u16string(254, u'n');
    for (int32_t p = 0; p < 3; ++p) pic.flat.push_back(Ramp(21 * 13, 20 + p));
    return pic;
}

// Copies instead of casting the pointer, since off need not be aligned for T. There is no bounds
// check, so off + sizeof(T) must lie within b, and the value is taken in the host's byte order.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t off) {
    T v{};
    std::memcpy(&v, b.data() + off, sizeof(v));
    return v;
}

// Calls the library's two entry points directly, without pixFileIO in between, so it does not use
// the LvfTest fixture.
TEST(LvfExportsTest, InfoStructAndFormats) {
    void* lib = dlopen(KV_LVF_PLUG, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getInfo = reinterpret_cast<pfio::GetPlugInfoFn>(dlsym(lib, "GetPlugInfo"));
    auto getStruct = reinterpret_cast<pfio::GetPlugStructFn>(dlsym(lib, "GetPlugStruct"));
    ASSERT_TRUE(getInfo && getStruct);
    pfio::PlugInfo info{};
    // The fill pattern makes untouched memory recognisable. A request of 40 bytes covers exactly
    // the ten words compared below, and the filter text must still hold the pattern afterwards.
    std::memset(&info, 0x5A, sizeof(info));
    info.size = 40;
    EXPECT_EQ(getInfo(&info), 1);
    const int32_t words[] = {1080, 1, 8, 1, 1, 1, 1, 1, 2, 2};
    EXPECT_EQ(std::memcmp(&info, words, sizeof(words)), 0);
    EXPECT_EQ(info.filter[0], 0x5A5A);  // nothing beyond the size asked for
    info.size = 5000;
    EXPECT_EQ(getInfo(&info), 1);
    EXPECT_EQ(std::u16string(info.filter), u"LVF(*.LVF)");
    EXPECT_EQ(std::u16string(info.patterns), u"*.LVF");

    VecStream empty;
    EXPECT_EQ(getStruct(empty.get(), 0, 8), nullptr);   // the probe refuses
    EXPECT_EQ(getStruct(empty.get(), 1, 10), nullptr);  // another plug-in's id
    // Id 0 is accepted here although another format's id was refused above. The record stays open
    // until its own close slot is called.
    pfio::PlugStruct* rec = getStruct(empty.get(), 1, 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->slots.slot1, nullptr);
    EXPECT_EQ(rec->slots.slot11, nullptr);
    int32_t pairs[8] = {};
    // The result is the number of pairs on offer, 4 whatever is asked for, while the first
    // argument limits how many are stored. Asking for 1 fills pairs[0] and pairs[1] and leaves
    // pairs[2] at zero; asking for 0 stores nothing.
    EXPECT_EQ(rec->slots.queryFormat(1, pairs), 4);
    EXPECT_EQ(pairs[0], 1);
    EXPECT_EQ(pairs[1], 16);
    EXPECT_EQ(pairs[2], 0);
    EXPECT_EQ(rec->slots.queryFormat(0, pairs + 2), 4);
    EXPECT_EQ(pairs[2], 0);
    EXPECT_EQ(rec->slots.queryFormat(4, pairs), 4);
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 8), (std::vector<int32_t>{1, 16, 1, 8, 16, 16, 16, 8}));
    // The close function lives in the library, so it has to run before dlclose. Opening and
    // closing a record without creating an image must leave the stream empty.
    EXPECT_EQ(rec->slots.close(rec), 0);
    EXPECT_EQ(empty.bytes.size(), 0u);
    dlclose(lib);
}

// Checks the raw bytes first and the values read back second, so an error made the same way by the
// writer and the reader cannot cancel itself out.
TEST_F(LvfTest, LosslessLayersRoundTripWithTheirBytes) {
    const Picture pic = ThreeLayers(100);
    VecStream s;
    ASSERT_EQ(Write(pic, s.get()), 0);
    const std::vector<uint8_t>& b = s.bytes;
    ASSERT_EQ(std::memcmp(b.data(), "VLFX", 4), 0);
    EXPECT_EQ(At<int32_t>(b, 4), 3);
    EXPECT_EQ(At<int32_t>(b, 16), 24);
    // 72 dots per inch is 72 / 0.0254 = 2834.6 dots per metre, stored rounded as 2835. Reading
    // must turn it back into 72.
    EXPECT_EQ(At<int32_t>(b, 20), 2835);
    EXPECT_EQ(At<int32_t>(b, 28), 3);
    const int32_t composite = At<int32_t>(b, 36);
    EXPECT_EQ(composite % 4, 0);
    // The offset at byte 36 leads to a 16-byte chunk header that begins with its own size. The
    // word after it is 1 at quality 100 and 2 in the lossy test.
    EXPECT_EQ(At<int32_t>(b, static_cast<size_t>(composite)), 16);
    EXPECT_EQ(At<int32_t>(b, static_cast<size_t>(composite) + 4), 1);
    for (int i = 0; i < 3; ++i) {
        // The layer table follows the 48-byte header with 48 bytes per record, so the three
        // records start at 48, 96 and 144.
        const size_t rec = 48 + 48 * static_cast<size_t>(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(At<int32_t>(b, rec), 48);
        EXPECT_EQ(At<int32_t>(b, rec + 28) % 4, 0);
        EXPECT_NE(At<int32_t>(b, rec + 32), 0);  // every layer gets a mask
        EXPECT_EQ(At<int32_t>(b, rec + 36), 0);
    }
    // 128 * 100 / 255 is 50.2, stored as 50. Going back, 50 % of 255 is 127.5, which has to come
    // out as 128 for the opacity check at the end to hold.
    EXPECT_EQ(At<int32_t>(b, 48 + 48 + 24), 50);          // 128 -> 50 %
    EXPECT_EQ(At<int32_t>(b, 48 + 48 + 12), 0);           // hidden
    EXPECT_EQ(At<int32_t>(b, 48 + 48 + 20), 13 - 2 - 7);  // y from the bottom
    // Record 2 starts at 144 and has its name offset 8 bytes in. The name begins with its length,
    // counted with the terminator: 254 + 1.
    const int32_t name = At<int32_t>(b, 48 + 96 + 8);
    EXPECT_EQ(At<int32_t>(b, static_cast<size_t>(name)), 255);

    Picture back;
    // Writing left the cursor away from the start, and the reader shares it.
    s.at = 0;
    ASSERT_EQ(Read(s.get(), &back, true), 0);
    EXPECT_EQ(back.width, 21);
    EXPECT_EQ(back.dpi, 72);
    ASSERT_EQ(back.layers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Layer& a = pic.layers[i];
        const Layer& r = back.layers[i];
        EXPECT_EQ(r.left, a.left);
        EXPECT_EQ(r.top, a.top);
        EXPECT_EQ(r.width, a.width);
        EXPECT_EQ(r.height, a.height);
        EXPECT_EQ(r.name, a.name);
        EXPECT_EQ(r.visible, a.visible);
        EXPECT_EQ(r.planes, a.planes);
        // A layer written without a mask does not come back without one: it reads as fully opaque,
        // 255 for each pixel.
        EXPECT_EQ(r.mask, a.mask.empty() ? std::vector<uint8_t>(static_cast<size_t>(a.width * a.height), 255)
                                         : a.mask);
    }
    EXPECT_EQ(back.layers[0].opacity, 255);
    EXPECT_EQ(back.layers[1].opacity, 128);
    EXPECT_EQ(back.flat, pic.flat);
}

// The colour planes are made constant so that lossy coding can be held to a tolerance of 2. The
// mask keeps its uneven ramp, because it has to return exactly even at quality 90.
TEST_F(LvfTest, LossyLayersStayCloseAndKeepExactMasks) {
    Picture pic = ThreeLayers(90);
    for (auto& l : pic.layers)
        for (auto& p : l.planes) std::fill(p.begin(), p.end(), 77);
    for (auto& p : pic.flat) std::fill(p.begin(), p.end(), 140);
    VecStream s;
    ASSERT_EQ(Write(pic, s.get()), 0);
    EXPECT_EQ(At<int32_t>(s.bytes, static_cast<size_t>(At<int32_t>(s.bytes, 36)) + 4), 2);
    Picture back;
    s.at = 0;
    ASSERT_EQ(Read(s.get(), &back, true), 0);
    ASSERT_EQ(back.layers.size(), 3u);
    EXPECT_EQ(back.layers[1].mask, pic.layers[1].mask);
    for (const auto& p : back.layers[2].planes)
        for (uint8_t v : p) ASSERT_NEAR(v, 77, 2);
    for (const auto& p : back.flat)
        for (uint8_t v : p) ASSERT_NEAR(v, 140, 2);
}

// A 16-bit picture is stored as two records and no flattened image: the second record carries the
// low bytes and is coded losslessly at either quality. Those records must not surface as layers
// when the file is read.
TEST_F(LvfTest, WideSamplesAreExact) {
    struct Case {
        int32_t planes, quality;
    } cases[] = {{1, 100}, {3, 100}, {1, 90}, {3, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.planes << " planes q" << c.quality);
        Picture pic;
        pic.width = 9;
        pic.height = 5;
        pic.bits = 16;
        pic.planes = c.planes;
        pic.quality = c.quality;
        for (int32_t p = 0; p < c.planes; ++p) {
            std::vector<uint8_t> v = Ramp(9 * 5 * 2, p);
            if (c.quality < 100)
                for (size_t i = 1; i < v.size(); i += 2)
                    v[i] = 60;  // flat high bytes survive the lossy coding
            pic.flat.push_back(v);
        }
        VecStream s;
        ASSERT_EQ(Write(pic, s.get()), 0);
        EXPECT_EQ(At<int32_t>(s.bytes, 28), 2);
        EXPECT_EQ(At<int32_t>(s.bytes, 36), 0);
        // This is the pixel chunk of the second record, at 48 + 48 + 28. Its coding word stays 1
        // at quality 90 too, since an error in the low bytes would make the samples useless.
        EXPECT_EQ(At<int32_t>(s.bytes, static_cast<size_t>(At<int32_t>(s.bytes, 48 + 48 + 28)) + 4), 1);
        Picture back;
        s.at = 0;
        ASSERT_EQ(Read(s.get(), &back, true), 0);
        EXPECT_TRUE(back.layers.empty());
        EXPECT_EQ(back.bits, 16);
        if (c.quality == 100) {
            EXPECT_EQ(back.flat, pic.flat);
        } else {
            // Only the even positions, the low bytes, are compared here; the high bytes went
            // through the lossy coding.
            for (size_t p = 0; p < back.flat.size(); ++p)
                for (size_t i = 0; i < back.flat[p].size(); i += 2)
                    ASSERT_EQ(back.flat[p][i], pic.flat[p][i]);
        }
    }
}

// An unusable name length costs the layer its name and nothing else: the read still succeeds. Each
// pass overwrites the same four bytes, so one stream serves all three lengths.
TEST_F(LvfTest, NamesOfSixtyFourThousandOrThreeHundredBytesReadEmpty) {
    Picture pic = ThreeLayers(100);
    VecStream s;
    ASSERT_EQ(Write(pic, s.get()), 0);
    const size_t name = static_cast<size_t>(At<int32_t>(s.bytes, 48 + 8));
    for (int32_t length : {300, 1 << 30, -5}) {
        SCOPED_TRACE(length);
        std::memcpy(s.bytes.data() + name, &length, 4);
        Picture back;
        s.at = 0;
        ASSERT_EQ(Read(s.get(), &back, true), 0);
        EXPECT_EQ(back.layers[0].name, u"");
    }
}

// An opened image already stands on its first layer, so with one layer the first step forward is
// out of range. The error sticks to the image, and closing reports the same -60.
TEST_F(LvfTest, NextLayerPastTheEndFails) {
    Picture pic = ThreeLayers(100);
    pic.layers.resize(1);
    VecStream s;
    ASSERT_EQ(Write(pic, s.get()), 0);
    pfio::ImageInfo info{};
    info.size = sizeof(info);
    s.at = 0;
    pfio::PixIOImage* image = pfio::pixIOOpenImage(nullptr, s.get(), &info, 0, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(info.layerCount, 1);
    EXPECT_EQ(pfio::pixIONextLayer(image), -60);
    EXPECT_EQ(pfio::pixIOCloseImage(image), -60);
}

TEST_F(LvfTest, HostileFilesFailCleanly) {
    VecStream good;
    ASSERT_EQ(Write(ThreeLayers(100), good.get()), 0);
    const size_t recMask = 48 + 32;
    // Each case replaces one 32-bit word of a good file. The header and the three records fill
    // bytes 0 to 191, so offsets 20 and 60 point into the header and the table instead of at data,
    // and the altered magic differs from the real one in its first letter only.
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"magic", 0, 0x58464C57},
        {"version", 4, 2},
        {"count", 28, 0x7FFFFFFF},
        {"composite past end", 36, 1 << 30},
        {"composite in header", 36, 20},
        {"pixels past end", 48 + 28, 1 << 29},
        {"mask into table", recMask, 60},
        {"negative count", 28, -1},
        {"canvas", 8, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VecStream s;
        s.bytes = good.bytes;
        std::memcpy(s.bytes.data() + c.offset, &c.value, 4);
        Picture back;
        const int32_t code = Read(s.get(), &back, true);
        // Read returns -1 when opening fails without a code, so this also demands that a refusal
        // states its reason.
        EXPECT_TRUE(code == -60 || code == -11) << code;
    }
    // A mask of another layer's size, and a flattened image larger than the canvas.
    {
        VecStream s;
        s.bytes = good.bytes;
        // Record 0 now points at record 1's mask, which is 9 by 7 while the layer is 21 by 13.
        std::memcpy(s.bytes.data() + recMask, s.bytes.data() + 48 + 48 + 32, 4);
        Picture back;
        EXPECT_EQ(Read(s.get(), &back, true), -60);
    }
    {
        VecStream s;
        s.bytes = good.bytes;
        // The canvas shrinks by one in each direction while the flattened image stays 21 by 13.
        // Layers are not requested, so reading one cannot be the cause of the failure.
        const int32_t w = 20, h = 12;
        std::memcpy(s.bytes.data() + 8, &w, 4);
        std::memcpy(s.bytes.data() + 12, &h, 4);
        Picture back;
        EXPECT_EQ(Read(s.get(), &back, false), -60);
    }
    {
        // A 16-bit file with one record has no low bytes to read.
        Picture wide;
        wide.width = 4;
        wide.height = 2;
        wide.bits = 16;
        wide.planes = 1;
        wide.quality = 100;
        wide.flat.push_back(Ramp(16, 1));
        VecStream s;
        ASSERT_EQ(Write(wide, s.get()), 0);
        const int32_t one = 1;
        std::memcpy(s.bytes.data() + 28, &one, 4);
        s.at = 0;
        Picture back;
        EXPECT_EQ(Read(s.get(), &back, true), -60);
    }
    // Starts with an empty file and stays below the full length, so each stream is truly
    // incomplete, whether the cut falls in the header, the table or the data.
    for (size_t cut = 0; cut < good.bytes.size(); cut += 64) {
        SCOPED_TRACE(cut);
        VecStream s;
        s.bytes.assign(good.bytes.begin(), good.bytes.begin() + static_cast<ptrdiff_t>(cut));
        Picture back;
        EXPECT_NE(Read(s.get(), &back, true), 0);
    }
}

// The character is kept in an int so that a 0xFF byte is not mistaken for EOF. A file that cannot
// be opened gives an empty vector, which never equals the 300 bytes expected by the caller.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return out;
}

// Every byte of the file in turn is the first the stream refuses: the failure reaches the close (or
// no image is handed out at all), and a host that commits only a finished file keeps the old one.
TEST_F(LvfTest, AStreamFailingAtAnyByteIsReportedAndTheOldFileStays) {
    kv::testing::TempFolder dir("lvf-fail");
    const std::string path = dir / "kept.lvf";
    const std::u16string wide(path.begin(), path.end());
    const std::vector<uint8_t> old(300, 'o');
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
    for (const int32_t quality : {100, 90}) {
        SCOPED_TRACE(quality);
        const Picture pic = ThreeLayers(quality);
        VecStream good;
        ASSERT_EQ(Write(pic, good.get()), 0);
        int64_t closes = 0;
        for (int64_t n = 0; n < static_cast<int64_t>(good.bytes.size()); ++n) {
            SCOPED_TRACE(n);
            pfio::StreamProcs* file = pfio::pixIOCreateStdStream(wide.c_str(), pfio::kStreamWrite);
            ASSERT_NE(file, nullptr);
            FailingStream s(file);
            s.failAt = n;
            // Write leaves this value alone when no image could be created, so 1 still standing
            // afterwards tells that case apart from a close that failed.
            int32_t closed = 1;
            const int32_t code = Write(pic, s.get(), &closed);
            if (closed == 1) {
                EXPECT_EQ(code, -1);  // refused before an image was handed out
            } else {
                EXPECT_TRUE(closed == -71 || closed == -60) << closed;
                ++closes;
            }
            // Plays the host that commits only after success. If a failure went unreported, the
            // commit would replace the old file and the comparison below would catch it.
            if (code == 0) pfio::pixIOCommitStdStream(file);
            pfio::pixIODestroyStdStream(file);
            ASSERT_EQ(FileBytes(path), old);
        }
        // Only a cut header or table keeps the image from being handed out.
        EXPECT_EQ(closes, static_cast<int64_t>(good.bytes.size()) - 48 - 3 * 48);
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"kept.lvf"});  // no temporary sibling stays behind
}

// The flattened image is swapped for a 24-bit one in an 8-bit gray file. Reading must then deliver
// the pixels of the last layer, which here covers the whole canvas, instead of failing.
TEST_F(LvfTest, AFlattenedImageOfAnotherDepthGivesWayToTheLastLayer) {
    Picture pic;
    pic.width = 6;
    pic.height = 4;
    pic.planes = 1;
    pic.quality = 100;
    for (int i = 0; i < 2; ++i) {
        Layer l = MakeLayer(0, 0, 6, 4, 1, 10 * i);
        pic.layers.push_back(l);
    }
    // A seed used by neither layer, so the original flattened image cannot pass for the expected
    // result.
    pic.flat.push_back(Ramp(24, 99));
    VecStream s;
    ASSERT_EQ(Write(pic, s.get()), 0);
    // A 24-bit BMP behind a chunk at the end, named as the flattened image.
    VecStream bmp;
    pfio::SaveOptions options{sizeof(pfio::SaveOptions), 24, 1};
    pfio::CreateInfo ci{};
    ci.size = sizeof(ci);
    ci.formatId = pfio::kFormatBmp;
    ci.colorModel = pfio::kModelInterleaved;
    ci.bits = 24;
    ci.width = 6;
    ci.height = 4;
    ci.planes = 1;
    ci.options = &options;
    pfio::WriteInfo answer{};
    pfio::PixIOImage* image = pfio::pixIOCreateImage(nullptr, bmp.get(), &ci, &answer, 0);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(pfio::pixIOStartWriteImage(image), 0);
    std::vector<uint8_t> row(18, 7);
    uint8_t* rows[] = {row.data()};
    for (int y = 0; y < 4; ++y) ASSERT_EQ(pfio::pixIOWriteRows(image, 1, rows, 18), 1);
    ASSERT_EQ(pfio::pixIOCloseImage(image), 0);
    while (s.bytes.size() % 4) s.bytes.push_back(0);
    // Taken after the padding, because chunk offsets are multiples of four, and before the chunk
    // is appended, so that it names the chunk's first byte.
    const int32_t at = static_cast<int32_t>(s.bytes.size());
    const int32_t chunk[4] = {16, 1, 0, 0};
    s.bytes.insert(s.bytes.end(), reinterpret_cast<const uint8_t*>(chunk),
                   reinterpret_cast<const uint8_t*>(chunk) + 16);
    s.bytes.insert(s.bytes.end(), bmp.bytes.begin(), bmp.bytes.end());
    // Redirects the header to the new chunk. The old flattened image stays in the file, but the
    // header no longer points at it.
    std::memcpy(s.bytes.data() + 36, &at, 4);
    Picture back;
    s.at = 0;
    ASSERT_EQ(Read(s.get(), &back, false), 0);
    ASSERT_EQ(back.flat.size(), 1u);
    EXPECT_EQ(back.flat[0], pic.layers[1].planes[0]);
}

}  // namespace
