// Pictures put on and cleared from an image control's program layer.
#include "app/albums/image_pixels.h"

#include "app/shell/util/packed_picture_access.h"
#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;

namespace hubvane {

namespace gf = platform::glimfold;
using platform::pixcore::Pix0Inter;

namespace {

// Walks from the control to its state object, which serves as the surface, and asks for layer 1
// once the surface reports at least one layer. A null control, a missing surface or a layer count
// of zero gives null, and both callers test for that.
gf::PixObj layerOf(gf::PixObj image) {
    if (!image) return nullptr;
    auto surface = reinterpret_cast<gf::PixObj>(Pix0Inter(image, kPixGroupElement, kPixStateObject, 0, 0));
    if (!surface || !Pix0Inter(surface, kPixGroupImage, kImageLayerCount, 0, 0)) return nullptr;
    return reinterpret_cast<gf::PixObj>(Pix0Inter(surface, kPixGroupImage, kImageLayer, 1, 0));
}

void apply(gf::PixObj layer, const gf::PixPixelOp& op) {
    gf::PixValue pair[2] = {0, reinterpret_cast<gf::PixValue>(&op)};
    Pix0Inter(layer, kPixGroupLayer, kLayerPixels, 0, reinterpret_cast<gf::PixValue>(pair));
}

}  // namespace

bool PutPictureOnImage(gf::PixObj image, PackedPicture picture) {
    auto pic = picture::Locked::Open(picture);
    if (!pic || pic->bits() != 24) return false;
    gf::PixObj layer = layerOf(image);
    if (!layer) return false;
    const uint32_t black = 0;
    gf::PixPixelOp op{sizeof(gf::PixPixelOp), pic->width(), pic->height(), gf::kPixelFill, &black, 1, 0};
    apply(layer, op);
    op.operation = gf::kPixelCopy;
    // A packed picture stores its bottom row first, so the copy starts at the top row and steps
    // backwards through memory. A 24-bit picture 50 pixels wide has a stride of 152 bytes, so each
    // next row down lies 152 bytes lower.
    op.data = pic->fromTop(0);
    op.flag = 0;
    op.rowStep = -static_cast<int32_t>(pic->stride());
    apply(layer, op);
    return true;
}

void ClearImagePicture(gf::PixObj image) {
    if (gf::PixObj layer = layerOf(image)) {
        const uint32_t black = 0;
        apply(layer, gf::PixPixelOp{sizeof(gf::PixPixelOp), 0, 0, gf::kPixelFill, &black, 1, 0});
    }
}

}  // namespace hubvane
