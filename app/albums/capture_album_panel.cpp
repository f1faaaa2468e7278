// The capture mode's album panel: its manager, album tree, layouts and buttons.
#include "app/albums/capture_album_panel.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "app/albums/panel_events.h"
#include "app/shell/albums/album_table_class.h"
#include "app/shell/albums/slideshow_player.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/media_kind.h"
#include "app/shell/windows/skin_message.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/files.h"
#include "platform/win32/memory.h"
#include "platform/win32/time.h"

using namespace platform::glimfold;

namespace hubvane {

namespace gf = platform::glimfold;
namespace user = platform::user;
using platform::pixcore::Pix0Inter;

namespace {

using namespace panel_events;

// Runs the capture mode's album panel: a tree of albums beside a single thumbnail view, a table
// with one view per user album, or a preview. Create builds the controls, and Activate then makes
// the manager and fills table and tree from it. The manager's current album is the shared state
// behind nearly everything: views fetch their items from it through GetItem, so code that fills
// another album's view switches the current album and puts it back. multiAlbumShown_ and
// previewShown_ record the layout, and selection_ holds the indexes the buttons act on.
void (*g_message)(unsigned) = showMessage;
void (*g_handOver)(const char*, const std::vector<std::u16string>&) = nullptr;
// While this is null the slide show button checks for a picture and then does nothing more.
CCaptureAlbumPanel::SlideShowStartRunner g_slideShowStart = nullptr;

// Ties each button's skin name to a member function; Create binds the table with the panel as
// context.
ButtonTable g_buttons = makeButtons({{"butn_SlideShow", onButton<&CCaptureAlbumPanel::OnSlideShowButton>, 0},
                                     {"butn_Email", onButton<&CCaptureAlbumPanel::SendAlbumItemsByMail>, 0},
                                     {"butn_Print", onButton<&CCaptureAlbumPanel::OnPrintButton>, 0},
                                     {"butn_PC", onButton<&CCaptureAlbumPanel::OnPcButton>, 0},
                                     {"butn_NewFolder", onButton<&CCaptureAlbumPanel::OnNewAlbumButton>, 0},
                                     {"butn_Delete", onButton<&CCaptureAlbumPanel::OnDeleteButton>, 0},
                                     {"butn_Rotate", onButton<&CCaptureAlbumPanel::OnRotateButton>, 0}});

// A debug line with the tick count, which the program's scripts wait for.
void trace(const char* what) {
    char line[64];
    // A text too long for the buffer is cut short by snprintf and stays terminated.
    std::snprintf(line, sizeof line, "%s at %u ms\n", what,
                  static_cast<unsigned>(platform::win32::GetTickCount()));
    platform::win32::OutputDebugStringA(line);
}

std::u16string albumName(CAlbumStore* a) {
    return a ? readText([a](char16_t* b, int n) { return a->GetName(b, n); }) : std::u16string();
}

}  // namespace

// Null puts the normal message back.
void CCaptureAlbumPanel::SetMessageForTest(void (*show)(unsigned)) {
    g_message = show ? show : showMessage;
}

void CCaptureAlbumPanel::SetHandOverForTest(void (*handOver)(const char*,
                                                             const std::vector<std::u16string>&)) {
    g_handOver = handOver;
}

void CCaptureAlbumPanel::Message(unsigned id) {
    g_message(id);
}

CCaptureAlbumPanel::CCaptureAlbumPanel() : CSkinControl(nullptr) {}

// Tears down users before what they use: tree nodes carry pointers to the manager's albums and the
// views fetch items through this panel, so both go before the manager.
CCaptureAlbumPanel::~CCaptureAlbumPanel() {
    // The window handle is taken before the player is deleted, because the window is destroyed
    // only after its link to the player has been cut.
    if (slideShow_) {
        // A running show ends with the panel; its window no longer reaches the player.
        HWND w = slideShow_->GetHwnd();
        if (user::IsWindow(w)) user::SetWindowLongPtrW(w, user::GWLP_USERDATA, 0);
        delete slideShow_;
        slideShow_ = nullptr;
        if (user::IsWindow(w)) user::DestroyWindow(w);
    }
    releaseClipboard();
    if (tree_) tree_->Destroy();
    tree_ = nullptr;
    if (preview_) preview_->Destroy();
    preview_ = nullptr;
    delete thumbView_;
    thumbView_ = nullptr;
    for (CThumbView* v : albumViews_) delete v;
    albumViews_.clear();
    delete manager_;
    manager_ = nullptr;
    binding_.Unbind();
}

// Once called, even with null folders, the program's default folders are no longer used. Activate
// reads the folders, so a later change takes effect at the next activation.
void CCaptureAlbumPanel::SetFolders(const char16_t* albumFolder, const char16_t* mediaFolder) {
    albumFolder_ = albumFolder ? albumFolder : u"";
    mediaFolder_ = mediaFolder ? mediaFolder : u"";
    foldersSet_ = true;
}

std::u16string CCaptureAlbumPanel::albumFolder() {
    return foldersSet_ ? albumFolder_ : std::u16string(GetDefaultMediaFolder());
}
std::u16string CCaptureAlbumPanel::mediaFolder() {
    return foldersSet_ ? mediaFolder_ : std::u16string(GetMediaFolder());
}

// Builds the controls but no albums; the methods below cope with a null manager until Activate has
// run. Both the preview and the multi-album table start hidden.
bool CCaptureAlbumPanel::Create() {
    if (!CSkinControl::Create()) return false;
    binding_.Bind(control_, g_buttons.bind, g_buttons.unbind, g_buttons.count, V(this));
    thumbView_ = new (std::nothrow) CThumbView;
    if (!thumbView_) return false;
    thumbView_->SetListener(this);
    thumbView_->Create(
        {control_, "abm_Capture", u"CaptureThumb.lui", "view_ThumbImage", "view_ThumbName", 0});
    // The panel's own preview area: the monitor panel's skin has one of the same name.
    const MediaPreviewCreateParams preview{findChild(control_, "cata_MediaPreview"), this};
    preview_ = CreateMediaPreview(&preview);
    totalControl_ = findChild(control_, "view_totalamount");
    SetPreviewActive(false);
    ShowMultiAlbumView(false, true);
    return true;
}

int CCaptureAlbumPanel::Activate() {
    // The old manager must be gone before the new one is made: its destructor writes the user
    // album list to the settings, and the new one reads that list.
    delete manager_;
    manager_ = nullptr;
    waitCursor(true);
    const std::u16string albums = albumFolder(), media = mediaFolder();
    manager_ = new (std::nothrow) CCaptureAlbumManager(albums.c_str(), media.c_str(), u"ABM");
    waitCursor(false);
    if (!manager_) return 0;
    if (CThumbView* v = GetActiveView()) v->Command(5, 0, 0);
    FillMultiAlbumView();
    // Tree nodes hold album pointers, so the tree is rebuilt for the new manager's albums.
    BuildAlbumTree();
    RefreshContents();
    Show(true);
    return 1;
}

// Passes false for apply, so the layout controls keep their own visibility and only the views
// learn whether they are on screen.
int CCaptureAlbumPanel::Show(bool show) {
    CSkinControl::Show(show);
    if (!multiAlbumShown_)
        ShowThumbView(show, false);
    else
        ShowMultiAlbumView(show, false);
    if (tree_) tree_->SetDropEnabled(show ? 1 : 0);
    return 1;
}

// With apply the skin control itself is shown or hidden; without it only the view is told. The
// content is refreshed just when the control goes from hidden to shown.
void CCaptureAlbumPanel::ShowThumbView(bool show, bool apply) {
    if (!thumbView_) return;
    bool appeared = false;
    if (apply) {
        PixObj c = findChild(control_, "abm_Capture");
        // Visibility has to be read before the next call changes it.
        appeared = c && !Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) && show;
        if (c) Pix0Inter(c, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
    }
    thumbView_->SetShown(show);
    if (appeared) RefreshContents();
}

void CCaptureAlbumPanel::ShowMultiAlbumView(bool show, bool apply) {
    PixObj c = findChild(control_, "cata_multialbum");
    bool appeared = false;
    if (apply && c) {
        appeared = !Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) && show;
        Pix0Inter(c, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
    }
    // When showing, each view is shown only if its row is visible at the moment; when hiding, they
    // are all switched off.
    for (CThumbView* v : albumViews_) v->SetShown(show ? v->IsVisible() : false);
    // RefreshContents goes by multiAlbumShown_, so a caller sets that flag before showing the
    // table.
    if (appeared) RefreshContents();
}

// Turning the preview off also closes the file it has open and forgets the remembered path and
// position.
void CCaptureAlbumPanel::SetPreviewActive(bool on) {
    if (preview_) {
        preview_->Show(on);
        if (!on) preview_->Close();
    }
    if (on) {
        // The framework reports no layout while the area was hidden: the preview measures it now.
        if (PixObj background = findChild(findChild(control_, "cata_MediaPreview"), "cata_Background"))
            if (preview_) preview_->OnControlEvent(background, gf::kEventMoved, 0);
    } else {
        previewPath_.clear();
        previewPosition_ = -1;
    }
    previewShown_ = on;
}

// In the multi-album layout the active view is that of the table's current row. Rows count from 1,
// so row 1 is albumViews_[0]; a row outside the views gives null.
CThumbView* CCaptureAlbumPanel::GetActiveView() {
    if (!multiAlbumShown_) return thumbView_;
    if (!multiAlbumList_) return nullptr;
    const PixValue s = Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_CURRENT_ROW, 0, 0);
    return s >= 1 && s <= static_cast<PixValue>(albumViews_.size()) ? albumViews_[static_cast<size_t>(s - 1)]
                                                                    : nullptr;
}

