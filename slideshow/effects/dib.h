// Packed DIBs in global memory as the picture tools take them: row lengths, the first pixel, the checks
// every DIB handed in passes, and a lock held for a scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace slidora {

using BITMAPINFOHEADER = platform::gdi::BITMAPINFOHEADER;

// ((width x bits + 31) / 32) x 4, in signed 32-bit arithmetic as the engine's callers expect.
int DibStride(int width, int bits);
// Header + 40 + 4 x biClrUsed; a 24-bit DIB has no colour table whatever biClrUsed says.
BYTE* DibBits(BITMAPINFOHEADER* header);
// Index of the lowest / highest set bit; 0 for an empty mask.
int LowestSetBit(DWORD mask);
int HighestSetBit(DWORD mask);

// What a checked DIB holds. Every DIB handed to a picture tool passes CheckDib first: a 40-byte header,
// positive width and height, BI_RGB (or BI_BITFIELDS at 16 bits, its three masks after the header),
// 1, 4, 8, 16, 24 or 32 bits, biClrUsed at most 2^bits and 256, and a block that holds the header, the
// masks, the colour table and every row (sizes in 64 bits).
struct DibLayout {
    int width = 0, height = 0, bits = 0;
    int colours = 0;    // colour-table entries before the pixels (2^bits up to 8 bits when biClrUsed is 0)
    size_t stride = 0;  // bytes of a stored row
    size_t tableOffset = 0;  // first colour-table entry
    size_t pixelOffset = 0;  // first pixel byte
    bool bitfields = false;  // 16 bits with masks
    DWORD masks[3] = {};     // red, green, blue of a 16-bit DIB (5-5-5 unless bitfields)
};
std::optional<DibLayout> CheckDib(const BYTE* block, size_t blockSize);

// A global block locked for the life of the object.
class LockedBlock {
  public:
    explicit LockedBlock(HGLOBAL block);
    ~LockedBlock();
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    BYTE* bytes() const { return bytes_; }
    size_t size() const { return size_; }
    BITMAPINFOHEADER* header() const { return reinterpret_cast<BITMAPINFOHEADER*>(bytes_); }
    // The checked layout of the DIB in the block (nullopt for a bad one).
    std::optional<DibLayout> dib() const { return bytes_ ? CheckDib(bytes_, size_) : std::nullopt; }

  private:
    HGLOBAL block_;
    BYTE* bytes_ = nullptr;
    size_t size_ = 0;
};

// A new zeroed block of `bytes` (null above 2 GiB or when memory runs out).
HGLOBAL AllocBlock(uint64_t bytes);

}  // namespace slidora
