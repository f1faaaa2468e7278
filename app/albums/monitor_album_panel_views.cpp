// The monitor album panel's layouts and buttons: the multi-album list of the day albums, the media preview
// of an opened log, and the Delete, Monitor settings and PC buttons.
#include <algorithm>
#include <new>
#include <string>

#include "app/albums/monitor_album_panel.h"
#include "app/albums/panel_events.h"
#include "app/shell/albums/album_table_class.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/media_kind.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/user.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

namespace {

using namespace panel_events;
namespace gf = platform::glimfold;
namespace user = platform::user;

// Switches the panel between a single thumbnail view, a list with one strip per day album, and the
// preview of one log. Albums, rows and strips are numbered differently but run parallel: the day
// album at manager index i, from 2 up, is list row i - 1 and albumViews_[i - 2], so album 4 is row
// 3 and strip 2. A strip gets its reload command while its album is the manager's current one, so
// the methods here switch the current album, send the command and switch back. Activating a strip
// makes its album current, and the preview and navigation read from that current album.
constexpr int kDateGroup = 1, kFirstDay = 2;
constexpr unsigned kTextDeleteFixed = 0x3FD, kTextDeleteNothing = 0x3FF;

ButtonTable g_buttons =
    makeButtons({{"butn_MonitorSetting", onButton<&CMonitorAlbumPanel::OnMonitorSettingsButton>, 0},
                 {"butn_PC", onButton<&CMonitorAlbumPanel::OnPcButton>, 0},
                 {"butn_Delete", onButton<&CMonitorAlbumPanel::OnDeleteButton>, 0}});

// Has a handler from the start and gets askDelete back when the setter is given null, so
// OnDeleteButton calls it without a check; the two pointers below may be null and are tested
// before use.
int (*g_confirm)() = askDelete;
void (*g_settingsDialog)() = nullptr;
void (*g_menuTracking)(int) = nullptr;

}  // namespace

void CMonitorAlbumPanel::SetConfirmForTest(int (*confirm)()) {
    g_confirm = confirm ? confirm : askDelete;
}
void CMonitorAlbumPanel::SetMonitorSettingsDialog(void (*run)()) {
    g_settingsDialog = run;
}
void CMonitorAlbumPanel::SetMenuTracking(void (*start)(int)) {
    g_menuTracking = start;
}

void CMonitorAlbumPanel::BindButtons() {
    binding_.Bind(control_, g_buttons.bind, g_buttons.unbind, g_buttons.count, V(this));
}

// Safe to call repeatedly only in the sense that a second call keeps the first preview; the panel
// passes itself as the listener and so receives OnNavigate.
void CMonitorAlbumPanel::CreatePreview() {
    if (preview_) return;
    const MediaPreviewCreateParams params{findChild(control_, "cata_MediaPreview"), this};
    preview_ = CreateMediaPreview(&params);
}

// With `setControl` the list element itself is shown or hidden; without it only the strips are
// told. A refresh follows only when the list goes from hidden to shown, so showing a visible list
// again costs no reload.
void CMonitorAlbumPanel::ShowMultiAlbumView(bool show, bool setControl) {
    PixObj c = multiAlbumList_ ? multiAlbumList_ : findChild(control_, "cata_multialbum");
    bool becameVisible = false;
    if (setControl && c) {
        // The old visibility has to be read before the show call on the next line, which would
        // otherwise make the list look visible already.
        becameVisible = !Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) && show;
        Pix0Inter(c, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
    }
    for (CThumbView* v : albumViews_) v->SetShown(show ? v->IsVisible() : false);
    if (becameVisible) RefreshContents(true);
}

void CMonitorAlbumPanel::SetPreviewActive(bool on) {
    if (preview_) {
        preview_->Show(on);
        if (!on) preview_->Close();
    }
    // The framework reports no layout while the area was hidden: the preview measures it now.
    if (on && preview_)
        if (PixObj background = findChild(findChild(control_, "cata_MediaPreview"), "cata_Background"))
            preview_->OnControlEvent(background, gf::kEventMoved, 0);
    previewActive_ = on;
}

void CMonitorAlbumPanel::FillMultiAlbumView() {
    multiAlbumList_ = findChild(control_, "cata_multialbum");
    if (!multiAlbumList_ || !manager_) return;
    for (int i = kFirstDay; i < manager_->GetCount(); ++i) {
        CAlbumStore* a = manager_->GetAt(i);
        const std::u16string name = a ? readText([a](char16_t* b, int n) { return a->GetName(b, n); }) : u"";
        if (!name.empty()) AddMultiAlbumItem(name.c_str(), -1);
    }
}

