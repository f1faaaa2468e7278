// The FlashPix plug-in through pixFileIO and its slots: files other readers open, files made by an
// independent generator, the cases of its slots, temporary files and hostile input.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pixfileio/memory_stream.h"
#include "platform/pixfileio/pixfileio.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace pfio = platform::pixfileio;
namespace fs = std::filesystem;

namespace {

// A growable stream; writes past failAt (when >= 0) are cut short; reads are counted.
struct VecStream {
    // Stays the first member: Of casts the StreamProcs pointer a callback receives straight back
    // to the VecStream around it.
    pfio::StreamProcs procs;
    std::vector<uint8_t> bytes;
    int64_t at = 0;
    int64_t failAt = -1;
    std::vector<int32_t> reads;  // what each read returned

    VecStream() : procs{Read, Write, Seek} {}
    pfio::StreamProcs* get() { return &procs; }

    static VecStream* Of(pfio::StreamProcs* s) { return reinterpret_cast<VecStream*>(s); }
    static int32_t Read(pfio::StreamProcs* s, void* buffer, int32_t count) {
        VecStream* v = Of(s);
        // Seek may leave the position past the end, which makes the remainder negative; the outer
        // max turns that into an empty read, so the position never moves backwards.
        const int64_t n =
            std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(v->bytes.size()) - v->at));
        if (n > 0) std::memcpy(buffer, v->bytes.data() + v->at, static_cast<size_t>(n));
        v->at += n;
        // Empty reads are recorded too; SlotCases relies on this to see the final 0.
        v->reads.push_back(static_cast<int32_t>(n));
        return static_cast<int32_t>(n);
    }
    static int32_t Write(pfio::StreamProcs* s, const void* buffer, int32_t count) {
        VecStream* v = Of(s);
        int64_t n = count;
        // With failAt 1000, a write of 200 bytes at 900 takes 100 and returns 100; the next one
        // there returns 0. The limit is a position and not a total, so bytes before it can still
        // be rewritten after a seek.
        if (v->failAt >= 0) n = std::max<int64_t>(0, std::min<int64_t>(n, v->failAt - v->at));
        // Grows only when the write runs past the end. A gap left by an earlier seek is filled
        // with zeros, and rewriting bytes in the middle keeps the size.
        if (v->bytes.size() < static_cast<size_t>(v->at + n)) v->bytes.resize(static_cast<size_t>(v->at + n));
        if (n > 0) std::memcpy(v->bytes.data() + v->at, buffer, static_cast<size_t>(n));
        v->at += n;
        return static_cast<int32_t>(n);
    }
    // Origin 0 counts from the start, 1 from the current position and any other value from the
    // end. A target before the start becomes 0, but one past the end is kept, and the new position
    // is returned.
    static int32_t Seek(pfio::StreamProcs* s, int32_t offset, int32_t origin) {
        VecStream* v = Of(s);
        const int64_t base = origin == 0 ? 0 : origin == 1 ? v->at : static_cast<int64_t>(v->bytes.size());
        v->at = std::max<int64_t>(0, base + offset);
        return static_cast<int32_t>(v->at);
    }
};

// Planar samples of one byte each. In these tests model 1 goes with three or four planes and model
// 16 with one or two.
struct Image {
    int32_t width = 0, height = 0, model = 0, bits = 0;
    std::vector<std::vector<uint8_t>> planes;  // top row first, width apart
};