void CCaptureAlbumPanel::FillMultiAlbumView() {
    multiAlbumList_ = findChild(control_, "cata_multialbum");
    if (!multiAlbumList_ || !manager_) return;
    // The built-in entries get no row, and neither does an album without a name.
    for (int i = CCaptureAlbumManager::kBuiltInCount; i < manager_->GetCount(); ++i) {
        const std::u16string name = albumName(manager_->GetAt(i));
        if (!name.empty()) AddMultiAlbumItem(name.c_str(), -1);
    }
}

// Adds a table row with its own thumbnail view and fills it. Returns 0 only when there is no
// table; an insertion that fails still gives 1.
int CCaptureAlbumPanel::AddMultiAlbumItem(const char16_t* name, int position) {
    if (!multiAlbumList_) return 0;
    const int n = static_cast<int>(Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_ROW_COUNT, 0, 0));
    // Anything outside the existing rows means the end. With three rows, positions -1, 0 and 9
    // become 4, while 2 stays 2 and pushes the old second row down.
    if (position <= 0 || position > n) position = n + 1;
    position = std::max(position, 1);
    if (!Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_INSERT_ROW, position, V(name))) return 1;
    auto* view = new (std::nothrow) CThumbView;
    if (!view) return 1;
    view->SetListener(this);
    // The row's own list: every row carries an "albm_item", so the search starts at the new row.
    auto list = reinterpret_cast<PixObj>(
        Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_ROW_ITEM, position, 0));
    PixObj row =
        list ? reinterpret_cast<PixObj>(Pix0Inter(list, kPixGroupElement, kPixGetParent, 0, 0)) : nullptr;
    view->Create(
        {row ? row : control_, "albm_item", u"CaptureThumb.lui", "view_ThumbImage", "view_ThumbName", 0});
    const size_t at = std::min(static_cast<size_t>(position - 1), albumViews_.size());
    // The view goes in at position - 1 so that view k keeps matching row k + 1.
    albumViews_.insert(albumViews_.begin() + static_cast<std::ptrdiff_t>(at), view);
    AlbumTableCallback callback{viewTrampoline, V(view)};
    Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_SET_ROW_CALLBACK, position, V(&callback));
    if (manager_) {
        // The new view reads the current album while it fills, so the row's album is made current
        // for that time: row 1 shows album 4. The former one is restored at once.
        const int remembered = manager_->IndexOf(manager_->GetCurrent());
        manager_->SetCurrent(position + 3);
        view->Command(5, 0, 0);
        manager_->SetCurrent(remembered);
    }
    Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW, position, 1);
    return 1;
}

