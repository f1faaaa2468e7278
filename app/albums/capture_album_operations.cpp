// What the user does to the capture albums' items and albums: the panel clipboard, delete, rename,
// reorder, drops onto other albums' views and the tree, rotate, new album.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/albums/capture_album_panel.h"
#include "app/albums/item_thumbnails.h"
#include "app/albums/panel_events.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/media_kind.h"
#include "app/shell/util/packed_picture.h"
#include "app/shell/windows/skin_message.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

using namespace platform::glimfold;

namespace hubvane {

namespace win32 = platform::win32;
namespace user = platform::user;
using platform::pixcore::Pix0Inter;

namespace {

using namespace panel_events;

// Carries out the edits on the current album and keeps three things in step: the album store, its
// saved file and the thumbnail views. The panel clipboard holds transfer records paired with file
// paths; a cut removes nothing until a paste into another album succeeds. Drops share dropOnto,
// which copies records into the target and then removes the items from a user album. Rotation
// replaces the picture file through a temporary and then updates the thumbnail. Album index, table
// row and view position differ by fixed offsets: album 4 is row 1 and albumViews_[0].
int (*g_confirm)() = askDelete;
// Values 1 to 4 make the matching step of RotatePictureFile fail: open, save, flush, replace. With
// 0 no failure is forced.
int g_rotateFailure = 0;

std::u16string filePath(CAlbumStore* a, int index) {
    return readText([&](char16_t* b, int n) { return a->GetFilePath(index, b, n); });
}

// The temporary beside the picture keeps its extension, so the picture's format is kept.
std::u16string temporaryBeside(const std::u16string& path) {
    // A dot counts as an extension only after the last backslash. "C:\pics\cat.jpg" becomes
    // "C:\pics\cat.rotating.jpg", while "C:\a.b\cat" has no extension and becomes
    // "C:\a.b\cat.rotating".
    const size_t slash = path.find_last_of(u'\\');
    const size_t dot = path.find_last_of(u'.');
    const std::u16string ext = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                                   ? path.substr(dot)
                                   : std::u16string();
    return path.substr(0, path.size() - ext.size()) + u".rotating" + ext;
}

bool flushFile(const std::u16string& path) {
    // FlushFileBuffers needs a handle with write access. OPEN_EXISTING keeps a missing file an
    // error instead of creating an empty one.
    HANDLE f =
        win32::CreateFileW(path.c_str(), win32::GENERIC_WRITE, 0, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    if (f == win32::INVALID_HANDLE_VALUE) return false;
    const bool ok = win32::FlushFileBuffers(f) != 0;
    win32::CloseHandle(f);
    return ok;
}

// The folder entry of a rename survives a crash once the folder itself is flushed.
void flushFolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string::npos) return;
    const std::string host = win32::hostPathFromWindowsPath(path.substr(0, slash));
    const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY);
    // The rename has already happened by now, so a folder that can't be opened is passed over and
    // not reported.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Null puts the normal delete question back.
void CCaptureAlbumPanel::SetConfirmForTest(int (*confirm)()) {
    g_confirm = confirm ? confirm : askDelete;
}

void CCaptureAlbumPanel::SetRotateFailureForTest(int step) {
    g_rotateFailure = step;
}

// Records and paths are dropped together because PasteClipboard pairs them by index. The mode and
// source keep their values; with null records a paste is refused before the source is looked at.
void CCaptureAlbumPanel::releaseClipboard() {
    FreeItemTransferBlock(clipboardRecords_);
    clipboardRecords_ = nullptr;
    clipboardPaths_.clear();
}

// Codes 2, 3, 4 and 5 are cut, copy, paste and select all. Cut and paste need a user album as the
// current one; copy works from any album. Select all returns false even when it has selected the
// items.
bool CCaptureAlbumPanel::OnEditCommand(int code) {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    auto message = [](unsigned id) {
        Message(id);
        return false;
    };
    switch (code) {
        case 2:
            if (selection_.empty()) return false;
            if (!IsUserAlbum(cur)) return message(kTextCutPasteOwnAlbums);
            clipboardMode_ = 2;
            return CopySelection();
        case 3:
            if (selection_.empty()) return false;
            clipboardMode_ = 3;
            return CopySelection();
        case 4: {
            if (clipboardPaths_.empty()) return false;
            if (!IsUserAlbum(cur)) return message(kTextCutPasteOwnAlbums);
            // A refused paste (into the album a cut came from) leaves a cut a cut.
            const bool r = PasteClipboard();
            // Whatever is still on the clipboard now counts as a copy, so a further paste removes
            // nothing from a source album.
            if (r) clipboardMode_ = 3;
            return r;
        }
        case 5:
            if (CThumbView* v = GetActiveView(); v && cur) {
                for (int i = 0; i < cur->GetItemCount(); ++i) v->Select(i);
                // The view's selection is set without its events: the buttons' selection follows it here.
                OnItemNotify(1, 0, 1);
            }
            return false;
        default:
            return false;
    }
}

// The old clipboard is given up first, so a copy that fails leaves no records to paste. With
// selection 2, 5, 7 and an unreadable file at 5, taken is 2, 7 and both clipboard lists have two
// entries.
bool CCaptureAlbumPanel::CopySelection() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (!cur) return false;
    releaseClipboard();
    // Paths and records stay paired: only the items whose files are readable are taken.
    std::vector<int> taken;
    for (int index : selection_) {
        const std::u16string path = filePath(cur, index);
        if (path.empty() || !IsReadableFile(path.c_str())) continue;
        clipboardPaths_.push_back(path);
        taken.push_back(index);
    }
    selectedPaths_ = clipboardPaths_;
    clipboardRecords_ = taken.empty() ? nullptr : cur->CopyItems(taken);
    if (!clipboardRecords_) return false;
    clipboardSource_ = cur;
    return true;
}

