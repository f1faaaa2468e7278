// The attachment preview: pictures from thumbnails, stepping and showing.
#include "app/albums/attachment_preview.h"

#include <cstring>

#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"

using namespace platform::pixcore;
using namespace platform::glimfold;
namespace qk = platform::qwikit;
namespace user = platform::user;
namespace win32 = platform::win32;

namespace hubvane {

namespace {

// Commands of the image control, the converter, images and pictures.
constexpr uint32_t kPixGroupImageControl = 100, kImageSetting2 = 2, kImageSetting4 = 4, kImageShow = 8,
                   kImageUpdate = 15, kImageCallback = 16;
constexpr uint32_t kPixGroupPicture = 104, kPictureSetSize = 0, kPictureSetImage = 7, kPictureSetSetting = 18,
                   kPictureSetBlock = 22;
// The converter and the images both answer on this group: kConvertDib goes to the converter, the
// other commands to an image.
constexpr uint32_t kPixGroupImageObject = 105, kImageBounds = 6, kImageBlock = 13, kImageSetting = 17,
                   kConvertDib = 42;
constexpr uint32_t kPixGroupRedraw = 39, kRedraw = 1;

void setCursor(LPCWSTR which) {
    user::SetCursor(user::LoadCursorW(nullptr, which));
}

// ShowCurrent installs this on the control, so the arrow appears whenever the control asks for a
// cursor.
PixValue previewEvents(PixObj, PixValue event, PixValue, PixValue) {
    if (event == kEventImageCursor) setCursor(user::IDC_ARROW);
    return 0;
}

// The caller owns the returned block. An empty block gives null.
HGLOBAL copyBlock(HGLOBAL block) {
    size_t size = win32::GlobalSize(block);
    if (size == 0) return nullptr;
    HGLOBAL copy = win32::GlobalAlloc(win32::GMEM_MOVEABLE, size);
    if (!copy) return nullptr;
    void* to = win32::GlobalLock(copy);
    const void* from = win32::GlobalLock(block);
    if (to && from) std::memcpy(to, from, size);
    win32::GlobalUnlock(block);
    win32::GlobalUnlock(copy);
    return copy;
}

}  // namespace

// The control is not retained, so it must outlive this object: even the destructor still sends it
// a command through Clear.
CAttachmentPreview::CAttachmentPreview(PixObj previewControl) : control_(previewControl) {}

CAttachmentPreview::~CAttachmentPreview() {
    Clear();
}

// A null or empty list returns false and leaves the present pictures in place. Otherwise the
// result is true, even if no thumbnail could be turned into a picture.
bool CAttachmentPreview::SetAttachments(const std::vector<MailAttachment*>* list) {
    if (!list || list->empty()) return false;
    setCursor(user::IDC_WAIT);
    ReleasePictures();
    // Attachments without a usable thumbnail are skipped, so positions count pictures and not
    // attachments: five attachments, two of them without thumbnails, give positions 0 to 2.
    for (const MailAttachment* a : *list)
        if (a)
            if (PixObj picture = MakePicture(a->thumbnail)) pictures_.push_back(picture);
    // Both are reset before ShowCurrent, which picks the picture from them.
    position_ = 0;
    lastStepBack_ = 0;
    ShowCurrent();
    setCursor(user::IDC_ARROW);
    return true;
}

bool CAttachmentPreview::HasNext() const {
    return !pictures_.empty() && position_ + 1 < static_cast<int>(pictures_.size());
}

bool CAttachmentPreview::HasPrevious() const {
    return position_ > 0;
}

// The step comes first and the flag is cleared, so ShowCurrent takes the picture at the new
// position.
void CAttachmentPreview::Next() {
    if (!HasNext()) return;
    ++position_;
    lastStepBack_ = 0;
    ShowCurrent();
    Pix0Inter(control_, kPixGroupRedraw, kRedraw, 1, 0);
}

void CAttachmentPreview::Previous() {
    if (!HasPrevious()) return;
    // Shown before the step: the picture before the current one is the one at the new position.
    lastStepBack_ = 1;
    ShowCurrent();
    // From position 2, ShowCurrent has shown picture 1 and the position now follows to 1. Stepping
    // before the call would show picture 0.
    --position_;
    Pix0Inter(control_, kPixGroupRedraw, kRedraw, 1, 0);
}

// Counts from 1 for display: position 0 of three pictures gives 1 and 3, and no pictures give 0
// and 0.
void CAttachmentPreview::GetPosition(int& current, int& count) const {
    if (pictures_.empty()) {
        current = count = 0;
        return;
    }
    current = position_ + 1;
    count = static_cast<int>(pictures_.size());
}

// Also asks the list to give back its storage, which ReleasePictures leaves in place for a list
// about to be refilled.
void CAttachmentPreview::Clear() {
    ReleasePictures();
    pictures_.shrink_to_fit();
}

// The control is told to show nothing first, so that it is not left with a picture whose reference
// has just been given up.
void CAttachmentPreview::ReleasePictures() {
    if (control_) Pix0Inter(control_, kPixGroupImageControl, kImageShow, 0, 0);
    for (PixObj p : pictures_) Pix0Release(p);
    pictures_.clear();
}

// Returns a picture with one reference, which the list keeps until ReleasePictures, or null if a
// step fails. The thumbnail stays with the attachment and is never freed here.
PixObj CAttachmentPreview::MakePicture(HGLOBAL dib) {
    if (!dib) return nullptr;
    PixObj converter = Pix0CreateObj(kClassConverter);
    if (!converter) return nullptr;
    int32_t size[2] = {0, 0};
    if (control_) Pix0Inter(control_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    int w = 0, h = 0;
    HGLOBAL resampled = nullptr;
    // Scales to the control's width and keeps the proportions: a 400 by 300 thumbnail in a control
    // 200 wide becomes 200 by 150. The control's height must be positive but does not limit the
    // result. If a size is unknown, the thumbnail is converted as it is.
    if (size[0] > 0 && size[1] > 0 && qk::QkDibGetSize(dib, &w, &h) && w > 0 && h > 0)
        resampled = qk::QkDibResampleHQ(dib, size[0], h * size[0] / w);
    auto image =
        reinterpret_cast<PixObj>(Pix0Inter(converter, kPixGroupImageObject, kConvertDib,
                                           reinterpret_cast<PixValue>(resampled ? resampled : dib), 0));
    Pix0Release(converter);
    // Only the scaled copy is freed, and before the check of image, so a failed conversion does
    // not leak it.
    if (resampled) win32::GlobalFree(resampled);
    if (!image) return nullptr;
    PixObj picture = Pix0CreateObj(kClassPicture);
    if (!picture) {
        Pix0Release(image);
        return nullptr;
    }
    int32_t bounds[4] = {0, 0, 0, 0};
    Pix0Inter(image, kPixGroupImageObject, kImageBounds, 0, reinterpret_cast<PixValue>(bounds));
    int32_t pictureSize[2] = {bounds[2] - bounds[0], bounds[3] - bounds[1]};
    Pix0Inter(picture, kPixGroupPicture, kPictureSetSize, 0, reinterpret_cast<PixValue>(pictureSize));
    Pix0Inter(picture, kPixGroupPicture, kPictureSetSetting,
              Pix0Inter(image, kPixGroupImageObject, kImageSetting, 0, 0), 0);
    // The picture is handed a copy of its own, because the block belongs to the image, which is
    // released below.
    if (auto block = reinterpret_cast<HGLOBAL>(Pix0Inter(image, kPixGroupImageObject, kImageBlock, 0, 0)))
        if (HGLOBAL copy = copyBlock(block))
            Pix0Inter(picture, kPixGroupPicture, kPictureSetBlock, reinterpret_cast<PixValue>(copy), 0);
    Pix0Inter(picture, kPixGroupPicture, kPictureSetImage, 0, reinterpret_cast<PixValue>(image));
    Pix0Release(image);  // the picture holds it
    return picture;
}

void CAttachmentPreview::ShowCurrent() {
    if (position_ < 0 || position_ >= static_cast<int>(pictures_.size()) || !control_) return;
    int32_t size[2] = {0, 0}, margins[4] = {0, 0, 0, 0};
    Pix0Inter(control_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    // Without the margins nothing is changed and the control keeps what it shows.
    if (!Pix0Inter(control_, kPixGroupMargins, kMarginsGet, 0, reinterpret_cast<PixValue>(margins))) return;
    Pix0Inter(control_, kPixGroupImageControl, kImageSetting4, 1, 0);
    // After a step back this runs before position_ is lowered, hence the index one below: at
    // position 2 it picks picture 1.
    PixObj shown = pictures_[lastStepBack_ && position_ > 0 ? position_ - 1 : position_];
    Pix0Inter(control_, kPixGroupImageControl, kImageShow, 0, reinterpret_cast<PixValue>(shown));
    Pix0Inter(control_, kPixGroupImageControl, kImageSetting2, 1, 0);
    Pix0Inter(control_, kPixGroupImageControl, kImageUpdate, 0, 0);
    // Only the first margin is reset; the other three are written back as they were read.
    margins[0] = 0;
    Pix0Inter(control_, kPixGroupMargins, kMarginsSet, 0, reinterpret_cast<PixValue>(margins));
    Pix0Inter(control_, kPixGroupImageControl, kImageCallback, 0, reinterpret_cast<PixValue>(&previewEvents));
}

}  // namespace hubvane
