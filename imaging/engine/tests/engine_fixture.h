// What the engine tests share: a probe object of any tag with one built-in property, and the leak
// check of the default heap.
#pragma once

#include <gtest/gtest.h>

#include "imaging/engine/engine_object.h"
#include "imaging/engine/export_frame.h"

namespace imaging::engine::testing {

// An engine object with the built-in property kProbeRect (16 bytes) and no other.
class Probe final : public EngineObject {
  public:
    static constexpr int32_t kProbeRect = -900;
    static constexpr bool IsTag(uint32_t) { return true; }

    Probe(const ObjectBlock& block, uint32_t tag) : EngineObject(block, tag) {}

    int32_t SetProperty(int32_t id, const void* value, uint32_t size, uint32_t) override {
        return id == kProbeRect ? TakeBuiltIn(value, size, rect) : 0;
    }
    int32_t GetProperty(int32_t id, void* out, uint32_t size, uint32_t) override {
        return id == kProbeRect ? PutBuiltIn(out, size, rect) : 0;
    }

    platform::pixpltfm::PixRect rect{1, 2, 3, 4};
};

// A new probe, unlocked: its handle.
inline PixHandle MakeProbe(uint32_t tag) {
    return EngineObject::Allocate<Probe>(sizeof(Probe), 0, tag)->Release(1);
}

inline void DestroyProbe(PixHandle h) {
    ObjectLock<Probe> p(h, 1);
    ASSERT_TRUE(p);
    Probe* doomed = p.get();
    p.forget();
    doomed->Destroy();
}

inline int32_t UseCountOf(PixHandle h) {
    ObjectLock<EngineObject> o(h, 0);
    return o ? o->useCount() - 1 : -1000;
}

// Every test leaves the default heap as it found it.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { before_ = platform::pixpltfm::pixHeapLiveCount(0); }
    void TearDown() override {
        platform::pixpltfm::pixHeapFailNth(0);
        const auto after = platform::pixpltfm::pixHeapLiveCount(0);
        EXPECT_EQ(after.blocks, before_.blocks) << "blocks left in the default heap";
        EXPECT_EQ(after.bytes, before_.bytes);
    }

  private:
    platform::pixpltfm::PixHeapLive before_;
};

}  // namespace imaging::engine::testing
