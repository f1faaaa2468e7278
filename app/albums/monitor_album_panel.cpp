// The monitor album panel: creation, the thumbnail view's data, the edit menu, refreshing and purging.
#include "app/albums/monitor_album_panel.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "app/shell/windows/skin_message.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/files.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

namespace {

// Connects the album manager with the skin's tree, thumbnail view and by-date view. Create builds
// the view, the manager and the tree in that order, and the views then ask this panel for the
// current album's data through GetItemCount and GetItem. Selecting a tree node changes the
// manager's current album and multiAlbumMode_, which decides which of the two views is shown and
// refreshed. Edits go to the current store first, are saved, and are then passed on to the view.
// Tree nodes hold plain pointers to the manager's stores, so a node must not be used after its
// store is deleted.
constexpr unsigned kTextEditRefused = 0x3FC;
constexpr unsigned kTextOneLog = 0x40E, kTextLogs = 0x40F;
// Album indexes as LoadAlbums lays them out: 0 is AllLogs, 1 the by-date group, and days follow
// from 2.
constexpr int kDateGroup = 1, kFirstDay = 2;

void (*g_message)(unsigned) = nullptr;

CSkinControl* makeMonitorPanel() {
    return new (std::nothrow) CMonitorAlbumPanel(nullptr);
}

// Returns a copy made with new[], terminator included; whoever receives it has to release it with
// delete[].
char16_t* heapText(const char16_t* text) {
    const size_t n = std::char_traits<char16_t>::length(text);
    auto* out = new char16_t[n + 1];
    std::copy(text, text + n + 1, out);
    return out;
}

}  // namespace

CMonitorAlbumPanel::CMonitorAlbumPanel(PixObj control) : CSkinControl(control) {
    instance_ = this;
}

// The tree and the views go before the manager, because they refer to its stores or fetch data
// from them through this panel. Deleting the manager also writes the day list to the settings.
// instance_ is cleared only if it still points here, since a panel constructed later replaces it.
CMonitorAlbumPanel::~CMonitorAlbumPanel() {
    if (tree_) tree_->Destroy();
    tree_ = nullptr;
    if (preview_) preview_->Destroy();
    preview_ = nullptr;
    if (instance_ == this) instance_ = nullptr;
    StopAlarmSound();
    delete view_;
    for (CThumbView* v : albumViews_) delete v;
    albumViews_.clear();
    delete manager_;
    binding_.Unbind();
}

void RegisterMonitorAlbumPanel() {
    SetModePanelFactory(2, makeMonitorPanel);
    // The main window is looked up on each call, so nothing happens while there is none.
    CMonitorAlbumPanel::SetMenuTracking([](int state) {
        if (CMainWindow* w = AppContext::GetMainWindow()) w->StartMenuTracking(state);
    });
}

void CMonitorAlbumPanel::SetMessageForTest(void (*show)(unsigned)) {
    g_message = show;
}

void CMonitorAlbumPanel::Message(unsigned textId) {
    // A hook set by SetMessageForTest receives the text id in place of the message box.
    if (g_message) {
        g_message(textId);
        return;
    }
    ShowSkinMessage(AppContext::GetMainHwnd(), LoadResString(textId), kMessageOk);
}

bool CMonitorAlbumPanel::Create() {
    if (!CSkinControl::Create()) return false;
    BindButtons();
    if (!view_) {
        view_ = new (std::nothrow) CThumbView();
        if (view_) {
            view_->SetListener(this);
            view_->EnableDragDrop(false, true);
            view_->EnableRename(false);
            // manager_ is still null here on the first call, so the data callbacks answer 0 or
            // false if the view asks early. If creation fails, the panel carries on without a
            // view, which is why later code tests view_.
            if (!view_->Create(
                    {control_, "abm_Monitor", u"CaptureThumb.lui", "view_ThumbImage", "view_ThumbName", 0})) {
                delete view_;
                view_ = nullptr;
            }
        }
    }
    if (!manager_) {
        const char16_t* folder = GetDefaultMediaFolder();
        const char16_t* media = GetMediaFolder();
        manager_ = new (std::nothrow) CMonitorAlbumManager(folder, media, u"ABM");
        if (!manager_) return false;
    }
    if (view_) view_->Command(5, 0, 0);
    CreatePreview();
    countControl_ = FindSkinControl(control_, "view_totalamount");
    FillMultiAlbumView();
    BuildAlbumTree();
    RefreshContents(true);
    SetPreviewActive(false);
    ShowMultiAlbumView(false, true);
    Show(true);
    return true;
}

