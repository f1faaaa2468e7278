// Test only: background replacement from the capture host, through hooks of the driver module that a
// test build offers (the shipped driver leaves the feature off and its property sets carry no items for it).
#pragma once

#include <string>

namespace tools::capture {

// A function the driver module exports for test hosts, or null.
void* DriverTestHook(const std::string& module, const char* name);

// Runs the procedure while frames arrive: the feature is switched on before the device starts, the
// picture uploaded once the filter is open, then instructions at once, "leave the scene" at frame 5 and
// replacing from frame 10, whose picture becomes the learnt scene.
class TestBackground {
  public:
    // Before the device is added: switches the feature on. False with a message.
    bool enable(const std::string& module, std::string* error);
    // With the filter open: uploads the picture (PNG or JPEG up to 640x480) and starts the instructions.
    bool start(const std::string& picture, std::string* error);
    // After each delivered frame.
    void onFrame(int delivered);

  private:
    bool mode(int value);

    using Property = int (*)(unsigned id, void* data);
    Property property_ = nullptr;
};

}  // namespace tools::capture