// A smooth picture with edges: what JPEG tiles are judged on.
Image Pattern(int32_t w, int32_t h, int32_t planes, int32_t model) {
    Image im{w, h, model, 8, {}};
    for (int32_t p = 0; p < planes; ++p) {
        std::vector<uint8_t> v(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Stays within 48 to 208, and the blocks changed below within about 69 to 165, so
                // the cast to a byte cannot overflow. The plane number shifts phase and period,
                // which makes swapped planes show up as differences.
                double s = 128 + 80 * std::sin(x / (23.0 + 7 * p) + p) * std::cos(y / (31.0 + 5 * p));
                // The integer divisions cut the picture into blocks of 97 by 89 pixels, and one
                // block in three along each row and column is altered; their borders are the hard
                // edges.
                if ((x / 97 + y / 89) % 3 == 0) s = s * 0.6 + 40;
                v[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    static_cast<uint8_t>(s);
            }
        im.planes.push_back(std::move(v));
    }
    return im;
}

// Stores the options pointer as given, so the options must outlive the result. Nothing in the
// result points into the image; its rows are passed separately.
pfio::CreateInfo CreateOf(const Image& im, const pfio::SaveOptions* options) {
    pfio::CreateInfo c{};
    c.size = sizeof(c);
    c.formatId = 10;
    c.colorModel = im.model;
    c.bits = im.bits;
    c.width = im.width;
    c.height = im.height;
    c.planes = static_cast<int32_t>(im.planes.size());
    c.options = options;
    return c;
}

// Writes through pixFileIO, `rows` rows (all when negative); the close result, or the failing step's.
int32_t Write(const Image& im, VecStream* out, int32_t quality, int32_t rows = -1) {
    pfio::SaveOptions options{sizeof(pfio::SaveOptions), quality, 0};
    // A negative quality passes no options at all, which is how NoSaveOptionsWritesQuality90
    // reaches the default.
    const pfio::CreateInfo create = CreateOf(im, quality >= 0 ? &options : nullptr);
    pfio::WriteInfo answer{};
    pfio::PixIOImage* image = pfio::pixIOCreateImage(nullptr, out->get(), &create, &answer, 0);
    // There is no image to close here and so no close result to return; a fixed code stands for
    // every failed create.
    if (!image) return pfio::kPixIOErrFormat;
    // The library's start calls give 0 for success, whereas the plug-in's own slots, called
    // directly in other tests, give 1. The close both frees the image and supplies the code.
    if (pfio::pixIOStartWriteImage(image) != 0) return pixIOCloseImage(image);
    const int32_t n = rows < 0 ? im.height : rows;
    for (int32_t y = 0; y < n; ++y) {
        std::vector<uint8_t*> p;
        for (const auto& plane : im.planes)
            p.push_back(const_cast<uint8_t*>(plane.data()) +
                        static_cast<size_t>(y) * static_cast<size_t>(im.width));
        // A refused row only ends the loop. The close still has to run, and its result is what the
        // caller sees.
        if (pfio::pixIOWriteRows(image, 1, p.data(), im.width) <= 0) break;
    }
    return pfio::pixIOCloseImage(image);
}

// Opens the bytes as format 10 and reads them in batches of `piece` rows: a height of 20 with the
// default 7 gives batches of 7, 7 and 6. Returns 0 only when the open, the start, every batch and
// the close succeed.
int32_t Read(const std::vector<uint8_t>& bytes, Image* out, int32_t piece = 7) {
    pfio::MemoryStream mem(bytes);
    pfio::ImageInfo info{};
    info.size = sizeof(info);
    int32_t error = 0;
    pfio::PixIOImage* image = pfio::pixIOOpenImage(nullptr, mem.procs(), &info, 10, &error);
    // Falls back to -1 when the open failed without setting a code, so a failure can never look
    // like 0.
    if (!image) return error ? error : -1;
    out->width = info.width;
    out->height = info.height;
    out->model = info.colorModel;
    out->bits = info.bits;
    pfio::LayerDesc desc{};
    desc.size = sizeof(desc);
    int32_t code = pfio::pixIOStartReadImage(image, &desc);
    out->planes.assign(
        static_cast<size_t>(desc.planes),
        std::vector<uint8_t>(static_cast<size_t>(info.width) * static_cast<size_t>(info.height)));
    // A failed start leaves code nonzero, which skips the loop but not the close below.
    for (int32_t y = 0; code == 0 && y < info.height;) {
        const int32_t n = std::min(piece, info.height - y);
        std::vector<uint8_t*> p;
        for (auto& plane : out->planes)
            p.push_back(plane.data() + static_cast<size_t>(y) * static_cast<size_t>(info.width));
        const int32_t got = pfio::pixIOReadRows(image, n, p.data(), info.width);
        // Fewer rows than asked for is a failure as well, reported as -1 unless the library
        // returned a negative code of its own.
        if (got != n) code = got < 0 ? got : -1;
        y += n;
    }
    const int32_t closed = pfio::pixIOCloseImage(image);
    // The first failure wins over the close result.
    return code != 0 ? code : closed;
}

std::vector<uint8_t> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& p, const std::vector<uint8_t>& bytes) {
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a script is started to read it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Planes follow each other without a header or padding, so a reader needs the width, height and
// plane count from elsewhere; the .txt file beside it holds them.
void SpitPlanes(const fs::path& p, const Image& im) {
    std::vector<uint8_t> all;
    for (const auto& plane : im.planes) all.insert(all.end(), plane.begin(), plane.end());
    Spit(p, all);
}

// std::system returns a wait status and not the exit code. A command that did not exit normally
// gives -1, which cannot be mistaken for success.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// directory_iterator leaves out the dot entries, so an empty result means an empty folder. The
// order of the names is unspecified.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Each test runs with TMPDIR set to a folder of its own, which must be empty again at its end.
class FpxTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_GE(pfio::pixIOLoadPlugsEx(0), 1); }
    void SetUp() override {
        // Counted before the test body runs. TearDown expects the same number, so a record or
        // buffer the plug-in fails to free on this heap fails the test that caused it.
        blocks_ = platform::pixpltfm::pixHeapLiveCount(0).blocks;
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char pattern[] = "/tmp/fpx-plug-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        tmp_ = root_ / "tmp";
        fs::create_directory(tmp_);
        // The value is copied because setenv may invalidate the pointer getenv returned. hadTmp_
        // tells an unset variable from an empty one, so TearDown can restore either.
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old ? old : "";
        hadTmp_ = old != nullptr;
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override {
        // Has to come before remove_all, which would delete the evidence.
        EXPECT_TRUE(Entries(tmp_).empty()) << "temporary files left";
        EXPECT_EQ(platform::pixpltfm::pixHeapLiveCount(0).blocks, blocks_);
        if (hadTmp_) {
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        fs::remove_all(root_);
    }
    // The plug-in's own exports, for calls the host library does not make.
    struct Exports {
        pfio::GetPlugInfoFn info;
        pfio::GetPlugStructFn make;
    };
    static Exports Plug() {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so these
        // exports normally share state with the copy the host loaded. The handle is never closed,
        // which keeps the returned function pointers valid.
        void* h = dlopen(KV_FPX_PLUG, RTLD_NOW | RTLD_NOLOAD);
        if (!h) h = dlopen(KV_FPX_PLUG, RTLD_NOW);
        return {reinterpret_cast<pfio::GetPlugInfoFn>(dlsym(h, "GetPlugInfo")),
                reinterpret_cast<pfio::GetPlugStructFn>(dlsym(h, "GetPlugStruct"))};
    }
    fs::path root_, tmp_;
    std::string oldTmp_;
    bool hadTmp_ = false;
    uint64_t blocks_ = 0;
};

TEST_F(FpxTest, InfoQueryAndRecords) {
    const Exports plug = Plug();
    ASSERT_TRUE(plug.info && plug.make);
    pfio::PlugInfo info{};
    // The fill makes untouched bytes recognizable. With size 40 the copy must stop before the
    // filter text, which therefore still reads 0x5A5A.
    std::memset(&info, 0x5A, sizeof(info));
    info.size = 40;
    EXPECT_EQ(plug.info(&info), 1);
    EXPECT_EQ(info.formatId, 10);
    EXPECT_EQ(
        std::vector<int32_t>({info.capA, info.capB, info.writes, info.capC, info.capD, info.capE, info.capF}),
        std::vector<int32_t>({0, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(info.filter[0], 0x5A5A);  // not copied
    // A size larger than the struct must be cut down to the struct; the copy then includes both
    // texts.
    info.size = 5000;
    plug.info(&info);
    EXPECT_EQ(std::u16string(info.filter), u"FPX(*.FPX)");
    EXPECT_EQ(std::u16string(info.patterns), u"*.FPX");

    int32_t pairs[4] = {-1, -1, -1, -1};
    // The return value is the number of pairs available, not the number copied: room for one pair
    // still returns 2 and leaves the last two entries at -1.
    EXPECT_EQ(pfio::pixIOGetSaveList(nullptr, 10, 1, pairs), 2);
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 4), std::vector<int32_t>({1, 8, -1, -1}));
    EXPECT_EQ(pfio::pixIOGetSaveList(nullptr, 10, 2, pairs), 2);
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 4), std::vector<int32_t>({1, 8, 16, 8}));

    VecStream out;
    ASSERT_EQ(Write(Pattern(9, 5, 1, 16), &out, 80), 0);
    VecStream in;
    in.bytes = out.bytes;
    // A valid file is still refused when another format's id is asked for, while id 0 below
    // accepts it on its content alone.
    EXPECT_EQ(plug.make(in.get(), 0, 8), nullptr);
    pfio::PlugStruct* any = plug.make(in.get(), 0, 0);
    ASSERT_NE(any, nullptr);
    const pfio::PlugSlots& s = any->slots;
    EXPECT_TRUE(!s.slot1 && !s.slot3 && !s.startReadLayer && !s.slot7 && !s.createLayer && !s.slot11 &&
                !s.startWriteLayer && !s.nextLayer);
    // Records made through the exports are freed only by their close slot; without this call the
    // block count in TearDown would differ.
    s.close(any);
    VecStream other;
    // Three bytes are the start of a valid signature cut short; the PNG bytes after them are a
    // complete but different one.
    other.bytes = {0xD0, 0xCF, 0x11};
    EXPECT_EQ(plug.make(other.get(), 0, 10), nullptr);
    other.bytes = {0x89, 'P', 'N', 'G', 0, 0};
    EXPECT_EQ(plug.make(other.get(), 0, 10), nullptr);
}

