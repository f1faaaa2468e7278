// Fuzz target: arbitrary bytes as the data files of the file store.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/media/file_store.h"
#include "platform/kernel/file.h"

using namespace driver::core;
namespace fs = std::filesystem;

namespace {

const fs::path& Root() {
    static fs::path root = [] {
        // Memory, not a disk: rewriting three files an input on ext4 flushes them at every close.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path r = base / ("kv_fuzz_file_store_" + std::to_string(::getpid()));
        fs::create_directories(r / "c" / "data");
        platform::kernel::setFileRoot(r.string());
        return r;
    }();
    return root;
}

void Write(const char* name, const uint8_t* data, size_t size) {
    std::ofstream out(Root() / "c" / "data" / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First byte chooses which file the rest becomes; a language file always precedes so that
    // attribute names come from the input too.
    if (size < 1) return 0;
    const uint8_t which = data[0] % 4;
    const uint8_t* body = data + 1;
    size_t len = size - 1;
    static const char* kNames[] = {"currlogo.vbm", "currbgnd.vbm", "bgndhelp.vbm", "defaulti.vbm"};
    Write("language.dat", body, len < static_cast<size_t>(kLanguageDataSize) ? len : kLanguageDataSize);
    Write(kNames[which], body, len);
    Write("a.vbm", body, len);

    CFileStore store;
    store.SetDirectory(u"C:\\data");
    static const int32_t kSlots[] = {0, 2, 3, 0};
    for (int32_t index = 0; index < 3; ++index) {
        int32_t slot = index == 0 ? kSlots[which] : 4;
        if (store.LoadImageFile(slot, index == 0 ? 0 : index - 1) == 0) {
            int32_t count = 0, w = 0, h = 0, type = 0;
            for (int32_t part = 0; part < 2; ++part) {
                if (store.GetImageInfo(slot, part, &count, &w, &h, &type) != 0) continue;
                for (int32_t i = 0; i < count && i < 4; ++i) {
                    BYTE* p = store.GetSubImage(slot, part, i);
                    if (p == nullptr) continue;
                    // Touch the first and last byte of the picture: it must lie inside the slot.
                    int64_t bytes =
                        static_cast<int64_t>(w) * h * VbmBitsPerPixel(static_cast<uint32_t>(type)) / 8;
                    volatile BYTE sink = p[0];
                    if (bytes > 0) sink = p[bytes - 1];
                    (void)sink;
                }
            }
        }
    }
    const BYTE* def = store.GetDefaultImage(1);
    if (def) {
        volatile BYTE sink = def[kDefaultImageBytes - 1];
        (void)sink;
    }
    return 0;
}
