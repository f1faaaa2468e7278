// Pictures of the sample skin: the headless window equals the checked-in PNG, and on an X server (Xvfb,
// started here) the same window shows what its backing store holds.
#include <cstdlib>
#include <filesystem>

#include "glimfold_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"
#include "platform/user/tests/xvfb.h"
#include "platform/user/x11.h"
#include "testing/tools.h"

namespace platform::glimfold::test {
namespace {

using user::test::samePixels;

TEST_F(GlimfoldTest, TheSampleSkinWindowMatchesTheGoldenPicture) {
    PixApp app = createSampleApp();
    ASSERT_TRUE(app);
    auto hwnd = reinterpret_cast<HWND>(PixWinInterface(PixAppInterface(app, 4, 0, 0), 2));
    auto root = reinterpret_cast<PixObj>(PixWinInterface(PixAppInterface(app, 4, 0, 0), 3));
    // A state the picture should show: a checked box, the second radio, a moved scroll bar, a selection.
    Pix0Inter(find(root, "chck_monitor"), 19, 2, 1, 0);
    Pix0Inter(find(root, "rgrp_mode"), 22, 2, 0, reinterpret_cast<PixValue>("rado_monitor"));
    Pix0Inter(find(root, "vscrl_zoom"), 23, 2, 40, 0);
    Pix0Inter(find(root, "cmbo_size"), 29, 9, 1, 0);
    user::pumpUntilIdle();
    std::string out = std::filesystem::temp_directory_path() / "kv_glimfold_sample.png";
    ASSERT_TRUE(user::SaveWindowPng(hwnd, out));
    std::string golden = std::string(KV_TEST_DATA) + "/sample_window.png";
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    auto want = gdi::LoadSurfacePng(golden);
    auto got = gdi::LoadSurfacePng(out);
    ASSERT_TRUE(want) << golden;
    ASSERT_TRUE(got);
    std::string where;
    EXPECT_TRUE(samePixels(*got, *want, where)) << where << " (picture written to " << out << ")";
    // The layered picture shows its resting layer ("rado~normal", the second one), not the first.
    EXPECT_EQ(got->pixel(272 + 1, 172 + 1) & 0xFFFFFF, 0xE4E8F0u);
    PixAppInterface(app, 1, 0, 0);
}

TEST_F(GlimfoldTest, TheSampleSkinWindowShowsOnAnXServer) {
    user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    ASSERT_TRUE(user::openX11Display(server.display().c_str()));
    PixApp app = createSampleApp();
    ASSERT_TRUE(app);
    auto hwnd = reinterpret_cast<HWND>(PixWinInterface(PixAppInterface(app, 4, 0, 0), 2));
    user::pumpUntilIdle();
    const gdi::Surface* headless = user::windowSurface(hwnd);
    ASSERT_TRUE(headless);
    gdi::Surface shown(1, 1);
    ASSERT_TRUE(user::captureX11Window(hwnd, shown));
    std::string where;
    EXPECT_TRUE(samePixels(shown, *headless, where)) << where;
    PixAppInterface(app, 1, 0, 0);
    user::closeX11Display();
}

}  // namespace
}  // namespace platform::glimfold::test
