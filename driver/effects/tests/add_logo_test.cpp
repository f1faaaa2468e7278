// Add logo: placement, blending, scaling, thumbnail reads and the rotation of the logo ids.
#include <algorithm>

#include "add_logo_fixture.h"

namespace driver::effects::testing {
namespace {

// The two end values need their own branches because the weights add up to 256, not 255. With logo
// 200 and frame 100, alpha 128 gives (25600 + 12800) >> 8 = 150, but alpha 255 would give 51100 >>
// 8 = 199 and not the logo's 200.
BYTE Mix(BYTE logo, BYTE frame, int32_t a) {
    if (a == 0) return frame;
    if (a == 255) return logo;
    return static_cast<BYTE>((logo * a + frame * (256 - a)) >> 8);
}

// The blend rule over a copy of the frame: luma per pixel, each chroma sample once per logo pixel that
// maps onto it, in scan order.
std::vector<BYTE> Expected(const Frame& before, const OverlayPicture& l, int32_t x0, int32_t y0) {
    std::vector<BYTE> b = before.Bytes();
    const CImageBuffer& f = before.image;
    const int32_t cwd = ChromaWidthDivisor(f.pixelType);
    const int32_t chd = ChromaHeightDivisor(f.pixelType);
    // Offsets from planeY work on the copied bytes because the frame's planes lie in one block.
    const size_t u0 = static_cast<size_t>(f.planeU - f.planeY);
    const size_t v0 = static_cast<size_t>(f.planeV - f.planeY);
    for (int32_t i = 0; i < l.height; ++i) {
        for (int32_t j = 0; j < l.width; ++j) {
            const size_t o = static_cast<size_t>(i) * l.width + j;
            const int32_t a = l.planeA[o];
            BYTE& y = b[static_cast<size_t>(y0 + i) * f.stride + x0 + j];
            y = Mix(l.planeY[o], y, a);
            // Several logo pixels share a chroma sample: in 4:2:0, columns 4 and 5 both land on
            // column 2, and so do their rows. Each one blends over the result of the one before,
            // so the loop order is part of the expected value.
            const size_t c = static_cast<size_t>((y0 + i) / chd) * (f.stride / cwd) + (x0 + j) / cwd;
            b[u0 + c] = Mix(l.planeU[o], b[u0 + c], a);
            b[v0 + c] = Mix(l.planeV[o], b[v0 + c], a);
        }
    }
    return b;
}

// The corner is the free space times the percentage, rounded down. For a 64 x 32 logo on 160 x 120
// the free space is 96 x 88: 5 % gives 4.8 and 4.4, so (4, 4), and 37 % with 61 % gives 35.52 and
// 53.68, so (35, 53). That odd corner also checks chroma samples which the logo covers in part.
struct PlacementCase {
    const char* name;
    int32_t type;
    int32_t horizontal, vertical;
    int32_t x, y;  // expected top-left corner
};

TEST_F(AddLogoTest, BlendsInsideItsBoxAndLeavesTheRestAlone) {
    const PlacementCase cases[] = {
        {"4:2:0 at 5 %", PixelPlanar420, 5, 5, 4, 4}, {"4:2:0 at 100 %", PixelPlanar420, 100, 100, 96, 88},
        {"4:2:2 at 5 %", PixelPlanar422, 5, 5, 4, 4}, {"4:2:2 at 37 %, 61 %", PixelPlanar422, 37, 61, 35, 53},
        {"4:2:0 at 0 %", PixelPlanar420, 0, 0, 0, 0},
    };
    // Uploaded once, so the logo has to survive each format and settings change in the loop.
    auto pixels = LogoPixels(64, 32);
    ASSERT_EQ(Upload(pixels, 64, 32), 0);
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Format(c.type, 160, 120), 0);
        ASSERT_EQ(Settings({1, 0, c.horizontal, c.vertical, 100, 0, 0, 30}), 0);
        Frame frame(c.type, 160, 120);
        // Both frames are filled with the same pattern, so this one still shows the input after
        // Step has drawn into the other.
        Frame before(c.type, 160, 120);
        ASSERT_EQ(Step(frame), 0);
        const std::vector<BYTE> want = Expected(before, logo_->Logo(), c.x, c.y);
        const std::vector<BYTE> got = frame.Bytes();
        ASSERT_EQ(got.size(), want.size());
        size_t firstDiff = got.size();
        // Looks for the first difference by hand so that a failure prints one byte index and not
        // two whole pictures.
        for (size_t i = 0; i < got.size() && firstDiff == got.size(); ++i) {
            if (got[i] != want[i]) firstDiff = i;
        }
        EXPECT_EQ(firstDiff, got.size()) << "first differing byte";
        // The corner pixel of the opaque right column is the logo's own luma.
        EXPECT_EQ(frame.image.planeY[static_cast<size_t>(c.y) * 160 + c.x + 63], logo_->Logo().planeY[63]);
        // The left column has alpha 0, so the frame's own luma must remain there.
        EXPECT_EQ(frame.image.planeY[static_cast<size_t>(c.y) * 160 + c.x],
                  before.image.planeY[c.y * 160 + c.x]);
    }
}

