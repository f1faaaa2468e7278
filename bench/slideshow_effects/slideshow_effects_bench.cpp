// Slide-show effects per frame at 1280x720: the cross-fade through the surfaces and its row kernels, and
// FFmpeg's xfade fade on planar RGB with one filter thread, with the same graph without xfade so that
// its frame handling can be subtracted. Effect issues add their rows here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/slideshow_effects/bench_engine.h"
#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/surface_helpers.h"

#ifdef KV_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}
#endif

using namespace platform::ddraw;
using namespace slidora;

namespace {

// Measures a cross-fade at two depths, with an outside reference. AlphaBlendSurfaces is timed as a
// whole call on surfaces, while BM_CrossFadeRows runs one row kernel over plain buffers, which
// leaves surface handling out. Where libavfilter is available, RunFfmpeg pushes two fixed frames
// through a graph on every iteration and drains its sinks. Inputs are seeded noise, so each run
// works on the same bytes.
constexpr int kWidth = 1280, kHeight = 720;

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(g());
    return v;
}

// Fills a single row of 5120 noise bytes and copies it to all 720 rows, so the picture varies
// across but not down. Returns null when the engine or the surface cannot be made.
IDirectDrawSurface* surface(uint32_t seed) {
    const bool ready = EffectEngineReady();
    IDirectDrawSurface* s = nullptr;
    if (!ready || !CreateOffscreenSurface(&s, kWidth, kHeight, 32)) return nullptr;
    DDSURFACEDESC d;
    if (LockSurface(s, &d)) {
        const std::vector<uint8_t> px = noise(size_t(kWidth) * 4, seed);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch, px.data(), px.size());
        UnlockSurface(s);
    }
    return s;
}

void BM_AlphaBlendSurfaces1280x720x32(benchmark::State& state) {
    IDirectDrawSurface* a = surface(1);
    IDirectDrawSurface* b = surface(2);
    IDirectDrawSurface* out = surface(3);
    if (!a || !b || !out) return state.SkipWithError("no surfaces");
    tag_EffectRunDesc desc{};
    desc.dwTotal = 2000;
    DWORD e = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AlphaBlendSurfaces(desc, a, b, &out, e));
        // 37 and 2000 share no factor, so the elapsed time visits every value from 0 to 1999
        // before it repeats: 1998 is followed by 35. It never reaches dwTotal.
        e = (e + 37) % 2000;
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    ReleaseSurface(&a);
    ReleaseSurface(&b);
    ReleaseSurface(&out);
}
BENCHMARK(BM_AlphaBlendSurfaces1280x720x32)->Unit(benchmark::kMillisecond);

// k is null when the processor lacks the instruction set, and the row is then skipped. The tables
// are made once, before the loop, so only the row calls are timed.
void BM_CrossFadeRows(benchmark::State& state, const kernels::CrossFadeKernel* k) {
    if (!k) return state.SkipWithError("not on this processor");
    const std::vector<uint8_t> f = noise(size_t(kWidth) * kHeight * 4, 1), s = noise(f.size(), 2);
    std::vector<uint8_t> o(f.size());
    kernels::CrossFadeTables t;
    kernels::MakeCrossFadeTables(37, &t);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            // Rows are packed without padding, 1280 * 4 = 5120 bytes apart; row 2 starts at byte
            // 10240.
            const size_t at = size_t(y) * kWidth * 4;
            k->row(o.data() + at, f.data() + at, s.data() + at, kWidth, 4, t);
        }
        // Makes the compiler assume that memory is read here, so the kernel's writes count as
        // used.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(BM_CrossFadeRows, scalar, &kernels::ScalarCrossFade())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CrossFadeRows, sse2, &kernels::Sse2CrossFade())->Unit(benchmark::kMillisecond);
// Unlike the other two, this getter returns a pointer, which may be null.
BENCHMARK_CAPTURE(BM_CrossFadeRows, avx2, kernels::Avx2CrossFade())->Unit(benchmark::kMillisecond);

