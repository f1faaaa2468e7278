// The toolkit's calls: the start count, the memory limit, rectangles of each resolution, the
// components asked for, and writes that stop short.
#include "platform/fpx/fpx_toolkit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exercises the toolkit through files written to and read back from a temporary directory.
// ToolkitTest starts the toolkit and sets the memory limit before a test, and clears up
// afterwards. Make writes an image from the Sample pattern, Open reads its description back, and
// the tests compare pixels, sizes and status codes. The start count and memory limit outlast
// single calls, so a test that changes them has to leave a state that TearDown can handle.
constexpr uint32_t kLimit = 20000000;

// One or two components give grey and alpha, three or four give RGB and alpha. All four slots are
// filled, but numberOfComponents tells how many count.
FPXColorspace Space(int n) {
    FPXColorspace cs{};
    cs.isUncalibrated = 1;
    cs.numberOfComponents = static_cast<int16_t>(n);
    const int32_t colour[] = {NIFRGB_R, NIFRGB_G, NIFRGB_B, ALPHA};
    const int32_t gray[] = {MONOCHROME, ALPHA, 0, 0};
    for (int i = 0; i < 4; ++i) cs.theComponents[i] = {n >= 3 ? colour[i] : gray[i], DATA_TYPE_UNSIGNED_BYTE};
    return cs;
}

// A description of n interleaved components at `data`, rows `width` pixels apart.
FPXImageDesc Desc(const FPXColorspace& cs, uint8_t* data, uint32_t width) {
    FPXImageDesc d{};
    d.numberOfComponents = static_cast<uint32_t>(cs.numberOfComponents);
    const int32_t n = cs.numberOfComponents;
    // Interleaving shows in three values: a column step of n, a line step of width * n bytes, and
    // a start moved by i bytes.
    for (int i = 0; i < n; ++i)
        d.components[i] = {cs.theComponents[i].myColor,
                           DATA_TYPE_UNSIGNED_BYTE,
                           1,
                           1,
                           n,
                           static_cast<int32_t>(width) * n,
                           data + i};
    return d;
}

// Blocks of 16 x 16 pixels at three levels 60 apart, with a ramp of 0 to 4 on top, so values lie
// between 90 and 214. Neighbouring components sit on different levels, so swapped channels show.
// At (20, 0), component 1 gives 90 + 60 * 2 + 0 = 210.
uint8_t Sample(uint32_t x, uint32_t y, int c) {
    return static_cast<uint8_t>(90 + 60 * ((x / 16 + y / 16 + static_cast<uint32_t>(c)) % 3) + (x + y) % 5);
}

class ToolkitTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(FPX_InitSystem(), FPX_OK);
        ASSERT_EQ(FPX_SetToolkitMemoryLimit(&kLimit), FPX_OK);
        char pattern[] = "/tmp/fpx-toolkit-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        FPX_SetToolkitMemoryLimit(&kLimit);
        // Needs a start still open, so a test that clears the last one must start the toolkit
        // again.
        EXPECT_EQ(FPX_ClearSystem(), FPX_OK);
        fs::remove_all(dir_);
    }
    // Writes w x h of Sample() with n components at quality 100; the close result.
    FPXStatus Make(const std::string& path, uint32_t w, uint32_t h, int n, uint32_t rows) {
        FPXImageHandle* image = nullptr;
        const FPXColorspace cs = Space(n);
        FPXStatus s = FPX_CreateImageByFilename(path.c_str(), w, h, 64, 64, cs, {}, JPEG_UNSPECIFIED, &image);
        if (s != FPX_OK) return s;
        EXPECT_EQ(FPX_SetJPEGCompression(image, 100), FPX_OK);
        std::vector<uint8_t> line(size_t{w} * static_cast<size_t>(n));
        // The description points at line, which is refilled in place, so it serves for the whole
        // image.
        const FPXImageDesc d = Desc(cs, line.data(), w);
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < n; ++c)
                    line[size_t{x} * static_cast<size_t>(n) + static_cast<size_t>(c)] = Sample(x, y, c);
            EXPECT_EQ(FPX_WriteImageLine(image, &d), FPX_OK);
        }
        if (rows == h) {
            // The extra line is refused before it touches the image, so closing can still succeed.
            EXPECT_EQ(FPX_WriteImageLine(image, &d), FPX_TOO_MANY_LINES);
        }
        return FPX_CloseImage(image);
    }
    FPXImageHandle* Open(const std::string& path, uint32_t* w, uint32_t* h, FPXColorspace* cs) {
        FPXImageHandle* image = nullptr;
        uint32_t tw = 0, th = 0;
        EXPECT_EQ(FPX_OpenImageByFilename(path.c_str(), nullptr, w, h, &tw, &th, cs, &image), FPX_OK);
        EXPECT_EQ(tw, 64u);
        return image;
    }
    fs::path dir_;
};

