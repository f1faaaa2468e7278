// Window shapes: palette sizes, the grey form with its separately rounded terms, mask regions, corner
// masks from a resource library (missing and all-black masks) and corners cut by colour.
#include "app/shell/windows/window_shape.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "app/shell/program/app_context.h"
#include "app/shell/util/packed_picture_access.h"
#include "hubvane_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/resource.h"

using namespace hubvane;
using hubvane::test::HubvaneSandbox;
namespace gdi = platform::gdi;
namespace user = platform::user;
namespace win32 = platform::win32;

namespace {

// A bottom-up picture from rows given top first: 8-bit values, or 0x00RRGGBB for 24 bits, or indices.
HGLOBAL makePicture(int bits, const std::vector<std::vector<uint32_t>>& rows,
                    std::vector<picture::RGBQUAD> palette = {}) {
    // Width comes from the first row, so `rows` needs at least one row and the others must be at
    // least as wide. An 8-bit picture given no palette gets a ramp in which entry i is the grey
    // (i, i, i), so a pixel value of 9 is also grey 9.
    int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
    if (bits == 8 && palette.empty())
        for (int i = 0; i < 256; ++i)
            palette.push_back({static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0});
    HGLOBAL block = picture::NewPicture(nullptr, w, h, bits, static_cast<int>(palette.size()),
                                        palette.empty() ? nullptr : palette.data());
    auto p = picture::Locked::Open(block);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // fromTop(y) finds the stored row for a y counted from the top, so callers can write
            // rows in reading order although a bottom-up picture stores the last one first.
            uint8_t* row = p->fromTop(y);
            uint32_t v = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            if (bits == 24) {
                // 24-bit pixels lie in memory as blue, green, red, so the low byte of 0x00RRGGBB
                // goes first: 0xFF0000 is stored as 00 00 FF.
                row[x * 3] = static_cast<uint8_t>(v);
                row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
            } else {
                picture::SetIndex(row, x, bits, static_cast<int>(v));
            }
        }
    // The lock taken by `p` ends as the function returns, and the caller then owns the block and
    // must free it with GlobalFree.
    return block;
}

// Reads one byte per pixel, so it fits 8-bit pictures only. It returns the stored indices, which
// equal the grey levels when the palette is a grey ramp.
std::vector<int> greyRow(HGLOBAL grey, int y) {
    auto p = picture::Locked::Open(grey);
    std::vector<int> out;
    for (int x = 0; x < p->width(); ++x) out.push_back(p->fromTop(y)[x]);
    return out;
}

