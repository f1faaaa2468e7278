// kvelement's scripts and command arguments: any text parses or is refused with a line number.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tools/element/steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<kvelement::Step> steps;
    std::string error;
    if (!kvelement::parseScript(text, steps, error) && error.rfind("line ", 0) != 0) std::abort();
    kvelement::Step step;
    kvelement::parseCommand(text, step, error);
    return 0;
}
