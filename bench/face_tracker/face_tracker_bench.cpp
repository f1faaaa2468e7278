// Face detection and tracking costs: the detector per scheduled frame (each phase of the six-frame
// cycle and the cycle's mean) on the 160x120 work picture, and the tracker per frame at 640x480.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "driver/effects/face_detector.h"
#include "driver/effects/face_tracker.h"
#include "driver/media/image_buffer.h"
#include "platform/camera/still_image.h"

namespace {

using namespace driver::core;
using namespace driver::effects;

constexpr const char* kPhoto = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// A grey scene with the photograph's head (or, without the photograph, a fine texture) in the middle.
void Scene(CImageBuffer& image) {
    platform::camera::Picture photo;
    const bool havePhoto = access(kPhoto, R_OK) == 0 && platform::camera::LoadStillImage(kPhoto, photo) ==
                                                            platform::camera::ImageStatus::Ok;
    const int32_t w = image.width, h = image.height, size = 2 * h / 3;
    const int32_t left = (w - size) / 2, top = (h - size) / 2;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            BYTE v = 110;
            if (x >= left && x < left + size && y >= top && y < top + size) {
                const int32_t sx = 127 + (x - left) * 195 / size, sy = 16 + (y - top) * 195 / size;
                v = havePhoto ? photo.y[static_cast<size_t>(sy) * photo.width + sx]
                              : static_cast<BYTE>(x * 7 ^ y * 13);
            }
            image.planeY[static_cast<size_t>(y) * image.stride + x] = v;
        }
    }
    std::memset(image.planeU, 110, static_cast<size_t>(image.sizeU));
    std::memset(image.planeV, 150, static_cast<size_t>(image.sizeV));
}

// One Detect call of the given phase (range 0) at 30 fps; range 0 = 6 runs the whole cycle per iteration.
void BM_DetectorFrame(benchmark::State& state) {
    CImageBuffer work{};
    CImageBuffer::InitAllocate(&work, PixelPlanar422, 160, 120, 160);
    Scene(work);
    FaceDetector detector(160, 120, 30);
    detector.Init();
    const int32_t phase = static_cast<int32_t>(state.range(0));
    int32_t n = 0;
    for (auto _ : state) {
        if (phase < kDetectorPhases) {
            state.PauseTiming();
            detector.Reset();
            for (int32_t p = 0; p < phase; ++p) detector.Detect(work.planeY, n, 4);
            state.ResumeTiming();
            detector.Detect(work.planeY, n, 4);
        } else {
            for (int32_t p = 0; p < kDetectorPhases; ++p) detector.Detect(work.planeY, n, 4);
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["faces"] = n;
    if (phase == kDetectorPhases) {
        state.counters["seconds_per_frame"] =
            benchmark::Counter(static_cast<double>(state.iterations() * kDetectorPhases),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    detector.Release();
    CImageBuffer::Release(&work);
}
BENCHMARK(BM_DetectorFrame)->DenseRange(0, kDetectorPhases)->Unit(benchmark::kMicrosecond);

// One Begin of the tracker at 640x480 and 30 fps with a face in view: estimator, tracks, detector, box.
void BM_TrackerFrame(benchmark::State& state) {
    CImageBuffer frame{};
    CImageBuffer::InitAllocate(&frame, PixelPlanar420, 640, 480, 640);
    Scene(frame);
    FrameList list{};
    list.images[0] = &frame;
    list.images[1] = &frame;
    list.count = 2;
    auto* tracker = static_cast<CFaceTracker*>(CreateFaceTracker(nullptr));
    tracker->SetFormat(VideoFormat{PixelPlanar420, 640, 480, 640, 30, 1, 0});
    uint8_t flag = 0;
    tracker->SetProperty(kIdFaceDisplay, &flag);
    for (int i = 0; i < 12; ++i) tracker->Begin(list);  // tracks established
    for (auto _ : state) {
        tracker->Begin(list);
    }
    state.counters["box_width"] = tracker->Face().width;
    tracker->DeleteThis(kDeleteFreeMemory);
    CImageBuffer::Release(&frame);
}
BENCHMARK(BM_TrackerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