bool CCaptureAlbumPanel::PasteClipboard() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    // Pasting into the album the items came from is refused for a copy as well as for a cut.
    if (!clipboardRecords_ || !cur || cur == clipboardSource_) return false;
    CThumbView* v = GetActiveView();
    const DWORD records = ItemTransferCount(clipboardRecords_);
    for (size_t i = 0; i < clipboardPaths_.size() && i < records; ++i) {
        // The file may have disappeared since the copy was made, so it is checked again.
        if (!IsReadableFile(clipboardPaths_[i].c_str())) continue;
        int existed = 0;
        const int r = cur->InsertTransferItem(-1, &clipboardRecords_[i], &existed);
        if (r < 0 || !v) continue;
        // An item the album already had is redrawn at its index; a new one has to be inserted in
        // the view.
        if (existed)
            v->Command(6, 0, r);
        else
            v->Command(1, r, 1);
        v->Select(r);
        if (multiAlbumShown_) redrawSelectedRow();
    }
    cur->Save();
    UpdateTotals();
    // The index is looked up now because albums may have been added or deleted since the cut.
    // OnNodeDeleted nulls clipboardSource_, which gives -1 here and skips the removal.
    const int si = clipboardSource_ ? manager_->IndexOf(clipboardSource_) : -1;
    if (clipboardMode_ == 2 && si >= CCaptureAlbumManager::kBuiltInCount) {
        CAlbumStore* source = clipboardSource_;
        CThumbView* sv = nullptr;
        if (multiAlbumShown_) {
            // The views get their items through this panel, which answers from the manager's
            // current album, so the source must be current while its view is updated.
            manager_->SetCurrent(si);
            const size_t k = static_cast<size_t>(si - CCaptureAlbumManager::kBuiltInCount);
            sv = k < albumViews_.size() ? albumViews_[k] : nullptr;
        } else {
            source->Load(0);
        }
        for (const std::u16string& path : clipboardPaths_) {
            // Items are found by path each time, since every removal shifts the indexes after it.
            const int k = source->FindFile(path.c_str());
            if (k < 0 || !source->RemoveItem(k, 0)) continue;
            if (sv) sv->Command(2, 0, k);
            if (multiAlbumShown_ && multiAlbumList_)
                Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW, si - 3, 1);
        }
        source->Save();
        releaseClipboard();
        // The paste target becomes current again after the source took its place, and is loaded
        // for the calls that follow.
        manager_->SetCurrent(manager_->IndexOf(cur));
        cur->Load(0);
    }
    return true;
}

