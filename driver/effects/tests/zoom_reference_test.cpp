// Zoom scaler against an outside scaler on a real photograph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver/effects/zoom_scaler.h"
#include "platform/camera/still_image.h"
#include "testing/tools.h"

namespace driver::effects {
namespace {

// Scales one small grey picture with ZoomScaler and with an ffmpeg command and compares the two
// results pixel by pixel. The photograph's luma is loaded, its middle is averaged down to 320 x
// 240, and both scalers get that same capture as input. Gray carries the picture between these
// steps with no padding, so width is also the stride. The verdict rests on the mean absolute
// difference and its 99th percentile, away from the picture's edges.
struct Gray {
    int32_t width = 0, height = 0;
    std::vector<BYTE> pixels;
};

// A failed load gives a default Gray with width 0, which the test's check for at least 640 columns
// turns into a failure before a pixel is read.
Gray LoadPhotoLuma() {
    platform::camera::Picture p;
    const std::string path = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
    if (platform::camera::LoadStillImage(path, p) != platform::camera::ImageStatus::Ok) {
        return {};
    }
    return {p.width, p.height, p.y};
}

// The 320 x 240 capture of the pre-scaled 640 x 480 mode: the photograph's middle, averaged 2 x 2.
Gray Capture320(const Gray& photo) {
    Gray g{320, 240, std::vector<BYTE>(320 * 240)};
    // Centres the 640 x 480 crop: a 648 x 488 photograph gives offsets 4 and 4.
    const int32_t ox = (photo.width - 640) / 2;
    const int32_t oy = (photo.height - 480) / 2;
    for (int32_t y = 0; y < 240; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            // Starting at 2, half the divisor, makes the division by 4 round to nearest: 10, 11,
            // 11, 11 sum to 45 and give 11, not 10.
            int32_t sum = 2;
            for (int32_t j = 0; j < 4; ++j) {
                sum +=
                    photo.pixels[static_cast<size_t>(oy + 2 * y + j / 2) * photo.width + ox + 2 * x + j % 2];
            }
            g.pixels[static_cast<size_t>(y) * 320 + x] = static_cast<BYTE>(sum / 4);
        }
    }
    return g;
}

// Runs the outside scaler on a raw grey picture; empty when it is not installed.
std::vector<BYTE> OutsideScale(const Gray& in, int32_t w, int32_t h, const std::string& flags) {
    const std::string dir = ::testing::TempDir();
    const std::string src = dir + "zoom_ref_in.raw";
    const std::string dst = dir + "zoom_ref_out.raw";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the command reads them.
    std::ofstream(src, std::ios::binary)
        .write(reinterpret_cast<const char*>(in.pixels.data()), in.pixels.size());
    const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt gray -s " + std::to_string(in.width) +
                            "x" + std::to_string(in.height) + " -i " + src +
                            " -vf scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=" + flags +
                            " -f rawvideo -pix_fmt gray " + dst + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    std::ifstream file(dst, std::ios::binary);
    std::vector<BYTE> out(static_cast<size_t>(w) * h);
    file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    std::remove(src.c_str());
    std::remove(dst.c_str());
    // A short output file counts as no result, so a partly filled picture is not compared.
    return file.gcount() == static_cast<std::streamsize>(out.size()) ? out : std::vector<BYTE>{};
}

TEST(ZoomReferenceTest, UpScaleOfAPhotographMatchesAnOutsideScaler) {
    const Gray photo = LoadPhotoLuma();
    ASSERT_GE(photo.width, 640);
    const Gray capture = Capture320(photo);
    struct Case {
        int32_t width, height;
    };
    // The pre-scaled output sizes; the fixed point loses up to one step against the rounded outside filter.
    for (const Case& c : {Case{640, 480}, Case{352, 288}}) {
        const std::vector<BYTE> reference = OutsideScale(capture, c.width, c.height, "bilinear+accurate_rnd");
        KV_NEED(!reference.empty()) << "no outside scaler";
        ZoomScaler z;
        ASSERT_EQ(z.SetSource(320, 240, 320, 3), 0);
        ASSERT_EQ(z.SetDestination(c.width, c.height, 3), 0);
        ASSERT_EQ(z.SetGeometry(kZoomLinear, 1.0f, 0, 0), 0);
        std::vector<BYTE> ours(static_cast<size_t>(c.width) * c.height);
        z.ScalePlane(capture.pixels.data(), ours.data(), c.width, true);
        std::vector<int32_t> histogram(256);
        double sum = 0;
        int64_t count = 0;
        for (int32_t y = 4; y < c.height - 4; ++y) {  // the edges are filtered differently
            for (int32_t x = 4; x < 16 * (c.width / 16) - 4; ++x) {
                const size_t i = static_cast<size_t>(y) * c.width + x;
                const int32_t d = std::abs(ours[i] - reference[i]);
                sum += d;
                ++histogram[d];
                ++count;
            }
        }
        // Walks up the histogram until the running total reaches 99 % of the compared pixels, so
        // p99 is the smallest difference that covers them. For 352 x 288 that is 95356 of 344 *
        // 280 = 96320 pixels.
        int32_t p99 = 0;
        for (int64_t seen = 0; p99 < 256 && (seen += histogram[p99]) < count * 99 / 100;) {
            ++p99;
        }
        EXPECT_LE(sum / count, 1.2) << c.width;
        EXPECT_LE(p99, 3) << c.width;
    }
}

}  // namespace
}  // namespace driver::effects
