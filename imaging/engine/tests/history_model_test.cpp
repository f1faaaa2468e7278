// The action history against a list-and-position model: random inserts, undos, redos and seeks with
// limits 1 to 12 and callbacks that fail at random, discards compared in their order.
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "imaging/engine/action.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixpltfm;

// Defaulted equality lets whole logs be compared element by element, so a discard in the wrong
// order fails just as a missing one does.
struct Event {
    int32_t id, mode;
    bool operator==(const Event&) const = default;
};
// Filled by the callback during engine calls and emptied for each limit. It only grows within a
// limit, so each comparison covers the full run so far.
std::vector<Event> engineLog;
// Set before each Step and returned by the callback for undo and redo. A nonzero value may linger
// into a later insert, which is harmless because discards return 0 before reading it.
int32_t nextReplayResult = 0;

// The event is logged before the handle is destroyed, and a discard is where the action's handle
// is given up.
int32_t modelCallback(PixHandle action, int32_t id, int32_t mode, int32_t) {
    engineLog.push_back({id, mode});
    if (mode == PIX_ACTION_DISCARD) {
        pixDestroyAction(action);
        return 0;
    }
    return nextReplayResult;
}

struct Model {
    std::vector<int32_t> children;
    int32_t position = 0;
    int32_t limit = 1;
    std::vector<Event> log;

    // The empty case must be tested first: with no children and position 0, both position tests
    // would hold. A position equal to the size wins over a position of 0.
    int32_t state() const {
        const auto n = static_cast<int32_t>(children.size());
        return n == 0          ? PIX_STATE_OUTSIDE
               : position == n ? PIX_STATE_AT_END
               : position == 0 ? PIX_STATE_AT_START
                               : 0;
    }
    // Keeps at most limit children and returns the new child's index. With limit 3, children 1, 2,
    // 3 and position 3, inserting 4 discards 1 and returns 2. Below the limit, the undone tail
    // goes instead, last child first.
    int32_t insert(int32_t id) {
        if (position >= std::max(limit, 1) && !children.empty()) {
            log.push_back({children.front(), PIX_ACTION_DISCARD});
            children.erase(children.begin());
            --position;
        } else {
            while (static_cast<int32_t>(children.size()) > position) {
                log.push_back({children.back(), PIX_ACTION_DISCARD});
                children.pop_back();
            }
        }
        children.push_back(id);
        return position++;
    }
    // From position 2 of 3, undo replays children[1] and redo children[2]. A failing callback is
    // still logged, but the position stays.
    int32_t step(int32_t mode, int32_t result) {
        const int32_t s = state();
        if (s == PIX_STATE_OUTSIDE || (mode == PIX_ACTION_UNDO && s == PIX_STATE_AT_START) ||
            (mode == PIX_ACTION_REDO && s == PIX_STATE_AT_END)) {
            return PIX_STATE_OUTSIDE;
        }
        const int32_t index = mode == PIX_ACTION_UNDO ? position : position + 1;
        log.push_back({children[static_cast<size_t>(index - 1)], mode});
        if (result == 0) position += mode == PIX_ACTION_REDO ? 1 : -1;
        return state();
    }
    // Moves the position without replaying anything, so nothing is logged. A target outside 0 to
    // the size leaves the position unchanged.
    int32_t seek(int32_t delta) {
        const int32_t moved = position + delta;
        if ((delta == 0 && children.empty()) || moved < 0 || moved > static_cast<int32_t>(children.size())) {
            return PIX_STATE_OUTSIDE;
        }
        position = moved;
        return state();
    }
};

using HistoryModelTest = EngineTest;

TEST_F(HistoryModelTest, RandomStepsMatchTheModel) {
    std::mt19937 rng(2024);
    int32_t nextId = 1;
    constexpr int kSteps = 100000;
    for (int32_t limit = 1; limit <= 12; ++limit) {
        SCOPED_TRACE(::testing::Message() << "limit " << limit);
        const PixHandle root = pixCreateAction(nullptr, 0, nullptr);
        ObjectLock<Action>(root, 1)->SetLimit(limit);
        Model model;
        model.limit = limit;
        engineLog.clear();
        for (int step = 0; step < kSteps / 12; ++step) {
            // Values 0 to 3 insert, 4 and 5 undo, 6 and 7 redo, 8 and 9 seek.
            const unsigned op = rng() % 10;
            int32_t got = 0, want = 0;
            if (op < 4) {
                const int32_t id = nextId++;
                const ActionRecord record{id, 0, modelCallback, 0};
                got = pixInsertAction2Action(root, pixCreateAction(&record, 0, nullptr));
                want = model.insert(id);
            } else if (op < 8) {
                const int32_t mode = op < 6 ? PIX_ACTION_UNDO : PIX_ACTION_REDO;
                // About one replay in four fails, with a code from 1 to 3.
                nextReplayResult = rng() % 4 == 0 ? 1 + static_cast<int32_t>(rng() % 3) : 0;
                got = ObjectLock<Action>(root, 1)->Step(mode);
                want = model.step(mode, nextReplayResult);
            } else {
                const int32_t delta = static_cast<int32_t>(rng() % 9) - 4;
                got = ObjectLock<Action>(root, 1)->Move(delta);
                want = model.seek(delta);
            }
            ASSERT_EQ(got, want) << "step " << step << " op " << op;
            ASSERT_EQ(ObjectLock<Action>(root, 0)->position(), model.position) << "step " << step;
            ASSERT_EQ(engineLog, model.log) << "step " << step;
        }
        // Every child is still there, in order.
        {
            // This lock's scope ends before the root is destroyed below.
            ObjectLock<Action> r(root, 0);
            ASSERT_EQ(r->childCount(), model.children.size());
            for (uint32_t i = 0; i < r->childCount(); ++i) {
                EXPECT_EQ(ObjectLock<Action>(r->childAt(i), 0)->record().userValue, model.children[i]);
            }
        }
        // Destruction discards them from the last to the first.
        pixDestroyAction(root);
        for (auto it = model.children.rbegin(); it != model.children.rend(); ++it) {
            model.log.push_back({*it, PIX_ACTION_DISCARD});
        }
        EXPECT_EQ(engineLog, model.log);
    }
}

}  // namespace
}  // namespace imaging::engine::testing
