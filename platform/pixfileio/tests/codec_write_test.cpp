// The PNG, JPEG, BMP and TIFF writers: every pair of the save lists at several sizes, given top down or
// bottom up, read back by Pillow and ImageMagick; failed writes leave the old file alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/pixfileio/pixfileio.h"
#include "test_util.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

using namespace platform::pixfileio;
using namespace pixfileio_test;

namespace {

// Pillow's (or, for 48-bit colour, ImageMagick's) decode in our layout: BGR, grey, indices, 16-bit LE.
const char* kDump = R"(
import subprocess, sys
import numpy as np
from PIL import Image
path, kind, out = sys.argv[1:4]
if kind == "bgr48":
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "16", "-endian", "LSB", "rgb:-"], check=True,
                         capture_output=True).stdout
    a = np.frombuffer(raw, "<u2").reshape(-1, 3)[:, ::-1]
else:
    im = Image.open(path)
    if kind == "bgr":
        a = np.asarray(im.convert("RGB"))[:, :, ::-1]
    elif kind == "grey16":
        a = np.asarray(im).astype("<u2")
    else:
        a = np.asarray(im)
open(out, "wb").write(np.ascontiguousarray(a).tobytes())
)";

// One combination the writers must accept. kind is the word handed to dump.py, which picks how the
// file is turned back into bytes comparable with the input.
struct Pair {
    int32_t format, model, bits;
    const char* kind;
};
constexpr Pair kPairs[] = {
    {kFormatPng, kModelIndexed, 8, "index"},       {kFormatPng, kModelGray, 8, "grey"},
    {kFormatPng, kModelGray, 16, "grey16"},        {kFormatPng, kModelInterleaved, 24, "bgr"},
    {kFormatPng, kModelInterleaved, 48, "bgr48"},  {kFormatJpeg, kModelGray, 8, "grey"},
    {kFormatJpeg, kModelInterleaved, 24, "bgr"},   {kFormatBmp, kModelIndexed, 8, "index"},
    {kFormatBmp, kModelGray, 8, "grey"},           {kFormatBmp, kModelInterleaved, 24, "bgr"},
    {kFormatTiff, kModelIndexed, 8, "index"},      {kFormatTiff, kModelGray, 8, "grey"},
    {kFormatTiff, kModelGray, 16, "grey16"},       {kFormatTiff, kModelInterleaved, 24, "bgr"},
    {kFormatTiff, kModelInterleaved, 48, "bgr48"},
};

// A smooth picture with some noise: JPEG at quality 100 keeps it well above 45 dB.
std::vector<uint8_t> Pixels(int32_t w, int32_t h, int32_t bytes, uint32_t seed) {
    // The same seed gives the same pixels. `bytes` is the size of a whole pixel over all channels,
    // so 48-bit colour passes 6, and the rows have no padding.
    std::mt19937 random(seed);
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * bytes);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w * bytes; ++x) {
            // A triangle wave: no jumps from 255 to 0.
            const uint32_t t =
                static_cast<uint32_t>((x / bytes) + y * 2 + x % bytes * 50) % 508 + random() % 2;
            // t runs from 0 to 508 and is folded at the top: 254 stays 254, 255 becomes 254 and
            // 508 becomes 1, after which the next period starts at 0. Neighbouring values stay
            // close, which JPEG needs to reach the limits below.
            p[(static_cast<size_t>(y) * w * bytes) + x] =
                static_cast<uint8_t>(t < 255 ? t : 509 - std::min(t, 509u));
        }
    return p;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // A failed decode comes back empty and so scores 0, below every limit used here.
    if (a.size() != b.size()) return 0;
    double sum = 0;
    for (size_t i = 0; i < b.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    // Equal buffers would divide by zero, so they score a fixed 99. When each byte is off by 1 the
    // result is 10 * log10(65025), about 48.1 dB; off by 2 it is about 42.1.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * b.size() / sum);
}