bool CCaptureAlbumPanel::BuildAlbumTree() {
    if (!manager_) return false;
    if (tree_) tree_->Destroy();
    tree_ = nullptr;
    // The old node went with the old tree. With null here the first four entries are placed at the
    // top level.
    folderNode_ = nullptr;
    PixObj panel = findChild(control_, "cata_TreePanel");
    AlbumTreeCreateParams params{0, panel, 1, this};
    tree_ = CAlbumTree::Create(&params);
    if (!tree_) return false;
    CAlbumTreeNode* previous = nullptr;
    for (int i = 0; i < manager_->GetCount(); ++i) {
        CAlbumStore* album = manager_->GetAt(i);
        AlbumTreeNodeSpec spec{};
        // Only user albums may be renamed or take drops; the built-in entries are protected.
        spec.kind = i >= CCaptureAlbumManager::kBuiltInCount && !album->IsBuiltIn()
                        ? kTreeKindRenamable | kTreeKindDropTarget
                        : kTreeKindProtected;
        if (i == 3) spec.kind |= kTreeKindGroup;
        spec.selected = i == 0;
        const std::u16string name = albumName(album);
        name.copy(spec.text, 259);
        spec.data = album;
        // folderNode_ is null until entry 3 has been inserted, so entries 0 to 3 become top-level
        // nodes, each after the last, and the user albums from 4 on go beneath the folder node.
        spec.parent = folderNode_;
        spec.insertAfter = folderNode_ ? nullptr : previous;
        CAlbumTreeNode* node = tree_->InsertNode(&spec);
        if (node) previous = node;
        if (i == 3) folderNode_ = node;
    }
    // The framework lays the panel out before the tree exists: measure now.
    tree_->OnPanelEvent(panel, gf::kEventMoved, 0);
    return true;
}

