// The PNG and JPEG readers against Pillow's and ImageMagick's decodes of files they made, read in
// random band sizes, and the hostile files every reader must refuse cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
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

// One row of cases.txt: the fixture's name and file, then what the reader should report for it.
// The extraction in SetUpTestSuite depends on the column order, not on the field names.
struct FixtureCase {
    std::string name, file;
    int32_t model, bits, planes, width, height;
};

// The fixture files are made once for the whole suite and shared through static members, since
// starting Python and ImageMagick for each test would repeat the same work. Tests add their own
// files to the same folder, so those names must not collide with the fixtures'.
class Fixtures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new kv::testing::TempFolder("pixfileio-fx");
        // Leaving early keeps cases_ empty, which is what SetUp looks at. The folder already
        // exists by then, so TearDownTestSuite works the same either way.
        if (!kv::testing::HavePythonModule("PIL") || !kv::testing::HavePythonModule("numpy") ||
            !kv::testing::HaveTool("/usr/bin/convert"))
            return;
        int status = 1;
        kv::testing::RunShell("/usr/bin/python3 " KV_TEST_DATA "/make_fixtures.py " + dir_->path() + " 2>&1",
                              &status);
        std::istringstream lines(Slurp(*dir_ / "cases.txt"));
        FixtureCase c;
        // Fields are split at white space, so names and files can't contain blanks. The first
        // incomplete row ends the loop and is not stored.
        while (lines >> c.name >> c.file >> c.model >> c.bits >> c.planes >> c.width >> c.height)
            cases_.push_back(c);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        KV_NEED(!cases_.empty()) << "Pillow, numpy and ImageMagick make the fixtures";
        // A script that stopped halfway would leave a shorter list, and the loop over it would
        // pass with fewer files. The exact count has to change together with the script.
        ASSERT_EQ(cases_.size(), 47u);
    }

    static kv::testing::TempFolder* dir_;
    static std::vector<FixtureCase> cases_;
};
kv::testing::TempFolder* Fixtures::dir_ = nullptr;
std::vector<FixtureCase> Fixtures::cases_;

// A little-endian TIFF of one strip: grey 8-bit, the given size and compression, `data` as its pixels.
std::string TinyTiff(uint32_t width, uint32_t height, uint16_t compression, const std::string& data) {
    // The length is passed because the literal contains zero bytes, which would otherwise end it
    // early. The eight bytes are the byte order, the number 42 ('*') and the offset 8 of the
    // directory that follows.
    std::string t("II*\0\x08\0\0\0", 8);
    auto put16 = [&](uint32_t v) { t += static_cast<char>(v & 0xFF), t += static_cast<char>(v >> 8 & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    // The pixels come after the header, the entry count, nine entries of 12 bytes and the
    // next-directory offset: 8 + 2 + 108 + 4 = 122. Adding an entry below means raising `entries`
    // too, or this offset and the count are wrong.
    const uint32_t entries = 9, dataAt = 8 + 2 + entries * 12 + 4;
    put16(entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag), put16(type), put32(1);
        // Type 3 is a 16-bit value, which sits in the first two bytes of the four-byte value field
        // and is padded after it; type 4 fills the field.
        type == 3 ? (put16(value), put16(0)) : put32(value);
    };
    // TIFF wants the tags in ascending order, so a new entry has to go in its numeric place.
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, compression);
    entry(262, 3, 1);
    entry(273, 4, dataAt);
    entry(277, 3, 1);
    entry(278, 4, height);
    // The strip's byte count is the true length of `data`, even when the size claims more. A 40 x
    // 40 image with 100 bytes thus declares a strip 1500 bytes short of its 1600 pixels.
    entry(279, 4, static_cast<uint32_t>(data.size()));
    // A next-directory offset of 0 ends the chain: one image only.
    put32(0);
    return t + data;
}

