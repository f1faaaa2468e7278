// Fixture of the kernel substitute's tests: a clean kernel (fresh state folder, clock at 0) per test.
#pragma once

#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"

namespace platform::kernel {

class KernelTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { drainWorkQueues(); }

    static LARGE_INTEGER relative(LONGLONG ticks) {
        LARGE_INTEGER t;
        t.QuadPart = -ticks;
        return t;
    }
    static constexpr LONGLONG ms(LONGLONG n) { return n * kTicksPerMillisecond; }
};

inline UNICODE_STRING unicode(const char16_t* s) {
    UNICODE_STRING u;
    RtlInitUnicodeString(&u, s);
    return u;
}

}  // namespace platform::kernel
