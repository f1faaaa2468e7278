// The about window over pictures of every depth and broken ones, its version line and endings; the away
// picture chooser's endings.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/dialogs/tests/dialog_fixture.h"
#include "app/shell/windows/away_image_dialog.h"
#include "app/shell/windows/splash_dialog.h"
#include "framework_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/user/paint.h"
#include "platform/win32/paths.h"

namespace hubvane::test {

namespace {

constexpr int kW = 40, kH = 30;
// The four colours of the pattern, 0x00RRGGBB; each channel 0 or 248 so that 5-5-5 holds it exactly.
constexpr uint32_t kColours[4] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F8F8};

// Blocks of 10 by 10 pixels whose colour steps along both axes, so a flipped or shifted picture
// shows up as wrong pixels. The pixel (25, 10) gives 2 + 1 = 3, the last colour.
int colourAt(int x, int y) {
    return (x / 10 + y / 10) % 4;
}

// Low byte first, as BMP fields are stored: 0x0102 becomes the bytes 02 01.
void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF), s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF), put16(s, v >> 16);
}

// A bottom-up BMP of the pattern at the depth; `cut` bytes taken off the end.
std::string bmp(int bits, int width = kW, int height = kH, size_t cut = 0) {
    // Depths up to 8 bits carry a full colour table, 16 entries at 4 bits and 256 at 8; deeper
    // pictures have none.
    const int colours = bits <= 8 ? 1 << bits : 0;
    // BMP rows are padded to whole 32-bit units. 40 pixels at 4 bits are 160 bits, and (160 + 31)
    // / 32 * 4 gives 20 bytes.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::string body;
    // Written low byte first, 0x00RRGGBB lands as blue, green, red, zero, which is the order of a
    // BMP colour table. Entries past the four pattern colours are black.
    for (int i = 0; i < colours; ++i) put32(body, i < 4 ? kColours[i] : 0);
    // A positive height in the header means that the bottom row comes first. With any other height
    // than kH no rows are written, so a 65536 by 65536 header costs no pixel data.
    for (int row = kH - 1; row >= 0 && height == kH; --row) {
        std::string line;
        uint8_t nibble = 0;
        for (int x = 0; x < width; ++x) {
            const int c = colourAt(x, row);
            const uint32_t rgb = kColours[c];
            const uint8_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            if (bits == 24)
                line += static_cast<char>(b), line += static_cast<char>(g), line += static_cast<char>(r);
            if (bits == 32) put32(line, rgb);
            // Each channel loses its low three bits: 0xF8 becomes 31, so pure red is stored as 31
            // << 10 = 0x7C00.
            if (bits == 16) put16(line, static_cast<uint32_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
            if (bits == 8) line += static_cast<char>(c);
            // Two pixels share a byte with the left one in the high half. The even column is held
            // back and the odd one completes it: colours 1 and 2 give 0x12.
            if (bits == 4) {
                if (x % 2 == 0)
                    nibble = static_cast<uint8_t>(c << 4);
                else
                    line += static_cast<char>(nibble | c);
            }
        }
        // With an odd width the last pixel has no partner, so its half-filled byte is written
        // here.
        if (bits == 4 && width % 2) line += static_cast<char>(nibble);
        line.resize(stride, '\0');
        body += line;
    }
    std::string header;
    header += "BM";
    // 14 bytes of file header and 40 of info header come before the colour table. At 24 bits and
    // 40 by 30 the file is 54 + 120 * 30 = 3654 bytes.
    put32(header, static_cast<uint32_t>(14 + 40 + body.size()));
    put32(header, 0);
    // Pixel data starts after the colour table: at byte 54 for 24 bits, 54 + 16 * 4 = 118 for 4
    // bits and 54 + 256 * 4 = 1078 for 8 bits.
    put32(header, static_cast<uint32_t>(14 + 40 + colours * 4));
    put32(header, 40);
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    put16(header, 1);
    put16(header, static_cast<uint32_t>(bits));
    put32(header, 0);
    put32(header, static_cast<uint32_t>(body.size()));
    put32(header, 2835), put32(header, 2835), put32(header, static_cast<uint32_t>(colours)), put32(header, 0);
    std::string file = header + body;
    // The headers are already built and still state the full size, so a cut file contradicts
    // itself. Cutting as much as the file holds, or more, leaves it empty.
    file.resize(file.size() > cut ? file.size() - cut : 0);
    return file;
}

// show() runs the dialog to its end and keeps what it saw in the members, since the window is gone
// by the time the test checks them. Each call overwrites the results of the one before, so checks
// belong between calls.
class SplashDialogTest : public ::testing::Test {
  protected:
    // The picture path is set on the class rather than on one dialog, so it must be taken back
    // after each test.
    void TearDown() override { CSplashDialog::SetPicturePathForTest(nullptr); }
    // Shows the file; the window's size, its surface and the version line.
    void show(const std::string& file, bool useFile = true) {
        std::string host = app.c("Program Files/Hubvane/Splash.bmp");
        if (useFile) {
            // The temporary stream closes at the end of this statement, so the whole picture is on
            // disk before the dialog looks for it. Opening it again truncates the file, so one
            // name serves every depth.
            std::ofstream(host, std::ios::binary) << file;
            CSplashDialog::SetPicturePathForTest(platform::win32::exposeLinuxPath(host).c_str());
        } else {
            CSplashDialog::SetPicturePathForTest(u"C:\\Program Files\\Hubvane\\missing.bmp");
        }
        CSplashDialog d(nullptr);
        std::string shot = app.c("splash.png");
        // DoModal blocks, so everything that needs the live window happens in this step, which has
        // to be queued beforehand. Pumping until idle lets the window finish painting before it is
        // measured and saved; the Escape at the end lets DoModal return.
        Steps steps({[&] {
            platform::user::pumpUntilIdle();
            RECT r{};
            platform::user::GetWindowRect(d.GetHwnd(), &r);
            width = r.right - r.left, height = r.bottom - r.top;
            platform::user::SaveWindowPng(d.GetHwnd(), shot);
            char16_t t[64] = {};
            platform::pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), "view_Version"),
                                         platform::glimfold::kPixGroupText, platform::glimfold::kTextGet, 64,
                                         reinterpret_cast<PixValue>(t));
            version = t;
            platform::user::pressKey(platform::user::VK_ESCAPE);
        }});
        result = d.DoModal(1);
        surface = platform::gdi::LoadSurfacePng(shot);
    }
    // Pixels of the pattern outside the version line that differ.
    int wrongPixels() const {
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The text covers part of the pattern, so columns 12 to 39 of rows 6 to 21 are
                // left out. That skips 28 * 16 = 448 of the 1200 pixels and compares 752.
                if (y >= 6 && y < 22 && x >= 12) continue;  // the version line
                // The top byte is masked off because the pattern colours leave it zero. The
                // surface must have loaded, which callers assert first.
                wrong += (surface->pixel(x, y) & 0xFFFFFF) != kColours[colourAt(x, y)];
            }
        return wrong;
    }
    FrameworkApp app;
    int width = 0, height = 0, result = 0;
    std::u16string version;
    std::unique_ptr<platform::gdi::Surface> surface;
};

}  // namespace