// False for a null album, for the four built-in entries and for an album the manager doesn't know.
bool CCaptureAlbumPanel::IsUserAlbum(CAlbumStore* album) {
    return manager_ && album && manager_->IndexOf(album) >= CCaptureAlbumManager::kBuiltInCount;
}

void CCaptureAlbumPanel::UpdateTotals() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (!cur || !totalControl_) return;
    const int n = cur->GetItemCount();
    const std::u16string text = platform::base::toUtf16(std::to_string(n));
    Pix0Inter(totalControl_, kPixGroupText, kTextSet, 0, V(text.c_str()));
    // The singular text serves both 0 and 1 items.
    if (PixObj captions = findChild(control_, "view_captions"))
        if (const char16_t* t = LoadResString(n <= 1 ? kTextOneCaption : kTextCaptions))
            Pix0Inter(captions, kPixGroupText, kTextSet, 0, V(t));
}

// Files can change outside the program, so the album is validated before its view reads the items
// again.
void CCaptureAlbumPanel::RefreshContents() {
    if (!manager_) return;
    if (multiAlbumShown_) {
        RefreshMultiAlbums();
    } else {
        if (CAlbumStore* cur = manager_->GetCurrent()) cur->Validate();
        if (thumbView_) thumbView_->Command(5, 0, 0);
    }
    UpdateTotals();
}

void CCaptureAlbumPanel::RefreshMultiAlbums() {
    if (!manager_ || !multiAlbumShown_ || !multiAlbumList_) return;
    const int remembered = manager_->IndexOf(manager_->GetCurrent());
    const int count = manager_->GetCount();
    // Rows and user albums must match one to one, or row i - 3 would belong to another album.
    // During a partial change the refresh is left out.
    if (Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_ROW_COUNT, 0, 0) !=
        count - CCaptureAlbumManager::kBuiltInCount)
        return;
    for (int i = count - 1; i >= CCaptureAlbumManager::kBuiltInCount; --i) {
        // Made current so that the view's reload below reads this album and not the one the user
        // is on.
        manager_->SetCurrent(i);
        CAlbumStore* a = manager_->GetAt(i);
        // The album is written only when validating it reported a change.
        if (a->Validate()) a->Save();
        const size_t k = static_cast<size_t>(i - CCaptureAlbumManager::kBuiltInCount);
        if (k < albumViews_.size()) albumViews_[k]->Command(5, 0, 0);
        Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW, i - 3, 1);
    }
    manager_->SetCurrent(remembered);
}

