// A picture's history against a model: random action insertions, undos, redos and seeks with
// callbacks that log and sometimes refuse, under several undo limits; the log must match call by call.
#include <random>
#include <string>
#include <vector>

#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

// The action callback gets no pointer of its own, so the log is reached through this global. It
// must be set before an action can be called and stay valid until the round's picture is
// destroyed, because that may still discard actions.
std::vector<std::string>* callLog = nullptr;
std::vector<int32_t> refusing;  // user values whose undo and redo give 1

// The callback owns the action on a discard and must destroy it. For undo and redo its result
// decides whether the history moves.
int32_t logged(PixHandle action, int32_t user, int32_t mode, int32_t) {
    callLog->push_back(std::to_string(user) + (mode == 0 ? " discard" : mode == 1 ? " undo" : " redo"));
    if (mode == PIX_ACTION_DISCARD) {
        pixDestroyAction(action);
        return 0;
    }
    return refusing[static_cast<size_t>(user)];
}

// position counts the actions that are done: children[position - 1] is undone next and
// children[position] is redone next. The log holds the calls the engine is expected to make, in
// order.
struct HistoryModel {
    bool made = false;
    std::vector<int32_t> children;
    int32_t position = 0, limit = 0;
    std::vector<std::string> log;

    // Moves by delta and gives 2 at the end, 1 at the start, 0 between and -1 for an impossible
    // move, which changes nothing. With three children at position 3, delta -3 gives 1 and delta 1
    // gives -1.
    int32_t state(int32_t delta) {
        const int32_t moved = position + delta;
        if ((delta == 0 && children.empty()) || moved < 0 || moved > static_cast<int32_t>(children.size()))
            return -1;
        position = moved;
        return moved == static_cast<int32_t>(children.size()) ? 2 : moved == 0 ? 1 : 0;
    }
    int32_t insert(int32_t user, int32_t pictureLimit) {
        if (!made) {
            made = true;
            limit = pictureLimit >= 1 ? pictureLimit : 10;
        }
        // The list never outgrows the limit, so a position at the limit has nothing left to redo
        // and the oldest action goes. With limit 3 and 1, 2, 3 all done, inserting 4 discards 1
        // and returns 2. At position 1 it discards 3, then 2, and returns 1.
        if (position >= limit && !children.empty()) {
            log.push_back(std::to_string(children.front()) + " discard");
            children.erase(children.begin());
            --position;
        } else {
            while (static_cast<int32_t>(children.size()) > position) {
                log.push_back(std::to_string(children.back()) + " discard");
                children.pop_back();
            }
        }
        children.push_back(user);
        return position++;
    }
    int32_t step(int32_t mode) {
        if (!made) return -1;
        const int32_t s = state(0);
        if (s == -1 || (mode == 2 && s == 2) || (mode == 1 && s == 1)) return -1;
        const int32_t user = children[static_cast<size_t>(mode == 1 ? position - 1 : position)];
        log.push_back(std::to_string(user) + (mode == 1 ? " undo" : " redo"));
        // A refusal is still logged and still returns a state, but the position stays.
        if (!refusing[static_cast<size_t>(user)]) position += mode == 1 ? -1 : 1;
        return state(0);
    }
};

using PictureHistoryModelTest = PixTest;

TEST_F(PictureHistoryModelTest, RandomHistoriesMatchTheModel) {
    std::mt19937 rng(108);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> engineLog;
        callLog = &engineLog;
        refusing.assign(1, 0);
        HistoryModel m;
        int32_t error = 0;
        const PixHandle p = pixCreatePicture(&error);
        const int32_t limit = std::vector<int32_t>{-3, 0, 1, 2, 3, 10}[rng() % 6];
        setPicInt(p, PIX_PICTURE_UNDO_LIMIT, limit);
        for (int op = 0; op < 80; ++op) {
            const uint32_t k = rng() % 10;
            if (k < 4) {
                // User values index refusing, whose element 0 is filler, so they start at 1. The
                // flag is pushed before the action exists.
                const int32_t user = static_cast<int32_t>(refusing.size());
                refusing.push_back(rng() % 5 == 0);
                const ActionRecord rec{user, 0, logged, 0};
                const int32_t got = pixInsertAction2Picture(p, pixCreateAction(&rec, 0, &error));
                ASSERT_EQ(got, m.insert(user, limit)) << "round " << round << " op " << op;
            } else if (k < 6) {
                ASSERT_EQ(pixUndoAction(p), m.step(1)) << "round " << round << " op " << op;
            } else if (k < 8) {
                ASSERT_EQ(pixRedoAction(p), m.step(2)) << "round " << round << " op " << op;
            } else {
                const int32_t delta = static_cast<int32_t>(rng() % 7) - 3;
                ASSERT_EQ(pixSeekAction(p, delta), m.made ? m.state(delta) : -1) << "round " << round;
            }
            ASSERT_EQ(engineLog, m.log) << "round " << round << " op " << op;
        }
        // Half of the rounds remove the history by hand; the others leave it to pixDestroyPicture.
        if (rng() % 2) {
            pixRemoveAction(p);
            EXPECT_EQ(pixUndoAction(p), -1);
        }
        pixDestroyPicture(p);
        callLog = nullptr;
    }
}

}  // namespace
}  // namespace imaging::engine::testing
