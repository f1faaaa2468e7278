// Allocation failures during object, bag and action work: every Nth allocation fails in turn; no
// run leaks, and every operation that lost its allocation says so.
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "imaging/engine/action.h"
#include "imaging/engine/property_bag_entry.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixpltfm;

int32_t destroyOnDiscard(PixHandle action, int32_t, int32_t mode, int32_t) {
    if (mode == PIX_ACTION_DISCARD) pixDestroyAction(action);
    return 0;
}

// Object, bag and action work, each result checked against what can be read back. False when any
// operation reported a failure.
bool scenario() {
    bool ok = true;
    int32_t error = 0;
    const PixHandle root = pixCreateAction(nullptr, 0, &error);
    if (!root) {
        EXPECT_EQ(error, PIX_ERR_NOMEM);
        return false;
    }
    ObjectLock<Action>(root, 1)->SetLimit(3);
    uint8_t value[128];
    for (int32_t id = 1; id <= 6; ++id) {
        std::memset(value, id, sizeof(value));
        const int32_t r = pixSetActionProperty(root, id, value, 8 * id, id);
        uint8_t back[128] = {};
        const int32_t g = pixGetActionProperty(root, id, back, sizeof(back), nullptr);
        if (r == 8 * id) {
            EXPECT_EQ(g, 8 * id);
            EXPECT_EQ(back[8 * id - 1], id);
        } else {
            EXPECT_LE(r, 0);
            EXPECT_EQ(g, 0) << "a failed store leaves nothing";
            ok = false;
        }
    }
    // A replacement of another size: the new value or the old one, never neither.
    std::memset(value, 0x77, sizeof(value));
    const int32_t before = pixGetActionProperty(root, 3, nullptr, 128, nullptr);
    const int32_t r = pixSetActionProperty(root, 3, value, 100, 0);
    const int32_t after = pixGetActionProperty(root, 3, nullptr, 128, nullptr);
    if (r == 100) {
        EXPECT_EQ(after, 100);
    } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(after, before);
        ok = false;
    }
    // Children within the limit; a child that could not be inserted is still the caller's.
    for (int32_t k = 1; k <= 5; ++k) {
        const ActionRecord record{k, 0, destroyOnDiscard, 0};
        const PixHandle child = pixCreateAction(&record, 0, &error);
        if (!child) {
            EXPECT_EQ(error, PIX_ERR_NOMEM);
            ok = false;
            continue;
        }
        if (pixSetActionProperty(child, 50, value, 16, 0) != 16) ok = false;
        const int32_t count = static_cast<int32_t>(ObjectLock<Action>(root, 0)->childCount());
        const int32_t at = pixInsertAction2Action(root, child);
        if (at >= 0) {
            PixHandle found = 0;
            EXPECT_EQ(pixGetAction(root, 0, nullptr, &found), at + 1);
            EXPECT_EQ(found, child);
        } else {
            EXPECT_EQ(at, PIX_ERR_NOMEM);
            EXPECT_EQ(static_cast<int32_t>(ObjectLock<Action>(root, 0)->childCount()), count);
            pixDestroyAction(child);
            ok = false;
        }
    }
    // A copy of the bag, and a clone of one entry.
    const PixHandle other = pixCreateAction(nullptr, 0, nullptr);
    if (other) {
        ObjectLock<Action> from(root, 1), to(other, 1);
        const int32_t copied = to->bag().CopyFrom(from->bag());
        if (copied != static_cast<int32_t>(from->bag().count())) ok = false;
        EXPECT_EQ(static_cast<int32_t>(to->bag().count()), copied);
        const PixHandle clone = PropertyBag::CloneEntry(from->bag().entryAt(0));
        if (clone) {
            PropertyBagEntry::DestroyHandle(clone);
        } else {
            ok = false;
        }
    } else {
        ok = false;
    }
    pixDestroyAction(other);
    pixDestroyAction(root);
    return ok;
}

using FaultInjectionTest = EngineTest;

TEST_F(FaultInjectionTest, EveryAllocationFailsInTurn) {
    const PixHeapLive start = pixHeapLiveCount(0);
    int runs = 0;
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
        const uint64_t injected = pixHeapInjectedFailures();
        pixHeapFailNth(n);
        const bool ok = scenario();
        pixHeapFailNth(0);
        const bool failed = pixHeapInjectedFailures() != injected;
        EXPECT_EQ(pixHeapLiveCount(0).blocks, start.blocks) << "leak";
        EXPECT_EQ(pixHeapLiveCount(0).bytes, start.bytes);
        if (!failed) {
            EXPECT_TRUE(ok) << "a run without failures succeeds";
            break;
        }
        EXPECT_FALSE(ok) << "a failed allocation was reported as success";
        ++runs;
        ASSERT_LT(n, 10000u);
    }
    EXPECT_GT(runs, 20);
}

}  // namespace
}  // namespace imaging::engine::testing
