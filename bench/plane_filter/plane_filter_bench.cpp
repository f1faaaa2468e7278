// Cost of the plane temporal filter per 640x480 picture (estimation, compensation, weights, blend) and of
// its kernels, beside FFmpeg's hqdn3d and atadenoise on the same noisy clip, one thread each. Every
// program also reports its luma PSNR against the clean clip (counter psnr_db; the noisy clip's own is
// noisy_db), after 16 pictures of warm-up.
//
// Figures of one run (release build, one thread, on a shared 8-core 2.1 GHz machine under a load
// average of 15, so times are rough; the clip is 48 pictures, Gaussian noise sigma 6, noisy 32.56 dB):
//   plane filter, automatic strength (70)   1.5 ms per picture   34.76 dB (+2.20)   0 allocations
//   plane filter, strength 40               1.5 ms per picture   33.68 dB (+1.12)
//   FFmpeg hqdn3d (defaults)                1.8 ms per picture   33.45 dB (+0.89)
//   FFmpeg atadenoise (defaults)            1.5 ms per picture   32.61 dB (+0.05)
//   kernels over one luma plane: cell blend 44 us (scalar 393 us), quarter-sample blocks 65 us (508 us)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "driver/interp/plane_filter_kernels.h"
#include "driver/interp/plane_temporal_filter.h"
#include "driver/media/effect_properties.h"
#include "driver/media/frame_list.h"
#include "platform/camera/still_image.h"
#include "platform/kernel/pool.h"

#ifdef KV_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}
#endif

