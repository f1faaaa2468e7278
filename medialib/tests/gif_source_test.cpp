// The GIF source: timing, compositing (disposal, transparency, clipping, interlace), 1-bit DIBs, the
// factory and stream API, files of ffmpeg, ImageMagick and Pillow against their decodes, and hostile files.
#include "medialib/gif_source.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "gif_files.h"
#include "media_files.h"
#include "medialib/gif_decoder.h"
#include "medialib/surface_helpers.h"
#include "medialib_fixture.h"
#include "platform/com/ptr.h"
#include "platform/win32/memory.h"

namespace medialib::test {
namespace {

using Pixels = std::vector<uint32_t>;  // 0xRRGGBB, top row first

constexpr uint32_t kBg = 0x102030, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
const std::vector<uint32_t> kColours = {kBg, kRed, kGreen, kBlue};

Pixels surfacePixels(IDirectDrawSurface* s) {
    Pixels out;
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (!s || FAILED(s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr))) return out;
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        const uint8_t* r = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch;
        for (DWORD x = 0; x < d.dwWidth; ++x)
            out.push_back(uint32_t{r[x * 3 + 2]} << 16 | uint32_t{r[x * 3 + 1]} << 8 | r[x * 3]);
    }
    s->Unlock(nullptr);
    return out;
}

class KinetraGifSource : public MedialibTest {
  protected:
    // The file as C:\name, opened by the factory (null when refused).
    CGifVideoSource* open(const std::string& name, const std::string& bytes) {
        sandbox_.write(sandbox_.c(name), bytes);
        const std::u16string path = u"C:\\" + platform::base::toUtf16(name);
        CStreamSource* s = KtrCreateObject(path.c_str());
        auto* g = dynamic_cast<CGifVideoSource*>(s);
        if (s && !g) delete s;
        owned_.emplace_back(g);
        return g;
    }
    static Pixels frameAt(CGifVideoSource* g, LONGLONG ms) {
        IDirectDrawSurface* s = nullptr;
        if (g->GetFrame(ms * kTimeUnitsPerMs, &s) != 1) return {};
        Pixels p = surfacePixels(s);
        s->Release();
        return p;
    }
    std::vector<std::unique_ptr<CGifVideoSource>> owned_;
};

