// Add logo: untrusted chunked uploads, deletion, and the logo kept in "currlogo.vbm" across restarts.
#include "add_logo_fixture.h"

namespace driver::effects::testing {
namespace {

// Drives the logo effect with upload records and checks what it holds, counts and leaves on disk.
// An upload is a header giving size and chunk count, then chunks in index order from 0; an
// all-zero record deletes the logo and drops an open upload. Within a test the records share one
// effect, so each result depends on the records sent before it. The restart tests follow the logo
// into its file and back: a reload needs both settings and a format.
constexpr int32_t kW = 16;
constexpr int32_t kH = 8;
// Four bytes per pixel: 16 * 8 * 4 = 512. Two chunks of 256 fill the picture exactly, so the cases
// with 255 and 257 miss by one byte on either side.
constexpr int32_t kBytes = kW * kH * 4;  // 512

// One record and the result it must give: 0 for accepted, 10 for refused.
struct UploadStep {
    LogoDataRecord record;
    ComponentResult expected;
};

// The steps run in order on the same effect, so accepted early steps set up the state in which the
// last one must fail.
struct HostileCase {
    const char* name;
    std::vector<UploadStep> steps;
};

// Records of the sequences below point into this buffer (larger than any picture they announce).
std::vector<BYTE>& Bytes() {
    // Static, because the records keep raw pointers into the buffer. Even the chunk that is one
    // byte too long points at 513 real bytes.
    static std::vector<BYTE> b = LogoPixels(64, 64);
    return b;
}

// A header carries the size and the chunk count but no bytes: index and byte count are zero and
// the pointer is null.
LogoDataRecord H(int32_t w, int32_t h, int32_t chunks, int32_t id = 0, int32_t type = 0) {
    return LogoDataRecord{id, type, w, h, chunks, 0, 0, nullptr};
}
// A chunk leaves width, height and chunk count at zero. C(0, 0) therefore has every number zero,
// and only its non-null pointer sets it apart from a delete record.
LogoDataRecord C(int32_t index, int32_t bytes, int32_t offset = 0, int32_t id = 0, int32_t type = 0) {
    return LogoDataRecord{id, type, 0, 0, 0, index, bytes, Bytes().data() + offset};
}

TEST_F(AddLogoTest, HostileUploadsAreRefusedAndStoreNothing) {
    // Sums behind some cases: 256 + 257 = 513 is one byte past the picture; 256 + 256 = 512 fills
    // it at index 1 although a third chunk is announced; 8 x 8 pixels are 256 bytes, too few for
    // 257 chunks. After the header refused in the middle of an upload, C(0, kBytes) would fit that
    // header exactly, so accepting it would mean the refused header had replaced the open upload.
    const HostileCase cases[] = {
        {"single chunk too long", {{H(kW, kH, 1), 0}, {C(0, kBytes + 1), 10}}},
        {"single chunk too short", {{H(kW, kH, 1), 0}, {C(0, kBytes - 1), 10}}},
        {"chunk past the picture", {{H(kW, kH, 2), 0}, {C(0, 256), 0}, {C(1, 257, 256), 10}}},
        {"last chunk short", {{H(kW, kH, 2), 0}, {C(0, 256), 0}, {C(1, 255, 256), 10}}},
        {"picture full before the last chunk", {{H(kW, kH, 3), 0}, {C(0, 256), 0}, {C(1, 256, 256), 10}}},
        {"first chunk alone fills it", {{H(kW, kH, 2), 0}, {C(0, kBytes), 10}}},
        {"skipped index", {{H(kW, kH, 3), 0}, {C(0, 100), 0}, {C(2, 100, 100), 10}}},
        {"repeated index overlaps", {{H(kW, kH, 3), 0}, {C(0, 100), 0}, {C(0, 100), 10}}},
        {"index from the end first", {{H(kW, kH, 2), 0}, {C(1, 256, 256), 10}}},
        {"negative index", {{H(kW, kH, 2), 0}, {C(-1, 256), 10}}},
        {"empty chunk", {{H(kW, kH, 2), 0}, {C(0, 0), 10}}},
        {"negative byte count", {{H(kW, kH, 2), 0}, {C(0, -4), 10}}},
        {"chunk of another id", {{H(kW, kH, 2), 0}, {C(0, 256, 0, 1), 10}}},
        {"chunk of another pixel type", {{H(kW, kH, 2), 0}, {C(0, 256, 0, 0, 1), 10}}},
        {"chunk without a header", {{C(0, kBytes), 10}}},
        {"chunks without a header", {{C(1, 256), 10}}},
        {"new upload while one is open",
         {{H(kW, kH, 2), 0}, {C(0, 256), 0}, {H(kW, kH, 1), 10}, {C(0, kBytes), 10}}},
        {"header too wide", {{H(641, 8, 1), 10}}},
        {"header too high", {{H(8, 481, 1), 10}}},
        {"header too narrow", {{H(7, 8, 1), 10}}},
        {"header too low", {{H(8, 7, 1), 10}}},
        {"negative size", {{H(-16, -8, 1), 10}}},
        {"more chunks than bytes", {{H(8, 8, 257), 10}}},
        {"header of another id", {{H(kW, kH, 1, 1), 10}}},
        {"header of another pixel type", {{H(kW, kH, 1, 0, 3), 10}}},
        {"header with bytes", {{LogoDataRecord{0, 0, kW, kH, 1, 0, 4, nullptr}, 10}}},
    };
    // One effect serves all cases, so each round has to end with no logo held and no upload open.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(Send(c.steps[i].record), c.steps[i].expected) << "step " << i;
        }
        EXPECT_EQ(logo_->Logo().planeY, nullptr);
        EXPECT_EQ(logo_->LogoCount(), 0);
        EXPECT_EQ(logo_->LogoBytes(), 0);
        // A delete drops whatever is open; a sound upload then works.
        ASSERT_EQ(Send(LogoDataRecord{}), 0);
        EXPECT_FALSE(logo_->UploadOpen());
        // The split is uneven on purpose: 300 + 212 = 512. Only the total and the index order have
        // to fit, not equal chunk sizes.
        ASSERT_EQ(Send(H(kW, kH, 2)), 0);
        ASSERT_EQ(Send(C(0, 300)), 0);
        ASSERT_EQ(Send(C(1, kBytes - 300, 300)), 0);
        ASSERT_NE(logo_->Logo().planeY, nullptr);
        // Without this delete the next case would start with a logo held, and its first header
        // would be refused as a second logo.
        ASSERT_EQ(Send(LogoDataRecord{}), 0);
    }
}

