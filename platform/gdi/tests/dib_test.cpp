// DIBs: every depth round-trips, device transfers orient rows, packed DIBs and BMP files parse or refuse.
#include "platform/gdi/dib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/win32/error.h"

using namespace platform::gdi;

namespace {

// BITMAPINFO declares room for a single colour entry; this has the same layout with 256, enough
// for the largest palette or for the three bit-field masks.
struct Info {
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
};

// A positive height describes bottom-up rows and a negative one top-down rows. The image size and
// used-colour count stay 0, which for uncompressed pictures means they follow from the dimensions
// and the depth.
Info makeInfo(int w, int h, int bits, DWORD compression = BI_RGB) {
    Info info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = w;
    info.header.biHeight = h;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bits);
    info.header.biCompression = compression;
    // With BI_BITFIELDS the colour area starts with three DWORD masks instead of a palette: red,
    // green and blue with 5, 6 and 5 bits.
    if (compression == BI_BITFIELDS) {
        DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(info.colors, masks, sizeof(masks));
    }
    // All 256 entries are filled even for 1 and 4 bits, where only the first 2 or 16 count. Green
    // is 255 - i and so differs in every entry, which makes a wrong index visible.
    for (int i = 0; i < 256 && bits <= 8; ++i) {
        info.colors[i] =
            RGBQUAD{static_cast<BYTE>(i * 7), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0};
    }
    return info;
}

// A view and not a copy: header fields and colours that a call fills in appear in the Info itself.
// It relies on the colours following the header without a gap.
BITMAPINFO* asInfo(Info& i) {
    return reinterpret_cast<BITMAPINFO*>(&i);
}

}  // namespace

