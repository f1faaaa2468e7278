// Layers of a control (13/1, 13/2, pixels through 5/8, rectangles through 18/1-2) and the picture objects:
// the converter "iclr" from packed DIBs to images, images "imag" and pictures "picc".
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_types.h"
#include "platform/glimfold/control.h"
#include "platform/win32/memory.h"

namespace platform::glimfold::detail {

using namespace pixcore;

namespace {

// Keeps products in range: 16384 * 16384 is 2^28 pixels, which still fits an int.
constexpr int kMaxSide = 16384;

// Links a layer object back to its control. releaseLayers sets the owner to null, as others may
// hold the layer for longer than the control lives.
struct LayerState {
    PixObj owner;  // not retained: the control owns the layer
    int index;
};

// Allocated with new and deleted in imageDestroy, so that the shared_ptr is constructed and
// destroyed properly; the object's own data holds just the pointer. The block is freed together
// with the state.
struct ImageState {
    std::shared_ptr<const Picture> picture;
    HGLOBAL block;
    PixValue setting;
};

// Plain values kept directly in the object's data. The image and the block must be given up by
// hand, in pictureDestroy or when a new one replaces them.
struct PictureState {
    int width, height;
    PixObj image;  // retained
    PixValue setting;
    HGLOBAL block;  // owned
};

PixValue layerProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);
PixValue imageProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);
PixValue imageDestroy(PixObj o);
PixValue converterProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);
PixValue pictureProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);
PixValue pictureDestroy(PixObj o);

PixClassDescriptor layerDesc{
    kPixClassDescriptorSize, 0, 0, kClassLayer, sizeof(LayerState), nullptr, nullptr, nullptr, layerProc, {}};
PixClassDescriptor imageDesc{kPixClassDescriptorSize,
                             0,
                             0,
                             kClassImageObject,
                             sizeof(ImageState*),
                             nullptr,
                             imageDestroy,
                             nullptr,
                             imageProc,
                             {}};
PixClassDescriptor converterDesc{kPixClassDescriptorSize, 0, 0, kClassConverter, 0, nullptr, nullptr, nullptr,
                                 converterProc,           {}};
PixClassDescriptor pictureDesc{kPixClassDescriptorSize,
                               0,
                               0,
                               kClassPicture,
                               sizeof(PictureState),
                               nullptr,
                               pictureDestroy,
                               nullptr,
                               pictureProc,
                               {}};

LayerState& layerState(PixObj o) {
    return *static_cast<LayerState*>(Pix0GetObjDataC(&layerDesc, o));
}
// Returns the pointer by reference, so converterProc can store a new state and imageDestroy can
// clear it.
ImageState*& imageSlot(PixObj o) {
    return *static_cast<ImageState**>(Pix0GetObjDataC(&imageDesc, o));
}
PictureState& pictureState(PixObj o) {
    return *static_cast<PictureState*>(Pix0GetObjDataC(&pictureDesc, o));
}

// Pixels of a 5/8 operation; null when the record is not one.
std::shared_ptr<Picture> pixelsOf(const PixPixelOp& op) {
    // The limits are tested before any size is computed or memory read. The caller must supply one
    // 32-bit colour for a fill, or width * 3 readable bytes in each row for a copy.
    if (op.size != sizeof(PixPixelOp) || op.width <= 0 || op.height <= 0 || op.width > kMaxSide ||
        op.height > kMaxSide || !op.data)
        return nullptr;
    auto p = std::make_shared<Picture>();
    p->width = op.width;
    p->height = op.height;
    if (op.operation == kPixelFill) {
        // The mask drops the top byte, leaving 0xRRGGBB as in the copied pixels below.
        uint32_t colour = *static_cast<const uint32_t*>(op.data) & 0xFFFFFF;
        p->pixels.assign(static_cast<size_t>(op.width) * op.height, colour);
        return p;
    }
    if (op.operation != kPixelCopy) return nullptr;
    p->pixels.resize(static_cast<size_t>(op.width) * op.height);
    const auto* top = static_cast<const uint8_t*>(op.data);
    for (int y = 0; y < op.height; ++y) {
        // Rows are found by rowStep, not by width, so padding is skipped: 5 pixels use 15 bytes,
        // and with a step of 16, row 2 starts at byte 32.
        const uint8_t* row = top + static_cast<ptrdiff_t>(y) * op.rowStep;
        // Bytes come as blue, green, red: 10, 20, 30 in hex become 0x302010.
        for (int x = 0; x < op.width; ++x)
            p->pixels[static_cast<size_t>(y) * op.width + x] =
                row[x * 3 + 2] << 16 | row[x * 3 + 1] << 8 | row[x * 3];
    }
    return p;
}