// Pillow, olefile and gsf read every file we write; our reader agrees with Pillow.
TEST_F(FpxTest, OtherReadersOpenWhatWeWrite) {
    struct Case {
        int32_t w, h, quality;
    };
    // FlashPix tiles are 64 pixels square, so the sizes sit just below, on and just above a tile
    // border: 63 by 65 needs one tile across and two down. 1 by 1 is the smallest possible image.
    const Case cases[] = {{1, 1, 90},     {63, 65, 90},     {64, 64, 90},  {65, 64, 90},    {129, 130, 90},
                          {640, 480, 90}, {4000, 3000, 90}, {64, 64, 100}, {129, 130, 100}, {640, 480, 100}};
    const fs::path dir = root_ / "written";
    fs::create_directory(dir);
    for (const Case& c : cases) {
        for (const int32_t model : {1, 16}) {
            const Image src = Pattern(c.w, c.h, model == 1 ? 3 : 1, model);
            VecStream out;
            ASSERT_EQ(Write(src, &out, c.quality), 0) << c.w << "x" << c.h;
            Image back;
            ASSERT_EQ(Read(out.bytes, &back, 32), 0) << c.w << "x" << c.h;
            ASSERT_EQ(back.width, c.w);
            ASSERT_EQ(back.height, c.h);
            ASSERT_EQ(back.model, model);
            const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) +
                                     (model == 1 ? "-rgb" : "-l") + "-q" + std::to_string(c.quality);
            // Four files share each name: the written .fpx, the source planes, the planes our
            // reader returned, and a line with width, height, plane count and quality. The script
            // receives only the folder.
            Spit(dir / (name + ".fpx"), out.bytes);
            SpitPlanes(dir / (name + ".src"), src);
            SpitPlanes(dir / (name + ".ours"), back);
            std::ofstream(dir / (name + ".txt"))
                << c.w << " " << c.h << " " << src.planes.size() << " " << c.quality;
        }
    }
    EXPECT_EQ(
        Shell("/usr/bin/python3 " KV_SOURCE_DIR "/imaging/plugins/fpx/tests/check_pillow.py " + dir.string()),
        0);
}