int CMonitorAlbumPanel::Show(bool show) {
    CSkinControl::Show(show);
    if (multiAlbumMode_)
        ShowMultiAlbumView(show, false);
    else
        ShowThumbView(show, false);
    if (tree_) tree_->SetDropEnabled(show ? 1 : 0);
    return 1;
}

// Rebuilds the tree from the manager's list. AllLogs and the group are inserted at top level, and
// the days become children of the group node. If the group node could not be inserted,
// dateGroupNode_ stays null and the days are chained at top level after the previous node.
void CMonitorAlbumPanel::BuildAlbumTree() {
    if (!manager_) return;
    if (tree_) tree_->Destroy();
    tree_ = nullptr;
    dateGroupNode_ = nullptr;
    PixObj panel = FindSkinControl(control_, "cata_TreePanel");
    if (!panel) return;
    AlbumTreeCreateParams params{0, panel, 1, this};
    tree_ = CAlbumTree::Create(&params);
    if (!tree_) return;
    CAlbumTreeNode* previous = nullptr;
    for (int i = 0; i < manager_->GetCount(); ++i) {
        CAlbumStore* album = manager_->GetAt(i);
        AlbumTreeNodeSpec spec{};
        spec.kind = i < kFirstDay || album->IsBuiltIn() ? kTreeKindProtected : 0;
        if (i == kDateGroup) spec.kind |= kTreeKindGroup;
        spec.selected = i == 0;
        album->GetName(spec.text, kPathChars);
        spec.data = album;
        // Still null while the group itself is inserted, as dateGroupNode_ is set only after
        // InsertNode; from index 2 on it is the parent.
        spec.parent = dateGroupNode_;
        spec.insertAfter = dateGroupNode_ ? nullptr : previous;
        CAlbumTreeNode* node = tree_->InsertNode(&spec);
        if (node) previous = node;
        if (i == kDateGroup) dateGroupNode_ = node;
    }
    // The framework laid the panel out before the tree existed: measure now.
    tree_->OnPanelEvent(panel, platform::glimfold::kEventMoved, 0);
}

void CMonitorAlbumPanel::OnNodeSelected(CAlbumTreeNode* node) {
    if (!tree_ || !node || !manager_) return;
    auto* album = static_cast<CAlbumStore*>(node->GetData());
    const CAlbumStore* before = manager_->GetCurrent();
    // The node's pointer is looked up in the manager, so an album no longer in the list gives a
    // negative index and the selection is ignored.
    const int index = manager_->IndexOf(album);
    if (index < 0) return;
    SetPreviewActive(false);
    manager_->SetCurrent(index);
    // Set before the view calls below, because RefreshContents picks the view to refresh by this
    // flag.
    multiAlbumMode_ = index == kDateGroup;
    PixObj single = FindSkinControl(control_, "abm_Monitor");
    // Refreshes here only if the single view is already visible, as when going from one day to
    // another. Coming from the group it is still hidden, and ShowThumbView refreshes it when it
    // appears, so the contents are not loaded twice.
    if (album != before && view_ && index != kDateGroup && single &&
        Pix0Inter(single, kPixGroupElement, kPixIsVisible, 0, 0))
        RefreshContents(false);
    if (index == kDateGroup) {
        ShowMultiAlbumView(true, true);
        ShowThumbView(false, true);
    } else {
        ShowMultiAlbumView(false, true);
        ShowThumbView(true, true);
    }
    UpdateLogCount();
    if (PixObj del = FindSkinControl(control_, "butn_Delete"))
        Pix0Inter(del, kPixGroupElement, kPixEnable, 1, 0);
}

int CMonitorAlbumPanel::OnNodeDeleted(CAlbumTreeNode* node) {
    if (!tree_ || !node || !manager_) return 0;
    auto* album = static_cast<CAlbumStore*>(node->GetData());
    const int index = manager_->IndexOf(album);
    // AllLogs and the group cannot be deleted; returning 0 reports the refusal.
    if (index < kFirstDay) return 0;
    // The store leaves the list but stays alive, because its path and items are still needed to
    // find the files on disk.
    std::unique_ptr<CAlbumStore> store(manager_->RemoveAt(index));
    char16_t albumPath[kPathChars] = {};
    store->GetPath(albumPath, kPathChars);
    // The logs' files go with their day (after the user confirmed the deletion).
    store->Load(0);
    for (int i = store->GetItemCount() - 1; i >= 0; --i) {
        char16_t file[kPathChars] = {};
        store->GetFilePath(i, file, kPathChars);
        if (IsReadableFile(file)) platform::win32::DeleteFileW(file);
    }
    store->Unload();
    manager_->DeleteStore(store.release());
    // Uses the path copied above, since the store has already been handed to DeleteStore.
    if (IsReadableFile(albumPath)) platform::win32::DeleteFileW(albumPath);
    RemoveMultiAlbumItem(index);
    manager_->WriteUserAlbums();
    return 1;
}