// The tree's focus decides what is deleted: the selected album with it, the selected items without
// it. The refusals come before the question, so the user isn't asked about something that can't be
// deleted.
void CCaptureAlbumPanel::OnDeleteButton() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (treeHasFocus_) {
        if (!IsUserAlbum(cur)) {
            Message(kTextDeleteFixedAlbum);
            return;
        }
    } else if (!GetActiveView() || selection_.empty()) {
        Message(kTextDeleteNothing);
        return;
    }
    if (g_confirm() != 1) return;
    if (treeHasFocus_) {
        if (tree_) tree_->DeleteSelected();
    } else if (CThumbView* v = GetActiveView()) {
        // The view is fetched again after the question instead of being kept from the check above.
        v->ForEachSelected();
    }
}

// Code 2 removes item b, code 3 gives item a the text that b points to, and code 7 moves the items
// listed in a to index b. For each of them the album is saved and the view told only when the
// store reports success.
bool CCaptureAlbumPanel::OnItemCommand(int code, intptr_t a, intptr_t b) {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    CThumbView* v = GetActiveView();
    if (!cur) return false;
    switch (code) {
        case 2: {
            const int fixed = IsUserAlbum(cur) ? 0 : 1;
            // The second argument tells the store whether the album is built-in (1) or the user's
            // own (0).
            const int r = cur->RemoveItem(static_cast<int>(b), fixed);
            if (r) {
                cur->Save();
                if (v) v->Command(2, 0, b);
                UpdateTotals();
            }
            if (multiAlbumShown_) redrawSelectedRow();
            return r != 0;
        }
        case 3: {
            const int r = cur->SetDescription(static_cast<int>(a), reinterpret_cast<const char16_t*>(b));
            if (r) {
                cur->Save();
                if (v) v->Command(3, 0, a);
            }
            return r != 0;
        }
        case 7: {
            auto* list = reinterpret_cast<std::vector<int>*>(a);
            // Index 3 is the folder entry, which has no item order of its own to change.
            if (!list || list->empty() || manager_->IndexOf(cur) == 3) return false;
            // The range to redraw runs from the drop index to the far end of the list, which must
            // be ascending for front and back to be its ends. Items 2 and 5 moved to 8 redraw 2 to
            // 8; moved to 1 they redraw 1 to 5.
            const int lo = std::min(list->front(), static_cast<int>(b));
            const int hi = std::max(list->back(), static_cast<int>(b));
            const int r = cur->MoveItems(list, static_cast<int>(b));
            if (r) {
                cur->Save();
                if (v) v->Command(7, lo, hi);
            }
            return r != 0;
        }
        default:
            return false;
    }
}

// Moves or copies items of the current album to dst. A targetView of null or a targetRow of 0
// means there is nothing on screen to update. Returns 0 when the drop is refused or no records
// could be made, otherwise 1.
int CCaptureAlbumPanel::dropOnto(CAlbumStore* dst, CThumbView* targetView, int targetRow, int index,
                                 std::vector<int>& list) {
    CAlbumStore* src = manager_->GetCurrent();
    if (!dst || !src || dst == src || list.empty()) return 0;
    ItemTransferRecord* records = src->CopyItems(list);
    if (!records) return 0;
    dst->Load(0);
    const DWORD n = ItemTransferCount(records);
    for (DWORD i = 0; i < n; ++i) {
        int existed = 0;
        const int r = dst->InsertTransferItem(index, &records[i], &existed);
        if (r < 0) continue;
        // Advancing the index keeps the dropped items in their order: two items dropped at 2 go to
        // 2 and 3. A negative index carries no position and is passed on unchanged.
        if (index >= 0) ++index;
        if (targetView) {
            if (existed)
                targetView->Command(6, 0, r);
            else
                targetView->Command(1, r, 1);
        }
        if (targetRow > 0 && multiAlbumList_)
            Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW, targetRow, 1);
    }
    dst->Save();
    // The source is loaded again after the work on the target, before its indexes are used.
    src->Load(0);
    // Items dragged out of a built-in album stay there, which makes the drop a copy.
    if (IsUserAlbum(src)) {
        bool removed = false;
        CThumbView* v = GetActiveView();
        std::vector<int> sorted = list;
        // Removing from the highest index down keeps the remaining indexes valid. Duplicates must
        // go first: with 1, 3, 3 the second removal at 3 would take the item that had just moved
        // down from 4.
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            if (!src->RemoveItem(*it, 0)) continue;
            removed = true;
            if (v) v->Command(2, 0, *it);
            if (multiAlbumShown_) redrawSelectedRow();
        }
        if (removed) {
            src->Save();
            UpdateTotals();
        }
    }
    FreeItemTransferBlock(records);
    return 1;
}