TEST(Dib, EveryDepthRoundTripsThroughASection) {
    struct Case {
        int bits;
        DWORD compression;
    };
    const Case cases[] = {{1, BI_RGB},        {4, BI_RGB},  {8, BI_RGB}, {16, BI_RGB},
                          {16, BI_BITFIELDS}, {24, BI_RGB}, {32, BI_RGB}};
    const int w = 13;  // odd widths exercise row padding
    const int h = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.compression == BI_BITFIELDS ? " bitfields" : ""));
        Info info = makeInfo(w, h, c.bits, c.compression);
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(dc, asInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr);
        ASSERT_NE(bits, nullptr);
        // Rows are padded to 4 bytes: 13 pixels take 39 bytes at 24 bits and have a stride of 40;
        // at 1 bit they take 2 bytes and have a stride of 4.
        size_t stride = dibStride(w, c.bits);
        auto* b = static_cast<uint8_t*>(bits);
        // Bytes of a row that hold pixels, with a partial byte rounded up: 13 pixels at 4 bits are
        // 52 bits, or 7 bytes. The pattern is written only there, and padding is left as created.
        size_t used = (static_cast<size_t>(w) * c.bits + 7) / 8;
        for (int y = 0; y < h; ++y) {
            for (size_t x = 0; x < used; ++x) {
                b[y * stride + x] = static_cast<uint8_t>(x * 37 + y * 11 + 5);
            }
        }
        if (c.bits == 32) {
            // The fourth byte of a 32-bit pixel carries no colour, so it is cleared to keep the
            // byte comparison below to defined content.
            for (size_t x = 3; x < stride * h; x += 4) {
                b[x] = 0;
            }
        }
        if (c.bits == 16 && c.compression == BI_RGB) {
            for (size_t x = 1; x < stride * h; x += 2) {
                b[x] &= 0x7F;  // 5-5-5 leaves the top bit alone
            }
        }
        if (c.bits < 8 && (w * c.bits) % 8) {
            for (int y = 0; y < h; ++y) {
                // Clears the bits after the last pixel of each row. For 13 pixels at 1 bit, 5 bits
                // of the last byte are used and the mask is 0xF8; at 4 bits it is 0xF0.
                b[y * stride + used - 1] &= static_cast<uint8_t>(0xFF << (8 - (w * c.bits) % 8));
            }
        }
        BITMAP bm{};
        ASSERT_EQ(GetObjectW(section, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_EQ(bm.bmBitsPixel, c.bits);
        EXPECT_EQ(bm.bmWidthBytes, static_cast<LONG>(stride));
        // The bitmap reports the very pointer handed out at creation, so bytes written through it
        // are the section's pixels.
        EXPECT_EQ(bm.bmBits, bits);

        // Two passes: the size, then the bits.
        Info out = makeInfo(w, h, c.bits, c.compression);
        // Wiped so that the comparisons below can succeed only if GetDIBits writes the palette or
        // the masks itself.
        std::memset(out.colors, 0, sizeof(out.colors));
        // Bit-field masks left empty are filled in by the call.
        ASSERT_NE(GetDIBits(dc, section, 0, h, nullptr, asInfo(out), DIB_RGB_COLORS), 0);
        EXPECT_EQ(out.header.biSizeImage, stride * h);
        std::vector<uint8_t> back(out.header.biSizeImage);
        EXPECT_EQ(GetDIBits(dc, section, 0, h, back.data(), asInfo(out), DIB_RGB_COLORS), h);
        // Section and request are both bottom-up, so rows are in the same order and whole buffers
        // can be compared, padding included.
        EXPECT_EQ(std::memcmp(back.data(), bits, back.size()), 0);
        if (c.bits <= 8) {
            // Four bytes shifted by the depth is the palette size in bytes: 8 for 1 bit, 64 for 4
            // bits and 1024 for 8 bits.
            EXPECT_EQ(std::memcmp(out.colors, info.colors, sizeof(RGBQUAD) << c.bits), 0);
        }
        if (c.compression == BI_BITFIELDS) {
            EXPECT_EQ(std::memcmp(out.colors, info.colors, 12), 0);
        }

        // The section's colours, drawn onto a 32-bit bitmap, come back at 24 bits as the same colours.
        HDC sectionDc = CreateCompatibleDC(nullptr);
        // The section needs a context of its own, since the first one takes the destination bitmap
        // and a context holds one bitmap at a time.
        HGDIOBJ oldSection = SelectObject(sectionDc, section);
        HBITMAP ddb = CreateCompatibleBitmap(CreateScreenDC(), w, h);
        HGDIOBJ oldDdb = SelectObject(dc, ddb);
        BitBlt(dc, 0, 0, w, h, sectionDc, 0, 0, SRCCOPY);
        // GetDIBits requires that the bitmap is not selected into a context, so it is taken out
        // before its pixels are read.
        SelectObject(dc, oldDdb);
        // The negative height asks for top-down rows, so row y of the buffer lines up with row y
        // of the surface.
        Info rgb = makeInfo(w, -h, 24);
        std::vector<uint8_t> px(dibStride(w, 24) * h);
        EXPECT_EQ(GetDIBits(dc, ddb, 0, h, px.data(), asInfo(rgb), DIB_RGB_COLORS), h);
        // Refers to the surface behind the section, so it may be used only until the section is
        // deleted below.
        const Surface& s = *GetBitmapSurface(section);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = px.data() + y * dibStride(w, 24) + x * 3;
                // The bytes are in the order B, G, R; shifting them by 0, 8 and 16 builds the
                // 0x00RRGGBB form that pixel() returns for any layout.
                EXPECT_EQ(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)), s.pixel(x, y));
            }
        }
        SelectObject(sectionDc, oldSection);
        DeleteDC(sectionDc);
        DeleteObject(ddb);
        DeleteObject(section);
        DeleteDC(dc);
    }
}

