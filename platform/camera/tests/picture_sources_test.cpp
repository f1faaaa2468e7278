// Picture sources: the Y4M reader against good and damaged streams, still PNG and JPEG pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/camera/picture_source.h"
#include "platform/camera/still_image.h"
#include "platform/camera/y4m_reader.h"

namespace platform::camera {
namespace {

// Exercises the picture sources with sample files from KV_TEST_DATA and with byte strings built in
// the tests. The Y4M tests open a reader, compare the status of opening, then read frames and
// compare those too, since a reader must have accepted a stream header before it can give
// pictures. The still picture tests load or decode whole images, cut their data short, and convert
// plain RGB colours. Both byte helpers produce vectors for the functions that take memory instead
// of a path.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A file that cannot be opened is not reported here but gives an empty vector. For the clip this
// surfaces in the caller, because openMemory answers empty input with BadSignature.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Y4mReaderTest, ReadsTheClipAndRewinds) {
    Y4mReader r;
    ASSERT_EQ(r.openFile(KV_TEST_DATA "/clip160.y4m"), Y4mStatus::Ok);
    EXPECT_EQ(r.width(), 160);
    EXPECT_EQ(r.height(), 120);
    EXPECT_EQ(r.rateNumerator(), 10);
    EXPECT_EQ(r.rateDenominator(), 1);
    // Luma is 160 x 120 = 19200 bytes and each of the two chroma planes is 80 x 60 = 4800, so a
    // frame takes 28800 bytes.
    EXPECT_EQ(r.frameBytes(), 160u * 120 * 3 / 2);
    Picture first, p;
    ASSERT_EQ(r.readFrame(first), Y4mStatus::Ok);
    ASSERT_EQ(r.readFrame(p), Y4mStatus::Ok);
    // The first two frames must differ, otherwise the comparison after rewind would also pass for
    // a reader that had not moved back.
    EXPECT_NE(p, first);
    ASSERT_EQ(r.readFrame(p), Y4mStatus::Ok);
    // The clip holds exactly three frames, so the fourth read finds the end right where a frame
    // line would start.
    EXPECT_EQ(r.readFrame(p), Y4mStatus::EndOfStream);
    ASSERT_EQ(r.rewind(), Y4mStatus::Ok);
    ASSERT_EQ(r.readFrame(p), Y4mStatus::Ok);
    EXPECT_EQ(p, first);
    // The same bytes from memory give the same pictures; the clip source loops.
    Y4mReader m;
    ASSERT_EQ(m.openMemory(ReadFile(KV_TEST_DATA "/clip160.y4m")), Y4mStatus::Ok);
    ASSERT_EQ(m.readFrame(p), Y4mStatus::Ok);
    EXPECT_EQ(p, first);
    ClipSource clip;
    ASSERT_EQ(clip.open(KV_TEST_DATA "/clip160.y4m"), Y4mStatus::Ok);
    // One call more than the clip has frames: the fourth has to wrap round, which is why p must
    // equal the first picture again.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(clip.next(p));
    EXPECT_EQ(p, first);
}

TEST(Y4mReaderTest, HeadersAndFramesAreChecked) {
    const std::string frame6(6, 'x');  // 2 x 2 picture: 4 + 1 + 1 bytes
    struct Case {
        const char* name;
        std::string bytes;
        Y4mStatus open;
        // Expected from readFrame even when opening failed. A refused header leaves the frame size
        // at zero, and readFrame then answers IoError.
        Y4mStatus frame;
    };
    // The sizes are chosen to reach separate checks. In "odd size" a 3 x 3 picture has 9 luma
    // bytes and two chroma planes of 2 x 2, as halves round up. "empty" gives BadSignature while
    // "no newline" gives BadHeader, because only a stream without a single byte counts as lacking
    // the signature at that point. "short frame" supplies 5 of the 6 bytes needed.
    const Case cases[] = {
        {"minimal", "YUV4MPEG2 W2 H2\nFRAME\n" + frame6, Y4mStatus::Ok, Y4mStatus::Ok},
        {"all fields",
         "YUV4MPEG2 W2 H2 F30000:1001 Ip A1:1 C420mpeg2 XCOLORRANGE=LIMITED\nFRAME Ixyz\n" + frame6,
         Y4mStatus::Ok, Y4mStatus::Ok},
        {"odd size", "YUV4MPEG2 W3 H3 C420\nFRAME\n" + std::string(9 + 4 + 4, 'y'), Y4mStatus::Ok,
         Y4mStatus::Ok},
        {"empty", "", Y4mStatus::BadSignature, Y4mStatus::IoError},
        {"other magic", "YUV4MPEG3 W2 H2\n", Y4mStatus::BadSignature, Y4mStatus::IoError},
        {"no newline", "YUV4MPEG2 W2 H2", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"no width", "YUV4MPEG2 H2\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"zero width", "YUV4MPEG2 W0 H2\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"negative height", "YUV4MPEG2 W2 H-2\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"huge width", "YUV4MPEG2 W100000 H2\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"overflowing width", "YUV4MPEG2 W99999999999999999999 H2\n", Y4mStatus::BadHeader,
         Y4mStatus::IoError},
        {"trailing junk in number", "YUV4MPEG2 W2x H2\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"zero rate", "YUV4MPEG2 W2 H2 F0:1\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"rate without colon", "YUV4MPEG2 W2 H2 F25\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"4:2:2", "YUV4MPEG2 W2 H2 C422\n", Y4mStatus::UnsupportedFormat, Y4mStatus::IoError},
        {"10 bits", "YUV4MPEG2 W2 H2 C420p10\n", Y4mStatus::UnsupportedFormat, Y4mStatus::IoError},
        {"monochrome", "YUV4MPEG2 W2 H2 Cmono\n", Y4mStatus::UnsupportedFormat, Y4mStatus::IoError},
        {"unknown tag", "YUV4MPEG2 W2 H2 Q5\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"double space", "YUV4MPEG2 W2  H2\n", Y4mStatus::BadHeader, Y4mStatus::IoError},
        {"overlong header", "YUV4MPEG2 W2 H2 X" + std::string(5000, 'a') + "\n", Y4mStatus::BadHeader,
         Y4mStatus::IoError},
        {"no frames", "YUV4MPEG2 W2 H2\n", Y4mStatus::Ok, Y4mStatus::EndOfStream},
        {"bad frame marker", "YUV4MPEG2 W2 H2\nFRAMX\n" + frame6, Y4mStatus::Ok, Y4mStatus::BadFrameHeader},
        {"glued frame marker", "YUV4MPEG2 W2 H2\nFRAMEX\n" + frame6, Y4mStatus::Ok,
         Y4mStatus::BadFrameHeader},
        {"frame marker without newline", "YUV4MPEG2 W2 H2\nFRAME", Y4mStatus::Ok, Y4mStatus::BadFrameHeader},
        {"short frame", "YUV4MPEG2 W2 H2\nFRAME\n" + frame6.substr(0, 5), Y4mStatus::Ok,
         Y4mStatus::TruncatedFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case keeps the state of one stream from influencing the next.
        Y4mReader r;
        EXPECT_EQ(r.openMemory(Bytes(c.bytes)), c.open);
        Picture p;
        EXPECT_EQ(r.readFrame(p), c.frame);
    }
    Y4mReader missing;
    EXPECT_EQ(missing.openFile(KV_TEST_DATA "/no-such-clip.y4m"), Y4mStatus::IoError);
}

TEST(StillImageTest, PngAndJpegGiveTheSamePicture) {
    Picture png, jpg;
    ASSERT_EQ(LoadStillImage(KV_TEST_DATA "/still.png", png), ImageStatus::Ok);
    ASSERT_EQ(LoadStillImage(KV_TEST_DATA "/still.jpg", jpg), ImageStatus::Ok);
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 48);
    ASSERT_EQ(jpg.width, 64);
    ASSERT_EQ(jpg.height, 48);
    long diff = 0;
    // The samples are promoted to int before the subtraction, so a negative difference is kept and
    // std::abs sees the true distance.
    for (size_t i = 0; i < png.y.size(); ++i) diff += std::abs(png.y[i] - jpg.y[i]);
    // JPEG is lossy, so the luma planes are compared by mean difference instead of byte for byte.
    // The division drops the remainder: with 64 x 48 = 3072 samples, the summed difference must
    // stay below 18432.
    EXPECT_LT(diff / static_cast<long>(png.y.size()), 6);
    StillSource still(png);
    Picture p;
    ASSERT_TRUE(still.next(p));
    // The second call shows that a still source does not run out after giving its picture once.
    ASSERT_TRUE(still.next(p));
    EXPECT_EQ(p, png);
}

TEST(StillImageTest, BadDataIsRefused) {
    Picture p;
    auto png = ReadFile(KV_TEST_DATA "/still.png");
    auto jpg = ReadFile(KV_TEST_DATA "/still.jpg");
    EXPECT_EQ(DecodeStillImage(Bytes("GIF89a......"), p), ImageStatus::UnknownFormat);
    EXPECT_EQ(DecodeStillImage({}, p), ImageStatus::UnknownFormat);
    // The cut keeps the leading bytes that identify the format, so the expected answer is Corrupt
    // and not UnknownFormat. The same holds for the JPEG below.
    EXPECT_EQ(DecodeStillImage(std::span(png).first(40), p), ImageStatus::Corrupt);
    EXPECT_EQ(DecodeStillImage(std::span(jpg).first(20), p), ImageStatus::Corrupt);
    EXPECT_EQ(LoadStillImage(KV_TEST_DATA "/missing.png", p), ImageStatus::IoError);
}

TEST(StillImageTest, StudioRangeColours) {
    struct Case {
        uint8_t r, g, b, y, u, v;
    };
    // Luma runs from 16 for black to 235 for white, not from 0 to 255. Greys have no colour
    // difference, so both chroma values sit at the midpoint, 128.
    const Case cases[] = {{0, 0, 0, 16, 128, 128},
                          {255, 255, 255, 235, 128, 128},
                          {255, 0, 0, 82, 90, 240},
                          {0, 255, 0, 145, 54, 34},
                          {0, 0, 255, 41, 240, 110}};
    for (const Case& c : cases) {
        // Four equal pixels fill a 2 x 2 picture, which has one sample in each chroma plane.
        // Combining equal pixels cannot shift the colour, so the table values apply directly.
        const std::vector<uint8_t> rgb = {c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b};
        Picture p;
        RgbToPicture(rgb, 2, 2, p);
        // The tolerance of 1 leaves room for rounding in the conversion. The casts make the
        // failure message print numbers, as uint8_t would be streamed as a character.
        EXPECT_NEAR(p.y[0], c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(p.u[0], c.u, 1);
        EXPECT_NEAR(p.v[0], c.v, 1);
    }
}

}  // namespace
}  // namespace platform::camera
