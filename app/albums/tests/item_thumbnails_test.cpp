// Item thumbnails: pictures and clips fitted into 50 x 50 with their proportions, the file information
// filled, and what gives no thumbnail.
#include "app/albums/item_thumbnails.h"

#include <cstring>

#include "album_fixture.h"
#include "app/albums/album_text.h"
#include "app/shell/util/packed_picture.h"
#include "testing/tools.h"

namespace hubvane::test {
namespace {

using platform::win32::GlobalFree;

class AlbumThumbnails : public AlbumTest {
  protected:
    CAlbumImage Item(const std::u16string& path, DWORD kind = 0) {
        CAlbumImage item{};
        item.dwKind = kind;
        EXPECT_TRUE(ToAlbumText(path, item.szPath, sizeof item.szPath));
        return item;
    }
};

TEST_F(AlbumThumbnails, PicturesFitFiftyOnTheLongSideWithTheirProportions) {
    const struct {
        const char* name;
        int w, h;
        int tw, th;
    } cases[] = {
        {"wide.png", 100, 40, 50, 20},   {"tall.png", 40, 100, 20, 50},   {"small.bmp", 49, 49, 49, 49},
        {"edge.bmp", 50, 30, 50, 30},    {"photo.jpg", 640, 480, 50, 37}, {"square.jpg", 300, 300, 50, 50},
        {"strip.jpg", 4000, 100, 50, 1}, {"big.png", 1000, 500, 50, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = Picture(c.name, c.w, c.h);
        CAlbumImage item = Item(path);
        ItemFileInfo info{};
        HGLOBAL thumb = MakeItemThumbnail(&item, &info);
        ASSERT_NE(thumb, nullptr);
        const DibFacts f = FactsOf(thumb);
        EXPECT_EQ(f.width, c.tw);
        EXPECT_EQ(f.height, c.th);
        EXPECT_EQ(f.bits, 24);
        // The picture's own colour reaches the corners: no border around the fitted picture.
        const COLORREF corner = PixelOf(thumb, f.width - 1, f.height - 1);
        EXPECT_NEAR(GetRValue(corner), 0xC0, 6);
        EXPECT_NEAR(GetBValue(corner), 0x30, 6);
        GlobalFree(thumb);
        // The file information holds the file and the picture as it is on disk, whatever scale decoded it.
        EXPECT_EQ(info.dwSize, 240u);
        EXPECT_EQ(info.bExamined, 1u);
        EXPECT_EQ(info.dwFileSize, std::filesystem::file_size(Host(path)));
        EXPECT_EQ(info.dwMediaKind, platform::folivo::kMediaPicture);
        EXPECT_EQ(info.dwDetailSize, 28u);
        EXPECT_EQ(info.picture.lWidth, c.w);
        EXPECT_EQ(info.picture.lHeight, c.h);
        EXPECT_EQ(info.picture.dwPlanes, 1u);
        EXPECT_EQ(info.picture.wBitCount, 24);
    }
}

// A large JPEG is decoded at a reduced DCT scale; its thumbnail must still be the one a full decode gives.
TEST_F(AlbumThumbnails, ScaledDecodeMatchesTheFullDecode) {
    // A picture with detail: stripes and a gradient, so that a wrong scale or offset shows.
    const int w = 1600, h = 1200;
    HGLOBAL dib = platform::qwikit::QkDibNew(w, h, 24, 0, 0);
    auto* p = static_cast<uint8_t*>(platform::win32::GlobalLock(dib));
    const size_t row = (w * 3 + 3) & ~3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = p + 40 + static_cast<size_t>(y) * row + x * 3;
            q[0] = static_cast<uint8_t>(x * 255 / w);
            q[1] = static_cast<uint8_t>(y * 255 / h);
            q[2] = (x / 160) % 2 ? 230 : 20;
        }
    platform::win32::GlobalUnlock(dib);
    ASSERT_TRUE(
        platform::qwikit::QkSaveFile(dib, u"C:\\Media\\detail.jpg", platform::qwikit::QK_FILE_JPEG, 92));
    GlobalFree(dib);
    CAlbumImage item = Item(u"C:\\Media\\detail.jpg");
    ItemFileInfo info{};
    HGLOBAL thumb = MakeItemThumbnail(&item, &info);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(info.picture.lWidth, w);
    EXPECT_EQ(info.picture.lHeight, h);
    HGLOBAL full = OpenItemPicture(&item);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(FactsOf(full).width, w);
    HGLOBAL reference = DibFitToBox(full, 50, 50, 0xFFFFFF, 1);
    ASSERT_EQ(FactsOf(reference).width, FactsOf(thumb).width);
    ASSERT_EQ(FactsOf(reference).height, FactsOf(thumb).height);
    int worst = 0;
    for (int y = 0; y < FactsOf(thumb).height; ++y)
        for (int x = 0; x < FactsOf(thumb).width; ++x) {
            const COLORREF a = PixelOf(thumb, x, y), b = PixelOf(reference, x, y);
            worst = std::max({worst, std::abs(GetRValue(a) - GetRValue(b)),
                              std::abs(GetGValue(a) - GetGValue(b)), std::abs(GetBValue(a) - GetBValue(b))});
        }
    EXPECT_LE(worst, 24);
    GlobalFree(thumb);
    GlobalFree(full);
    GlobalFree(reference);
}

TEST_F(AlbumThumbnails, ClipsGiveAFittedFrameAndTheirStreamDetails) {
    const std::u16string path = Clip("clip.avi");
    KV_NEED(!path.empty()) << "ffmpeg could not make the clip";
    CAlbumImage item = Item(path);
    ItemFileInfo info{};
    HGLOBAL thumb = MakeItemThumbnail(&item, &info);
    ASSERT_NE(thumb, nullptr);
    const DibFacts f = FactsOf(thumb);
    EXPECT_EQ(f.width, 50);
    EXPECT_EQ(f.height, 37);
    EXPECT_EQ(f.bits, 24);
    GlobalFree(thumb);
    EXPECT_EQ(info.dwMediaKind, platform::folivo::kMediaClip);
    EXPECT_EQ(info.dwDetailSize, 216u);
    EXPECT_EQ(info.clip.wWidth, 160);
    EXPECT_EQ(info.clip.wHeight, 120);
    EXPECT_NEAR(info.clip.dFramesPerSecond, 25.0, 0.01);
    EXPECT_NEAR(static_cast<double>(info.clip.dwVideoMs), 400.0, 41.0);
    EXPECT_NE(info.clip.szVideoFormat[0], 0);
    EXPECT_EQ(info.bExamined, 1u);
    EXPECT_EQ(info.dwFileSize, std::filesystem::file_size(Host(path)));
}

TEST_F(AlbumThumbnails, ClipThumbnailShowsFrameOneNotFrameZero) {
    const std::u16string path = Clip("clip.avi");
    KV_NEED(!path.empty()) << "ffmpeg could not make the clip";
    CAlbumImage item = Item(path);
    ItemFileInfo info{};
    HGLOBAL thumb = MakeItemThumbnail(&item, &info);
    ASSERT_NE(thumb, nullptr);
    // Frame 1 is white; frame 0 black and the later ones grey.
    const COLORREF centre = PixelOf(thumb, 25, 18);
    EXPECT_GE(GetRValue(centre), 235);
    EXPECT_GE(GetGValue(centre), 235);
    GlobalFree(thumb);
}

TEST_F(AlbumThumbnails, WhatGivesNoThumbnail) {
    const std::u16string photo = Picture("photo.png", 80, 60);
    // Kind 1 (a folder): no thumbnail and the record untouched.
    CAlbumImage folder = Item(photo, 1);
    ItemFileInfo info{};
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(MakeItemThumbnail(&folder, &info), nullptr);
    EXPECT_EQ(info.dwSize, 0x5A5A5A5Au);
    CAlbumImage item = Item(photo);
    EXPECT_EQ(MakeItemThumbnail(nullptr, &info), nullptr);
    EXPECT_EQ(MakeItemThumbnail(&item, nullptr), nullptr);
    EXPECT_EQ(OpenItemPicture(&folder), nullptr);
    EXPECT_EQ(OpenItemPicture(nullptr), nullptr);

    // A missing file: nothing shown, info says the file could not be examined.
    CAlbumImage missing = Item(u"C:\\Media\\gone.jpg");
    EXPECT_EQ(MakeItemThumbnail(&missing, &info), nullptr);
    EXPECT_EQ(info.bExamined, 0u);
    EXPECT_EQ(notices(), 0);

    // A file of no known kind: the message once per call.
    CAlbumImage text = Item(File("notes.txt", "hello"));
    EXPECT_EQ(MakeItemThumbnail(&text, &info), nullptr);
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(MakeItemThumbnail(&text, &info), nullptr);
    EXPECT_EQ(notices(), 2);
    EXPECT_EQ(info.bExamined, 1u);
    EXPECT_EQ(info.dwMediaKind, 0u);

    // A picture the image library cannot read: no thumbnail, the media part left clear.
    CAlbumImage broken = Item(File("broken.jpg", std::string("\xFF\xD8\xFF\xE0garbage", 11)));
    EXPECT_EQ(MakeItemThumbnail(&broken, &info), nullptr);
    EXPECT_EQ(info.bExamined, 1u);
    EXPECT_EQ(info.dwFileSize, 11u);
    EXPECT_EQ(info.dwMediaKind, 0u);
    EXPECT_EQ(info.dwDetailSize, 0u);
    EXPECT_EQ(notices(), 2);
}

TEST_F(AlbumThumbnails, PalettePicturesComeBackTrueColour) {
    HGLOBAL grey = platform::qwikit::QkDibNew(30, 20, 8, 0, RGB(90, 90, 90));
    ASSERT_TRUE(platform::qwikit::QkSaveFile(grey, u"C:\\Media\\grey.bmp", platform::qwikit::QK_FILE_BMP, 0));
    GlobalFree(grey);
    CAlbumImage item = Item(u"C:\\Media\\grey.bmp");
    HGLOBAL full = OpenItemPicture(&item);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(FactsOf(full).bits, 24);
    GlobalFree(full);
    ItemFileInfo info{};
    HGLOBAL thumb = MakeItemThumbnail(&item, &info);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(FactsOf(thumb).width, 30);
    EXPECT_EQ(FactsOf(thumb).bits, 24);
    EXPECT_EQ(PixelOf(thumb, 3, 3), RGB(90, 90, 90));
    GlobalFree(thumb);
}

}  // namespace
}  // namespace hubvane::test
