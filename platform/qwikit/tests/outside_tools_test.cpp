// Against outside readers and writers: files we write read back by Pillow and ImageMagick with the
// same pixels (JPEG within its bound), files they write read by us with the pixels they decode, the
// layers of a layered PSD, and the resampler next to ImageMagick's -resize.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/qwikit/codecs.h"
#include "platform/qwikit/dib_ops.h"
#include "platform/qwikit/file_io.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "qwikit_test_support.h"
#include "testing/tools.h"

namespace platform::qwikit {
namespace {

using namespace platform::win32;
using qwikit_test::Compare;
using qwikit_test::DibGray;
using qwikit_test::DibRgb;
using qwikit_test::PillowPixels;
using qwikit_test::PillowReadJob;
using qwikit_test::PillowWrite;
using qwikit_test::PillowWriteJob;
using qwikit_test::RunCommand;
using qwikit_test::TempDrive;
using qwikit_test::TestPicture;

#define REQUIRE_OUTSIDE_TOOLS()                                                       \
    do {                                                                              \
        std::string missing;                                                          \
        const bool have = qwikit_test::HaveOutsideTools(missing);                     \
        KV_NEED(have) << "not installed (scripts/deps.sh installs them):" << missing; \
    } while (0)

std::optional<Picture> Ours(const std::string& host) {
    auto bytes = ReadHostFile(host);
    if (!bytes) return std::nullopt;
    return DecodePicture(*bytes);
}

// A frame's pixels as ImageMagick decodes them: "rgb" or "alpha" (the alpha channel as grey).
std::vector<uint8_t> MagickFrame(const std::string& host, int frame, const std::string& what) {
    const std::string raw = host + ".frame";
    const std::string ops = what == "alpha" ? "-alpha extract -depth 8 gray:" : "-depth 8 rgb:";
    if (RunCommand("/usr/bin/convert '" + host + "[" + std::to_string(frame) + "]' " + ops + "'" + raw +
                   "'") != 0) {
        return {};
    }
    auto b = ReadHostFile(raw);
    return b ? *b : std::vector<uint8_t>();
}

std::vector<uint8_t> MagickRgb(const std::string& host, int& w, int& h) {
    const std::string raw = host + ".im.rgb";
    if (RunCommand("/usr/bin/convert '" + host + "[0]' -depth 8 rgb:'" + raw + "'") != 0) return {};
    std::string dims = host + ".im.size";
    if (RunCommand("/usr/bin/identify -format '%w %h' '" + host + "[0]' > '" + dims + "'") != 0) return {};
    std::ifstream(dims) >> w >> h;
    auto b = ReadHostFile(raw);
    return b ? *b : std::vector<uint8_t>();
}

// Pictures of every depth, made from the test picture.
Dib OfDepth(int bits, bool gray = false) {
    const Dib colour = TestPicture(37, 21);
    if (bits == 24) return colour;
    if (bits == 8 && gray) return *ToGray(colour.view());
    Dib d = *Dib::Create(37, 21, bits);
    for (int i = 0; i < (bits <= 8 ? 1 << bits : 0); ++i) {
        d.setPaletteEntry(i, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                          static_cast<uint8_t>(i * 13));
    }
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 37; ++x) {
            const uint8_t* s = colour.row(y) + x * 3;
            uint8_t* o = d.row(y);
            const int v = (s[0] + s[1] + s[2]) / 3;
            if (bits == 1) o[x / 8] |= static_cast<uint8_t>((v > 127) << (7 - x % 8));
            if (bits == 4) o[x / 2] |= static_cast<uint8_t>((v >> 4) << (x % 2 ? 0 : 4));
            if (bits == 8) o[x] = static_cast<uint8_t>(v);
            if (bits == 16) {
                const int p = ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3);
                o[x * 2] = static_cast<uint8_t>(p);
                o[x * 2 + 1] = static_cast<uint8_t>(p >> 8);
            }
            if (bits == 32) {
                std::memcpy(o + x * 4, s, 3);
                o[x * 4 + 3] = 255;
            }
        }
    }
    return d;
}

HGLOBAL Global(const Dib& d) {
    HGLOBAL h = GlobalAlloc(GHND, d.bytes().size());
    std::memcpy(GlobalLock(h), d.bytes().data(), d.bytes().size());
    GlobalUnlock(h);
    return h;
}

