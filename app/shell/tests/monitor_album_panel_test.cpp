// The monitor album panel's layouts and buttons: the day albums' list under the date group, the preview of
// an opened log, the Delete, Monitor settings and PC buttons, and the main window's edit menu.
#include "app/albums/monitor_album_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/shell/albums/album_table_class.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "fake_monitor_vcap.h"
#include "monitor_road.h"
#include "platform/glimfold/glimfold.h"

using namespace hubvane;
namespace pixcore = platform::pixcore;

using namespace platform::glimfold;

namespace {

using hubvane::test::MonitorRoad;

std::vector<unsigned> g_messages;
int g_answer = 1, g_asked = 0, g_settingsRuns = 0;
std::vector<int> g_menuTracking;

class MonitorAlbumPanelTest : public MonitorRoad {
  protected:
    void SetUp() override {
        MonitorRoad::SetUp();
        // Start-up registers the album table class; the window is made again to load it.
        registered_ = pixcore::Pix0RegisterClass(AlbumTableClassDescriptor(), 0) != 0;
        MakeWindow();
        g_messages.clear();
        g_answer = 1, g_asked = 0, g_settingsRuns = 0;
        g_menuTracking.clear();
        CMonitorAlbumPanel::SetMessageForTest([](unsigned id) { g_messages.push_back(id); });
        CMonitorAlbumPanel::SetConfirmForTest([] { return ++g_asked, g_answer; });
    }
    void TearDown() override {
        CMonitorAlbumPanel::SetMessageForTest(nullptr);
        CMonitorAlbumPanel::SetConfirmForTest(nullptr);
        CMonitorAlbumPanel::SetMonitorSettingsDialog(nullptr);
        CMonitorAlbumPanel::SetMenuTracking(nullptr);
        CloseWindow();
        if (registered_) pixcore::Pix0UnregisterClass(kAlbumTableClass);
        MonitorRoad::TearDown();
    }
    pixcore::PixObj Find(const char* name) const { return FindSkinControl(Panel()->GetControl(), name); }
    // The panel's own button (the capture panel has one of the same name).
    void Click(const char* name) const {
        pixcore::Pix0FireEvent(Find(name), platform::glimfold::kEventClicked, 0);
    }
    bool Visible(const char* name) const {
        return pixcore::Pix0Inter(Find(name), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    }
    int Rows() const {
        return static_cast<int>(
            pixcore::Pix0Inter(Find("cata_multialbum"), kPixGroupAlbumTable, MALB_GET_ROW_COUNT, 0, 0));
    }
    // One log recorded by motion today, and a copy of it filed as a log of another day.
    void TwoDays() {
        StartMonitoring();
        fake_monitor_vcap::ReportMotion(1);
        fake_monitor_vcap::ReportMotion(0);
        ASSERT_EQ(mon.clips.size(), 1u);
        other_ = mon.clips[0].substr(0, mon.clips[0].size() - 4) + u"-b.mpg";
        std::filesystem::copy_file(OnDisk(mon.clips[0]), OnDisk(other_));
        ASSERT_TRUE(Panel()->AddRecordedLog(other_.c_str(), u"01-01-20 10:00 AM"));
        ASSERT_EQ(Panel()->GetManager()->GetCount(), 4);
    }
    std::u16string other_;
    bool registered_ = false;
};

TEST_F(MonitorAlbumPanelTest, TheDateGroupShowsOneStripPerDayAndADayTheSingleView) {
    TwoDays();
    CMonitorAlbumManager* m = Panel()->GetManager();
    EXPECT_EQ(Rows(), 2);
    ASSERT_EQ(Panel()->GetMultiAlbumItems().size(), 2u);
    Panel()->OnNodeSelected(Panel()->GetDateGroupNode());
    EXPECT_TRUE(Panel()->IsMultiAlbumMode());
    EXPECT_TRUE(Visible("cata_multialbum"));
    EXPECT_FALSE(Visible("abm_Monitor"));
    // Each strip lists its own day's log.
    for (CThumbView* strip : Panel()->GetMultiAlbumItems()) EXPECT_EQ(strip->GetItemCount(), 1);
    // A strip that is clicked makes its day current and is the active view.
    CThumbView* second = Panel()->GetMultiAlbumItems()[1];
    Panel()->OnViewActivated(second);
    EXPECT_EQ(m->GetCurrent(), m->GetAt(3));
    EXPECT_EQ(Panel()->GetActiveThumbView(), second);
    // Any other node brings the single view back.
    Panel()->OnNodeSelected(Panel()->GetTree()->FindNodeByData(m->GetAt(2)));
    EXPECT_FALSE(Panel()->IsMultiAlbumMode());
    EXPECT_FALSE(Visible("cata_multialbum"));
    EXPECT_TRUE(Visible("abm_Monitor"));
    // A log of a shown day goes into its strip at once; the day's row becomes current.
    Panel()->OnNodeSelected(Panel()->GetDateGroupNode());
    Panel()->OnViewActivated(second);
    Panel()->OnViewActivated(Panel()->GetTree());
    CAlbumStore* before = m->GetCurrent();
    const std::u16string third = other_.substr(0, other_.size() - 4) + u"c.mpg";
    std::filesystem::copy_file(OnDisk(other_), OnDisk(third));
    ASSERT_TRUE(Panel()->AddRecordedLog(third.c_str(), u"01-01-20 11:00 AM"));
    EXPECT_EQ(second->GetItemCount(), 2);
    EXPECT_EQ(m->GetCurrent(), before);
    EXPECT_TRUE(Panel()->IsMultiAlbumMode());
    // A new day gets its strip and leaves the list.
    Panel()->OnNodeSelected(Panel()->GetDateGroupNode());
    ASSERT_TRUE(Panel()->AddRecordedLog(other_.c_str(), u"02-01-20 10:00 AM"));
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Panel()->GetMultiAlbumItems().size(), 3u);
    EXPECT_FALSE(Panel()->IsMultiAlbumMode());
    EXPECT_TRUE(Visible("abm_Monitor"));
}

TEST_F(MonitorAlbumPanelTest, OpeningALogShowsThePreviewUntilAnotherNodeIsSelected) {
    TwoDays();
    CMonitorAlbumManager* m = Panel()->GetManager();
    ASSERT_TRUE(Panel()->GetPreview());
    Panel()->OnNodeSelected(Panel()->GetTree()->FindNodeByData(m->GetAt(0)));
    ASSERT_EQ(m->GetCurrent()->GetItemCount(), 2);
    Panel()->OnItemNotify(2, 0, 1);
    EXPECT_TRUE(Panel()->IsPreviewActive());
    EXPECT_EQ(Panel()->GetPreviewIndex(), 1);
    EXPECT_TRUE(Visible("cata_MediaPreview"));
    EXPECT_FALSE(Visible("abm_Monitor"));
    EXPECT_FALSE(Visible("cata_multialbum"));
    // Previous steps back; at the first item it stays.
    Panel()->OnNavigate(Panel()->GetPreview(), kNavigatePrevious);
    EXPECT_EQ(Panel()->GetPreviewIndex(), 0);
    Panel()->OnNavigate(Panel()->GetPreview(), kNavigatePrevious);
    EXPECT_EQ(Panel()->GetPreviewIndex(), 0);
    Panel()->OnNodeSelected(Panel()->GetTree()->FindNodeByData(m->GetAt(2)));
    EXPECT_FALSE(Panel()->IsPreviewActive());
    EXPECT_FALSE(Visible("cata_MediaPreview"));
    EXPECT_TRUE(Visible("abm_Monitor"));
    // A log whose file is gone does not open.
    std::filesystem::remove(OnDisk(mon.clips[0]));
    Panel()->OnItemNotify(2, 0, 0);
    EXPECT_FALSE(Panel()->IsPreviewActive());
}

TEST_F(MonitorAlbumPanelTest, DeleteRefusesFixedAlbumsAndEmptySelectionsAndAsksFirst) {
    TwoDays();
    CMonitorAlbumManager* m = Panel()->GetManager();
    CAlbumTree* tree = Panel()->GetTree();
    // The tree has the focus: the album of all logs and the date group are not deleted.
    for (int fixed : {0, 1}) {
        Panel()->OnNodeSelected(tree->FindNodeByData(m->GetAt(fixed)));
        Panel()->OnViewActivated(tree);
        Click("butn_Delete");
    }
    EXPECT_EQ(g_messages, (std::vector<unsigned>{0x3FD, 0x3FD}));
    // The view has the focus but nothing is selected.
    Panel()->OnNodeSelected(tree->FindNodeByData(m->GetAt(2)));
    Panel()->OnViewActivated(Panel()->GetActiveThumbView());
    Panel()->OnItemNotify(1, -1, 0);
    ASSERT_TRUE(Panel()->SelectedIndices().empty());
    Click("butn_Delete");
    EXPECT_EQ(g_messages.back(), 0x3FFu);
    EXPECT_EQ(g_asked, 0);
    // A day highlighted in the tree: a "no" keeps it, a "yes" deletes it with its log, its file and strip.
    CAlbumTreeNode* day = tree->FindNodeByData(m->GetAt(3));
    Panel()->OnNodeSelected(day);
    day->SetState(kTreeStateSelected | kTreeStateHighlighted);
    Panel()->OnViewActivated(tree);
    char16_t albumPath[260] = {};
    m->GetAt(3)->GetPath(albumPath, 260);
    g_answer = 0;
    Click("butn_Delete");
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(m->GetCount(), 4);
    g_answer = 1;
    Click("butn_Delete");
    EXPECT_EQ(g_asked, 2);
    EXPECT_EQ(m->GetCount(), 3);
    EXPECT_FALSE(tree->FindNodeByData(day));
    EXPECT_FALSE(std::filesystem::exists(OnDisk(albumPath)));
    EXPECT_FALSE(std::filesystem::exists(OnDisk(other_)));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Panel()->GetMultiAlbumItems().size(), 1u);
}

