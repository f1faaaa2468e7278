// Creating the level meter for the wizard: when its class is not registered, the registration tool
// registers the meter's module, found by absolute path next to the pages' module, and creation is
// tried once more.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace camext {

inline constexpr char kLevelMeterModule[] = "Gainmeter.so";

// Runs the registration tool with `args`, waits for it and gives its exit code.
using RegistrationTool = std::function<int(const std::vector<std::string>& args)>;

// The meter module's absolute path beside `pagesModule` (itself absolute); "" when it is not absolute.
std::string LevelMeterModulePath(const std::string& pagesModule);

// The meter as IBaseFilter into *meter. `runTool` is called at most once, with "/s" and the module's
// absolute path.
HRESULT CreateLevelMeter(const std::string& pagesModule, const RegistrationTool& runTool,
                         platform::com::IUnknown** meter);

}  // namespace camext
