// A plug-in for the loader tests: it says who it is and takes no file.
#include <algorithm>
#include <cstring>

#include "platform/pixfileio/pixfileio.h"

using namespace platform::pixfileio;

extern "C" __attribute__((visibility("default"))) int32_t GetPlugInfo(PlugInfo* info) {
    PlugInfo full{};
    full.size = sizeof(full);
    full.version = 1;
    full.formatId = 8;
    full.writes = 1;
    const char16_t pattern[] = u"*.LVF";
    std::memcpy(full.patterns, pattern, sizeof(pattern));
    std::memcpy(info, &full, std::min<size_t>(static_cast<size_t>(info->size), sizeof(full)));
    return 1;
}

extern "C" __attribute__((visibility("default"))) PlugStruct* GetPlugStruct(StreamProcs*, int32_t, int32_t) {
    return nullptr;
}
