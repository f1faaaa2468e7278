// Packed DIB layout and checks.
#include "slideshow/effects/dib.h"

#include <bit>
#include <cstring>

#include "platform/win32/memory.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

using platform::gdi::BI_BITFIELDS;
using platform::gdi::BI_RGB;

namespace {
// Computes where things lie in a packed DIB and guards access to its global block. CheckDib
// measures the header's claims against the block size and returns the layout that readers index
// with; LockedBlock supplies pointer and size for the life of a scope. Offsets from a layout hold
// only for the block that was checked.
constexpr uint64_t kBlockLimit = 0x7FFFFFFF;
}

int DibStride(int width, int bits) {
    // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 151 / 32 = 4
    // words or 16 bytes.
    return static_cast<int>((static_cast<int64_t>(width) * bits + 31) / 32 * 4);
}

BYTE* DibBits(BITMAPINFOHEADER* header) {
    // Takes biClrUsed as stored, where a 0 adds no table; CheckDib's pixelOffset counts the
    // implied entries and any masks.
    BYTE* base = reinterpret_cast<BYTE*>(header) + 40;
    return header->biBitCount == 24 ? base : base + 4 * static_cast<size_t>(header->biClrUsed);
}

int LowestSetBit(DWORD mask) {
    // countr_zero would give 32 for an empty mask, so 0 is returned instead. For 0x7C00 the two
    // functions give 10 and 14.
    return mask ? std::countr_zero(mask) : 0;
}
int HighestSetBit(DWORD mask) {
    return mask ? 31 - std::countl_zero(mask) : 0;
}

std::optional<DibLayout> CheckDib(const BYTE* block, size_t blockSize) {
    if (!block || blockSize < sizeof(BITMAPINFOHEADER)) return std::nullopt;
    BITMAPINFOHEADER h;
    std::memcpy(&h, block, sizeof(h));
    if (h.biSize != 40 || h.biWidth <= 0 || h.biHeight <= 0) return std::nullopt;
    DibLayout d;
    d.width = h.biWidth;
    d.height = h.biHeight;
    d.bits = h.biBitCount;
    switch (d.bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return std::nullopt;
    }
    if (h.biCompression == BI_BITFIELDS && d.bits == 16) {
        d.bitfields = true;
    } else if (h.biCompression != BI_RGB) {
        return std::nullopt;
    }
    if (h.biClrUsed > 256 || (d.bits < 16 && h.biClrUsed > (1u << d.bits))) return std::nullopt;
    d.colours = static_cast<int>(h.biClrUsed);
    // A count of 0 means a full table up to 8 bits, such as 256 entries at 8 bits.
    if (d.colours == 0 && d.bits <= 8) d.colours = 1 << d.bits;
    if (d.bits == 24) d.colours = 0;
    d.tableOffset = 40 + (d.bitfields ? 12 : 0);
    d.pixelOffset = d.tableOffset + 4 * static_cast<size_t>(d.colours);
    // Width and height are positive 32-bit values, so even the largest product at 32 bits a pixel
    // fits in 64 bits.
    const uint64_t stride = (static_cast<uint64_t>(d.width) * d.bits + 31) / 32 * 4;
    const uint64_t end = d.pixelOffset + stride * static_cast<uint64_t>(d.height);
    if (stride > kBlockLimit || end > blockSize) return std::nullopt;
    d.stride = static_cast<size_t>(stride);
    if (d.bitfields) {
        // Read after the size test, which has already counted these 12 bytes.
        std::memcpy(d.masks, block + 40, sizeof(d.masks));
    } else {
        d.masks[0] = 0x7C00;
        d.masks[1] = 0x03E0;
        d.masks[2] = 0x001F;
    }
    return d;
}

LockedBlock::LockedBlock(HGLOBAL block) : block_(block) {
    if (!block_) return;
    bytes_ = static_cast<BYTE*>(platform::win32::GlobalLock(block_));
    size_ = bytes_ ? platform::win32::GlobalSize(block_) : 0;
}

LockedBlock::~LockedBlock() {
    if (bytes_) platform::win32::GlobalUnlock(block_);
}

HGLOBAL AllocBlock(uint64_t bytes) {
    if (bytes > kBlockLimit) return nullptr;
    return AllocGlobal(static_cast<DWORD>(bytes));
}

}  // namespace slidora
