// Actions: insertion within the limit, moves, lookups, undo and redo steps, discards and destruction.
#include "imaging/engine/action.h"

#include <map>
#include <vector>

#include "engine_fixture.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixpltfm;

// One callback call as the tests compare it: which action, by its user value, and in which mode.
// The defaulted equality lets a test compare the whole `calls` vector, so order and number of
// calls are checked together.
struct Call {
    int32_t user, mode;
    bool operator==(const Call&) const = default;
};
// The callback is a plain function without a context pointer, so its log and its planned results
// live at namespace scope. SetUp clears both, or one test would see the calls of another.
std::vector<Call> calls;
std::map<int32_t, int32_t> resultOf;  // by user value; 0 when absent

// Records the call; a discarded action is destroyed, as callers do.
int32_t recordCall(PixHandle action, int32_t user, int32_t mode, int32_t extra) {
    // make() gives user * 100 to pixCreateAction, so this checks that the value comes back with
    // the right action, in each mode.
    EXPECT_EQ(extra, user * 100);
    calls.push_back({user, mode});
    // The call is logged before the action goes away. Only a discard destroys it; after an undo or
    // redo the action stays in its history.
    if (mode == PIX_ACTION_DISCARD) pixDestroyAction(action);
    return resultOf.count(user) ? resultOf[user] : 0;
}

// Builds action trees and looks into them. Roots made by root() are destroyed in TearDown; an
// action from make() must be inserted into a parent or destroyed by the test itself.
class ActionTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        calls.clear();
        resultOf.clear();
    }
    void TearDown() override {
        // Roots go before the base fixture is torn down, as destroying them still runs the discard
        // callbacks of their children.
        for (PixHandle h : made_) pixDestroyAction(h);
        EngineTest::TearDown();
    }
    // The handle is not kept in made_, so the caller decides who owns it.
    PixHandle make(int32_t user) {
        const ActionRecord record{user, 0, recordCall, 0};
        int32_t error = 0;
        const PixHandle h = pixCreateAction(&record, user * 100, &error);
        EXPECT_NE(h, 0u);
        EXPECT_EQ(error, 0);
        return h;
    }
    // A root that the test owns, its children owned by it.
    PixHandle root(int32_t limit) {
        // Without a record the root has no callback of its own, so `calls` shows just its
        // descendants.
        const PixHandle r = pixCreateAction(nullptr, 0, nullptr);
        ObjectLock<Action>(r, 1)->SetLimit(limit);
        made_.push_back(r);
        return r;
    }
    int32_t step(PixHandle r, int32_t mode) { return ObjectLock<Action>(r, 1)->Step(mode); }
    int32_t position(PixHandle r) { return ObjectLock<Action>(r, 0)->position(); }
    // User values in child order, from the oldest to the newest.
    std::vector<int32_t> users(PixHandle r) {
        std::vector<int32_t> out;
        ObjectLock<Action> a(r, 0);
        for (uint32_t i = 0; i < a->childCount(); ++i)
            out.push_back(ObjectLock<Action>(a->childAt(i), 0)->record().userValue);
        return out;
    }
    std::vector<PixHandle> made_;
};