// Puts the planes one after the other, each with its rows in the order they were delivered. No row
// is flipped here, so the file compared with must have the same row order.
std::string Joined(const Decoded& d) {
    std::string all;
    const size_t h = static_cast<size_t>(d.desc.bottom - d.desc.top);
    for (size_t p = 0; p < d.planes.size(); ++p) {
        // A mask plane of 16-bit images holds one byte a pixel.
        const bool mask = d.desc.hasMask && p + 1 == d.planes.size();
        // The mask's rows still lie rowBytes apart, so only the copied length shrinks, not the
        // step. For 16-bit grey 10 pixels wide, a colour row gives at least 20 bytes and a mask
        // row 10.
        const size_t bytes = mask && d.info.bits == 16 ? static_cast<size_t>(d.info.width) : d.desc.rowBytes;
        for (size_t y = 0; y < h; ++y)
            all.append(reinterpret_cast<const char*>(d.planes[p].data()) + y * d.desc.rowBytes, bytes);
    }
    return all;
}

TEST_F(Fixtures, EveryFileEqualsTheOutsideDecodeInRandomBands) {
    // The fixed seed gives the same bands in each run, so a failure can be repeated.
    std::mt19937 random(82);
    for (const FixtureCase& c : cases_) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> bands;
        // Bands of 1 to 19 rows make the reads start and stop at rows unrelated to a codec's own
        // blocks or strips.
        for (int i = 0; i < 16; ++i) bands.push_back(static_cast<int32_t>(random() % 19) + 1);
        const bool draft = c.name.rfind("draft_", 0) == 0;
        int32_t boxW = 0, boxH = 0;
        // The box to decode for is part of the name: "draft_80x60" gives 80 and 60. Other cases
        // keep 0 x 0.
        if (draft) std::sscanf(c.name.c_str(), "draft_%dx%d", &boxW, &boxH);
        const Decoded d = ReadAll(*dir_ / c.file, bands, boxW, boxH);
        ASSERT_EQ(d.openError, 0);
        EXPECT_EQ(d.info.colorModel, c.model);
        EXPECT_EQ(d.info.bits, c.bits);
        EXPECT_EQ(d.desc.planes, c.planes);
        // Mask planes, and the fourth byte of 32-bit pixels.
        const bool mask = (c.model == 1 && c.planes == 4) || (c.model == 16 && c.planes == 2) ||
                          (c.model == 4 && c.planes == 5) || c.bits == 32;
        EXPECT_EQ(d.desc.hasMask != 0, mask);
        ASSERT_EQ(d.info.width, c.width);
        ASSERT_EQ(d.info.height, c.height);
        // BMP files store the bottom row first; bmp_topdown is the one exception among the
        // fixtures.
        const bool bottomFirst = c.file.ends_with(".bmp") && c.name != "bmp_topdown";
        EXPECT_EQ(d.desc.rowOrder, bottomFirst ? kRowsBottomFirst : kRowsTopFirst);
        EXPECT_EQ(d.rowsRead, c.height);
        EXPECT_EQ(d.closeError, 0);
        // Draft cases have their expected bytes under a prefixed name, so "draft_80x60" is
        // compared with "jpeg_draft_80x60.expect".
        const std::string expect = Slurp(*dir_ / ((draft ? "jpeg_" + c.name : c.name) + ".expect"));
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole images.
        EXPECT_TRUE(Joined(d) == expect) << "decoded bytes differ";
    }
}

TEST_F(Fixtures, PaletteComesWithTheIndexedPng) {
    const Decoded d = ReadAll(*dir_ / "png_palette_trns.png");
    ASSERT_EQ(d.openError, 0);
    EXPECT_EQ(d.desc.hasPalette, 1);
    int status = 1;
    const std::string first =
        Python("from PIL import Image; p = Image.open('" + *dir_ / "png_palette_trns.png" +
                   "').getpalette(); print(len(p) // 3, p[0], p[1], p[2])",
               &status);
    int count = 0, r = 0, g = 0, b = 0;
    // The script prints four numbers on one line; if Python failed, fewer are parsed and the test
    // stops before using the zeros.
    ASSERT_EQ(std::sscanf(first.c_str(), "%d %d %d %d", &count, &r, &g, &b), 4);
    EXPECT_EQ(d.desc.palette.count, count);
    // Our palette entries are blue, green, red while Pillow lists red first, so index 0 is
    // compared with b and index 2 with r.
    EXPECT_EQ(d.desc.palette.entries[0][0], b);
    EXPECT_EQ(d.desc.palette.entries[0][1], g);
    EXPECT_EQ(d.desc.palette.entries[0][2], r);
    EXPECT_EQ(d.info.palette.count, count);
}