// Handles pixel writes and the layer's rectangle on behalf of the owning control, where both are
// stored; other requests go to the framework.
PixValue layerProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    LayerState& l = layerState(o);
    Control* c = controlOf(l.owner);
    // The owner is null once releaseLayers has run, and a layer still held by someone then has no
    // control to change.
    if (!c) return layerDesc.framework[0](o, g, cmd, p1, p2);
    if (g == 5 && cmd == 8) {
        // p2 points to two values, of which the second is the address of the pixel record.
        auto* pair = reinterpret_cast<const PixValue*>(p2);
        if (!pair || !pair[1]) return 0;
        auto pixels = pixelsOf(*reinterpret_cast<const PixPixelOp*>(pair[1]));
        // A refused record leaves the earlier picture in place. Layer 0 fills the control's
        // picture, layer 1 its content.
        if (!pixels) return 0;
        (l.index == 0 ? c->picture : c->content) = std::move(pixels);
        requestRedraw(l.owner);
        return 1;
    }
    if (g == 18 && (cmd == 1 || cmd == 2)) {
        auto* r = reinterpret_cast<int32_t*>(p2);
        if (!r) return 0;
        RECT& rect = c->layerRect[l.index];
        if (cmd == 1) {
            // A rectangle without area stands for the whole control: {0, 0, 0, 0} on a control of
            // 120 by 40 reads back as 0, 0, 120, 40. It is resolved on reading, so it follows
            // later size changes.
            bool whole = rect.right <= rect.left || rect.bottom <= rect.top;
            r[0] = whole ? 0 : rect.left, r[1] = whole ? 0 : rect.top;
            r[2] = whole ? c->width : rect.right, r[3] = whole ? c->height : rect.bottom;
        } else {
            rect = {r[0], r[1], r[2], r[3]};
            requestRedraw(l.owner);
        }
        return 1;
    }
    return layerDesc.framework[0](o, g, cmd, p1, p2);
}

PixValue imageDestroy(PixObj o) {
    // The slot is null for an image that was not made by the converter, since nothing else fills
    // it.
    if (ImageState* s = imageSlot(o)) {
        if (s->block) win32::GlobalFree(s->block);
        delete s;
    }
    imageSlot(o) = nullptr;
    return 0;
}

// Answers group 105 from the image's state. An image without state passes even that group to the
// framework.
PixValue imageProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    ImageState* s = imageSlot(o);
    if (g == 105 && s) {
        if (cmd == 6) {
            if (auto* r = reinterpret_cast<int32_t*>(p2)) {
                // Gives a rectangle from the origin to the picture's size, or four zeros without a
                // picture.
                r[0] = r[1] = 0;
                r[2] = s->picture ? s->picture->width : 0;
                r[3] = s->picture ? s->picture->height : 0;
            }
            return 1;
        }
        // The image keeps ownership and frees the block in imageDestroy, so the caller must not
        // free it.
        if (cmd == 13) return reinterpret_cast<PixValue>(s->block);
        if (cmd == 17) return s->setting;
        return 0;
    }
    return imageDesc.framework[0](o, g, cmd, p1, p2);
}

// A packed DIB of 24 or 32 bits (bottom-up or top-down) as a picture.
std::shared_ptr<Picture> pictureOfPackedDib(HGLOBAL dib) {
    if (!dib) return nullptr;
    size_t size = win32::GlobalSize(dib);
    auto* bytes = static_cast<const uint8_t*>(win32::GlobalLock(dib));
    std::shared_ptr<Picture> out;
    gdi::BITMAPINFOHEADER h{};
    // Copied out instead of read in place, which avoids alignment demands. A block too short
    // leaves the header zero, and the width test below then refuses it.
    if (bytes && size >= sizeof h) std::memcpy(&h, bytes, sizeof h);
    // A negative height marks a top-down bitmap; its absolute value is the number of rows.
    int w = h.biWidth, ht = h.biHeight < 0 ? -h.biHeight : h.biHeight, bpp = h.biBitCount / 8;
    if (bytes && (bpp == 3 || bpp == 4) && w > 0 && ht > 0 && w <= kMaxSide && ht <= kMaxSide &&
        h.biSize >= sizeof h && h.biSize <= size) {
        // Each row is padded to a multiple of 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 *
        // 4 = 16.
        size_t stride = (static_cast<size_t>(w) * h.biBitCount + 31) / 32 * 4;
        // Pixels follow the header, a palette of 4 bytes per entry and, for compression 3 (bit
        // fields), three 4-byte masks. A 40-byte header with no palette and compression 3 gives
        // 52.
        size_t offset = h.biSize + static_cast<size_t>(h.biClrUsed) * 4 + (h.biCompression == 3 ? 12 : 0);
        // Limiting the palette count keeps the offset small, and the sum proves that the last row
        // ends inside the block before any pixel is read.
        if (h.biClrUsed < (1u << 16) && offset + stride * ht <= size) {
            out = std::make_shared<Picture>();
            out->width = w;
            out->height = ht;
            out->pixels.resize(static_cast<size_t>(w) * ht);
            for (int y = 0; y < ht; ++y) {
                // Bottom-up data is turned over, as pictures store the top row first: with 3 rows,
                // y 0 reads stored row 2.
                const uint8_t* row = bytes + offset + stride * (h.biHeight < 0 ? y : ht - 1 - y);
                for (int x = 0; x < w; ++x)
                    out->pixels[static_cast<size_t>(y) * w + x] =
                        row[x * bpp + 2] << 16 | row[x * bpp + 1] << 8 | row[x * bpp];
            }
        }
    }
    // Runs for refused bitmaps too, so each successful lock is undone.
    if (bytes) win32::GlobalUnlock(dib);
    return out;
}

