// Engine objects from the outside: random sequences of action, property, history, type-check, heap
// and timer calls on live, stale and made-up handles, with allocations failing on request. Property
// gets are checked against a model of every bag; every block the input made must be gone at its end.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/action.h"
#include "imaging/engine/pixengin.h"
#include "imaging/engine/property_bag_entry.h"

namespace {

using namespace imaging::engine;
using namespace platform::pixpltfm;

// The model's copy of one property. Its position in BagModel matters as well, because enumeration
// is compared entry by entry in order.
struct Entry {
    int32_t id;
    std::vector<uint8_t> bytes;
    uint32_t extra;
};
using BagModel = std::vector<Entry>;

// A handle is a live action exactly when it is a key in `bags`. `actions` keeps destroyed handles
// too, so later steps can pick stale ones. A step that destroys an action must drop its key, or
// the checks expect data from a dead handle.
struct Run {
    fuzz::Bytes* in = nullptr;
    std::vector<PixHandle> actions;      // every action made, live or not
    std::map<PixHandle, BagModel> bags;  // the live ones
    std::vector<PixHandle> raw;          // plain blocks and timers
};
// actionCallback gets no pointer of its own, so it reaches the input and the model through this
// global. It must be set before the first step and stay valid until the last action is destroyed.
Run* run = nullptr;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_objects", what);
}

// Runs inside engine calls and takes its decision from the same input stream. On a discard, three
// choices in four destroy the action from within its own callback; the model drops it only when
// the engine reports 0.
int32_t actionCallback(PixHandle action, int32_t, int32_t mode, int32_t) {
    const uint8_t choice = run->in->u8();
    if (mode == PIX_ACTION_DISCARD && choice % 4 != 0) {
        // Destroyed unless it is walking (then it refuses and stays).
        if (pixDestroyAction(action) == 0) run->bags.erase(action);
    }
    // Multiples of three are returned as they are and others become 0, so the engine sees both
    // zero and nonzero answers: 9 gives 9, 10 gives 0.
    return choice % 3 == 0 ? static_cast<int32_t>(choice) : 0;
}

// Bag model: what a store of (id, value, size, extra) that succeeded does.
void modelSet(BagModel& bag, int32_t id, const uint8_t* value, uint32_t size, uint32_t extra) {
    for (Entry& e : bag) {
        if (e.id != id) continue;
        // A store of the same size writes in place, and a null value keeps the old bytes while
        // still changing `extra`. Bytes {1, 2} stored again with null, size 2 and extra 9 stay {1,
        // 2} with extra 9.
        if (e.bytes.size() == size) {
            e.extra = extra;
            if (value) e.bytes.assign(value, value + size);
        } else {
            // Another size replaces the entry but keeps its position in the order. With a null
            // value the new bytes are zeros: null and size 3 give {0, 0, 0}.
            e = Entry{id, value ? std::vector<uint8_t>(value, value + size) : std::vector<uint8_t>(size, 0),
                      extra};
        }
        return;
    }
    // A new id goes to the end, which is the order the enumeration check expects.
    bag.push_back(
        Entry{id, value ? std::vector<uint8_t>(value, value + size) : std::vector<uint8_t>(size, 0), extra});
}

// `model` points at a copy of the bag taken before the walk, and `seen` is both the count so far
// and the index of the next expected entry.
struct EnumState {
    PixHandle object;
    const BagModel* model;
    size_t seen;
    bool replace;
};
// The callback's user argument is 32 bits wide and carries a fixed 7, so the state is passed
// through this pointer.
EnumState* enumState = nullptr;

