// Per-frame picture conversions at 640x480: YUY2 <-> planar and the chroma average.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/media/image_buffer.h"
#include "driver/media/pixel_convert.h"

namespace {

using namespace driver::core;

// Measures the conversions between packed and planar pictures, frame by frame, on buffers
// allocated before the timed loops. The first three benchmarks call the plain functions on byte
// vectors cut into planes by hand; the last two go through CImageBuffer. setBytes then turns the
// pass count into a byte rate, where the conversions to and from YUY2 by plain functions count the
// YUY2 side.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr size_t kLuma = static_cast<size_t>(kWidth) * kHeight;

// Repeatable filler. i * 31 alone would repeat after 256 bytes; the shift adds one for each 512,
// so v[0] is 0 and v[512] is 1.
std::vector<BYTE> pattern(size_t n) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 31 + (i >> 9));
    return v;
}

// Call it after the loop, when the number of passes is final.
void setBytes(benchmark::State& state, size_t perFrame) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perFrame));
}

void BM_Yuy2ToPlanar420(benchmark::State& state) {
    const auto src = pattern(2 * kLuma);
    // 4:2:0 takes 460800 bytes: 307200 of luma, then two chroma planes of 76800 at offsets 307200
    // and 384000.
    std::vector<BYTE> dst(kLuma * 3 / 2);
    for (auto _ : state) {
        Yuy2ToPlanar420(kWidth, kHeight, src.data(), kWidth, dst.data(), dst.data() + kLuma,
                        dst.data() + kLuma * 5 / 4, kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state, 2 * kLuma);
}
BENCHMARK(BM_Yuy2ToPlanar420);

void BM_Yuy2ToPlanar422(benchmark::State& state) {
    const auto src = pattern(2 * kLuma);
    // 4:2:2 keeps full chroma height, so each chroma plane has 153600 bytes, and the second starts
    // at 460800.
    std::vector<BYTE> dst(2 * kLuma);
    for (auto _ : state) {
        Yuy2ToPlanar422(kWidth, kHeight, src.data(), kWidth, dst.data(), dst.data() + kLuma,
                        dst.data() + kLuma * 3 / 2, kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state, 2 * kLuma);
}
BENCHMARK(BM_Yuy2ToPlanar422);

void BM_PlanarToYuy2(benchmark::State& state) {
    const bool from420 = state.range(0) != 0;
    const auto src = pattern(2 * kLuma);
    std::vector<BYTE> dst(2 * kLuma);
    const BYTE* u = src.data() + kLuma;
    // The second chroma plane follows the first, 76800 bytes on for 4:2:0 and 153600 for 4:2:2.
    // The source is sized for the larger case.
    const BYTE* v = u + (from420 ? kLuma / 4 : kLuma / 2);
    for (auto _ : state) {
        PlanarToYuy2(kWidth, kHeight, src.data(), u, v, kWidth, from420, dst.data(), kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state, 2 * kLuma);
}
BENCHMARK(BM_PlanarToYuy2)->Arg(1)->Arg(0)->ArgName("from420");

// The pipeline's last step: a 4:2:0 picture into a pin buffer, I420 (plane copy) or YUY2.
void BM_ConvertFromToPin(benchmark::State& state) {
    const bool yuy2 = state.range(0) != 0;
    CImageBuffer src;
    CImageBuffer::InitAllocate(&src, PixelPlanar420, kWidth, kHeight, kWidth);
    // 614400 bytes, exactly a YUY2 frame and more than the 460800 of I420.
    std::vector<BYTE> pin(2 * kLuma);
    CImageBuffer out;
    out.pixelType = yuy2 ? PixelYuy2 : PixelPlanar420;
    out.width = kWidth;
    out.height = kHeight;
    out.stride = kWidth;
    // Type, size and stride are filled in first, as the plane sizes depend on them; totalSize is
    // read after the loop.
    ComputePlaneSizes(&out);
    out.planeY = pin.data();
    // YUY2 is packed in one plane, so the chroma pointers are set for I420 alone.
    if (!yuy2) {
        out.planeU = pin.data() + kLuma;
        out.planeV = out.planeU + kLuma / 4;
    }
    out.singleBlock = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CImageBuffer::ConvertFrom(&out, &src));
    }
    // out is not released: its planes point into pin, which the vector frees.
    CImageBuffer::Release(&src);
    setBytes(state, static_cast<size_t>(out.totalSize));
}
BENCHMARK(BM_ConvertFromToPin)->Arg(0)->Arg(1)->ArgName("yuy2");

void BM_AverageChroma(benchmark::State& state) {
    CImageBuffer a, b, d;
    CImageBuffer::InitAllocate(&a, PixelPlanar420, kWidth, kHeight, kWidth);
    CImageBuffer::InitAllocate(&b, PixelPlanar420, kWidth, kHeight, kWidth);
    CImageBuffer::InitAllocate(&d, PixelPlanar420, kWidth, kHeight, kWidth);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CImageBuffer::AverageChroma(&d, &a, &b));
    }
    // Counts the two chroma planes of one picture, 2 * 76800 = 153600 bytes, and no luma.
    setBytes(state, kLuma / 2);
    CImageBuffer::Release(&a);
    CImageBuffer::Release(&b);
    CImageBuffer::Release(&d);
}
BENCHMARK(BM_AverageChroma);

}  // namespace
