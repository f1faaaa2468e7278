// Picture styles: the formulas at their edge cases, the ghost trail's history, the texture tile's
// statistics, writes only inside the picture, and every style applied to a photograph.
#include "driver/effects/effect_styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "driver/effects/effect_style_texture.h"
#include "driver/media/pool_alloc.h"
#include "platform/camera/still_image.h"
#include "platform/kernel/pool.h"
#include "style_test_pictures.h"

namespace driver::effects {
namespace {

using namespace driver::effects::testing;
using platform::kernel::PoolStats;

// Checks the picture styles of CEffectStyles sample by sample on made-up pictures, then runs
// styles 0 to 9 on a photograph. The usual path is Configure, which sets the format before the
// style, and then Run, which calls Begin and Process on the same input list. Process may write
// into the output's memory or point the output record at the input, so tests hand it a copy of the
// record and read the original buffer to see what was written. The fixture also compares the pool
// before and after a test. The texture tile used by style 3 is tested separately as plain numbers.
class StylesTest : public ::testing::Test {
  protected:
    void SetUp() override { mark_ = PoolStats::mark(); }
    void TearDown() override {
        // The effect object has to go before the leaks are counted, since a history still held for
        // style 8 would be reported as one.
        styles_.reset();
        // A test that stops at a failed ASSERT can leave an injected failure armed; clearing it
        // here keeps it out of the next test.
        PoolStats::clearFailures();
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }
    // Creation waits for the first call, which comes after SetUp has taken its mark, so pool
    // memory taken by the object counts towards the running test.
    CEffectStyles& Styles() {
        if (!styles_) styles_ = std::make_unique<CEffectStyles>();
        return *styles_;
    }
    // A refused format returns at once and leaves the style unset. The order matters for style 8,
    // whose history is allocated while the property is being set.
    ComponentResult Configure(const CImageBuffer& picture, int32_t style, int32_t intensity = 50) {
        const ComponentResult f = Styles().SetFormat(FormatOf(picture));
        if (f != 0) return f;
        StyleSettings s{1, style, intensity, 7};
        return Styles().SetProperty(kIdStyles, &s);
    }
    // A failed Begin is returned as it is and Process is not called. The record in out may come
    // back with other plane pointers than it went in with.
    ComponentResult Run(StylePicture& in, CImageBuffer& out) {
        const ComponentResult r = Styles().Begin(in.list);
        return r != 0 ? r : Styles().Process(in.list, out);
    }
    std::unique_ptr<CEffectStyles> styles_;
    PoolStats::Mark mark_ = 0;
};

TEST_F(StylesTest, FormatsAndSettings) {
    // One fault per format: type 2, width 0, a stride of 63 for 64 pixels, then a sixth field of 0
    // and a negative fifth. Each must be refused with 10.
    for (const VideoFormat bad : {VideoFormat{2, 64, 48, 64, 30, 1, 0}, VideoFormat{3, 0, 48, 64, 30, 1, 0},
                                  VideoFormat{3, 64, 48, 63, 30, 1, 0}, VideoFormat{3, 64, 48, 64, 30, 0, 0},
                                  VideoFormat{3, 64, 48, 64, -1, 1, 0}}) {
        EXPECT_EQ(Styles().SetFormat(bad), 10);
    }
    // Zero in the fifth field is accepted, unlike -1 above, and type 5 is a valid picture type.
    EXPECT_EQ(Styles().SetFormat({5, 64, 48, 64, 0, 1, 0}), 0);
    StyleSettings s{1, 4, 20, 99};
    EXPECT_EQ(Styles().SetProperty(kIdStyles, &s), 0);
    StyleSettings got{};
    EXPECT_EQ(Styles().GetProperty(kIdStyles, &got), 0);
    EXPECT_EQ(got.parameter, 99);
    EXPECT_EQ(got.style, 4);
    // An unknown property id answers 4, while a null pointer under the right id answers 10.
    EXPECT_EQ(Styles().SetProperty(760071, &s), 4);
    EXPECT_EQ(Styles().SetProperty(kIdStyles, nullptr), 10);
    EXPECT_EQ(Styles().GetData(760064, &got, 4), 0);
    EXPECT_EQ(Styles().GetData(760064, nullptr, 0), 10);
    ComponentInfo info{};
    EXPECT_EQ(Styles().GetInfo(info), 0);
    EXPECT_STREQ(info.name, "I");
}

TEST_F(StylesTest, IntensityZeroOrOffPassesTheRecordThrough) {
    // The first case is switched on with intensity 0, the second is switched off with intensity
    // 50; either alone must be enough to bypass the style.
    for (const StyleSettings s : {StyleSettings{1, 2, 0, 0}, StyleSettings{0, 2, 50, 0}}) {
        StylePicture in(3, 64, 48);
        StylePicture out(3, 64, 48);
        out.FillFlat(9, 9, 9);
        ASSERT_EQ(Styles().SetFormat(FormatOf(in.image)), 0);
        StyleSettings copy = s;
        ASSERT_EQ(Styles().SetProperty(kIdStyles, &copy), 0);
        // The copy shares the memory of out but has its own plane pointers, so Process can
        // redirect it while out still shows its own samples.
        CImageBuffer record = out.image;
        ASSERT_EQ(Run(in, record), 0);
        // This compares pointers, not samples: the record now refers to the input's luma plane.
        EXPECT_EQ(record.planeY, in.image.planeY);
        EXPECT_EQ(out.Y(0, 0), 9);  // nothing written
    }
}

TEST_F(StylesTest, PixelFormulasAtTheirEdges) {
    StylePicture in(3, 640, 480);
    StylePicture out(3, 640, 480);
    in.FillFlat(128, 128, 128);
    // One sample differs from the grey around it, so the style 3 check below can tell that it
    // starts from the input at this very place.
    in.Y(64, 64) = 100;
    CImageBuffer record = out.image;

    // Style 1: left band at (0, 0), the top band wins at the top-right corner; yellow chroma.
    ASSERT_EQ(Configure(in.image, 1), 0);
    ASSERT_EQ(Run(in, record), 0);
    // The band adds 100 to the grey of 128 at intensity 50, while the centre at (320, 240) keeps
    // its 128.
    EXPECT_EQ(out.Y(0, 0), 228);
    EXPECT_EQ(out.Y(639, 0), 228);
    EXPECT_EQ(out.Y(320, 240), 128);
    EXPECT_EQ(out.U(100, 100), 16);
    EXPECT_EQ(out.V(100, 100), 146);

    // Style 2 on grey: 127 everywhere.
    ASSERT_EQ(Configure(in.image, 2), 0);
    ASSERT_EQ(Run(in, record), 0);
    EXPECT_EQ(out.Y(5, 5), 127);
    EXPECT_EQ(out.U(5, 5), 127);
    EXPECT_EQ(out.V(5, 5), 127);

    // Style 3 at (64, 64) uses T[0][0] = 193.
    ASSERT_EQ(Configure(in.image, 3), 0);
    ASSERT_EQ(Run(in, record), 0);
    // The tile is 64 samples wide and high, so (64, 64) wraps round to its first entry. The 37
    // added equals 193 - 156, and 156 is the tile's median.
    EXPECT_EQ(out.Y(64, 64), 100 + 37);
    EXPECT_EQ(out.U(7, 7), 128);

    // Style 7: the first row is black, the middle row a copy but for pixel 0.
    in.Fill([](int32_t x, int32_t) { return static_cast<BYTE>(x & 0xFF); },
            [](int32_t, int32_t) { return BYTE{90}; }, [](int32_t, int32_t) { return BYTE{170}; });
    ASSERT_EQ(Configure(in.image, 7), 0);
    ASSERT_EQ(Run(in, record), 0);
    for (int32_t x : {0, 1, 320, 639}) {
        EXPECT_EQ(out.Y(x, 0), 0);
    }
    EXPECT_EQ(out.U(0, 0), 128);
    EXPECT_EQ(out.Y(0, 240), 0);
    for (int32_t x : {1, 2, 319, 320, 639}) {
        EXPECT_EQ(out.Y(x, 240), in.Y(x, 240)) << x;
    }
    // Chroma has half the rows in this format, so chroma row 120 belongs to luma row 240, the row
    // that is copied.
    EXPECT_EQ(out.U(100, 120), 90);
}

TEST_F(StylesTest, GlowingEdgesLeaveTheBorderAndGlassTilesCopyTheirFirstTile) {
    StylePicture in(3, 640, 480);
    StylePicture out(3, 640, 480);
    // The value 7 marks samples that Process has not touched, which is how the border checks below
    // recognise them.
    out.FillFlat(7, 7, 7);
    CImageBuffer record = out.image;
    ASSERT_EQ(Configure(in.image, 4), 0);
    ASSERT_EQ(Run(in, record), 0);
    for (int32_t x = 0; x < 640; x += 37) {
        EXPECT_EQ(out.Y(x, 0), 7);
        EXPECT_EQ(out.Y(x, 479), 7);
    }
    for (int32_t y = 0; y < 480; y += 29) {
        EXPECT_EQ(out.Y(0, y), 7);
        EXPECT_EQ(out.Y(639, y), 7);
    }
    // Interior: a flat picture has no edges at all.
    StylePicture flat(3, 640, 480);
    flat.FillFlat(90, 200, 10);
    // No new Configure is needed, because flat has the same format as in and style 4 is still set.
    // Its strong chroma of 200 and 10 must not reach the output, which is neutral at 128.
    ASSERT_EQ(Run(flat, record), 0);
    EXPECT_EQ(out.Y(100, 100), 0);
    EXPECT_EQ(out.U(50, 50), 128);

    // Style 5 on 640 wide: 32-pixel tiles, the top-left one an exact copy.
    ASSERT_EQ(Configure(in.image, 5), 0);
    ASSERT_EQ(Run(in, record), 0);
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(out.Y(x, y), in.Y(x, y)) << x << "," << y;
        }
    }
    const int32_t k = 2, N = 32;  // a middle tile shrinks around its centre by 1 + k
    // Here x = 163 and y = 190, which lie 13 left of and 14 below their tile's centre. Doubled,
    // that gives -26 and +28, so the source is (137, 218), outside the tile that runs from 160 to
    // 191.
    const int32_t x = 5 * N + 3, y = 5 * N + 30;
    EXPECT_EQ(out.Y(x, y), in.Y(x + (x % N - N / 2) * k, y + (y % N - N / 2) * k));
}

