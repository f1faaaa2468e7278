// Actions: the undo unit of the engine and its history of child actions, bounded by a limit.
#pragma once

#include <cstdint>

#include "imaging/engine/engine_object.h"
#include "imaging/engine/handle_list.h"

namespace imaging::engine {

class Action final : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagAction; }
    static constexpr int32_t kDefaultLimit = 10;

    // The record is copied (all zero when null).
    Action(const ObjectBlock& block, const ActionRecord* record, int32_t extra);
    // The children are discarded from the last to the first; the own callback is not called.
    ~Action() override;

    // Moves the position by delta without callbacks: the state (2 at the end, 1 at the start, 0 in
    // between), or -1 and no move when it would leave 0..count (or for 0 on an empty history).
    int32_t Move(int32_t delta);
    int32_t State() { return Move(0); }
    // The 1-based index of the child at position + offset, its record and handle copied out when it
    // locks; 0 outside 1..count.
    int32_t GetChild(int32_t offset, ActionRecord* recordOut, PixHandle* handleOut);
    // Appends the child at the position: at the limit (below 1 counts as 1) the oldest child is
    // discarded first, otherwise the redo tail is. The position before the append; 0 for a null
    // child; PIX_ERR_NOMEM, with nothing changed, when the list cannot grow; PIX_ERR_BADARG from a
    // callback of this action's own walk.
    int32_t Insert(PixHandle child);
    // Undoes (1) or redoes (2) every child that can be, then calls the own callback: its result, or
    // the last state without a callback.
    int32_t Replay(int32_t mode);
    // One undo or redo step of a picture's root history: the child at the position replays itself
    // and only its result 0 moves the position. The state after the step; -1 when there is nothing
    // to undo or redo.
    int32_t Step(int32_t mode);
    // Discards an action: its children from the last to the first, then its callback with mode 0
    // (the result; 0 without callback). The object stays: the callback decides. PIX_ERR_NOMEM when
    // the handle does not lock.
    static int32_t Discard(PixHandle action);

    void SetLimit(int32_t limit) { limit_ = limit; }
    int32_t limit() const { return limit_; }
    int32_t position() const { return position_; }
    uint32_t childCount() const { return children_.count(); }
    PixHandle childAt(uint32_t index) const { return children_.at(index); }
    const ActionRecord& record() const { return record_; }
    // True while the action walks its children (an undo, redo, insertion, discard or destruction is
    // under way): it must not be destroyed then.
    bool busy() const { return busy_; }
    int32_t extra() const { return extra_; }

  private:
    // Set while the action walks its children, so that a cycle of actions ends instead of recursing.
    class Busy;

    // Discards every child from the last to the first, emptying the list.
    void DiscardChildren();

    HandleList children_;
    int32_t limit_ = kDefaultLimit;
    int32_t position_ = 0;
    ActionRecord record_{};
    int32_t extra_ = 0;
    bool busy_ = false;
};

}  // namespace imaging::engine