// With setControl false, only the view is told and the skin control's own visibility is left
// alone; Show uses this when the whole panel is shown or hidden. With true, a control that goes
// from hidden to visible also has its contents refreshed.
void CMonitorAlbumPanel::ShowThumbView(bool show, bool setControl) {
    bool becameVisible = false;
    if (setControl) {
        if (PixObj c = FindSkinControl(control_, "abm_Monitor")) {
            const bool wasHidden = Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) == 0;
            Pix0Inter(c, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
            becameVisible = wasHidden && show;
        }
    }
    if (view_) view_->SetShown(show);
    if (becameVisible) RefreshContents(false);
}

void CMonitorAlbumPanel::UpdateLogCount() {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    if (!current || !countControl_) return;
    const int count = current->GetItemCount();
    const std::u16string text = platform::base::toUtf16(std::to_string(count));
    Pix0Inter(countControl_, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(text.c_str()));
    if (PixObj logs = FindSkinControl(control_, "view_Logs"))
        Pix0Inter(logs, kPixGroupText, kTextSet, 0,
                  reinterpret_cast<PixValue>(LoadResString(count <= 1 ? kTextOneLog : kTextLogs)));
}

bool CMonitorAlbumPanel::OnEditCommand(int command) {
    if (command < 2) return true;
    // Commands 2 to 4 would edit the album, which this panel refuses with a message; 5 selects all
    // items. The result is true in either case.
    if (command <= 4) {
        Message(kTextEditRefused);
        return true;
    }
    if (command == 5) {
        CThumbView* view = GetActiveThumbView();
        CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
        if (view && current)
            for (int i = 0, n = current->GetItemCount(); i < n; ++i) view->Select(i);
    }
    return true;
}

void CMonitorAlbumPanel::RefreshContents(bool full) {
    if (!manager_) return;
    // Purging comes first because it can change both the current album and multiAlbumMode_, which
    // the lines below rely on.
    if (full) PurgeEmptyDateAlbums();
    if (multiAlbumMode_) {
        RefreshMultiAlbumView(!full);
        UpdateLogCount();
        return;
    }
    if (CAlbumStore* current = manager_->GetCurrent()) current->Validate();
    if (view_) view_->Command(5, 0, 0);
    UpdateLogCount();
}

void CMonitorAlbumPanel::PurgeEmptyDateAlbums() {
    CAlbumStore* current = manager_->GetCurrent();
    int currentIndex = manager_->IndexOf(current);
    bool removed = false, currentChanged = false;
    // Runs from the end so that a removal shifts only indexes already visited, and stops before
    // the two built-in entries.
    for (int i = manager_->GetCount() - 1; i >= kFirstDay; --i) {
        CAlbumStore* album = manager_->GetAt(i);
        if (!album) continue;
        album->Load(0);
        album->Validate();
        // The count is read after Load and Validate, so it reflects the validated list.
        if (album->GetItemCount() != 0) continue;
        if (album == current) {
            // The next album, or the previous one when it was the last.
            currentIndex = i + 1 < manager_->GetCount() ? i : i - 1;
            currentChanged = true;
        } else if (currentIndex > i) {
            // Removing an album ahead of the current one moves it down a place: with current 5,
            // removing 3 makes it 4.
            --currentIndex;
        }
        // The node goes first, as it is found by the store's pointer and the store is deleted just
        // below.
        if (tree_)
            if (CAlbumTreeNode* node = tree_->FindNodeByData(album)) tree_->RemoveNode(node);
        std::unique_ptr<CAlbumStore> store(manager_->RemoveAt(i));
        char16_t path[kPathChars] = {};
        store->GetPath(path, kPathChars);
        store->Unload();
        manager_->DeleteStore(store.release());
        if (IsReadableFile(path)) platform::win32::DeleteFileW(path);
        RemoveMultiAlbumItem(i);
        removed = true;
    }
    if (currentChanged) {
        if (currentIndex < 0) currentIndex = 0;
        SetPreviewActive(false);
        manager_->SetCurrent(currentIndex);
        // If the only day, index 2, was current and got removed, the index falls to 1, the group,
        // so the panel switches to the by-date view.
        multiAlbumMode_ = currentIndex == kDateGroup;
        if (view_) view_->Command(5, 0, 0);
        ShowMultiAlbumView(multiAlbumMode_, true);
        ShowThumbView(!multiAlbumMode_, true);
    } else if (CAlbumStore* now = manager_->GetCurrent()) {
        now->Load(0);
        // The same album stays current, but its index may have shifted, so it is looked up again.
        if (removed) manager_->SetCurrent(manager_->IndexOf(now));
    } else if (removed && currentIndex >= 0) {
        manager_->SetCurrent(currentIndex);
    }
    if (removed) manager_->WriteUserAlbums();
}

