// Engine objects: a heap block's whole life against malloc, memset and free, and property gets
// through the export frame (a built-in value, and a bag entry of an action).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "imaging/engine/action.h"
#include "imaging/engine/export_frame.h"

namespace {

using namespace imaging::engine;
using namespace platform::pixpltfm;

void BM_PixHeapAllocLockUnlockFree64(benchmark::State& state) {
    for (auto _ : state) {
        const PixHandle h = pixHeapAlloc(0, 64, 0);
        void* p = pixHeapLock(0, h, 0);
        benchmark::DoNotOptimize(p);
        pixHeapUnlock(0, h, 1);
        pixHeapFree(0, h);
    }
}
BENCHMARK(BM_PixHeapAllocLockUnlockFree64);

// The peer: what a caller does without handles, a zero-filled block from malloc.
void BM_MallocMemsetFree64(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(64);
        benchmark::DoNotOptimize(p);
        std::memset(p, 0, 64);
        benchmark::ClobberMemory();
        std::free(p);
    }
}
BENCHMARK(BM_MallocMemsetFree64);

// An object with one built-in 4-byte property, read through the frame every export uses.
class Probe final : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t) { return true; }
    Probe(const ObjectBlock& block) : EngineObject(block, kTagLayer) {}
    int32_t GetProperty(int32_t id, void* out, uint32_t size, uint32_t) override {
        return id == -108 ? PutBuiltIn(out, size, opacity_) : 0;
    }

  private:
    int32_t opacity_ = -1;
};

[[gnu::noinline]] int32_t getProbeProperty(PixHandle object, int32_t id, void* buffer, int32_t size,
                                           int32_t* result) noexcept {
    return GuardStatus([&] {
        if (size < 0) return PIX_ERR_BADARG;
        ObjectLock<Probe> o(object, 1);
        return o ? o->GetPropertyOrBag(id, buffer, static_cast<uint32_t>(size), result) : 0;
    });
}

void BM_BuiltInPropertyGet(benchmark::State& state) {
    const PixHandle h = EngineObject::Allocate<Probe>(sizeof(Probe), 0)->Release(1);
    int32_t value = 0, result = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getProbeProperty(h, -108, &value, 4, &result));
    }
    ObjectLock<Probe> p(h, 1);
    Probe* doomed = p.get();
    p.forget();
    doomed->Destroy();
}
BENCHMARK(BM_BuiltInPropertyGet);

// A caller property, the last of eight in an action's bag, through the exported get.
void BM_BagPropertyGet(benchmark::State& state) {
    const PixHandle action = pixCreateAction(nullptr, 0, nullptr);
    for (int32_t id = 101; id <= 108; ++id) pixSetActionProperty(action, id, &id, 4, 0);
    int32_t value = 0, result = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pixGetActionProperty(action, 108, &value, 4, &result));
    }
    pixDestroyAction(action);
}
BENCHMARK(BM_BagPropertyGet);

}  // namespace