// Files of an independent generator: YCC, sub-sampled and per-tile JPEG tables, single colour,
// alpha, several resolutions.
TEST_F(FpxTest, ReadsGeneratedFiles) {
    const fs::path dir = root_ / "made";
    ASSERT_EQ(Shell("/usr/bin/python3 " KV_SOURCE_DIR "/platform/fpx/tests/make_fixtures.py " + dir.string()),
              0);
    int checked = 0;
    for (const std::string& entry : Entries(dir)) {
        // The .txt files drive the loop. The length test comes first because the subtraction would
        // wrap around for names shorter than four characters.
        if (entry.size() < 5 || entry.substr(entry.size() - 4) != ".txt") continue;
        const std::string name = entry.substr(0, entry.size() - 4);
        int32_t w = 0, h = 0, planes = 0, tol = 0;
        // The last number is the largest difference allowed per sample.
        std::ifstream(dir / entry) >> w >> h >> planes >> tol;
        const std::vector<uint8_t> want = Slurp(dir / (name + ".raw"));
        Image got;
        ASSERT_EQ(Read(Slurp(dir / (name + ".fpx")), &got), 0) << name;
        ASSERT_EQ(got.width, w) << name;
        ASSERT_EQ(got.height, h) << name;
        ASSERT_EQ(static_cast<int32_t>(got.planes.size()), planes) << name;
        EXPECT_EQ(got.model, planes <= 2 ? 16 : 1) << name;
        int worst = 0;
        // The .raw file holds whole planes in a row, so sample i of plane p is at p times the
        // plane size plus i. Bytes are promoted to int before subtracting, so negative differences
        // survive until abs.
        for (int32_t p = 0; p < planes; ++p)
            for (size_t i = 0; i < got.planes[static_cast<size_t>(p)].size(); ++i)
                worst = std::max(worst, std::abs(got.planes[static_cast<size_t>(p)][i] -
                                                 want[static_cast<size_t>(p) * got.planes[0].size() + i]));
        EXPECT_LE(worst, tol) << name;
        ++checked;
    }
    // Without this count, a generator that produced no files would let the loop pass unnoticed.
    EXPECT_EQ(checked, 8);

    // Hostile files: refused at open, nothing left behind.
    int hostile = 0;
    for (const std::string& entry : Entries(dir)) {
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        if (entry.rfind("bad-", 0) != 0) continue;
        Image got;
        const int32_t code = Read(Slurp(dir / entry), &got);
        EXPECT_TRUE(code == -60 || code == -10) << entry << " " << code;
        if (entry == "bad-wide.fpx") {
            EXPECT_EQ(code, -10);
        }
        // Checked per file as well as in TearDown, so that the message names the file that left
        // something behind.
        EXPECT_TRUE(Entries(tmp_).empty()) << entry;
        ++hostile;
    }
    EXPECT_EQ(hostile, 12);
}

