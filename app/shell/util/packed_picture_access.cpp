// Checked picture access over qwikit's packed-DIB checks.
#include "app/shell/util/packed_picture_access.h"

#include <cstring>
#include <span>

#include "platform/qwikit/dib.h"
#include "platform/win32/memory.h"

using namespace platform::win32;

namespace hubvane::picture {

namespace {
// Gives checked access to a bitmap in global memory and builds new ones. Locked::Open locks the
// block, has DibView check it and keeps the measures that the row and pixel accessors use
// afterwards without further checks. The lock lasts as long as the Locked object, so pointers
// taken from it must not outlive it. NewPicture lays out header, palette and rows in a fresh block
// and leaves it unlocked, to be opened like any other.
constexpr size_t kSlack = 10;  // blocks of this library are this much larger than their contents
}

std::optional<Locked> Locked::Open(HGLOBAL block) {
    if (!block) return std::nullopt;
    size_t size = GlobalSize(block);
    auto* base = static_cast<uint8_t*>(GlobalLock(block));
    if (!base) return std::nullopt;
    Locked l;
    // Set before the checks, so that the destructor releases the lock on the early return below.
    l.block_ = block;
    l.base_ = base;
    auto view = platform::qwikit::DibView::Parse(std::span<const uint8_t>(base, size));
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(base);
    // A positive height means bottom-up rows, which `fromTop` depends on.
    if (!view || h->biSize != sizeof(BITMAPINFOHEADER) || h->biHeight <= 0 || h->biCompression != 0)
        return std::nullopt;  // l unlocks
    l.width_ = view->width();
    l.height_ = view->height();
    l.bits_ = view->bitCount();
    l.stride_ = view->stride();
    l.colours_ = view->paletteCount();
    // Worked out backwards: used bytes less the rows leave header and palette. An 8-bit picture of
    // 10 by 10 with 256 colours has 40 + 1024 + 120 bytes and rows of 12, so its pixels start at
    // 1064.
    l.pixelOffset_ = view->usedBytes() - view->stride() * static_cast<size_t>(view->height());
    return l;
}

Locked::Locked(Locked&& other) noexcept
    : block_(other.block_),
      base_(other.base_),
      pixelOffset_(other.pixelOffset_),
      stride_(other.stride_),
      width_(other.width_),
      height_(other.height_),
      bits_(other.bits_),
      colours_(other.colours_) {
    // The lock now belongs to the new object; without this the block would be unlocked twice.
    other.block_ = nullptr;
}

Locked::~Locked() {
    if (block_) GlobalUnlock(block_);
}

bool Locked::isGray() const {
    if (bits_ != 8 || colours_ != 256) return false;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = palette()[i];
        if (q.rgbBlue != i || q.rgbGreen != i || q.rgbRed != i) return false;
    }
    return true;
}

void Locked::bgr(int row, int x, uint8_t out[3]) const {
    const uint8_t* r = stored(row);
    if (bits_ >= 24) {
        // At 32 bits the fourth byte of the pixel is dropped.
        std::memcpy(out, r + static_cast<size_t>(x) * (bits_ / 8), 3);
        return;
    }
    if (bits_ == 16) {
        unsigned v = r[2 * x] | (r[2 * x + 1] << 8);
        // Five bits times 8 reach 248 at most, so 0x7FFF becomes (248, 248, 248), not full white.
        out[0] = static_cast<uint8_t>((v & 0x1F) * 8);
        out[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 8);
        out[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 8);
        return;
    }
    int index = IndexAt(r, x, bits_);
    // A palette may be shorter than the depth allows: index 12 with 10 colours ends here.
    if (index >= colours_) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const RGBQUAD& q = palette()[index];
    out[0] = q.rgbBlue;
    out[1] = q.rgbGreen;
    out[2] = q.rgbRed;
}

size_t Stride(int width, int bits) {
    return platform::qwikit::DibStride(width, bits);
}

HGLOBAL NewPicture(const BITMAPINFOHEADER* like, int width, int height, int bits, int colours,
                   const RGBQUAD* palette) {
    // The product is made in 64 bits, so that large sizes cannot overflow before the limit is
    // compared.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > platform::qwikit::PixelLimit())
        return nullptr;
    size_t stride = Stride(width, bits);
    if (!stride) return nullptr;
    size_t image = stride * static_cast<size_t>(height);
    size_t head = sizeof(BITMAPINFOHEADER) + static_cast<size_t>(colours) * sizeof(RGBQUAD);
    // A 24-bit picture of 3 by 2 has rows of 9 bytes padded to 12, so it takes 40 + 24 + 10 = 74
    // bytes.
    HGLOBAL block = GlobalAlloc(GHND, head + image + kSlack);
    if (!block) return nullptr;
    auto* base = static_cast<uint8_t*>(GlobalLock(block));
    BITMAPINFOHEADER h{};
    // What is not overwritten below, such as the resolution, carries over from `like`.
    if (like) h = *like;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = 0;
    h.biSizeImage = static_cast<DWORD>(image);
    h.biClrUsed = static_cast<DWORD>(colours);
    // Going from 256 colours to 24 bits would leave more important colours than there are; 0 means
    // that all are important.
    if (h.biClrImportant > h.biClrUsed) h.biClrImportant = 0;
    std::memcpy(base, &h, sizeof h);
    if (colours && palette)
        std::memcpy(base + sizeof h, palette, static_cast<size_t>(colours) * sizeof(RGBQUAD));
    GlobalUnlock(block);
    return block;
}

int IndexAt(const uint8_t* row, int x, int bits) {
    switch (bits) {
        case 8:
            return row[x];
        case 4:
            // Even pixels sit in the high half of the byte, odd ones in the low half.
            return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        case 1:
            return (row[x / 8] >> (7 - x % 8)) & 1;
        default:
            return 0;
    }
}

void SetIndex(uint8_t* row, int x, int bits, int value) {
    switch (bits) {
        case 8:
            row[x] = static_cast<uint8_t>(value);
            break;
        case 4: {
            int shift = x % 2 ? 0 : 4;
            // Clears only this pixel's bits and masks the value, so the neighbour sharing the byte
            // is kept.
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0x0F << shift)) | ((value & 0x0F) << shift));
            break;
        }
        case 1: {
            int shift = 7 - x % 8;
            row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(1 << shift)) | ((value & 1) << shift));
            break;
        }
        default:
            break;
    }
}

}  // namespace hubvane::picture
