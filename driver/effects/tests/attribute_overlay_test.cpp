// Attribute overlay: loading through the data store, tints, alpha blending, the error text of a missing
// or damaged file, and the chunked preview.
#include "driver/effects/attribute_overlay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/media/color_converter.h"
#include "driver/media/pool_alloc.h"
#include "driver/media/tests/vbm_test_files.h"
#include "platform/kernel/file.h"
#include "platform/kernel/pool.h"
#include "style_test_pictures.h"

namespace driver::effects {
namespace {

namespace fs = std::filesystem;
using namespace driver::effects::testing;
using driver::core::testing::ImageFile;
using driver::core::testing::LanguageFile;
using platform::kernel::PoolStats;

// The blender mixes a chroma sample once for every overlay pixel that maps onto it.
BYTE BlendTimes(BYTE over, BYTE under, int32_t alpha, int32_t times) {
    // Each round feeds its truncated result into the next, so the rounds cannot be folded into one
    // formula. For 20 over 60 at alpha 128, four rounds give 40, 30, 25, 22. Alpha 0 leaves the
    // lower value as it is; alpha 255 still gives it a weight of 1/256.
    int32_t t = under;
    for (int32_t i = 0; i < times; ++i) t = (over * alpha + t * (256 - alpha)) >> 8;
    return static_cast<BYTE>(t);
}

constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

// An attribute picture of kW x kH: four planes Y, V, U, alpha.
std::vector<BYTE> Attribute(BYTE y, BYTE v, BYTE u, BYTE alpha) {
    // Each plane is full size, chroma too: 160 * 120 = 19200 bytes, four times that is 76800.
    std::vector<BYTE> d(static_cast<size_t>(kW) * kH * 4);
    std::fill(d.begin(), d.begin() + kW * kH, y);
    // V comes before U in the file, while the test cases below list their expected U first.
    std::fill(d.begin() + kW * kH, d.begin() + 2 * kW * kH, v);
    std::fill(d.begin() + 2 * kW * kH, d.begin() + 3 * kW * kH, u);
    std::fill(d.begin() + 3 * kW * kH, d.end(), alpha);
    return d;
}

// Gives each test its own directory with a language file and a grey default picture, a store
// reading from it and an overlay made on that store. Tests write attribute files first and then
// call Set, which loads them; Run then processes one picture.
class AttributeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Taken before the store and the overlay exist, so whatever they fail to return to the
        // pool shows up in TearDown.
        mark_ = PoolStats::mark();
        // Process id and test name keep tests that run at the same time out of each other's files.
        root_ = fs::temp_directory_path() / ("kv_attrib_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // The store's C:\data maps to c/data below the file root.
        fs::create_directories(root_ / "c" / "data");
        platform::kernel::setFileRoot(root_.string());
        std::vector<std::u16string> names;
        for (int i = 1; i <= 10; ++i) {
            // For i = 10 the digit is 10 % 10 = 0, which gives attrib00.vbm; the assignment after
            // the loop puts the right name in its place.
            names.push_back(u"attrib0" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u".vbm");
        }
        names[9] = u"attrib10.vbm";
        Write("language.dat", LanguageFile(names, 10, 10));
        std::vector<BYTE> grey(driver::core::kDefaultImageBytes, 128);
        Write("defaulti.vbm", ImageFile({1, 128, 96, 5}, {0, 0, 0, 0}, grey));
        store_ = std::make_unique<driver::core::CFileStore>();
        ASSERT_EQ(store_->SetDirectory(u"C:\\data"), 0);
        // The cast reaches the overlay's own queries, such as Message and OverlayLoaded. A null
        // result stays null through it, so the check below still works.
        overlay_ = static_cast<CAttributeOverlay*>(CreateAttributeOverlay(store_.get()));
        ASSERT_NE(overlay_, nullptr);
    }
    void TearDown() override {
        // The overlay goes before the store, since it was created with a plain pointer to it. The
        // leak check has to come after both are gone.
        overlay_->DeleteThis(driver::core::kDeleteFreeMemory);
        store_.reset();
        PoolStats::clearFailures();
        fs::remove_all(root_);
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }
    void Write(const std::string& name, const std::vector<BYTE>& bytes) {
        // The stream closes on return, so the file is complete before a test asks for it to be
        // loaded.
        std::ofstream out(root_ / "c" / "data" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // attribNN.vbm for attribute `index` (counted from 0).
    void WriteAttribute(int32_t index, const std::vector<BYTE>& planes) {
        char name[16];
        std::snprintf(name, sizeof(name), "attrib%02d.vbm", index + 1);
        // The last number of the header is the pixel type, 6 for these four-plane pictures. The
        // file numbers count from 1, so index 3 becomes attrib04.vbm.
        Write(name, ImageFile({1, kW, kH, 6}, {0, 0, 0, 0}, planes));
    }
    ComponentResult Set(int32_t enabled, int32_t index) {
        AttributeSettings s{enabled, index};
        return overlay_->SetProperty(driver::core::kIdAttributes, &s);
    }
    // Process is skipped when Begin fails. The output record is passed by reference because
    // Process may point it at the input's planes instead of filling it.
    ComponentResult Run(StylePicture& in, CImageBuffer& out) {
        const ComponentResult r = overlay_->Begin(in.list);
        return r != 0 ? r : overlay_->Process(in.list, out);
    }
    fs::path root_;
    std::unique_ptr<driver::core::CFileStore> store_;
    CAttributeOverlay* overlay_ = nullptr;
    PoolStats::Mark mark_ = 0;
};

TEST_F(AttributeTest, TintsAndAlpha) {
    // Alpha 0 shows the tint alone: index 3 sets chroma to 128, 6 to 50, 7 to 140, and 1 leaves it
    // at 60 and 200. Alpha 255 shows the attribute alone. For index 5 luma is (1280 + 9856) >> 8 =
    // 43, mixed once; a chroma sample lies under 2 x 2 overlay pixels and is mixed four times,
    // giving U 22 and V 40.
    struct Case {
        int32_t index;
        BYTE alpha;
        BYTE expectY, expectU, expectV;  // at a pixel of input luma 77, U 60, V 200
    };
    // The attribute is Y 10, V 30, U 20.
    for (const Case& c : {Case{3, 0, 77, 128, 128}, Case{6, 0, 77, 50, 50}, Case{7, 0, 77, 140, 140},
                          Case{1, 0, 77, 60, 200}, Case{0, 255, 10, 20, 30},
                          Case{5, 128, (10 * 128 + 77 * 128) >> 8, BlendTimes(20, 60, 128, 4),
                               BlendTimes(30, 200, 128, 4)}}) {
        SCOPED_TRACE(c.index);
        WriteAttribute(c.index, Attribute(10, 30, 20, c.alpha));
        StylePicture in(3, kW, kH);
        in.FillFlat(77, 60, 200);
        StylePicture out(3, kW, kH);
        ASSERT_EQ(overlay_->SetFormat(FormatOf(in.image)), 0);
        ASSERT_EQ(Set(1, c.index), 0);
        ASSERT_TRUE(overlay_->OverlayLoaded());
        // The copied record shares its planes with the output picture, so the pixels written
        // through it can be read from there.
        CImageBuffer record = out.image;
        ASSERT_EQ(Run(in, record), 0);
        // Chroma has half the size both ways, so (20, 15) there is the same spot as (40, 30) in
        // luma.
        EXPECT_EQ(out.Y(40, 30), c.expectY);
        EXPECT_EQ(out.U(20, 15), c.expectU);
        EXPECT_EQ(out.V(20, 15), c.expectV);
        EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST_F(AttributeTest, IndexNineLaysNothingOnAndOffKeepsTheThumbnail) {
    // With alpha 255 the luma would become 10 if this picture were laid on, so equality with the
    // input shows that it was not.
    WriteAttribute(9, Attribute(10, 30, 20, 255));
    StylePicture in(3, kW, kH);
    StylePicture out(3, kW, kH);
    ASSERT_EQ(overlay_->SetFormat(FormatOf(in.image)), 0);
    ASSERT_EQ(Set(1, 9), 0);
    CImageBuffer record = out.image;
    ASSERT_EQ(Run(in, record), 0);
    EXPECT_EQ(out.Y(3, 4), in.Y(3, 4));
    EXPECT_EQ(out.U(3, 4), in.U(3, 4));

    // Off after a load: the frame-size picture goes, the thumbnail stays, the store is not asked.
    ASSERT_TRUE(overlay_->ThumbnailLoaded());
    fs::remove(root_ / "c" / "data" / "attrib10.vbm");
    EXPECT_EQ(Set(0, 9), 0);
    EXPECT_FALSE(overlay_->OverlayLoaded());
    EXPECT_TRUE(overlay_->ThumbnailLoaded());
    // Set back to the output's own planes, so the pointer check below can only pass if this run
    // redirects the record.
    record = out.image;
    ASSERT_EQ(Run(in, record), 0);
    EXPECT_EQ(record.planeY, in.image.planeY);  // passed through
}

TEST_F(AttributeTest, OnlyASizeChangeReloads) {
    WriteAttribute(0, Attribute(10, 30, 20, 255));
    StylePicture in(3, kW, kH);
    ASSERT_EQ(overlay_->SetFormat(FormatOf(in.image)), 0);
    ASSERT_EQ(Set(1, 0), 0);
    // With the file gone, a reload would leave no overlay and an error message, and both are
    // checked below.
    fs::remove(root_ / "c" / "data" / "attrib01.vbm");
    VideoFormat faster = FormatOf(in.image);
    faster.rateNumerator = 15;
    EXPECT_EQ(overlay_->SetFormat(faster), 0);
    EXPECT_TRUE(overlay_->OverlayLoaded());  // not reloaded, so the file's absence does not show
    EXPECT_STREQ(overlay_->Message(), "");
}

TEST_F(AttributeTest, MissingOrDamagedFileDrawsTheErrorText) {
    auto damaged = ImageFile({1, kW, kH, 6}, {0, 0, 0, 0}, Attribute(10, 30, 20, 255));
    damaged.back() ^= 0xFF;  // the CRC no longer holds
    Write("attrib05.vbm", damaged);
    // Index 3 has no file at all and index 4 has the damaged one; both must end in the same kind
    // of message.
    for (int32_t index : {3, 4}) {
        SCOPED_TRACE(index);
        StylePicture in(3, kW, kH);
        // Luma 16 everywhere, so any other value found later is a pixel of the text.
        in.FillFlat(16, 128, 128);
        ASSERT_EQ(overlay_->SetFormat(FormatOf(in.image)), 0);
        // The result is 0 although the load failed: the failure is reported through the message
        // and not through the result.
        ASSERT_EQ(Set(1, index), 0);
        char expected[100];
        std::snprintf(expected, sizeof(expected),
                      "An error occured while attempting to load attrib%02d.vbm from disk!", index + 1);
        EXPECT_STREQ(overlay_->Message(), expected);
        EXPECT_FALSE(overlay_->OverlayLoaded());
        EXPECT_FALSE(overlay_->ThumbnailLoaded());
        StylePicture out(3, kW, kH);
        CImageBuffer record = out.image;
        ASSERT_EQ(Run(in, record), 0);
        // The text is drawn into the input picture and that picture is passed on, which is why the
        // input is searched for ink below.
        EXPECT_EQ(record.planeY, in.image.planeY);
        int32_t ink = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const bool inLine = y >= 8 && y < 16 && x >= 8;
                if (in.Y(x, y) != 16) {
                    ++ink;
                    EXPECT_TRUE(inLine) << x << "," << y;  // the text and nothing else
                }
            }
        }
        // Without a lower bound the test would also pass if no text were drawn.
        EXPECT_GT(ink, 50);
        EXPECT_EQ(in.U(40, 20), 128);
    }
    // A file of another pixel type is an error result, not a text.
    Write("attrib03.vbm", ImageFile({1, kW, kH, 1}, {0, 0, 0, 0}, std::vector<BYTE>(kW * kH * 3, 1)));
    EXPECT_EQ(Set(1, 2), 1);
}

TEST_F(AttributeTest, PreviewInTwoPieces) {
    WriteAttribute(3, Attribute(10, 30, 20, 0));
    // No format has been set in this test, so the thumbnail does not depend on one.
    ASSERT_EQ(Set(0, 3), 0);  // off: only the thumbnail is loaded
    EXPECT_TRUE(overlay_->ThumbnailLoaded());
    std::vector<BYTE> whole(kPreviewBytes);
    // A byte count of 0 asks for the whole preview in one piece, so the buffer must hold
    // kPreviewBytes.
    LogoDataRecord all{0, 0, 0, 0, 0, 0, 0, whole.data()};
    ASSERT_EQ(overlay_->GetData(driver::core::kIdAttributePreview, &all, sizeof(all)), 0);
    EXPECT_EQ(all.chunkCount, 1);
    // The default picture is grey and attribute 3 greys the chroma: luma 128 packed.
    const BYTE planar[3] = {128, 128, 128};
    BYTE packed[3];
    // The expected value comes from the converter itself, so the test does not fix its rounding.
    driver::core::CColorConverter().PlanarToPacked(1, 1, 24, planar, packed);
    EXPECT_EQ(whole[0], packed[0]);

    std::vector<BYTE> joined;
    for (int32_t piece = 0; piece < 2; ++piece) {
        std::vector<BYTE> half(4608);
        // The caller gives the piece's index and size, and the overlay fills in the count: 2 *
        // 4608 = 9216 bytes, the whole preview.
        LogoDataRecord r{0, 0, 0, 0, 0, piece, 4608, half.data()};
        ASSERT_EQ(overlay_->GetData(driver::core::kIdAttributePreview, &r, sizeof(r)), 0);
        EXPECT_EQ(r.chunkCount, 2);
        EXPECT_EQ(r.chunkIndex, piece);
        EXPECT_EQ(r.byteCount, 4608);
        joined.insert(joined.end(), half.begin(), half.end());
    }
    EXPECT_EQ(joined, whole);
}

TEST_F(AttributeTest, AttributeOverAThirtyFrameClipAllocatesNothing) {
    WriteAttribute(6, Attribute(200, 30, 20, 100));
    StylePicture in(4, kW, kH);
    StylePicture out(4, kW, kH);
    ASSERT_EQ(overlay_->SetFormat(FormatOf(in.image)), 0);
    ASSERT_EQ(Set(1, 6), 0);
    // Reset only after the format and the attribute are set, so the allocations for loading do not
    // count and only those of the frames do.
    PoolStats::resetAllocationCounter();
    for (int frame = 0; frame < 30; ++frame) {
        CImageBuffer record = out.image;
        ASSERT_EQ(Run(in, record), 0);
    }
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
    // Index 6 first sets U to 50. Mixing in 20 at alpha 100 gives (2000 + 7800) >> 8 = 38 and then
    // (2000 + 5928) >> 8 = 30.
    EXPECT_EQ(out.U(10, 10), BlendTimes(20, 50, 100, 2));  // tinted, then mixed twice (4:2:2)
}

}  // namespace
}  // namespace driver::effects