TEST_F(AddLogoTest, HeldLogoIsKeptThroughRefusedUploads) {
    auto pixels = LogoPixels(kW, kH);
    ASSERT_EQ(Upload(pixels, kW, kH, 200), 0);
    // A copy of the bytes, not the pointer, so that a refused record overwriting the logo in place
    // would also be noticed.
    const std::vector<BYTE> held(logo_->Logo().planeY, logo_->Logo().planeY + kBytes);
    const std::vector<UploadStep> steps = {
        {H(kW, kH, 1), 10},                                  // a second logo while one is held
        {H(kW, kH, 1, 1), 10},                               // the next id is outside first..last
        {C(0, kBytes), 10},                                  // a chunk with no upload open
        {C(0, kBytes, 7), 10},                               // the same, other bytes
        {H(640, 480, 1200), 10},                             // the largest picture, still a second logo
        {LogoDataRecord{5, 0, 0, 0, 0, 0, 0, nullptr}, 10},  // delete of an id outside first..last
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(Send(steps[i].record), steps[i].expected) << "step " << i;
        // Fatal, because the comparison below reads through this pointer.
        ASSERT_NE(logo_->Logo().planeY, nullptr);
        EXPECT_EQ(std::memcmp(logo_->Logo().planeY, held.data(), held.size()), 0) << "step " << i;
        EXPECT_EQ(logo_->LogoCount(), 1);
    }
    // Deleting it frees the logo and its scaled copy; the thumbnail stays.
    ASSERT_EQ(Send(LogoDataRecord{}), 0);
    EXPECT_EQ(logo_->Logo().planeY, nullptr);
    EXPECT_EQ(logo_->LogoCount(), 0);
    EXPECT_NE(logo_->Thumbnail(), nullptr);
}