TEST_F(StylesTest, ReliefThreeByThreeAndGhostTrail) {
    StylePicture in(4, 352, 288);
    StylePicture out(4, 352, 288);
    CImageBuffer record = out.image;
    ASSERT_EQ(Configure(in.image, 6), 0);
    ASSERT_EQ(Run(in, record), 0);
    EXPECT_EQ(out.Y(10, 10), std::clamp(2 * (in.Y(10, 10) - in.Y(11, 10)) + 128, 0, 255));
    // The last column has no right neighbour to subtract, so its luma is copied.
    EXPECT_EQ(out.Y(351, 10), in.Y(351, 10));
    EXPECT_EQ(out.U(3, 3), 128);

    // Style 9: tiles of 117 x 96, every third pixel.
    ASSERT_EQ(Configure(in.image, 9), 0);
    ASSERT_EQ(Run(in, record), 0);
    EXPECT_EQ(out.Y(0, 0), in.Y(0, 0));
    // 118 % 117 and 97 % 96 are both 1, so this is the second pixel of a tile in each direction
    // and reads source pixel 3.
    EXPECT_EQ(out.Y(118, 97), in.Y(3, 3));
    // Three tiles of 117 cover 351 columns, so column 351 starts a fourth, one pixel wide, and
    // reads source column 0. Row 287 is row 95 of its tile and reads source row 285.
    EXPECT_EQ(out.Y(351, 287), in.Y(3 * (351 % 117), 3 * (287 % 96)));
    EXPECT_EQ(out.U(1, 1), 103);
    EXPECT_EQ(out.V(1, 1), 94);

    // Style 8 on a constant 200 from a fresh history: 50, 87, 115, 136, ...
    in.FillFlat(200, 60, 70);
    ASSERT_EQ(Configure(in.image, 8), 0);
    // Each run moves the history a quarter of the way to the input, rounded down: (3 * 0 + 200) /
    // 4 = 50, then (3 * 50 + 200) / 4 = 87, then 115 and 136. The runs must follow one another
    // without a new Configure.
    for (int32_t expected : {50, 87, 115, 136}) {
        ASSERT_EQ(Run(in, record), 0);
        EXPECT_EQ(out.Y(17, 17), expected);
        EXPECT_EQ(out.U(17, 17), 60);
    }
    // Another style frees the history; style 8 again restarts from black.
    StyleSettings s{1, 2, 50, 0};
    ASSERT_EQ(Styles().SetProperty(kIdStyles, &s), 0);
    EXPECT_EQ(Styles().History(), nullptr);
    s.style = 8;
    ASSERT_EQ(Styles().SetProperty(kIdStyles, &s), 0);
    ASSERT_EQ(Run(in, record), 0);
    EXPECT_EQ(out.Y(17, 17), 50);
}

