// The library's calls on global memory and files of drive C:.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/gdi/gdi.h"
#include "platform/qwikit/codecs.h"
#include "platform/qwikit/dib_ops.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "qwikit_test_support.h"

namespace platform::qwikit {
namespace {

using namespace platform::win32;
using qwikit_test::DibRgb;
using qwikit_test::TempDrive;
using qwikit_test::TestPicture;

HGLOBAL Global(const Dib& d) {
    HGLOBAL h = GlobalAlloc(GHND, d.bytes().size());
    std::memcpy(GlobalLock(h), d.bytes().data(), d.bytes().size());
    GlobalUnlock(h);
    return h;
}

std::vector<uint8_t> Bytes(HGLOBAL h) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    std::vector<uint8_t> b(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return b;
}

std::vector<uint8_t> Rgb(HGLOBAL h) {
    return DibRgb(*DibView::Parse(Bytes(h)));
}

TEST(QwikitApi, SaveAndOpenByKindAndExtension) {
    TempDrive drive;
    HGLOBAL pic = Global(TestPicture(30, 20));
    struct Case {
        const char* name;
        int kind;
        FileFormat format;
    };
    const Case cases[] = {
        {"a.bmp", QK_FILE_AUTO, FileFormat::Bmp},   {"b.PNG", QK_FILE_AUTO, FileFormat::Png},
        {"c.jpeg", QK_FILE_AUTO, FileFormat::Jpeg}, {"d.dat", QK_FILE_AUTO, FileFormat::Bmp},
        {"e.bmp", QK_FILE_JPEG, FileFormat::Jpeg},  {"f.x", QK_FILE_PNG, FileFormat::Png}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = drive.windowsPath(c.name);
        ASSERT_TRUE(QkSaveFile(pic, path.c_str(), c.kind, 0));
        std::ifstream in(drive.hostPath(c.name), std::ios::binary);
        std::vector<uint8_t> head(8);
        in.read(reinterpret_cast<char*>(head.data()), 8);
        EXPECT_EQ(SniffFormat(head), c.format);
        HGLOBAL back = QkOpenFile(path.c_str(), 0, nullptr);
        ASSERT_TRUE(back);
        int w = 0, h = 0;
        EXPECT_TRUE(QkDibGetSize(back, &w, &h));
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 20);
        if (c.format != FileFormat::Jpeg) {
            EXPECT_EQ(Rgb(back), Rgb(pic));
        }
        GlobalFree(back);
    }
    EXPECT_FALSE(QkSaveFile(pic, drive.windowsPath("g.bmp").c_str(), 7, 0));
    EXPECT_FALSE(QkSaveFile(nullptr, drive.windowsPath("h.bmp").c_str(), QK_FILE_BMP, 0));
    EXPECT_FALSE(QkOpenFile(drive.windowsPath("missing.png").c_str(), 0, nullptr));
    GlobalFree(pic);
}

// The JPEG size from the header alone: also behind 300 KiB of metadata; other files and bad headers
// give FALSE.
TEST(QwikitApi, JpegFileSizeFromTheHeader) {
    TempDrive drive;
    HGLOBAL dib = QkDibNew(123, 45, 24, 0, 0x808080);
    ASSERT_TRUE(QkSaveFile(dib, drive.windowsPath("a.jpg").c_str(), QK_FILE_JPEG, 90));
    ASSERT_TRUE(QkSaveFile(dib, drive.windowsPath("a.png").c_str(), QK_FILE_PNG, 0));
    GlobalFree(dib);
    std::string jpeg;
    {
        std::ifstream in(drive.hostPath("a.jpg"), std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Five 60 KiB comment segments after the start of image.
    std::string padded = jpeg.substr(0, 2);
    for (int i = 0; i < 5; ++i) {
        const size_t n = 60000;
        padded +=
            std::string("\xFF\xFE", 2) + char((n + 2) >> 8) + char((n + 2) & 0xFF) + std::string(n, 'x');
    }
    padded += jpeg.substr(2);
    std::ofstream(drive.hostPath("padded.jpg"), std::ios::binary) << padded;
    std::ofstream(drive.hostPath("cut.jpg"), std::ios::binary) << jpeg.substr(0, 20);
    struct Case {
        const char* name;
        BOOL ok;
    } cases[] = {
        {"a.jpg", TRUE}, {"padded.jpg", TRUE}, {"a.png", FALSE}, {"cut.jpg", FALSE}, {"none.jpg", FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        EXPECT_EQ(QkGetJpegFileSize(drive.windowsPath(c.name).c_str(), &w, &h), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, 123);
            EXPECT_EQ(h, 45);
        }
    }
}

TEST(QwikitApi, AFailedSaveLeavesThePreviousFile) {
    TempDrive drive;
    HGLOBAL pic = Global(TestPicture(8, 8));
    const auto path = drive.windowsPath("keep.bmp");
    ASSERT_TRUE(QkSaveFile(pic, path.c_str(), QK_FILE_BMP, 0));
    HGLOBAL junk = GlobalAlloc(GHND, 16);
    EXPECT_FALSE(QkSaveFile(junk, path.c_str(), QK_FILE_BMP, 0));
    HGLOBAL back = QkOpenFile(path.c_str(), 0, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(Rgb(back), Rgb(pic));
    for (const auto& e : std::filesystem::directory_iterator(drive.root())) {
        EXPECT_EQ(e.path().filename(), "keep.bmp");  // no temporary left behind
    }
    GlobalFree(back);
    GlobalFree(junk);
    GlobalFree(pic);
}

TEST(QwikitApi, BlocksThatAreNoPictureAreRefusedByEveryCall) {
    HGLOBAL junk = GlobalAlloc(GHND, 100);
    int w = -5;
    EXPECT_FALSE(QkDibGetSize(junk, &w, nullptr));
    EXPECT_EQ(w, -5);
    EXPECT_EQ(QkDibGetType(junk), QK_DIB_INVALID);
    EXPECT_EQ(QkDibGetType(nullptr), QK_DIB_INVALID);
    EXPECT_FALSE(QkDibDuplicate(junk));
    EXPECT_FALSE(QkDibResampleHQ(junk, 5, 5));
    EXPECT_FALSE(QkDibCrop(junk, 0, 0, 1, 1));
    EXPECT_FALSE(QkDibConvert8BitToTrueColor(junk));
    EXPECT_FALSE(QkDibConvertTrueColorToGrayScale(nullptr));
    EXPECT_FALSE(QkImageDelete(junk));
    GlobalFree(junk);
}

TEST(QwikitApi, NewDuplicateConvertAndTypes) {
    HGLOBAL white = QkDibNew(600, 600, 24, 0, 0xFFFFFF);
    ASSERT_TRUE(white);
    EXPECT_EQ(QkDibGetType(white), QK_DIB_24BIT);
    EXPECT_EQ(Rgb(white)[12345], 255);
    HGLOBAL copy = QkDibDuplicate(white);
    EXPECT_EQ(Bytes(copy), Bytes(white));
    HGLOBAL opaque = QkDibNew(7, 3, 8, 0, 255);
    EXPECT_EQ(QkDibGetType(opaque), QK_DIB_GRAY8);
    EXPECT_EQ(QkDibConvert8BitToTrueColor(white), nullptr);
    HGLOBAL t = QkDibConvert8BitToTrueColor(opaque);
    ASSERT_TRUE(t);
    EXPECT_EQ(QkDibGetType(t), QK_DIB_24BIT);
    HGLOBAL g = QkDibConvertTrueColorToGrayScale(white);
    EXPECT_EQ(QkDibGetType(g), QK_DIB_GRAY8);
    EXPECT_EQ(QkDibGetType(QkDibNew(2, 2, 32, 0, 0)), QK_DIB_32BIT);
    EXPECT_EQ(QkDibGetType(QkDibNew(2, 2, 16, 0, 0)), QK_DIB_16BIT);
    for (HGLOBAL h : {white, copy, opaque, t, g}) GlobalFree(h);
}

TEST(QwikitApi, OptionsAskForTrueColour) {
    TempDrive drive;
    Dib four = *Dib::Create(9, 4, 4);
    four.setGrayPalette();
    const auto path = drive.windowsPath("four.bmp");
    HGLOBAL h = Global(four);
    ASSERT_TRUE(QkSaveFile(h, path.c_str(), QK_FILE_BMP, 0));
    HGLOBAL plain = QkOpenFile(path.c_str(), 0, nullptr);
    EXPECT_EQ(QkDibGetType(plain), QK_DIB_4BIT);
    QkOpenOptions album{};
    album.bTrueColor = 1;
    album.dwDctMethod = 2;
    HGLOBAL tc = QkOpenFile(path.c_str(), 0, &album);
    EXPECT_EQ(QkDibGetType(tc), QK_DIB_24BIT);
    for (HGLOBAL x : {h, plain, tc}) GlobalFree(x);
}

TEST(QwikitApi, ThumbnailsFitTheBox) {
    TempDrive drive;
    HGLOBAL pic = Global(TestPicture(400, 160));
    for (const char* name : {"t.jpg", "t.png", "t.bmp"}) {
        SCOPED_TRACE(name);
        const auto path = drive.windowsPath(name);
        ASSERT_TRUE(QkSaveFile(pic, path.c_str(), QK_FILE_AUTO, 90));
        HGLOBAL thumb = QkLoadBmpFileThumbnail(path.c_str(), 160, 120);
        int w = 0, h = 0;
        ASSERT_TRUE(QkDibGetSize(thumb, &w, &h));
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 64);
        GlobalFree(thumb);
        HGLOBAL full = QkLoadBmpFileThumbnail(path.c_str(), 0, 0);
        ASSERT_TRUE(QkDibGetSize(full, &w, &h));
        EXPECT_EQ(w, 400);
        GlobalFree(full);
    }
    GlobalFree(pic);
}

// Pictures for a box: JPEG files come at the smallest eighth-scale covering the box, others whole; the
// file's own size is reported either way.
TEST(QwikitApi, PicturesForABoxReportTheirFileSize) {
    TempDrive drive;
    HGLOBAL pic = Global(TestPicture(800, 200));
    const struct {
        const char* name;
        int box, w, h;
    } cases[] = {{"b.jpg", 100, 100, 25}, {"b.jpg", 300, 300, 75},  {"b.jpg", 1000, 800, 200},
                 {"b.jpg", 0, 800, 200},  {"b.png", 100, 800, 200}, {"b.bmp", 100, 800, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.box));
        const auto path = drive.windowsPath(c.name);
        ASSERT_TRUE(QkSaveFile(pic, path.c_str(), QK_FILE_AUTO, 90));
        QkOpenOptions options{};
        options.bTrueColor = 1;
        int fw = 0, fh = 0, w = 0, h = 0;
        HGLOBAL got = QkOpenFileForBox(path.c_str(), 0, &options, c.box, c.box, &fw, &fh);
        ASSERT_TRUE(QkDibGetSize(got, &w, &h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(fw, 800);
        EXPECT_EQ(fh, 200);
        EXPECT_EQ(QkDibGetType(got), QK_DIB_24BIT);
        GlobalFree(got);
    }
    EXPECT_EQ(QkOpenFileForBox(drive.windowsPath("none.jpg").c_str(), 0, nullptr, 50, 50, nullptr, nullptr),
              nullptr);
    GlobalFree(pic);
}

TEST(QwikitApi, ImagesListLayersWithMasksAndDeleteFreesThem) {
    TempDrive drive;
    // A PNG with transparency: one layer, the mask holds its alpha.
    Dib rgba = *Dib::Create(6, 4, 32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            uint8_t* p = rgba.row(y) + x * 4;
            p[0] = 10, p[1] = 20, p[2] = 30, p[3] = static_cast<uint8_t>(x * 40);
        }
    }
    HGLOBAL h = Global(rgba);
    const auto path = drive.windowsPath("logo.png");
    ASSERT_TRUE(QkSaveFile(h, path.c_str(), QK_FILE_PNG, 0));
    HGLOBAL image = QkOpenFileAsImage(path.c_str(), 0, nullptr);
    ASSERT_TRUE(image);
    auto* info = static_cast<QkImageInfo*>(GlobalLock(image));
    ASSERT_EQ(info->nLayers, 1);
    QkLayerInfo* layer = QkImageLayer(info, 0);
    EXPECT_EQ(QkDibGetType(layer->hImage), QK_DIB_24BIT);
    ASSERT_TRUE(layer->hMask);
    EXPECT_EQ(QkDibGetType(layer->hMask), QK_DIB_GRAY8);
    EXPECT_EQ(Rgb(layer->hMask)[5 * 3], 200);
    // The caller keeps the colour picture: it takes the handle out of the record.
    HGLOBAL kept = layer->hImage;
    layer->hImage = nullptr;
    GlobalUnlock(image);
    EXPECT_TRUE(QkImageDelete(image));
    EXPECT_EQ(QkDibGetType(kept), QK_DIB_24BIT);
    GlobalFree(kept);
    EXPECT_FALSE(QkLoadPsdFileAsImage(path.c_str()));
    GlobalFree(h);
    // A palette file's layer comes out 24-bit, ready to be combined with a mask.
    Dib four = *Dib::Create(5, 3, 4);
    four.setGrayPalette();
    HGLOBAL f = Global(four);
    const auto bmp = drive.windowsPath("four.bmp");
    ASSERT_TRUE(QkSaveFile(f, bmp.c_str(), QK_FILE_BMP, 0));
    HGLOBAL flat = QkOpenFileAsImage(bmp.c_str(), 0, nullptr);
    ASSERT_TRUE(flat);
    auto* flatInfo = static_cast<QkImageInfo*>(GlobalLock(flat));
    ASSERT_EQ(flatInfo->nLayers, 1);
    EXPECT_EQ(QkDibGetType(QkImageLayer(flatInfo, 0)->hImage), QK_DIB_24BIT);
    EXPECT_EQ(QkImageLayer(flatInfo, 0)->hMask, nullptr);
    GlobalUnlock(flat);
    EXPECT_TRUE(QkImageDelete(flat));
    GlobalFree(f);
}

}  // namespace
}  // namespace platform::qwikit

namespace platform::qwikit {
namespace {

TEST(QwikitApi, DisplayDrawsThePictureIntoAScreenBitmap) {
    Dib d = *Dib::Create(4, 2, 24);
    for (int x = 0; x < 4; ++x) {
        d.row(0)[x * 3 + 2] = 200;  // top row red
        d.row(1)[x * 3] = 100;      // bottom row blue
    }
    HGLOBAL h = Global(d);
    for (const auto& [w, ht] : {std::pair{0, 0}, {8, 4}}) {
        SCOPED_TRACE(w);
        HBITMAP bitmap = QkDibDisplay(nullptr, h, w, ht);
        ASSERT_TRUE(bitmap);
        gdi::BITMAP info{};
        ASSERT_TRUE(gdi::GetObjectW(bitmap, sizeof info, &info));
        EXPECT_EQ(info.bmWidth, w ? w : 4);
        EXPECT_EQ(info.bmHeight, ht ? ht : 2);
        HDC dc = gdi::CreateCompatibleDC(nullptr);
        HGDIOBJ old = gdi::SelectObject(dc, bitmap);
        const COLORREF top = gdi::GetPixel(dc, 0, 0), bottom = gdi::GetPixel(dc, 0, info.bmHeight - 1);
        if (w == 0) {
            EXPECT_EQ(top, RGB(200, 0, 0));
            EXPECT_EQ(bottom, RGB(0, 0, 100));
        } else {  // resampled: the rows keep their colours, a filter's overshoot aside
            EXPECT_GT(GetRValue(top), 150);
            EXPECT_LT(GetBValue(top), 60);
            EXPECT_GT(GetBValue(bottom), 70);
            EXPECT_LT(GetRValue(bottom), 60);
        }
        gdi::SelectObject(dc, old);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bitmap);
    }
    EXPECT_FALSE(QkDibDisplay(nullptr, nullptr, 4, 4));
    GlobalFree(h);
}

}  // namespace
}  // namespace platform::qwikit
