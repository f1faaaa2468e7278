// Item thumbnails: a clip's frame 1 through the media library, else the picture file; fitted into 50 x 50.
#include "app/albums/item_thumbnails.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/albums/album_text.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/media_kind.h"
#include "app/shell/util/packed_picture.h"
#include "medialib/kinetra.h"
#include "platform/base/utf16.h"
#include "platform/gdi/gdi_types.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/memory.h"

namespace hubvane {

namespace folivo = platform::folivo;
namespace qwikit = platform::qwikit;
using namespace platform::win32;

namespace {

// Large pictures are decoded for a box twice the thumbnail's, so that the resample has pixels to work on.
constexpr int kDecodeBox = 2 * kThumbnailSize;

void ShowUnknownKindMessage(UINT textId) {
    platform::user::MessageBoxW(AppContext::GetMainHwnd(), LoadResString(textId), nullptr,
                                platform::user::MB_OK);
}

// Reached from LoadItemPicture when a file has no known media kind. It is not null, because the
// setter puts the message box back when it gets null.
void (*g_notice)(UINT) = ShowUnknownKindMessage;

// The wait cursor while it lives; the previous cursor (or the arrow) afterwards.
class WaitCursor {
  public:
    explicit WaitCursor(bool arrowAfter = false) : arrowAfter_(arrowAfter) {
        previous_ = platform::user::SetCursor(platform::user::LoadCursorW(nullptr, platform::user::IDC_WAIT));
    }
    ~WaitCursor() {
        platform::user::SetCursor(
            arrowAfter_ ? platform::user::LoadCursorW(nullptr, platform::user::IDC_ARROW) : previous_);
    }
    // A copy would set the cursor a second time when it is destroyed, so copying is ruled out.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    bool arrowAfter_;
    HCURSOR previous_;
};

// The wide text (at most `units` long) in an 8-bit field of `bytes`, cut to fit without splitting a
// character.
void CopyName(const char16_t* wide, size_t units, char* field, size_t bytes) {
    // Zeroing the whole field supplies the terminator and leaves no stale bytes after a short
    // name.
    std::memset(field, 0, bytes);
    const std::string text = ToAlbumText(std::u16string_view(wide, platform::base::u16len(wide, units)));
    size_t n = text.size();
    if (n > bytes - 1) {
        // One byte is kept for the terminator. text[n] is the first byte dropped; if it is a UTF-8
        // continuation byte, the cut falls inside a character and n moves back to that character's
        // lead byte. With an 8-byte field and six ASCII letters followed by a two-byte character,
        // n starts at 7, finds a continuation byte and ends at 6, so the split character goes
        // entirely.
        n = bytes - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text.data(), n);
}

// Runs only after a frame was obtained, so a clip that yields no picture leaves the media kind as
// the caller set it. The kind written here tells readers that the clip details are the ones
// filled.
void FillClipDetail(const tagSTREAM_INFO& stream, ItemFileInfo* info) {
    info->dwMediaKind = folivo::kMediaClip;
    info->dwDetailSize = 216;
    auto& clip = info->clip;
    // Terminated inside the stream record's 80 units whatever it holds.
    char16_t video[81]{}, audio[81]{};
    std::memcpy(video, stream.szVideoFormat, sizeof stream.szVideoFormat);
    std::memcpy(audio, stream.szAudioFormat, sizeof stream.szAudioFormat);
    CopyName(video, 80, clip.szVideoFormat, sizeof clip.szVideoFormat);
    CopyName(audio, 80, clip.szAudioFormat, sizeof clip.szAudioFormat);
    clip.wWidth = stream.wWidth;
    clip.wHeight = stream.wHeight;
    std::memcpy(clip.waveFormat, stream.wfxAudio, sizeof clip.waveFormat);
    clip.dwVideoMs = stream.dwVideoLengthMs;
    clip.dwAudioMs = stream.dwAudioLengthMs;
    clip.dFramesPerSecond = stream.dFrameRate;
}

// Width and height come from the caller because the decoded picture may be smaller than the
// file's. Bit count and resolution come from the decoded header, before LoadItemPicture converts
// to true colour. If the block can't be locked, info stays as it was.
void FillPictureDetail(HGLOBAL picture, int fileWidth, int fileHeight, ItemFileInfo* info) {
    const auto* header = static_cast<const platform::gdi::BITMAPINFOHEADER*>(GlobalLock(picture));
    if (!header) return;
    info->dwMediaKind = folivo::kMediaPicture;
    info->dwDetailSize = 28;
    info->picture.lWidth = fileWidth;
    info->picture.lHeight = fileHeight;
    info->picture.dwPlanes = 1;
    info->picture.wBitCount = header->biBitCount;
    info->picture.lXPelsPerMeter = header->biXPelsPerMeter;
    info->picture.lYPelsPerMeter = header->biYPelsPerMeter;
    GlobalUnlock(picture);
}

// The size a picture of width x height takes fitted into the thumbnail box, proportions kept (the packed
// picture library's fit).
void FittedSize(int width, int height, int& fitWidth, int& fitHeight) {
    // The longer side becomes 50 and the other is truncated: 4000 x 3000 has aspect 1.333 and
    // gives 50 x 37, while 3000 x 4000 gives 37 x 50. A very flat 5000 x 20 would come to 0.2, so
    // the minimum of 1 keeps the size usable. The height must not be zero.
    const double aspect = static_cast<double>(width) / height;
    if (aspect >= 1.0) {
        fitWidth = kThumbnailSize;
        fitHeight = std::max(1, static_cast<int>(kThumbnailSize / aspect));
    } else {
        fitHeight = kThumbnailSize;
        fitWidth = std::max(1, static_cast<int>(kThumbnailSize * aspect));
    }
}

// A picture file, whole or decoded for the box; the file's own size in fileWidth and fileHeight.
HGLOBAL OpenPicture(const CAlbumImage* item, int boxWidth, int boxHeight, int* fileWidth, int* fileHeight) {
    if (!item || item->dwKind != 0) return nullptr;
    const std::u16string path = FromAlbumText(item->szPath, sizeof item->szPath);
    const qwikit::QkOpenOptions options = AlbumPictureOptions();
    return qwikit::QkOpenFileForBox(path.c_str(), 0, &options, boxWidth, boxHeight, fileWidth, fileHeight);
}

}  // namespace

qwikit::QkOpenOptions AlbumPictureOptions() {
    qwikit::QkOpenOptions options{};
    options.bTrueColor = 1;
    options.dwDctMethod = 2;
    return options;
}

HGLOBAL OpenItemPicture(const CAlbumImage* item) {
    if (!item || item->dwKind != 0) return nullptr;
    const std::u16string path = FromAlbumText(item->szPath, sizeof item->szPath);
    const qwikit::QkOpenOptions options = AlbumPictureOptions();
    return qwikit::QkOpenFile(path.c_str(), 0, &options);
}

// Tries the media library first and takes the file for a picture only when no stream can be
// created. The caller owns the returned block. Info's size, time and kind fields are left to
// MakeItemThumbnail.
HGLOBAL LoadItemPicture(const CAlbumImage* item, ItemFileInfo* info, int boxWidth, int boxHeight) {
    if (!item) return nullptr;
    char16_t path[260]{};
    CopyToBuffer(FromAlbumText(item->szPath, sizeof item->szPath), path, 260);
    // Opened only to learn whether the file can be read, then closed at once. Doing this before
    // the kind check means a missing file returns 0 quietly, without the unknown-kind message.
    HANDLE file = OpenFileForRead(path);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    CloseHandle(file);
    if (GetMediaKind(path) == kMediaNone) {
        g_notice(IDS_UNKNOWN_MEDIA_KIND);
        return nullptr;
    }
    StreamHandle stream;
    {
        WaitCursor wait(true);
        // The inner scope ends the wait cursor as soon as the stream attempt is over, and leaves
        // the arrow.
        stream = KtrCreateStream(path);
    }
    HGLOBAL picture = nullptr;
    if (stream) {
        tagSTREAM_INFO streamInfo{};
        streamInfo.dwSize = sizeof streamInfo;
        KtrGetStreamInfo(stream, &streamInfo);
        // The frame has to be fetched while the stream is open. The stream is closed below whether
        // or not a frame came, and the details are taken from the local streamInfo.
        picture = KtrGetStreamFrame(stream, 1, 2);
        if (picture && info) FillClipDetail(streamInfo, info);
        KtrCloseStream(stream);
    } else {
        int width = 0, height = 0;
        picture = OpenPicture(item, boxWidth, boxHeight, &width, &height);
        if (picture && info) FillPictureDetail(picture, width, height, info);
    }
    if (picture) {
        // A null result means there is no converted block, and the picture stays as it was.
        // Otherwise the old block is freed and replaced, so the caller receives exactly one block
        // either way.
        if (HGLOBAL converted = DibConvertToTrueColor(picture)) {
            GlobalFree(picture);
            picture = converted;
        }
    }
    return picture;
}

HGLOBAL MakeItemThumbnail(const CAlbumImage* item, ItemFileInfo* info) {
    if (!item || !info || item->dwKind == 1) return nullptr;
    // Cleared before any work, so fields that are not reached read as zero. When the picture can't
    // be loaded the function returns 0, but info still holds the file size and time if the file
    // was found.
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof *info;
    info->dwKind = item->dwKind;
    // The item is const, so the terminator is forced into a copy of it. Both _stat and the loader
    // then read a path that ends inside its field.
    CAlbumImage image = *item;
    image.szPath[sizeof image.szPath - 1] = 0;
    struct _stat st {};
    // bExamined stays 0 when the file's size and time could not be read.
    if (_stat(image.szPath, &st) == 0) {
        info->dwFileSize = static_cast<DWORD>(st.st_size);
        info->dwModifiedTime = static_cast<DWORD>(st.st_modified);
        info->bExamined = 1;
    }
    HGLOBAL picture;
    {
        WaitCursor wait;
        picture = LoadItemPicture(&image, info, kDecodeBox, kDecodeBox);
    }
    if (!picture) return nullptr;
    const int type = qwikit::QkDibGetType(picture);
    int width = 0, height = 0;
    // Only 16-, 24- and 32-bit pictures go on to the size checks. Any other type, or a picture
    // whose size can't be read, is freed here because the caller gets nothing to free.
    if ((type != qwikit::QK_DIB_24BIT && type != qwikit::QK_DIB_16BIT && type != qwikit::QK_DIB_32BIT) ||
        !qwikit::QkDibGetSize(picture, &width, &height)) {
        GlobalFree(picture);
        return nullptr;
    }
    // A picture below 50 on both sides is returned as it is, not enlarged; ownership passes to the
    // caller. One of 50 x 30 still goes through the fitting below.
    if (width < kThumbnailSize && height < kThumbnailSize) return picture;
    HGLOBAL thumb;
    // Info holds the file's own size, so a difference from the decoded size shows that the decoder
    // reduced the picture. Clips don't take this path.
    const bool scaled = info->dwMediaKind == folivo::kMediaPicture &&
                        (info->picture.lWidth != width || info->picture.lHeight != height);
    if (scaled && type == qwikit::QK_DIB_24BIT) {
        // Decoded at a reduced scale, whose rounding may bend the proportions by a pixel: the thumbnail
        // takes the size the whole picture fits to.
        int fitWidth, fitHeight;
        // If an 808 x 401 file were decoded to 101 x 51, this arithmetic on the decoded size would
        // give 50 x 25, but on the file's size it gives 50 x 24.
        FittedSize(info->picture.lWidth, info->picture.lHeight, fitWidth, fitHeight);
        thumb = qwikit::QkDibResampleHQ(picture, fitWidth, fitHeight);
    } else {
        thumb = DibFitToBox(picture, kThumbnailSize, kThumbnailSize, 0xFFFFFF, 1);
    }
    // The source is no longer needed whether or not the resample worked; if it failed, the null
    // thumb is returned.
    GlobalFree(picture);
    return thumb;
}

folivo::ThumbnailCallbacks ItemThumbnailCallbacks() {
    return folivo::ThumbnailCallbacks{MakeItemThumbnail, OpenItemPicture};
}

int RegisterItemThumbnailCallbacks() {
    const folivo::ThumbnailCallbacks callbacks = ItemThumbnailCallbacks();
    return folivo::ABM_RegisterThumbnailCallbacks(&callbacks) ? 1 : 0;
}

void SetUnknownKindNoticeForTest(void (*notice)(UINT textId)) {
    g_notice = notice ? notice : ShowUnknownKindMessage;
}

}  // namespace hubvane