// Unreadable files are left out, so selectedPaths_ can be shorter than selection_ and the two must
// not be paired by index.
void CCaptureAlbumPanel::CollectSelectedPaths() {
    selectedPaths_.clear();
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (selection_.empty() || !cur) return;
    for (int index : selection_) {
        std::u16string path = readText([&](char16_t* b, int n) { return cur->GetFilePath(index, b, n); });
        if (!path.empty() && IsReadableFile(path.c_str())) selectedPaths_.push_back(path);
    }
}

// The reference is to a member that the next collection overwrites; copy it to keep it.
const std::vector<std::u16string>& CCaptureAlbumPanel::GetSelectedItems() {
    CollectSelectedPaths();
    return selectedPaths_;
}

// Gives the focus to one source and takes it from the others; a null source takes it from all of
// them. A view of the multi-album table also makes its album and row current, so that the buttons
// act on it.
void CCaptureAlbumPanel::OnViewActivated(IThumbActivation* source) {
    // Both pointers are converted to the interface first, so that they can be compared with
    // source.
    IThumbActivation* tree = tree_;
    IThumbActivation* single = thumbView_;
    treeHasFocus_ = source && source == tree;
    auto others = [&](IThumbActivation* keep) {
        for (CThumbView* v : albumViews_)
            if (static_cast<IThumbActivation*>(v) != keep) v->SetActive(false);
    };
    if (!source) {
        if (tree_) tree_->SetFocus(0);
        if (thumbView_) thumbView_->SetActive(false);
        others(nullptr);
    } else if (source == tree) {
        if (thumbView_) thumbView_->SetActive(false);
        others(nullptr);
    } else if (source == single) {
        if (tree_) tree_->SetFocus(0);
        others(nullptr);
    } else {
        if (tree_) tree_->SetFocus(0);
        if (!multiAlbumShown_) return;
        others(source);
        for (size_t k = 0; k < albumViews_.size(); ++k)
            if (static_cast<IThumbActivation*>(albumViews_[k]) == source) {
                if (manager_) manager_->SetCurrent(static_cast<int>(k) + CCaptureAlbumManager::kBuiltInCount);
                if (multiAlbumList_)
                    Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_SET_CURRENT_ROW,
                              static_cast<PixValue>(k) + 1, 0);
                UpdateTotals();
                break;
            }
    }
}

// Switches album and layout together. Index 3 leads to the multi-album table and the others to the
// single view.
void CCaptureAlbumPanel::OnNodeSelected(CAlbumTreeNode* node) {
    if (!tree_ || !node || !manager_) return;
    // Read before the next line clears it, as the branches below need to know whether the preview
    // covered the layout.
    const bool previewWasShown = previewShown_;
    SetPreviewActive(false);
    auto* album = static_cast<CAlbumStore*>(node->GetData());
    const int idx = manager_->IndexOf(album);
    CAlbumStore* previous = manager_->GetCurrent();
    manager_->SetCurrent(idx);
    const bool changed = album != previous;
    if (changed && idx != 3 && thumbView_) thumbView_->Command(5, 0, 0);
    if (idx == 3) {
        // The table is already on screen, so only the totals change. After a preview it was hidden
        // and has to be shown again.
        if (!previewWasShown && multiAlbumShown_) {
            UpdateTotals();
        } else {
            multiAlbumShown_ = true;
            ShowMultiAlbumView(true, true);
            ShowThumbView(false, true);
        }
    } else if (!previewWasShown && !multiAlbumShown_) {
        if (changed) RefreshContents();
    } else {
        // The flag comes first because showing the view can refresh the contents, and the refresh
        // goes by it.
        multiAlbumShown_ = false;
        ShowMultiAlbumView(false, true);
        ShowThumbView(true, true);
    }
    // Opening the preview disabled the delete button; leaving it enables the button again.
    if (PixObj del = findChild(control_, "butn_Delete")) Pix0Inter(del, kPixGroupElement, kPixEnable, 1, 0);
}

