// Pictures of the pages: a PNG of each page in every language written into the build tree, the page
// sizes per language, and the frame as a real window on an X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "camext/resource_texts.h"
#include "page_fixture.h"
#include "platform/gdi/surface.h"
#include "platform/user/paint.h"
#include "platform/user/tests/xvfb.h"
#include "platform/user/x11.h"
#include "testing/tools.h"

namespace kvtest {
namespace {

using namespace platform::user;

using PagePictures = PageTest;

TEST_F(PagePictures, EachPageInEveryLanguage) {
    std::filesystem::create_directories(std::string(KV_OUTPUT_DIR) + "/png");
    LONG widths[camext::kLanguageCount] = {};
    for (size_t i = 0; i < camext::kLanguageCount; ++i) {
        LANGID language = camext::kLanguages[i];
        SCOPED_TRACE(language);
        SetThreadUILanguage(language);
        open();
        HWND tab = GetDlgItem(frame_, kFrameTabId);
        char16_t title[40] = {};
        TCITEMW it{};
        it.mask = TCIF_TEXT;
        it.pszText = title;
        it.cchTextMax = 40;
        SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        EXPECT_EQ(std::u16string(title), camext::StringText(1, i));
        RECT r{};
        GetWindowRect(page(), &r);
        widths[i] = r.right - r.left;
        for (int page = 0; page < 2; ++page) {
            showTab(page);
            std::string path = std::string(KV_OUTPUT_DIR) + "/png/" + (page == 0 ? "general" : "picture") +
                               "-" + std::to_string(language) + ".png";
            ASSERT_TRUE(SaveWindowPng(frame_, path)) << path;
            EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
        }
        DestroyWindow(frame_);
        frame_ = nullptr;
        pumpUntilIdle();
    }
    // Widths in dialog units: English 251, German 278, French 255, Dutch 257, Spanish 278; the Chinese
    // dialogs are as wide as the English ones in the same font.
    EXPECT_GT(widths[1], widths[0]);
    EXPECT_GT(widths[2], widths[0]);
    EXPECT_GT(widths[3], widths[2]);
    EXPECT_EQ(widths[4], widths[1]);
    EXPECT_EQ(widths[5], widths[0]);
    EXPECT_EQ(widths[6], widths[0]);
    // Japanese: the same dialog units in a 10-point font.
    EXPECT_GT(widths[7], widths[0]);
}

TEST_F(PagePictures, FrameIsARealWindowOnAnXServer) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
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