TEST(OutsideReaders, ReadOurBmpAndPngWithTheSamePixels) {
    REQUIRE_OUTSIDE_TOOLS();
    TempDrive drive;
    struct Case {
        int bits;
        bool gray;
        int tolerance;  // 16-bit: readers widen 5-bit channels in their own ways
    };
    const Case cases[] = {{1, false, 0},  {4, false, 0},  {8, false, 0}, {8, true, 0},
                          {16, false, 8}, {24, false, 0}, {32, false, 0}};
    // Every file is written first, so that one Python process decodes them all.
    std::vector<PillowReadJob> reads;
    for (const auto& c : cases) {
        for (const char* ext : {"bmp", "png"}) {
            SCOPED_TRACE(testing::Message() << c.bits << (c.gray ? " grey " : " ") << ext);
            const std::string name = "w" + std::to_string(c.bits) + (c.gray ? "g." : ".") + ext;
            HGLOBAL h = Global(OfDepth(c.bits, c.gray));
            ASSERT_TRUE(QkSaveFile(h, drive.windowsPath(name).c_str(), QK_FILE_AUTO, 0));
            GlobalFree(h);
            reads.push_back({drive.hostPath(name), "RGB"});
        }
    }
    const auto decoded = PillowPixelsAll(reads);
    size_t read = 0;
    for (const auto& c : cases) {
        const Dib d = OfDepth(c.bits, c.gray);
        for (const char* ext : {"bmp", "png"}) {
            SCOPED_TRACE(testing::Message() << c.bits << (c.gray ? " grey " : " ") << ext);
            const auto& pil = decoded[read];
            const std::string host = reads[read++].hostPath;
            ASSERT_TRUE(pil);
            EXPECT_EQ(pil->width, 37);
            EXPECT_EQ(pil->height, 21);
            EXPECT_LE(Compare(pil->bytes, DibRgb(d.view())).largest, c.tolerance);
            int w = pil->width, ht = pil->height;
            const auto im = MagickRgb(host, w, ht);
            EXPECT_LE(Compare(im, DibRgb(d.view())).largest, c.tolerance);
        }
    }
}

TEST(OutsideReaders, ReadOurJpegWithinItsBound) {
    REQUIRE_OUTSIDE_TOOLS();
    TempDrive drive;
    const Dib d = TestPicture(64, 48, true);
    HGLOBAL h = Global(d);
    for (const int q : {95, 75}) {
        SCOPED_TRACE(q);
        const std::string name = "q" + std::to_string(q) + ".jpg";
        ASSERT_TRUE(QkSaveFile(h, drive.windowsPath(name).c_str(), QK_FILE_JPEG, q));
        int w = 0, ht = 0;
        const auto pil = PillowPixels(drive.hostPath(name), "RGB", w, ht);
        ASSERT_TRUE(pil);
        EXPECT_GT(Compare(*pil, DibRgb(d.view())).psnr, q == 95 ? 38.0 : 32.0);
        // Both decode with the same library: the same pixels.
        auto ours = Ours(drive.hostPath(name));
        ASSERT_TRUE(ours);
        EXPECT_LE(Compare(*pil, DibRgb(ours->colour.view())).largest, 1);
    }
    GlobalFree(h);
}