int CMonitorAlbumPanel::GetItemCount() {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    return current ? current->GetItemCount() : 0;
}

bool CMonitorAlbumPanel::GetItem(int index, ThumbItemRecord* record) {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    if (!current || !record) return false;
    char16_t text[kPathChars] = {};
    current->GetDescription(index, text, kPathChars);
    // Both strings are separate heap copies, because text is a local buffer reused for the path.
    record->name = heapText(text);
    text[0] = 0;
    current->GetFilePath(index, text, kPathChars);
    record->path = heapText(text);
    record->kind = 0;
    if (std::unique_ptr<ItemFileInfo> info{current->GetFileInfo(index)}) {
        // The clip bit is tested first and wins if both are set; with neither, or without file
        // info, kind stays 0.
        if (info->dwMediaKind & 0x40000000u)
            record->kind = static_cast<int32_t>(kThumbKindClip);
        else if (info->dwMediaKind & 0x80000000u)
            record->kind = static_cast<int32_t>(kThumbKindPicture);
    }
    record->thumbnail = current->GetThumbnail(index);
    return true;
}

// Codes 2, 3 and 7 remove an item, set its description and move items. The item index is in b for
// 2 and in a for 3; for 7, a points to the index list and b is the target. The album is saved and
// the view told only when the store reports success.
bool CMonitorAlbumPanel::OnItemCommand(int code, intptr_t a, intptr_t b) {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    if (!current) return false;
    CThumbView* view = GetActiveThumbView();
    int result = 0;
    if (code == 2) {
        result = current->RemoveItem(static_cast<int>(b), 1);
        if (result) {
            current->Save();
            if (view) view->Command(2, 0, b);
            UpdateLogCount();
        }
        if (multiAlbumMode_ && multiAlbumList_)
            Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW,
                      Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_CURRENT_ROW, 0, 0), 1);
    } else if (code == 3) {
        result = current->SetDescription(static_cast<int>(a), reinterpret_cast<const char16_t*>(b));
        if (result) {
            current->Save();
            if (view) view->Command(3, 0, a);
        }
    } else if (code == 7 && manager_->IndexOf(current) != kDateGroup) {
        auto* list = reinterpret_cast<std::vector<int>*>(a);
        if (list && !list->empty()) {
            const intptr_t first = list->front(), last = list->back();
            result = current->MoveItems(list, static_cast<int>(b));
            if (result) {
                current->Save();
                // The range covers both the old and the new places: moving items 2 to 4 to
                // position 7 passes 2 and 7.
                if (view) view->Command(7, std::min(first, b), std::max(last, b));
            }
        }
    }
    return result != 0;
}

// Code 2 opens item b; codes 0 and 1 rebuild selected_ from the view's selection plus the caret
// item. The list is cleared before the checks, so an empty album or a negative a leaves it empty.
void CMonitorAlbumPanel::OnItemNotify(int code, int a, int b) {
    if (code == 2) {
        OpenItem(b);
        return;
    }
    if (code != 0 && code != 1) return;
    selected_.clear();
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    CThumbView* view = GetActiveThumbView();
    if (!current || current->GetItemCount() < 1 || a < 0 || !view) return;
    const int count = view->GetItemCount();
    std::vector<int> picked(static_cast<size_t>(std::max(count, 0)));
    // The buffer is sized for a full selection, then cut to the number of indexes returned.
    picked.resize(static_cast<size_t>(view->GetSelection(count, picked.data())));
    const int caret = view->GetCurrent();
    bool placed = caret < 0;
    for (int index : picked) {
        // Inserts the caret in front of the first index not below it, without doubling it:
        // selection 1, 4 with caret 3 gives 1, 3, 4. This keeps the order if the view returns
        // ascending indexes. A negative caret counts as placed and is left out.
        if (!placed && index >= caret) {
            if (index != caret) selected_.push_back(caret);
            placed = true;
        }
        selected_.push_back(index);
    }
    // Reached when the caret lies beyond the selected indexes, or when nothing is selected.
    if (!placed) selected_.push_back(caret);
}

// Drops change nothing here; a new item order arrives as command 7 of OnItemCommand.
void CMonitorAlbumPanel::OnDropItems(CThumbView*, int, int, std::vector<int>*) {}

}  // namespace hubvane
