// Picture files of every kind: decode (and the layers of PSD files), then run the decoded picture
// through the operations and writers, which must accept whatever a decoder produced.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/qwikit/codecs.h"
#include "platform/qwikit/dib_ops.h"

using namespace platform::qwikit;

namespace {

void Exercise(const Dib& dib) {
    const DibView view = dib.view();
    (void)TypeOf(view);
    (void)Resample(view, 7, 5);
    (void)Crop(view, 1, 1, 3, 3);
    (void)ToGray(view);
    const auto png = EncodePng(view);
    if (!png.empty()) (void)DecodePng(png);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Hostile headers stay cheap: a quarter megapixel is plenty for every seed.
    SetPixelLimit(1 << 18);
    const std::span<const uint8_t> bytes(data, size);
    DecodeOptions thumb;
    thumb.boxWidth = 4;
    thumb.boxHeight = 4;
    if (auto p = DecodePicture(bytes)) {
        Exercise(p->colour);
        if (p->mask) Exercise(*p->mask);
    }
    (void)DecodeJpeg(bytes, thumb);
    if (auto layered = DecodePsdLayers(bytes)) {
        for (const auto& layer : layered->layers) Exercise(layer.image);
    }
    // Packed DIBs arrive from album files and the clipboard too.
    if (auto view = DibView::Parse(bytes)) {
        (void)Dib::CopyOf(*view);
        (void)EncodeBmp(*view);
        (void)ToTrueColor(*view, view->bitCount());
    }
    return 0;
}