TEST_F(FpxTest, ComponentCountsGiveModels) {
    struct Case {
        int32_t model, planes;
    };
    // Each model appears with its base plane count and with one plane more, and the extra plane
    // must survive the round trip.
    for (const Case c : {Case{1, 3}, Case{1, 4}, Case{16, 1}, Case{16, 2}}) {
        const Image src = Pattern(70, 9, c.planes, c.model);
        VecStream out;
        ASSERT_EQ(Write(src, &out, 95), 0);
        Image back;
        ASSERT_EQ(Read(out.bytes, &back), 0);
        EXPECT_EQ(back.model, c.model);
        EXPECT_EQ(back.bits, 8);
        EXPECT_EQ(static_cast<int32_t>(back.planes.size()), c.planes);
    }
}

// Calls the slots directly. They return 1 for success and 0 for failure, with the code kept for
// getLastError, unlike the library functions used by Write and Read.
TEST_F(FpxTest, SlotCases) {
    const Exports plug = Plug();
    // A stream of exactly 8192 bytes: two pieces and one final empty read.
    VecStream in;
    in.bytes.assign(8192, 0x11);
    // The signature alone gets the stream past GetPlugStruct; the filler behind it makes openImage
    // fail, but only after the whole stream has been read.
    in.bytes[0] = 0xD0, in.bytes[1] = 0xCF, in.bytes[2] = 0x11, in.bytes[3] = 0xE0;
    pfio::PlugStruct* r = plug.make(in.get(), 0, 10);
    ASSERT_NE(r, nullptr);
    // Drops the reads made while the record was created, so the list below shows those of
    // openImage alone.
    in.reads.clear();
    pfio::ImageInfo info{};
    info.size = sizeof(info);
    EXPECT_EQ(r->slots.openImage(r, &info), 0);
    EXPECT_EQ(in.reads, std::vector<int32_t>({4096, 4096, 0}));
    EXPECT_EQ(r->slots.getLastError(r), -60);
    r->slots.close(r);

    // AddImageInfo keeps nothing; EnumImageInfo reports nothing; 16 bits are refused at once.
    VecStream out;
    r = plug.make(out.get(), 1, 10);
    ASSERT_NE(r, nullptr);
    const int32_t dpi = 300;
    EXPECT_EQ(r->slots.addImageInfo(r, 14001, &dpi, 4), 0);
    // Static because the lambda must capture nothing to convert to a plain function pointer.
    static int calls = 0;
    r->slots.enumImageInfo(
        r, [](int32_t, int32_t, const void*, intptr_t) { return ++calls; }, 0);
    EXPECT_EQ(calls, 0);
    Image deep = Pattern(4, 4, 3, 1);
    deep.bits = 16;
    const pfio::CreateInfo create = CreateOf(deep, nullptr);
    pfio::WriteInfo answer{};
    answer.size = sizeof(answer);
    EXPECT_EQ(r->slots.createImage(r, &create, &answer), 0);
    EXPECT_EQ(r->slots.getLastError(r), -60);
    EXPECT_TRUE(Entries(tmp_).empty());
    // The refusal was already reported by createImage, so closing a record that never started an
    // image returns 0 and writes nothing.
    EXPECT_EQ(r->slots.close(r), 0);
    EXPECT_TRUE(out.bytes.empty());

    // The answer for 8 bits.
    r = plug.make(out.get(), 1, 10);
    const pfio::CreateInfo ok = CreateOf(Pattern(50, 4, 3, 1), nullptr);
    ASSERT_EQ(r->slots.createImage(r, &ok, &answer), 1);
    EXPECT_EQ(std::vector<int32_t>(
                  {answer.reserved4, answer.reserved8, answer.flag12, answer.flag16, answer.rowOrder}),
              std::vector<int32_t>({0, 0, 0, 1, 1}));
    // Only a lower bound: a row has to hold 50 samples but may be padded.
    EXPECT_GE(answer.rowBytes, 50);
    EXPECT_EQ(r->slots.startWriteImage(r), 1);
    r->slots.close(r);  // cancelled: no rows
}