// The folder is an ordinary member, so each test starts with an empty one that holds only the
// dump.py from SetUp.
class Writers : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_NEED(kv::testing::HavePythonModule("PIL") && kv::testing::HavePythonModule("numpy") &&
                kv::testing::HaveTool("/usr/bin/convert"))
            << "Pillow and ImageMagick read the files back";
        Spit(dir_ / "dump.py", kDump);
    }
    std::string Decode(const std::string& path, const char* kind) {
        int status = 1;
        kv::testing::RunShell("/usr/bin/python3 " + dir_ / "dump.py" + " " + path + " " + kind + " " +
                                  dir_ / "out.raw" + " 2>&1",
                              &status);
        // The exit status is checked before the file is read, since out.raw may still hold the
        // bytes of an earlier decode.
        return status == 0 ? Slurp(dir_ / "out.raw") : std::string();
    }
    kv::testing::TempFolder dir_{"pixfileio-w"};
};

TEST_F(Writers, EverySavePairReadsBack) {
    const bool pngcheck = kv::testing::HaveTool("pngcheck");
    // A single pixel, a small size whose rows are no multiple of four bytes (17 pixels of 24 bits
    // are 51), and one large enough to need many rows. With 15 pairs and two directions that makes
    // 90 files.
    const int32_t sizes[][2] = {{1, 1}, {17, 3}, {641, 479}};
    uint32_t seed = 1;
    for (const Pair& pair : kPairs) {
        for (const auto& size : sizes) {
            for (const bool bottomUp : {false, true}) {
                const int32_t w = size[0], h = size[1], bytes = pair.bits / 8;
                SCOPED_TRACE(std::to_string(pair.format) + " (" + std::to_string(pair.model) + "," +
                             std::to_string(pair.bits) + ") " + std::to_string(w) + "x" + std::to_string(h) +
                             (bottomUp ? " bottom-up" : ""));
                // A new seed for each file, so bytes left over from the previous one can't pass as
                // the right answer.
                const std::vector<uint8_t> pixels = Pixels(w, h, bytes, seed++);
                const std::string path = dir_ / (pair.format == kFormatJpeg   ? "w.jpg"
                                                 : pair.format == kFormatBmp  ? "w.bmp"
                                                 : pair.format == kFormatTiff ? "w.tif"
                                                                              : "w.png");
                // Quality 100 matters only for JPEG, where it makes the 45 dB limit reachable. The
                // pixels are always described top down; bottomUp changes only how they are handed
                // over, so the result must be the same picture.
                ASSERT_EQ(WriteImage(path, pair.format, pair.model, pair.bits, w, h, pixels, w * bytes, 100,
                                     bottomUp),
                          0);
                const std::string decoded = Decode(path, pair.kind);
                const std::vector<uint8_t> back(decoded.begin(), decoded.end());
                if (pair.format == kFormatJpeg) {
                    // 45 dB allows a mean squared error of about 2.
                    EXPECT_GE(Psnr(back, pixels), 45.0);
                } else {
                    // The sizes must agree first, because std::mismatch walks the second range for
                    // as long as the first one lasts.
                    ASSERT_EQ(back.size(), pixels.size());
                    const auto diff = std::mismatch(pixels.begin(), pixels.end(), back.begin());
                    EXPECT_TRUE(diff.first == pixels.end())
                        << "first difference at byte " << (diff.first - pixels.begin()) << ": "
                        << int(*diff.first) << " vs " << int(*diff.second);
                    // pngcheck is an extra: without it the test still runs and only skips this
                    // step.
                    if (pngcheck && pair.format == kFormatPng) {
                        int status = 1;
                        kv::testing::RunShell("pngcheck -v " + path + " >/dev/null 2>&1", &status);
                        EXPECT_EQ(status, 0) << "pngcheck";
                    }
                }
                // Our own reader gives the same rows back.
                const Decoded d = ReadAll(path, {5, 11});
                ASSERT_EQ(d.openError, 0);
                // BMP keeps 8-bit grey as indices with a grey palette.
                const bool indexed = pair.format == kFormatBmp && pair.bits == 8;
                // TIFF keeps colour red first: 24 bits come back as one red-first plane.
                const bool redFirst = pair.format == kFormatTiff && pair.bits == 24;
                EXPECT_EQ(d.info.colorModel, indexed ? kModelIndexed : redFirst ? kModelPlanar : pair.model);
                EXPECT_EQ(d.info.bits, pair.bits);
                // The plain comparison needs the written layout back unchanged. That leaves out
                // JPEG, which loses detail, BMP, whose rows come bottom first, and 24-bit TIFF,
                // which comes back in another channel order.
                if (pair.format == kFormatPng || pair.format == kFormatGif ||
                    (pair.format == kFormatTiff && !redFirst)) {
                    EXPECT_TRUE(d.planes[0] == pixels);
                }
                if (pair.format == kFormatBmp) {
                    // Bottom row first, as written.
                    EXPECT_EQ(d.desc.rowOrder, kRowsBottomFirst);
                    bool same = true;
                    // The delivered rows are w * bytes long, without the padding BMP has on disk.
                    // With three rows, picture row 0 is expected at index 2 and row 2 at index 0.
                    const size_t rb = static_cast<size_t>(w) * bytes;
                    for (int32_t y = 0; y < h; ++y)
                        same &= std::equal(pixels.begin() + rb * y, pixels.begin() + rb * (y + 1),
                                           d.planes[0].begin() + rb * (h - 1 - y));
                    EXPECT_TRUE(same);
                }
            }
        }
    }
}