TEST_F(AddLogoTest, LargestLogoArrivesInThousandByteChunks) {
    auto pixels = LogoPixels(640, 480);
    // 640 * 480 * 4 = 1228800 bytes, which is 1200 chunks of 1024 with no remainder.
    ASSERT_EQ(Upload(pixels, 640, 480, 1024), 0);
    EXPECT_EQ(logo_->LogoBytes(), 640 * 480 * 4);
    EXPECT_FALSE(logo_->UploadOpen());
}

TEST_F(AddLogoTest, LogoComesBackAfterARestart) {
    UseDirectory();
    auto pixels = LogoPixels(40, 24);
    // The first value switches the effect on or off. The other values are the same in every call
    // here.
    ASSERT_EQ(Settings({1, 0, 5, 5, 100, 0, 0, 30}), 0);
    ASSERT_EQ(Upload(pixels, 40, 24), 0);
    const std::vector<BYTE> held(logo_->Logo().planeY, logo_->Logo().planeY + 40 * 24 * 4);
    EXPECT_FALSE(fs::exists(FilePath("currlogo.vbm")));  // enabled: written at destruction
    Restart();
    ASSERT_TRUE(fs::exists(FilePath("currlogo.vbm")));
    // 60 bytes come before the pixel data, and 40 * 24 * 4 = 3840 follow: 3900 in all.
    EXPECT_EQ(fs::file_size(FilePath("currlogo.vbm")), 60u + held.size());
    EXPECT_EQ(logo_->Logo().planeY, nullptr);  // nothing is read before settings and a format
    ASSERT_EQ(Settings({1, 0, 5, 5, 100, 0, 0, 30}), 0);
    ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
    ASSERT_NE(logo_->Logo().planeY, nullptr);
    EXPECT_EQ(std::memcmp(logo_->Logo().planeY, held.data(), held.size()), 0);
    EXPECT_EQ(logo_->LogoCount(), 1);  // the loaded logo counts: it can be deleted and replaced
    EXPECT_EQ(logo_->RefusedFiles(), 0);

    // Disabling writes it; enabling again with no logo in memory reads it back.
    ASSERT_EQ(Send(LogoDataRecord{}), 0);
    ASSERT_EQ(Upload(pixels, 40, 24), 0);
    // With the old file gone, the file found after the next call can only come from switching the
    // effect off.
    fs::remove(FilePath("currlogo.vbm"));
    ASSERT_EQ(Settings({0, 0, 5, 5, 100, 0, 0, 30}), 0);
    ASSERT_TRUE(fs::exists(FilePath("currlogo.vbm")));
    // Drops the logo in memory but leaves the file, so the enable below has to read it. The format
    // set earlier still holds and is not sent again.
    ASSERT_EQ(Send(LogoDataRecord{}), 0);
    ASSERT_EQ(Settings({1, 0, 5, 5, 100, 0, 0, 30}), 0);
    ASSERT_NE(logo_->Logo().planeY, nullptr);
    EXPECT_EQ(std::memcmp(logo_->Logo().planeY, held.data(), held.size()), 0);
}

TEST_F(AddLogoTest, UploadWhileDisabledIsWrittenAtOnce) {
    UseDirectory();
    ASSERT_EQ(Settings({0, 0, 5, 5, 100, 0, 0, 30}), 0);
    auto pixels = LogoPixels(kW, kH);
    // The effect is still alive when the file is checked, so the write comes from the upload
    // itself and not from destruction.
    ASSERT_EQ(Upload(pixels, kW, kH), 0);
    EXPECT_TRUE(fs::exists(FilePath("currlogo.vbm")));
}

