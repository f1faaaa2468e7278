// Pictures of the pages: a PNG of each page in English and German written into the build tree, the
// page sizes per language, and the frame as a real window on an X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "page_fixture.h"
#include "platform/gdi/surface.h"
#include "platform/user/paint.h"
#include "platform/user/tests/xvfb.h"
#include "platform/user/x11.h"

namespace kvtest {
namespace {

using namespace platform::user;

using PagePictures = PageTest;

TEST_F(PagePictures, EachPageInEnglishAndGerman) {
    std::filesystem::create_directories(std::string(KV_OUTPUT_DIR) + "/png");
    LONG widths[2] = {};
    for (LANGID language : {LANGID{1033}, LANGID{1031}}) {
        SetThreadUILanguage(language);
        open();
        HWND tab = GetDlgItem(frame_, kFrameTabId);
        char16_t title[40] = {};
        TCITEMW it{};
        it.mask = TCIF_TEXT;
        it.pszText = title;
        it.cchTextMax = 40;
        SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        EXPECT_EQ(std::u16string(title), language == 1033 ? u"General" : u"Allgemein");
        RECT r{};
        GetWindowRect(page(), &r);
        widths[language == 1031] = r.right - r.left;
        for (int i = 0; i < 2; ++i) {
            showTab(i);
            std::string path = std::string(KV_OUTPUT_DIR) + "/png/" + (i == 0 ? "general" : "picture") + "-" +
                               std::to_string(language) + ".png";
            ASSERT_TRUE(SaveWindowPng(frame_, path)) << path;
            EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
        }
        DestroyWindow(frame_);
        frame_ = nullptr;
        pumpUntilIdle();
    }
    // The German dialogs are 278 dialog units wide, the English ones 251.
    EXPECT_GT(widths[1], widths[0]);
}

TEST_F(PagePictures, FrameIsARealWindowOnAnXServer) {
    platform::user::test::Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started (Debian package xvfb)";
    ASSERT_TRUE(openX11Display(server.display().c_str()));
    open();
    const platform::gdi::Surface* headless = windowSurface(frame_);
    ASSERT_TRUE(headless);
    platform::gdi::Surface shown(1, 1);
    ASSERT_TRUE(captureX11Window(frame_, shown));
    std::string where;
    EXPECT_TRUE(platform::user::test::samePixels(shown, *headless, where)) << where;
    DestroyWindow(frame_);
    frame_ = nullptr;
    pumpUntilIdle();
    closeX11Display();
}

}  // namespace
}  // namespace kvtest
