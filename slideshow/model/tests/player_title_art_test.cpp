// Title art with fake template and Rastix modules built for the test: the caption text and record, the
// picture centred in the frame and moved by the template's rectangle, what is drawn (also partly off
// the surface), alignment -1 and absent modules, and modules found anywhere but beside the engine
// never loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "player_test_peer.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/title_art.h"

namespace {

using namespace SLIDESHOW;
namespace fs = std::filesystem;
namespace win32 = platform::win32;

// A folder holding an engine module (its name unique: modules are told apart by file name) and, when asked,
// the two fakes under their product names.
fs::path folderWith(const fs::path& root, const std::string& name, bool engine, bool fakes) {
    const fs::path f = root / name;
    fs::create_directories(f);
    const auto copy = fs::copy_options::overwrite_existing;
    if (engine) fs::copy_file(KV_FAKE_RASTIX, f / (name + "Engine.so"), copy);
    if (fakes) {
        fs::copy_file(KV_FAKE_ARTIST_TITLE, f / "ArtistTitle.so", copy);
        fs::copy_file(KV_FAKE_RASTIX, f / "Rastix.so", copy);
    }
    return f;
}

class TitleArtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("title-art-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    void TearDown() override {
        while (TitleTemplateLoaded() || RastixLoaded()) UnbindTitleLibraries();
        for (HMODULE m : engines) win32::FreeLibrary(m);
        for (IDirectDrawSurface* s : surfaces) s->Release();
        fs::remove_all(root);
    }
    HMODULE engineIn(const fs::path& folder) {
        HMODULE m = win32::LoadLibraryW(
            win32::exposeLinuxPath((folder / (folder.filename().string() + "Engine.so")).string()).c_str());
        EXPECT_NE(m, nullptr);
        engines.push_back(m);
        return m;
    }
    IDirectDrawSurface* surface(int w, int h, int bits) {
        IDirectDrawSurface* s = nullptr;
        slidora::CreateOffscreenSurface(&s, DWORD(w), DWORD(h), DWORD(bits));
        EXPECT_NE(s, nullptr);
        slidora::FillSurfaceColor(s, 0, 0, 0, 0);
        surfaces.push_back(s);
        return s;
    }
    // Blue, green, red of pixel (x, y).
    uint32_t pixel(IDirectDrawSurface* s, int x, int y) {
        DWORD bits = 0;
        slidora::GetSurfaceBitDepth(s, &bits);
        slidora::DDSURFACEDESC d{};
        EXPECT_TRUE(slidora::LockSurface(s, &d));
        const BYTE* p = static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * (bits / 8);
        const uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
        slidora::UnlockSurface(s);
        return v;
    }
    template <class Fn>
    Fn fake(const char* name) {
        HMODULE m =
            win32::LoadLibraryW(win32::exposeLinuxPath((root / "with" / "ArtistTitle.so").string()).c_str());
        if (m == nullptr) return nullptr;
        engines.push_back(m);
        return reinterpret_cast<Fn>(win32::GetProcAddress(m, name));
    }
    std::unique_ptr<CSLWTLVideoClipOne4Quorin> caption(DWORD align) {
        auto clip = std::make_unique<CSLWTLVideoClipOne4Quorin>();
        clip->AddTextLine(u"A");
        clip->AddTextLine(u"BC");
        clip->PutdwAlignType(align);
        return clip;
    }
    fs::path root;
    std::vector<HMODULE> engines;
    std::vector<IDirectDrawSurface*> surfaces;
    // A player holds the DirectDraw object surfaces are made from.
    std::unique_ptr<CSLWTimeLine> timeLine{player_test::MakeTimeLine({{0, 1000, {}}})};
    CSlideShow player{nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false};
};

TEST_F(TitleArtTest, CaptionTextJoinsLinesWithCarriageReturns) {
    const char16_t* lines[] = {u"A", u"BC", u""};
    const std::u16string text = JoinCaptionLines(lines, 3);
    EXPECT_EQ(text, u"A\rBC\r");
    EXPECT_EQ(text.size(), 5u);
    EXPECT_EQ(JoinCaptionLines(lines, 1), u"A");
    EXPECT_EQ(JoinCaptionLines(caption(0).get()), u"A\rBC");
}

