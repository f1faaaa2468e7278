// A thread that blocks outside the kernel's waits (on a condition variable of its own, say) counts as
// idle for the virtual clock meanwhile, so that the clock can move on to wake whoever it waits for.
#pragma once

namespace platform::win32 {

class ClockIdleScope {
  public:
    ClockIdleScope();
    ~ClockIdleScope();
    ClockIdleScope(const ClockIdleScope&) = delete;
    ClockIdleScope& operator=(const ClockIdleScope&) = delete;

  private:
    bool wasBusy_ = false;
};

}  // namespace platform::win32
