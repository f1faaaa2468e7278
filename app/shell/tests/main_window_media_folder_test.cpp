// The main window's media folder question: asked at start only without a usable folder, from the menu
// unless recording, and an accepted folder taken over and stored.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/program/settings_keys.h"
#include "main_window_fixture.h"

namespace hubvane::test {

namespace {

struct Runner {
    int calls = 0;
    int answer = 0;
    std::u16string folder;
};
Runner g_runner;

int fakeDialog(HWND, std::u16string& folder) {
    ++g_runner.calls;
    if (g_runner.answer == 1) folder = g_runner.folder;
    return g_runner.answer;
}

class MediaFolderQuestion : public MainWindowTest {
  protected:
    void SetUp() override {
        g_runner = {};
        CMainWindow::SetMediaFolderDialogRunner(fakeDialog);
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        CMainWindow::SetMediaFolderDialogRunner(nullptr);
    }
};

class MediaFolderStored : public MediaFolderQuestion {
  protected:
    void BeforeCreate() override { WriteSettingText(settings::kMediaFolder, u"C:\\Stored"); }
};

class MediaFolderAnswered : public MediaFolderQuestion {
  protected:
    void BeforeCreate() override {
        g_runner.answer = 1;
        g_runner.folder = u"C:\\Chosen";
    }
};

}  // namespace

TEST_F(MediaFolderQuestion, WithoutAFolderTheStartAsksAndACancelKeepsTheDefault) {
    EXPECT_EQ(g_runner.calls, 1);
    EXPECT_EQ(std::u16string(window->GetMediaFolder()), std::u16string(window->GetDefaultMediaFolder()));
    EXPECT_EQ(ReadSettingText(settings::kMediaFolder), u"");
}

TEST_F(MediaFolderAnswered, TheAnswerAtStartBecomesTheMediaFolder) {
    EXPECT_EQ(g_runner.calls, 1);
    EXPECT_EQ(std::u16string(window->GetMediaFolder()), u"C:\\Chosen");
    EXPECT_EQ(ReadSettingText(settings::kMediaFolder), u"C:\\Chosen");
}

TEST_F(MediaFolderStored, AStoredFolderIsNotAskedForAndTheMenuAsksUnlessRecording) {
    EXPECT_EQ(g_runner.calls, 0);
    EXPECT_EQ(std::u16string(window->GetMediaFolder()), u"C:\\Stored");
    // Cancelled from the menu: nothing changes.
    fire("menuitem_MediaFolder", platform::glimfold::kEventMenuChosen);
    EXPECT_EQ(g_runner.calls, 1);
    EXPECT_EQ(std::u16string(window->GetMediaFolder()), u"C:\\Stored");
    // Refused while recording.
    window->SetRecording(1);
    fire("menuitem_MediaFolder", platform::glimfold::kEventMenuChosen);
    EXPECT_EQ(g_runner.calls, 1);
    window->SetRecording(0);
    // Accepted: taken over and stored.
    g_runner.answer = 1;
    g_runner.folder = u"C:\\Other";
    fire("menuitem_MediaFolder", platform::glimfold::kEventMenuChosen);
    EXPECT_EQ(g_runner.calls, 2);
    EXPECT_EQ(std::u16string(window->GetMediaFolder()), u"C:\\Other");
    EXPECT_EQ(ReadSettingText(settings::kMediaFolder), u"C:\\Other");
}

}  // namespace hubvane::test