// Inserts a row, its strip and its callback at a 1-based position. The manager must already hold
// the album at index position + 1, because the strip is loaded from there. The result is 0 only
// when there is no list.
int CMonitorAlbumPanel::AddMultiAlbumItem(const char16_t* name, int position) {
    if (!multiAlbumList_) return 0;
    const int n = static_cast<int>(Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_ROW_COUNT, 0, 0));
    // Zero, a negative number or a position past the end means append: with 3 rows, both -1 and 5
    // become 4.
    if (position <= 0 || position > n) position = n + 1;
    position = std::max(position, 1);
    if (!Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_INSERT_ROW, position, V(name))) return 1;
    auto* view = new (std::nothrow) CThumbView;
    if (!view) return 1;
    view->SetListener(this);
    view->EnableDragDrop(false, true);
    view->EnableRename(false);
    // Every row carries an "albm_item": the search starts at the new row.
    auto list = reinterpret_cast<PixObj>(
        Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_ROW_ITEM, position, 0));
    PixObj row =
        list ? reinterpret_cast<PixObj>(Pix0Inter(list, kPixGroupElement, kPixGetParent, 0, 0)) : nullptr;
    // Searching from the row finds this row's own "albm_item"; searching from the panel is the
    // fallback when the row has no parent element.
    view->Create(
        {row ? row : control_, "albm_item", u"CaptureThumb.lui", "view_ThumbImage", "view_ThumbName", 0});
    // Row 4 belongs at vector index 3; the clamp keeps the insertion inside the vector when it
    // holds fewer strips than the list has rows.
    const size_t at = std::min(static_cast<size_t>(position - 1), albumViews_.size());
    albumViews_.insert(albumViews_.begin() + static_cast<std::ptrdiff_t>(at), view);
    AlbumTableCallback callback{viewTrampoline, V(view)};
    Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_SET_ROW_CALLBACK, position, V(&callback));
    if (manager_) {
        // The strip is loaded with its own album current: row 1 uses manager index 2. The earlier
        // current album is put back afterwards, unless there was none to find.
        const int remembered = manager_->IndexOf(manager_->GetCurrent());
        manager_->SetCurrent(position + 1);
        view->Command(5, 0, 0);
        if (remembered >= 0) manager_->SetCurrent(remembered);
    }
    Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW, position, 1);
    return 1;
}

// Takes a manager index, not a row: 4 deletes strip 2 and row 3. Indexes 0 and 1 have no row and
// are ignored.
void CMonitorAlbumPanel::RemoveMultiAlbumItem(int albumIndex) {
    if (!multiAlbumList_ || albumIndex < kFirstDay) return;
    // The view lets go of the row's list before the row (and that list) is destroyed.
    const size_t k = static_cast<size_t>(albumIndex - kFirstDay);
    if (k < albumViews_.size()) {
        delete albumViews_[k];
        albumViews_.erase(albumViews_.begin() + static_cast<std::ptrdiff_t>(k));
    }
    Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REMOVE_ROW, albumIndex - 1, 0);
}

// Reloads every strip that has an album, checking the album first when `reload` is set. It does
// nothing while rows and day albums disagree in number, since the index arithmetic would then pair
// a strip with another day's album; 5 albums need exactly 3 rows.
void CMonitorAlbumPanel::RefreshMultiAlbumView(bool reload) {
    if (!manager_ || !multiAlbumMode_ || !multiAlbumList_) return;
    const int count = manager_->GetCount();
    if (Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_ROW_COUNT, 0, 0) != count - kFirstDay)
        return;
    const int remembered = manager_->IndexOf(manager_->GetCurrent());
    for (int i = count - 1; i >= kFirstDay; --i) {
        CAlbumStore* album = manager_->GetAt(i);
        const size_t k = static_cast<size_t>(i - kFirstDay);
        if (!album || k >= albumViews_.size()) continue;
        manager_->SetCurrent(i);
        if (reload) album->Validate();
        albumViews_[k]->Command(5, 0, 0);
        Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW, i - 1, 1);
    }
    if (remembered >= 0) manager_->SetCurrent(remembered);
}

// In multi-album mode the list's current row decides: row 1 is the first strip, and a row outside
// 1 to the number of strips gives null. Callers must therefore handle null in that mode too.
CThumbView* CMonitorAlbumPanel::GetActiveThumbView() const {
    if (!multiAlbumMode_) return view_;
    if (!multiAlbumList_) return nullptr;
    const PixValue row = Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_CURRENT_ROW, 0, 0);
    return row >= 1 && row <= static_cast<PixValue>(albumViews_.size())
               ? albumViews_[static_cast<size_t>(row - 1)]
               : nullptr;
}

