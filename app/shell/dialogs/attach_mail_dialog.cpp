// The attach-to-e-mail dialog: the address book in the combo, LastSend preselected, the preview's
// stepping and the address check.
#include "app/shell/dialogs/attach_mail_dialog.h"

#include <string>

#include "app/albums/address_books.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/windows/skin_message.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

namespace {

// Collects a recipient and a subject for a mail while the user steps through its attachments.
// OnInitDialog binds the handlers, fills the address combo and creates the preview, and after each
// step UpdateNavigation brings the counter and the two buttons in line with it. OnAttach copies
// the texts into the dialog and ends it, and RunAttachMailDialog then hands them to the caller.
constexpr int kTextLength = 260;

SkinEventBinding g_bindings[] = {{"butn_Attach", CAttachMailDialog::OnAttach, 0},
                                 {"combo_EmailAddress", CAttachMailDialog::OnComboChoice, 0},
                                 {"butn_Next", CAttachMailDialog::OnNext, 0},
                                 {"butn_Previous", CAttachMailDialog::OnPrevious, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {{"butn_Attach", nullptr, 0},
                                         {"combo_EmailAddress", nullptr, 0},
                                         {"butn_Next", nullptr, 0},
                                         {"butn_Previous", nullptr, 0},
                                         {nullptr, nullptr, 0}};
// The entries of each table without the null terminator; a control added to both must be counted
// here as well.
constexpr int kBindingCount = 4;

// Passes 259 as the length for a zeroed buffer of 260, which leaves room for the terminator. A
// missing control gives "".
std::u16string textOf(PixObj control) {
    char16_t text[kTextLength] = {};
    if (control)
        Pix0Inter(control, kPixGroupText, kTextGet, kTextLength - 1, reinterpret_cast<PixValue>(text));
    return text;
}

}  // namespace

// Keeps only the pointer, so the list must outlive the dialog.
CAttachMailDialog::CAttachMailDialog(const std::vector<MailAttachment*>* attachments, HWND owner)
    : CSkinDialog(owner, 1), attachments_(attachments) {
    skinFile_ = u"attach_email.lui";
}

// The body runs before the base class is torn down, so the preview is cleared and freed first. The
// bindings go too, since they carry this object's address.
CAttachMailDialog::~CAttachMailDialog() {
    if (preview_) preview_->Clear();
    preview_.reset();
    binding_.Unbind();
}

// Missing controls are tolerated one by one; only a missing root gives 0, before anything is
// bound.
int CAttachMailDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    if (PixObj combo = FindSkinControl(root_, "combo_EmailAddress")) {
        ContactList contacts = ReadAddressBook(true);
        for (const StringPair& c : contacts)
            Pix0Inter(combo, kPixGroupCombo, kComboAdd, 0, reinterpret_cast<PixValue>(c.first.c_str()));
        const std::u16string last = ReadSettingText(settings::kMailLastSend);
        const PixValue found =
            Pix0Inter(combo, kPixGroupCombo, kComboFind, 0, reinterpret_cast<PixValue>(last.c_str()));
        // An empty LastSend selects nothing, whatever the search returned. Without a match the
        // field is blanked, so no address is suggested.
        if (found >= 0 && !last.empty())
            Pix0Inter(combo, kPixGroupCombo, kComboSelect, found, 0);
        else
            Pix0Inter(combo, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(u""));
    }
    // Without the image control there is no preview_, and the stepping handlers and
    // UpdateNavigation then do nothing.
    if (PixObj image = FindSkinControl(root_, "imgc_EmailPreview")) {
        preview_ = std::make_unique<CAttachmentPreview>(image);
        preview_->SetAttachments(attachments_);
    }
    UpdateNavigation();
    return 1;
}

// Takes everything from the preview's own position: current 2 and count 5 show "2/5". A button is
// enabled only while the preview has an attachment in that direction.
void CAttachMailDialog::UpdateNavigation() {
    if (!preview_) return;
    int current = 0, count = 0;
    preview_->GetPosition(current, count);
    const std::u16string text =
        platform::base::toUtf16(std::to_string(current) + "/" + std::to_string(count));
    if (PixObj view = FindSkinControl(root_, "view_AttachNum"))
        Pix0Inter(view, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(text.c_str()));
    if (PixObj next = FindSkinControl(root_, "butn_Next"))
        Pix0Inter(next, kPixGroupElement, kPixEnable, preview_->HasNext() ? 1 : 0, 0);
    if (PixObj previous = FindSkinControl(root_, "butn_Previous"))
        Pix0Inter(previous, kPixGroupElement, kPixEnable, preview_->HasPrevious() ? 1 : 0, 0);
}

// The context is the dialog pointer given to Bind. 0 means the event was not acted on.
PixValue CAttachMailDialog::OnNext(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CAttachMailDialog*>(context);
    if (!d->preview_) return 0;
    d->preview_->Next();
    d->UpdateNavigation();
    return 1;
}

PixValue CAttachMailDialog::OnPrevious(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CAttachMailDialog*>(context);
    if (!d->preview_) return 0;
    d->preview_->Previous();
    d->UpdateNavigation();
    return 1;
}

PixValue CAttachMailDialog::OnComboChoice(PixObj control, PixValue event, PixValue, PixValue) {
    if (event != kEventComboChoice) return 0;
    // The inner call runs first and fetches the current index, which the outer one passes back to
    // the same combo. No dialog state is involved.
    Pix0Inter(control, kPixGroupCombo, kComboSetting11,
              Pix0Inter(control, kPixGroupCombo, kComboCurrent, 0, 0), 0);
    return 1;
}

PixValue CAttachMailDialog::OnAttach(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CAttachMailDialog*>(context);
    // Reads the text of the combo rather than its selection, so a typed address works as well as
    // one from the list.
    const std::u16string address = textOf(FindSkinControl(d->root_, "combo_EmailAddress"));
    if (!IsValidEmailAddress(address.c_str())) {
        ShowSkinMessage(d->GetHwnd(), LoadResString(kTextInvalidAddress), kMessageOk);
        // The dialog stays open, and recipient_ and subject_ keep their earlier values.
        return 0;
    }
    // Both texts are stored before EndModal, because the runner reads them from the dialog once
    // DoModal returns.
    d->recipient_ = address;
    d->subject_ = textOf(FindSkinControl(d->root_, "edit_Subject"));
    d->EndModal(1);
    return 1;
}

int RunAttachMailDialog(HWND owner, const std::vector<MailAttachment*>& attachments,
                        std::u16string& recipient, std::u16string& subject) {
    CAttachMailDialog dialog(&attachments, owner);
    // On any other result, recipient and subject are left as the caller passed them.
    if (dialog.DoModal(1) != 1) return 0;
    recipient = dialog.GetRecipient();
    subject = dialog.GetSubject();
    return 1;
}

}  // namespace hubvane