TEST(Dib, DeviceTransfersOrientRowsAndStretch) {
    // A bottom-up 2x2 24-bit DIB: the first row in memory is the bottom of the picture.
    Info info = makeInfo(2, 2, 24);
    // Two 24-bit pixels take 6 bytes, padded to a stride of 8, and two rows make 16.
    uint8_t bits[16] = {};
    auto put = [&](int memoryRow, int x, uint32_t rgb) {
        uint8_t* p = bits + memoryRow * 8 + x * 3;
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
    };
    put(0, 0, 0x000001);
    put(0, 1, 0x000002);
    put(1, 0, 0x000003);
    put(1, 1, 0x000004);
    Surface store(4, 4);
    HDC dc = CreateSurfaceDC(&store);
    // Memory row 1, holding 3 and 4, is the top of the picture and lands in store row 1. The
    // return value is the number of rows transferred.
    EXPECT_EQ(SetDIBitsToDevice(dc, 1, 1, 2, 2, 0, 0, 0, 2, bits, asInfo(info), DIB_RGB_COLORS), 2);
    EXPECT_EQ(store.pixel(1, 1), 0x000003u);
    EXPECT_EQ(store.pixel(2, 1), 0x000004u);
    EXPECT_EQ(store.pixel(1, 2), 0x000001u);
    EXPECT_EQ(store.pixel(0, 0), 0u);
    // Negative height: top-down.
    info.header.biHeight = -2;
    // The bytes are the same, but memory row 0 is now the top, so 1 appears at the upper left and
    // 4 at the lower right.
    SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, bits, asInfo(info), DIB_RGB_COLORS);
    EXPECT_EQ(store.pixel(0, 0), 0x000001u);
    EXPECT_EQ(store.pixel(1, 1), 0x000004u);
    // StretchDIBits doubles with nearest neighbour.
    info.header.biHeight = 2;
    SetStretchBltMode(dc, COLORONCOLOR);
    // Each source pixel covers a 2x2 block, with the picture bottom-up again: 3 and 4 on top, 1
    // and 2 below. The result counts source rows, 2, not the 4 painted.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(store.pixel(0, 0), 0x000003u);
    EXPECT_EQ(store.pixel(3, 0), 0x000004u);
    EXPECT_EQ(store.pixel(1, 3), 0x000001u);
    EXPECT_EQ(store.pixel(3, 3), 0x000002u);
    // Destinations far larger than the surface cost only the visible part.
    Info one = makeInfo(1, 1, 24);
    uint8_t pixel[4] = {0x30, 0x20, 0x10, 0};
    // The span runs from -1000000000 to 1000000000 on both axes, and every value still fits an
    // int. Its single source pixel therefore covers the whole 4x4 store.
    EXPECT_EQ(StretchDIBits(dc, -1000000000, -1000000000, 2000000000, 2000000000, 0, 0, 1, 1, pixel,
                            asInfo(one), DIB_RGB_COLORS, SRCCOPY),
              1);
    EXPECT_EQ(store.pixel(0, 0), 0x102030u);
    EXPECT_EQ(store.pixel(3, 3), 0x102030u);
    // The header of a bitmap when the depth is left 0.
    HBITMAP ddb = CreateCompatibleBitmap(dc, 5, 3);
    BITMAPINFO query{};
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With a bit count of 0 only the header is filled and no colour table is written, so a plain
    // BITMAPINFO is large enough.
    EXPECT_NE(GetDIBits(dc, ddb, 0, 0, nullptr, &query, DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biWidth, 5);
    EXPECT_EQ(query.bmiHeader.biHeight, 3);
    EXPECT_EQ(query.bmiHeader.biBitCount, 32);
    // 5 pixels of 4 bytes in 3 rows are 60 bytes; 32-bit rows never need padding.
    EXPECT_EQ(query.bmiHeader.biSizeImage, 60u);
    DeleteObject(ddb);
    DeleteDC(dc);
}