void CCaptureAlbumPanel::OnNodeRenamed(CAlbumTreeNode* node) {
    if (!node || !manager_) return;
    char16_t text[260];
    node->GetText(text);
    auto* album = static_cast<CAlbumStore*>(node->GetData());
    // An empty name is ignored and the album keeps the one it had.
    if (!*text || !album) return;
    album->SetName(text);
    const int p = manager_->IndexOf(album);
    // Only user albums have a table row, so album 4 renames row 1.
    if (multiAlbumList_ && p >= CCaptureAlbumManager::kBuiltInCount)
        Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_SET_ROW_TITLE, p - 3, V(text));
    manager_->WriteUserAlbums();
}

// Deletes an album with its store, file, view and row. Returns 0 when the node's album isn't in
// the manager.
int CCaptureAlbumPanel::OnNodeDeleted(CAlbumTreeNode* node) {
    if (!tree_ || !node || !manager_) return 0;
    auto* album = static_cast<CAlbumStore*>(node->GetData());
    const int idx = manager_->IndexOf(album);
    if (idx < 0) return 0;
    manager_->RemoveAt(idx);
    char16_t path[260] = {};
    // The path is copied out now, because it is needed after the store is gone.
    album->GetPath(path, 260);
    album->Unload();
    // The clipboard would otherwise keep a pointer to a deleted store. With null a pending cut can
    // no longer remove items from it.
    if (clipboardSource_ == album) clipboardSource_ = nullptr;
    manager_->DeleteStore(album);
    if (*path && IsReadableFile(path)) platform::win32::DeleteFileW(path);
    const int k = idx - CCaptureAlbumManager::kBuiltInCount;
    if (multiAlbumList_ && k >= 0 && static_cast<size_t>(k) < albumViews_.size()) {
        // View and row go together, so the views behind them move up and still match their rows.
        delete albumViews_[static_cast<size_t>(k)];
        albumViews_.erase(albumViews_.begin() + k);
        Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REMOVE_ROW, idx - 3, 0);
    }
    manager_->WriteUserAlbums();
    return 1;
}

int CCaptureAlbumPanel::GetItemCount() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    return cur ? cur->GetItemCount() : 0;
}

// Fills a record for a view from the current album. The name and path are new arrays that pass to
// the record's owner, and they exist even when the text is empty.
bool CCaptureAlbumPanel::GetItem(int index, ThumbItemRecord* record) {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (!cur || !record) return false;
    *record = ThumbItemRecord{};
    auto dup = [](const std::u16string& s) {
        auto* p = new char16_t[s.size() + 1];
        s.copy(p, s.size());
        p[s.size()] = 0;
        return p;
    };
    record->name = dup(readText([&](char16_t* b, int n) { return cur->GetDescription(index, b, n); }));
    record->path = dup(readText([&](char16_t* b, int n) { return cur->GetFilePath(index, b, n); }));
    record->kind = 0;
    if (ItemFileInfo* info = cur->GetFileInfo(index)) {
        // An item with both bits set counts as a clip.
        if (info->dwMediaKind & kCapturedClip)
            record->kind = static_cast<int32_t>(kCapturedClip);
        else if (info->dwMediaKind & kCapturedPicture)
            record->kind = static_cast<int32_t>(kCapturedPicture);
        delete info;
    }
    record->thumbnail = cur->GetThumbnail(index);
    return true;
}

// Matches what dropOnto does afterwards: 2 for a user album, whose items leave it, and 1 for a
// built-in one, whose items stay.
uint32_t CCaptureAlbumPanel::GetDragEffects() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (!cur) return 3;
    return IsUserAlbum(cur) ? 2 : 1;
}