TEST_F(KinetraGifSource, TimingCompositingAndSeekCases) {
    const std::vector<uint8_t> noise = [] {
        std::vector<uint8_t> v(5 * 11);
        std::mt19937 rng(7);
        for (uint8_t& p : v) p = static_cast<uint8_t>(rng() % 4);
        return v;
    }();
    struct Case {
        const char* name;
        std::string file;
        std::function<void(CGifVideoSource*)> check;  // null: the file is refused
    } cases[] = {
        {"GIF88a is refused", GifFile(2, 2, kColours, 0, "GIF88a").image(0, 0, 2, 2, {1, 1, 1, 1}).done(),
         nullptr},
        {"no image is refused", GifFile(2, 2, kColours).done(), nullptr},
        {"delays 0, 50, 25",
         GifFile(4, 1, kColours)
             .control(0)
             .image(0, 0, 1, 1, {1})
             .control(50)
             .image(1, 0, 3, 1, {2, 2, 2})
             .control(25)
             .image(2, 0, 2, 1, {3, 3})
             .done(),
         [](CGifVideoSource* g) {
             EXPECT_EQ(g->llDuration, 8'500'000);
             EXPECT_EQ(g->llRangeEnd, 8'500'000);
             EXPECT_NEAR(g->dFrameRate, 3.529, 0.001);
             EXPECT_EQ(g->nFrameCount, 3);
             EXPECT_EQ(g->delaysMs(), (std::vector<DWORD>{100, 500, 250}));
             EXPECT_EQ(frameAt(g, 650), (Pixels{kRed, kGreen, kBlue, kBlue}));
             EXPECT_EQ(frameAt(g, 50), (Pixels{kRed, kBg, kBg, kBg}));
             EXPECT_EQ(frameAt(g, 599), (Pixels{kRed, kGreen, kGreen, kGreen}));
             // At and after the end the last frame stays; going back recomposes from the start.
             EXPECT_EQ(frameAt(g, 850), (Pixels{kRed, kGreen, kBlue, kBlue}));
             EXPECT_EQ(frameAt(g, 100000), (Pixels{kRed, kGreen, kBlue, kBlue}));
             EXPECT_EQ(frameAt(g, 0), (Pixels{kRed, kBg, kBg, kBg}));
         }},
        {"interlaced equals its twin",
         GifFile(5, 11, kColours).image(0, 0, 5, 11, noise, true).image(0, 0, 5, 11, noise, false).done(),
         [&](CGifVideoSource* g) {
             ASSERT_EQ(g->nFrameCount, 2);
             EXPECT_EQ(g->image().frames[0].pixels, noise);
             EXPECT_EQ(g->image().frames[1].pixels, noise);
         }},
        {"disposal 2 then a smaller frame leaves the background",
         GifFile(3, 2, kColours)
             .control(10, 2)
             .image(0, 0, 3, 2, {1, 1, 1, 1, 1, 1})
             .control(10)
             .image(1, 1, 1, 1, {2})
             .done(),
         [](CGifVideoSource* g) {
             EXPECT_EQ(frameAt(g, 0), (Pixels{kRed, kRed, kRed, kRed, kRed, kRed}));
             EXPECT_EQ(frameAt(g, 100), (Pixels{kBg, kBg, kBg, kBg, kGreen, kBg}));
         }},
        {"disposal 3 restores",
         GifFile(3, 2, kColours)
             .control(10)
             .image(0, 0, 3, 2, {1, 1, 1, 1, 1, 1})
             .control(10, 3)
             .image(0, 0, 2, 1, {2, 2})
             .control(10)
             .image(2, 1, 1, 1, {3})
             .done(),
         [](CGifVideoSource* g) {
             EXPECT_EQ(frameAt(g, 100), (Pixels{kGreen, kGreen, kRed, kRed, kRed, kRed}));
             EXPECT_EQ(frameAt(g, 200), (Pixels{kRed, kRed, kRed, kRed, kRed, kBlue}));
         }},
        {"a transparent frame partly outside is not drawn; a plain one is clipped",
         GifFile(3, 2, kColours)
             .control(10)
             .image(0, 0, 3, 2, {1, 1, 1, 1, 1, 1})
             .control(10, 0, 0)
             .image(2, 1, 2, 2, {2, 2, 2, 2})
             .control(10)
             .image(2, 1, 2, 2, {3, 3, 3, 3})
             .done(),
         [](CGifVideoSource* g) {
             EXPECT_EQ(frameAt(g, 100), (Pixels{kRed, kRed, kRed, kRed, kRed, kRed}));
             EXPECT_EQ(frameAt(g, 200), (Pixels{kRed, kRed, kRed, kRed, kRed, kBlue}));
         }},
        {"transparency goes by index, not by colour",
         GifFile(3, 1, {kBg, kRed, kRed, kBlue})
             .control(10)
             .image(0, 0, 3, 1, {3, 3, 3})
             .control(10, 0, 1)
             .image(0, 0, 3, 1, {1, 2, 0})
             .done(),
         [](CGifVideoSource* g) {
             EXPECT_EQ(frameAt(g, 100), (Pixels{kBlue, kRed, kBg}));
         }},
        {"a 1-bit image 3 pixels wide",
         GifFile(3, 2, {kBg, kWhite}).image(0, 0, 3, 2, {1, 0, 1, 0, 1, 1}).done(),
         [](CGifVideoSource* g) {
             EXPECT_EQ(frameAt(g, 0), (Pixels{kWhite, kBg, kWhite, kBg, kWhite, kWhite}));
             HGLOBAL dib = GifFrameDib(g->image(), 0);
             ASSERT_NE(dib, nullptr);
             std::vector<uint8_t> d = blockBytes(dib);
             platform::win32::GlobalFree(dib);
             ASSERT_EQ(d.size(), 40u + 8 + 8);
             EXPECT_EQ(d[14], 1);             // bits per pixel
             EXPECT_EQ(d[40 + 8 + 4], 0xA0);  // top row, stored last: 1 0 1
             EXPECT_EQ(d[40 + 8], 0x60);      // bottom row: 0 1 1
             EXPECT_EQ(d[40 + 4], 0xFF);      // palette entry 1, blue first
         }},
        {"Seek outside the range keeps the position",
         GifFile(1, 1, kColours).control(50).image(0, 0, 1, 1, {1}).done(),
         [](CGifVideoSource* g) {
             EXPECT_EQ(g->Seek(2'000'000), 1);
             EXPECT_EQ(g->Seek(-1), 0);
             EXPECT_EQ(g->Seek(g->llRangeEnd + 1), 0);
             EXPECT_EQ(g->llPosition, 2'000'000);
             EXPECT_EQ(g->Seek(g->llRangeEnd), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGifVideoSource* g = open("t.gif", c.file);
        if (!c.check) {
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->nMediaType, 12);
        c.check(g);
    }
}

TEST_F(KinetraGifSource, UpdateFrameStepsThroughThePicturesOnceAndStops) {
    CGifVideoSource* g = open("u.gif", GifFile(1, 1, kColours)
                                           .control(10)
                                           .image(0, 0, 1, 1, {1})
                                           .control(10)
                                           .image(0, 0, 1, 1, {2})
                                           .control(10)
                                           .image(0, 0, 1, 1, {3})
                                           .done());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Seek(0), 1);
    Pixels seen;
    while (g->UpdateFrame(0) == 1) {
        platform::com::Ptr<IDirectDrawSurface> s;
        ASSERT_EQ(g->GetCurSurface(s.put()), 1);
        seen.push_back(surfacePixels(s.get()).at(0));
        s.reset();
        ASSERT_LT(seen.size(), 10u);
    }
    EXPECT_EQ(seen, (Pixels{kRed, kGreen, kBlue}));
    EXPECT_EQ(g->llPosition, g->llRangeEnd);
}

// Pillow's reading of a GIF: "W H N" on the first line, then N composed RGBA frames.
const char kPillowDecode[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = sys.stdout.buffer
out.write(b"%d %d %d\n" % (im.size[0], im.size[1], im.n_frames))
for n in range(im.n_frames):
    im.seek(n)
    out.write(im.convert("RGBA").tobytes())
)";

// GIFs of Pillow's own: a global table, then frames with their own tables, transparency, disposal 1
// and 2, a 1-bit frame; and a 1-bit file. Frames keep one delay: a stream's frame n is the picture at
// n / (frames per second on average), which is GIF frame n only when the delays are equal.
const char kPillowMake[] = R"(
import sys
from PIL import Image, ImageDraw
frames = []
a = Image.new("P", (48, 36), 0)
a.putpalette([16, 32, 48, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * 756)
ImageDraw.Draw(a).rectangle([4, 4, 30, 20], fill=1)
frames.append(a)
b = Image.new("RGB", (48, 36), (250, 250, 0))
ImageDraw.Draw(b).ellipse([10, 6, 40, 30], fill=(0, 120, 255))
frames.append(b.quantize(7))
c = Image.new("P", (48, 36), 0)
c.putpalette([0, 0, 0, 200, 100, 50] + [0] * 762)
ImageDraw.Draw(c).rectangle([20, 10, 44, 33], fill=1)
c.info["transparency"] = 0
frames.append(c)
frames.append(Image.new("1", (48, 36), 1).convert("P"))
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=60, disposal=[1, 2, 1, 2],
               loop=0)
Image.new("1", (13, 7), 0).save(sys.argv[2])
)";

// Files from ffmpeg, ImageMagick and Pillow through the stream API: the size and frame count agree
// with Pillow, and every frame equals the maker's own composed decode and Pillow's.
TEST_F(KinetraGifSource, FilesOfOtherMakersMatchTheirDecodes) {
    KV_NEED(haveFfmpeg()) << "ffmpeg makes the files";
    KV_NEED(kv::testing::HaveTool("convert")) << "ImageMagick makes and decodes the files";
    KV_NEED(std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0) << "Pillow decodes the files";
    const std::string dir = mediaFolder();
    platform::win32::setDriveRoot(u'M', dir);
    {
        std::ofstream(dir + "/pil_make.py") << kPillowMake;
        std::ofstream(dir + "/pil_decode.py") << kPillowDecode;
    }
    runCommand("/usr/bin/python3 " + dir + "/pil_make.py " + dir + "/pil.gif " + dir + "/pil1.gif");
    struct Case {
        const char* name;
        std::string make;    // a shell command writing the file (empty: made above)
        std::string decode;  // a shell command writing the maker's composed RGBA frames
        int w, h, frames;
        // Pixels the maker leaves transparent where a disposal cleared them; they show the screen's
        // background colour here, so they are not compared.
        int cleared;
    } cases[] = {
        {"ff.gif",
         "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=96x64:rate=10:duration=1.5 "
         "-vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' " +
             dir + "/ff.gif",
         "ffmpeg -nostdin -loglevel error -i " + dir + "/ff.gif -f rawvideo -pix_fmt rgba -", 96, 64, 15, 0},
        {"im.gif",
         "convert -size 40x30 xc:red \\( -size 20x10 xc:blue \\) -page +5+7 \\( -size 12x12 "
         "gradient:yellow-green "
         "-colors 4 \\) -dispose Background -page +30+20 \\( -size 9x9 xc:none -fill black -draw 'circle 4,4 "
         "4,1' "
         "\\) -dispose None -page +0+0 \\( -size 8x8 xc:white \\) -loop 0 -set delay 7 -interlace GIF " +
             dir + "/im.gif",
         "convert " + dir + "/im.gif -coalesce -depth 8 rgba:-", 40, 30, 5, 81},
        {"mono.gif", "convert -size 13x5 pattern:checkerboard -monochrome -set delay 3 " + dir + "/mono.gif",
         "convert " + dir + "/mono.gif -coalesce -depth 8 rgba:-", 13, 5, 1, 0},
        {"pil.gif", "", "convert " + dir + "/pil.gif -coalesce -depth 8 rgba:-", 48, 36, 4, 1128},
        {"pil1.gif", "", "convert " + dir + "/pil1.gif -coalesce -depth 8 rgba:-", 13, 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make.empty()) runCommand(c.make);
        // Pillow's size, count and frames.
        const std::string pillow =
            runCommand("/usr/bin/python3 " + dir + "/pil_decode.py " + dir + "/" + c.name);
        const size_t eol = pillow.find('\n');
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(pillow.substr(0, eol),
                  std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.frames));
        const size_t frameBytes = size_t(c.w) * c.h * 4;
        ASSERT_EQ(pillow.size() - eol - 1, frameBytes * c.frames);
        // The maker's decode first: pixels it leaves transparent where a disposal cleared them show the
        // screen's background colour here (Pillow paints them black), so neither compares them.
        const std::string maker = runCommand(c.decode);
        ASSERT_EQ(maker.size(), frameBytes * c.frames);
        const std::pair<const char*, std::string> references[] = {{"maker", maker},
                                                                  {"Pillow", pillow.substr(eol + 1)}};
        StreamHandle h = KtrCreateStream(onDriveM(c.name).c_str());
        ASSERT_NE(h, 0u);
        EXPECT_EQ(KtrGetTotalFrame(h), c.frames);
        for (const auto& [who, want] : references) {
            SCOPED_TRACE(who);
            int skipped = 0, compared = 0;
            for (int n = 0; n < c.frames; ++n) {
                SCOPED_TRACE(n);
                HGLOBAL dib = KtrGetStreamFrame(h, n, 2);
                ASSERT_NE(dib, nullptr);
                std::vector<uint8_t> d = blockBytes(dib);
                platform::win32::GlobalFree(dib);
                int diff = 0;
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) {
                        const size_t at = ((size_t(n) * c.h + y) * c.w + x) * 4;
                        const auto* p = reinterpret_cast<const uint8_t*>(&want[at]);
                        if (uint8_t(maker[at + 3]) != 255 || p[3] != 255) {
                            ++skipped;
                            continue;
                        }
                        ++compared;
                        diff += dibPixel(d, x, y) != RGB(p[0], p[1], p[2]);
                    }
                EXPECT_EQ(diff, 0);
            }
            EXPECT_EQ(skipped, c.cleared);
            EXPECT_GT(compared, 0);
        }
        KtrCloseStream(h);
    }
}

