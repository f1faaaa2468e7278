// The away picture chooser.
#include "app/shell/windows/away_image_dialog.h"

#include "platform/glimfold/glimfold.h"

namespace hubvane {

namespace {

// RunAwayImageDialog keeps the dialog on the stack for one modal run. OnInitDialog binds the
// static handlers with the dialog's address as context, through which OnSelect finds the object
// and ends the run. The table is writable because Bind stores that address in it.
SkinEventBinding g_bindings[] = {{"butn_Browse", CAwayImageDialog::OnBrowse, 0},
                                 {"butn_Select", CAwayImageDialog::OnSelect, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {
    {"butn_Browse", nullptr, 0}, {"butn_Select", nullptr, 0}, {nullptr, nullptr, 0}};

}  // namespace

CAwayImageDialog::CAwayImageDialog(HWND owner) : CSkinDialog(owner, 1) {
    skinFile_ = u"select_awayimage.lui";
}

CAwayImageDialog::~CAwayImageDialog() {
    // The bound entries carry this object's address, so they are taken off before it goes.
    binding_.Unbind();
}

int CAwayImageDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    // The count of 2 leaves out the null entry that ends each table.
    binding_.Bind(root_, g_bindings, g_unbindings, 2, reinterpret_cast<PixValue>(this));
    return 1;
}

PixValue CAwayImageDialog::OnBrowse(PixObj, PixValue, PixValue, PixValue) {
    return 0;
}

PixValue CAwayImageDialog::OnSelect(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != platform::glimfold::kEventClicked) return 0;
    reinterpret_cast<CAwayImageDialog*>(context)->EndModal(0);
    return 1;
}

int RunAwayImageDialog(HWND owner) {
    CAwayImageDialog dialog(owner);
    return dialog.DoModal(1);
}

}  // namespace hubvane
