// Thumbnails and file information of album items: pictures through the image-file library, clips
// through the media library's frame 1. The album database calls the first two (registered as its
// thumbnail callbacks) when it makes an item; the album store calls MakeItemThumbnail when a file changed.
// Every picture returned is a packed DIB in global memory that the receiver frees.
#pragma once

#include "platform/folivo/folivo.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/windef.h"

namespace hubvane {

using platform::folivo::CAlbumImage;
using platform::folivo::ItemFileInfo;

// Thumbnails fit into this box.
constexpr int kThumbnailSize = 50;
// Text shown for a file of no known media kind.
constexpr UINT IDS_UNKNOWN_MEDIA_KIND = 0x3F0;

// The thumbnail (at most 50 x 50, proportions kept, no border) of a kind-0 item, with `info` filled (file
// size, time and the picture's or clip's details); 0 for a null argument, a kind-1 item (info untouched)
// or a file that gives no picture.
HGLOBAL MakeItemThumbnail(const CAlbumImage* item, ItemFileInfo* info);
// The options pictures of albums are opened with (24 bits, exact DCT).
platform::qwikit::QkOpenOptions AlbumPictureOptions();
// The full picture of a kind-0 picture item (24 bits for 1- to 16-bit files), or 0.
HGLOBAL OpenItemPicture(const CAlbumImage* item);
// The item's picture converted to 24 bits where that applies: a clip's frame 1, else the picture file.
// Fills the media part of info (may be null). With a box, a large JPEG is decoded at the smallest DCT scale
// that still covers it (info keeps the file's own size); without one the picture comes whole.
HGLOBAL LoadItemPicture(const CAlbumImage* item, ItemFileInfo* info, int boxWidth = 0, int boxHeight = 0);

// The two callbacks as the album database takes them.
platform::folivo::ThumbnailCallbacks ItemThumbnailCallbacks();
// Registers them with the album database; 0 on failure.
int RegisterItemThumbnailCallbacks();

// Tests: replaces the message shown for a file of no known media kind (null: the message box again).
void SetUnknownKindNoticeForTest(void (*notice)(UINT textId));

}  // namespace hubvane
