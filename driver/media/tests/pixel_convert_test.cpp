// Converters against plain scalar models, and against ffmpeg's own packing of the same bytes.
#include "driver/media/pixel_convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/random.h"
#include "testing/tools.h"

namespace driver::core {
namespace {

using Bytes = std::vector<BYTE>;
// Destinations are filled with this before a conversion, so a byte written outside the picture, or
// one left unwritten, shows up in the comparison.
constexpr BYTE kSentinel = 0xA5;

Bytes randomBytes(size_t n, uint32_t seed) {
    platform::base::Random15 rng(seed);
    Bytes b(n);
    for (auto& v : b) {
        v = static_cast<BYTE>(rng.next() & 0xFF);
    }
    return b;
}

// Models written from the layout rules, one byte at a time.
void modelYuy2ToPlanar(bool to420, int w, int h, const BYTE* src, int srcStride, BYTE* y, BYTE* u, BYTE* v,
                       int dstStride) {
    // Strides count pixels, not bytes: a packed row is 2 * srcStride bytes long, a luma row
    // dstStride, and a chroma row dstStride / 2.
    for (int r = 0; r < h; ++r) {
        const BYTE* s = src + r * 2 * srcStride;
        for (int x = 0; x < w; ++x) {
            y[r * dstStride + x] = s[2 * x];
        }
        // In 4:2:0 chroma is taken from even rows that have a row below them, and odd rows are
        // dropped, not averaged. With h = 5, rows 0 and 2 supply the two chroma rows; row 4 has no
        // partner and supplies none. With h = 1 no chroma is written.
        const bool carriesChroma = to420 ? (r % 2 == 0 && r + 1 < h) : true;
        if (!carriesChroma) {
            continue;
        }
        const int cr = to420 ? r / 2 : r;
        // Four packed bytes Y0 U Y1 V cover two pixels. An odd last column has no full pair: w = 7
        // gives seven luma samples but only three of each chroma.
        for (int j = 0; j < w / 2; ++j) {
            u[cr * (dstStride / 2) + j] = s[4 * j + 1];
            v[cr * (dstStride / 2) + j] = s[4 * j + 3];
        }
    }
}

void modelPlanarToYuy2(bool from420, int w, int h, const BYTE* y, const BYTE* u, const BYTE* v, int srcStride,
                       BYTE* dst, int dstStride) {
    // An odd 4:2:0 height rounds down, so the last luma row has no chroma row of its own.
    const int chromaRows = from420 ? h / 2 : h;
    for (int r = 0; r < h; ++r) {
        BYTE* d = dst + r * 2 * dstStride;
        int cr = from420 ? r / 2 : r;
        // The unpaired last row reuses the final chroma row: with h = 5, row 4 asks for chroma row
        // 2 and gets row 1. With h = 1 there are no chroma rows, cr becomes -1, and the test below
        // falls back to neutral.
        if (cr > chromaRows - 1) {
            cr = chromaRows - 1;
        }
        for (int x = 0; x < w; ++x) {
            d[2 * x] = y[r * srcStride + x];
            const int j = x / 2;
            // Neutral chroma stands where the planes have none: the unpaired last column of an odd
            // width, or a 4:2:0 picture one row high.
            BYTE c = 128;
            if (cr >= 0 && j < w / 2) {
                // Even pixels carry U and odd pixels V, both taken from the same pair index j.
                c = (x % 2 == 0 ? u : v)[cr * (srcStride / 2) + j];
            }
            d[2 * x + 1] = c;
        }
    }
}

struct Shape {
    int w;
    int h;
    int pad;  // stride - width
};

// The widths lie on, just above and just below multiples of 8, 16 and 32, and include 1. The
// heights include odd ones and 1. Together they cover leftover columns, an unpaired last row and
// empty chroma planes.
const Shape kShapes[] = {{1, 1, 0},  {2, 2, 0},  {7, 3, 1},   {8, 4, 0},  {9, 5, 3},   {16, 2, 0},
                         {17, 6, 7}, {31, 3, 0}, {32, 4, 16}, {33, 7, 1}, {641, 3, 5}, {64, 9, 0}};

TEST(PixelConvert, Yuy2ToPlanarMatchesModel) {
    for (const bool to420 : {true, false}) {
        for (const Shape& s : kShapes) {
            SCOPED_TRACE(testing::Message()
                         << (to420 ? "420 " : "422 ") << s.w << "x" << s.h << "+" << s.pad);
            const int srcStride = s.w + s.pad + 1;  // source and destination pitches differ
            const int dstStride = s.w + s.pad;
            const Bytes src = randomBytes(static_cast<size_t>(2 * srcStride * s.h), 7 + s.w);
            const int chromaRows = to420 ? s.h / 2 : s.h;
            const size_t ySize = static_cast<size_t>(dstStride * s.h);
            // The extra byte keeps the vector from being empty when there is no chroma, as for
            // 1x1, and serves as a guard just past the last chroma row in the other shapes.
            const size_t cSize = static_cast<size_t>((dstStride / 2) * chromaRows) + 1;
            Bytes y(ySize, kSentinel), u(cSize, kSentinel), v(cSize, kSentinel);
            // The model starts from copies of the sentinel-filled buffers, so comparing whole
            // vectors also checks the padding between rows.
            Bytes my(y), mu(u), mv(v);
            (to420 ? Yuy2ToPlanar420 : Yuy2ToPlanar422)(s.w, s.h, src.data(), srcStride, y.data(), u.data(),
                                                        v.data(), dstStride);
            modelYuy2ToPlanar(to420, s.w, s.h, src.data(), srcStride, my.data(), mu.data(), mv.data(),
                              dstStride);
            EXPECT_EQ(y, my);
            EXPECT_EQ(u, mu);
            EXPECT_EQ(v, mv);
        }
    }
}

TEST(PixelConvert, PlanarToYuy2MatchesModel) {
    for (const bool from420 : {true, false}) {
        for (const Shape& s : kShapes) {
            SCOPED_TRACE(testing::Message()
                         << (from420 ? "420 " : "422 ") << s.w << "x" << s.h << "+" << s.pad);
            const int srcStride = s.w + s.pad;
            const int dstStride = s.w + s.pad + 2;
            const int chromaRows = from420 ? s.h / 2 : s.h;
            const Bytes y = randomBytes(static_cast<size_t>(srcStride * s.h), 11 + s.w);
            // Exactly the chroma rows the picture has: reading one more would be caught by ASan.
            const Bytes u = randomBytes(static_cast<size_t>((srcStride / 2) * chromaRows), 13 + s.h);
            const Bytes v = randomBytes(static_cast<size_t>((srcStride / 2) * chromaRows), 17 + s.h);
            // Each output row has at least two pixels, or four bytes, of padding. Both buffers
            // begin with the sentinel there, so a write past the width makes them differ.
            Bytes out(static_cast<size_t>(2 * dstStride * s.h), kSentinel), model(out);
            PlanarToYuy2(s.w, s.h, y.data(), u.data(), v.data(), srcStride, from420, out.data(), dstStride);
            modelPlanarToYuy2(from420, s.w, s.h, y.data(), u.data(), v.data(), srcStride, model.data(),
                              dstStride);
            EXPECT_EQ(out, model);
        }
    }
}

TEST(PixelConvert, Yuy2To420AndBackKeepsLumaAndRepeatsEvenRowChroma) {
    const int w = 48, h = 6;
    const Bytes src = randomBytes(static_cast<size_t>(2 * w * h), 99);
    // Each 4:2:0 chroma plane is a quarter of the luma: 48 * 6 / 4 = 72 samples, or three rows of
    // 24.
    Bytes y(static_cast<size_t>(w * h)), u(static_cast<size_t>(w * h / 4)), v(u.size());
    Yuy2ToPlanar420(w, h, src.data(), w, y.data(), u.data(), v.data(), w);
    Bytes back(src.size());
    PlanarToYuy2(w, h, y.data(), u.data(), v.data(), w, true, back.data(), w);
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < 2 * w; ++x) {
            const int i = r * 2 * w + x;
            if (x % 2 == 0) {
                ASSERT_EQ(back[i], src[i]) << "Y at row " << r;
            } else {
                // r & ~1 gives the even row of the pair, so row 3 is compared with source row 2.
                // The chroma of odd source rows was lost on the way to 4:2:0 and cannot return.
                ASSERT_EQ(back[i], src[(r & ~1) * 2 * w + x]) << "chroma at row " << r;
            }
        }
    }
}

