// Packed device-independent bitmaps in memory: checked views over outside bytes and owned pictures.
//
// A packed DIB is a 40-byte header, a palette of 4-byte entries (blue, green, red, 0) and rows padded
// to 4 bytes, bottom row first unless the height is negative. Pictures made here are always bottom-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::qwikit {

struct DibHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(DibHeader) == 40);

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr int32_t kDefaultPelsPerMeter = 2835;  // 72 dots per inch

// Largest picture any decoder or operation makes; headers asking for more are refused before allocation.
int64_t PixelLimit();
// Test and fuzz hook: a lower limit keeps hostile headers cheap.
void SetPixelLimit(int64_t pixels);

// Row size in bytes of a picture of this width and depth; 0 on overflow.
size_t DibStride(int64_t width, int bitCount);

// A checked look at packed DIB bytes: every accessor stays inside the span it was made from.
class DibView {
  public:
    // Null unless the header, palette and all rows lie inside the bytes and the size is within the limit
    // (pictures of our own, made under the limit, skip that check).
    static std::optional<DibView> Parse(std::span<const uint8_t> bytes, bool checkLimit = true);

    int width() const { return width_; }
    int height() const { return height_; }
    int bitCount() const { return bitCount_; }
    bool topDown() const { return topDown_; }
    size_t stride() const { return stride_; }
    const DibHeader& header() const { return header_; }
    // Palette entries as stored (blue, green, red, reserved); empty above 8 bits.
    std::span<const uint8_t> palette() const { return palette_; }
    int paletteCount() const { return static_cast<int>(palette_.size() / 4); }
    // Row y counted from the top.
    const uint8_t* row(int y) const;
    // Header + palette + rows, the bytes a copy needs.
    size_t usedBytes() const { return used_; }
    std::span<const uint8_t> bytes() const { return bytes_; }
    // 16-bit pictures: 5-6-5 when the header carries those masks, else 5-5-5.
    bool is565() const { return is565_; }
    // 8-bit pictures whose palette entry i is (i, i, i) for every entry.
    bool isGray() const;

    // One row expanded to blue, green, red bytes (3 x width bytes).
    void rowToBgr(int y, uint8_t* out) const;

  private:
    std::span<const uint8_t> bytes_;
    DibHeader header_{};
    std::span<const uint8_t> palette_;
    size_t pixelOffset_ = 0;
    size_t stride_ = 0;
    size_t used_ = 0;
    int width_ = 0, height_ = 0, bitCount_ = 0;
    bool topDown_ = false, is565_ = false;
};

// An owned packed DIB: header, palette and zeroed bottom-up rows.
class Dib {
  public:
    // Null when the size is empty, too large or the depth is not 1, 4, 8, 16, 24 or 32.
    static std::optional<Dib> Create(int width, int height, int bitCount, int paletteCount = -1);
    // A copy of the used bytes of a checked view (header normalised to 40 bytes, bottom-up).
    static Dib CopyOf(const DibView& view);

    int width() const { return header().biWidth; }
    int height() const { return header().biHeight; }
    int bitCount() const { return header().biBitCount; }
    size_t stride() const { return stride_; }
    DibHeader& header() { return *reinterpret_cast<DibHeader*>(bytes_.data()); }
    const DibHeader& header() const { return *reinterpret_cast<const DibHeader*>(bytes_.data()); }
    uint8_t* palette() { return bytes_.data() + sizeof(DibHeader); }
    void setPaletteEntry(int i, uint8_t r, uint8_t g, uint8_t b);
    void setGrayPalette();
    // Row y counted from the top.
    uint8_t* row(int y) {
        return bytes_.data() + pixelOffset_ + static_cast<size_t>(height() - 1 - y) * stride_;
    }
    const uint8_t* row(int y) const {
        return bytes_.data() + pixelOffset_ + static_cast<size_t>(height() - 1 - y) * stride_;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    DibView view() const { return *DibView::Parse(bytes_, false); }

  private:
    std::vector<uint8_t> bytes_;
    size_t pixelOffset_ = 0;
    size_t stride_ = 0;
};

// The library's type codes of a picture.
enum class DibType : int {
    Invalid = 0,
    Palette8 = 1,
    TrueColor24 = 2,
    Gray8 = 3,
    Palette4 = 4,
    Mono1 = 5,
    HighColor16 = 6,
    TrueColor32 = 8,
};
DibType TypeOf(const DibView& view);

}  // namespace platform::qwikit