// Follows the count from 1 in SetUp to 2, back to 1, where opening still works, then to 0, where
// opening and another clear are refused.
TEST_F(ToolkitTest, StartsAreCounted) {
    const std::string path = (dir_ / "a.fpx").string();
    ASSERT_EQ(Make(path, 10, 10, 1, 10), FPX_OK);
    ASSERT_EQ(FPX_InitSystem(), FPX_OK);
    ASSERT_EQ(FPX_ClearSystem(), FPX_OK);  // one start remains
    uint32_t w = 0, h = 0;
    FPXColorspace cs{};
    FPXImageHandle* image = Open(path, &w, &h, &cs);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(FPX_CloseImage(image), FPX_OK);
    ASSERT_EQ(FPX_ClearSystem(), FPX_OK);
    uint32_t tw = 0, th = 0;
    EXPECT_EQ(FPX_OpenImageByFilename(path.c_str(), nullptr, &w, &h, &tw, &th, &cs, &image),
              FPX_NOT_INITIALISED);
    EXPECT_EQ(FPX_ClearSystem(), FPX_NOT_INITIALISED);
    // Gives TearDown the start it clears.
    ASSERT_EQ(FPX_InitSystem(), FPX_OK);
}

TEST_F(ToolkitTest, MemoryLimitBoundsTheTileRow) {
    const std::string path = (dir_ / "wide.fpx").string();
    // A tile takes 64 * 64 * 3 = 12288 bytes, and 640 pixels need ten of them.
    ASSERT_EQ(Make(path, 640, 3, 3, 3), FPX_OK);  // 10 tiles across: 122880 bytes a tile row
    EXPECT_NE(FPX_SetToolkitMemoryLimit(nullptr), FPX_OK);
    const uint32_t zero = 0;
    EXPECT_NE(FPX_SetToolkitMemoryLimit(&zero), FPX_OK);
    const uint32_t small = 100000;
    ASSERT_EQ(FPX_SetToolkitMemoryLimit(&small), FPX_OK);
    uint32_t w = 0, h = 0, tw = 0, th = 0;
    FPXColorspace cs{};
    FPXImageHandle* image = nullptr;
    EXPECT_EQ(FPX_OpenImageByFilename(path.c_str(), nullptr, &w, &h, &tw, &th, &cs, &image),
              FPX_MEMORY_ALLOCATION_FAILED);
    EXPECT_EQ(image, nullptr);
    // Exactly the size of the tile row, so the limit is shown to be inclusive.
    const uint32_t enough = 122880;
    ASSERT_EQ(FPX_SetToolkitMemoryLimit(&enough), FPX_OK);
    image = Open(path, &w, &h, &cs);
    ASSERT_NE(image, nullptr);
    FPX_CloseImage(image);
}

