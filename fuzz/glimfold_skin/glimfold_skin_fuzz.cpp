// Skin text from outside: it becomes a control tree, laid out and drawn, or an error naming file and line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Pictures are looked up in a folder that holds none.
    pixcore::PixObj root = glimfold::loadSkinText(text, "fuzz.lui", "/nonexistent", error);
    if (!root) {
        if (error.rfind("fuzz.lui:", 0) != 0) __builtin_trap();
        return 0;
    }
    int32_t size2[2]{};
    pixcore::Pix0Inter(root, 1, 3, 0, reinterpret_cast<intptr_t>(size2));
    pixcore::Pix0Inter(root, 4, 12, 1, reinterpret_cast<intptr_t>("butn_OK"));
    pixcore::PixObj copy = pixcore::Pix0CopyObject(root);
    pixcore::Pix0Release(copy);
    pixcore::Pix0Release(root);
    return 0;
}
