// Per-frame cost of background replacement at 640x480: the learner's segmentation of a frame with a
// person-sized object against the learnt scene, the replacement's compositing through the mask, and
// the logo's blend for comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "driver/effects/add_logo.h"
#include "driver/effects/background_learner.h"
#include "driver/effects/background_replace.h"
#include "driver/media/image_buffer.h"

namespace {

using namespace driver::core;
using namespace driver::effects;

// Times three per-frame effects on one synthetic 640 x 480 scene. A learner is shown the bare room
// before any timing, so the segmentation loop measures only frames that follow it. The compositing
// benchmark takes its mask from such a learner once, ahead of its loop, while the logo benchmark
// needs the scene alone.
constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// A textured room and the same room with a 200 x 240 object in it.
struct Scene {
    Scene() {
        for (CImageBuffer* p : {&room, &person, &out}) {
            CImageBuffer::InitAllocate(p, PixelPlanar420, kW, kH, kW);
            // Luma stays within 60 to 123, as only six bits are added to 60: at i = 640 the sum is
            // 4480 + 3, whose low six bits are 3, giving 63.
            for (int32_t i = 0; i < p->sizeY; ++i)
                p->planeY[i] = static_cast<BYTE>(60 + ((i * 7 + (i / kW) * 3) & 0x3F));
        }
        // The object's luma of 210 lies above the texture's highest value. Its chroma rectangle
        // below has halved coordinates: column 220 becomes 110 and row 120 becomes 60.
        for (int32_t y = 120; y < 360; ++y) std::memset(person.planeY + y * kW + 220, 210, 200);
        for (int32_t y = 60; y < 180; ++y) std::memset(person.planeU + y * (kW / 2) + 110, 90, 100);
        list.images[0] = &person;
        list.images[1] = &room;
        list.count = 2;
    }
    ~Scene() {
        for (CImageBuffer* p : {&room, &person, &out}) CImageBuffer::Release(p);
    }
    CImageBuffer room{}, person{}, out{};
    FrameList list;
};

// The caller owns the learner and ends it with DeleteThis. Mode 3 is the last one sent before
// Begin sees the room.
CBackgroundLearner* LearntRoom(Scene& scene) {
    auto* learner = static_cast<CBackgroundLearner*>(CreateBackgroundLearner(nullptr));
    learner->SetFormat(VideoFormat{PixelPlanar420, kW, kH, kW, 30, 1, 0});
    for (int32_t mode : {1, 2, 3}) {
        BackgroundSettings s{mode, 0, 30};
        learner->SetProperty(kIdBackground, &s);
    }
    FrameList empty;
    empty.images[0] = &scene.room;
    empty.count = 1;
    learner->Begin(empty);
    return learner;
}

void BM_BackgroundSegmentFrame(benchmark::State& state) {
    Scene scene;
    CBackgroundLearner* learner = LearntRoom(scene);
    for (auto _ : state) {
        benchmark::DoNotOptimize(learner->Begin(scene.list));
        learner->Process(scene.list, scene.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    learner->DeleteThis(kDeleteFreeMemory);
}
BENCHMARK(BM_BackgroundSegmentFrame);

void BM_BackgroundCompositeFrame(benchmark::State& state) {
    Scene scene;
    CBackgroundLearner* learner = LearntRoom(scene);
    learner->Begin(scene.list);
    CImageBuffer* mask = nullptr;
    learner->GetData(kIdMaskPicture, &mask, sizeof mask);
    auto* replace = static_cast<CBackgroundReplace*>(CreateBackgroundReplace(nullptr));
    replace->SetFormat(VideoFormat{PixelPlanar420, kW, kH, kW, 30, 1, 0});
    BackgroundSettings s{3, 0, 30};
    replace->SetProperty(kIdBackground, &s);
    replace->SetProperty(kIdMaskPicture, mask);
    for (auto _ : state) {
        replace->Begin(scene.list);
        benchmark::DoNotOptimize(replace->Process(scene.list, scene.out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // The mask pointer came from the learner, so the learner outlives the replacement that was
    // handed it.
    replace->DeleteThis(kDeleteFreeMemory);
    learner->DeleteThis(kDeleteFreeMemory);
}
BENCHMARK(BM_BackgroundCompositeFrame);

void BM_LogoBlendFrame(benchmark::State& state) {
    Scene scene;
    auto* logo = static_cast<CAddLogo*>(CreateAddLogo(nullptr));
    std::vector<BYTE> pixels(160 * 120 * 4, 0x80);
    // The logo goes up in two records under one property id: this one gives the 160 x 120 size
    // without data, the next carries the 76800 bytes.
    LogoDataRecord header{0, 0, 160, 120, 1, 0, 0, nullptr};
    logo->SetProperty(kIdLogoUpload, &header);
    LogoDataRecord chunk{0, 0, 0, 0, 0, 0, static_cast<int32_t>(pixels.size()), pixels.data()};
    logo->SetProperty(kIdLogoUpload, &chunk);
    logo->SetFormat(VideoFormat{PixelPlanar420, kW, kH, kW, 30, 1, 0});
    LogoSettings on = kLogoInitial;
    logo->SetProperty(kIdLogo, &on);
    for (auto _ : state) {
        logo->Begin(scene.list);
        // A fresh copy for each iteration keeps scene.out's own plane pointers intact for the
        // release in Scene's destructor.
        CImageBuffer shown = scene.out;  // without direct copy the record is pointed at the input's planes
        benchmark::DoNotOptimize(logo->Process(scene.list, shown));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    logo->DeleteThis(kDeleteFreeMemory);
}
BENCHMARK(BM_LogoBlendFrame);

}  // namespace