// Every resolution reads back as the halvings of the picture; rectangles are inclusive.
TEST_F(ToolkitTest, ResolutionsAndRectangles) {
    const std::string path = (dir_ / "p.fpx").string();
    // The sizes halve to 65 x 65 and 33 x 33, and the odd widths bring in the repeated last
    // column.
    ASSERT_EQ(Make(path, 129, 130, 3, 130), FPX_OK);
    uint32_t w = 0, h = 0;
    FPXColorspace cs{};
    FPXImageHandle* image = Open(path, &w, &h, &cs);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(w, 129u);
    EXPECT_EQ(h, 130u);
    EXPECT_EQ(cs.numberOfComponents, 3);
    std::vector<uint8_t> full(size_t{w} * h * 3);
    const FPXImageDesc d = Desc(Space(3), full.data(), w);
    // With w as the right edge the rectangle reaches one past the last column.
    EXPECT_EQ(FPX_ReadImageRectangle(image, 0, 0, w, h - 1, FPX_FULL_RESOLUTION, &d), FPX_BAD_COORDINATES);
    ASSERT_EQ(FPX_ReadImageRectangle(image, 0, 0, w - 1, h - 1, FPX_FULL_RESOLUTION, &d), FPX_OK);
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(full[(size_t{y} * w + x) * 3 + static_cast<size_t>(c)] -
                                                 Sample(x, y, c)));
    // Quality 100 turns chroma sub-sampling off but JPEG still rounds, hence a small allowance.
    EXPECT_LE(worst, 6);
    // Stored resolution 2 is the full one; 1 is 65 x 65; 0 is 33 x 33; 3 does not exist.
    std::vector<uint8_t> same(full.size());
    const FPXImageDesc ds = Desc(Space(3), same.data(), w);
    ASSERT_EQ(FPX_ReadImageRectangle(image, 0, 0, w - 1, h - 1, 2, &ds), FPX_OK);
    EXPECT_EQ(same, full);
    std::vector<uint8_t> half(65 * 65 * 3);
    const FPXImageDesc dh = Desc(Space(3), half.data(), 65);
    ASSERT_EQ(FPX_ReadImageRectangle(image, 0, 0, 64, 64, 1, &dh), FPX_OK);
    EXPECT_EQ(FPX_ReadImageRectangle(image, 0, 0, 65, 64, 1, &dh), FPX_BAD_COORDINATES);
    for (uint32_t y = 0; y < 65; ++y)
        for (uint32_t x = 0; x < 65; ++x) {
            // Mirrors the clamp in HalfRow. At x = 64, 2 * x + 1 = 129 is past the last column and
            // becomes 128; the rows need no clamp here, since 2 * 64 + 1 = 129 is the last one.
            const uint32_t x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
            const int model = (full[(size_t{2 * y} * w + 2 * x) * 3] + full[(size_t{2 * y} * w + x1) * 3] +
                               full[(size_t{y1} * w + 2 * x) * 3] + full[(size_t{y1} * w + x1) * 3] + 2) /
                              4;
            // The model averages decoded pixels, while the stored level was averaged from the
            // source and then coded, so coding losses from both enter the difference. Only the
            // first component is compared.
            ASSERT_LE(std::abs(half[(size_t{y} * 65 + x) * 3] - model), 8) << x << "," << y;
        }
    EXPECT_EQ(FPX_ReadImageRectangle(image, 0, 0, 32, 32, 0, &dh), FPX_OK);
    EXPECT_EQ(FPX_ReadImageRectangle(image, 0, 0, 0, 0, 3, &dh), FPX_INVALID_RESOLUTION);
    // A window inside: the same pixels as the whole.
    std::vector<uint8_t> part(7 * 5 * 3);
    const FPXImageDesc dp = Desc(Space(3), part.data(), 7);
    // Columns 60 to 66 and rows 62 to 66 cross the tile borders at 64 in both directions, so the 7
    // x 5 window draws on four tiles.
    ASSERT_EQ(FPX_ReadImageRectangle(image, 60, 62, 66, 66, FPX_FULL_RESOLUTION, &dp), FPX_OK);
    for (uint32_t y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(part.data() + y * 21, full.data() + (size_t{62 + y} * w + 60) * 3, 21), 0);
    EXPECT_EQ(FPX_CloseImage(image), FPX_OK);
}

