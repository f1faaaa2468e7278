// Effect style host: settings reach both instances, the live instance runs the video, and the chunked
// preview of the preview instance.
#include "driver/effects/effect_style_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "driver/media/pool_alloc.h"
#include "driver/media/tests/vbm_test_files.h"
#include "platform/kernel/file.h"
#include "platform/kernel/pool.h"
#include "style_test_pictures.h"

namespace driver::effects {
namespace {

using namespace driver::effects::testing;
using platform::kernel::PoolStats;

// Exercises a CEffectStyleHost, which keeps one style instance for the video and another for
// previews. A test sets a style, then either pulls the 64 x 48 preview through Read or runs Begin
// and Process on a picture. The host remembers its place in a preview between reads, so the order
// and number of reads matter. The fixture owns the host and the 128 x 96 snapshot that Read hands
// over, and both are freed before the pool is compared with the mark taken at the start.
class StyleHostTest : public ::testing::Test {
  protected:
    // The mark comes first so that the snapshot's and the host's own pool blocks fall under the
    // leak check as well.
    void SetUp() override {
        mark_ = PoolStats::mark();
        CImageBuffer::InitAllocate(&snapshot_, PixelPlanar444, 128, 96, 128);
        host_ = static_cast<CEffectStyleHost*>(CreateEffectStyleHost(nullptr));
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        host_->DeleteThis(driver::core::kDeleteFreeMemory);
        CImageBuffer::Release(&snapshot_);
        PoolStats::clearFailures();
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }
    ComponentResult SetStyle(int32_t style, int32_t enabled = 1) {
        StyleSettings s{enabled, style, 50, 0};
        return host_->SetProperty(kIdStyles, &s);
    }
    ComponentResult Read(LogoDataRecord& r) {
        host_->SetProperty(kIdSnapshotPicture, &snapshot_);  // as the module does before every read
        return host_->GetData(kIdStylePreview, &r, sizeof(r));
    }
    CEffectStyleHost* host_ = nullptr;
    CImageBuffer snapshot_{};
    PoolStats::Mark mark_ = 0;
};

TEST_F(StyleHostTest, PiecesOfAChunkedRead) {
    ASSERT_EQ(SetStyle(2), 0);
    std::memset(snapshot_.planeY, 128, static_cast<size_t>(snapshot_.totalSize));
    std::vector<BYTE> whole(kPreviewBytes);
    // A byteCount of 0 asks for the whole picture in one piece, so the buffer must hold
    // kPreviewBytes, which is 64 x 48 x 3 = 9216.
    LogoDataRecord all{0, 0, 0, 0, 0, 0, 0, whole.data()};
    ASSERT_EQ(Read(all), 0);
    EXPECT_EQ(all.chunkCount, 1);
    EXPECT_EQ(all.pixelType, 1);
    EXPECT_EQ(all.width, 64);
    EXPECT_EQ(all.height, 48);
    // A grey picture made negative: 127 in every plane, then packed as the converter packs it.
    const BYTE planar[3] = {127, 127, 127};
    BYTE packed[3];
    driver::core::CColorConverter().PlanarToPacked(1, 1, 24, planar, packed);
    EXPECT_EQ(whole[0], packed[0]);
    // 9216 is a multiple of 3, so the last byte is the third one of a pixel.
    EXPECT_EQ(whole[kPreviewBytes - 1], packed[2]);

    struct Case {
        int32_t capacity;
        std::vector<int32_t> pieces;
    };
    // Both lists add up to 9216: nine full pieces of 1024, or 5000 and the remaining 4216.
    for (const Case& c : {Case{1024, std::vector<int32_t>(9, 1024)}, Case{5000, {5000, 4216}}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<BYTE> joined;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            std::vector<BYTE> piece(static_cast<size_t>(c.capacity), 0xEE);
            // The record carries no position, only the capacity; the host moves on by itself and
            // writes the index, count and size of the piece back.
            LogoDataRecord r{0, 0, 0, 0, 0, 0, c.capacity, piece.data()};
            ASSERT_EQ(Read(r), 0);
            EXPECT_EQ(r.chunkCount, static_cast<int32_t>(c.pieces.size()));
            EXPECT_EQ(r.chunkIndex, static_cast<int32_t>(i));
            // Has to stop the test on a mismatch, because byteCount is used as the copy length on
            // the next line.
            ASSERT_EQ(r.byteCount, c.pieces[i]);
            joined.insert(joined.end(), piece.begin(), piece.begin() + r.byteCount);
        }
        EXPECT_EQ(joined, whole);
    }
    // After the last piece the next read renders afresh: a brighter snapshot shows.
    std::memset(snapshot_.planeY, 20, 128 * 96);
    std::vector<BYTE> piece(1024);
    LogoDataRecord r{0, 0, 0, 0, 0, 0, 1024, piece.data()};
    // Luma 20 turns into 235 where 128 gave 127, so the first packed byte must change if the
    // picture was rendered again.
    ASSERT_EQ(Read(r), 0);
    EXPECT_EQ(r.chunkIndex, 0);
    EXPECT_NE(piece[0], whole[0]);
}

TEST_F(StyleHostTest, ReadsWithoutDataOrPicture) {
    ASSERT_EQ(SetStyle(2), 0);
    // With a null data pointer the read only reports how many pieces there would be: one for size
    // 0, and ten for 1000, as nine pieces leave 216 bytes over.
    LogoDataRecord count{0, 0, 0, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(Read(count), 0);
    EXPECT_EQ(count.chunkCount, 1);
    count.byteCount = 1000;
    ASSERT_EQ(Read(count), 0);
    EXPECT_EQ(count.chunkCount, 10);
    count.byteCount = -5;
    std::vector<BYTE> buffer(16, 0x11);
    count.data = buffer.data();
    EXPECT_EQ(Read(count), 10);  // a negative size is never a copy size
    EXPECT_EQ(buffer[0], 0x11);

    // No snapshot and no store: nothing to style.
    CImageBuffer none{};
    host_->SetProperty(kIdSnapshotPicture, &none);
    std::vector<BYTE> out(kPreviewBytes, 0x22);
    LogoDataRecord r{0, 0, 0, 0, 0, 0, 0, out.data()};
    // Calls GetData directly, since Read would put the fixture's snapshot back. The host was
    // created without a store, so no other picture is available and the output stays untouched.
    EXPECT_EQ(host_->GetData(kIdStylePreview, &r, sizeof(r)), 1);
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(host_->GetData(760074, &r, sizeof(r)), 4);
    EXPECT_EQ(host_->GetData(kIdStylePreview, nullptr, 0), 10);
}

TEST_F(StyleHostTest, DefaultPictureOfTheStoreStandsInForTheSnapshot) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("kv_stylehost_" + std::to_string(::getpid()));
    fs::create_directories(root / "c" / "data");
    platform::kernel::setFileRoot(root.string());
    std::vector<BYTE> grey(driver::core::kDefaultImageBytes, 128);
    const auto file = driver::core::testing::ImageFile({1, 128, 96, 5}, {0, 0, 0, 0}, grey);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the store can read the file.
    std::ofstream(root / "c" / "data" / "defaulti.vbm", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    driver::core::CFileStore store;
    ASSERT_EQ(store.SetDirectory(u"C:\\data"), 0);
    auto* host = static_cast<CEffectStyleHost*>(CreateEffectStyleHost(&store));
    StyleSettings s{1, 2, 50, 0};
    ASSERT_EQ(host->SetProperty(kIdStyles, &s), 0);
    std::vector<BYTE> out(kPreviewBytes);
    // This host is given no snapshot, so the grey has to come from defaulti.vbm, found under the
    // file root as c/data for C:\data.
    LogoDataRecord r{0, 0, 0, 0, 0, 0, 0, out.data()};
    EXPECT_EQ(host->GetData(kIdStylePreview, &r, sizeof(r)), 0);
    const BYTE planar[3] = {127, 127, 127};
    BYTE packed[3];
    driver::core::CColorConverter().PlanarToPacked(1, 1, 24, planar, packed);
    // All pixels are equal, so a byte depends only on its position modulo 3; byte 100 is the
    // second of its pixel.
    EXPECT_EQ(out[100], packed[100 % 3]);
    // Deleted by hand because TearDown knows only host_, and while the store passed to it still
    // exists.
    host->DeleteThis(driver::core::kDeleteFreeMemory);
    fs::remove_all(root);
}

TEST_F(StyleHostTest, PreviewsNeverTouchTheLiveInstance) {
    StylePicture in(3, 64, 48);
    ASSERT_EQ(host_->SetFormat(FormatOf(in.image)), 0);
    ASSERT_EQ(SetStyle(8), 0);
    // Style 8 has a history buffer as soon as format and style are set, before a Begin. Its
    // address and zeroed content are the evidence that previews leave it alone.
    const BYTE* history = host_->LiveStyles().History();
    ASSERT_NE(history, nullptr);
    std::memset(snapshot_.planeY, 250, 128 * 96);
    for (int i = 0; i < 3; ++i) {
        std::vector<BYTE> out(kPreviewBytes);
        LogoDataRecord r{0, 0, 0, 0, 0, 0, 0, out.data()};
        ASSERT_EQ(Read(r), 0);
    }
    // Checked before the loop because the old pointer may be read only if the buffer has not been
    // replaced.
    ASSERT_EQ(host_->LiveStyles().History(), history);
    for (int32_t i = 0; i < 64 * 48; ++i) {
        ASSERT_EQ(history[i], 0) << i;
    }
    // Shows that style 8 really ran in the preview instance, without which the zeros above would
    // prove nothing.
    EXPECT_NE(host_->PreviewStyles().History(), nullptr);

    // A batch is not for the host; the stored settings stay.
    driver::core::PropertyBatchEntry batch[] = {{0, nullptr}};
    EXPECT_EQ(host_->SetProperty(driver::core::kPropertyBatchId, batch), 1);
    StyleSettings got{};
    ASSERT_EQ(host_->GetProperty(kIdStyles, &got), 0);
    EXPECT_EQ(got.style, 8);

    // The live instance styles the video.
    StylePicture out(3, 64, 48);
    // The style changes after the format was set, and the live instance must follow without
    // another SetFormat.
    ASSERT_EQ(SetStyle(2), 0);
    ASSERT_EQ(host_->Begin(in.list), 0);
    ASSERT_EQ(host_->Process(in.list, out.image), 0);
    EXPECT_EQ(out.Y(5, 6), 255 - in.Y(5, 6));
    ComponentInfo info{};
    EXPECT_EQ(host_->GetInfo(info), 0);
    EXPECT_STREQ(info.description, "-");
}

}  // namespace
}  // namespace driver::effects
