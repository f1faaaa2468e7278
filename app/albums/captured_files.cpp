// The capture album panel's side of captured files: the next picture's or clip's name in the media
// folder, and the finished file filed into the current album, the all-captures album and the album of its
// kind with one thumbnail build.
#include <climits>
#include <string>

#include "app/albums/capture_album_panel.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;

namespace hubvane {

void CCaptureAlbumPanel::makeCapturePath(std::u16string& path, int& counter, bool picture) {
    std::u16string folder = mediaFolder();
    if (folder.empty()) {
        char16_t documents[260] = {};
        GetSpecialFolder(documents, 0);  // the folder's name even while it is not made yet
        folder = *documents ? std::u16string(documents) : u"C:";
    }
    if (folder.back() != u'\\') folder += u'\\';
    const char16_t* prefix = LoadResString(picture ? kTextPicturePrefix : kTextClipPrefix);
    folder += prefix ? prefix : u"";
    const char16_t* extension = picture ? u".jpg" : u".mpg";
    if (!manager_) {
        path = folder + u"0" + extension;
        return;
    }
    counter = ReadSettingIntOr(picture ? settings::kImageCount : settings::kVideoCount,
                               picture ? manager_->GetImageCount() : manager_->GetVideoCount());
    if (counter == 0) counter = 1;
    // Numbers whose files exist are skipped; the walk ends at the top of the number range.
    do {
        path = folder + platform::base::toUtf16(std::to_string(counter)) + extension;
        if (counter == INT_MAX) break;
        ++counter;
    } while (IsReadableFile(path.c_str()));
}

void CCaptureAlbumPanel::MakeNewPicturePath(std::u16string& path, int& counter) {
    makeCapturePath(path, counter, true);
}

void CCaptureAlbumPanel::MakeNewClipPath(std::u16string& path, int& counter) {
    makeCapturePath(path, counter, false);
    recordingClip_ = path;
}

void CCaptureAlbumPanel::AddRecordedClip() {
    // Taken before filing: a second end status of the same recording files nothing.
    const std::u16string clip = std::move(recordingClip_);
    recordingClip_.clear();
    if (!clip.empty() && IsReadableFile(clip.c_str())) AddCapturedFile(clip.c_str(), kCapturedClip);
}

void CCaptureAlbumPanel::AddCapturedFile(const char16_t* path, uint32_t kind) {
    if (!manager_ || !path || !*path) return;
    CAlbumStore* cur = manager_->GetCurrent();
    CAlbumStore* all = manager_->GetAt(0);
    CAlbumStore* pictures = manager_->GetAt(1);
    CAlbumStore* clips = manager_->GetAt(2);
    CAlbumStore* folder = manager_->GetAt(3);
    CThumbView* view = GetActiveView();
    ItemTransferRecord* copied = nullptr;
    int existed = 0;
    const bool isPicture = (kind & kCapturedPicture) != 0, isClip = (kind & kCapturedClip) != 0;
    if (cur && cur != folder &&
        (cur == all || (cur == pictures && isPicture) || (cur == clips && isClip) || IsUserAlbum(cur))) {
        const int index = cur->InsertFile(-1, path, &existed);
        if (index >= 0) {
            if (view) {
                if (existed)
                    view->Command(6, 0, index);
                else
                    view->Command(1, index, 1);
            }
            if (multiAlbumShown_ && multiAlbumList_) redrawSelectedRow();
            copied = cur->CopyItems({index});
        }
        cur->Save();
    }
    // The other albums take the item from the copied records: its thumbnail is built once.
    auto fileInto = [&](CAlbumStore* album, bool copyOut) {
        album->Load(0);
        if (copied) {
            album->InsertTransferItem(-1, copied, &existed);
        } else {
            const int index = album->InsertFile(-1, path, &existed);
            if (index >= 0 && copyOut) copied = album->CopyItems({index});
        }
        album->Save();
        album->Unload();
    };
    if (all && all != cur) fileInto(all, true);
    if (pictures && isPicture && pictures != cur) fileInto(pictures, true);
    if (clips && isClip && clips != cur) fileInto(clips, false);
    FreeItemTransferBlock(copied);
    if (cur) cur->Load(0);
    UpdateTotals();
}

void CCaptureAlbumPanel::redrawSelectedRow() {
    if (!multiAlbumList_) return;
    const PixValue row =
        platform::pixcore::Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_GET_CURRENT_ROW, 0, 0);
    platform::pixcore::Pix0Inter(multiAlbumList_, kPixGroupAlbumTable, MALB_REFRESH_ROW, row, 1);
}

}  // namespace hubvane