TEST(PixelConvert, AverageRowsRoundsUpAndStaysInsideTheRows) {
    for (const int w : {1, 7, 8, 9, 17, 320}) {
        const int rows = 3, srcPitch = w + 3, dstPitch = w + 1;
        // Two seeds make the rows differ, since averaging a buffer with itself would hide a
        // mistake. The source and destination pitches differ so that mixing them up shows.
        const Bytes a = randomBytes(static_cast<size_t>(srcPitch * rows), 5), b = randomBytes(a.size(), 6);
        Bytes d(static_cast<size_t>(dstPitch * rows), kSentinel);
        AverageRows(w, rows, a.data(), b.data(), srcPitch, d.data(), dstPitch);
        for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < dstPitch; ++x) {
                // Halves round up: 1 and 2 average to (1 + 2 + 1) >> 1 = 2. The sum is done in
                // int, so 255 and 255 cannot overflow a byte. Columns from w onwards must still
                // hold the sentinel.
                const BYTE expect =
                    x < w ? static_cast<BYTE>((a[r * srcPitch + x] + b[r * srcPitch + x] + 1) >> 1)
                          : kSentinel;
                ASSERT_EQ(d[r * dstPitch + x], expect) << "w " << w << " row " << r << " col " << x;
            }
        }
    }
}