namespace {

using driver::core::CImageBuffer;
using driver::core::FrameList;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 48;
constexpr int kWarmUp = 16;
constexpr double kSigma = 6.0;  // Gaussian noise added to every sample of every picture

struct Planes {
    std::vector<uint8_t> y, u, v;
};

// A slow pan across the test photograph (1 pixel right, half a pixel down per picture, mirrored at
// its edges), clean and with noise.
struct Clip {
    std::vector<Planes> clean, noisy;
    Clip() {
        platform::camera::Picture photo;
        if (platform::camera::LoadStillImage(KV_FILTER_PHOTO, photo) != platform::camera::ImageStatus::Ok) {
            photo.resize(64, 64);
        }
        const auto mirror = [](int c, int n) {
            c %= 2 * n;
            if (c < 0) c += 2 * n;
            return c < n ? c : 2 * n - 1 - c;
        };
        std::mt19937 gen(2026);
        std::normal_distribution<double> noise(0.0, kSigma);
        const auto add = [&](uint8_t v) {
            return static_cast<uint8_t>(std::clamp<long>(std::lround(v + noise(gen)), 0, 255));
        };
        for (int k = 0; k < kFrames; ++k) {
            Planes c;
            c.y.resize(size_t(kWidth) * kHeight);
            c.u.resize(size_t(kWidth / 2) * (kHeight / 2));
            c.v.resize(c.u.size());
            for (int r = 0; r < kHeight; ++r) {
                for (int x = 0; x < kWidth; ++x) {
                    c.y[size_t(r) * kWidth + x] =
                        photo.y[size_t(mirror(r + k / 2, photo.height)) * photo.width +
                                mirror(x + k, photo.width)];
                }
            }
            for (int r = 0; r < kHeight / 2; ++r) {
                for (int x = 0; x < kWidth / 2; ++x) {
                    const size_t s = size_t(mirror(r + k / 4, photo.chromaHeight())) * photo.chromaWidth() +
                                     mirror(x + k / 2, photo.chromaWidth());
                    c.u[size_t(r) * (kWidth / 2) + x] = photo.u[s];
                    c.v[size_t(r) * (kWidth / 2) + x] = photo.v[s];
                }
            }
            Planes n = c;
            for (auto* plane : {&n.y, &n.u, &n.v}) {
                for (uint8_t& b : *plane) b = add(b);
            }
            clean.push_back(std::move(c));
            noisy.push_back(std::move(n));
        }
    }
};

const Clip& TheClip() {
    static const Clip clip;
    return clip;
}

double SquaredError(const uint8_t* a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    return sum;
}

double Psnr(double squared, double samples) {
    return squared <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

double NoisyPsnr() {
    const Clip& clip = TheClip();
    double e = 0;
    for (int k = kWarmUp; k < kFrames; ++k) e += SquaredError(clip.noisy[k].y.data(), clip.clean[k].y);
    return Psnr(e, double(kFrames - kWarmUp) * kWidth * kHeight);
}

CImageBuffer Wrap(Planes& p, int k) {
    CImageBuffer b;
    b.pixelType = driver::core::PixelPlanar420;
    b.width = kWidth;
    b.height = kHeight;
    b.stride = kWidth;
    b.planeY = p.y.data();
    b.planeU = p.u.data();
    b.planeV = p.v.data();
    b.singleBlock = false;
    b.time = int64_t{k} * 333'333;
    driver::core::ComputePlaneSizes(&b);
    return b;
}

// The filter as the effects module runs it with the enhancement on; `strength` -1 is automatic.
void BM_PlaneFilterPicture640x480(benchmark::State& state) {
    const int32_t strength = static_cast<int32_t>(state.range(0));
    driver::interp::CPlaneTemporalFilter* f = driver::interp::CreatePlaneTemporalFilter();
    (void)f->SetFormat({driver::core::PixelPlanar420, kWidth, kHeight, kWidth, 30, 1, 0});
    driver::core::PlaneFilterSwitch on{1, {}, strength};
    (void)f->SetProperty(driver::core::kIdPlaneFilterSwitch, &on);
    const int32_t level[2] = {90, 300};  // a mid-grey scene: automatic strength 70
    (void)f->SetProperty(driver::core::kIdPlaneFilterFrameInfo, const_cast<int32_t*>(level));
    Clip clip = TheClip();
    std::vector<CImageBuffer> pictures;
    for (int k = 0; k < kFrames; ++k) pictures.push_back(Wrap(clip.noisy[k], k));
    CImageBuffer out{};
    (void)CImageBuffer::InitAllocate(&out, driver::core::PixelPlanar420, kWidth, kHeight, kWidth);
    FrameList list{};
    list.count = 2;
    const auto run = [&](int k) {
        list.images[0] = &pictures[k];
        list.images[1] = &pictures[(k + kFrames - 1) % kFrames];
        (void)f->Begin(list);
        (void)f->Process(list, out);
    };
    // Quality over one pass of the clip from a fresh start.
    double e = 0;
    for (int k = 0; k < kFrames; ++k) {
        run(k);
        if (k >= kWarmUp) e += SquaredError(out.planeY, clip.clean[k].y);
    }
    const double psnr = Psnr(e, double(kFrames - kWarmUp) * kWidth * kHeight);
    platform::kernel::PoolStats::resetAllocationCounter();
    int k = 0;
    for (auto _ : state) {
        run(k);
        k = (k + 1) % kFrames;
        benchmark::DoNotOptimize(out.planeY[kWidth * kHeight / 2]);
    }
    state.counters["psnr_db"] = psnr;
    state.counters["noisy_db"] = NoisyPsnr();
    state.counters["allocations"] = double(platform::kernel::PoolStats::allocationsSinceReset());
    (void)CImageBuffer::Release(&out);
    (void)f->DeleteThis(driver::core::kDeleteFreeMemory);
}
BENCHMARK(BM_PlaneFilterPicture640x480)->Arg(-1)->Arg(40)->Unit(benchmark::kMillisecond);

// Kernel families, SSE2 beside the scalar twin, over one 640x480 luma plane.
template <bool Simd>
void BM_CellBlend640x480(benchmark::State& state) {
    const Clip& clip = TheClip();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    std::vector<int32_t> weights(kWidth / 4, 150);
    for (auto _ : state) {
        for (int r = 0; r < kHeight; ++r) {
            const size_t o = size_t(r) * kWidth;
            (Simd ? driver::interp::BlendCellRowSse2 : driver::interp::BlendCellRowScalar)(
                clip.noisy[1].y.data() + o, clip.noisy[0].y.data() + o, out.data() + o, weights.data(),
                kWidth / 4, 4, 0);
        }
        benchmark::DoNotOptimize(out[1000]);
    }
}
BENCHMARK(BM_CellBlend640x480<true>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellBlend640x480<false>)->Unit(benchmark::kMicrosecond);

template <bool Simd>
void BM_QuarterPelBlocks640x480(benchmark::State& state) {
    const Clip& clip = TheClip();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        for (int i = 0; i + 1 < kHeight / 8; ++i) {
            for (int j = 0; j + 1 < kWidth / 8; ++j) {
                const size_t o = size_t(8 * i) * kWidth + 8 * j;
                (Simd ? driver::interp::QuarterPelBlockSse2 : driver::interp::QuarterPelBlockScalar)(
                    clip.noisy[0].y.data() + o, kWidth, (i + j) & 15, out.data() + o, kWidth);
            }
        }
        benchmark::DoNotOptimize(out[1000]);
    }
}
BENCHMARK(BM_QuarterPelBlocks640x480<true>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuarterPelBlocks640x480<false>)->Unit(benchmark::kMicrosecond);

#ifdef KV_HAVE_AVFILTER
// One picture into an FFmpeg denoiser on one thread; the PSNR is taken over one pass of the clip, each
// output matched to its input by its time stamp (atadenoise answers a few pictures late).
void RunFfmpegDenoiser(benchmark::State& state, const char* name, const char* args) {
    const Clip& clip = TheClip();
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;
    AVFilterContext *source = nullptr, *sink = nullptr, *filter = nullptr;
    const char* src = "video_size=640x480:pix_fmt=yuv420p:time_base=1/30:pixel_aspect=1/1";
    const bool ok =
        avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", src, nullptr, graph) >=
            0 &&
        avfilter_graph_create_filter(&filter, avfilter_get_by_name(name), "dn", args, nullptr, graph) >= 0 &&
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph) >= 0 &&
        avfilter_link(source, 0, filter, 0) >= 0 && avfilter_link(filter, 0, sink, 0) >= 0 &&
        avfilter_graph_config(graph, nullptr) >= 0;
    if (!ok) {
        state.SkipWithError("the FFmpeg filter could not be set up");
        avfilter_graph_free(&graph);
        return;
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* got = av_frame_alloc();
    int64_t pts = 0;
    double e = 0;
    int64_t judged = 0;
    bool measuring = true;
    const auto push = [&] {
        const int k = static_cast<int>(pts % kFrames);
        in->format = AV_PIX_FMT_YUV420P;
        in->width = kWidth;
        in->height = kHeight;
        in->pts = pts++;
        (void)av_frame_get_buffer(in, 0);
        const Planes& p = clip.noisy[k];
        for (int r = 0; r < kHeight; ++r)
            std::memcpy(in->data[0] + r * in->linesize[0], &p.y[size_t(r) * kWidth], kWidth);
        for (int r = 0; r < kHeight / 2; ++r) {
            std::memcpy(in->data[1] + r * in->linesize[1], &p.u[size_t(r) * (kWidth / 2)], kWidth / 2);
            std::memcpy(in->data[2] + r * in->linesize[2], &p.v[size_t(r) * (kWidth / 2)], kWidth / 2);
        }
        if (av_buffersrc_add_frame(source, in) < 0) {
            av_frame_unref(in);
            return;
        }
        while (av_buffersink_get_frame(sink, got) >= 0) {
            const int64_t j = got->pts;
            if (measuring && j >= kWarmUp && j < kFrames) {
                for (int r = 0; r < kHeight; ++r) {
                    const uint8_t* row = got->data[0] + r * got->linesize[0];
                    const uint8_t* ref = &clip.clean[j].y[size_t(r) * kWidth];
                    for (int x = 0; x < kWidth; ++x) {
                        const double d = double(row[x]) - ref[x];
                        e += d * d;
                    }
                }
                ++judged;
            }
            av_frame_unref(got);
        }
    };
    for (int k = 0; k < kFrames + 8; ++k) push();  // one pass, and the window of a late filter
    measuring = false;
    for (auto _ : state) push();
    state.counters["psnr_db"] = judged > 0 ? Psnr(e, double(judged) * kWidth * kHeight) : 0.0;
    state.counters["noisy_db"] = NoisyPsnr();
    av_frame_free(&in);
    av_frame_free(&got);
    avfilter_graph_free(&graph);
}

void BM_Hqdn3dPicture640x480(benchmark::State& state) {
    RunFfmpegDenoiser(state, "hqdn3d", nullptr);
}
BENCHMARK(BM_Hqdn3dPicture640x480)->Unit(benchmark::kMillisecond);

void BM_AtadenoisePicture640x480(benchmark::State& state) {
    RunFfmpegDenoiser(state, "atadenoise", nullptr);
}
BENCHMARK(BM_AtadenoisePicture640x480)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
