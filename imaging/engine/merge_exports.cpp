// Exports of picture compositing: the merged layer and the composite into a caller's block.
#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

extern "C" {

// A handle that cannot be locked, or a numerator or denominator of zero or less, gives 0 before
// any merging starts.
PixHandle pixMergeLayers(PixHandle picture, int32_t numerator, int32_t denominator, BlockRecord* background,
                         const PixRect* rect, int32_t quality, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        ObjectLock<Picture> p(picture, 1);
        if (!p || numerator <= 0 || denominator <= 0) {
            return 0;
        }
        Layer* merged = p->MergeRegion(rect, numerator, denominator, background, quality, nullptr);
        return merged ? merged->Release(1) : 0;
    });
}

// The inner code yields status 0 whether or not it drew: with a picture of 0, an empty area or a
// failed lock, the destination keeps its contents. SourceBlock in the palette code relies on this,
// since it fills its block with white first and ignores the status.
int32_t pixGetPictureBits(BlockRecord* destination, PixHandle picture, PixRect area,
                          int32_t unused) noexcept {
    (void)unused;
    return GuardStatus([&] {
        if (!picture || pixRectIsEmpty(&area)) {
            return 0;
        }
        ObjectLock<Picture> p(picture, 0);
        if (p) {
            p->GetBits(destination, area);
        }
        return 0;
    });
}

}  // extern "C"
