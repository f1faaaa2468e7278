// The providers known to the library: built-ins, registered in-process ones and loaded plug-ins.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pixfileio/pixfileio.h"

namespace platform::pixfileio {

struct Provider {
    PlugInfo info;
    GetPlugStructFn getStruct;
    void* module;  // dlopen handle of a plug-in, null otherwise
    bool builtin;
};

class Registry {
  public:
    static Registry& instance();

    void addBuiltin(GetPlugInfoFn getInfo, GetPlugStructFn getStruct);
    // False when the info is unusable (no format id, a call that fails).
    bool add(GetPlugInfoFn getInfo, GetPlugStructFn getStruct, void* module);
    bool remove(GetPlugStructFn getStruct);
    // Drops every loaded plug-in and closes its module.
    void unloadModules();
    const std::vector<Provider>& providers() const { return providers_; }

  private:
    std::vector<Provider> providers_;
};

void RegisterBuiltins(Registry& registry);

}  // namespace platform::pixfileio