// ffmpeg as an outside reader of the same bytes: its yuyv422 <-> yuv422p re-packing is lossless.
class PixelConvertFfmpeg : public testing::Test {
  protected:
    void SetUp() override {
        KV_NEED(kv::testing::HaveTool("ffmpeg")) << "ffmpeg not on PATH";
        dir_ = testing::TempDir();
    }

    static void write(const std::string& path, const Bytes& data) {
        // Binary mode matters: the samples can take any byte value, and text mode on Windows would
        // alter those that look like line ends.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    static Bytes read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        // The stream buffer iterator takes each byte as it is, without skipping white space. A
        // file that could not be opened gives an empty vector, which then fails the caller's
        // comparison.
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    // Writes the bytes to a file, has ffmpeg convert it and reads the result back. The tag names
    // the two files, so calls with different tags do not touch each other's. Raw video has no
    // header, so the format and size must be given on the command line and match the data.
    Bytes repack(const Bytes& in, const char* from, const char* to, int w, int h, const char* tag) {
        const std::string src = dir_ + "/kv_pc_" + tag + "_in.yuv";
        const std::string dst = dir_ + "/kv_pc_" + tag + "_out.yuv";
        write(src, in);
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt " +
                                std::string(from) + " -s " + std::to_string(w) + "x" + std::to_string(h) +
                                " -i " + src + " -f rawvideo -pix_fmt " + to + " " + dst;
        // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
        // void. It also lets the clean-up below run after a failed conversion.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        Bytes out = read(dst);
        std::remove(src.c_str());
        std::remove(dst.c_str());
        return out;
    }

    std::string dir_;
};

TEST_F(PixelConvertFfmpeg, PackedAndPlanar422AgreeWithFfmpeg) {
    const int w = 96, h = 34;
    const size_t n = static_cast<size_t>(w * h);
    // Planar 4:2:2 picture in ffmpeg's yuv422p order: Y, U, V.
    const Bytes planar = randomBytes(2 * n, 2024);
    const BYTE* y = planar.data();
    const BYTE* u = y + n;
    const BYTE* v = u + n / 2;

    Bytes ours(2 * n);
    // The stride equals the width, so there is no padding and the buffer has the same layout as
    // ffmpeg's raw file.
    PlanarToYuy2(w, h, y, u, v, w, false, ours.data(), w);
    EXPECT_EQ(ours, repack(planar, "yuv422p", "yuyv422", w, h, "p2y"));

    Bytes back(2 * n);
    // The three destination pointers lay the planes out in one buffer in Y, U, V order, so it can
    // be compared with ffmpeg's file directly.
    Yuy2ToPlanar422(w, h, ours.data(), w, back.data(), back.data() + n, back.data() + n + n / 2, w);
    EXPECT_EQ(back, repack(ours, "yuyv422", "yuv422p", w, h, "y2p"));
}

TEST_F(PixelConvertFfmpeg, I420FromYuy2KeepsFfmpegsLumaAndEvenChromaRows) {
    const int w = 64, h = 30;
    const size_t n = static_cast<size_t>(w * h);
    const Bytes yuy2 = randomBytes(2 * n, 77);
    const Bytes ref = repack(yuy2, "yuyv422", "yuv422p", w, h, "i420");
    // The loops below index into ref through raw pointers, so a short or missing result must stop
    // the test here.
    ASSERT_EQ(ref.size(), 2 * n);

    Bytes i420(n * 3 / 2);  // Y, U, V as the pin's I420 buffers hold them
    Yuy2ToPlanar420(w, h, yuy2.data(), w, i420.data(), i420.data() + n, i420.data() + n + n / 4, w);
    EXPECT_TRUE(std::equal(i420.begin(), i420.begin() + static_cast<ptrdiff_t>(n), ref.begin()));
    for (int plane = 0; plane < 2; ++plane) {
        // Plane sizes differ between the two layouts. With n = 1920 a chroma plane is 480 bytes in
        // I420 and 960 in the 4:2:2 reference, so V starts at n + 480 in one and n + 960 in the
        // other.
        const BYTE* ours = i420.data() + n + plane * n / 4;
        const BYTE* theirs = ref.data() + n + plane * n / 2;
        for (int r = 0; r < h / 2; ++r) {
            for (int j = 0; j < w / 2; ++j) {
                // Row r here is matched with row 2r of the reference: our chroma row 3 must equal
                // its row 6. Any averaging of row pairs would fail this check.
                ASSERT_EQ(ours[r * w / 2 + j], theirs[2 * r * w / 2 + j])
                    << "plane " << plane << " row " << r;
            }
        }
    }
}

}  // namespace
}  // namespace driver::core