TEST_F(AddLogoTest, LogoPlanesAreTheConvertedUpload) {
    auto pixels = LogoPixels(16, 8);
    // Pieces of 100 bytes cut the 512-byte picture into six, the last with 12 bytes, and do not
    // line up with its 64-byte rows.
    ASSERT_EQ(Upload(pixels, 16, 8, 100), 0);
    std::vector<BYTE> planar(16 * 8 * 4);
    // Converts the same pixels directly, which gives a reference that does not pass through the
    // component's upload.
    CColorConverter().PackedToPlanar(16, 8, 32, pixels.data(), planar.data());
    const OverlayPicture& l = logo_->Logo();
    ASSERT_NE(l.planeY, nullptr);
    EXPECT_EQ(std::memcmp(l.planeY, planar.data(), planar.size()), 0);
    // A plane of 16 x 8 has 128 bytes, which gives the offsets of V, U and alpha in the block.
    EXPECT_EQ(l.planeV, l.planeY + 128);
    EXPECT_EQ(l.planeU, l.planeY + 256);
    EXPECT_EQ(l.planeA, l.planeY + 384);
    int32_t counts[2] = {};
    ASSERT_EQ(logo_->GetData(kIdLogoData, counts, sizeof counts), 0);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 16 * 8 * 4);
}

// The logo is first fitted into the frame, then scaled by the percentage. In 640 x 480, a 100 x 50
// logo is limited by the width and becomes 640 x 320, a 50 x 100 one by the height and becomes 240
// x 480. At 50 % the first one is 320 x 160, and 64 x 48 at 10 % comes out at its own size.
TEST_F(AddLogoTest, ScaledCopyKeepsTheAspectRatioAndIsDrawnInstead) {
    struct ScaleCase {
        int32_t w, h, scale;
        int32_t sw, sh;
    } cases[] = {
        {100, 50, 100, 640, 320}, {50, 100, 100, 240, 480}, {100, 50, 50, 320, 160}, {64, 48, 10, 64, 48}};
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.scale) +
                     " %");
        LogoDataRecord del{0, 0, 0, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(Send(del), 0);
        auto pixels = LogoPixels(c.w, c.h);
        ASSERT_EQ(Upload(pixels, c.w, c.h), 0);
        ASSERT_EQ(Format(PixelPlanar420, 640, 480), 0);
        // The low byte is 1, so the scaled copy is used; the extra 0x100 must make no difference.
        ASSERT_EQ(Settings({1, 0x100 | 1, 5, 5, c.scale, 0, 0, 30}), 0);
        ASSERT_NE(logo_->ScaledLogo().planeY, nullptr);
        EXPECT_EQ(logo_->ScaledLogo().width, c.sw);
        EXPECT_EQ(logo_->ScaledLogo().height, c.sh);
        Frame frame(PixelPlanar420, 640, 480);
        Frame before(PixelPlanar420, 640, 480);
        ASSERT_EQ(Step(frame), 0);
        // The free space is measured with the scaled size: for 320 x 160 both (640 - 320) * 5 /
        // 100 and (480 - 160) * 5 / 100 give 16.
        const int32_t x = (640 - c.sw) * 5 / 100;
        const int32_t y = (480 - c.sh) * 5 / 100;
        EXPECT_TRUE(frame.Bytes() == Expected(before, logo_->ScaledLogo(), x, y));
    }
    // Only the low byte of the flag counts: 0x100 draws the logo at its own size.
    ASSERT_EQ(Settings({1, 0x100, 0, 0, 100, 0, 0, 30}), 0);
    Frame frame(PixelPlanar420, 640, 480);
    Frame before(PixelPlanar420, 640, 480);
    ASSERT_EQ(Step(frame), 0);
    EXPECT_TRUE(frame.Bytes() == Expected(before, logo_->Logo(), 0, 0));
}

