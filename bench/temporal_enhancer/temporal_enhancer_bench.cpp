// Cost of one camera frame in the 30 to 60 fps mode at 640x480 (motion estimation and the one
// interpolated output), beside FFmpeg's minterpolate (mi_mode=mci) on the same clip, one thread each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/core/camera_state.h"
#include "driver/core/frame_pipeline.h"
#include "driver/effects/digital_zoom.h"
#include "driver/effects/webcam_module.h"
#include "driver/interp/temporal_enhancer.h"
#include "driver/media/effect_properties.h"
#include "driver/media/frame_list.h"
#include "platform/camera/still_image.h"

#ifdef KV_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}
#endif

namespace {

using driver::core::CImageBuffer;
using driver::core::FrameList;

// Measures what one camera frame costs when 30 fps video is raised to 60, in three ways: the
// enhancer alone, the whole driver chain around it, and FFmpeg's minterpolate filter. The three
// share one synthetic clip of 32 frames, made on first use and cycled through. The enhancer reads
// the clip's planes in place, the chain gets half-size raw copies prepared beforehand, and the
// filter gets a fresh copy of each picture inside the timed region. Two of them run three untimed
// frames first, so that start-up is not measured.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 32;

// A pan across the test photograph, mirrored at its edges, 3 pixels right and 2 down per frame.
struct Clip {
    // One entry per frame: 640 * 480 = 307,200 luma bytes, and 320 * 240 = 76,800 bytes for each
    // chroma plane.
    std::vector<std::vector<uint8_t>> y, u, v;
    Clip() {
        platform::camera::Picture photo;
        if (platform::camera::LoadStillImage(KV_ENHANCER_PHOTO, photo) != platform::camera::ImageStatus::Ok) {
            // Without the photograph the clip is still built, from a 64x64 picture repeated by
            // mirroring, so the benchmarks can run.
            photo.resize(64, 64);
        }
        // Reflects any coordinate into 0 to n - 1 with a period of 2n, repeating the edge sample.
        // For n = 4, 4 gives 3, 7 gives 0 and 9 gives 1, while -1 first becomes 7 and then gives
        // 0. The middle line is needed because % keeps the sign of a negative number.
        const auto mirror = [](int c, int n) {
            c %= 2 * n;
            if (c < 0) c += 2 * n;
            return c < n ? c : 2 * n - 1 - c;
        };
        for (int k = 0; k < kFrames; ++k) {
            y.emplace_back(size_t(kWidth) * kHeight);
            u.emplace_back(size_t(kWidth / 2) * (kHeight / 2));
            v.emplace_back(u.back().size());
            for (int r = 0; r < kHeight; ++r) {
                for (int c = 0; c < kWidth; ++c) {
                    y[k][size_t(r) * kWidth + c] =
                        photo.y[size_t(mirror(r + 2 * k, photo.height)) * photo.width +
                                mirror(c + 3 * k, photo.width)];
                }
            }
            for (int r = 0; r < kHeight / 2; ++r) {
                for (int c = 0; c < kWidth / 2; ++c) {
                    // Chroma has half the resolution, so it moves by k rows and 3k / 2 columns.
                    // Integer division drops the half step in odd frames: frame 3 moves 4 columns,
                    // not 4.5.
                    const size_t s = size_t(mirror(r + k, photo.chromaHeight())) * photo.chromaWidth() +
                                     mirror(c + (3 * k) / 2, photo.chromaWidth());
                    u[k][size_t(r) * (kWidth / 2) + c] = photo.u[s];
                    v[k][size_t(r) * (kWidth / 2) + c] = photo.v[s];
                }
            }
        }
    }
};

const Clip& TheClip() {
    static const Clip clip;
    return clip;
}

// Describes frame k of the shared clip without copying it. The const_cast is there because the
// plane pointers are not const; the samples must still be treated as read-only, since later
// iterations and the other benchmarks read them. The planes belong to the clip, so the result must
// not be released.
CImageBuffer Wrap(int k) {
    Clip& clip = const_cast<Clip&>(TheClip());
    CImageBuffer p;
    p.pixelType = driver::core::PixelPlanar420;
    p.width = kWidth;
    p.height = kHeight;
    p.stride = kWidth;
    p.planeY = clip.y[k].data();
    p.planeU = clip.u[k].data();
    p.planeV = clip.v[k].data();
    // The three planes are separate vectors, not one allocation.
    p.singleBlock = false;
    // In units of 100 ns this is one thirtieth of a second per frame: frame 3 gets 999,999.
    p.time = int64_t{k} * 333'333;
    driver::core::ComputePlaneSizes(&p);
    return p;
}

void BM_EnhancerFrame640x480(benchmark::State& state) {
    driver::interp::CTemporalEnhancer* e = driver::interp::CreateTemporalEnhancer();
    const driver::core::VideoFormat format{driver::core::PixelPlanar420, kWidth, kHeight, kWidth, 30, 1, 0};
    (void)e->SetFormat(format);
    // As the effects module configures it for twice the camera's rate.
    (void)e->SetProperty(driver::core::kEnhancerUnlockId,
                         reinterpret_cast<void*>(static_cast<uintptr_t>(driver::core::kEnhancerUnlockValue)));
    uint8_t off = 0;
    (void)e->SetProperty(driver::core::kIdBorderDetection, &off);
    driver::core::RateSettings rate{0, 2, 0};
    (void)e->SetProperty(driver::core::kIdRateSettings, &rate);
    CImageBuffer out{};
    (void)CImageBuffer::InitAllocate(&out, driver::core::PixelPlanar420, kWidth, kHeight, kWidth);
    // Filled completely before the list takes addresses into it; a later push_back could move the
    // elements and leave those pointers dangling.
    std::vector<CImageBuffer> pictures;
    for (int k = 0; k < kFrames; ++k) pictures.push_back(Wrap(k));
    FrameList list{};
    list.count = 2;
    int k = 0;
    // Slot 0 gets the current picture and slot 1 the one before it. Adding kFrames - 1 avoids a
    // negative index: for k = 0 the older picture is 31. At that wrap the content jumps by 31
    // steps instead of moving by one.
    const auto step = [&] {
        k = (k + 1) % kFrames;
        list.images[0] = &pictures[k];
        list.images[1] = &pictures[(k + kFrames - 1) % kFrames];
    };
    for (int warm = 0; warm < 3; ++warm) {
        step();
        (void)e->Begin(list);
        // Takes outputs until the enhancer is drained, and also stops on any other result, so a
        // failing call cannot loop forever.
        while (!e->IsDrained() && e->Process(list, out) == driver::core::kResultDone) {
        }
    }
    // Remembered so that the counter below leaves out the pictures made during the warm-up.
    const int64_t interpolatedBefore = e->OutputStats().interpolated;
    for (auto _ : state) {
        step();
        (void)e->Begin(list);
        state.PauseTiming();  // the first output copies the older picture: not part of the figure
        (void)e->Process(list, out);
        state.ResumeTiming();
        (void)e->Process(list, out);
        // Reads the first luma sample of row 240, so that the output counts as used.
        benchmark::DoNotOptimize(out.planeY[kWidth * kHeight / 2]);
    }
    // A total over the timed loop. Set against the iteration count, it shows whether each frame
    // really gave an interpolated picture.
    state.counters["interpolated"] =
        benchmark::Counter(static_cast<double>(e->OutputStats().interpolated - interpolatedBefore));
    (void)CImageBuffer::Release(&out);
    (void)e->DeleteThis(driver::core::kDeleteFreeMemory);
}
BENCHMARK(BM_EnhancerFrame640x480)->Unit(benchmark::kMillisecond);

// The whole per-frame chain as the pin's work item runs it for 640x480 at 60 fps: a raw 320x240
// camera frame copied in, the effects module (the zoom up-scales, the enhancer estimates and makes the
// in-between picture), both outputs converted into the pin's I420 buffers. Real time is 33.3 ms.
void BM_EnhancedChain640x480(benchmark::State& state) {
    using namespace driver::core;
    for (WebcamChild child : {WebcamChild::Zoom, WebcamChild::SplitZoom, WebcamChild::BackgroundZoom}) {
        SetWebcamChildFactory(child, driver::effects::CreateDigitalZoom);
    }
    // The lambda adapts the signature: the factory type passes a CFileStore, which
    // CreateTemporalEnhancer does not take.
    SetWebcamChildFactory(WebcamChild::TemporalEnhancer, [](CFileStore*) -> CVideoComponent* {
        return driver::interp::CreateTemporalEnhancer();
    });
    constexpr int kCamW = kWidth / 2;
    constexpr int kCamH = kHeight / 2;
    auto camera = std::make_unique<CameraState>();
    // Count 1 with limit 1 makes the semaphore a lock that starts out free.
    KeInitializeSemaphore(&camera->cameraLock, 1, 1);
    (void)FrameList::Allocate(&camera->inputFrames, 2, kCamW, kCamH, kCamW, PixelPlanar420);
    (void)CImageBuffer::InitAllocate(&camera->outputImage, PixelPlanar420, kWidth, kHeight, kWidth);
    camera->width = kWidth;
    camera->height = kHeight;
    camera->subtypeCode = kSubtypeOther;
    camera->cameraMode.cameraSizeIndex = 2;
    // The camera delivers 320x240 while the state's own size above is 640x480, so the chain has to
    // scale up.
    camera->cameraMode.cameraWidth = kCamW;
    camera->cameraMode.cameraHeight = kCamH;
    camera->cameraMode.extraOutputs = 1;
    CWebcamModule* module = CreateWebcamModule(2);
    camera->module = module;
    // The request is 60 fps at 640x480, the format below 30 fps at 320x240. The gap between them
    // is the work being measured: twice the size and twice the rate.
    CaptureMode mode{60, kWidth, kHeight};
    (void)module->SetProperty(kIdRequestedMode, &mode);
    VideoFormat format{PixelPlanar420, kCamW, kCamH, kCamW, 30, 1, 0};
    (void)module->SetFormatWithOutput(format);
    // A zoom factor of 1 adds no magnification beyond the step from 320x240 to 640x480.
    ZoomSettings zoom{0, 1.0f, 0, 0, 0};
    (void)module->SetProperty(kIdZoom, &zoom);
    // Raw camera frames: every second sample of the clip, Y then the two chroma planes.
    const Clip& clip = TheClip();
    // Prepared before the loop so that thinning the samples costs no measured time. Each payload
    // has 320 * 240 + 2 * 160 * 120 = 115,200 bytes.
    std::vector<std::vector<BYTE>> payloads(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        std::vector<BYTE>& p = payloads[k];
        for (int r = 0; r < kCamH; ++r) {
            for (int c = 0; c < kCamW; ++c) p.push_back(clip.y[k][size_t(2 * r) * kWidth + 2 * c]);
        }
        for (const auto* plane : {&clip.u[k], &clip.v[k]}) {
            for (int r = 0; r < kCamH / 2; ++r) {
                for (int c = 0; c < kCamW / 2; ++c)
                    p.push_back((*plane)[size_t(2 * r) * (kWidth / 2) + 2 * c]);
            }
        }
    }
    // An I420 picture takes 640 * 480 * 3 / 2 = 460,800 bytes. The output buffer holds two of
    // them, for the pair of pictures made from one camera frame.
    const ULONG frameBytes = kWidth * kHeight * 3 / 2;
    std::vector<BYTE> out(2 * frameBytes);
    const FrameHeaderRecord header{};
    int k = 0;
    int32_t written = 0;
    for (auto _ : state) {
        const std::vector<BYTE>& p = payloads[k];
        k = (k + 1) % kFrames;
        written = FrameStep(camera.get(), p.data(), static_cast<ULONG>(p.size()), out.data(), frameBytes,
                            static_cast<ULONG>(out.size()), &header);
        benchmark::ClobberMemory();
    }
    // This is the result of the last FrameStep call, not a sum over the run.
    state.counters["outputs"] = written;
    ReleaseCameraStateResources(camera.get());
}
BENCHMARK(BM_EnhancedChain640x480)->Unit(benchmark::kMillisecond);

#ifdef KV_HAVE_AVFILTER
// One camera frame into minterpolate=fps=60:mi_mode=mci on one thread; it answers one interpolated
// and one passed-through picture per input.
void BM_MinterpolatePicture640x480(benchmark::State& state) {
    AVFilterGraph* graph = avfilter_graph_alloc();
    // The thread limit has to be set before filters are added to the graph.
    graph->nb_threads = 1;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFilterContext* interp = nullptr;
    // With a time base of 1/30, a pts that grows by one per picture means 30 fps.
    const char* args = "video_size=640x480:pix_fmt=yuv420p:time_base=1/30:pixel_aspect=1/1";
    // The chain stops at the first step that fails. Configuration comes last because it needs the
    // finished links from source through minterpolate to sink. The graph owns the filter contexts,
    // so freeing it is enough on either path.
    bool ok = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                           graph) >= 0 &&
              avfilter_graph_create_filter(&interp, avfilter_get_by_name("minterpolate"), "mi",
                                           "fps=60:mi_mode=mci", nullptr, graph) >= 0 &&
              avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           graph) >= 0 &&
              avfilter_link(source, 0, interp, 0) >= 0 && avfilter_link(interp, 0, sink, 0) >= 0 &&
              avfilter_graph_config(graph, nullptr) >= 0;
    if (!ok) {
        state.SkipWithError("minterpolate could not be set up");
        avfilter_graph_free(&graph);
        return;
    }
    const Clip& clip = TheClip();
    AVFrame* in = av_frame_alloc();
    AVFrame* got = av_frame_alloc();
    int64_t pts = 0;
    int64_t outputs = 0;
    const auto push = [&] {
        // The picture index wraps after 32 frames while pts keeps rising, so the filter sees time
        // move forward without a break.
        const int k = static_cast<int>(pts % kFrames);
        in->format = AV_PIX_FMT_YUV420P;
        in->width = kWidth;
        in->height = kHeight;
        in->pts = pts++;
        (void)av_frame_get_buffer(in, 0);
        // Copied row by row because linesize may be larger than the picture width.
        for (int r = 0; r < kHeight; ++r)
            std::memcpy(in->data[0] + r * in->linesize[0], &clip.y[k][size_t(r) * kWidth], kWidth);
        for (int r = 0; r < kHeight / 2; ++r) {
            std::memcpy(in->data[1] + r * in->linesize[1], &clip.u[k][size_t(r) * (kWidth / 2)], kWidth / 2);
            std::memcpy(in->data[2] + r * in->linesize[2], &clip.v[k][size_t(r) * (kWidth / 2)], kWidth / 2);
        }
        // On success the frame is left empty and can be filled again by the next push. On failure
        // the reference stays here and must be dropped.
        if (av_buffersrc_add_frame(source, in) < 0) {  // takes the reference
            av_frame_unref(in);
            return;
        }
        // One input can yield no picture, one or several, so the sink is read until it has nothing
        // more to give.
        while (av_buffersink_get_frame(sink, got) >= 0) {
            ++outputs;
            av_frame_unref(got);
        }
    };
    for (int warm = 0; warm < 3; ++warm) push();
    // Drops the warm-up pictures from the count.
    outputs = 0;
    for (auto _ : state) push();
    state.counters["outputs"] = benchmark::Counter(static_cast<double>(outputs));
    av_frame_free(&in);
    av_frame_free(&got);
    avfilter_graph_free(&graph);
}
BENCHMARK(BM_MinterpolatePicture640x480)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