TEST_F(AddLogoTest, DamagedFileIsIgnoredAndCounted) {
    UseDirectory();
    auto pixels = LogoPixels(kW, kH);
    // Switched off, so that the upload below writes the file at once and no restart is needed to
    // get one.
    ASSERT_EQ(Settings({0, 0, 5, 5, 100, 0, 0, 30}), 0);
    ASSERT_EQ(Upload(pixels, kW, kH), 0);
    ASSERT_EQ(Send(LogoDataRecord{}), 0);  // the file stays; nothing held is written over it
    // The sound file is kept in memory, so each kind of damage starts from the same good bytes and
    // does not add to the one before.
    std::vector<char> file(fs::file_size(FilePath("currlogo.vbm")));
    {
        std::ifstream in(FilePath("currlogo.vbm"), std::ios::binary);
        in.read(file.data(), static_cast<std::streamsize>(file.size()));
    }
    // The file is 60 + 512 = 572 bytes, so offset 160 is byte 100 of the pixel data. The offset is
    // not used when the file is cut, which leaves 562 bytes.
    struct Damage {
        const char* name;
        size_t offset;  // byte flipped
        bool truncate;
    } damages[] = {{"one data bit", 60 + 100, false}, {"the stored CRC", 36, false}, {"cut short", 0, true}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<char> bad = file;
        if (d.truncate) {
            bad.resize(bad.size() - 10);
        } else {
            // The XOR with 0x10 flips exactly one bit.
            bad[d.offset] = static_cast<char>(bad[d.offset] ^ 0x10);
        }
        {
            std::ofstream out(FilePath("currlogo.vbm"), std::ios::binary | std::ios::trunc);
            out.write(bad.data(), static_cast<std::streamsize>(bad.size()));
        }
        // Destruction writes out a logo that is held. None is held here in any round, so the
        // damaged file survives the restart. The stream above has closed by then, so its bytes are
        // on disk.
        Restart();
        ASSERT_EQ(Settings({1, 0, 5, 5, 100, 0, 0, 30}), 0);
        ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
        EXPECT_EQ(logo_->Logo().planeY, nullptr);
        EXPECT_EQ(logo_->LogoCount(), 0);
        // The count is 1 in every round rather than 1, 2, 3, because it starts again with the
        // restart.
        EXPECT_EQ(logo_->RefusedFiles(), 1);
        EXPECT_EQ(store_->RefusedFiles(), 1);
        ASSERT_NE(logo_->Thumbnail(), nullptr);
        EXPECT_EQ(logo_->Thumbnail()[0], 0);  // black
        Frame frame(PixelPlanar420, 160, 120);
        // A second frame built with the same arguments shows what an untouched picture looks like,
        // to compare after the step.
        Frame before(PixelPlanar420, 160, 120);
        ASSERT_EQ(Step(frame), 0);
        EXPECT_TRUE(frame.Bytes() == before.Bytes());
    }
    // A missing file is no damage: nothing is counted.
    fs::remove(FilePath("currlogo.vbm"));
    Restart();
    ASSERT_EQ(Settings({1, 0, 5, 5, 100, 0, 0, 30}), 0);
    ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
    EXPECT_EQ(logo_->RefusedFiles(), 0);
}

TEST_F(AddLogoTest, FailedAllocationsLeaveTheUploadAsItWas) {
    auto pixels = LogoPixels(kW, kH);
    ASSERT_EQ(Send(H(kW, kH, 2)), 0);
    // The header has already been accepted, so the failure hits the first allocation made for
    // chunk 0.
    PoolStats::failNth(1);
    EXPECT_EQ(Send(C(0, 256)), kResultOutOfMemory);
    PoolStats::clearFailures();
    EXPECT_TRUE(logo_->UploadOpen());
    // The same index 0 is accepted again: the failed chunk neither advanced the expected index nor
    // added its 256 bytes.
    ASSERT_EQ(Send(C(0, 256)), 0);
    ASSERT_EQ(Send(C(1, 256, 256)), 0);
    EXPECT_NE(logo_->Logo().planeY, nullptr);
}

}  // namespace
}  // namespace driver::effects::testing