TEST_F(FpxTest, TwoRecordsShareTheToolkit) {
    // Different sizes and models, so state mixed up between the two records would show.
    const Image a = Pattern(100, 70, 3, 1), b = Pattern(33, 80, 1, 16);
    VecStream fa, fb;
    ASSERT_EQ(Write(a, &fa, 90), 0);
    ASSERT_EQ(Write(b, &fb, 90), 0);
    pfio::MemoryStream ma(fa.bytes), mb(fb.bytes);
    pfio::ImageInfo ia{}, ib{};
    ia.size = ib.size = sizeof(pfio::ImageInfo);
    pfio::PixIOImage* first = pfio::pixIOOpenImage(nullptr, ma.procs(), &ia, 10, nullptr);
    pfio::PixIOImage* second = pfio::pixIOOpenImage(nullptr, mb.procs(), &ib, 10, nullptr);
    ASSERT_TRUE(first && second);
    pfio::LayerDesc da{}, db{};
    da.size = db.size = sizeof(pfio::LayerDesc);
    ASSERT_EQ(pfio::pixIOStartReadImage(first, &da), 0);
    ASSERT_EQ(pfio::pixIOStartReadImage(second, &db), 0);
    // Closed before any row of the second image is read: releasing one record must not shut down
    // what the other still uses.
    EXPECT_EQ(pfio::pixIOCloseImage(first), 0);
    std::vector<uint8_t> row(33);
    uint8_t* p = row.data();
    for (int32_t y = 0; y < 80; ++y) ASSERT_EQ(pfio::pixIOReadRows(second, 1, &p, 33), 1) << y;
    EXPECT_EQ(pfio::pixIOCloseImage(second), 0);
}

