// Judges the noise filter of a capture: usage denoise_psnr CLEAN.y4m FILTERED.y4m NOISY.y4m SKIP GAIN.
// CLEAN is the camera's rendering of the clean clip, NOISY of the clip with added noise and FILTERED of
// the same noisy clip with the filter on. After SKIP pictures of warm-up, exit 0 when the filtered
// pictures' luma PSNR against the clean ones is at least GAIN dB above the noisy pictures'.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/capture/tests/clip_reading.h"

namespace {

using platform::camera::Picture;
using tools::capture::checks::Psnr;
using tools::capture::checks::ReadClip;

double SquaredError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: denoise_psnr CLEAN.y4m FILTERED.y4m NOISY.y4m SKIP GAIN_DB\n");
        return 2;
    }
    std::vector<Picture> clean, filtered, noisy;
    if (!ReadClip("denoise_psnr", argv[1], clean) || !ReadClip("denoise_psnr", argv[2], filtered) ||
        !ReadClip("denoise_psnr", argv[3], noisy))
        return 2;
    const size_t skip = std::strtoul(argv[4], nullptr, 10);
    const double gain = std::strtod(argv[5], nullptr);
    const size_t n = std::min({clean.size(), filtered.size(), noisy.size()});
    if (n <= skip || clean[0].y.size() != filtered[0].y.size() || clean[0].y.size() != noisy[0].y.size()) {
        std::fprintf(stderr, "denoise_psnr: the clips differ in size or are too short\n");
        return 2;
    }
    double f = 0, o = 0, samples = 0;
    for (size_t k = skip; k < n; ++k) {
        f += SquaredError(filtered[k].y, clean[k].y);
        o += SquaredError(noisy[k].y, clean[k].y);
        samples += static_cast<double>(clean[k].y.size());
    }
    const double pf = Psnr(f / samples), po = Psnr(o / samples);
    std::printf(
        "denoise_psnr: %zu pictures after %zu of warm-up; luma PSNR filtered %.2f dB, noisy %.2f dB (%+.2f "
        "dB)\n",
        n - skip, skip, pf, po, pf - po);
    return pf >= po + gain ? 0 : 1;
}