TEST_F(ActionTest, ANewActionIsEmpty) {
    const PixHandle r = root(10);
    // Even a move by 0 is outside while there are no children.
    EXPECT_EQ(ObjectLock<Action>(r, 1)->Move(0), PIX_STATE_OUTSIDE);
    EXPECT_EQ(pixGetAction(r, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ObjectLock<Action>(r, 0)->limit(), 10);
    EXPECT_EQ(pixInsertAction2Action(r, 0), 0) << "a null child";
    const PixHandle orphan = make(1);
    EXPECT_EQ(pixInsertAction2Action(0, orphan), 0) << "a null parent";
    pixDestroyAction(orphan);
    // Made and destroyed at once without a parent, so the log must stay empty.
    pixDestroyAction(make(9));
    EXPECT_TRUE(calls.empty()) << "destroying an action does not call its own callback";
}

// An insertion returns the zero-based index of the new child. At the limit the oldest child is
// discarded first, which shifts the others down.
TEST_F(ActionTest, InsertionsAndTheLimit) {
    const PixHandle r = root(10);
    EXPECT_EQ(pixInsertAction2Action(r, make(1)), 0);
    EXPECT_EQ(pixInsertAction2Action(r, make(2)), 1);
    EXPECT_EQ(pixInsertAction2Action(r, make(3)), 2);
    EXPECT_EQ(ObjectLock<Action>(r, 1)->State(), PIX_STATE_AT_END);

    const PixHandle small = root(3);
    for (int32_t u = 11; u <= 13; ++u) pixInsertAction2Action(small, make(u));
    calls.clear();
    // 11, 12 and 13 fill the limit of 3. Once 11 is gone, 14 takes index 2 and the position stays
    // 3, behind the last child.
    EXPECT_EQ(pixInsertAction2Action(small, make(14)), 2);
    EXPECT_EQ(calls, (std::vector<Call>{{11, PIX_ACTION_DISCARD}})) << "the oldest is discarded";
    EXPECT_EQ(users(small), (std::vector<int32_t>{12, 13, 14}));
    EXPECT_EQ(position(small), 3);
}

// The position counts the children that are done. Those behind it can be redone until an insertion
// discards them.
TEST_F(ActionTest, UndoThenInsertDiscardsTheRedoTail) {
    const PixHandle r = root(10);
    for (int32_t u = 1; u <= 3; ++u) pixInsertAction2Action(r, make(u));
    EXPECT_EQ(step(r, PIX_ACTION_UNDO), PIX_STATE_BETWEEN);
    EXPECT_EQ(position(r), 2);
    EXPECT_EQ(calls, (std::vector<Call>{{3, PIX_ACTION_UNDO}}));
    calls.clear();
    // After the undo the position is 2, so action 3 lies ahead of it; it is discarded and 4 takes
    // its index 2.
    EXPECT_EQ(pixInsertAction2Action(r, make(4)), 2);
    EXPECT_EQ(calls, (std::vector<Call>{{3, PIX_ACTION_DISCARD}}));
    EXPECT_EQ(users(r), (std::vector<int32_t>{1, 2, 4}));
    ActionRecord rec{};
    PixHandle h = 0;
    // The offset counts from the last done action, and the result is its one-based place or 0 for
    // none. At position 3, offset 0 gives place 3, -2 gives place 1, and both 1 and -3 miss.
    EXPECT_EQ(pixGetAction(r, 0, &rec, &h), 3);
    EXPECT_EQ(rec.userValue, 4);
    EXPECT_EQ(pixGetAction(r, -2, &rec, &h), 1);
    EXPECT_EQ(rec.userValue, 1);
    EXPECT_EQ(pixGetAction(r, 1, &rec, &h), 0) << "nothing after the end";
    EXPECT_EQ(pixGetAction(r, -3, &rec, &h), 0);
}

TEST_F(ActionTest, MovesAndStepsAtTheEdges) {
    const PixHandle r = root(10);
    for (int32_t u = 1; u <= 3; ++u) pixInsertAction2Action(r, make(u));
    // Starts the table at position 2, with room to go both ways.
    ObjectLock<Action>(r, 1)->Move(-1);
    ASSERT_EQ(position(r), 2);
    const struct {
        const char* what;
        int32_t delta;  // a seek, or 0 for a step
        int32_t mode;
        int32_t failing;  // user value whose callback fails
        int32_t result;
        int32_t position;
    } cases[] = {
        {"seek -5 leaves the history", -5, 0, 0, PIX_STATE_OUTSIDE, 2},
        {"seek +2 past the end", 2, 0, 0, PIX_STATE_OUTSIDE, 2},
        {"undo whose callback fails", 0, PIX_ACTION_UNDO, 2, PIX_STATE_BETWEEN, 2},
        {"undo", 0, PIX_ACTION_UNDO, 0, PIX_STATE_BETWEEN, 1},
        {"undo to the start", 0, PIX_ACTION_UNDO, 0, PIX_STATE_AT_START, 0},
        {"undo at the start", 0, PIX_ACTION_UNDO, 0, PIX_STATE_OUTSIDE, 0},
        {"seek to the end", 3, 0, 0, PIX_STATE_AT_END, 3},
        {"redo at the end", 0, PIX_ACTION_REDO, 0, PIX_STATE_OUTSIDE, 3},
        {"seek -3", -3, 0, 0, PIX_STATE_AT_START, 0},
        {"redo", 0, PIX_ACTION_REDO, 0, PIX_STATE_BETWEEN, 1},
    };
    // The rows share one root and each starts where the one before ended, for example undo from 2
    // to 1 and then from 1 to 0, so their order matters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resultOf.clear();
        // The callback of this user returns 1, which makes the step fail. At position 2 the undo
        // reaches action 2, and the position must stay 2.
        if (c.failing) resultOf[c.failing] = 1;
        const int32_t got = c.mode ? step(r, c.mode) : ObjectLock<Action>(r, 1)->Move(c.delta);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(position(r), c.position);
    }
}