int32_t enumCallback(PixHandle object, int32_t id, const void* value, uint32_t size, uint32_t extra,
                     uint32_t user) {
    EnumState& s = *enumState;
    check(object == s.object && user == 7, "enumeration: object or user value");
    // Comes before the indexing below, so an engine that reports too many entries fails here
    // instead of reading past the model.
    check(s.seen < s.model->size(), "enumeration: more entries than stored");
    const Entry& e = (*s.model)[s.seen++];
    check(e.id == id && e.bytes.size() == size && e.extra == extra &&
              (size == 0 || std::memcmp(value, e.bytes.data(), size) == 0),
          "enumeration: entry differs from the model");
    if (s.replace) {
        // A store from inside the walk: the entry it stands on is replaced.
        const uint8_t fill[3] = {1, 2, 3};
        // The new size always differs from the current one (3 becomes 2, anything else becomes 3),
        // so the store replaces the entry instead of overwriting it in place. The change goes to
        // the live model only; the snapshot being walked stays as it was, so later comparisons
        // still hold.
        const int32_t r = pixSetActionProperty(object, id, fill, static_cast<int32_t>(size == 3 ? 2 : 3), 0);
        if (r > 0) modelSet(run->bags[object], id, fill, static_cast<uint32_t>(r), 0);
    }
    // The value varies with the id (101 gives 1, 104 gives 0), and the walk must not depend on it:
    // the caller expects every entry to be seen.
    return static_cast<int32_t>(id & 3);
}

// Whether the engine's bag of a live action holds the id with 0 bytes: a store of 0 bytes reports 0
// whether it succeeded or not.
int32_t soughtId = 0;
bool sawEmpty = false;
int32_t findEmpty(PixHandle, int32_t id, const void*, uint32_t size, uint32_t, uint32_t) {
    sawEmpty = sawEmpty || (id == soughtId && size == 0);
    return 0;
}
// Walks the real bag instead of asking for a byte count, because a missing entry and an empty one
// both give 0. The two globals are reset before each walk; a stale sawEmpty would report an entry
// that is not there.
bool engineHasEmpty(PixHandle h, int32_t id) {
    ObjectLock<Action> a(h, 0);
    soughtId = id;
    sawEmpty = false;
    if (a) a->EnumProperties(findEmpty, 0);
    return sawEmpty;
}

// Bytes below 200 pick an action, live or stale, 200 to 229 a plain block or timer, 230 to 239
// give 0 and the rest a made-up number. With an empty list the pick falls through: byte 50 with no
// actions tries the blocks and then gives 0.
PixHandle pickHandle(fuzz::Bytes& in) {
    const uint8_t k = in.u8();
    if (k < 200 && !run->actions.empty()) return run->actions[in.u8() % run->actions.size()];
    if (k < 230 && !run->raw.empty()) return run->raw[in.u8() % run->raw.size()];
    return k < 240 ? 0 : in.u32();
}

// Half of the bytes give ids -2..5 and a quarter 101..104, so stores and gets often meet on the
// same id; the rest are any 32-bit value. Byte 130 gives 101 + 130 % 4 = 103.
int32_t pickId(fuzz::Bytes& in) {
    const uint8_t k = in.u8();
    return k < 128 ? static_cast<int32_t>(k % 8) - 2 : k < 192 ? 101 + k % 4 : in.i32();
}