TEST_F(StylesTest, StretchRunsTheWarpAndAFailedHistoryPassesThrough) {
    StylePicture in(3, 640, 480, 0);
    StylePicture out(3, 640, 480, 0);
    CImageBuffer record = out.image;
    ASSERT_EQ(Configure(in.image, 0), 0);
    ASSERT_EQ(Run(in, record), 0);
    // Output column 0 falls between source columns 106 and 107. The weights 7 and 8 add up to 15
    // and the division drops the remainder; the row stays the same.
    EXPECT_EQ(out.Y(0, 9), (7 * in.Y(106, 9) + 8 * in.Y(107, 9)) / 15);

    // A history the pool cannot give: the trail copies the picture instead of reading null.
    PoolStats::failNth(1);
    StyleSettings s{1, 8, 50, 0};
    EXPECT_EQ(Styles().SetProperty(kIdStyles, &s), 2);
    // Cleared before Run, so what follows tests a missing history and not a second failed
    // allocation.
    PoolStats::clearFailures();
    EXPECT_EQ(Styles().History(), nullptr);
    ASSERT_EQ(Run(in, record), 0);
    // The samples must be in out's own memory: unlike the bypass at intensity 0, this path copies.
    EXPECT_EQ(out.Y(33, 44), in.Y(33, 44));
}