// Handles drops between the album views of the multi-album layout. The active view is turned away
// as a target because it shows the current album, which is the source of the drop.
void CCaptureAlbumPanel::OnDropItems(CThumbView* target, int index, int operation, std::vector<int>* list) {
    if (!multiAlbumShown_ || !target || target == GetActiveView() || !multiAlbumList_ || !manager_ || !list ||
        operation != 1)
        return;
    auto it = std::find(albumViews_.begin(), albumViews_.end(), target);
    if (it == albumViews_.end()) return;
    const int k = static_cast<int>(it - albumViews_.begin());
    // View k belongs to album k + 4 and table row k + 1.
    dropOnto(manager_->GetAt(k + CCaptureAlbumManager::kBuiltInCount), target, k + 1, index, *list);
}

// A node gives no position inside the album, so dropOnto gets -1. View and row are passed only
// while the multi-album layout shows the target; otherwise the store alone changes.
int CCaptureAlbumPanel::OnDropItemsOnNode(CAlbumTreeNode* node, int operation, void* data) {
    auto* list = static_cast<std::vector<int>*>(data);
    if (!node || !manager_ || operation != 1 || !list) return 0;
    auto* dst = static_cast<CAlbumStore*>(node->GetData());
    const int p = manager_->IndexOf(dst);
    CThumbView* view = nullptr;
    int row = 0;
    if (IsUserAlbum(dst) && multiAlbumList_ && multiAlbumShown_) {
        const size_t k = static_cast<size_t>(p - CCaptureAlbumManager::kBuiltInCount);
        if (k < albumViews_.size()) view = albumViews_[k];
        row = p - 3;
    }
    return dropOnto(dst, view, row, -1, *list);
}

// Returns the rotated picture, which the caller must free, or null with the original file left as
// it was.
HGLOBAL CCaptureAlbumPanel::RotatePictureFile(const char16_t* path) {
    if (!path) return nullptr;
    const platform::qwikit::QkOpenOptions options = AlbumPictureOptions();
    HGLOBAL dib = g_rotateFailure == 1 ? nullptr : platform::qwikit::QkOpenFile(path, 0, &options);
    if (!dib) return nullptr;
    HGLOBAL rotated = DibRotate(dib, 270, nullptr);
    win32::GlobalFree(dib);
    if (!rotated) return nullptr;
    // The original stays whole until the rotated picture is complete on disk beside it.
    const std::u16string original = path, temporary = temporaryBeside(original);
    // Each step runs only if the one before it succeeded. The flush has to come before the move:
    // otherwise a crash could leave the original's name on a file whose data never reached the
    // disk.
    bool ok = g_rotateFailure != 2 &&
              platform::qwikit::QkSaveFile(rotated, temporary.c_str(), platform::qwikit::QK_FILE_AUTO, 0);
    ok = ok && g_rotateFailure != 3 && flushFile(temporary);
    ok = ok && g_rotateFailure != 4 &&
         win32::MoveFileExW(temporary.c_str(), original.c_str(), win32::MOVEFILE_REPLACE_EXISTING);
    if (!ok) {
        // Runs for a failed save too, which may have left part of a file behind.
        win32::DeleteFileW(temporary.c_str());
        win32::GlobalFree(rotated);
        return nullptr;
    }
    flushFolderOf(original);
    return rotated;
}

