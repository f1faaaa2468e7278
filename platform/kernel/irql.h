// Per-thread interrupt request level of the kernel executive substitute, and the hook for rule violations.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
constexpr KIRQL HIGH_LEVEL = 15;

// Level of the calling thread; every new thread starts at PASSIVE_LEVEL.
KIRQL KeGetCurrentIrql();
// Raising to a lower level, or lowering to a higher one, is a violation.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);
// KeRaiseIrql to DISPATCH_LEVEL; returns the old level.
KIRQL KeRaiseIrqlToDpcLevel();

namespace platform::kernel {

// Called with a message for every broken platform rule (wait or Zw call at raised level, bad free,
// over-released semaphore, ...). The default hook prints the message to stderr and aborts.
// After a hook returns, the offending call fails as its contract says.
using ViolationHook = std::function<void(std::string_view message)>;
// Installs a hook (empty: the default). Returns the previous one.
ViolationHook setViolationHook(ViolationHook hook);
void reportViolation(std::string_view message);

// True when the caller runs at most at `level`; otherwise reports "<call>: IRQL <n> above <level>".
bool requireIrqlAtMost(KIRQL level, const char* call);

// For tests: records violations instead of aborting while it lives (not nestable across threads).
class ViolationRecorder {
  public:
    ViolationRecorder();
    ~ViolationRecorder();
    ViolationRecorder(const ViolationRecorder&) = delete;
    ViolationRecorder& operator=(const ViolationRecorder&) = delete;
    size_t count() const;
    std::vector<std::string> messages() const;
    void clear();

  private:
    struct State;
    State* state_;
    ViolationHook previous_;
};

}  // namespace platform::kernel