// The logo is 200 wide and the frame 160, so it is left out as a whole and not clipped. Step still
// has to answer 0, since neither case is an error.
TEST_F(AddLogoTest, LogoLargerThanTheFrameOrDisabledPassesTheFrameThrough) {
    auto pixels = LogoPixels(200, 100);
    ASSERT_EQ(Upload(pixels, 200, 100), 0);
    ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
    for (int32_t enabled : {1, 0}) {
        ASSERT_EQ(Settings({enabled, 0, 5, 5, 100, 0, 0, 30}), 0);
        Frame frame(PixelPlanar420, 160, 120);
        Frame before(PixelPlanar420, 160, 120);
        ASSERT_EQ(Step(frame), 0);
        EXPECT_TRUE(frame.Bytes() == before.Bytes());
    }
}

TEST_F(AddLogoTest, DirectCopyDrawsIntoTheOutputOnly) {
    auto pixels = LogoPixels(32, 16);
    ASSERT_EQ(Upload(pixels, 32, 16), 0);
    ASSERT_EQ(Format(PixelPlanar422, 160, 120), 0);
    ASSERT_EQ(Settings(kLogoInitial), 0);
    ASSERT_EQ(logo_->SetDirectCopy(true), 0);
    Frame input(PixelPlanar422, 160, 120);
    Frame output(PixelPlanar422, 160, 120);
    // A new frame already holds the input's pattern, so a missing copy would go unnoticed; zeroing
    // the output makes the component write the background as well.
    std::memset(output.image.planeY, 0, output.image.totalSize);
    Frame before(PixelPlanar422, 160, 120);
    FrameList list;
    list.images[0] = &input.image;
    list.count = 1;
    ASSERT_EQ(logo_->Begin(list), 0);
    ASSERT_EQ(logo_->Process(list, output.image), 0);
    EXPECT_TRUE(input.Bytes() == before.Bytes());
    // The corner (6, 5) is 5 % of the free space: 128 * 5 / 100 = 6.4 and 104 * 5 / 100 = 5.2,
    // both rounded down.
    EXPECT_TRUE(output.Bytes() == Expected(before, logo_->Logo(), 6, 5));
}

TEST_F(AddLogoTest, ThumbnailIsReadPieceByPiece) {
    auto pixels = LogoPixels(64, 48);
    // Opaque throughout, so that the thumbnail's colours can be compared directly with the upload
    // further down.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = 255;
    ASSERT_EQ(Upload(pixels, 64, 48), 0);
    // The 16 spare bytes keep the value 0xEE unless a piece is written too far.
    std::vector<BYTE> all(kThumbnailBytes + 16, 0xEE);
    // Without a buffer the call answers with sizes and counts alone and uses up no piece: the
    // first read below still gets index 0.
    LogoDataRecord r{0, 0, 0, 0, 0, 0, 4000, nullptr};
    ASSERT_EQ(logo_->GetData(kIdLogoPreview, &r, sizeof r), 0);
    EXPECT_EQ(r.chunkCount, 3);
    EXPECT_EQ(r.pixelType, 1);
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 48);
    // The thumbnail has 64 * 48 * 3 = 9216 bytes, which makes two full pieces and a rest of 1216.
    const int32_t pieces[3] = {4000, 4000, 1216};
    int32_t offset = 0;
    for (int32_t i = 0; i < 3; ++i) {
        r.data = all.data() + offset;
        // Set again in each round because the answer overwrites it with the number of bytes
        // delivered.
        r.byteCount = 4000;
        ASSERT_EQ(logo_->GetData(kIdLogoPreview, &r, sizeof r), 0);
        EXPECT_EQ(r.chunkIndex, i);
        EXPECT_EQ(r.chunkCount, 3);
        EXPECT_EQ(r.byteCount, pieces[i]);
        offset += r.byteCount;
    }
    EXPECT_EQ(all[kThumbnailBytes], 0xEE);  // nothing past the thumbnail
    EXPECT_EQ(std::memcmp(all.data(), logo_->Thumbnail(), kThumbnailBytes), 0);
    // A same-size logo gives a thumbnail close to the upload (B, G, R of the opaque pixels).
    int32_t worst = 0;
    for (int32_t p = 0; p < 64 * 48; ++p) {
        for (int32_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(all[p * 3 + k] - pixels[p * 4 + k]));
    }
    // The colours go through a conversion with rounding, so a small difference is allowed.
    EXPECT_LE(worst, 3);
    // Capacity 0 copies the whole thumbnail at once; the next piecewise read starts again at 0.
    r.byteCount = 0;
    r.data = all.data();
    ASSERT_EQ(logo_->GetData(kIdLogoPreview, &r, sizeof r), 0);
    EXPECT_EQ(r.chunkCount, 1);
    EXPECT_EQ(r.byteCount, kThumbnailBytes);
    // A capacity near the top of the range is one piece.
    r = LogoDataRecord{0, 0, 0, 0, 0, 0, INT32_MAX - 4, nullptr};
    // Rounding up the piece count in 32 bits would overflow here: 9216 plus a capacity this close
    // to INT32_MAX does not fit.
    ASSERT_EQ(logo_->GetData(kIdLogoPreview, &r, sizeof r), 0);
    EXPECT_EQ(r.chunkCount, 1);
    r.byteCount = -1;
    EXPECT_EQ(logo_->GetData(kIdLogoPreview, &r, sizeof r), kResultBadArgument);
    EXPECT_EQ(logo_->GetData(kIdLogoPreview, nullptr, 0), kResultBadArgument);
}