// Writes a TIFF with the compression code; the palette (blue, green, red) for indexed pixels.
int32_t WriteTiff(const std::string& path, int32_t model, int32_t bits, int32_t w, int32_t h,
                  const std::vector<uint8_t>& pixels, int32_t code, const std::vector<uint32_t>& palette) {
    // The calls have a fixed order: stream, image, start, rows, close, commit, destroy. A negative
    // result tells where it broke off: -1 for no stream or image, -2 for refused rows, otherwise
    // the library's own code.
    StreamProcs* s = pixIOCreateStdStream(U16(path).c_str(), kStreamWrite);
    if (!s) return -1;
    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = kFormatTiff;
    create.colorModel = model;
    create.bits = bits;
    create.width = w;
    create.height = h;
    create.planes = 1;
    create.palette.count = static_cast<int32_t>(palette.size());
    // The lowest byte goes to entry 0, which is blue: 0x0000FF becomes 255, 0, 0. The palettes
    // used below are greys, where the order makes no difference.
    for (size_t i = 0; i < palette.size(); ++i)
        for (int c = 0; c < 3; ++c)
            create.palette.entries[i][c] = static_cast<uint8_t>(palette[i] >> (8 * c));
    const SaveOptions options{sizeof(SaveOptions), code, 90};
    create.options = &options;
    WriteInfo answer{};
    answer.size = sizeof(answer);
    PixIOImage* image = pixIOCreateImage(nullptr, s, &create, &answer, 0);
    int32_t result = image ? pixIOStartWriteImage(image) : -1;
    uint8_t* row = const_cast<uint8_t*>(pixels.data());
    // All rows go in one call. The row stride is in bytes: 83 pixels of 24 bits are 249.
    if (result == 0 && pixIOWriteRows(image, h, &row, w * bits / 8) <= 0) result = -2;
    const int32_t closed = pixIOCloseImage(image);
    // The close can still report a failure after the rows were taken, so it comes before the
    // commit, and an earlier error is not overwritten by it.
    if (result == 0) result = closed;
    if (result == 0) result = pixIOCommitStdStream(s);
    // Runs on failure too: it closes the file and removes the temporary one if nothing was
    // committed.
    pixIODestroyStdStream(s);
    return result;
}