namespace {

// Builds a packed DIB: a 40-byte header, the palette, then the pixels without a gap. With two
// colours the pixels start at byte 48. The pixel bytes are taken as given, so callers supply row
// padding or run-length codes themselves.
std::vector<uint8_t> packed8(int w, int h, DWORD compression, std::vector<uint8_t> pixels,
                             DWORD clrUsed = 2) {
    std::vector<uint8_t> out(40 + clrUsed * 4);
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = 8;
    hd.biCompression = compression;
    hd.biSizeImage = static_cast<DWORD>(pixels.size());
    hd.biClrUsed = clrUsed;
    std::memcpy(out.data(), &hd, 40);
    for (DWORD i = 0; i < clrUsed; ++i) {
        // Only blue is set, so index 0 is black and index 1 reads back as 0x000064, the 100
        // expected by the checks.
        out[40 + i * 4] = static_cast<uint8_t>(i * 100);  // blue
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

}  // namespace

TEST(Dib, PackedDibsAndBmpFiles) {
    // 3x2 8-bit, bottom-up, rows padded to 4 bytes.
    auto plain = packed8(3, 2, BI_RGB, {0, 1, 0, 9, 1, 1, 0, 9});
    // The 9 at the end of each row is padding and lies outside the two-entry palette, so reading
    // it as a pixel could not give an expected colour.
    auto s = DecodePackedDib(plain);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixel(0, 0), 100u);  // top row = second row in memory
    EXPECT_EQ(s->pixel(2, 0), 0u);
    EXPECT_EQ(s->pixel(1, 1), 100u);
    // RLE8: run of 3 index 1, end of line, literal 2 pixels, end of picture.
    auto rle = packed8(3, 2, BI_RLE8, {3, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 1});
    // The codes describe the bottom row first: a run of three 1s fills y = 1. After the end of
    // line, 0, 3 announces the literal indices 1, 0, 1, followed by a pad byte that keeps the data
    // even, for y = 0.
    auto r = DecodePackedDib(rle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pixel(0, 1), 100u);
    EXPECT_EQ(r->pixel(2, 1), 100u);
    EXPECT_EQ(r->pixel(0, 0), 100u);
    EXPECT_EQ(r->pixel(1, 0), 0u);
    // The same picture as a file with a gap before the pixels.
    std::vector<uint8_t> file(14 + 4, 0);
    file[0] = 'B';
    file[1] = 'M';
    // Counted from the start of the file: 14 bytes of file header, 40 of info header, 8 of palette
    // and 4 of gap make 66.
    uint32_t off = static_cast<uint32_t>(14 + 40 + 8 + 4);
    std::vector<uint8_t> head(plain.begin(), plain.begin() + 48);
    file.resize(14);
    file.insert(file.end(), head.begin(), head.end());
    // Filler that does not occur in the picture. A decoder that took the pixels right after the
    // palette, ignoring the stored offset, would read these bytes instead.
    file.insert(file.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    file.insert(file.end(), plain.begin() + 48, plain.end());
    // Byte 10 of the file header holds the pixel offset.
    std::memcpy(file.data() + 10, &off, 4);
    auto f = DecodeBmpFile(file);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pixel(0, 0), 100u);
    HBITMAP bm = CreateBitmapFromBmpFile(file);
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    GetObjectW(bm, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 3);
    // The bitmap keeps the 8-bit depth of the file and is not converted to the 32-bit layout.
    EXPECT_EQ(info.bmBitsPixel, 8);
    DeleteObject(bm);

    struct Bad {
        const char* name;
        std::vector<uint8_t> data;
    };
    // Returns a changed copy of the valid picture, so each case differs from it in one field. The
    // offsets follow the info header: 4 width, 12 planes, 14 depth, 16 compression, 32 colours
    // used. The two WORD fields pass a size of 2 to spare their neighbours.
    auto mutate = [&](size_t at, uint32_t value, size_t bytes = 4) {
        auto d = plain;
        std::memcpy(d.data() + at, &value, bytes);
        return d;
    };
    std::vector<uint8_t> shortPixels(plain.begin(), plain.end() - 1);
    // The two colour counts fail for different reasons: 257 is more than 8 bits can index, while
    // 200 is a possible count but needs 800 bytes of palette in a picture of 56 bytes.
    const Bad bad[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(plain.begin(), plain.begin() + 30)},
        {"short pixels", shortPixels},
        {"header size", mutate(0, 39)},
        {"zero width", mutate(4, 0)},
        {"huge", mutate(4, 1u << 20)},
        {"planes", mutate(12, 2, 2)},
        {"depth", mutate(14, 7, 2)},
        {"compression", mutate(16, 9)},
        {"colours", mutate(32, 257)},
        {"palette past end", mutate(32, 200)},
        {"rle with no size",
         [&] {
             auto d = rle;
             // Byte 20 is the image size. The length of run-length data cannot be worked out from
             // width and height, so without this field the picture is refused.
             std::memset(d.data() + 20, 0, 4);
             return d;
         }()},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(DecodePackedDib(b.data), nullptr);
    }
    EXPECT_EQ(DecodeBmpFile(plain), nullptr);  // no file header
}

