// Actions and their history: insertion within the limit, moves, replays and discards.
#include "imaging/engine/action.h"

namespace imaging::engine {

// Keeps a history of undoable actions as a tree. An action holds its children's handles in order,
// and a position splits them into those done and those that can be redone. Insertion shifts or
// cuts that list, Replay and Step lock children and recurse into them, and Discard empties an
// action before reporting to its callback. These walks hold a Busy guard, since callbacks run
// while the list and the position are in use.
class Action::Busy {
  public:
    explicit Busy(Action& a) : action_(a), entered_(!a.busy_) { a.busy_ = true; }
    // Only the guard that set the flag clears it, so a nested guard that was refused leaves the
    // outer walk marked.
    ~Busy() {
        if (entered_) {
            action_.busy_ = false;
        }
    }
    // False when the action was already walking: a cycle.
    bool entered() const { return entered_; }

  private:
    Action& action_;
    bool entered_;
};

Action::Action(const ObjectBlock& block, const ActionRecord* record, int32_t extra)
    : EngineObject(block, kTagAction), extra_(extra) {
    if (record) {
        record_ = *record;
    }
}

Action::~Action() {
    Busy busy(*this);
    try {
        DiscardChildren();
    } catch (...) {
        // A callback raised while the action was being destroyed: the rest of the list is dropped.
    }
    children_.clear();
}

void Action::DiscardChildren() {
    while (children_.count() > 0) {
        // The child leaves the list before its callback runs, and the count is read afresh on each
        // pass.
        Discard(children_.removeAt(children_.count() - 1));
    }
    // The position counts children: an emptied history is at its start.
    position_ = 0;
}

int32_t Action::Move(int32_t delta) {
    const int64_t count = children_.count();
    // Widened to 64 bits so that a huge delta cannot wrap. With 3 children and position 3, delta
    // -1 gives 2 (between), while delta 1 gives 4 and is refused without moving.
    const int64_t moved = int64_t{position_} + delta;
    if ((delta == 0 && count == 0) || moved < 0 || moved > count) {
        return PIX_STATE_OUTSIDE;
    }
    position_ = static_cast<int32_t>(moved);
    return position_ == count ? PIX_STATE_AT_END : position_ == 0 ? PIX_STATE_AT_START : PIX_STATE_BETWEEN;
}

int32_t Action::GetChild(int32_t offset, ActionRecord* recordOut, PixHandle* handleOut) {
    // Offset 0 names the child that undo would take next and offset 1 the one for redo. The index
    // is returned even if that child does not lock, and the outputs then stay untouched.
    const int64_t index = int64_t{position_} + offset;
    if (children_.count() == 0 || index < 1 || index > children_.count()) {
        return 0;
    }
    const PixHandle h = children_.at(static_cast<uint32_t>(index - 1));
    ObjectLock<Action> child(h, 0);
    if (child) {
        if (recordOut) {
            *recordOut = child->record_;
        }
        if (handleOut) {
            *handleOut = h;
        }
    }
    return static_cast<int32_t>(index);
}

int32_t Action::Insert(PixHandle child) {
    if (!child) {
        return 0;
    }
    Busy busy(*this);
    if (!busy.entered()) {
        return PIX_ERR_BADARG;
    }
    // Room first, so that a failure loses nothing of the history.
    if (!children_.reserve(children_.count() + 1)) {
        return PIX_ERR_NOMEM;
    }
    const int32_t limit = limit_ < 1 ? 1 : limit_;
    // One child makes way for the new one. With limit 10 and position 10, the oldest goes, the
    // position drops to 9, the new child lands at index 9 and the result is 9.
    if (position_ >= limit && children_.count() > 0) {
        Discard(children_.removeAt(0));
        --position_;
    } else {
        while (children_.count() > static_cast<uint32_t>(position_)) {
            Discard(children_.removeAt(children_.count() - 1));
        }
    }
    // A callback may have changed the list meanwhile.
    if (position_ > static_cast<int32_t>(children_.count())) {
        position_ = static_cast<int32_t>(children_.count());
    }
    const int32_t before = position_;
    if (!children_.insert(static_cast<uint32_t>(position_), child)) {
        return PIX_ERR_NOMEM;
    }
    ++position_;
    return before;
}

int32_t Action::Replay(int32_t mode) {
    if (mode != PIX_ACTION_UNDO && mode != PIX_ACTION_REDO) {
        return PIX_ERR_BADARG;
    }
    Busy busy(*this);
    if (!busy.entered()) {
        return PIX_STATE_OUTSIDE;
    }
    int32_t state = PIX_STATE_OUTSIDE;
    for (;;) {
        // The state is read again on each pass because a child's callback runs in between. Undo
        // from position 3 replays children 3, 2 and 1 and stops at 0. An action without children
        // leaves at once and only its callback does the work.
        state = Move(0);
        if (state == PIX_STATE_OUTSIDE || (mode == PIX_ACTION_REDO && state == PIX_STATE_AT_END) ||
            (mode == PIX_ACTION_UNDO && state == PIX_STATE_AT_START)) {
            break;
        }
        const int32_t index = mode == PIX_ACTION_UNDO ? position_ : position_ + 1;
        ObjectLock<Action> child(children_.at(static_cast<uint32_t>(index - 1)), 1);
        if (!child) {
            break;
        }
        // The child's result is ignored here, unlike in Step, so the position moves on regardless.
        child->Replay(mode);
        position_ += mode == PIX_ACTION_REDO ? 1 : -1;
    }
    if (record_.callback) {
        return record_.callback(handle(), record_.userValue, mode, extra_);
    }
    return state;
}

int32_t Action::Step(int32_t mode) {
    if (mode != PIX_ACTION_UNDO && mode != PIX_ACTION_REDO) {
        return PIX_ERR_BADARG;
    }
    Busy busy(*this);
    const int32_t state = Move(0);
    if (!busy.entered() || state == PIX_STATE_OUTSIDE ||
        (mode == PIX_ACTION_REDO && state == PIX_STATE_AT_END) ||
        (mode == PIX_ACTION_UNDO && state == PIX_STATE_AT_START)) {
        return PIX_STATE_OUTSIDE;
    }
    const int32_t index = mode == PIX_ACTION_UNDO ? position_ : position_ + 1;
    ObjectLock<Action> child(children_.at(static_cast<uint32_t>(index - 1)), 1);
    if (child && child->Replay(mode) == 0) {
        position_ += mode == PIX_ACTION_REDO ? 1 : -1;
    }
    return Move(0);
}

int32_t Action::Discard(PixHandle action) {
    ActionRecord record{};
    int32_t extra = 0;
    {
        ObjectLock<Action> a(action, 1);
        if (!a) {
            return PIX_ERR_NOMEM;
        }
        // Declared after the lock, so the flag is cleared while the action is still held. An
        // action already being walked returns 0 without a callback, which ends a cycle.
        Busy busy(*a.get());
        if (!busy.entered()) {
            return 0;
        }
        a->DiscardChildren();
        record = a->record_;
        extra = a->extra_;
    }
    // Released before the callback, which may destroy the action.
    return record.callback ? record.callback(action, record.userValue, PIX_ACTION_DISCARD, extra) : 0;
}

}  // namespace imaging::engine