TEST_F(Writers, EveryTiffCompressionIsCleanAndReadsBack) {
    KV_NEED(kv::testing::HaveTool("tiffinfo")) << "tiffinfo checks the files";
    const std::vector<uint32_t> blackWhite = {0x000000, 0xFFFFFF}, whiteBlack = {0xFFFFFF, 0x000000};
    const std::vector<uint32_t> greys = {0x000000, 0x808080, 0xFFFFFF};
    struct Case {
        int32_t code, model, bits;
        std::vector<uint32_t> palette;
        const char* scheme;  // what tiffinfo reports
        const char* kind;
    };
    // A code is a wish that the pixels can overrule. Code 3 gives Group 4 for a black and white
    // palette but no compression for three greys, and code 4 gives JPEG for 8-bit grey but none
    // for 16-bit.
    const Case cases[] = {
        {0, kModelInterleaved, 24, {}, "None", "bgr"},
        {1, kModelIndexed, 8, blackWhite, "CCITT RLE", "index"},
        {2, kModelIndexed, 8, whiteBlack, "CCITT Group 3", "index"},
        {3, kModelIndexed, 8, blackWhite, "CCITT Group 4", "index"},
        {3, kModelIndexed, 8, greys, "None", "index"},  // not black and white
        {4, kModelInterleaved, 24, {}, "JPEG", "bgr"},
        {4, kModelGray, 8, {}, "JPEG", "grey"},
        {4, kModelGray, 16, {}, "None", "grey16"},
        {5, kModelInterleaved, 48, {}, "LZW", "bgr48"},
        {5, kModelIndexed, 8, greys, "LZW", "index"},
        {6, kModelGray, 8, {}, "PackBits", "grey"},
    };
    // 83 pixels are 10 bytes and 3 bits when packed at one bit each, so the bilevel rows end
    // inside a byte.
    const int32_t w = 83, h = 29;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " from code " + std::to_string(c.code));
        const int32_t bytes = c.bits / 8;
        std::vector<uint8_t> pixels = Pixels(w, h, bytes, static_cast<uint32_t>(c.code) + 40);
        // The generated bytes go up to 254, so they are brought down to indices the palette has: 0
        // and 1, or 0 to 2.
        if (!c.palette.empty())
            for (uint8_t& p : pixels) p = static_cast<uint8_t>(p % c.palette.size());
        const std::string path = dir_ / "c.tif";
        ASSERT_EQ(WriteTiff(path, c.model, c.bits, w, h, pixels, c.code, c.palette), 0);
        int status = 1;
        const std::string report = kv::testing::RunShell("tiffinfo -D " + path + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        // The newline is part of the searched text, so a scheme whose name merely starts the same
        // way doesn't match.
        EXPECT_NE(report.find(std::string("Compression Scheme: ") + c.scheme + "\n"), std::string::npos)
            << report;
        // tiffinfo's messages are searched as well, so a complaint counts even if the exit status
        // is 0.
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
        EXPECT_EQ(report.find("Warning"), std::string::npos) << report;
        const std::string decoded = Decode(path, c.kind);
        const std::vector<uint8_t> back(decoded.begin(), decoded.end());
        // Pillow reads a bilevel file as 255 for white.
        std::vector<uint8_t> expect = pixels;
        // The index goes through the palette first: with white listed first, index 0 is expected
        // as 255 and index 1 as 0. Three-entry palettes are compared as plain indices.
        if (c.palette.size() == 2)
            for (uint8_t& p : expect) p = c.palette[p] == 0xFFFFFF ? 255 : 0;
        // JPEG inside TIFF is written at quality 90 and loses detail, hence the lower limit. Code
        // 4 with 16-bit grey was stored uncompressed and must match exactly.
        if (c.code == 4 && c.bits != 16) {
            EXPECT_GE(Psnr(back, expect), 35.0);
        } else {
            EXPECT_TRUE(back == expect);
        }
        // Our reader gives the same size and a sound file.
        const Decoded d = ReadAll(path, {7});
        EXPECT_EQ(d.openError, 0);
        EXPECT_EQ(d.rowsRead, h);
        EXPECT_EQ(d.closeError, 0);
    }
}

TEST_F(Writers, JpegKeepsTheQualityAndThePaletteIsWritten) {
    const std::vector<uint8_t> pixels = Pixels(64, 48, 3, 9);
    for (const int q : {30, 75, 100}) {
        ASSERT_EQ(WriteImage(dir_ / "q.jpg", kFormatJpeg, kModelInterleaved, 24, 64, 48, pixels, 64 * 3, q),
                  0);
        int status = 1;
        // %Q is ImageMagick's estimate from the quantization tables, so this checks the tables
        // actually written. The format has no newline, so the bare number is compared.
        const std::string reported = kv::testing::RunShell("identify -format %Q " + dir_ / "q.jpg", &status);
        EXPECT_EQ(reported, std::to_string(q));
    }
    const std::vector<uint8_t> indices = Pixels(16, 4, 1, 3);
    ASSERT_EQ(WriteImage(dir_ / "p.png", kFormatPng, kModelIndexed, 8, 16, 4, indices, 16), 0);
    int status = 1;
    // Pillow's palette is a flat red, green, blue list, so 3 * 7 is the red of entry 7, and 255 -
    // 7 = 248.
    const std::string entry = Python(
        "from PIL import Image; print(Image.open('" + dir_ / "p.png" + "').getpalette()[3 * 7])", &status);
    EXPECT_EQ(entry, "248\n");  // the test palette is 255 - index
}

