// LVF files read through pixFileIO and the LVF plug-in: every layer with its name and mask, then the
// flattened image; nothing the plug-in allocated outlives the close.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "fuzz/pixio_read.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace {

using namespace platform::pixfileio;

void ReadLayers(const uint8_t* data, size_t size) {
    MemoryStream mem({data, size});
    ImageInfo info{};
    info.size = sizeof(info);
    PixIOImage* image = pixIOOpenImage(nullptr, mem.procs(), &info, 8, nullptr);
    if (!image) return;
    // The layer count comes from the file, so 64 caps the time one input can take.
    for (int32_t i = 0; i < info.layerCount && i < 64; ++i) {
        // Opening leaves the first layer current, so the step to the next one is skipped on the
        // first pass.
        if (i > 0 && pixIONextLayer(image) != 0) break;
        LayerDesc desc{};
        desc.size = sizeof(desc);
        // These limits come before the allocation below, which is sized from the same fields.
        if (pixIOStartReadLayer(image, &desc) != 0 || desc.planes <= 0 || desc.planes > 8 ||
            desc.rowBytes <= 0)
            break;
        // Three rows for each plane, matching the 3 rows asked for in each read.
        std::vector<std::vector<uint8_t>> planes(
            static_cast<size_t>(desc.planes), std::vector<uint8_t>(static_cast<size_t>(desc.rowBytes) * 3));
        std::vector<uint8_t*> rows;
        for (auto& p : planes) rows.push_back(p.data());
        // A read may return fewer rows than asked, so 7 rows can come as 3, 3 and 1. Zero or an
        // error ends the layer, or the loop would not finish.
        for (int32_t done = 0; done < desc.bottom - desc.top;) {
            const int32_t n = pixIOReadRows(image, 3, rows.data(), desc.rowBytes);
            if (n <= 0) break;
            done += n;
        }
    }
    // Reached from each break above too; an image left open would show up in the caller's heap
    // count.
    pixIOCloseImage(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int32_t loaded = pixIOLoadPlugsEx(0);
    if (loaded < 1) fuzz::Fail("lvf_read", "the LVF plug-in did not load");
    // Taken after the plug-in has loaded, so blocks it keeps for itself do not count as leaks.
    const uint64_t before = platform::pixpltfm::pixHeapLiveCount(0).blocks;
    ReadLayers(data, size);
    fuzz::PixioReadAll(data, size, 8, 0, 0, int64_t{1} << 26);
    if (platform::pixpltfm::pixHeapLiveCount(0).blocks != before) fuzz::Fail("lvf_read", "heap blocks left");
    return 0;
}