TEST(Dib, FuzzSeedsDecode) {
    // The fuzz corpus holds one well-formed picture of each kind the parser knows.
    const std::string dir = std::string(KV_SOURCE_DIR) + "/fuzz/gdi_dib/corpus/";
    struct Seed {
        const char* name;
        // Chooses the decoder: true for data that starts with the 14-byte file header, false for a
        // packed DIB that starts with the info header.
        bool file;
        int width;
        int height;
        PixelFormat format;
    };
    const Seed seeds[] = {
        {"pal8.bmp", true, 5, 3, PixelFormat::Indexed8},
        {"rgb24_topdown.bmp", true, 3, 2, PixelFormat::Bgr24},
        {"rle8.bmp", true, 4, 2, PixelFormat::Indexed8},
        {"rle4.bmp", true, 6, 2, PixelFormat::Indexed4},
        {"rgb565_bitfields.dib", false, 2, 2, PixelFormat::Rgb565},
        {"mono_core.bmp", true, 9, 2, PixelFormat::Indexed1},
        {"rgb32_v5.bmp", true, 2, 1, PixelFormat::Bgra32},
    };
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.name);
        FILE* f = std::fopen((dir + s.name).c_str(), "rb");
        // Must stop the test here, because reading from a null file pointer would crash.
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> data(4096);
        // Cuts the buffer to the bytes actually read, so the decoder sees the true end of the
        // data. At most 4096 bytes of a seed are read.
        data.resize(std::fread(data.data(), 1, data.size(), f));
        std::fclose(f);
        auto pic = s.file ? DecodeBmpFile(data) : DecodePackedDib(data);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->width(), s.width);
        EXPECT_EQ(pic->height(), s.height);
        // The decoder keeps the layout stored in the picture, so the expected format differs from
        // seed to seed.
        EXPECT_EQ(pic->format(), s.format);
    }
}

namespace {

// A page that records what it is asked to draw.
class RecordingPage : public PageDevice {
  public:
    int DeviceCaps(int index) const override {
        return index == HORZRES ? 4800 : index == LOGPIXELSX ? 600 : 0;
    }
    // Keeps what the last call passed: the first pixel of every picture row, top to bottom, and
    // both rectangles. The colours are copied, so nothing refers to the picture after the return.
    bool DrawPicture(const Surface& picture, int srcX, int srcY, int srcWidth, int srcHeight, int x, int y,
                     int width, int height) override {
        rows.clear();
        for (int row = 0; row < picture.height(); ++row) {
            rows.push_back(picture.pixel(0, row));
        }
        src = {srcX, srcY, srcWidth, srcHeight};
        dest = {x, y, width, height};
        ++calls;
        // A refused call is still recorded and counted; only the answer to the caller changes.
        return accept;
    }
    std::vector<uint32_t> rows;
    std::array<int, 4> src{};
    std::array<int, 4> dest{};
    int calls = 0;
    bool accept = true;
};

}  // namespace

TEST(Dib, PageContextTakesThePictureTopDownAndRefusesPixelDrawing) {
    // The test keeps its own reference so that it can inspect the page after each call and change
    // its answer.
    auto page = std::make_shared<RecordingPage>();
    HDC dc = CreatePageDC(page);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDCPageDevice(dc), page.get());
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4800);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(CreatePageDC(nullptr), nullptr);

    // A bottom-up 1x3 picture: the first stored row is the bottom one.
    Info info = makeInfo(1, 3, 24);
    uint8_t bits[12] = {0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0, 0, 0};
    // Row 1 of a bottom-up picture 3 rows high, taken 2 rows tall, starts at 3 - 1 - 2 = 0 from
    // the top. The result is the 2 source rows, not the 300 of the destination.
    EXPECT_EQ(StretchDIBits(dc, 10, 20, 100, 300, 0, 1, 1, 2, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY),
              2);
    ASSERT_EQ(page->calls, 1);
    // All three rows arrive although only two are drawn: the page gets the whole picture, already
    // turned top-down, and the source rectangle beside it.
    EXPECT_EQ(page->rows, (std::vector<uint32_t>{0x03u, 0x02u, 0x01u}));
    // Source rows 1..2 counted from the bottom are rows 0..1 from the top.
    EXPECT_EQ(page->src, (std::array<int, 4>{0, 0, 1, 2}));
    EXPECT_EQ(page->dest, (std::array<int, 4>{10, 20, 100, 300}));
    // Top-down pictures keep their source rectangle.
    info.header.biHeight = -3;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 1, 3, 0, 1, 1, 2, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(page->rows, (std::vector<uint32_t>{0x01u, 0x02u, 0x03u}));
    EXPECT_EQ(page->src, (std::array<int, 4>{0, 1, 1, 2}));

    // Mirrored, other raster operations and a refusing page fail.
    info.header.biHeight = 3;
    platform::win32::SetLastError(0);
    // A width of -1 asks for mirroring.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, -1, 3, 0, 0, 1, 3, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(platform::win32::GetLastError(), platform::win32::ERROR_NOT_SUPPORTED);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 1, 3, 0, 0, 1, 3, bits, asInfo(info), DIB_RGB_COLORS, SRCINVERT), 0);
    // Still the two successful calls from before, so the mirrored and the inverting requests were
    // turned down without reaching the page.
    EXPECT_EQ(page->calls, 2);
    page->accept = false;
    // The page's refusal comes back to the caller as 0 rows.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 1, 3, 0, 0, 1, 3, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY), 0);

    // Pixel drawing has no pixels to reach.
    platform::win32::SetLastError(0);
    RECT box{0, 0, 4, 4};
    EXPECT_EQ(FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_EQ(platform::win32::GetLastError(), platform::win32::ERROR_NOT_SUPPORTED);
    Surface store(2, 2);
    HDC memory = CreateSurfaceDC(&store);
    // A page context can be neither the destination nor the source of a blit, so both directions
    // are tried.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 2, 2, memory, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(memory, 0, 0, 2, 2, dc, 0, 0, SRCCOPY));
    DeleteDC(memory);
    EXPECT_TRUE(DeleteDC(dc));
    // After deletion the handle no longer leads to a page, even though the test still holds the
    // page object.
    EXPECT_EQ(GetDCPageDevice(dc), nullptr);
}