// An undo runs the children from last to first and then the compound's own callback. A redo runs
// them from first to last, again with the compound at the end.
TEST_F(ActionTest, CompoundActionsReplayTheirChildren) {
    const PixHandle r = root(10);
    const PixHandle compound = make(10);
    for (int32_t u = 11; u <= 13; ++u) pixInsertAction2Action(compound, make(u));
    pixInsertAction2Action(r, compound);
    EXPECT_EQ(step(r, PIX_ACTION_UNDO), PIX_STATE_AT_START);
    EXPECT_EQ(calls, (std::vector<Call>{{13, 1}, {12, 1}, {11, 1}, {10, 1}}));
    calls.clear();
    EXPECT_EQ(step(r, PIX_ACTION_REDO), PIX_STATE_AT_END);
    EXPECT_EQ(calls, (std::vector<Call>{{11, 2}, {12, 2}, {13, 2}, {10, 2}}));
    calls.clear();
    // Destruction discards every level, each from the last to the first.
    pixDestroyAction(r);
    // The root is already destroyed; without this TearDown would destroy its handle a second time.
    made_.clear();
    EXPECT_EQ(calls, (std::vector<Call>{{13, 0}, {12, 0}, {11, 0}, {10, 0}}));
}

// Limits of 0 and -4 behave like 1: the second insertion discards the first child and gets index 0
// again.
TEST_F(ActionTest, ALimitBelowOneKeepsOneChild) {
    for (int32_t limit : {0, -4}) {
        const PixHandle r = root(limit);
        EXPECT_EQ(pixInsertAction2Action(r, make(1)), 0);
        EXPECT_EQ(pixInsertAction2Action(r, make(2)), 0);
        EXPECT_EQ(users(r), (std::vector<int32_t>{2}));
        EXPECT_EQ(position(r), 1);
    }
}

// Each action is a child of the other, so a plain recursive walk would not end. The steps must
// still return with the usual states.
TEST_F(ActionTest, ACycleOfActionsEnds) {
    const PixHandle a = root(10);
    const PixHandle b = make(2);
    pixInsertAction2Action(a, b);
    pixInsertAction2Action(b, a);
    EXPECT_EQ(step(a, PIX_ACTION_UNDO), PIX_STATE_AT_START);
    EXPECT_EQ(step(a, PIX_ACTION_REDO), PIX_STATE_AT_END);
    pixDestroyAction(b);
}

// Leaves its discard call by pixThrow instead of returning, and does not destroy the action.
int32_t raiseOnDiscard(PixHandle, int32_t, int32_t mode, int32_t) {
    if (mode == PIX_ACTION_DISCARD) pixThrow(-33);
    return 0;
}

// With a limit of 1 the second insertion has to discard the first child, whose callback raises.
// The insertion returns the raised code, and the lock on the parent must be released on that way
// out too.
TEST_F(ActionTest, ARaiseInsideAnInsertIsItsResult) {
    const PixHandle r = root(1);
    const ActionRecord raising{0, 0, raiseOnDiscard, 0};
    const PixHandle first = pixCreateAction(&raising, 0, nullptr);
    pixInsertAction2Action(r, first);
    const PixHandle second = make(2);
    EXPECT_EQ(pixInsertAction2Action(r, second), -33);
    EXPECT_EQ(UseCountOf(r), 0) << "the use count is back";
    // The raising callback destroyed nothing, so the test cleans up both actions itself.
    pixDestroyAction(first);
    pixDestroyAction(second);
}

// Set by the test, since the callback is handed only its own action and not the parent.
PixHandle parentToDestroy = 0;
// Tries on each call to destroy the parent and to insert into it. Both must be refused with
// PIX_ERR_BADARG while the parent's walk is under way.
int32_t destroyParent(PixHandle action, int32_t, int32_t mode, int32_t) {
    EXPECT_EQ(pixDestroyAction(parentToDestroy), PIX_ERR_BADARG) << "the parent is walking its children";
    EXPECT_EQ(pixInsertAction2Action(parentToDestroy, action), PIX_ERR_BADARG);
    if (mode == PIX_ACTION_DISCARD) pixDestroyAction(action);
    return 0;
}

// Covers the three walks that call back: undo, redo, and the discard inside an insertion. The
// limit of 1 forces that discard when action 2 comes in.
TEST_F(ActionTest, ACallbackCannotPullTheHistoryFromUnderItsWalk) {
    const PixHandle r = root(1);
    parentToDestroy = r;
    const ActionRecord record{0, 0, destroyParent, 0};
    pixInsertAction2Action(r, pixCreateAction(&record, 0, nullptr));
    EXPECT_EQ(step(r, PIX_ACTION_UNDO), PIX_STATE_AT_START);
    EXPECT_EQ(step(r, PIX_ACTION_REDO), PIX_STATE_AT_END);
    EXPECT_EQ(pixInsertAction2Action(r, make(2)), 0) << "the first child is discarded meanwhile";
    EXPECT_EQ(users(r), (std::vector<int32_t>{2}));
}

}  // namespace
}  // namespace imaging::engine::testing