// Hostile files: refused or fewer frames, never a read outside the file, within the limits.
TEST_F(KinetraGifSource, HostileFilesAreRefusedOrCut) {
    std::string good = GifFile(6, 4, kColours)
                           .control(5)
                           .image(0, 0, 6, 4, std::vector<uint8_t>(24, 1))
                           .control(5, 2)
                           .image(1, 1, 3, 2, {2, 2, 2, 3, 3, 3}, true)
                           .done();
    GifImage image;
    ASSERT_TRUE(DecodeGif({reinterpret_cast<const uint8_t*>(good.data()), good.size()}, image));
    ASSERT_EQ(image.frames.size(), 2u);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // A copy of exactly the prefix, so that ASan sees any read past it.
        std::vector<uint8_t> prefix(good.begin(), good.begin() + cut);
        GifImage part;
        if (DecodeGif(prefix, part)) {
            EXPECT_LE(part.frames.size(), 2u) << cut;
        }
    }
    auto decode = [](const std::string& s, const GifLimits& limits = {}) {
        GifImage out;
        return DecodeGif({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, out, limits) ? out
                                                                                              : GifImage{};
    };
    // A code beyond the table right after the first pixel: the pixel stays, the rest is index 0.
    std::string beyond = GifFile(4, 1, kColours).done();
    beyond.pop_back();
    beyond += std::string("\x2C\0\0\0\0\x04\0\x01\0\0\x02\x02\x39\x3F\0\x3B", 16);
    GifImage b = decode(beyond);
    ASSERT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(b.frames[0].pixels, (std::vector<uint8_t>{1, 0, 0, 0}));
    // A 65,535 x 65,535 screen; a first image above the decoded-bytes limit; the limit cutting the second.
    EXPECT_TRUE(decode(GifFile(65535, 65535, kColours).image(0, 0, 1, 1, {1}).done()).frames.empty());
    EXPECT_EQ(decode(good, {16384, 20}).frames.size(), 0u);
    EXPECT_EQ(decode(good, {16384, 24 + 6 + 2 * sizeof(GifImageFrame)}).frames.size(), 2u);
    EXPECT_EQ(decode(good, {16384, 24 + 6 + 2 * sizeof(GifImageFrame) - 1}).frames.size(), 1u);
    // Images of size 0 and an extension without a terminator.
    GifImage zero = decode(GifFile(2, 2, kColours).image(0, 0, 0, 0, {}).image(0, 0, 0, 5, {}).done());
    EXPECT_EQ(zero.frames.size(), 2u);
    std::string unterminated = GifFile(2, 2, kColours).image(0, 0, 1, 1, {1}).done();
    unterminated.pop_back();
    unterminated += std::string(
        "\x21\xFE\x05hello\x03"
        "abc",
        12);
    EXPECT_EQ(decode(unterminated).frames.size(), 1u);
    // 100,000 images of 1 x 1: decoded, and read to the end in linear time.
    GifFile many(1, 1, kColours);
    for (int i = 0; i < 100000; ++i) many.control(1).image(0, 0, 1, 1, {static_cast<uint8_t>(1 + i % 3)});
    CGifVideoSource* g = open("many.gif", many.done());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nFrameCount, 100000);
    for (LONGLONG ms = 0; ms < 1000000; ms += 10) {
        IDirectDrawSurface* s = nullptr;
        ASSERT_EQ(g->GetFrame(ms * kTimeUnitsPerMs, &s), 1);
        if (ms == 999990) {
            EXPECT_EQ(surfacePixels(s), (Pixels{kRed}));
        }
        s->Release();
    }
}

}  // namespace
}  // namespace medialib::test