TEST(StyleTexture, TileHasTheStatedStatistics) {
    std::vector<double> v;
    for (const auto& row : kTextureTile) v.insert(v.end(), std::begin(row), std::end(row));
    EXPECT_EQ(*std::min_element(v.begin(), v.end()) >= 75, true);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()) <= 238, true);
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // With 4096 samples the median is the mean of the two middle ones, at 2047 and 2048 counted
    // from 0.
    EXPECT_EQ((sorted[2047] + sorted[2048]) / 2, 156.0);
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    EXPECT_NEAR(mean, 155.6, 0.5);
    double var = 0;
    for (double x : v) var += (x - mean) * (x - mean);
    EXPECT_NEAR(std::sqrt(var / v.size()), 29.4, 1.0);
    // Samples three apart, across and down, correlate at about one half.
    const auto correlation = [&](int32_t dx, int32_t dy) {
        std::vector<double> a, b;
        // Pairs that would leave the tile are left out instead of wrapping, so a shift of 3 gives
        // 61 * 64 = 3904 pairs.
        for (int32_t y = 0; y + dy < 64; ++y) {
            for (int32_t x = 0; x + dx < 64; ++x) {
                a.push_back(kTextureTile[y][x]);
                b.push_back(kTextureTile[y + dy][x + dx]);
            }
        }
        // The two sides cover different parts of the tile, so each needs its own mean.
        const double ma = std::accumulate(a.begin(), a.end(), 0.0) / a.size();
        const double mb = std::accumulate(b.begin(), b.end(), 0.0) / b.size();
        double sab = 0, saa = 0, sbb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            sab += (a[i] - ma) * (b[i] - mb);
            saa += (a[i] - ma) * (a[i] - ma);
            sbb += (b[i] - mb) * (b[i] - mb);
        }
        return sab / std::sqrt(saa * sbb);
    };
    EXPECT_NEAR(correlation(3, 0), 0.5, 0.1);
    EXPECT_NEAR(correlation(0, 3), 0.5, 0.1);
    // Row means of the first six rows as the device has them.
    const double means[] = {161, 142, 167, 154, 138, 166};
    // The means are whole numbers, so up to 0.5 of the tolerance of 0.6 is rounding.
    for (int32_t y = 0; y < 6; ++y) {
        EXPECT_NEAR(std::accumulate(std::begin(kTextureTile[y]), std::end(kTextureTile[y]), 0.0) / 64,
                    means[y], 0.6)
            << y;
    }
    EXPECT_EQ(kTextureTile[0][0], 193);
    // The last entry of the second row would differ if the table had slipped by a sample.
    EXPECT_EQ(kTextureTile[1][63], 166);
}