// Performs one engine call and brings the model in line with it, but only after the engine has
// reported its result. A failed call therefore leaves the model as it was.
void step(fuzz::Bytes& in) {
    uint8_t value[300];
    switch (in.u8() % 16) {
        case 0: {
            ActionRecord record{static_cast<int32_t>(run->actions.size()), 0,
                                in.u8() % 4 ? actionCallback : nullptr, 0};
            int32_t error = 1;
            const PixHandle h = pixCreateAction(in.u8() % 8 ? &record : nullptr, in.i32(), &error);
            check(h != 0 || error == PIX_ERR_NOMEM, "create: no handle and no code");
            if (h) {
                run->actions.push_back(h);
                // Indexing the map creates an empty bag, and that is what marks the handle as
                // live.
                run->bags[h];
            }
            break;
        }
        case 1: {
            const PixHandle h = pickHandle(in);
            // The handle stays in `actions` after the destroy so that it can come up again as a
            // stale one. When the engine refuses, the bag stays as well.
            if (pixDestroyAction(h) == 0) run->bags.erase(h);
            break;
        }
        case 2: {
            const PixHandle parent = pickHandle(in), child = pickHandle(in);
            // Both handles are free picks, so dead ones, blocks and an action inserted into itself
            // all occur. Only the range of the result is checked.
            const int32_t r = pixInsertAction2Action(parent, child);
            check(r >= 0 || r == PIX_ERR_NOMEM || r == PIX_ERR_BADARG, "insert: unexpected result");
            break;
        }
        case 3: {
            ActionRecord record{};
            PixHandle child = 0;
            const int32_t r = pixGetAction(pickHandle(in), in.small(0), &record, &child);
            check(r >= 0, "get action: negative index");
            break;
        }
        case 4: {
            const PixHandle h = pickHandle(in);
            const int32_t id = pickId(in);
            const uint8_t sz = in.u8();
            // Bytes below 250 give sizes 0..39, 250 the full 300 of the buffer, 251 a negative
            // size and the last four 0.
            const int32_t size = sz < 250 ? sz % 40 : sz == 250 ? 300 : sz == 251 ? -1 : 0;
            const bool withValue = in.u8() % 8 != 0;
            // A negative size converted to size_t would ask for a huge read, so it takes no bytes.
            in.take(value, size > 0 ? static_cast<size_t>(size) : 0);
            const uint32_t extra = in.u32();
            const int32_t r =
                pixSetActionProperty(h, id, withValue ? value : nullptr, size, static_cast<int32_t>(extra));
            auto it = run->bags.find(h);
            if (it == run->bags.end()) {
                check(r == 0 || r == PIX_ERR_BADARG, "set on a dead handle stored something");
            } else if (size < 0) {
                check(r == PIX_ERR_BADARG, "negative size taken");
            } else if (r == size && (size > 0 || engineHasEmpty(h, id))) {
                // A result of 0 for a store of 0 bytes is ambiguous, so the engine's bag is
                // consulted before the model records an empty entry.
                modelSet(it->second, id, withValue ? value : nullptr, static_cast<uint32_t>(size), extra);
            } else {
                check(r == 0 || r == -2, "set: unexpected result");
            }
            break;
        }
        case 5: {
            const PixHandle h = pickHandle(in);
            const int32_t id = pickId(in);
            // Capped at 63, one below the buffer, so the byte just after a full copy still lies
            // inside `out` and can be inspected.
            const int32_t capacity = in.u8() % 64;
            uint8_t out[64];
            std::memset(out, 0xA5, sizeof(out));
            // A dead handle must leave this cell alone; the odd starting value shows whether it
            // was written.
            int32_t cell = 12345;
            const int32_t r = pixGetActionProperty(h, id, out, capacity, &cell);
            auto it = run->bags.find(h);
            if (it == run->bags.end()) {
                check(r == 0 && cell == 12345, "get on a dead handle");
                break;
            }
            const auto e = std::find_if(it->second.begin(), it->second.end(),
                                        [&](const Entry& x) { return x.id == id; });
            // A get returns the smaller of capacity and stored size. An entry of 39 bytes read
            // with capacity 10 must report 10, and out[10] must still hold 0xA5. An unknown id
            // counts as 0 bytes.
            const int32_t want = e == it->second.end()
                                     ? 0
                                     : std::min<int32_t>(capacity, static_cast<int32_t>(e->bytes.size()));
            check(r == want && cell == want, "get: byte count differs from the model");
            check(want == 0 || std::memcmp(out, e->bytes.data(), static_cast<size_t>(want)) == 0,
                  "get: bytes differ");
            check(out[want] == 0xA5 || want == 64, "get: wrote past the bytes it reported");
            break;
        }
        case 6: {
            const PixHandle h = pickHandle(in);
            auto it = run->bags.find(h);
            if (it == run->bags.end()) break;
            // A copy is needed because enumCallback may change the live model in the middle of the
            // walk.
            const BagModel snapshot = it->second;
            EnumState s{h, &snapshot, 0, in.u8() % 4 == 0};
            enumState = &s;
            // The lock takes 1 in the cases that may change the action while holding it and 0 in
            // those that only read.
            ObjectLock<Action> a(h, 1);
            check(static_cast<bool>(a), "a live action does not lock");
            a->EnumProperties(enumCallback, 7);
            check(s.seen == snapshot.size(), "enumeration missed entries");
            break;
        }
        case 7: {
            const PixHandle h = pickHandle(in);
            ObjectLock<Action> a(h, 0);
            if (!a || a->bag().count() == 0) break;
            // The empty bag was left above, so the remainder never divides by zero. The clone
            // belongs to no bag and has to be destroyed here.
            const PixHandle clone = PropertyBag::CloneEntry(a->bag().entryAt(in.u8() % a->bag().count()));
            if (clone) PropertyBagEntry::DestroyHandle(clone);
            break;
        }
        case 8: {
            const PixHandle from = pickHandle(in), to = pickHandle(in);
            auto src = run->bags.find(from), dst = run->bags.find(to);
            if (src == run->bags.end() || dst == run->bags.end()) break;
            ObjectLock<Action> a(from, 0), b(to, 1);
            const int32_t copied = b->bag().CopyFrom(a->bag());
            if (copied == static_cast<int32_t>(src->second.size())) {
                // A full copy replaces the target's entries and turns their order round: ids 1, 2,
                // 3 arrive as 3, 2, 1. The model has to follow, or the next enumeration check
                // fails.
                BagModel reversed(src->second.rbegin(), src->second.rend());
                dst->second = reversed;
            } else {
                // Entries whose clone failed are left out: drop the model, no more checks on it.
                run->bags.erase(dst);
                // Which entries were lost is unknown, so the engine's bag is emptied and the model
                // restarts empty as well. The handle keeps its key and still counts as live.
                b->bag().Clear();
                run->bags[to];
            }
            break;
        }
        case 9:
        case 10: {
            ObjectLock<Action> a(pickHandle(in), 1);
            if (!a) break;
            const int32_t r =
                in.u8() % 2 ? a->Step(in.u8() % 2 ? PIX_ACTION_UNDO : PIX_ACTION_REDO) : a->Move(in.small(0));
            check(r >= -1 && r <= 2, "history: state out of range");
            // The position counts from 0 up to and including the number of children, so one past
            // the last child is valid.
            check(a->position() >= 0 && a->position() <= static_cast<int32_t>(a->childCount()),
                  "history: position");
            break;
        }
        case 11:
            check(pixCheckBaseObjectType(pickHandle(in), in.small(1)) == 0,
                  "an action is no layer, picture, view or block");
            break;
        case 12: {
            if (in.u8() % 2 && !run->raw.empty()) {
                const size_t i = in.u8() % run->raw.size();
                pixHeapFree(0, run->raw[i]);
                // Erased from the list once freed; otherwise the loop at the end of the run would
                // free the same handle again.
                run->raw.erase(run->raw.begin() + static_cast<long>(i));
            } else if (const PixHandle h = pixHeapAlloc(0, in.u8(), 0)) {
                // Filled with one byte: it never holds its own handle where an object would.
                if (void* p = pixHeapLock(0, h, 0)) std::memset(p, in.u8(), pixHeapSize(0, h));
                pixHeapUnlock(0, h, 1);
                run->raw.push_back(h);
            }
            break;
        }
        case 13: {
            const uint8_t k = in.u8() % 4;
            const PixHandle h = pickHandle(in);
            if (k == 0) {
                // Timers share the list with plain blocks and are released with pixHeapFree in the
                // same way.
                if (const PixHandle t = DbgTimerStart()) run->raw.push_back(t);
            } else if (k == 1) {
                DbgTimerPause(h);
            } else if (k == 2) {
                DbgTimerResume(h);
            } else {
                check(DbgTimerWriteLog(h, nullptr, "x") == 0, "a log without a file");
            }
            break;
        }
        case 14:
            // The failure stays armed across later steps until it strikes or another value
            // replaces it, so it may hit any kind of call. 0 switches it off.
            pixHeapFailNth(in.u8() % 8);
            break;
        case 15: {
            ObjectLock<Action> a(pickHandle(in), 1);
            if (a) a->SetLimit(in.small(3));
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    Run r;
    r.in = &in;
    run = &r;
    const PixHeapLive before = pixHeapLiveCount(0);
    // The step limit bounds the run for long inputs.
    for (int steps = 0; !in.empty() && steps < 2000; ++steps) step(in);
    // Disarmed first, so the cleanup cannot be disturbed by an allocation failure left from the
    // last step.
    pixHeapFailNth(0);
    // The list still contains stale handles, so many of these calls repeat an earlier destroy and
    // must do no harm. `run` stays set until after the count, because actionCallback dereferences
    // it whenever the engine calls back.
    for (PixHandle h : r.actions) pixDestroyAction(h);
    for (PixHandle h : r.raw) pixHeapFree(0, h);
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    run = nullptr;
    return 0;
}