// Grey asked of colour is its luma, colour asked of grey repeats it, alpha of a file without is 255.
TEST_F(ToolkitTest, ComponentsAskedFor) {
    const std::string path = (dir_ / "c.fpx").string();
    ASSERT_EQ(Make(path, 20, 4, 3, 4), FPX_OK);
    uint32_t w = 0, h = 0;
    FPXColorspace cs{};
    FPXImageHandle* image = Open(path, &w, &h, &cs);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> rgb(20 * 3), other(20 * 2);
    const FPXImageDesc whole = Desc(Space(3), rgb.data(), 20);
    ASSERT_EQ(FPX_ReadImageRectangle(image, 0, 1, 19, 1, FPX_FULL_RESOLUTION, &whole), FPX_OK);
    FPXImageDesc d{};
    d.numberOfComponents = 2;
    d.components[0] = {MONOCHROME, 0, 1, 1, 2, 40, other.data()};
    d.components[1] = {ALPHA, 0, 1, 1, 2, 40, other.data() + 1};
    ASSERT_EQ(FPX_ReadImageRectangle(image, 0, 1, 19, 1, FPX_FULL_RESOLUTION, &d), FPX_OK);
    for (int x = 0; x < 20; ++x) {
        // Computed from the decoded RGB of the same row, so coding loss drops out and the match
        // can be exact. The weights add up to 1000 and the 500 rounds to nearest.
        const int luma = (299 * rgb[x * 3] + 587 * rgb[x * 3 + 1] + 114 * rgb[x * 3 + 2] + 500) / 1000;
        EXPECT_EQ(other[x * 2], luma);
        EXPECT_EQ(other[x * 2 + 1], 255);
    }
    // One component that the reader does not supply is enough to refuse the whole request.
    d.components[0].myColorType = PHOTO_YCC_Y;
    EXPECT_EQ(FPX_ReadImageRectangle(image, 0, 1, 19, 1, FPX_FULL_RESOLUTION, &d), FPX_INVALID_IMAGE_DESC);
    FPX_CloseImage(image);

    const std::string grey = (dir_ / "g.fpx").string();
    ASSERT_EQ(Make(grey, 20, 4, 1, 4), FPX_OK);
    image = Open(grey, &w, &h, &cs);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(cs.numberOfComponents, 1);
    EXPECT_EQ(cs.theComponents[0].myColor, MONOCHROME);
    // The description still asks for three channels over rgb, so the grey file has to fill R, G
    // and B alike.
    ASSERT_EQ(FPX_ReadImageRectangle(image, 0, 2, 19, 2, FPX_FULL_RESOLUTION, &whole), FPX_OK);
    for (int x = 0; x < 20; ++x) EXPECT_TRUE(rgb[x * 3] == rgb[x * 3 + 1] && rgb[x * 3] == rgb[x * 3 + 2]);
    FPX_CloseImage(image);
}

TEST_F(ToolkitTest, CreateRefusesAndShortWritesLeaveNoFile) {
    const std::string path = (dir_ / "s.fpx").string();
    // With 39 of 40 rows, FinishWriting refuses on the row count before the path is opened.
    EXPECT_EQ(Make(path, 50, 40, 3, 39), FPX_ERROR);
    EXPECT_FALSE(fs::exists(path));
    FPXImageHandle* image = nullptr;
    // A zero side shares this status with sides that are too large.
    EXPECT_EQ(FPX_CreateImageByFilename(path.c_str(), 0, 5, 64, 64, Space(3), {}, JPEG_UNSPECIFIED, &image),
              FPX_IMAGE_TOO_BIG_ERROR);
    EXPECT_EQ(FPX_CreateImageByFilename(path.c_str(), 5, 5, 64, 64, Space(3), {}, NONE, &image),
              FPX_INVALID_COMPRESSION_ERROR);
    FPXColorspace odd = Space(3);
    // A three-channel space must begin with red, since ColourOf accepts one fixed order.
    odd.theComponents[0].myColor = NIFRGB_B;
    EXPECT_EQ(FPX_CreateImageByFilename(path.c_str(), 5, 5, 64, 64, odd, {}, JPEG_UNSPECIFIED, &image),
              FPX_INVALID_IMAGE_DESC);
    EXPECT_EQ(image, nullptr);
    // Creating the image and writing its lines succeed without the directory; the close is where
    // opening the file fails.
    EXPECT_EQ(Make((dir_ / "missing" / "x.fpx").string(), 5, 5, 1, 5), FPX_FILE_WRITE_ERROR);
}

TEST_F(ToolkitTest, DescribesStoragesAndTiles) {
    const std::string path = (dir_ / "d.fpx").string();
    // Width 130 halves to 65 and 33, which makes three resolutions, with 3 tiles across at full
    // size and 2 at the next.
    ASSERT_EQ(Make(path, 130, 20, 1, 20), FPX_OK);
    std::string text;
    ASSERT_TRUE(platform::fpx::DescribeFile(path.c_str(), &text));
    EXPECT_NE(text.find("image 130x20 channels 1 monochrome resolutions 3"), std::string::npos) << text;
    EXPECT_NE(text.find("resolution 2 130x20 tiles 3x1 of 64x64"), std::string::npos) << text;
    EXPECT_NE(text.find("resolution 1 65x10 tiles 2x1"), std::string::npos) << text;
    EXPECT_NE(text.find("tile 2 offset"), std::string::npos) << text;
    EXPECT_FALSE(platform::fpx::DescribeFile((dir_ / "none").c_str(), &text));
}

}  // namespace