// An item with a path but no readable file is refused, and the remembered index stays as it was.
// An item without a path is still opened with its description.
bool CCaptureAlbumPanel::openPreview(CMediaPreview* preview, int index, int position, bool playClips) {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (!cur || !preview) return false;
    const std::u16string path = readText([&](char16_t* b, int n) { return cur->GetFilePath(index, b, n); });
    if (!path.empty() && !IsReadableFile(path.c_str())) return false;
    const std::u16string description =
        readText([&](char16_t* b, int n) { return cur->GetDescription(index, b, n); });
    waitCursor(true);
    preview->SetPlayClips(playClips);
    preview->Open(description.c_str(), path.c_str(), GetMediaKind(path.c_str()), position, false);
    previewPath_ = path;
    previewPosition_ = position;
    waitCursor(false);
    previewIndex_ = index;
    return true;
}

// Codes 0 and 1 rebuild selection_ from the active view; code 2 opens the preview, for the last
// item when a is 1 and otherwise for item b.
void CCaptureAlbumPanel::OnItemNotify(int code, int a, int b) {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (code == 0 || code == 1) {
        // Cleared before the checks, so an empty album or a negative index leaves nothing
        // selected.
        selection_.clear();
        if (!cur || cur->GetItemCount() <= 0 || a < 0) return;
        CThumbView* v = GetActiveView();
        if (!v) return;
        const int current = v->GetCurrent();
        const int n = v->GetSelection(0, nullptr);
        std::vector<int> sel(static_cast<size_t>(std::max(n, 0)));
        const int m = n > 0 ? v->GetSelection(n, sel.data()) : 0;
        // The view's current item joins the selection even if it isn't marked, in ascending place
        // and just once. Current 3 with 1, 4 gives 1, 3, 4, and so does current 3 with 1, 3, 4. A
        // negative current has nothing to place.
        bool placed = current < 0;
        for (int i = 0; i < m; ++i) {
            const int s = sel[static_cast<size_t>(i)];
            if (!placed && s >= current) {
                selection_.push_back(current);
                placed = true;
            }
            if (s != current) selection_.push_back(s);
        }
        // The current item lies behind all the marked ones, or none are marked.
        if (!placed) selection_.push_back(current);
        return;
    }
    if (code != 2 || !cur) return;
    const int count = cur->GetItemCount();
    const int index = a == 1 ? count - 1 : b;
    if (index < 0 || index >= count) return;
    // Tells the preview where the item stands: 0 alone, 1 first, 5 last, 3 in between.
    int position = 3;
    if (index == 0)
        position = count == 1 ? 0 : 1;
    else if (index == count - 1)
        position = 5;
    if (!openPreview(preview_, index, position, !(a == 1 && !previewShown_))) return;
    // With a at 1 the last item is only loaded into the preview and the layout stays as it is.
    if (a == 1) return;
    if (!previewShown_) {
        ShowThumbView(false, true);
        ShowMultiAlbumView(false, true);
        SetPreviewActive(true);
    }
    // Deletion stays disabled until a tree node is selected again.
    if (PixObj del = findChild(control_, "butn_Delete")) Pix0Inter(del, kPixGroupElement, kPixEnable, 0, 0);
}

void CCaptureAlbumPanel::OnNavigate(CMediaPreview* preview, int direction) {
    navigate(preview, direction);
}

// Direction 2 steps back and 4 forward, stopping at the ends without wrapping. The view's
// selection follows, so the buttons act on the item in the preview.
int CCaptureAlbumPanel::navigate(CMediaPreview* preview, int direction) {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (!cur) return 0;
    const int count = cur->GetItemCount();
    int index = previewIndex_;
    if (direction == 2 && index > 0) --index;
    if (direction == 4 && index < count - 1) ++index;
    if (CThumbView* v = GetActiveView()) {
        v->SelectOnly(index);
        v->SetCurrent(index);
    }
    // At an end the index is unchanged and the open item is left alone. A step that did move
    // implies at least two items, so the position for a single item isn't needed here.
    if (index != previewIndex_)
        openPreview(preview, index, index == 0 ? 1 : index == count - 1 ? 5 : 3, true);
    return 0;
}

