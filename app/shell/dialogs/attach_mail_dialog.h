// The attach-to-e-mail dialog on "attach_email.lui": the recipient from the address book
// ("combo_EmailAddress", the last one used preselected), the subject ("edit_Subject") and the attachments
// one at a time ("imgc_EmailPreview", "butn_Previous", "butn_Next", "view_AttachNum"). "butn_Attach"
// ends it with 1 once the address is valid.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/albums/attachment_preview.h"
#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

constexpr unsigned kTextInvalidAddress = 0x401;

class CAttachMailDialog : public CSkinDialog {
  public:
    // The list is the opener's; owner 0: the main window.
    CAttachMailDialog(const std::vector<MailAttachment*>* attachments, HWND owner);
    ~CAttachMailDialog() override;
    // 1 (0 without a root control).
    int OnInitDialog() override;
    const std::u16string& GetRecipient() const { return recipient_; }
    const std::u16string& GetSubject() const { return subject_; }
    CAttachmentPreview* GetPreview() const { return preview_.get(); }

    static PixValue OnAttach(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnComboChoice(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnNext(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnPrevious(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    void UpdateNavigation();

    SkinBindingHolder binding_;
    std::u16string recipient_, subject_;
    const std::vector<MailAttachment*>* attachments_;
    std::unique_ptr<CAttachmentPreview> preview_;
};

// The runner the capture album's mail command uses: 1 with the recipient and subject.
int RunAttachMailDialog(HWND owner, const std::vector<MailAttachment*>& attachments,
                        std::u16string& recipient, std::u16string& subject);

}  // namespace hubvane