TEST_F(MonitorAlbumPanelTest, DeleteInAStripRemovesTheSelectedLogOfThatDay) {
    TwoDays();
    CMonitorAlbumManager* m = Panel()->GetManager();
    Panel()->OnNodeSelected(Panel()->GetDateGroupNode());
    CThumbView* second = Panel()->GetMultiAlbumItems()[1];
    Panel()->OnViewActivated(second);
    second->SelectOnly(0);
    second->SetCurrent(0);
    Panel()->OnItemNotify(1, 0, 0);
    ASSERT_EQ(Panel()->SelectedIndices(), (std::vector<int>{0}));
    Click("butn_Delete");
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(m->GetCurrent(), m->GetAt(3));
    EXPECT_EQ(m->GetCurrent()->GetItemCount(), 0);
    EXPECT_EQ(second->GetItemCount(), 0);
    // The other day keeps its log.
    m->GetAt(2)->Load(0);
    EXPECT_EQ(m->GetAt(2)->GetItemCount(), 1);
    m->GetCurrent()->Load(0);
}

TEST_F(MonitorAlbumPanelTest, SettingsAndPcButtonsAndTheEditMenuReachThePanel) {
    StartMonitoring();
    // Without a settings dialog or menu the buttons do nothing.
    Click("butn_MonitorSetting");
    Click("butn_PC");
    CMonitorAlbumPanel::SetMonitorSettingsDialog([] { ++g_settingsRuns; });
    CMonitorAlbumPanel::SetMenuTracking([](int how) { g_menuTracking.push_back(how); });
    Click("butn_MonitorSetting");
    Click("butn_PC");
    EXPECT_EQ(g_settingsRuns, 1);
    EXPECT_EQ(g_menuTracking, (std::vector<int>{1}));
    // The main window's menu side of the panel: cut, copy and paste only show the refusal.
    IPanelMenuCommands* menu = MenuCommandsOf(window->GetPanel(2));
    ASSERT_TRUE(menu);
    for (int code : {2, 3, 4}) EXPECT_TRUE(menu->OnEditCommand(code));
    EXPECT_EQ(g_messages, (std::vector<unsigned>{0x3FC, 0x3FC, 0x3FC}));
    // Refresh contents is the full one: a day whose logs are gone goes.
    fake_monitor_vcap::ReportMotion(1);
    fake_monitor_vcap::ReportMotion(0);
    ASSERT_EQ(Panel()->GetManager()->GetCount(), 3);
    std::filesystem::remove(OnDisk(mon.clips[0]));
    menu->RefreshContents();
    EXPECT_EQ(Panel()->GetManager()->GetCount(), 2);
    EXPECT_EQ(Rows(), 0);
}

}  // namespace
