// The capture album panel over the program's capture skin, attached to the test window, with the
// resource texts loaded, albums in C:\Albums and captures in C:\Media; messages, the delete question
// and the hand-overs recorded instead of shown.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "album_ui_fixture.h"
#include "app/albums/capture_album_panel.h"
#include "app/shell/albums/album_table_class.h"
#include "app/shell/program/settings_keys.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/module.h"

namespace hubvane::test {

using platform::glimfold::PixObj;
using platform::glimfold::PixValue;
using platform::pixcore::Pix0Inter;

// The function-local static gives every test file that includes this header the same list, and the
// captureless lambdas in SetUp can reach it. It outlives each test, so SetUp clears it.
inline std::vector<unsigned>& PanelMessages() {
    static std::vector<unsigned> m;
    return m;
}
// SetUp puts 1 back, so a test that assigns 2 to answer No does not affect the next one.
inline int& ConfirmAnswer() {
    static int a = 1;
    return a;
}

class CapturePanelTest : public AlbumUiTest {
  protected:
    void SetUp() override {
        AlbumUiTest::SetUp();
        ::setenv("KV_MODULE_PATH", KV_HUBVANE_DATA, 1);
        resources_ = platform::win32::LoadLibraryW(u"OHubvaneRes.dll");
        ASSERT_TRUE(resources_);
        AppContext::SetResourceModule(resources_);
        // Remembered so that TearDown unregisters the class only when this registration succeeded.
        registered_ = platform::pixcore::Pix0RegisterClass(AlbumTableClassDescriptor(), 0) != 0;
        PanelMessages().clear();
        ConfirmAnswer() = 1;
        // The hooks are static and go in before OpenPanel, so messages raised while the panel is
        // being created are recorded too. They outlast the panel, which is why TearDown resets
        // each one.
        CCaptureAlbumPanel::SetMessageForTest([](unsigned id) { PanelMessages().push_back(id); });
        CCaptureAlbumPanel::SetConfirmForTest([] { return ConfirmAnswer(); });
        CAlbumTreeNode::SetMessageForTest([](unsigned id) { PanelMessages().push_back(id); });
        CAlbumTreeNode::ResetClickForTest();
        CThumbView::SetMessageForTest([](unsigned id) { PanelMessages().push_back(id); });
        OpenPanel();
    }
    // Runs even when an assertion stopped SetUp early, hence the checks on what was really
    // acquired. The panel goes first, while its hooks, table class and resource module are still
    // in place.
    void TearDown() override {
        ClosePanel();
        CCaptureAlbumPanel::SetMessageForTest(nullptr);
        CCaptureAlbumPanel::SetConfirmForTest(nullptr);
        CCaptureAlbumPanel::SetRotateFailureForTest(0);
        CAlbumTreeNode::SetMessageForTest(nullptr);
        CThumbView::SetMessageForTest(nullptr);
        if (registered_) platform::pixcore::Pix0UnregisterClass(kAlbumTableClass);
        AppContext::SetResourceModule(nullptr);
        if (resources_) platform::win32::FreeLibrary(resources_);
        ::unsetenv("KV_MODULE_PATH");
        AlbumUiTest::TearDown();
    }
    // A new panel on a freshly loaded capture skin (the program's start).
    void OpenPanel() {
        auto skin = reinterpret_cast<PixObj>(
            platform::glimfold::PixAppInterface(app_, 15, 0, reinterpret_cast<PixValue>(u"capture.lui")));
        ASSERT_TRUE(skin);
        Pix0Inter(skin, platform::glimfold::kPixGroupElement, platform::glimfold::kPixInsert,
                  reinterpret_cast<PixValue>(AppContext::GetRootControl()), -1);
        panel_ = std::make_unique<CCaptureAlbumPanel>();
        panel_->SetControl(skin);
        panel_->SetFolders(u"C:\\Albums", u"C:\\Media");
        ASSERT_TRUE(panel_->Create());
        ASSERT_EQ(panel_->Activate(), 1);
        platform::user::pumpUntilIdle();
    }
    // Does nothing without a panel, so a test may close it before TearDown does. The control is
    // fetched before the reset because only the panel hands it out; it is then detached from its
    // parent and released last.
    void ClosePanel() {
        if (!panel_) return;
        PixObj skin = panel_->GetControl();
        panel_.reset();
        Pix0Inter(skin, platform::glimfold::kPixGroupElement, platform::glimfold::kPixInsert, 0, 0);
        platform::pixcore::Pix0Release(skin);
    }
    // The reference dies with the panel, so fetch it again after ClosePanel and OpenPanel.
    CCaptureAlbumManager& Manager() { return *panel_->GetManager(); }
    std::u16string albumName(int position) {
        char16_t name[260]{};
        Manager().GetAt(position)->GetName(name, 260);
        return name;
    }
    // The tree is searched by album pointer. Positions 0 to 3 are the fixed entries, so the first
    // album a test adds is 4.
    CAlbumTreeNode* Node(int position) {
        return panel_->GetTree()->FindNodeByData(Manager().GetAt(position));
    }
    // Selects the tree node of the manager position, as a click does.
    void SelectNode(int position) {
        CAlbumTreeNode* node = Node(position);
        ASSERT_TRUE(node);
        static int x = 0;
        POINT p{1000 + ++x, 5};  // never a double click
        node->OnRowEvent(nullptr, platform::glimfold::kEventMouseDown, reinterpret_cast<PixValue>(&p));
    }
    // A new user album named by typing into the rename box that opens on its node.
    void NewAlbum(const std::u16string& name) {
        // The typing is queued before the button press because the box opens only once the clock
        // has moved by the delay. A name of "{ESC}" leaves the album its default name.
        Then([name] { platform::user::type(nullptr, name + u"{ENTER}"); });
        panel_->OnNewAlbumButton();
        platform::user::pumpUntilIdle();
        platform::user::advanceTime(kRenameBoxDelayMs);
        platform::user::pumpUntilIdle();
    }
    int Count(int position) {
        CAlbumStore* a = Manager().GetAt(position);
        if (a == Manager().GetCurrent()) return a->GetItemCount();
        a->Load(0);
        const int n = a->GetItemCount();
        // Loading another album replaces the items in the shared workspace, so the current album
        // is loaded again before returning.
        Manager().GetCurrent()->Load(0);
        return n;
    }
    std::u16string Text(const char* name) {
        char16_t buffer[64]{};
        PixObj c = reinterpret_cast<PixObj>(
            Pix0Inter(panel_->GetControl(), platform::glimfold::kPixGroupContainer,
                      platform::glimfold::kContainerFind, 1, reinterpret_cast<PixValue>(name)));
        Pix0Inter(c, platform::glimfold::kPixGroupText, platform::glimfold::kTextGet, 64,
                  reinterpret_cast<PixValue>(buffer));
        return buffer;
    }
    // Selects the items in the active view with `current` current, as clicks would.
    void SelectItems(const std::vector<int>& items, int current) {
        CThumbView* v = panel_->GetActiveView();
        ASSERT_TRUE(v);
        v->SelectOnly(items.empty() ? 0 : items[0]);
        for (int i : items) v->Select(i);
        if (current >= 0) {
            // The current item joins the selection: items {1, 3} with current 5 select 1, 3 and 5.
            // A negative value skips this step.
            v->SetCurrent(current);
            v->Select(current);
        }
        panel_->OnItemNotify(1, current, 1);
    }

    HMODULE resources_ = nullptr;
    bool registered_ = false;
    // Null between ClosePanel and OpenPanel; the helpers above dereference it unchecked.
    std::unique_ptr<CCaptureAlbumPanel> panel_;
};

}  // namespace hubvane::test