TEST_F(SplashDialogTest, EveryDepthShowsAtItsOwnSizeWithTheVersion) {
    for (int bits : {24, 32, 16, 8, 4}) {
        SCOPED_TRACE(bits);
        show(bmp(bits));
        // Escape ends the dialog with 2; a click on the picture gives 1 in the test below.
        EXPECT_EQ(result, 2);
        EXPECT_EQ(width, kW);
        EXPECT_EQ(height, kH);
        ASSERT_TRUE(surface);
        EXPECT_EQ(wrongPixels(), 0);
        EXPECT_EQ(version, u"Version 1.0.0.79");
    }
}

TEST_F(SplashDialogTest, PicturesThatCannotBeShownLeaveTheBareSkin) {
    // "missing" and "zero size" both carry no bytes and differ only in whether a file is there.
    // "truncated" keeps 3654 - 500 = 3154 bytes under headers that promise all of them, and "huge
    // header" is 54 bytes claiming 65536 by 65536 pixels.
    struct Case {
        const char* what;
        std::string file;
        bool exists;
    } cases[] = {{"missing", "", false},
                 {"truncated", bmp(24, kW, kH, 500), true},
                 {"zero size", "", true},
                 {"huge header", bmp(24, 65536, 65536), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.file, c.exists);
        // Without a picture the window keeps the size of the skin, 400 by 260, instead of taking
        // 40 by 30 or the size claimed in a header.
        EXPECT_EQ(width, 400);
        EXPECT_EQ(height, 260);
        ASSERT_TRUE(surface);
        // A point far outside the 40 by 30 pattern, where the skin's own background must show.
        EXPECT_EQ(surface->pixel(200, 200) & 0xFFFFFF, 0x2C3E5Eu);
        EXPECT_EQ(version, u"");
    }
}

TEST_F(SplashDialogTest, AClickOnThePictureGivesOne) {
    std::string host = app.c("Program Files/Hubvane/Splash.bmp");
    std::ofstream(host, std::ios::binary) << bmp(24);
    CSplashDialog::SetPicturePathForTest(platform::win32::exposeLinuxPath(host).c_str());
    CSplashDialog d(nullptr);
    // The click must end the dialog by itself. The Escape behind it would give 2, so a click
    // without effect fails the check below.
    Steps steps({[&] { clickControl(d, "cata_MouseDown"); },
                 [] { platform::user::pressKey(platform::user::VK_ESCAPE); }});
    EXPECT_EQ(d.DoModal(1), 1);
}

TEST(AwayImageDialog, EndingsAndNothingStored) {
    FrameworkApp app;
    // Cancelling, closing and Escape share the result 2, so a caller cannot tell them apart; OK
    // and the select button have results of their own.
    struct Case {
        const char* how;
        int want;
    } cases[] = {{"butn_Select", 0}, {"butn_OK", 1}, {"butn_Cancel", 2},
                 {"butn_Close", 2},  {"escape", 2},  {"butn_Browse", 2}};
    for (const auto& c : cases) {
        CAwayImageDialog d(nullptr);
        // One step makes the choice and the next presses Escape, which covers choices that leave
        // something open, as butn_Browse may.
        Steps steps({[&] {
                         if (std::string(c.how) == "escape")
                             platform::user::pressKey(platform::user::VK_ESCAPE);
                         else
                             clickControl(d, c.how);
                     },
                     [] { platform::user::pressKey(platform::user::VK_ESCAPE); }});
        EXPECT_EQ(d.DoModal(1), c.want) << c.how;
    }
    // All six endings ran in the same sandbox, so a settings file written by any of them, OK
    // included, would still be here.
    EXPECT_FALSE(std::filesystem::exists(app.ini()));
}

}  // namespace hubvane::test
