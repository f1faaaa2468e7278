// The slide-show start dialog run for real: the interval items with the stored one selected, the loop
// box, what Start stores (read back with Python's configparser) and the endings that store nothing.
#include "app/shell/dialogs/slideshow_start_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/program/settings_keys.h"
#include "dialog_fixture.h"
#include "golden.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/user/paint.h"
#include "testing/process.h"
#include "testing/tools.h"

using namespace hubvane;
using namespace hubvane::test;
using namespace platform::glimfold;

namespace {

pixcore::PixObj control(const CSkinDialog& d, const char* name) {
    return FindSkinControl(d.GetRoot(), name);
}

// Gives the selected item's index, or -1 when nothing is selected, as the out-of-range case below
// expects.
int current(const CSkinDialog& d) {
    return static_cast<int>(
        pixcore::Pix0Inter(control(d, "comb_SlideInterval"), kPixGroupCombo, kComboCurrent, 0, 0));
}

bool checked(const CSkinDialog& d) {
    return pixcore::Pix0Inter(control(d, "chck_Loop"), kPixGroupCheck, kCheckGetState, 0, 0) != 0;
}

// The combo is asked for item after item until it answers 0, which marks the end of the list. The
// record carries the index and the text buffer's capacity, so its 260 must match the array.
std::vector<std::u16string> items(const CSkinDialog& d) {
    std::vector<std::u16string> list;
    for (int i = 0;; ++i) {
        char16_t text[260] = {};
        int32_t rec[2] = {i, 260};
        if (!pixcore::Pix0Inter(control(d, "comb_SlideInterval"), kPixGroupCombo, kComboItemText,
                                reinterpret_cast<PixValue>(rec), reinterpret_cast<PixValue>(text)))
            break;
        list.emplace_back(text);
    }
    return list;
}

// A click on a drawn control of the window on top.
void clickDrawn(const char16_t* name) {
    HWND w = nullptr;
    user::DrawnControl c;
    // On failure this returns from the helper only, without clicking; the calling step carries on.
    ASSERT_TRUE(user::findDrawnControl(std::u16string(u"Orvane Hubvane/@") + name, w, c));
    user::click(w, (c.rect.left + c.rect.right) / 2, (c.rect.top + c.rect.bottom) / 2);
}

class SlideShowStartDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(app.ready()); }
    // [SlideShow] Interval and [General] Loop as Python reads them, "-" for a missing key.
    std::string stored() {
        // Turning off interpolation keeps percent signs literal, optionxform=str keeps the case of
        // key names, and utf-8-sig skips a byte order mark if there is one.
        app.write(
            app.root() + "/read.py",
            "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
            "c.optionxform=str\nc.read(sys.argv[1], encoding='utf-8-sig')\n"
            "print(c.get('SlideShow','Interval',fallback='-')+'|'+c.get('General','Loop',fallback='-'))\n");
        // Python's print ends the line, which is why the expected strings end in a newline.
        return kv::testing::RunShell("/usr/bin/python3 '" + app.root() + "/read.py' '" + app.ini() + "'");
    }
    DialogApp app;
};

}  // namespace

TEST_F(SlideShowStartDialogTest, FirstUseShowsTwoSecondsAndLoopOff) {
    CSlideShowStartDialog dialog(nullptr);
    const std::string shot = app.root() + "/slideshow.png";
    bool saved = false;
    // The starting values differ from the expected ones, and -2 also differs from the -1 of an
    // empty selection, so a step that never ran cannot pass.
    int index = -2;
    bool loop = true;
    std::vector<std::u16string> shown;
    Steps steps({[&] {
        // Pending messages are handled first so that the picture shows the fully drawn window.
        user::pumpUntilIdle();
        saved = user::SaveWindowPng(dialog.GetHwnd(), shot);
        index = current(dialog);
        loop = checked(dialog);
        shown = items(dialog);
        user::pressKey(user::VK_ESCAPE);
    }});
    EXPECT_EQ(dialog.DoModal(1), 2);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(loop);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"2 seconds", u"3 seconds", u"4 seconds", u"5 seconds",
                                                  u"6 seconds"}));
    // The getters still answer after Escape: index 0 stands for 2 seconds.
    EXPECT_EQ(dialog.GetInterval(), 2);
    EXPECT_EQ(dialog.GetLoop(), 0);
    ASSERT_TRUE(saved);
    expectGolden(shot, "slideshow_start_dialog.png");
}