TEST_F(AddLogoTest, ThumbnailWithoutALogoIsBlack) {
    // Prefilled with 0xEE so that the zeros must come from the component and not from the buffer.
    std::vector<BYTE> all(kThumbnailBytes, 0xEE);
    LogoDataRecord r{0, 0, 0, 0, 0, 0, 0, all.data()};
    ASSERT_EQ(logo_->GetData(kIdLogoPreview, &r, sizeof r), 0);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](BYTE b) { return b == 0; }));
}

TEST_F(AddLogoTest, SettingsInfoAndRotation) {
    ComponentInfo info{};
    ASSERT_EQ(logo_->GetInfo(info), 0);
    EXPECT_STREQ(info.name, "I");
    EXPECT_STREQ(info.description, "-");
    EXPECT_EQ(info.revisionMajor, 1);
    EXPECT_EQ(info.revisionMinor, 0);
    LogoSettings back{};
    ASSERT_EQ(logo_->GetProperty(kIdLogo, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &kLogoInitial, sizeof back), 0);
    EXPECT_EQ(logo_->GetProperty(kIdLogo, nullptr), kResultBadArgument);
    EXPECT_EQ(logo_->GetProperty(1234, &back), kResultNotHandled);
    EXPECT_EQ(logo_->SetProperty(1234, &back), kResultNotHandled);
    EXPECT_EQ(logo_->GetData(1234, &back, 32), kResultNotHandled);
    // The answer is two 32-bit counts, so room for 4 bytes is too small.
    EXPECT_EQ(logo_->GetData(kIdLogoData, &back, 4), kResultBadArgument);

    // Rounded frames per second from the format's rate.
    ASSERT_EQ(logo_->SetFormat(VideoFormat{PixelPlanar420, 160, 120, 160, 30000, 1001, 0}), 0);
    EXPECT_EQ(logo_->FramesPerSecond(), 30);
    // One picture in two seconds would round to nothing useful, so the 30 from the format before
    // must remain.
    ASSERT_EQ(logo_->SetFormat(VideoFormat{PixelPlanar420, 160, 120, 160, 1, 2, 0}), 0);
    EXPECT_EQ(logo_->FramesPerSecond(), 30);  // below one frame per second: kept

    // With one logo the rotation always shows the logo of id `first`.
    auto pixels = LogoPixels(16, 16);
    ASSERT_EQ(Settings({1, 0, 0, 0, 100, 7, 7, 30}), 0);
    LogoDataRecord header = Header(16, 16, 1, 7);
    ASSERT_EQ(Send(header), 0);
    // The 16 x 16 logo has 1024 bytes and goes up in one chunk, under the same id as its header.
    ASSERT_EQ(Send(Chunk(0, pixels.data(), static_cast<int32_t>(pixels.size()), 7)), 0);
    ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
    for (int32_t i = 0; i < 5; ++i) {
        Frame frame(PixelPlanar420, 160, 120);
        Frame before(PixelPlanar420, 160, 120);
        ASSERT_EQ(Step(frame), 0);
        EXPECT_EQ(logo_->CurrentId(), 7);
        // Checks that the logo is really drawn in each step, not just that its id is reported.
        EXPECT_FALSE(frame.Bytes() == before.Bytes());
    }
}

TEST_F(AddLogoTest, NothingIsAllocatedPerFrame) {
    auto pixels = LogoPixels(64, 32);
    ASSERT_EQ(Upload(pixels, 64, 32), 0);
    ASSERT_EQ(Format(PixelPlanar420, 320, 240), 0);
    // Uses the scaled logo, so the scaled copy has to be ready before the first picture.
    ASSERT_EQ(Settings({1, 1, 50, 50, 60, 0, 0, 0}), 0);
    Frame frame(PixelPlanar420, 320, 240);
    // Reset after the upload, the settings and the frame have made their allocations, so that the
    // count covers the twenty steps alone.
    PoolStats::resetAllocationCounter();
    for (int32_t i = 0; i < 20; ++i) ASSERT_EQ(Step(frame), 0);
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

}  // namespace
}  // namespace driver::effects::testing
