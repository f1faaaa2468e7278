// The media folder dialog: the folder text, its checks and the refusal messages.
#include "app/shell/dialogs/media_folder_dialog.h"

#include <algorithm>
#include <memory>

#include "app/shell/dialogs/select_folder_dialog.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/paths.h"
#include "app/shell/windows/skin_message.h"
#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

namespace {

// Lets the user type or choose a folder and hands it back only once CheckMediaFolder accepts it.
// RunMediaFolderDialog builds the dialog and runs it, and OnInitDialog binds the buttons and fills
// the edit. The static handlers get their dialog back from the context value given at binding. The
// edit control holds the working text; folder_ is filled just before EndModal(1).
constexpr int kEditLimit = 240;

SkinEventBinding g_bindings[] = {{"butn_Browse", CMediaFolderDialog::OnBrowse, 0},
                                 {"butn_Add", CMediaFolderDialog::OnAdd, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {
    {"butn_Browse", nullptr, 0}, {"butn_Add", nullptr, 0}, {nullptr, nullptr, 0}};
// Counts the rows of either table without the closing null row, so a control added to both tables
// needs this raised too.
constexpr int kBindingCount = 2;

}  // namespace

CMediaFolderDialog::CMediaFolderDialog(HWND owner, FolderProbe isReadOnly)
    : CSkinDialog(owner, 1), isReadOnly_(isReadOnly) {
    skinFile_ = u"media_folder.lui";
}

CMediaFolderDialog::~CMediaFolderDialog() {
    // The bindings carry a raw pointer to this dialog as their context, so they must not outlive
    // it.
    binding_.Unbind();
}

int CMediaFolderDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    std::u16string start = ReadSettingText(settings::kMediaFolder);
    if (start.size() >= 260) start.clear();  // longer than the dialog's field: not offered
    if (start.empty()) {
        char16_t documents[260] = {};
        GetSpecialFolder(documents, 0);
        start = documents;
    }
    if (PixObj edit = FindSkinControl(root_, "edit_FolderName")) {
        Pix0Inter(edit, kPixGroupEdit, kEditTextLimit, kEditLimit, 0);
        Pix0Inter(edit, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(start.c_str()));
    }
    return 1;
}

PixValue CMediaFolderDialog::OnBrowse(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CMediaFolderDialog*>(context);
    auto chooser = std::make_unique<CSelectFolderDialog>(0, d->GetHwnd());
    // A cancelled chooser or an empty path leaves the typed text as it was.
    if (chooser->DoModal(1) == 1 && chooser->GetChosenPath()[0]) {
        if (PixObj edit = FindSkinControl(d->root_, "edit_FolderName"))
            Pix0Inter(edit, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(chooser->GetChosenPath()));
    }
    return 1;
}

PixValue CMediaFolderDialog::OnAdd(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CMediaFolderDialog*>(context);
    // The whole text is read: one longer than the limit is refused, never cut and then created.
    char16_t text[kEditLimit + 2] = {};
    if (PixObj edit = FindSkinControl(d->root_, "edit_FolderName"))
        Pix0Inter(edit, kPixGroupText, kTextGet, kEditLimit + 2, reinterpret_cast<PixValue>(text));
    std::u16string folder(text);
    // The refusal value is also the resource id of its message. Returning without EndModal keeps
    // the dialog open for another try.
    if (const int refusal = CheckMediaFolder(folder, d->isReadOnly_)) {
        ShowSkinMessage(d->GetHwnd(), LoadResString(static_cast<unsigned>(refusal)), kMessageOk);
        return 0;
    }
    // An accepted text has at most 225 characters, so it fits the 260 of folder_ and the zeros
    // written first end it.
    std::fill(std::begin(d->folder_), std::end(d->folder_), u'\0');
    std::copy(folder.begin(), folder.end(), d->folder_);
    d->EndModal(1);
    return 1;
}

// `folder` is written only when the result is 1; otherwise the caller's value stays.
int RunMediaFolderDialog(HWND owner, std::u16string& folder) {
    CMediaFolderDialog dialog(owner);
    if (dialog.DoModal(1) != 1 || !dialog.GetFolder()[0]) return 0;
    folder = dialog.GetFolder();
    return 1;
}

}  // namespace hubvane