// Unscaled 24-bit DIBs onto a 32-bit surface, partly outside it on every side, at a source offset: every
// visible pixel is the source's colour with a zero fourth byte, everything else untouched.
TEST(Dib, UnscaledTrueColourRowsLandWhereTheModelSays) {
    // 17 pixels take 51 bytes and the stride is 52, so a row step that forgot the padding byte
    // would shift the colours.
    const int w = 17, h = 9;
    Info info = makeInfo(w, -h, 24);
    std::vector<uint8_t> px(dibStride(w, 24) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 29 + 7);
    struct Case {
        int x, y, srcX, srcY, cx, cy;
    };
    // The first case is cut off at the left and bottom, the second at the top, the third at the
    // right and bottom. The last takes the single pixel in the far corner of the source.
    const Case cases[] = {
        {-3, 2, 0, 0, w, h}, {5, -4, 2, 1, 15, 8}, {12, 6, 0, 0, w, h}, {0, 0, 16, 8, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " from " << c.srcX << "," << c.srcY);
        Surface store(20, 10);
        // The value differs for every pixel, since y stays below 31. Drawing writes 0 to the
        // fourth byte, so 0xAB there marks a pixel that was not touched.
        auto before = [](int x, int y) { return 0xAB000000u | static_cast<uint32_t>(x * 31 + y); };
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const uint32_t v = before(x, y);
                // Written as raw bytes because setPixel takes 0x00RRGGBB and offers no way to set
                // the fourth byte.
                std::memcpy(store.row(y) + x * 4, &v, 4);
            }
        HDC dc = CreateSurfaceDC(&store);
        // Source and destination sizes are equal, so nothing is scaled. The result is the full row
        // count even when part of the picture falls outside the store.
        ASSERT_EQ(StretchDIBits(dc, c.x, c.y, c.cx, c.cy, c.srcX, c.srcY, c.cx, c.cy, px.data(), asInfo(info),
                                DIB_RGB_COLORS, SRCCOPY),
                  c.cy);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // Undoes the shift from source to destination: in the first case store pixel (0,
                // 2) comes from source (3, 0). The result is a valid source position only when the
                // pixel is inside the drawn rectangle.
                const int sx = c.srcX + x - c.x, sy = c.srcY + y - c.y;
                const bool inside = x >= c.x && x < c.x + c.cx && y >= c.y && y < c.y + c.cy;
                uint32_t want = before(x, y), got;
                if (inside) {
                    const uint8_t* p = px.data() + sy * dibStride(w, 24) + sx * 3;
                    want = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
                }
                // Compares all four bytes, which pixel() could not do because it leaves out the
                // fourth.
                std::memcpy(&got, store.row(y) + x * 4, 4);
                ASSERT_EQ(got, want) << x << "," << y;
            }
        DeleteDC(dc);
    }
}