TEST_F(SlideShowStartDialogTest, StartStoresTheChosenIndexAndLoop) {
    KV_NEED(kv::testing::HavePythonModule("configparser")) << "python3 is missing";
    CSlideShowStartDialog dialog(nullptr);
    Steps steps({[&] {
        // Index 4 is the last item, 4 + 2 = 6 seconds. The settings file keeps the index, while
        // GetInterval gives the seconds.
        pixcore::Pix0Inter(control(dialog, "comb_SlideInterval"), kPixGroupCombo, kComboSelect, 4, 0);
        // Loop is off on first use, so one click turns it on.
        clickControl(dialog, "chck_Loop");
        clickControl(dialog, "butn_Start");
    }});
    EXPECT_EQ(dialog.DoModal(1), 1);
    EXPECT_EQ(dialog.GetInterval(), 6);
    EXPECT_EQ(dialog.GetLoop(), 1);
    EXPECT_EQ(stored(), "4|1\n");
}

TEST_F(SlideShowStartDialogTest, StartUntouchedStoresTheSameAgain) {
    KV_NEED(kv::testing::HavePythonModule("configparser")) << "python3 is missing";
    // The first two numbers are stored beforehand, the rest is expected. Index 9 selects no item,
    // counts as 2 seconds and is stored as 0; a loop value of 7 shows as checked and is stored as
    // 1.
    const struct {
        const char* what;
        int index, loop;
        int seconds, shownIndex, gotLoop;
        const char* stored;
    } cases[] = {
        {"3 s, loop on", 1, 1, 3, 1, 1, "1|1\n"},
        {"6 s, loop off", 4, 0, 6, 4, 0, "4|0\n"},
        {"loop 7 counts as on", 2, 7, 4, 2, 1, "2|1\n"},
        {"index out of range", 9, 0, 2, -1, 0, "0|0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettingInt(settings::kSlideInterval, c.index);
        WriteSettingInt(settings::kLoop, c.loop);
        CSlideShowStartDialog dialog(nullptr);
        int index = -2;
        bool loop = false;
        Steps steps({[&] {
            index = current(dialog);
            loop = checked(dialog);
            clickControl(dialog, "butn_Start");
        }});
        EXPECT_EQ(dialog.DoModal(1), 1);
        EXPECT_EQ(index, c.shownIndex);
        EXPECT_EQ(loop, c.gotLoop != 0);
        EXPECT_EQ(dialog.GetInterval(), c.seconds);
        EXPECT_EQ(dialog.GetLoop(), c.gotLoop);
        EXPECT_EQ(stored(), c.stored);
    }
}

TEST_F(SlideShowStartDialogTest, CancelCloseAndEscapeStoreNothing) {
    WriteSettingInt(settings::kSlideInterval, 1);
    WriteSettingInt(settings::kLoop, 1);
    // Taken after both settings are written, so any later change to the file shows up.
    const std::string before = app.read(app.ini());
    for (const char* end : {"butn_Cancel", "butn_Close", "escape"}) {
        SCOPED_TRACE(end);
        CSlideShowStartDialog dialog(nullptr);
        Steps steps({[&] {
            // Both values are changed from what is stored, index 1 to 4 and loop on to off, so
            // storing either one would alter the file.
            pixcore::Pix0Inter(control(dialog, "comb_SlideInterval"), kPixGroupCombo, kComboSelect, 4, 0);
            clickControl(dialog, "chck_Loop");
            // The conversion to std::string makes this compare the text and not the pointers.
            if (std::string(end) == "escape")
                user::pressKey(user::VK_ESCAPE);
            else
                clickControl(dialog, end);
        }});
        EXPECT_EQ(dialog.DoModal(1), 2);
        EXPECT_EQ(app.read(app.ini()), before);
    }
}

TEST_F(SlideShowStartDialogTest, TheRunnerGivesMillisecondsOnStartOnly) {
    WriteSettingInt(settings::kSlideInterval, 3);
    WriteSettingInt(settings::kLoop, 1);
    // Neither value can come from a real choice, so finding -1 again after Escape proves the
    // runner left both untouched.
    int intervalMs = -1, loop = -1;
    {
        // The inner block ends this Steps object before the next one is made for the second run.
        Steps steps({[] { user::pressKey(user::VK_ESCAPE); }});
        EXPECT_EQ(RunSlideShowStartDialog(nullptr, intervalMs, loop), 0);
    }
    EXPECT_EQ(intervalMs, -1);
    EXPECT_EQ(loop, -1);
    // The runner makes its own dialog, so Start has to be found by name on the screen.
    Steps steps({[] { clickDrawn(u"butn_Start"); }});
    EXPECT_EQ(RunSlideShowStartDialog(nullptr, intervalMs, loop), 1);
    // Stored index 3 is 5 seconds, given here as 5000 milliseconds.
    EXPECT_EQ(intervalMs, 5000);
    EXPECT_EQ(loop, 1);
}