TEST_F(TitleArtTest, ThePictureIsCentredAndMovedByTheTemplatesRectangle) {
    ASSERT_TRUE(BindTitleLibraries(engineIn(folderWith(root, "with", true, true))));
    ASSERT_TRUE(TitleTemplateLoaded());
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        IDirectDrawSurface* s = surface(640, 480, bits);
        const SIZE picture{600, 400}, frame{640, 480};
        EXPECT_TRUE(RenderArtistTitle(caption(0).get(), &picture, &frame, s));
        auto length = fake<unsigned (*)()>("FakeTextLength");
        auto text = fake<const char16_t* (*)()>("FakeText");
        auto size = fake<SIZE (*)()>("FakePictureSize");
        ASSERT_TRUE(length && text && size);
        EXPECT_EQ(length(), 4u);
        EXPECT_EQ(std::u16string(text()), u"A\rBC");
        EXPECT_EQ(size().cx, 600);
        // Offset (20, 40) plus the template's (10, 10): red rows 50..59, blue rows 60..69, x 30..69.
        // Opaque overlay pixels blend to 254 (s + floor(255 (o - s) / 256)).
        EXPECT_EQ(pixel(s, 30, 50), 0xFE0000u);
        EXPECT_EQ(pixel(s, 69, 59), 0xFE0000u);
        EXPECT_EQ(pixel(s, 30, 60), 0x0000FEu);
        EXPECT_EQ(pixel(s, 69, 69), 0x0000FEu);
        EXPECT_EQ(pixel(s, 29, 50), 0u);
        EXPECT_EQ(pixel(s, 70, 69), 0u);
        EXPECT_EQ(pixel(s, 30, 70), 0u);
    }
    // Partly off the surface: the inside part only (the overlay's top-left part lands at 620, 460).
    IDirectDrawSurface* s = surface(640, 480, 24);
    const SIZE picture{0, 0}, frame{1220, 900};
    EXPECT_TRUE(RenderArtistTitle(caption(0).get(), &picture, &frame, s));
    EXPECT_EQ(pixel(s, 620, 465), 0xFE0000u);
    EXPECT_EQ(pixel(s, 639, 479), 0x0000FEu);
    EXPECT_EQ(pixel(s, 619, 479), 0u);
    // A template that renders nothing leaves the surface as it was.
    IDirectDrawSurface* untouched = surface(64, 48, 24);
    TitleRecord record{};
    record.dwSize = sizeof record;
    record.dwAlignType = 99;
    record.pszText = u"";
    EXPECT_FALSE(DrawTitleString(untouched, &record, nullptr));
    EXPECT_EQ(pixel(untouched, 20, 20), 0u);
}

TEST_F(TitleArtTest, NoCaptionOrNoModulesDrawNothing) {
    IDirectDrawSurface* s = surface(640, 480, 24);
    const SIZE picture{640, 480};
    EXPECT_FALSE(RenderArtistTitle(caption(0xFFFFFFFF).get(), &picture, &picture, s));
    EXPECT_TRUE(RenderArtistTitle(caption(0).get(), &picture, &picture, s));  // drawn by nothing
    EXPECT_EQ(pixel(s, 20, 20), 0u);
    EXPECT_FALSE(BindTitleLibraries(engineIn(folderWith(root, "engine-only", true, false))));
    EXPECT_FALSE(TitleTemplateLoaded());
    ASSERT_TRUE(BindTitleLibraries(engineIn(folderWith(root, "with", true, true))));
    EXPECT_FALSE(RenderArtistTitle(caption(0xFFFFFFFF).get(), &picture, &picture, s));
    EXPECT_EQ(pixel(s, 20, 20), 0u);
}

TEST_F(TitleArtTest, ModulesInTheWorkingFolderOrASearchPathAreNeverLoaded) {
    const fs::path cwd = folderWith(root, "cwd", false, true);
    const fs::path search = folderWith(root, "search", false, true);
    const fs::path alone = folderWith(root, "alone", true, false);
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    ::setenv("KV_MODULE_PATH", search.c_str(), 1);
    ::setenv("LD_LIBRARY_PATH", search.c_str(), 1);
    EXPECT_FALSE(BindTitleLibraries(engineIn(alone)));
    EXPECT_FALSE(TitleTemplateLoaded());
    EXPECT_FALSE(RastixLoaded());
    ::unsetenv("KV_MODULE_PATH");
    ::unsetenv("LD_LIBRARY_PATH");
    fs::current_path(before);
    UnbindTitleLibraries();
}

}  // namespace