TEST(OutsideWriters, PillowFilesOfEveryKindAndDepth) {
    REQUIRE_OUTSIDE_TOOLS();
    TempDrive drive;
    struct Case {
        const char* name;
        const char* script;  // `im` is the RGB test picture
        bool alpha;
    };
    const Case cases[] = {
        {"rgb.png", "im.save(path)", false},
        {"l.png", "im.convert('L').save(path)", false},
        {"1.png", "im.convert('1').save(path)", false},
        {"p.png", "im.convert('P', palette=Image.ADAPTIVE, colors=50).save(path)", false},
        {"p4.png", "im.convert('P', palette=Image.ADAPTIVE, colors=16).save(path, bits=4)", false},
        {"rgba.png", "a = im.convert('RGBA'); a.putalpha(im.convert('L')); a.save(path)", true},
        {"la.png", "a = im.convert('LA'); a.putalpha(im.getchannel(0)); a.save(path)", true},
        {"ptrns.png", "p = im.convert('P', palette=Image.ADAPTIVE, colors=30); p.save(path, transparency=3)",
         true},
        {"inter.png", "im.save(path, interlace=1)", false},
        {"rgb.bmp", "im.save(path)", false},
        {"l.bmp", "im.convert('L').save(path)", false},
        {"1.bmp", "im.convert('1').save(path)", false},
        {"p.bmp", "im.convert('P', palette=Image.ADAPTIVE, colors=200).save(path)", false},
        {"rgba.bmp", "a = im.convert('RGBA'); a.putalpha(im.convert('L')); a.save(path)", false},
        {"p.gif", "im.convert('P', palette=Image.ADAPTIVE, colors=64).save(path)", false},
        {"l.gif", "im.convert('L').save(path)", false},
        {"inter.gif", "im.convert('P', palette=Image.ADAPTIVE).save(path, interlace=1)", false},
        {"trns.gif",
         "p = im.convert('P', palette=Image.ADAPTIVE, colors=64); p.putpixel((0, 0), 5); p.save(path, "
         "transparency=5)",
         true},
        {"raw.tif", "im.save(path)", false},
        {"lzw.tif", "im.save(path, compression='tiff_lzw')", false},
        {"zip.tif", "im.save(path, compression='tiff_adobe_deflate')", false},
        {"l.tif", "im.convert('L').save(path)", false},
        {"1.tif", "im.convert('1').save(path)", false},
        {"p.tif", "im.convert('P', palette=Image.ADAPTIVE, colors=40).save(path)", false},
        {"rgba.tif", "a = im.convert('RGBA'); a.putalpha(255); a.save(path)", true},
        {"rgb.jpg", "im.save(path, quality=90)", false},
        {"l.jpg", "im.convert('L').save(path, quality=90)", false},
        {"prog.jpg", "im.save(path, quality=80, progressive=True)", false},
    };
    // One Python process writes every file and one decodes them all: starting Pillow is most of the cost.
    std::vector<PillowWriteJob> writes;
    std::vector<PillowReadJob> reads;
    for (const auto& c : cases) {
        writes.push_back({drive.hostPath(c.name), c.script});
        reads.push_back({drive.hostPath(c.name), "RGB"});
        if (c.alpha) reads.push_back({drive.hostPath(c.name), "A"});
    }
    const auto written = PillowWriteAll(writes);
    const auto decoded = PillowPixelsAll(reads);
    size_t read = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string host = drive.hostPath(c.name);
        ASSERT_TRUE(written[i]);
        const auto& pil = decoded[read++];
        const auto* alphaRead = c.alpha ? &decoded[read++] : nullptr;
        ASSERT_TRUE(pil);
        const int w = pil->width, h = pil->height;
        auto ours = Ours(host);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->colour.width(), w);
        EXPECT_EQ(ours->colour.height(), h);
        const bool jpeg = std::strstr(c.name, ".jpg") != nullptr;
        EXPECT_LE(Compare(DibRgb(ours->colour.view()), pil->bytes).largest, jpeg ? 1 : 0);
        EXPECT_EQ(ours->mask.has_value(), c.alpha);
        if (c.alpha && ours->mask) {
            const auto& a = *alphaRead;
            ASSERT_TRUE(a);
            EXPECT_EQ(DibGray(ours->mask->view()), a->bytes);
        }
    }
}

TEST(OutsideWriters, ImageMagickDepthsThatPillowDoesNotWrite) {
    REQUIRE_OUTSIDE_TOOLS();
    TempDrive drive;
    const std::string src = drive.hostPath("src.png");
    ASSERT_TRUE(PillowWrite(src, "im.save(path)"));
    struct Case {
        const char* name;
        const char* options;
        int tolerance;
    };
    const Case cases[] = {
        {"b4.bmp", "-colors 16 -type Palette BMP3:", 0},
        {"rle8.bmp", "-colors 100 -type Palette -compress RLE BMP3:", 0},
        {"b565.bmp", "-define bmp:subtype=RGB565 BMP:", 1},
        {"b555.bmp", "-define bmp:subtype=RGB555 BMP:", 8},
        {"v5.bmp", "-alpha on BMP:", 0},
        {"d16.png", "-depth 16 PNG48:", 1},
        {"d16.tif", "-depth 16 TIFF:", 1},
        {"tile.tif", "-define tiff:tile-geometry=16x16 TIFF:", 0},
        {"gray.psd", "-colorspace sRGB PSD:", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = drive.hostPath(c.name);
        ASSERT_EQ(RunCommand("/usr/bin/convert '" + src + "' " + c.options + "'" + host + "'"), 0);
        int w = 0, h = 0;
        const auto im = MagickRgb(host, w, h);
        ASSERT_FALSE(im.empty());
        auto ours = Ours(host);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->colour.width(), w);
        EXPECT_LE(Compare(DibRgb(ours->colour.view()), im).largest, c.tolerance);
    }
}