// Keeps the highlight in one place. A null sender clears the tree and all views; the tree as
// sender clears only the views. A day strip also moves the manager and the list: the second strip
// gives k = 2, row 2 and album index 3, after which the log count is updated for the new album.
void CMonitorAlbumPanel::OnViewActivated(IThumbActivation* sender) {
    treeHasFocus_ = tree_ && sender == tree_;
    if (!sender || sender == tree_) {
        if (!sender && tree_) tree_->SetFocus(0);
        if (view_) view_->SetActive(false);
        for (CThumbView* v : albumViews_) v->SetActive(false);
        return;
    }
    if (tree_) tree_->SetFocus(0);
    if (sender == view_) {
        for (CThumbView* v : albumViews_) v->SetActive(false);
        return;
    }
    const auto it = std::find(albumViews_.begin(), albumViews_.end(), sender);
    if (it == albumViews_.end() || !multiAlbumMode_ || !multiAlbumList_ || !manager_) return;
    const int k = static_cast<int>(it - albumViews_.begin()) + 1;
    for (CThumbView* v : albumViews_)
        if (v != *it) v->SetActive(false);
    manager_->SetCurrent(k + 1);
    Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_SET_CURRENT_ROW, k, 0);
    UpdateLogCount();
}

// Reads path and description from the current album and fails if a non-empty path cannot be read.
// previewIndex_ changes only after the preview was opened, so a refused item leaves it at the
// previous one.
bool CMonitorAlbumPanel::openPreview(int index, int position) {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    if (!preview_ || !current) return false;
    const std::u16string path =
        readText([&](char16_t* b, int n) { return current->GetFilePath(index, b, n); });
    if (!path.empty() && !IsReadableFile(path.c_str())) return false;
    const std::u16string date =
        readText([&](char16_t* b, int n) { return current->GetDescription(index, b, n); });
    waitCursor(true);
    preview_->Open(date.c_str(), path.c_str(), GetMediaKind(path.c_str()), position, false);
    waitCursor(false);
    previewIndex_ = index;
    return true;
}

void CMonitorAlbumPanel::OpenItem(int index) {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    if (!preview_ || !current) return;
    const int count = current->GetItemCount();
    if (index < 0 || index >= count) return;
    // Tells the preview where the item stands: 0 for a lone item, 1 for the first, 5 for the last
    // and 3 in between. Of four items, index 0 gives 1, indexes 1 and 2 give 3, and index 3 gives
    // 5.
    const int position = count == 1 ? 0 : index == 0 ? 1 : index == count - 1 ? 5 : 3;
    // Opening comes before the layout change, so an unreadable log leaves the thumbnails on
    // screen.
    if (!openPreview(index, position)) return;
    ShowThumbView(false, true);
    ShowMultiAlbumView(false, true);
    SetPreviewActive(true);
    if (PixObj del = findChild(control_, "butn_Delete")) Pix0Inter(del, kPixGroupElement, kPixEnable, 0, 0);
}

// Stops at both ends instead of wrapping: previous at index 0 just selects that item again and
// reopens nothing. The thumbnail selection follows the preview, although the thumbnails are hidden
// meanwhile.
void CMonitorAlbumPanel::OnNavigate(CMediaPreview*, int direction) {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    if (!current) return;
    const int count = current->GetItemCount();
    int index = previewIndex_;
    if (direction == kNavigatePrevious && index > 0) --index;
    if (direction == kNavigateNext && index < count - 1) ++index;
    if (CThumbView* v = GetActiveThumbView()) {
        v->SelectOnly(index);
        v->SetCurrent(index);
    }
    if (index != previewIndex_) openPreview(index, index == 0 ? 1 : index == count - 1 ? 5 : 3);
}

// The tree's focus decides whether a whole day or the selected logs are meant. Everything that
// rules a deletion out is checked before the question, so the user is not asked in vain; manager
// indexes 0 and 1 cannot be deleted.
void CMonitorAlbumPanel::OnDeleteButton() {
    CAlbumStore* current = manager_ ? manager_->GetCurrent() : nullptr;
    if (treeHasFocus_) {
        if (!current || manager_->IndexOf(current) < kFirstDay) {
            Message(kTextDeleteFixed);
            return;
        }
    } else if (!GetActiveThumbView() || selected_.empty()) {
        Message(kTextDeleteNothing);
        return;
    }
    if (g_confirm() != 1) return;
    if (treeHasFocus_) {
        if (tree_) tree_->DeleteSelected();
    } else if (CThumbView* v = GetActiveThumbView()) {
        v->ForEachSelected();
    }
}

void CMonitorAlbumPanel::OnMonitorSettingsButton() {
    // The dialog runs modally; its result is not looked at.
    if (g_settingsDialog) g_settingsDialog();
}

void CMonitorAlbumPanel::OnPcButton() {
    if (g_menuTracking) g_menuTracking(1);
}

}  // namespace hubvane