// With the preview open it rotates the previewed item, otherwise the selected ones. Thumbnails are
// replaced only after the file itself has been rotated.
void CCaptureAlbumPanel::OnRotateButton() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    if (!cur) return;
    auto isPicture = [](const std::u16string& p) {
        return (GetMediaKind(p.c_str()) & kCapturedPicture) != 0;
    };
    if (previewShown_) {
        const std::u16string path = filePath(cur, previewIndex_);
        if (!isPicture(path)) {
            Message(kTextNoPicture);
            return;
        }
        if (HGLOBAL dib = RotatePictureFile(path.c_str())) {
            if (cur->SetThumbnail(previewIndex_, dib)) cur->Save();
            // The picture belongs to this method and is freed whether or not the store accepted it
            // as a thumbnail.
            win32::GlobalFree(dib);
        }
        // The path is unchanged but its content may not be, so the preview has to read the file
        // again.
        if (preview_) preview_->Reopen();
        return;
    }
    CollectSelectedPaths();
    if (std::none_of(selectedPaths_.begin(), selectedPaths_.end(), isPicture)) {
        Message(kTextNoPicture);
        return;
    }
    waitCursor(true);
    CThumbView* v = GetActiveView();
    // The loop goes by selection_ and not by selectedPaths_, because SetThumbnail needs the item's
    // index and the path list leaves out unreadable files.
    for (int index : selection_) {
        ItemFileInfo* info = cur->GetFileInfo(index);
        const bool clip = info && (info->dwMediaKind & kCapturedClip);
        // The info record is owned here, so the flag is taken from it before it is deleted.
        delete info;
        if (clip) continue;
        const std::u16string path = filePath(cur, index);
        HGLOBAL dib = path.empty() ? nullptr : RotatePictureFile(path.c_str());
        if (!dib) continue;
        if (cur->SetThumbnail(index, dib)) {
            cur->Save();
            if (v) v->Command(6, 0, index);
        }
        win32::GlobalFree(dib);
    }
    waitCursor(false);
}

void CCaptureAlbumPanel::OnNewAlbumButton() {
    if (!manager_) return;
    const char16_t* prefix = LoadResString(kTextNewAlbumPrefix);
    std::u16string name;
    // Numbers are tried from 0 until FindName reports neither of its two low bits. If the names
    // with 0 and 1 are taken, the album gets 2.
    for (int n = 0;; ++n) {
        name = std::u16string(prefix ? prefix : u"") + platform::base::toUtf16(std::to_string(n));
        if (!(manager_->FindName(name.c_str()) & 3)) break;
    }
    std::u16string path = albumFolder();
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += name + u".ABM";
    // A file left under this name would otherwise be there when the new album is created on that
    // path.
    if (IsReadableFile(path.c_str())) win32::DeleteFileW(path.c_str());
    CAlbumStore* album = manager_->CreateStore(path.c_str(), nullptr);
    if (!album) return;
    const int pos = manager_->InsertAt(-1, album);
    // The list is saved at once, so the new album is in the settings before the user renames it.
    manager_->WriteUserAlbums();
    // The first call asks for the size including the terminator, so 1 or less means an empty name.
    // The resize below cuts the string at its terminator.
    const int n = album->GetName(nullptr, 0);
    if (n <= 1) return;
    std::u16string shown(static_cast<size_t>(n), u'\0');
    album->GetName(shown.data(), n);
    shown.resize(std::char_traits<char16_t>::length(shown.c_str()));
    // The album must already be in the manager, because the new row fills its view from the album
    // at row + 3.
    AddMultiAlbumItem(shown.c_str(), -1);
    manager_->SetCurrent(pos);
    // Cleared before the calls below: RefreshContents and GetActiveView both go by this flag and
    // must pick the single view.
    multiAlbumShown_ = false;
    SetPreviewActive(false);
    ShowMultiAlbumView(false, true);
    ShowThumbView(true, true);
    if (CThumbView* v = GetActiveView()) v->Command(5, 0, 0);
    if (tree_) {
        AlbumTreeNodeSpec spec{};
        spec.kind = kTreeKindRenamable | kTreeKindDropTarget;
        spec.selected = 1;
        // The spec starts zeroed and at most 259 characters are copied, so the text stays
        // terminated.
        name.copy(spec.text, 259);
        spec.data = album;
        spec.parent = folderNode_;
        if (CAlbumTreeNode* node = tree_->InsertNode(&spec)) tree_->StartRename(node);
    }
}

}  // namespace hubvane
