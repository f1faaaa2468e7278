// Background replacement: compositing through the mask, uploads, the help animation and its fallback text.
#include "driver/effects/background_replace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/media/crc32.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/file.h"
#include "platform/kernel/pool.h"

namespace driver::effects {
namespace {

using namespace driver::core;
using platform::kernel::PoolStats;
namespace fs = std::filesystem;

// Frame size shared by the tests. Both values are even, so halved chroma planes come out exact,
// and the checks index luma rows by kW.
constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

// Owns one image for the length of a scope. Copying is deleted because two owners would release
// the same planes. A picture given to the component as a mask must stay alive while frames are
// stepped.
struct Picture {
    Picture(int32_t type, int32_t w, int32_t h) {
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, type, w, h, w), 0);
    }
    ~Picture() { CImageBuffer::Release(&image); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    void Fill(BYTE y, BYTE u, BYTE v) {
        std::memset(image.planeY, y, static_cast<size_t>(image.sizeY));
        std::memset(image.planeU, u, static_cast<size_t>(image.sizeU));
        std::memset(image.planeV, v, static_cast<size_t>(image.sizeV));
    }
    CImageBuffer image{};
};

// Stores v least significant byte first whatever the host order: 0x01020304 becomes 04 03 02 01.
// There is no bounds check, so off + 3 must lie inside b.
void Put32(std::vector<BYTE>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<BYTE>(v >> (8 * i));
}

// An image file of `count` pictures of w x h in the given file pixel code.
std::vector<BYTE> ImageFile(uint32_t count, uint32_t w, uint32_t h, uint32_t type,
                            const std::vector<BYTE>& data) {
    // The header starts as all zeros, so fields not set below, and the checksum field at 36 until
    // it is filled in, count as zero in the checksum.
    std::vector<BYTE> f(kVbmHeaderSize, 0);
    std::memcpy(f.data(), "VIVR_IMG", 8);
    Put32(f, 8, 1);
    Put32(f, 20, count);
    Put32(f, 24, w);
    Put32(f, 28, h);
    Put32(f, 32, static_cast<uint32_t>(data.size()));
    Put32(f, 40, type);
    // The checksum runs over the header while its own field is still zero and then carries on over
    // the picture data. Every other header field must be written before this line, or the stored
    // value will not match the file.
    uint32_t crc = Crc32Update(f.data(), f.size(), 0);
    Put32(f, 36, Crc32Update(data.data(), data.size(), crc));
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Gives each test its own directory, file store and component, and checks at the end that no pool
// memory is left. Tests may delete and remake replace_ to play a restart over the same store.
class BackgroundReplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and neighbouring tests out of each
        // other's files.
        root_ = fs::temp_directory_path() / ("kv_bgreplace_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same name may have left, since a stored picture
        // found there would change what the component loads.
        fs::remove_all(root_);
        // With the file root set to root_, this directory is what the store reaches as C:\data.
        fs::create_directories(root_ / "c" / "data");
        platform::kernel::setFileRoot(root_.string());
        // The mark is taken before the store and component are created, so both count in the leak
        // check.
        mark_ = PoolStats::mark();
        store_ = new CFileStore;
        ASSERT_EQ(store_->SetDirectory(u"C:\\data"), 0);
        replace_ = Make();
    }
    void TearDown() override {
        // The component was created with a pointer to the store, so it goes first. The leak check
        // has to wait until both are gone.
        replace_->DeleteThis(kDeleteFreeMemory);
        delete store_;
        PoolStats::clearFailures();
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
        fs::remove_all(root_);
    }
    // The factory result is cast down without a check so that tests can reach inspection methods
    // such as Picture and HelpIndex.
    CBackgroundReplace* Make() { return static_cast<CBackgroundReplace*>(CreateBackgroundReplace(store_)); }
    void Write(const char* name, const std::vector<BYTE>& bytes) {
        std::ofstream out(root_ / "c" / "data" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ComponentResult Mode(int32_t mode, int32_t show = 0) {
        BackgroundSettings s{mode, show, 30};
        return replace_->SetProperty(kIdBackground, &s);
    }
    ComponentResult Format(int32_t type = PixelPlanar420) {
        return replace_->SetFormat(VideoFormat{type, kW, kH, kW, 30, 1, 0});
    }
    // The record is taken by value and its local copy is passed on, so anything the component
    // writes into it is lost to the caller.
    ComponentResult Send(LogoDataRecord r) { return replace_->SetProperty(kIdBackgroundUpload, &r); }
    // A flat B, G, R picture in `chunks` pieces.
    ComponentResult Upload(int32_t w, int32_t h, BYTE b, BYTE g, BYTE r, int32_t chunks = 1) {
        std::vector<BYTE> bgr(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < bgr.size(); i += 3) {
            bgr[i] = b;
            bgr[i + 1] = g;
            bgr[i + 2] = r;
        }
        // An upload opens with a record that carries the size and the chunk count but no data. The
        // chunk records that follow carry zero sizes, their index, their byte count and a pointer.
        ComponentResult result = Send(LogoDataRecord{0, 1, w, h, chunks, 0, 0, nullptr});
        const auto total = static_cast<int32_t>(bgr.size());
        // Rounding up makes the pieces cover the whole picture: 2000 x 1000 x 3 = 6,000,000 bytes
        // in 3 chunks gives 2,000,000 each. When the division is not exact, the min below shortens
        // the last piece.
        const int32_t piece = (total + chunks - 1) / chunks;
        // The first refused record ends the loop, and its answer becomes the result of the whole
        // upload.
        for (int32_t i = 0; result == kResultDone && i < chunks; ++i) {
            const int32_t n = std::min(piece, total - i * piece);
            result = Send(LogoDataRecord{0, 1, 0, 0, 0, i, n, bgr.data() + i * piece});
        }
        return result;
    }
    // Unlike an in-place run, the output is a separate picture, so tests can reuse the same input
    // frame and compare against untouched values.
    ComponentResult Step(Picture& frame, Picture& out) {
        FrameList list;
        list.images[0] = &frame.image;
        list.count = 1;
        const ComponentResult r = replace_->Begin(list);
        if (r != kResultDone) return r;
        return replace_->Process(list, out.image);
    }

    fs::path root_;
    PoolStats::Mark mark_ = 0;
    // Must outlive every component made by Make, since each of them is given this pointer.
    CFileStore* store_ = nullptr;
    CBackgroundReplace* replace_ = nullptr;
};

TEST_F(BackgroundReplaceTest, MaskMixesTheFrameOverThePicture) {
    ASSERT_EQ(Format(), 0);
    ASSERT_EQ(Upload(kW, kH, 0, 0, 0), 0);  // black: Y 16, chroma 128
    ASSERT_EQ(Mode(3), 0);
    Picture frame(PixelPlanar420, kW, kH);
    frame.Fill(255, 200, 40);
    Picture mask(PixelLuma, kW, kH);
    // The mask is handed over once, before the loop, and only its bytes change afterwards. The
    // component therefore has to read the buffer again on each frame instead of keeping a copy.
    ASSERT_EQ(replace_->SetProperty(kIdMaskPicture, &mask.image), 0);
    struct Case {
        BYTE m;
    } cases[] = {{0}, {255}, {128}, {77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.m});
        std::memset(mask.image.planeY, c.m, static_cast<size_t>(mask.image.sizeY));
        Picture out(PixelPlanar420, kW, kH);
        ASSERT_EQ(Step(frame, out), 0);
        const CImageBuffer& p = replace_->FramePicture();
        // A step of 97 shares no factor with the width of 160, so the samples wander over all
        // columns instead of testing the same few.
        for (int32_t i = 0; i < kW * kH; i += 97) {
            // The weights are 256 - m and m, so they add up to 256 and the shift divides exactly
            // by their sum. With m = 128 over picture 16 and frame 255 this gives (16 x 128 + 255
            // x 128) >> 8 = 135. With m = 0 the picture comes through unchanged.
            ASSERT_EQ(out.image.planeY[i], (p.planeY[i] * (256 - c.m) + 255 * c.m) >> 8) << i;
        }
        for (int32_t i = 0; i < out.image.sizeU; i += 31) {
            ASSERT_EQ(out.image.planeU[i], (p.planeU[i] * (256 - c.m) + 200 * c.m) >> 8) << i;
            ASSERT_EQ(out.image.planeV[i], (p.planeV[i] * (256 - c.m) + 40 * c.m) >> 8) << i;
        }
    }
    EXPECT_EQ(replace_->FramePicture().planeY[0], 16);
    // Mask 255 over picture 16: (16 + 255 x 255) >> 8 = 254.
    // Without a mask of the frame's size the picture shows alone.
    Picture small(PixelLuma, 80, 60);
    // This replaces the full-size mask. Its bytes are never filled in, which does not matter
    // because a mask of another size is not used.
    ASSERT_EQ(replace_->SetProperty(kIdMaskPicture, &small.image), 0);
    Picture out(PixelPlanar420, kW, kH);
    ASSERT_EQ(Step(frame, out), 0);
    EXPECT_EQ(out.image.planeY[5], 16);
}

TEST_F(BackgroundReplaceTest, ChromaTakesTheMaskOfTheRightHandPixel) {
    for (int32_t type : {PixelPlanar420, PixelPlanar422}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(Format(type), 0);
        // A record with no size, no chunks and no data deletes the held picture. On the first pass
        // nothing has been uploaded yet, and the delete must still answer 0.
        ASSERT_EQ(Send(LogoDataRecord{0, 1, 0, 0, 0, 0, 0, nullptr}), 0);
        ASSERT_EQ(Upload(kW, kH, 0, 0, 0), 0);
        ASSERT_EQ(Mode(3), 0);
        Picture frame(type, kW, kH);
        frame.Fill(255, 250, 250);
        Picture mask(PixelLuma, kW, kH);
        std::memset(mask.image.planeY, 0, static_cast<size_t>(mask.image.sizeY));
        // Only one mask pixel is set, so each result below shows which mask position it was read
        // from.
        mask.image.planeY[0 * kW + 1] = 255;  // chroma (0, 0) reads row 0, column 1
        ASSERT_EQ(replace_->SetProperty(kIdMaskPicture, &mask.image), 0);
        Picture out(type, kW, kH);
        ASSERT_EQ(Step(frame, out), 0);
        // (128 + 63750) >> 8 = 249. Had chroma read column 0, where the mask is 0, the result
        // would be 128.
        EXPECT_EQ(out.image.planeU[0], (128 + 255 * 250) >> 8);
        EXPECT_EQ(out.image.planeU[1], 128);
        EXPECT_EQ(out.image.planeY[0], 16);
        EXPECT_EQ(out.image.planeY[1], 254);
    }
}

TEST_F(BackgroundReplaceTest, UploadsAreCheckedAndLargePicturesShrunk) {
    ASSERT_EQ(Format(), 0);
    ASSERT_EQ(Mode(1), 0);  // in mode 0 a stored picture only leaves its thumbnail in memory
    // 2000 x 1000 is kept as 1600 x 1000.
    ASSERT_EQ(Upload(2000, 1000, 10, 20, 30, 3), 0);
    // Only the width is brought down to 1600. The height was within bounds and stays at 1000, so
    // the proportions are not kept.
    EXPECT_EQ(replace_->Picture().width, 1600);
    EXPECT_EQ(replace_->Picture().height, 1000);
    int32_t values[2] = {};
    // The first value tells that a picture is held. The second is the byte size as kept,
    // 4,800,000, not the 6,000,000 bytes that were sent.
    ASSERT_EQ(replace_->GetData(kIdBackgroundData, values, sizeof values), 0);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 1600 * 1000 * 3);
    // Source for the chunk records. It must be at least as long as the largest byte count used
    // below, which is 767.
    std::vector<BYTE> bytes(4096, 7);
    struct UploadStep {
        LogoDataRecord record;
        ComponentResult expected;
    };
    struct Case {
        const char* name;
        std::vector<UploadStep> steps;
    };
    // A 16 x 16 picture needs 768 bytes, and the cases stay close to that: 767 in a single chunk
    // is one short, and 700 + 69 = 769 is one too many. Steps before the last must succeed, so the
    // refusal is pinned to one record.
    const Case cases[] = {
        {"wrong pixel type", {{{0, 0, 16, 16, 1, 0, 0, nullptr}, 10}}},
        {"negative size", {{{0, 1, -16, 16, 1, 0, 0, nullptr}, 10}}},
        {"too large", {{{0, 1, 4000, 3000, 1, 0, 0, nullptr}, 10}}},
        {"header while one is open",
         {{{0, 1, 16, 16, 2, 0, 0, nullptr}, 0}, {{0, 1, 8, 8, 1, 0, 0, nullptr}, 10}}},
        {"single chunk short",
         {{{0, 1, 16, 16, 1, 0, 0, nullptr}, 0}, {{0, 1, 0, 0, 0, 0, 767, bytes.data()}, 10}}},
        {"chunk past the end",
         {{{0, 1, 16, 16, 2, 0, 0, nullptr}, 0},
          {{0, 1, 0, 0, 0, 0, 700, bytes.data()}, 0},
          {{0, 1, 0, 0, 0, 1, 69, bytes.data()}, 10}}},
        {"out of order",
         {{{0, 1, 16, 16, 3, 0, 0, nullptr}, 0}, {{0, 1, 0, 0, 0, 1, 256, bytes.data()}, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(Send(c.steps[i].record), c.steps[i].expected) << i;
        // A failed or unfinished upload must not disturb the picture already in use.
        EXPECT_EQ(replace_->Picture().width, 1600);                        // the held picture is kept
        ASSERT_EQ(Send(LogoDataRecord{0, 1, 0, 0, 0, 0, 0, nullptr}), 0);  // delete drops the open upload
        EXPECT_FALSE(replace_->UploadOpen());
        EXPECT_FALSE(replace_->Held());
        // Puts the 1600-wide picture back, so the next case can again check that it survives.
        ASSERT_EQ(Upload(2000, 1000, 10, 20, 30, 3), 0);
    }
    // Header and the whole picture in one record.
    ASSERT_EQ(Send(LogoDataRecord{0, 1, 0, 0, 0, 0, 0, nullptr}), 0);
    // 16 x 16 x 3 = 768 bytes, exactly the whole picture, so one record both opens and completes
    // the upload.
    std::vector<BYTE> whole(16 * 16 * 3, 90);
    ASSERT_EQ(Send(LogoDataRecord{0, 1, 16, 16, 1, 0, 768, whole.data()}), 0);
    EXPECT_EQ(replace_->Picture().width, 16);
}

TEST_F(BackgroundReplaceTest, WithoutHelpPicturesTheTextIsDrawn) {
    ASSERT_EQ(Format(), 0);
    ASSERT_EQ(Mode(1), 0);
    // The test directory is fresh and holds no help file, which is what selects the drawn text.
    EXPECT_FALSE(replace_->HelpLoaded());
    Picture frame(PixelPlanar420, kW, kH);
    frame.Fill(16, 128, 128);
    Picture out(PixelPlanar420, kW, kH);
    ASSERT_EQ(Step(frame, out), 0);
    int32_t ink = 0;
    int32_t elsewhere = 0;
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            // The frame is flat luma 16, so any other value in the output is ink.
            const bool changed = out.image.planeY[y * kW + x] != 16;
            (y >= kH - 16 && y < kH - 8 && x >= 8 ? ink : elsewhere) += changed ? 1 : 0;
        }
    }
    // The text belongs in rows 104 to 111 from column 8 on. The ink count is only a lower bound,
    // so the wording can change, but no pixel outside that band may be touched.
    EXPECT_GT(ink, 50);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(BackgroundReplaceTest, HelpAnimationSteps) {
    // Eleven help pictures, picture n with luma 10 + 20 n and opaque alpha.
    std::vector<BYTE> data;
    for (int32_t n = 0; n < 11; ++n) {
        // Four full-size planes per picture: luma, two chroma planes at neutral 128, and alpha in
        // the last quarter.
        std::vector<BYTE> planes(320 * 240 * 4, 128);
        std::memset(planes.data(), 10 + 20 * n, 320 * 240);
        std::memset(planes.data() + 3 * 320 * 240, 255, 320 * 240);
        data.insert(data.end(), planes.begin(), planes.end());
    }
    // The file must exist before the mode changes, as HelpLoaded is checked straight after that.
    Write("bgndhelp.vbm", ImageFile(11, 320, 240, 6, data));
    ASSERT_EQ(Format(), 0);
    ASSERT_EQ(Mode(2), 0);
    ASSERT_TRUE(replace_->HelpLoaded());
    Picture frame(PixelPlanar420, kW, kH);
    frame.Fill(16, 128, 128);
    for (int32_t f = 1; f <= 70; ++f) {
        Picture out(PixelPlanar420, kW, kH);
        ASSERT_EQ(Step(frame, out), 0);
        // Mode 2 shows pictures 8, 9 and 10 for frames 1 to 30, 31 to 60 and from 61 on. Ten
        // frames past the last change show that it stays on 10 and does not wrap at once.
        const int32_t want = f <= 30 ? 8 : f <= 60 ? 9 : 10;
        ASSERT_EQ(replace_->HelpIndex(), want) << "frame " << f;
        // The centre pixel shows which picture was drawn: luma 170, 190 or 210. Flat pictures with
        // opaque alpha keep these values exact through scaling and blending.
        ASSERT_EQ(out.image.planeY[kW * 60 + 80], 10 + 20 * want) << "frame " << f;
    }
    // Mode 1 with the show-picture flag: the replacement picture, no help picture.
    ASSERT_EQ(Mode(1, 1), 0);
    Picture out(PixelPlanar420, kW, kH);
    ASSERT_EQ(Step(frame, out), 0);
    EXPECT_EQ(out.image.planeY[kW * 60 + 80], replace_->FramePicture().planeY[kW * 60 + 80]);
}

TEST_F(BackgroundReplaceTest, PictureIsKeptInTheStore) {
    // No format has been set yet, so storing a picture must not depend on one.
    ASSERT_EQ(Upload(64, 48, 0, 0, 255), 0);  // red, uploaded in mode 0: thumbnail, then stored
    std::vector<BYTE> thumb(kThumbnailBytes);
    // The byte count goes in as 0, so the kThumbnailBytes checked below is the component's own
    // answer. The buffer must already have that size.
    LogoDataRecord r{0, 0, 0, 0, 0, 0, 0, thumb.data()};
    ASSERT_EQ(replace_->GetData(kIdBackgroundPreview, &r, sizeof r), 0);
    EXPECT_EQ(r.byteCount, kThumbnailBytes);
    // The bounds leave room for small conversion losses. Bytes run B, G, R, so index 2 must be
    // high and index 1 low.
    EXPECT_GT(thumb[2], 240);  // R of the first pixel
    EXPECT_LT(thumb[1], 15);
    EXPECT_TRUE(fs::exists(root_ / "c" / "data" / "currbgnd.vbm"));
    // Deleting and remaking the component over the same store plays a restart. The width of 64
    // seen afterwards can only have come from the file.
    replace_->DeleteThis(kDeleteFreeMemory);
    replace_ = Make();
    ASSERT_EQ(Format(), 0);
    ASSERT_EQ(Mode(1), 0);
    EXPECT_EQ(replace_->Picture().width, 64);
    EXPECT_GT(replace_->FramePicture().planeV[0], 200);  // Cr of red
    // A damaged file gives the black 320 x 240 picture.
    replace_->DeleteThis(kDeleteFreeMemory);
    std::vector<char> file(fs::file_size(root_ / "c" / "data" / "currbgnd.vbm"));
    // Opening for both reading and writing keeps the existing contents, so only the byte at offset
    // 100 changes. The stream is closed before the component is made, so the change is on disk
    // when the file is loaded.
    std::fstream io(root_ / "c" / "data" / "currbgnd.vbm", std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(100);
    io.put('\x55');
    io.close();
    replace_ = Make();
    ASSERT_EQ(Format(), 0);
    ASSERT_EQ(Mode(1), 0);
    EXPECT_EQ(replace_->Picture().width, 320);
    // The held picture is in B, G, R form, where black is 0. The value 16 appears only in the
    // converted FramePicture.
    EXPECT_EQ(replace_->Picture().planeY[0], 0);
}

TEST_F(BackgroundReplaceTest, NothingIsAllocatedPerFrame) {
    ASSERT_EQ(Format(), 0);
    ASSERT_EQ(Upload(kW, kH, 0, 0, 0), 0);
    ASSERT_EQ(Mode(3), 0);
    Picture frame(PixelPlanar420, kW, kH);
    Picture mask(PixelLuma, kW, kH);
    ASSERT_EQ(replace_->SetProperty(kIdMaskPicture, &mask.image), 0);
    Picture out(PixelPlanar420, kW, kH);
    // Upload, mode change, mask and output picture all come before the reset, so only the ten
    // steps are counted.
    PoolStats::resetAllocationCounter();
    for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(Step(frame, out), 0);
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

}  // namespace
}  // namespace driver::effects
