// What the pixio fuzz targets share: one image opened over the input bytes and read to the end in
// bands of varying sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pixfileio/memory_stream.h"
#include "platform/pixfileio/pixfileio.h"

namespace fuzz {

// Every row of the image in `data` as format `formatId` (0 probes), or as a thumbnail for a box; a
// target may stop after `budget` bytes of rows (a sound file can stand for a huge picture).
inline void PixioReadAll(const uint8_t* data, size_t size, int32_t formatId, int32_t boxW = 0,
                         int32_t boxH = 0, int64_t budget = INT64_MAX) {
    using namespace platform::pixfileio;
    MemoryStream mem({data, size});
    ImageInfo info{};
    info.width = boxW;
    info.height = boxH;
    int32_t error = 0;
    PixIOImage* image = boxW > 0 ? pixIOOpenThumb(nullptr, mem.procs(), &info, formatId, &error)
                                 : pixIOOpenImage(nullptr, mem.procs(), &info, formatId, &error);
    LayerDesc desc{};
    if (image && pixIOStartReadImage(image, &desc) == 0 && desc.planes > 0 && desc.planes <= 8 &&
        desc.rowBytes > 0) {
        const int32_t height = desc.bottom - desc.top;
        std::vector<std::vector<uint8_t>> planes(
            static_cast<size_t>(desc.planes), std::vector<uint8_t>(static_cast<size_t>(desc.rowBytes) * 7));
        std::vector<uint8_t*> rows;
        for (auto& p : planes) rows.push_back(p.data());
        int32_t band = 1;
        for (int32_t done = 0; done < height;) {
            const int32_t n = pixIOReadRows(image, band, rows.data(), desc.rowBytes);
            if (n <= 0) break;
            done += n;
            budget -= int64_t{n} * desc.rowBytes * desc.planes;
            if (budget <= 0) break;
            band = band % 7 + 1;
        }
    }
    pixIOCloseImage(image);
}

}  // namespace fuzz
