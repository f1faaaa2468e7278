// Hostile version records: the same bytes as the system folder's DirectX file records (the DirectX scan)
// and as version texts cut and normalised at every depth; results stay in their buffers and in range.
// Below 1,000 inputs a second (about 55, from 24, on the shared build machine): each version query reads
// and parses the record again, and the DirectX scan makes dozens; the records sit in /dev/shm and inputs
// stop at 400 bytes (fuzz/hubvane_versions/options), longer than any record a system folder holds.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/program/startup.h"
#include "app/shell/util/system_info.h"
#include "platform/kernel/file.h"
#include "platform/kernel/registry.h"
#include "platform/win32/paths.h"

namespace {

std::string setUp() {
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/kv-fuzz-versions-XXXXXX";
    std::string root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root + "/c/Windows/system32");
    std::filesystem::create_directories(root + "/state");
    platform::kernel::setStateDirectory(root + "/state");
    platform::win32::resetDriveMap();
    platform::win32::setDriveRoot(u'C', root + "/c");
    // The folder goes when the program ends (libFuzzer ends its runs through exit).
    static std::string made;
    made = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = setUp();
    const std::string system = root + "/c/Windows/system32/";
    for (const char* file : {"ddraw.dll", "d3d9.dll"})
        std::ofstream(system + file + ".version", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    uint32_t version = 0;
    char16_t text[8];
    if (hubvane::GetDirectXVersion(&version, text, 8) != 0) std::abort();
    if (version > 0x00090000) std::abort();
    uint64_t v = 0;
    (void)hubvane::GetFileVersion64(u"C:\\Windows\\system32\\ddraw.dll", &v);

    char16_t buffer[260];
    size_t n = std::min<size_t>(size / 2, 259);
    for (int depth = 1; depth <= 4; ++depth) {
        for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
        buffer[n] = 0;
        hubvane::SetVersionDepth(depth);
        hubvane::NormaliseVersionText(buffer);
        size_t len = 0;
        while (len < 260 && buffer[len]) ++len;
        if (len > n) std::abort();
    }
    hubvane::SetVersionDepth(2);
    return 0;
}
