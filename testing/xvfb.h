// An X server of a test's own: Xvfb on a display number it picks itself (-displayfd), stopped at the end.
#pragma once

#include <sys/types.h>

#include <string>

namespace kv::testing {

class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // ":N", or empty when Xvfb could not be started.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = 0;
    std::string display_;
};

}  // namespace kv::testing