#ifdef KV_HAVE_AVFILTER
// Two planar RGB sources; with `fade` they meet in xfade, else each goes to a sink of its own.
void RunFfmpeg(benchmark::State& state, bool fade) {
    AVFilterGraph* graph = avfilter_graph_alloc();
    // Has to be set before filters are added to the graph, to keep the comparison on one thread.
    graph->nb_threads = 1;
    // Microsecond time stamps one apart keep every frame inside the longest fade xfade takes (60 s).
    const char* args =
        "video_size=1280x720:pix_fmt=gbrp:time_base=1/1000000:pixel_aspect=1/1:frame_rate=25/1";
    AVFilterContext *srcA = nullptr, *srcB = nullptr, *xfade = nullptr, *sinkA = nullptr, *sinkB = nullptr;
    bool ok =
        avfilter_graph_create_filter(&srcA, avfilter_get_by_name("buffer"), "a", args, nullptr, graph) >= 0 &&
        avfilter_graph_create_filter(&srcB, avfilter_get_by_name("buffer"), "b", args, nullptr, graph) >= 0 &&
        avfilter_graph_create_filter(&sinkA, avfilter_get_by_name("buffersink"), "oa", nullptr, nullptr,
                                     graph) >= 0;
    if (ok && fade) {
        // 60 s is 60,000,000 ticks of the microsecond time base, and each iteration uses one tick.
        ok = avfilter_graph_create_filter(&xfade, avfilter_get_by_name("xfade"), "x",
                                          "transition=fade:duration=60:offset=0", nullptr, graph) >= 0 &&
             avfilter_link(srcA, 0, xfade, 0) >= 0 && avfilter_link(srcB, 0, xfade, 1) >= 0 &&
             avfilter_link(xfade, 0, sinkA, 0) >= 0;
    } else if (ok) {
        // Without xfade the second source needs a sink of its own, since a graph with an
        // unconnected output cannot be configured. With xfade sinkB stays null, and the drain loop
        // tests for that.
        ok = avfilter_graph_create_filter(&sinkB, avfilter_get_by_name("buffersink"), "ob", nullptr, nullptr,
                                          graph) >= 0 &&
             avfilter_link(srcA, 0, sinkA, 0) >= 0 && avfilter_link(srcB, 0, sinkB, 0) >= 0;
    }
    // Configuration checks the links and formats, so it must follow all the linking.
    ok = ok && avfilter_graph_config(graph, nullptr) >= 0;
    if (!ok) {
        avfilter_graph_free(&graph);
        return state.SkipWithError("the FFmpeg graph could not be set up");
    }
    AVFrame* frames[2] = {av_frame_alloc(), av_frame_alloc()};
    for (int i = 0; i < 2; ++i) {
        // Format and size must be set before av_frame_get_buffer, which works out the planes from
        // them.
        frames[i]->format = AV_PIX_FMT_GBRP;
        frames[i]->width = kWidth;
        frames[i]->height = kHeight;
        (void)av_frame_get_buffer(frames[i], 0);
        // The same row goes into all three planes, so each frame is grey vertical stripes; seeds 7
        // and 8 make the two frames differ.
        const std::vector<uint8_t> row = noise(kWidth, 7 + i);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(frames[i]->data[p] + y * frames[i]->linesize[p], row.data(), kWidth);
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* got = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            // Takes a new reference to the pixels without copying them. The buffer source then
            // takes that reference over and resets in, which leaves it empty for the next turn.
            // The time stamp is set on in, so the kept frames are not changed.
            av_frame_ref(in, frames[i]);
            in->pts = pts;
            av_buffersrc_add_frame(i == 0 ? srcA : srcB, in);
        }
        // Both sources got the same time stamp, so the two frames belong to the same moment of the
        // fade.
        ++pts;
        while (av_buffersink_get_frame(sinkA, got) >= 0) av_frame_unref(got);
        // Sinks are emptied on every iteration so that frames do not pile up; each frame received
        // must be unreferenced to give its buffers back.
        if (sinkB)
            while (av_buffersink_get_frame(sinkB, got) >= 0) av_frame_unref(got);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    av_frame_free(&in);
    av_frame_free(&got);
    av_frame_free(&frames[0]);
    av_frame_free(&frames[1]);
    // Frees the filter contexts along with the graph, so sources and sinks need no call of their
    // own.
    avfilter_graph_free(&graph);
}

void BM_FfmpegXfadeFade1280x720(benchmark::State& state) {
    RunFfmpeg(state, true);
}
BENCHMARK(BM_FfmpegXfadeFade1280x720)->Unit(benchmark::kMillisecond);

void BM_FfmpegWithoutXfade1280x720(benchmark::State& state) {
    RunFfmpeg(state, false);
}
BENCHMARK(BM_FfmpegWithoutXfade1280x720)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