TEST_F(StylesTest, EveryStyleStaysInsideSmallAndOddPictures) {
    for (int32_t type : {3, 4, 5}) {
        for (int32_t w : {1, 2, 3, 7, 59, 60, 61, 66}) {
            for (int32_t h : {1, 2, 3, 7, 50, 51}) {
                for (int32_t style = 0; style < 10; ++style) {
                    // A new object for each of the 1440 combinations keeps a format or history
                    // from an earlier size out of the next one.
                    CEffectStyles styles;
                    StylePicture in(type, w, h);
                    StylePicture out(type, w, h);
                    CImageBuffer record = out.image;
                    ASSERT_EQ(styles.SetFormat(FormatOf(in.image)), 0);
                    StyleSettings s{1, style, 50, 0};
                    ASSERT_EQ(styles.SetProperty(kIdStyles, &s), 0);
                    ASSERT_EQ(styles.Begin(in.list), 0);
                    ASSERT_EQ(styles.Process(in.list, record), 0);
                    // The picture's content is not judged here, just that the calls succeed and
                    // the guards around the output survive.
                    ASSERT_TRUE(out.GuardsIntact())
                        << "type " << type << " " << w << "x" << h << " style " << style;
                }
            }
        }
    }
}

// Every style on a photograph, as PNG files in the build tree for a reviewer.
TEST_F(StylesTest, EveryStyleOnAPhotographGoesToPng) {
    platform::camera::Picture photo;
    ASSERT_EQ(platform::camera::LoadStillImage(
                  KV_SOURCE_DIR "/driver/core/tests/data/band_coffee_640x480.jpg", photo),
              platform::camera::ImageStatus::Ok);
    ASSERT_EQ(photo.width, 640);
    StylePicture in(3, 640, 480, 0);
    // The photograph's planes are packed, 640 samples to a luma row and 320 to a chroma row; the
    // width check above protects this indexing.
    in.Fill([&](int32_t x, int32_t y) { return photo.y[static_cast<size_t>(y) * 640 + x]; },
            [&](int32_t x, int32_t y) { return photo.u[static_cast<size_t>(y) * 320 + x]; },
            [&](int32_t x, int32_t y) { return photo.v[static_cast<size_t>(y) * 320 + x]; });
    const std::string dir = "style_pictures";  // beside the test program in the build tree
    std::system(("mkdir -p " + dir).c_str());
    for (int32_t style = 0; style < 10; ++style) {
        StylePicture out(3, 640, 480, 0);
        CImageBuffer record = out.image;
        ASSERT_EQ(Configure(in.image, style), 0);
        ASSERT_EQ(Run(in, record), 0);
        int64_t changed = 0;
        // Running through planeY with a single index needs rows without padding. A record
        // redirected to the input would count 0 changes and fail.
        for (int32_t i = 0; i < 640 * 480; ++i) changed += record.planeY[i] != in.image.planeY[i];
        // 640 * 48 is a tenth of the picture's luma samples.
        EXPECT_GT(changed, 640 * 48) << "style " << style << " barely changed the picture";
        const std::string raw = dir + "/style" + std::to_string(style) + ".yuv";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before ffmpeg opens it.
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(record.planeY), record.totalSize);
        // The block is Y, V, U: the swapped chroma order of yv12.
        const std::string png = dir + "/style" + std::to_string(style) + ".png";
        // The filter takes input planes 0, 2 and 1 in that order, which puts U and V where yuv420p
        // expects them.
        const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 640x480 -i " + raw +
                                " -vf shuffleplanes=0:2:1 " + png;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::remove(raw.c_str());
        std::ifstream file(png, std::ios::binary);
        EXPECT_TRUE(file.good()) << png;
    }
}

}  // namespace
}  // namespace driver::effects
