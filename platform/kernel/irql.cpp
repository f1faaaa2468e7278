// Per-thread IRQL and the violation hook.
#include "platform/kernel/irql.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Keeps an interrupt level for the calling thread and sends broken rules to one hook shared by the
// process. Raising and lowering touch just the thread-local level and need no lock, while the hook
// slot is guarded by a mutex. A refused change or a failed requireIrqlAtMost formats a message for
// reportViolation, which runs the installed hook or else prints and aborts. ViolationRecorder
// swaps in a hook that collects messages and puts the old one back when destroyed.
thread_local KIRQL tIrql = PASSIVE_LEVEL;

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
platform::kernel::ViolationHook& hookSlot() {
    static platform::kernel::ViolationHook h;
    return h;
}

}  // namespace

KIRQL KeGetCurrentIrql() {
    return tIrql;
}

// The old level is stored even when the raise is refused; the thread then stays at that level.
// Raising to the current level is accepted.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    KIRQL old = tIrql;
    if (newIrql < old) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "KeRaiseIrql: new IRQL %u below current %u", newIrql, old);
        platform::kernel::reportViolation(msg);
    } else {
        tIrql = newIrql;
    }
    if (oldIrql) *oldIrql = old;
}

void KeLowerIrql(KIRQL newIrql) {
    if (newIrql > tIrql) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "KeLowerIrql: new IRQL %u above current %u", newIrql, tIrql);
        platform::kernel::reportViolation(msg);
        return;
    }
    tIrql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

namespace platform::kernel {

ViolationHook setViolationHook(ViolationHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    ViolationHook old = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return old;
}

void reportViolation(std::string_view message) {
    ViolationHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        // Copied under the lock but called after it is released, so a hook can call
        // setViolationHook without deadlocking.
        hook = hookSlot();
    }
    if (hook) {
        hook(message);
        return;
    }
    std::fprintf(stderr, "kernel: rule violation: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

bool requireIrqlAtMost(KIRQL level, const char* call) {
    if (tIrql <= level) return true;
    char msg[160];
    // A ZwClose at DISPATCH_LEVEL, checked against PASSIVE_LEVEL, yields "ZwClose: IRQL 2 above
    // 0".
    std::snprintf(msg, sizeof msg, "%s: IRQL %u above %u", call, tIrql, level);
    reportViolation(msg);
    return false;
}

struct ViolationRecorder::State {
    mutable std::mutex m;
    std::vector<std::string> messages;
};

ViolationRecorder::ViolationRecorder() : state_(new State) {
    State* s = state_;
    previous_ = setViolationHook([s](std::string_view msg) {
        std::lock_guard<std::mutex> lock(s->m);
        s->messages.emplace_back(msg);
    });
}

ViolationRecorder::~ViolationRecorder() {
    // Restore first: the installed lambda holds a raw pointer to the state deleted next.
    setViolationHook(std::move(previous_));
    delete state_;
}

size_t ViolationRecorder::count() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->messages.size();
}

std::vector<std::string> ViolationRecorder::messages() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->messages;
}

void ViolationRecorder::clear() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->messages.clear();
}

}  // namespace platform::kernel