// Pixels of a region inside w x h, as '#' (in) and '.' rows.
std::vector<std::string> pixels(HRGN region, int w, int h) {
    std::vector<std::string> out;
    for (int y = 0; y < h; ++y) {
        std::string row;
        // A null region gives rows of dots, so a null result shows up as a failed comparison of
        // pictures instead of reaching PtInRegion.
        for (int x = 0; x < w; ++x) row += region && gdi::PtInRegion(region, x, y) ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

// A packed DIB of rows given top first, for a bitmap resource.
std::vector<uint8_t> packedDib(int bits, const std::vector<std::vector<uint32_t>>& rows) {
    // A 1-bit mask needs its two entries, black for 0 and white for 1. Other depths pass an empty
    // list and leave the choice to makePicture.
    HGLOBAL block = makePicture(bits, rows,
                                bits == 1 ? std::vector<picture::RGBQUAD>{{0, 0, 0, 0}, {255, 255, 255, 0}}
                                          : std::vector<picture::RGBQUAD>{});
    auto* base = static_cast<uint8_t*>(win32::GlobalLock(block));
    const auto* h = reinterpret_cast<const picture::BITMAPINFOHEADER*>(base);
    // A packed DIB is header, palette and rows without gaps, and rows are padded to 4 bytes. A 3 x
    // 3 mask takes 40 + 0 + 12 * 3 = 76 bytes at 24 bits and 40 + 8 + 4 * 3 = 60 bytes at 1 bit.
    // The product needs a positive biHeight, which bottom-up pictures have.
    size_t size =
        h->biSize + static_cast<size_t>(DibPaletteSize(h)) + picture::Stride(h->biWidth, bits) * h->biHeight;
    // The bytes are copied while the block is still locked, since `base` means nothing after the
    // unlock and free below.
    std::vector<uint8_t> out(base, base + size);
    win32::GlobalUnlock(block);
    win32::GlobalFree(block);
    return out;
}

// A test resource library of corner masks, loaded into the context.
class MaskLibrary {
  public:
    // The order matters: the resource file must be on disk and KV_MODULE_PATH must name its folder
    // before LoadLibraryW looks for the module. A failed load leaves module_ null, which tests
    // check through module().
    explicit MaskLibrary(const HubvaneSandbox& box) {
        win32::ResourceBundleWriter w;
        // 3 x 3 masks: 201 cuts its top-left pixel (24 bits), 202 is all black, 203 cuts its bottom row
        // (1 bit), 204 is a near-black 24-bit mask whose grey form is 0.
        w.add(win32::kRtBitmap, 201, 0x0409, packedDib(24, {{0xFFFFFF, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
        w.add(win32::kRtBitmap, 202, 0x0409, packedDib(24, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
        w.add(win32::kRtBitmap, 203, 0x0409, packedDib(1, {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}));
        w.add(win32::kRtBitmap, 204, 0x0409, packedDib(24, {{0x010000, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
        std::vector<uint8_t> bytes = w.bytes();
        box.write(box.root() + "/modules/masks.res", std::string(bytes.begin(), bytes.end()));
        ::setenv("KV_MODULE_PATH", (box.root() + "/modules").c_str(), 1);
        module_ = win32::LoadLibraryW(u"masks.dll");
        AppContext::SetResourceModule(module_);
    }
    // The context forgets the module before it is freed, so it never holds a handle to an unloaded
    // library. Declared after the sandbox in a test, this object is also destroyed before it.
    ~MaskLibrary() {
        AppContext::SetResourceModule(nullptr);
        if (module_) win32::FreeLibrary(module_);
        ::unsetenv("KV_MODULE_PATH");
    }
    HMODULE module() const { return module_; }

  private:
    HMODULE module_ = nullptr;
};

// WS_POPUP asks for no caption or border, so the w x h given here is the whole window, which is
// what window regions are measured against. The caller destroys it.
HWND popup(int w, int h) {
    return user::CreateWindowExW(0, u"Static", u"", user::WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr,
                                 nullptr);
}

// Draws the window's current region as rows. "none" stands for a window without a region, which
// keeps it apart from one whose region covers everything and gives full rows of '#'.
std::vector<std::string> windowShape(HWND hwnd, int w, int h) {
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first and
    // deleted after use.
    HRGN r = gdi::CreateRectRgn(0, 0, 0, 0);
    std::vector<std::string> out =
        user::GetWindowRgn(hwnd, r) == gdi::ERROR ? std::vector<std::string>{"none"} : pixels(r, w, h);
    gdi::DeleteObject(r);
    return out;
}

}  // namespace

TEST(AppShellShape, PaletteCountsOfHeaders) {
    struct Case {
        // A size of 40 selects the info header and 12 the older core header. `used` matters only
        // for the former, as the core header has no such field.
        DWORD size;
        int bits;
        DWORD used;
        // Palette bytes are the count times the entry size: 4 bytes after an info header, 3 after
        // a core header. So 256 colours take 1024 or 768 bytes. Depths of 24 and 32 bits have no
        // palette here.
        int count, bytes;
    } cases[] = {{40, 1, 0, 2, 8},     {40, 4, 0, 16, 64}, {40, 8, 0, 256, 1024}, {40, 24, 0, 0, 0},
                 {40, 8, 5, 5, 20},    {40, 32, 0, 0, 0},  {12, 1, 0, 2, 6},      {12, 4, 0, 16, 48},
                 {12, 8, 0, 256, 768}, {12, 24, 0, 0, 0}};
    for (const Case& c : cases) {
        uint8_t header[40]{};
        std::memcpy(header, &c.size, 4);
        if (c.size == 40) {
            picture::BITMAPINFOHEADER h{};
            h.biSize = 40;
            h.biBitCount = static_cast<WORD>(c.bits);
            // Zero means the full palette of the depth, and another value replaces it: 8 bits with
            // 5 used gives 5 entries and 20 bytes, not 256 and 1024.
            h.biClrUsed = c.used;
            std::memcpy(header, &h, sizeof h);
        } else {
            WORD bits = static_cast<WORD>(c.bits);
            // In a core header the bit count follows a 4-byte size and three 2-byte fields (width,
            // height, planes), hence offset 10.
            std::memcpy(header + 10, &bits, 2);
        }
        EXPECT_EQ(DibColorCount(header), c.count) << c.size << "/" << c.bits;
        EXPECT_EQ(DibPaletteSize(header), c.bytes) << c.size << "/" << c.bits;
    }
    EXPECT_EQ(DibColorCount(nullptr), 0);
}

TEST(AppShellShape, GreyFormRoundsEachTermOnItsOwn) {
    // (200, 0, 200): round(59.6) + 0 + round(22.7) = 83, where one rounding of the sum gives 82.
    HGLOBAL colour =
        makePicture(24, {{0xFF0000, 0x00FF00, 0x0000FF, 0xC800C8, 0x808080, 0xFFFFFF, 0x010101}});
    HGLOBAL grey = DibToGray8(colour);
    ASSERT_NE(grey, nullptr);
    // The weights are 0.299, 0.587 and 0.114. Pure red gives round(76.2) = 76, green round(149.7)
    // = 150 and blue round(29.07) = 29. Grey 128 gives 38 + 75 + 15 = 128, and 0x010101 gives 0 +
    // 1 + 0 = 1.
    EXPECT_EQ(greyRow(grey, 0), (std::vector<int>{76, 150, 29, 83, 128, 255, 1}));
    auto g = picture::Locked::Open(grey);
    EXPECT_TRUE(g->isGray());
    // Seven one-byte pixels are padded to a row of 8 bytes, so the image size counts the padding.
    EXPECT_EQ(g->header().biSizeImage, 8u);
    // Ends the lock on `grey` well before the block is freed at the end of the test.
    g.reset();
    // Palette pictures map each index through the grey of its entry; 1 and 4 bits most significant first.
    std::vector<picture::RGBQUAD> four(16, picture::RGBQUAD{0, 0, 0, 0});
    four[1] = {200, 0, 200, 0};  // blue, green, red
    four[15] = {255, 255, 255, 0};
    // Five pixels make an odd count: the bytes are 1F 01 F0, so both halves of a byte are read and
    // the last byte is half used.
    HGLOBAL nibbles = makePicture(4, {{1, 15, 0, 1, 15}}, four);
    HGLOBAL greyNibbles = DibToGray8(nibbles);
    EXPECT_EQ(greyRow(greyNibbles, 0), (std::vector<int>{83, 255, 0, 83, 255}));
    // Nine pixels reach one bit into a second byte. The set bits at both ends catch a reversed bit
    // order as well as a wrong step to the next byte.
    HGLOBAL bitsPicture = makePicture(1, {{1, 0, 0, 0, 0, 0, 0, 0, 1}}, {{0, 0, 0, 0}, {255, 255, 255, 0}});
    HGLOBAL greyBits = DibToGray8(bitsPicture);
    EXPECT_EQ(greyRow(greyBits, 0), (std::vector<int>{255, 0, 0, 0, 0, 0, 0, 0, 255}));
    // A depth of 16 bits has no grey form: the answer is null, as it is for a null picture.
    HGLOBAL sixteen = picture::NewPicture(nullptr, 2, 2, 16, 0, nullptr);
    EXPECT_EQ(DibToGray8(sixteen), nullptr);
    EXPECT_EQ(DibToGray8(nullptr), nullptr);
    for (HGLOBAL b : {colour, grey, nibbles, greyNibbles, bitsPicture, greyBits, sixteen})
        win32::GlobalFree(b);
}

TEST(AppShellShape, MaskRegionsSpanEachRow) {
    // The 8-bit values are their own greys through the default ramp. Row 0 has its non-black
    // pixels at columns 2 and 7 with black between them.
    HGLOBAL mask = makePicture(
        8, {{0, 0, 9, 0, 0, 0, 0, 4, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    HRGN r = RegionFromMaskDib(mask, 0, 0);
    // Each row gives one span from its first to its last non-black pixel, so row 0 fills columns 2
    // to 7, gap included. An all-black row adds nothing.
    EXPECT_EQ(pixels(r, 10, 3), (std::vector<std::string>{"..######..", "..........", "#........."}));
    gdi::DeleteObject(r);
    r = RegionFromMaskDib(mask, 1, 0);  // columns read right to left
    // Column x becomes 9 - x. The span 2 to 7 maps onto itself, so only the pixel of the last row,
    // moved from column 0 to 9, shows the mirroring.
    EXPECT_EQ(pixels(r, 10, 3), (std::vector<std::string>{"..######..", "..........", ".........#"}));
    gdi::DeleteObject(r);
    r = RegionFromMaskDib(mask, 0, 1);  // stored rows taken as they lie
    EXPECT_EQ(pixels(r, 10, 3), (std::vector<std::string>{"#.........", "..........", "..######.."}));
    gdi::DeleteObject(r);
    HGLOBAL black = makePicture(8, {{0, 0}, {0, 0}});
    // With no pixel to include, the result is null rather than an empty region, so callers must
    // test for it.
    EXPECT_EQ(RegionFromMaskDib(black, 0, 0), nullptr);
    // A 24-bit mask goes through its grey form: a near-black pixel (grey 0) counts as black.
    HGLOBAL colour = makePicture(24, {{0x010000, 0x000000, 0x00FFFF}});
    // 0x010000 has grey round(0.299) = 0 and drops out, while 0x00FFFF has 150 + 29 = 179 and
    // stays, leaving only column 2.
    r = RegionFromMaskDib(colour, 0, 0);
    EXPECT_EQ(pixels(r, 3, 1), (std::vector<std::string>{"..#"}));
    gdi::DeleteObject(r);
    EXPECT_EQ(RegionFromMaskDib(nullptr, 0, 0), nullptr);
    for (HGLOBAL b : {mask, black, colour}) win32::GlobalFree(b);
}

TEST(AppShellShape, CornerMasksFromTheResourceLibrary) {
    HubvaneSandbox box;
    HWND hwnd = popup(8, 6);
    // No resource library, or no window: nothing happens.
    SetWindowCornerRegion(hwnd, 201, 0, 0, 0);
    EXPECT_EQ(windowShape(hwnd, 8, 6), (std::vector<std::string>{"none"}));
    MaskLibrary masks(box);
    ASSERT_NE(masks.module(), nullptr);
    // The library is loaded by now, so this call covers the null window alone.
    SetWindowCornerRegion(nullptr, 201, 201, 201, 201);
    struct Case {
        // Mask ids in the order top-left, top-right, bottom-left, bottom-right. 0 means that the
        // corner is not cut.
        int ids[4];
        std::vector<std::string> shape;
    } cases[] = {
        {{0, 0, 0, 0}, {"########", "########", "########", "########", "########", "########"}},
        // The mask's own box decides where it goes: 201's box is its top-left pixel, so at the other corners
        // it lands in the last column or row.
        {{201, 201, 201, 201}, {".######.", "########", "########", "########", "########", ".######."}},
        {{0, 201, 0, 0}, {"#######.", "########", "########", "########", "########", "########"}},
        {{0, 0, 203, 0}, {"########", "########", "########", "########", "########", "...#####"}},
        {{0, 0, 0, 203}, {"########", "########", "########", "########", "########", "#####..."}},
        // An all-black (or near-black) mask cuts nothing; the other corners are still cut.
        {{202, 204, 203, 0}, {"########", "########", "########", "########", "########", "...#####"}},
    };
    // All cases share one window, so they also show that each call builds the shape anew: the
    // second case cuts four corners, and the third has three of them back.
    for (const Case& c : cases) {
        SetWindowCornerRegion(hwnd, c.ids[0], c.ids[1], c.ids[2], c.ids[3]);
        EXPECT_EQ(windowShape(hwnd, 8, 6), c.shape)
            << c.ids[0] << " " << c.ids[1] << " " << c.ids[2] << " " << c.ids[3];
    }
    // A mask that cannot be loaded leaves the shape as it was.
    SetWindowCornerRegion(hwnd, 0, 0, 0, 203);
    // Mask 201 does load, yet its corner stays uncut: one missing mask drops the whole change, not
    // just its own corner.
    SetWindowCornerRegion(hwnd, 201, 999, 0, 0);
    EXPECT_EQ(windowShape(hwnd, 8, 6), (std::vector<std::string>{"########", "########", "########",
                                                                 "########", "########", "#####..."}));
    user::DestroyWindow(hwnd);
}

TEST(AppShellShape, PicturesOfBitmapsKeepTheirDepth) {
    HubvaneSandbox box;
    MaskLibrary masks(box);
    struct Case {
        // 201 was stored with 24 bits and 203 with 1, so a conversion to one common depth would
        // fail one of the two cases.
        int id, bits;
    } cases[] = {{201, 24}, {203, 1}};
    for (const Case& c : cases) {
        HBITMAP b = user::LoadBitmapW(masks.module(), MAKEINTRESOURCEW(c.id));
        ASSERT_NE(b, nullptr) << c.id;
        HGLOBAL dib = DibFromBitmap(b, nullptr);
        ASSERT_NE(dib, nullptr) << c.id;
        auto p = picture::Locked::Open(dib);
        ASSERT_TRUE(p) << c.id;
        EXPECT_EQ(p->bits(), c.bits);
        EXPECT_EQ(p->width(), 3);
        EXPECT_EQ(p->height(), 3);
        // The lock has to end before GlobalFree, which is why `p` is reset here and not left to
        // the end of the loop body.
        p.reset();
        win32::GlobalFree(dib);
        gdi::DeleteObject(b);
    }
    EXPECT_EQ(user::LoadBitmapW(masks.module(), MAKEINTRESOURCEW(999)), nullptr);
    EXPECT_EQ(DibFromBitmap(nullptr, nullptr), nullptr);
}

TEST(AppShellShape, CornersCutByColour) {
    HubvaneSandbox box;
    HWND hwnd = popup(20, 12);
    const uint32_t white = 0xFFFFFF;
    // The picture has the window's size of 20 x 12, so picture and window pixels match one to one.
    std::vector<std::vector<uint32_t>> rows(12, std::vector<uint32_t>(20, white));
    HGLOBAL plain = makePicture(24, rows);
    // The colour passed is the one to keep. When no corner pixel differs from it the answer is
    // null, meaning that no shape is needed.
    EXPECT_EQ(CornerRegionFromDib(hwnd, plain, RGB(255, 255, 255)), nullptr);  // nothing to cut
    // Two opposite corners get different colours: any colour other than the given one is cut, and
    // rows and columns must both run the right way.
    rows[0][0] = 0xFF0000;
    rows[11][19] = 0x0000FF;
    rows[5][10] = 0x00FF00;  // outside the corner squares: kept
    HGLOBAL marked = makePicture(24, rows);
    HRGN r = CornerRegionFromDib(hwnd, marked, RGB(255, 255, 255));
    ASSERT_NE(r, nullptr);
    std::vector<std::string> expected(12, std::string(20, '#'));
    expected[0][0] = '.';
    expected[11][19] = '.';
    // Just the two marked corner pixels are missing. The green pixel at column 10 of row 5 differs
    // from white too but remains in the region.
    EXPECT_EQ(pixels(r, 20, 12), expected);
    gdi::DeleteObject(r);
    EXPECT_EQ(CornerRegionFromDib(hwnd, nullptr, 0), nullptr);
    win32::GlobalFree(plain);
    win32::GlobalFree(marked);
    user::DestroyWindow(hwnd);
}
