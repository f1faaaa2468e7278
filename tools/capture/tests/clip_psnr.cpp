// Judges the pictures a rate-up capture made between camera frames against the frames the camera
// never filmed: usage clip_psnr FULL.y4m CAPTURED.y4m. FULL holds the camera's rendering of every
// frame; CAPTURED was made from its even frames only. Each captured picture that lies between two copies of
// consecutive even frames is compared with the odd frame they enclose, beside repeating the earlier copy and
// blending the two. Exit 0 when the in-between pictures beat repetition and at least match the blend (luma
// PSNR).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/capture/tests/clip_reading.h"

namespace {

using platform::camera::Picture;
using tools::capture::checks::Psnr;
using tools::capture::checks::ReadClip;

double MeanSquaredError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum / static_cast<double>(a.size());
}

std::vector<uint8_t> Blend(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
    return r;
}

// Index of the even frame of `full` that `p` copies, or -1 when none is close enough.
int CopiedEvenFrame(const std::vector<Picture>& full, const Picture& p) {
    constexpr double kCopyPsnr = 38.0;  // the camera's transport may round a little
    int best = -1;
    double bestPsnr = 0;
    for (size_t k = 0; k < full.size(); k += 2) {
        const double q = Psnr(MeanSquaredError(full[k].y, p.y));
        if (q > bestPsnr) {
            bestPsnr = q;
            best = static_cast<int>(k);
        }
    }
    return bestPsnr >= kCopyPsnr ? best : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: clip_psnr FULL.y4m CAPTURED.y4m\n");
        return 2;
    }
    std::vector<Picture> full, captured;
    if (!ReadClip("clip_psnr", argv[1], full) || !ReadClip("clip_psnr", argv[2], captured)) return 2;
    if (full.empty() || captured.empty() || full[0].width != captured[0].width ||
        full[0].height != captured[0].height) {
        std::fprintf(stderr, "clip_psnr: the clips differ in size or are empty\n");
        return 2;
    }
    std::vector<int> copies(captured.size());
    for (size_t i = 0; i < captured.size(); ++i) copies[i] = CopiedEvenFrame(full, captured[i]);

    double interpolated = 0, repeated = 0, blended = 0;
    int count = 0;
    for (size_t i = 1; i + 1 < captured.size(); ++i) {
        const int before = copies[i - 1];
        const int after = copies[i + 1];
        if (before < 0 || after != before + 2 || copies[i] >= 0) continue;
        const Picture& original = full[static_cast<size_t>(before) + 1];
        interpolated += MeanSquaredError(captured[i].y, original.y);
        repeated += MeanSquaredError(captured[i - 1].y, original.y);
        blended += MeanSquaredError(Blend(captured[i - 1].y, captured[i + 1].y), original.y);
        ++count;
    }
    if (count == 0) {
        std::fprintf(stderr, "clip_psnr: no picture between two camera frames found\n");
        return 1;
    }
    const double pi = Psnr(interpolated / count), pr = Psnr(repeated / count), pb = Psnr(blended / count);
    std::printf(
        "clip_psnr: %d in-between pictures; luma PSNR interpolated %.2f dB, repeated %.2f dB, blended %.2f "
        "dB\n",
        count, pi, pr, pb);
    return pi > pr && pi >= pb ? 0 : 1;
}