TEST(OutsideWriters, LayeredPsdFromImageMagick) {
    REQUIRE_OUTSIDE_TOOLS();
    TempDrive drive;
    const std::string bg = drive.hostPath("bg.png"), l1 = drive.hostPath("l1.png"),
                      l2 = drive.hostPath("l2.png");
    ASSERT_TRUE(PillowWrite(bg, "im.resize((40, 30)).save(path)"));
    ASSERT_TRUE(PillowWrite(l1,
                            "a = im.crop((5, 5, 17, 13)).convert('RGBA'); "
                            "a.putalpha(im.crop((0, 0, 12, 8)).convert('L')); a.save(path)"));
    ASSERT_TRUE(PillowWrite(l2, "im.crop((20, 10, 26, 15)).save(path)"));
    for (const char* compress : {"RLE", "None"}) {
        SCOPED_TRACE(compress);
        const std::string name = std::string("layers-") + compress + ".psd";
        const std::string psd = drive.hostPath(name);
        ASSERT_EQ(
            RunCommand("/usr/bin/convert '" + bg + "' \\( '" + l1 +
                       "' -set label 'icon~normal' -repage +3+4 \\) \\( '" + l2 +
                       "' -set label margin -repage +20+10 \\) -compress " + compress + " '" + psd + "'"),
            0);
        HGLOBAL image = QkLoadPsdFileAsImage(drive.windowsPath(name).c_str());
        ASSERT_TRUE(image);
        auto* info = static_cast<QkImageInfo*>(GlobalLock(image));
        EXPECT_EQ(info->width, 40);
        EXPECT_EQ(info->height, 30);
        ASSERT_EQ(info->nLayers, 2);
        const struct {
            const char* name;
            int x, y, w, h;
            bool mask;
        } want[] = {{"icon~normal", 3, 4, 12, 8, true}, {"margin", 20, 10, 6, 5, false}};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const QkLayerInfo* layer = QkImageLayer(info, i);
            EXPECT_STREQ(layer->szName, want[i].name);
            EXPECT_EQ(layer->x, want[i].x);
            EXPECT_EQ(layer->y, want[i].y);
            EXPECT_EQ(layer->width, want[i].w);
            EXPECT_EQ(layer->height, want[i].h);
            // Pillow's layer access does not give the layers' own pixels; ImageMagick's frames do.
            const auto rgb = MagickFrame(psd, i + 1, "rgb");
            const auto* p = static_cast<const uint8_t*>(GlobalLock(layer->hImage));
            EXPECT_EQ(DibRgb(*DibView::Parse({p, GlobalSize(layer->hImage)})), rgb);
            GlobalUnlock(layer->hImage);
            EXPECT_EQ(layer->hMask != nullptr, want[i].mask);
            if (layer->hMask) {
                const auto a = MagickFrame(psd, i + 1, "alpha");
                const auto* m = static_cast<const uint8_t*>(GlobalLock(layer->hMask));
                EXPECT_EQ(DibGray(*DibView::Parse({m, GlobalSize(layer->hMask)})), a);
                GlobalUnlock(layer->hMask);
            }
        }
        GlobalUnlock(image);
        EXPECT_TRUE(QkImageDelete(image));
        // The merged picture, as QkOpenFile gives it.
        HGLOBAL merged = QkOpenFile(drive.windowsPath(name).c_str(), 0, nullptr);
        ASSERT_TRUE(merged);
        int w = 0, h = 0;
        const auto rgb = PillowPixels(psd, "RGB", w, h);
        const auto* p = static_cast<const uint8_t*>(GlobalLock(merged));
        EXPECT_EQ(DibRgb(*DibView::Parse({p, GlobalSize(merged)})), *rgb);
        GlobalUnlock(merged);
        GlobalFree(merged);
    }
}

TEST(OutsideWriters, ResampleIsCloseToImageMagickResizeOnAPhotograph) {
    REQUIRE_OUTSIDE_TOOLS();
    TempDrive drive;
    const std::string photo = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
    auto src = Ours(photo);
    ASSERT_TRUE(src);
    struct Case {
        int w, h;
    };
    for (const auto& c : {Case{200, 150}, Case{160, 120}, Case{320, 200}, Case{50, 38}, Case{900, 700}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const std::string out = drive.hostPath("r.rgb");
        ASSERT_EQ(
            RunCommand("/usr/bin/convert '" + photo + "' -filter Lanczos -resize " + std::to_string(c.w) +
                       "x" + std::to_string(c.h) + "! -depth 8 rgb:'" + out + "'"),
            0);
        const auto im = ReadHostFile(out);
        ASSERT_TRUE(im);
        auto ours = Resample(src->colour.view(), c.w, c.h);
        ASSERT_TRUE(ours);
        const auto d = Compare(DibRgb(ours->view()), *im);
        EXPECT_LT(d.mean, 1.0);
        EXPECT_GT(d.psnr, 40.0);
    }
}

}  // namespace
}  // namespace platform::qwikit
