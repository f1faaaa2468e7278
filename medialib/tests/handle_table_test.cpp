// The handle table: lowest free slot first, the 5000-slot limit, insertion order, owned objects.
#include "medialib/handle_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "medialib/kinetra.h"
#include "medialib/library_state.h"
#include "platform/win32/tests/sandbox.h"

namespace medialib::test {
namespace {

// Checks the slot table from outside, using small heap objects that report their own end. Each
// test passes the table a pair of functions that write to a log: an object's positive id when it
// is destroyed, its negative id when it is stopped. The log therefore shows which objects the
// table released and in what order. The last test puts the same kind of object in the library's
// player table and lets library shutdown release it.
struct Counted {
    explicit Counted(std::vector<int>* deaths, int number) : log(deaths), id(number) {}
    std::vector<int>* log;
    int id;
};

HandleTable::Ops countedOps() {
    return {[](void* o) {
                auto* c = static_cast<Counted*>(o);
                c->log->push_back(c->id);
                delete c;
            },
            [](void* o) {
                auto* c = static_cast<Counted*>(o);
                c->log->push_back(-c->id);
            }};
}

TEST(MedialibHandleTable, FillsToTheLimitAndReusesTheLowestFreedSlot) {
    // Declared before the table so that it outlives it, since the objects write to it through a
    // raw pointer when they are destroyed.
    std::vector<int> destroyed;
    HandleTable t(countedOps());
    EXPECT_EQ(t.Add(nullptr), -1);
    for (int i = 0; i < HandleTable::kSlots; ++i) ASSERT_EQ(t.Add(new Counted(&destroyed, i)), i);
    // On the stack, because a full table must refuse it; were it accepted, the destroy function
    // would call delete on it.
    Counted extra(&destroyed, -1);
    EXPECT_EQ(t.Add(&extra), -1);  // full: nothing appended
    EXPECT_EQ(t.count(), HandleTable::kSlots);
    // Handle 17 is slot 16: freed, it is the next one handed out; then the next lowest.
    EXPECT_EQ(t.Remove(16), 1);
    EXPECT_EQ(t.Remove(40), 1);
    EXPECT_EQ(destroyed, (std::vector<int>{16, 40}));
    EXPECT_EQ(t.Add(new Counted(&destroyed, 5000)), 16);
    EXPECT_EQ(t.Add(new Counted(&destroyed, 5001)), 40);
    EXPECT_EQ(static_cast<Counted*>(t.Get(16))->id, 5000);
}

TEST(MedialibHandleTable, LookUpRemoveAndPositionsFollowInsertionOrder) {
    std::vector<int> destroyed;
    HandleTable t(countedOps());
    EXPECT_EQ(t.Get(0), nullptr);
    EXPECT_EQ(t.GetAt(0), nullptr);
    for (int i = 0; i < 4; ++i) t.Add(new Counted(&destroyed, i));
    EXPECT_EQ(t.Remove(1), 1);
    // Slot order is now 0, 9, 2, 3 by id, but insertion order is 0, 2, 3, 9, so Get(1) and
    // GetAt(3) both find id 9.
    t.Add(new Counted(&destroyed, 9));  // slot 1 again, but last in order
    auto id = [&](void* o) { return o ? static_cast<Counted*>(o)->id : -100; };
    EXPECT_EQ(id(t.GetAt(-3)), 0);
    EXPECT_EQ(id(t.GetAt(0)), 0);
    EXPECT_EQ(id(t.GetAt(1)), 2);
    EXPECT_EQ(id(t.GetAt(3)), 9);
    EXPECT_EQ(t.GetAt(4), nullptr);
    EXPECT_EQ(id(t.Get(1)), 9);
    for (int bad : {-1, 4, 4999, 5000, 100000}) EXPECT_EQ(t.Remove(bad), 0) << bad;
    EXPECT_EQ(t.Remove(1), 1);
    EXPECT_EQ(t.Remove(1), 0);
    EXPECT_EQ(t.Get(1), nullptr);
}

TEST(MedialibHandleTable, ClearStoppingStopsEachObjectBeforeDestroyingIt) {
    std::vector<int> log;
    HandleTable t(countedOps());
    for (int i = 1; i <= 3; ++i) t.Add(new Counted(&log, i));
    t.ClearStopping();
    // Stop and destroy alternate per object; stopping them all first would give -1, -2, -3, 1, 2,
    // 3.
    EXPECT_EQ(log, (std::vector<int>{-1, 1, -2, 2, -3, 3}));
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.Add(new Counted(&log, 7)), 0);
    log.clear();
    t.Clear();
    EXPECT_EQ(log, (std::vector<int>{7}));
}

TEST(MedialibHandleTable, ThePlayerTableUsesThePlayerOpsSetAtAnyTime) {
    Sandbox box;
    ASSERT_EQ(KtrInitialize(nullptr), 1);
    // Static, so the functions below can use it without a capture; it keeps its contents between
    // runs and must be cleared.
    static std::vector<int> log;
    log.clear();
    libraryState().PlayerOps = {[](void* o) {
                                    log.push_back(static_cast<Counted*>(o)->id);
                                    delete static_cast<Counted*>(o);
                                },
                                [](void* o) { log.push_back(-static_cast<Counted*>(o)->id); }};
    // The functions were replaced after KtrInitialize, so the log shows that shutdown uses the
    // ones in force at that time.
    libraryState().PlayerTable->Add(new Counted(&log, 5));
    KtrUninitialize();
    EXPECT_EQ(log, (std::vector<int>{-5, 5}));
    libraryState().PlayerOps = {};
}

}  // namespace
}  // namespace medialib::test
