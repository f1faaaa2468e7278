// The attach-to-e-mail dialog's preview: one framework picture per attachment that has a thumbnail,
// shown one at a time in the preview control.
#pragma once

#include <string>
#include <vector>

#include "platform/pixcore/pixcore.h"
#include "platform/win32/windef.h"

namespace hubvane {

// One file of an album mail: its path, media kind and album thumbnail (a packed DIB, owned by whoever
// built the record).
struct MailAttachment {
    std::u16string path;
    uint32_t kind = 0;
    HGLOBAL thumbnail = nullptr;
};

class CAttachmentPreview {
  public:
    explicit CAttachmentPreview(platform::pixcore::PixObj previewControl);
    ~CAttachmentPreview();
    CAttachmentPreview(const CAttachmentPreview&) = delete;
    CAttachmentPreview& operator=(const CAttachmentPreview&) = delete;

    // Builds the pictures and shows the first; false for a missing or empty list.
    bool SetAttachments(const std::vector<MailAttachment*>* list);
    bool HasNext() const;
    bool HasPrevious() const;
    void Next();
    void Previous();
    // 0/0 without pictures, else the 1-based position and the count.
    void GetPosition(int& current, int& count) const;
    void Clear();
    void ReleasePictures();

    // A picture object from a thumbnail fitted to the control's width; null when none can be made.
    platform::pixcore::PixObj MakePicture(HGLOBAL dib);

  private:
    void ShowCurrent();

    platform::pixcore::PixObj control_;
    std::vector<platform::pixcore::PixObj> pictures_;
    int lastStepBack_ = 0;
    int position_ = -1;
};

}  // namespace hubvane