// Makes an image object from the DIB handle in p1 or, if that is zero, p2. The DIB is copied and
// stays the caller's; the new image's reference passes to the caller.
PixValue converterProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    if (g == 105 && cmd == 42) {
        auto picture = pictureOfPackedDib(reinterpret_cast<HGLOBAL>(p1 ? p1 : p2));
        if (!picture) return 0;
        PixObj image = Pix0CreateObj(kClassImageObject);
        imageSlot(image) = new ImageState{std::move(picture), nullptr, 0};
        return reinterpret_cast<PixValue>(image);
    }
    return converterDesc.framework[0](o, g, cmd, p1, p2);
}

PixValue pictureDestroy(PixObj o) {
    PictureState& s = pictureState(o);
    Pix0Release(s.image);
    if (s.block) win32::GlobalFree(s.block);
    // Clears the handles just given up, so no stale one stays in the object's data.
    s = {};
    return 0;
}

// Stores what group 104 sets on a picture: size, image, setting and block. Unknown commands in the
// group return 0 without reaching the framework.
PixValue pictureProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    PictureState& s = pictureState(o);
    if (g != 104) return pictureDesc.framework[0](o, g, cmd, p1, p2);
    switch (cmd) {
        case 0:
            if (auto* size = reinterpret_cast<const int32_t*>(p2)) {
                s.width = std::clamp(size[0], 0, kMaxSide);
                s.height = std::clamp(size[1], 0, kMaxSide);
            }
            return 1;
        case 1:  // (0, int[2] out) the size given
            if (auto* size = reinterpret_cast<int32_t*>(p2)) size[0] = s.width, size[1] = s.height;
            return 1;
        case 7: {
            auto* image = reinterpret_cast<PixObj>(p2);
            // A null image is accepted and clears the picture. Other classes are refused, so
            // pictureOfObject can rely on what it finds here.
            if (image && Pix0ClassOf(image) != kClassImageObject) return 0;
            Pix0Retain(image);
            Pix0Release(s.image);
            s.image = image;
            return 1;
        }
        case 18:
            s.setting = p1;
            return 1;
        case 22:
            // Takes ownership of the block: the caller must not free it afterwards. Zero in both
            // parameters drops the old block and leaves none.
            if (s.block) win32::GlobalFree(s.block);
            s.block = reinterpret_cast<HGLOBAL>(p1 ? p1 : p2);
            return 1;
        default:
            return 0;
    }
}

}  // namespace

// Must run before layerOf or the converter creates objects, since they ask for these classes by
// id.
void registerPictureClasses() {
    Pix0RegisterClass(&layerDesc, 0);
    Pix0RegisterClass(&imageDesc, 0);
    Pix0RegisterClass(&converterDesc, 0);
    Pix0RegisterClass(&pictureDesc, 0);
}

// Creates the layer on first use and returns the same object afterwards. The control holds the
// reference, so a caller that keeps the layer must retain it.
PixObj layerOf(PixObj control, int index) {
    Control* c = controlOf(control);
    if (!c || index < 0 || index > 1) return nullptr;
    if (!c->layerObject[index]) {
        PixObj layer = Pix0CreateObj(kClassLayer);
        layerState(layer) = {control, index};
        c->layerObject[index] = layer;
    }
    return c->layerObject[index];
}

void releaseLayers(Control* c) {
    for (PixObj& layer : c->layerObject) {
        if (!layer) continue;
        // Must come before the release, because the layer's data may be gone once its last
        // reference is dropped.
        layerState(layer).owner = nullptr;
        Pix0Release(layer);
        layer = nullptr;
    }
}

std::shared_ptr<const Picture> pictureOfObject(PixObj object) {
    if (!object) return nullptr;
    // Goes one step down to the picture's image; command 7 admits nothing but image objects or
    // null there, so the recursion ends at the next call.
    if (Pix0ClassOf(object) == kClassPicture) return pictureOfObject(pictureState(object).image);
    if (Pix0ClassOf(object) == kClassImageObject && imageSlot(object)) return imageSlot(object)->picture;
    return nullptr;
}

}  // namespace platform::glimfold::detail
