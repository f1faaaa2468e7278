// Test only: background replacement from the capture host, through hooks of the driver module that a
// test build offers (the shipped driver leaves the feature off and its property sets carry no items for it).
#include "tools/capture/test_background.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "driver/media/effect_properties.h"
#include "tools/capture/logo_picture.h"

namespace tools::capture {
namespace {

// Drives background replacement in an already loaded driver module through two functions looked up
// by name. The calls must run in order: enable finds the hooks and sets the feature mask, start
// uploads the picture in chunks and selects mode 1, and onFrame moves on to modes 2 and 3 at fixed
// frame counts. They share property_, the hook through which uploads and mode changes pass; start
// calls it unchecked, so enable must have succeeded.
constexpr int kChunk = 1024;
constexpr int kPreparingFrame = 5;
constexpr int kReplacingFrame = 10;
constexpr int32_t kSensitivity = 30;

// The driver's upload record: seven int32, then the data pointer.
struct UploadRecord {
    int32_t id, pixelType, width, height, chunkCount, chunkIndex, byteCount;
    uint8_t* data;
};

}  // namespace

void* DriverTestHook(const std::string& module, const char* name) {
    // RTLD_NOLOAD gives a handle only if the module is already in the process, so no second load
    // happens here and a module not yet loaded yields null.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    void* hook = dlsym(handle, name);
    dlclose(handle);  // the driver manager keeps its own reference
    return hook;
}

bool TestBackground::enable(const std::string& module, std::string* error) {
    using SetMask = void (*)(const uint8_t*);
    auto setMask = reinterpret_cast<SetMask>(DriverTestHook(module, "KovridSetTestFeatureMask"));
    property_ = reinterpret_cast<Property>(DriverTestHook(module, "KovridTestEffectProperty"));
    if (setMask == nullptr || property_ == nullptr) {
        *error = "the driver module has no test hooks for background replacement";
        return false;
    }
    uint8_t mask[8];
    // Starts from the driver's own mask so that the entries other than 5 keep their values. The
    // local array has room for eight.
    std::copy(std::begin(driver::core::kFeatureMask.features), std::end(driver::core::kFeatureMask.features),
              mask);
    mask[5] = 1;
    setMask(mask);
    return true;
}

bool TestBackground::start(const std::string& path, std::string* error) {
    LogoPicture picture;
    if (!LoadLogoPicture(path, &picture, error)) {
        return false;
    }
    // Keeps the first three bytes of each four-byte pixel, in the same order.
    std::vector<uint8_t> bgr(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t p = 0; p < bgr.size() / 3; ++p) {
        for (int k = 0; k < 3; ++k) bgr[3 * p + k] = picture.bgra[4 * p + k];
    }
    const auto total = static_cast<int32_t>(bgr.size());
    // Rounds up: a 100x100 picture has 30000 bytes and needs 30 chunks, the last holding 304.
    const int32_t chunks = (total + kChunk - 1) / kChunk;
    UploadRecord drop{0, 1, 0, 0, 0, 0, 0, nullptr};
    UploadRecord header{0, 1, picture.width, picture.height, chunks, 0, 0, nullptr};
    // Zero means success; the first other result stops the remaining uploads and appears in the
    // message.
    int r = property_(driver::core::kIdBackgroundUpload, &drop);
    if (r == 0) r = property_(driver::core::kIdBackgroundUpload, &header);
    for (int32_t i = 0; r == 0 && i < chunks; ++i) {
        // The record points into bgr, which stays alive until all chunks are sent.
        UploadRecord chunk{0, 1, 0, 0, 0, i, std::min(kChunk, total - i * kChunk), bgr.data() + i * kChunk};
        r = property_(driver::core::kIdBackgroundUpload, &chunk);
    }
    if (r != 0) {
        *error = "the driver refused the background picture (" + std::to_string(r) + ")";
        return false;
    }
    if (!mode(1)) {
        *error = "the driver refused the background instructions";
        return false;
    }
    std::printf("kvcapture: TEST ONLY background replacement on, picture %dx%d from %s\n", picture.width,
                picture.height, path.c_str());
    return true;
}

// The tests are for equality, so the count must pass through exactly 5 and 10; a skipped number
// skips its mode.
void TestBackground::onFrame(int delivered) {
    if (property_ == nullptr) {
        return;
    }
    if (delivered == kPreparingFrame) {
        mode(2);
    } else if (delivered == kReplacingFrame) {
        mode(3);
    }
}

bool TestBackground::mode(int value) {
    driver::core::BackgroundSettings s{value, 0, kSensitivity};
    return property_(driver::core::kIdBackground, &s) == 0;
}

}  // namespace tools::capture
