// The rule for tests that need an outside tool: skipped where it is missing, failed under CI (where
// scripts/deps.sh installed it).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kv::testing {

// Whether `name` is a program on PATH.
bool HaveTool(const std::string& name);
// Whether every program named (separated by spaces) is on PATH.
bool HaveTools(const std::string& names);
// Whether the python3 module imports.
bool HavePythonModule(const std::string& module);
// Whether the environment variable CI is set (and not empty).
bool InCi();

}  // namespace kv::testing

// KV_NEED(ok) << "why": when `ok` is false the test is skipped, or fails when CI is set, since every tool
// scripts/deps.sh installs must be there. Use where GTEST_SKIP() would go (a test body or SetUp).
#define KV_NEED(ok)                                                                     \
    switch (0)                                                                          \
    case 0:                                                                             \
    default:                                                                            \
        if (ok) {                                                                       \
        } else                                                                          \
            return ::testing::internal::AssertHelper(                                   \
                       ::kv::testing::InCi() ? ::testing::TestPartResult::kFatalFailure \
                                             : ::testing::TestPartResult::kSkip,        \
                       __FILE__, __LINE__, ::kv::testing::MissingNote()) = ::testing::Message()

namespace kv::testing {
// The note before the reason of KV_NEED: why a missing tool fails under CI.
const char* MissingNote();
}  // namespace kv::testing