TEST_F(Fixtures, TruncatedJpegDeliversTheRowsBeforeTheDamage) {
    const std::string whole = Slurp(*dir_ / "jpeg_baseline.jpg");
    // Two thirds of the file keep the headers whole and end in the middle of the pixel data.
    Spit(*dir_ / "cut.jpg", whole.substr(0, whole.size() * 2 / 3));
    const Decoded cut = ReadAll(*dir_ / "cut.jpg", {8});
    const Decoded full = ReadAll(*dir_ / "jpeg_baseline.jpg");
    ASSERT_EQ(cut.openError, 0);
    // More than one band of 8 has to arrive, so a reader that gives up after its first band fails
    // as well. The damage itself shows only in the close result.
    EXPECT_GT(cut.rowsRead, 8);
    EXPECT_LT(cut.rowsRead, cut.info.height);
    EXPECT_EQ(cut.closeError, kPixIOErrFormat);
    // Only the rows counted as read are compared; what lies behind them in the buffer is not
    // looked at.
    const size_t sound = static_cast<size_t>(cut.rowsRead) * cut.desc.rowBytes;
    EXPECT_TRUE(std::equal(cut.planes[0].begin(), cut.planes[0].begin() + sound, full.planes[0].begin()));
}

TEST_F(Fixtures, HostileFilesAreRefused) {
    const std::string png = Slurp(*dir_ / "png_rgb.png");
    std::string badCrc = png;
    // Byte 29 is the first CRC byte: 8 of signature, 4 of length, 4 of type and 13 of IHDR data
    // come before it.
    badCrc[29] ^= 0x55;  // the IHDR chunk's CRC
    std::string badIdat = png;
    // Counted from the end there are 12 bytes of IEND, 4 of the IDAT's CRC and then the last 4
    // bytes of its data, so the change hits data that the CRC covers.
    badIdat[badIdat.size() - 20] ^= 0x55;  // inside the last IDAT
    const std::string jpeg = Slurp(*dir_ / "jpeg_baseline.jpg");
    const std::string bmp = Slurp(*dir_ / "bmp_8bit.bmp");
    std::string bmpOffset = bmp;
    // The offset is little-endian at byte 10, so F0 FF in its low half means at least 65520.
    bmpOffset[10] = '\xF0';  // the pixels' offset moved past the end
    bmpOffset[11] = '\xFF';
    std::string rle = Slurp(*dir_ / "bmp_rle8.bmp");
    // Only the low two bytes of the pixel offset are put together, which is enough for a file
    // whose pixels start below 65536.
    const size_t bits = static_cast<uint8_t>(rle[10]) | static_cast<uint8_t>(rle[11]) << 8;
    rle[bits] = '\xFF';  // a run of 255 in a row of 37 (padded to 40)
    // Keeps the 54 header bytes, the 1024 of a 256-entry palette and 10 bytes of pixels.
    std::string huge = bmp.substr(0, 54 + 1024 + 10);
    // Width is at bytes 18 to 21 and height at 22 to 25, low byte first, so setting two bytes and
    // clearing two gives 65535 for both.
    huge[18] = huge[19] = huge[22] = huge[23] = '\xFF';  // 65535 x 65535 with 10 bytes of pixels
    huge[20] = huge[21] = huge[24] = huge[25] = 0;
    std::string lzw = Slurp(*dir_ / "tiff_lzw.tif");
    // Starting at 16 leaves the header and its directory offset readable, so the file is still
    // taken for a TIFF.
    for (size_t i = 16; i < 200; ++i) lzw[i] = static_cast<char>(0xFF);  // codes past the table
    const std::string tiles = Slurp(*dir_ / "tiff_tiles.tif");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The huge sizes ask for 65535 x 65535 = 4294836225 pixels backed by 10 bytes, so a reader
    // must not trust the header when it sets up its buffers or counts rows.
    const Case cases[] = {
        {"tiff_huge.tif", TinyTiff(65535, 65535, 1, std::string(10, 'x'))},
        {"tiff_huge_lzw.tif", TinyTiff(65535, 65535, 5, std::string(10, 'x'))},
        {"tiff_short_strip.tif", TinyTiff(40, 40, 1, std::string(100, 'x'))},
        {"tiff_bad_lzw.tif", lzw},
        {"tiff_cut_tiles.tif", tiles.substr(0, tiles.size() / 2)},
        {"tiff_header_only.tif", tiles.substr(0, 8)},
        {"png_bad_ihdr_crc.png", badCrc},
        {"png_bad_idat.png", badIdat},
        {"png_header_only.png", png.substr(0, 40)},
        {"jpeg_soi_only.jpg", jpeg.substr(0, 4)},
        {"jpeg_header_cut.jpg", jpeg.substr(0, 200)},
        {"bmp_offset_past_end.bmp", bmpOffset},
        {"bmp_rle_past_row.bmp", rle},
        {"bmp_huge.bmp", huge},
        {"bmp_cut.bmp", bmp.substr(0, bmp.size() - 100)},
        {"gif_huge_screen.gif", Slurp(KV_SOURCE_DIR "/fuzz/pixio_gif/corpus/huge_screen.gif")},
        {"gif_bad_lzw.gif", Slurp(KV_SOURCE_DIR "/fuzz/pixio_gif/corpus/bad_lzw.gif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spit(*dir_ / c.name, c.bytes);
        const Decoded d = ReadAll(*dir_ / c.name, {5});
        // Damage in a header can be seen at open, damage in the pixels only while reading, so the
        // error may come from either end.
        const bool refused = d.openError == kPixIOErrFormat || d.closeError == kPixIOErrFormat;
        EXPECT_TRUE(refused) << d.openError << " " << d.closeError;
        // If the open failed and no height is known, the limit becomes 1, so not a single row may
        // have been delivered.
        EXPECT_LT(d.rowsRead, d.info.height > 0 ? d.info.height : 1);
    }
}

}  // namespace

namespace {

// A 640x480 JPEG with the EXIF block of the fuzz corpus (a 4x4 thumbnail) or one whose IFD0 points
// at itself.
TEST_F(Fixtures, ThumbnailComesFromExifWhenItCoversTheBox) {
    const std::string corpus = KV_SOURCE_DIR "/fuzz/pixio_exif/corpus/";
    int status = 1;
    Python(
        "import numpy as np; from PIL import Image; y, x = np.mgrid[0:480, 0:640];"
        "a = np.stack([(x * 255) // 639, (y * 255) // 479, (x + y) % 256], -1).astype(np.uint8);"
        "Image.fromarray(a).save('" +
            *dir_ / "big.jpg" + "', quality=90)",
        &status);
    ASSERT_EQ(status, 0);
    const std::string big = Slurp(*dir_ / "big.jpg");
    for (const char* payload : {"thumb.bin", "loop.bin"}) {
        const std::string app1 = Slurp(corpus + payload);
        // A JPEG segment is FF E1 and a big-endian length that counts its own two bytes: a payload
        // of 300 bytes is announced as 302, that is 01 2E.
        const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>((app1.size() + 2) >> 8) +
                                    static_cast<char>((app1.size() + 2) & 0xFF) + app1;
        // The segment goes right behind the two-byte start marker, ahead of everything the encoder
        // wrote.
        Spit(*dir_ / payload + std::string(".jpg"), big.substr(0, 2) + segment + big.substr(2));
    }
    // The thumbnail itself, decoded by Pillow.
    const std::string thumbAt =
        Python("d = open('" + corpus + "thumb.bin', 'rb').read(); print(d.index(b'\\xff\\xd8'))");
    // The thumbnail is taken from its own start marker to the end of the block; stoi ignores the
    // newline that print adds.
    Spit(*dir_ / "t.jpg", Slurp(corpus + "thumb.bin").substr(static_cast<size_t>(std::stoi(thumbAt))));
    Python("import numpy as np; from PIL import Image; open('" + *dir_ / "t.raw" +
           "', 'wb').write(np.asarray(Image.open('" + *dir_ / "t.jpg" +
           "').convert('RGB'))[:, :, ::-1].tobytes())");
    // draft() makes Pillow decode at a reduced scale, here 1/8 of 640 x 480. The [::-1] on the
    // last axis turns red-first into the blue-first order the reader delivers.
    Python("import numpy as np; from PIL import Image; im = Image.open('" + *dir_ / "big.jpg" +
           "'); im.draft('RGB', (80, 60)); open('" + *dir_ / "d.raw" +
           "', 'wb').write(np.asarray(im)[:, :, ::-1].tobytes())");

    // A 4 x 4 box is just covered by the 4 x 4 thumbnail.
    const Decoded thumb = ReadAll(*dir_ / "thumb.bin.jpg", {3}, 4, 4);
    ASSERT_EQ(thumb.openError, 0);
    EXPECT_EQ(thumb.info.width, 4);
    EXPECT_EQ(thumb.info.height, 4);
    EXPECT_TRUE(Joined(thumb) == Slurp(*dir_ / "t.raw"));

    // Too small for the box, or unsound: the 1/8 decode.
    for (const char* file : {"thumb.bin.jpg", "loop.bin.jpg"}) {
        SCOPED_TRACE(file);
        // The sound thumbnail is asked for 80 x 60, which it can't cover; the looping directory is
        // asked for 4 x 4, where only its damage can rule the thumbnail out. Both end at 640 / 8
        // by 480 / 8.
        const Decoded draft = ReadAll(*dir_ / file, {9}, file[0] == 't' ? 80 : 4, file[0] == 't' ? 60 : 4);
        ASSERT_EQ(draft.openError, 0);
        EXPECT_EQ(draft.info.width, 80);
        EXPECT_EQ(draft.info.height, 60);
        if (file[0] == 't') {
            EXPECT_TRUE(Joined(draft) == Slurp(*dir_ / "d.raw"));
        }
    }
    // Other formats have no thumbnail path.
    const Decoded png = ReadAll(*dir_ / "png_rgb.png", {9}, 4, 4);
    EXPECT_EQ(png.openError, kPixIOErrFormat);
}

}  // namespace

namespace {

// A 4000 x 3000 photo whose 160 x 120 thumbnail exiftool put into its EXIF block.
TEST_F(Fixtures, ExiftoolThumbnailOfALargePhoto) {
    KV_NEED(kv::testing::HaveTool("exiftool")) << "exiftool writes the thumbnail";
    const std::string big = *dir_ / "photo.jpg", small = *dir_ / "small.jpg";
    int status = 1;
    Python(
        "import numpy as np; from PIL import Image; y, x = np.mgrid[0:3000, 0:4000];"
        "a = np.stack([(x * 255) // 3999, (y * 255) // 2999, (x // 7 + y // 5) % 256], -1).astype(np.uint8);"
        "im = Image.fromarray(a); im.save('" +
            big + "', quality=85); im.resize((160, 120)).save('" + small + "', quality=90)",
        &status);
    ASSERT_EQ(status, 0);
    // The single quotes keep the shell from reading "<" as a redirection.
    kv::testing::RunShell("exiftool -q -overwrite_original '-ThumbnailImage<=" + small + "' " + big, &status);
    ASSERT_EQ(status, 0);
    // The thumbnail is taken back out of the photo, so the expected pixels come from what the file
    // really carries.
    kv::testing::RunShell("exiftool -b -ThumbnailImage " + big + " > " + *dir_ / "embedded.jpg", &status);
    ASSERT_EQ(status, 0);
    Python("import numpy as np; from PIL import Image; open('" + *dir_ / "embedded.raw" +
           "', 'wb').write(np.asarray(Image.open('" + *dir_ / "embedded.jpg" +
           "').convert('RGB'))[:, :, ::-1].tobytes());"
           "im = Image.open('" +
           big + "'); im.draft('RGB', (400, 300)); open('" + *dir_ / "eighth.raw" +
           "', 'wb').write(np.asarray(im)[:, :, ::-1].tobytes())");

    const Decoded thumb = ReadAll(big, {7, 13}, 160, 120);
    ASSERT_EQ(thumb.openError, 0);
    EXPECT_EQ(thumb.info.width, 160);
    EXPECT_EQ(thumb.info.height, 120);
    EXPECT_TRUE(Joined(thumb) == Slurp(*dir_ / "embedded.raw"));

    // 160 x 120 doesn't cover 400 x 300, so the photo itself is decoded at 1/8: 4000 / 8 = 500 by
    // 3000 / 8 = 375, which does.
    const Decoded eighth = ReadAll(big, {16}, 400, 300);
    ASSERT_EQ(eighth.openError, 0);
    EXPECT_EQ(eighth.info.width, 500);
    EXPECT_EQ(eighth.info.height, 375);
    EXPECT_TRUE(Joined(eighth) == Slurp(*dir_ / "eighth.raw"));
}

}  // namespace
