// FlashPix files through the toolkit under its memory limit: open, then the full resolution in bands
// with every component kind asked for, and the smallest resolution whole.
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/fpx/fpx_toolkit.h"

namespace {

constexpr uint32_t kLimit = 20000000;

void ReadBand(FPXImageHandle* image, uint32_t width, uint32_t y0, uint32_t y1, uint32_t resolution) {
    const size_t rows = y1 - y0 + 1;
    std::vector<uint8_t> buffer(size_t{width} * rows * 4);
    FPXImageDesc desc{};
    desc.numberOfComponents = 4;
    const int32_t codes[4] = {NIFRGB_R, MONOCHROME, NIFRGB_B, ALPHA};
    for (int c = 0; c < 4; ++c) {
        desc.components[c] = {
            codes[c], DATA_TYPE_UNSIGNED_BYTE, 1, 1, 4, static_cast<int32_t>(width) * 4, buffer.data() + c};
    }
    FPX_ReadImageRectangle(image, 0, y0, width - 1, y1, resolution, &desc);
}

void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

// Whole stacks for allocations, so that the suppression of libgsf's own leak (fuzz/lsan.supp) finds its
// frames: the library has no frame pointers.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The compound-file library's complaints about broken files would fill the log.
    static const guint quiet =
        g_log_set_handler("libgsf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), Quiet, nullptr);
    (void)quiet;
    const int fd = memfd_create("fpx", 0);
    if (fd < 0) fuzz::Fail("fpx_read", "memfd_create failed");
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))
        fuzz::Fail("fpx_read", "short write");
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FPX_InitSystem();
    FPX_SetToolkitMemoryLimit(&kLimit);
    uint32_t w = 0, h = 0, tw = 64, th = 64;
    FPXColorspace cs{};
    FPXImageHandle* image = nullptr;
    if (FPX_OpenImageByFilename(path.c_str(), nullptr, &w, &h, &tw, &th, &cs, &image) == FPX_OK) {
        if (cs.numberOfComponents < 1 || cs.numberOfComponents > 4) fuzz::Fail("fpx_read", "component count");
        // Big pictures: the first and the last band only.
        const uint32_t band = 16;
        const bool all = uint64_t{w} * h <= (1u << 22);
        for (uint32_t y = 0; y < h; y += band) {
            if (!all && y > 0 && y + band < h) continue;
            ReadBand(image, w, y, std::min(h - 1, y + band - 1), FPX_FULL_RESOLUTION);
        }
        ReadBand(image, 1, 0, 0, 0);
        FPX_CloseImage(image);
    }
    FPX_ClearSystem();
    close(fd);
    return 0;
}