// One picture in the selection is enough to start, and the show then gets the whole selection,
// clips included.
void CCaptureAlbumPanel::OnSlideShowButton() {
    CollectSelectedPaths();
    const bool picture = std::any_of(
        selectedPaths_.begin(), selectedPaths_.end(),
        [](const std::u16string& p) { return (GetMediaKind(p.c_str()) & kCapturedPicture) != 0; });
    if (!picture) {
        g_message(kTextNoPicture);
        return;
    }
    int intervalMs = 0, loop = 0;
    // A running show blocks a second one, and any answer but 1 from the runner cancels. The runner
    // fills in the interval and the loop setting.
    if (slideShow_ || !g_slideShowStart || g_slideShowStart(nullptr, intervalMs, loop) != 1) return;
    HWND main = AppContext::GetMainHwnd();
    // The player is given a pointer to this list. It needs its own copy because selectedPaths_ is
    // rewritten at every collection.
    slideShowItems_ = selectedPaths_;
    slideShow_ = new (std::nothrow) CSlideShowPlayer;
    if (!slideShow_) return;
    slideShow_->SetOwner(OnSlideShowClosed, this);
    if (!slideShow_->ShowFullScreen(&slideShowItems_, static_cast<DWORD>(intervalMs), 1, loop)) {
        delete slideShow_;
        slideShow_ = nullptr;
        if (main) user::ShowWindow(main, user::SW_SHOW);
        return;
    }
    // The main window is hidden only once the show is up; OnSlideShowClosed brings it back.
    if (main) user::ShowWindow(main, user::SW_HIDE);
    slideShow_->Play();
    trace(("slide show of " + std::to_string(slideShowItems_.size()) + " items started").c_str());
}

// The player's callback, with the panel as context. Other events are ignored; on closing, the
// player is deleted and the pointer cleared, so the button can start another show.
int CCaptureAlbumPanel::OnSlideShowClosed(int code, void* context) {
    auto* panel = static_cast<CCaptureAlbumPanel*>(context);
    if (code != SLIDESHOW_EVENT_CLOSED || !panel) return 1;
    if (HWND main = AppContext::GetMainHwnd()) user::ShowWindow(main, user::SW_SHOW);
    delete panel->slideShow_;
    panel->slideShow_ = nullptr;
    trace("slide show closed");
    return 1;
}

void CCaptureAlbumPanel::SetSlideShowStartRunner(SlideShowStartRunner run) {
    g_slideShowStart = run;
}

// The main window does the printing, and gets the paths from the source registered at the end.
void CCaptureAlbumPanel::OnPrintButton() {
    if (CMainWindow* w = AppContext::GetMainWindow())
        w->OnPrintEvent(nullptr, platform::glimfold::kEventMenuChosen, 0);
}

void CCaptureAlbumPanel::OnPcButton() {
    if (CMainWindow* w = AppContext::GetMainWindow()) w->StartMenuTracking(1);
}

namespace {
CSkinControl* makeCapturePanel() {
    return new (std::nothrow) CCaptureAlbumPanel;
}

// What the main window prints: the capture panel's selection.
std::vector<std::u16string> selectedCaptureItems() {
    CMainWindow* w = AppContext::GetMainWindow();
    // Panel 0 may be missing or of another type; the cast then gives null and the list is empty.
    auto* panel = w ? dynamic_cast<CCaptureAlbumPanel*>(w->GetPanel(0)) : nullptr;
    return panel ? panel->GetSelectedItems() : std::vector<std::u16string>();
}
}  // namespace

// Hooks the panel into the main window: the factory for mode 0 and the source of its selected
// items.
void RegisterCaptureAlbumPanel() {
    SetModePanelFactory(0, makeCapturePanel);
    CMainWindow::SetSelectedItemsSource(selectedCaptureItems);
}

}  // namespace hubvane
