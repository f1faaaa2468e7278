// A fixture around one effect component made by `Create(nullptr)`: deleted after each test, after which
// every pool block taken since the test began must be back (injected failures are cleared first).
#pragma once

#include <gtest/gtest.h>

#include "driver/media/video_component.h"
#include "platform/kernel/pool.h"

namespace driver::effects {

template <class Component, auto Create>
class ComponentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mark_ = platform::kernel::PoolStats::mark();
        component_ = static_cast<Component*>(Create(nullptr));
        ASSERT_NE(component_, nullptr);
    }
    void TearDown() override {
        using platform::kernel::PoolStats;
        component_->DeleteThis(driver::core::kDeleteFreeMemory);
        PoolStats::clearFailures();
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }

    Component* component_ = nullptr;
    platform::kernel::PoolStats::Mark mark_{};
};

}  // namespace driver::effects
