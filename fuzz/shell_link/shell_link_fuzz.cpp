// Hostile shell-link files: the reader stays inside the bytes, and what it reads is bounded by them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shell/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so reading one byte past the input is caught.
    std::vector<uint8_t> bytes(data, data + size);
    auto link = platform::shell::parseShellLink(bytes);
    if (!link) return 0;
    // No text can hold more characters than the file has bytes.
    for (const std::u16string* s : {&link->targetPath, &link->relativePath, &link->workingDir,
                                    &link->arguments, &link->description, &link->iconLocation})
        if (s->size() > size) std::abort();
    return 0;
}
