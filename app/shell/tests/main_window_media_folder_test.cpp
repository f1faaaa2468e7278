// The main window's media folder question: asked at start only without a usable folder, from the menu
// unless recording, and an accepted folder taken over and stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/program/settings_keys.h"
#include "main_window_fixture.h"
#include "platform/win32/paths.h"

namespace hubvane::test {

namespace {

// The fake dialog and the tests meet in this file-level state, because fakeDialog is a free
// function with no object to carry it: calls counts the questions, answer is what the dialog
// returns, folder is what it hands out.
struct Runner {
    int calls = 0;
    int answer = 0;
    std::u16string folder;
};
Runner g_runner;

// Writes to folder on answer 1 alone; with the initial 0 the argument stays as passed, like a
// cancelled dialog.
int fakeDialog(HWND, std::u16string& folder) {
    ++g_runner.calls;
    if (g_runner.answer == 1) folder = g_runner.folder;
    return g_runner.answer;
}

class MediaFolderQuestion : public MainWindowTest {
  protected:
    void SetUp() override {
        // Reset first: the base SetUp creates the window, which may already ask, and BeforeCreate
        // presets the answer. A reset after it would wipe both.
        g_runner = {};
        CMainWindow::SetMediaFolderDialogRunner(fakeDialog);
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        // The base goes first so that the fake is still installed while it tears down.
        MainWindowTest::TearDown();
        CMainWindow::SetMediaFolderDialogRunner(nullptr);
    }
};

class MediaFolderStored : public MediaFolderQuestion {
  protected:
    // Stored before the window exists, so the start already finds a folder.
    void BeforeCreate() override { WriteSettingText(settings::kMediaFolder, u"C:\\Stored"); }
};

class MediaFolderAnswered : public MediaFolderQuestion {
  protected:
    void BeforeCreate() override {
        // Runs after the reset in SetUp and before the start question, the one moment where a
        // preset answer survives and is in time.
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

// HOME is an empty folder: the documents folder and the media folder under it are made at start.
TEST_F(MediaFolderQuestion, WithAnEmptyHomeTheDefaultFolderIsMadeUnderDocuments) {
    const std::u16string folder = window->GetDefaultMediaFolder();
    // Guards the substr below: 24 is the length of the expected ending (10 for \Documents, 14 for
    // \Hubvane Album), and a shorter path would make the start position wrap.
    ASSERT_GT(folder.size(), std::u16string(u"\\Documents\\Hubvane Album").size());
    EXPECT_EQ(folder.substr(folder.size() - 24), u"\\Documents\\Hubvane Album");
    std::string linux;
    ASSERT_EQ(platform::win32::toLinuxPath(folder, linux), platform::win32::ERROR_SUCCESS);
    // The cast selects the sandbox's root directory; app.root() by itself is the skin root that
    // controls are looked up in.
    EXPECT_EQ(linux, static_cast<const Sandbox&>(app).root() + "/home/Documents/Hubvane Album");
    EXPECT_TRUE(std::filesystem::is_directory(linux));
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
    // The answer is still 0 from the reset, so the count rises from 0 to 1 while the folder stays.
    EXPECT_EQ(g_runner.calls, 1);
    EXPECT_EQ(std::u16string(window->GetMediaFolder()), u"C:\\Stored");
    // Refused while recording.
    window->SetRecording(1);
    fire("menuitem_MediaFolder", platform::glimfold::kEventMenuChosen);
    // Still 1: the refusal comes before the dialog is opened.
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