// Rows land at the caller's stride, either way up; rows past the end are refused.
TEST_F(FpxTest, ReadRowsHonoursStride) {
    const Image src = Pattern(70, 20, 3, 1);
    VecStream file;
    ASSERT_EQ(Write(src, &file, 100), 0);
    Image plain;
    ASSERT_EQ(Read(file.bytes, &plain), 0);
    const Exports plug = Plug();
    // 83 is the 70 pixels of a row plus 13 spare bytes, which lets a write beyond the row be
    // noticed.
    for (const int32_t stride : {83, -83}) {
        VecStream in;
        in.bytes = file.bytes;
        pfio::PlugStruct* r = plug.make(in.get(), 0, 10);
        pfio::ImageInfo info{};
        info.size = sizeof(info);
        ASSERT_EQ(r->slots.openImage(r, &info), 1);
        pfio::LayerDesc desc{};
        desc.size = sizeof(desc);
        ASSERT_EQ(r->slots.startReadImage(r, &desc), 1);
        std::vector<std::vector<uint8_t>> bufs(3, std::vector<uint8_t>(83 * 20, 0xEE));
        std::vector<uint8_t*> rows;
        // For the negative stride the first row starts at 83 * 19 = 1577, the last row of the
        // buffer, and each following row lies 83 bytes earlier.
        for (auto& b : bufs) rows.push_back(b.data() + (stride < 0 ? 83 * 19 : 0));
        ASSERT_EQ(r->slots.readRows(r, 20, rows.data(), stride), 20);
        for (int p = 0; p < 3; ++p)
            for (int32_t y = 0; y < 20; ++y) {
                const uint8_t* got = rows[static_cast<size_t>(p)] + static_cast<ptrdiff_t>(y) * stride;
                ASSERT_EQ(std::memcmp(got, plain.planes[static_cast<size_t>(p)].data() + y * 70, 70), 0);
                // The byte right after the row must keep its fill value.
                EXPECT_EQ(got[70], 0xEE);
            }
        // All 20 rows are consumed by now, so one more returns 0 and leaves a code.
        EXPECT_EQ(r->slots.readRows(r, 1, rows.data(), stride), 0);
        EXPECT_EQ(r->slots.getLastError(r), -60);
        r->slots.close(r);
    }
}

TEST_F(FpxTest, TemporaryFilesArePrivateAndRemoved) {
    const Exports plug = Plug();
    const Image src = Pattern(90, 40, 3, 1);
    VecStream out;
    pfio::PlugStruct* r = plug.make(out.get(), 1, 10);
    const pfio::CreateInfo create = CreateOf(src, nullptr);
    pfio::WriteInfo answer{};
    answer.size = sizeof(answer);
    ASSERT_EQ(r->slots.createImage(r, &create, &answer), 1);
    // The folder exists as soon as createImage succeeds, before any row is written; it is the sole
    // entry in TMPDIR and holds a single file.
    const std::vector<std::string> made = Entries(tmp_);
    ASSERT_EQ(made.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat((tmp_ / made[0]).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Entries(tmp_ / made[0]).size(), 1u);
    for (int32_t y = 0; y < 40; ++y) {
        std::vector<uint8_t*> p;
        for (const auto& plane : src.planes) p.push_back(const_cast<uint8_t*>(plane.data()) + y * 90);
        ASSERT_EQ(r->slots.writeRows(r, 1, p.data(), 90), 1);
    }
    EXPECT_EQ(r->slots.close(r), 0);
    EXPECT_TRUE(Entries(tmp_).empty());
    EXPECT_GT(out.bytes.size(), 512u);

    // A stream that takes fewer bytes than given: the close says so.
    VecStream shortOut;
    // Has to stay below the size of the finished file, or no write would be cut short.
    shortOut.failAt = 1000;
    EXPECT_EQ(Write(src, &shortOut, 90), -71);
    EXPECT_TRUE(Entries(tmp_).empty());
    // A cancelled export: not all rows came; nothing reaches the stream.
    VecStream cancelled;
    // 17 of the 40 rows are sent, so the close reports the incomplete image.
    EXPECT_EQ(Write(src, &cancelled, 90, 17), -60);
    EXPECT_TRUE(cancelled.bytes.empty());
    EXPECT_TRUE(Entries(tmp_).empty());
    // A file that cannot be read.
    std::vector<uint8_t> junk(5000, 7);
    // A valid signature followed by filler, so the failure comes from opening the contents and not
    // from the probe.
    junk[0] = 0xD0, junk[1] = 0xCF, junk[2] = 0x11, junk[3] = 0xE0;
    Image back;
    EXPECT_EQ(Read(junk, &back), -60);
}

TEST_F(FpxTest, NoSaveOptionsWritesQuality90) {
    const Image src = Pattern(100, 70, 3, 1);
    VecStream none, ninety, fifty;
    ASSERT_EQ(Write(src, &none, -1), 0);
    ASSERT_EQ(Write(src, &ninety, 90), 0);
    ASSERT_EQ(Write(src, &fifty, 50), 0);
    // Comparing whole files works only while the writer is deterministic: a time stamp or random
    // id in the output would break it. The quality 50 file shows that the setting has an effect at
    // all.
    EXPECT_EQ(none.bytes, ninety.bytes);
    EXPECT_NE(none.bytes, fifty.bytes);
}

}  // namespace
