// Per-frame cost of room security at 640x480: the tracker on a still and on a moving scene, its block
// motion decisions and regions alone, and the still picture's colour rows, SSE2 against scalar.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "driver/effects/object_tracker.h"
#include "driver/media/color_rows.h"
#include "driver/media/image_buffer.h"

namespace {

using namespace driver::core;
using namespace driver::effects;

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// Two textured pictures; with `moving` a 160x120 patch differs between them.
struct Scene {
    explicit Scene(bool moving) {
        for (CImageBuffer& p : pictures) {
            CImageBuffer::InitAllocate(&p, PixelPlanar420, kW, kH, kW);
            for (int32_t i = 0; i < kW * kH; ++i)
                p.planeY[i] = static_cast<BYTE>((i * 7 + (i / kW) * 3) & 0x3F);
        }
        CImageBuffer::InitAllocate(&out, PixelPlanar420, kW, kH, kW);
        if (moving) {
            for (int32_t y = 200; y < 320; ++y) std::memset(pictures[0].planeY + y * kW + 240, 220, 160);
        }
        list.images[0] = &pictures[0];
        list.images[1] = &pictures[1];
        list.count = 2;
    }
    ~Scene() {
        for (CImageBuffer& p : pictures) CImageBuffer::Release(&p);
        CImageBuffer::Release(&out);
    }
    CImageBuffer pictures[2]{};
    CImageBuffer out{};
    FrameList list;
};

// One picture through Begin and Process of an armed tracker; arg 0 still scene, 1 moving with live marks.
void BM_ObjectTrackerFrame(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    Scene scene(moving);
    auto* tracker = static_cast<CObjectTracker*>(CreateObjectTracker(nullptr));
    tracker->SetFormat(VideoFormat{PixelPlanar420, kW, kH, kW, 30, 1, 0});
    RoomSecuritySettings s = kRoomSecurityInitial;
    s.coolDownMs = 0;
    tracker->SetProperty(kIdRoomSecurity, &s);
    for (int i = 0; i < 6; ++i) {
        tracker->Begin(scene.list);
        tracker->Process(scene.list, scene.out);
    }
    for (auto _ : state) {
        tracker->Begin(scene.list);
        benchmark::DoNotOptimize(tracker->Process(scene.list, scene.out));
        // Keeps the alarm cycling: a kept picture is taken at once, so the tracker arms again.
        if (tracker->PictureReady()) {
            tracker->Reset();
            for (int i = 0; i < 5; ++i) tracker->Begin(scene.list);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    tracker->DeleteThis(kDeleteFreeMemory);
}
BENCHMARK(BM_ObjectTrackerFrame)->ArgName("moving")->Arg(0)->Arg(1);

void BM_DetectMotionBlocks(benchmark::State& state) {
    Scene scene(true);
    CMaskRegions regions;
    BlockMap map{};
    regions.Allocate(kW, kH, kW, PixelPlanar420);
    AllocateBlockMap(&map, 1600, 1200);
    for (auto _ : state) {
        benchmark::DoNotOptimize(regions.DetectMotionBlocks(scene.list, &map, 50));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    FreeBlockMap(&map);
}
BENCHMARK(BM_DetectMotionBlocks);

void BM_FindRegions(benchmark::State& state) {
    Scene scene(true);
    CMaskRegions regions;
    BlockMap map{};
    regions.Allocate(kW, kH, kW, PixelPlanar420);
    AllocateBlockMap(&map, 1600, 1200);
    regions.DetectMotionBlocks(scene.list, &map, 50);
    MotionRegion out[kMaxMotionRegions];
    for (auto _ : state) {
        benchmark::DoNotOptimize(regions.FindRegions(&map, out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    FreeBlockMap(&map);
}
BENCHMARK(BM_FindRegions);

// The kept picture's conversion at 640x480: arg 1 SSE2 rows, 0 the scalar model row by row.
void BM_YuvToBgrx420(benchmark::State& state) {
    std::vector<BYTE> source(kW * kH * 3 / 2);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 13);
    std::vector<BYTE> out(kW * kH * 4 + 64);
    BYTE* dst = out.data() + ((16 - reinterpret_cast<uintptr_t>(out.data()) % 16) % 16);
    const BYTE* cr = source.data() + kW * kH;
    const BYTE* cb = cr + kW * kH / 4;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            YuvToBgrx420(kW, kH, source.data(), dst);
        } else {
            for (int32_t y = 0; y < kH; ++y) {
                YuvRowToBgrxScalar(kW, source.data() + y * kW, cr + y / 2 * kW / 2, cb + y / 2 * kW / 2,
                                   dst + y * kW * 4);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YuvToBgrx420)->ArgName("sse2")->Arg(1)->Arg(0);

}  // namespace
