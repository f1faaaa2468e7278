// Fuzz target: Y4M clips from untrusted bytes, read to the end or the first error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/camera/y4m_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::camera::Y4mReader;
    using platform::camera::Y4mStatus;
    Y4mReader reader;
    if (reader.openMemory(std::span<const uint8_t>(data, size)) != Y4mStatus::Ok) return 0;
    // Headers may claim pictures far larger than the input; the reader must not trust them.
    platform::camera::Picture picture;
    for (int i = 0; i < 64; ++i) {
        if (reader.readFrame(picture) != Y4mStatus::Ok) break;
    }
    if (reader.rewind() == Y4mStatus::Ok) (void)reader.readFrame(picture);
    return 0;
}