TEST_F(Writers, AFailedOrUnfinishedWriteLeavesTheOldFile) {
    // The old contents aren't even an image, so the final comparison can't be met by any file a
    // writer makes.
    Spit(dir_ / "keep.png", "old bytes");
    const std::vector<uint8_t> pixels = Pixels(8, 8, 3, 5);
    // Uncommitted.
    EXPECT_EQ(
        WriteImage(dir_ / "keep.png", kFormatPng, kModelInterleaved, 24, 8, 8, pixels, 24, 0, false, false),
        0);
    // Too few rows: the close reports it and nothing is committed.
    StreamProcs* s = pixIOCreateStdStream(U16(dir_ / "keep.png").c_str(), kStreamWrite);
    ASSERT_NE(s, nullptr);
    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = kFormatPng;
    create.colorModel = kModelInterleaved;
    create.bits = 24;
    create.width = create.height = 8;
    create.planes = 1;
    WriteInfo answer{};
    PixIOImage* image = pixIOCreateImage(nullptr, s, &create, &answer, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(answer.rowOrder, kRowsTopFirst);
    // 8 pixels of 3 bytes: the row length the writer expects, without padding.
    EXPECT_EQ(answer.rowBytes, 24);
    ASSERT_EQ(pixIOStartWriteImage(image), 0);
    uint8_t* row = const_cast<uint8_t*>(pixels.data());
    // Three of eight rows are accepted as such; that the image is incomplete can be known only at
    // the close.
    EXPECT_GT(pixIOWriteRows(image, 3, &row, 24), 0);
    EXPECT_LT(pixIOCloseImage(image), 0);
    // Destroyed without a commit, which removes the temporary file.
    pixIODestroyStdStream(s);
    // A pair that is not on the list.
    EXPECT_LT(WriteImage(dir_ / "keep.png", kFormatJpeg, kModelInterleaved, 32, 8, 8, pixels, 24), 0);
    EXPECT_EQ(Slurp(dir_ / "keep.png"), "old bytes");
    std::vector<std::string> names = Listing(dir_.path());
    // dump.py was put there by SetUp. Apart from it only the old file may be left after the three
    // attempts, with no temporary beside it.
    std::erase(names, "dump.py");
    EXPECT_EQ(names, std::vector<std::string>{"keep.png"});
}

// A mask plane beside the pixels becomes the alpha channel (16-bit alpha repeats the byte), as Pillow
// reads it; an indexed image with a mask is refused.
TEST_F(Writers, PngMaskPlaneIsTheAlphaChannel) {
    struct Case {
        int32_t model, bits;
        const char* mode;  // what Pillow reports
    };
    for (const Case c : {Case{kModelGray, 8, "LA"}, Case{kModelInterleaved, 24, "RGBA"},
                         Case{kModelGray, 16, "I;16"}, Case{kModelInterleaved, 48, "RGBA"}}) {
        SCOPED_TRACE(c.bits);
        // Both planes are handed over with one stride, so a mask row has the length of a colour
        // row although only its first w bytes are used: 7 of 42 for 48-bit colour.
        const int32_t w = 7, h = 5, bytes = c.bits / 8, stride = w * bytes;
        std::vector<uint8_t> pixels = Pixels(w, h, bytes, 9), mask(static_cast<size_t>(stride) * h);
        // The values run up to 6 * 40 + 4 = 244, so they fit in a byte, and no two pixels share
        // one, which makes a swapped row or column visible.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) mask[static_cast<size_t>(y * stride + x)] = uint8_t(x * 40 + y);
        const std::string path = dir_ / "a.png";
        StreamProcs* s = pixIOCreateStdStream(U16(path).c_str(), kStreamWrite);
        ASSERT_NE(s, nullptr);
        CreateInfo create{};
        create.size = sizeof(create);
        create.formatId = kFormatPng;
        create.colorModel = c.model;
        create.bits = c.bits;
        create.width = w;
        create.height = h;
        // One plane of pixels plus one for the mask; the second plane is what asks for an alpha
        // channel.
        create.planes = 2;
        WriteInfo answer{};
        answer.size = sizeof(answer);
        PixIOImage* image = pixIOCreateImage(nullptr, s, &create, &answer, 0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(pixIOStartWriteImage(image), 0);
        // The pixels come first and the mask last, the order in which the reader also delivers
        // them.
        uint8_t* planes[2] = {pixels.data(), mask.data()};
        EXPECT_EQ(pixIOWriteRows(image, h, planes, stride), h);
        EXPECT_EQ(pixIOCloseImage(image), 0);
        EXPECT_EQ(pixIOCommitStdStream(s), 0);
        pixIODestroyStdStream(s);
        // Pillow gives 16-bit grey with alpha as 8 bits; the alpha channel (last) is what is checked, and
        // the sample bytes through our own reader.
        const std::string alpha = Python(
            "from PIL import Image\nimport numpy as np\n"
            "a = np.asarray(Image.open('" +
            path +
            "'))\n"
            "print(' '.join(str(v) for v in a[..., -1].ravel()))\n");
        std::string want;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) want += (want.empty() ? "" : " ") + std::to_string(x * 40 + y);
        // Pillow's view of 16-bit grey isn't compared; that case rests on the mask plane checked
        // through our own reader further down.
        if (c.bits != 16) {
            EXPECT_EQ(alpha, want + "\n");
        }
        const Decoded d = ReadAll(path);
        ASSERT_EQ(d.openError, 0);
        // An 8-bit colour image with alpha comes back as 32-bit pixels, so the steps differ: 4 * x
        // in the delivered row, 3 * x in the one written. No separate mask plane is looked for,
        // hence the continue.
        if (c.bits == 24) {
            // Read back as blue, green, red, alpha in one plane.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = d.planes[0].data() + static_cast<size_t>(y) * d.desc.rowBytes + 4 * x;
                    EXPECT_EQ(p[3], uint8_t(x * 40 + y));
                    EXPECT_EQ(0, std::memcmp(p, pixels.data() + static_cast<size_t>(y) * stride + 3 * x, 3));
                }
            continue;
        }
        // The grey cases and 48-bit colour deliver the mask as a plane of its own, the last one.
        ASSERT_TRUE(d.desc.hasMask);
        for (int32_t y = 0; y < h; ++y) {
            // Rows lie rowBytes apart in the mask plane too, but each pixel takes a single byte,
            // so x is the index for 16 and 48 bits as well.
            const uint8_t* maskRow = d.planes.back().data() + static_cast<size_t>(y) * d.desc.rowBytes;
            for (int32_t x = 0; x < w; ++x) EXPECT_EQ(maskRow[x], uint8_t(x * 40 + y));
        }
        // For 48-bit colour only the mask is compared; the grey cases must also give back their
        // sample bytes unchanged.
        if (c.bits != 48) {
            for (int32_t y = 0; y < h; ++y)
                EXPECT_EQ(0, std::memcmp(d.planes[0].data() + static_cast<size_t>(y) * d.desc.rowBytes,
                                         pixels.data() + static_cast<size_t>(y) * stride,
                                         static_cast<size_t>(stride)));
        }
    }
    // Indexed pixels take no mask plane.
    StreamProcs* s = pixIOCreateStdStream(U16(dir_ / "i.png").c_str(), kStreamWrite);
    ASSERT_NE(s, nullptr);
    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = kFormatPng;
    create.colorModel = kModelIndexed;
    create.bits = 8;
    create.width = create.height = 4;
    create.planes = 2;
    // Everything but the second plane is as an indexed image needs it, so the plane is the reason
    // for the refusal.
    create.palette.count = 2;
    WriteInfo answer{};
    EXPECT_EQ(pixIOCreateImage(nullptr, s, &create, &answer, 0), nullptr);
    // A refused image doesn't take the stream with it: the caller still has to destroy it, which
    // also removes the temporary file.
    pixIODestroyStdStream(s);
}

}  // namespace
