// The application's skinned message box on "WaringMsg.lui".
#include "app/shell/windows/skin_message.h"

#include <cstring>
#include <new>
#include <string>

#include "app/shell/program/app_context.h"
#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

namespace {

// Shows a text with OK, or OK and Cancel, and turns the clicked button into a number.
// ShowSkinMessage copies the text, picks an owner and runs the dialog through the base's DoModal,
// which calls OnInitDialog to bind the buttons and fill in the text. A click arrives in OnAnswer,
// which passes its code to EndModal, and that code comes back as DoModal's result.
SkinEventBinding g_answers[] = {{"butn_Yes", CSkinMessageDialog::OnAnswer, 0},
                                {"butn_No", CSkinMessageDialog::OnAnswer, 0},
                                {"butn_OK", CSkinMessageDialog::OnAnswer, 0},
                                {"butn_Cancel", CSkinMessageDialog::OnAnswer, 0},
                                {nullptr, nullptr, 0}};
const SkinEventBinding g_answersUnbind[] = {{"butn_Yes", nullptr, 0},
                                            {"butn_No", nullptr, 0},
                                            {"butn_OK", nullptr, 0},
                                            {"butn_Cancel", nullptr, 0},
                                            {nullptr, nullptr, 0}};
constexpr int kAnswerCount = 4;

void show(PixObj control, bool visible) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixShow, visible ? 1 : 0, 0);
}

}  // namespace

CSkinMessageDialog::CSkinMessageDialog(int buttons, const char16_t* text, HWND owner)
    : CSkinDialog(owner, 1), buttons_(buttons), text_(text) {
    skinFile_ = u"WaringMsg.lui";
}

CSkinMessageDialog::~CSkinMessageDialog() {
    binding_.Unbind();
}

int CSkinMessageDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    // The base table also names butn_OK and butn_Cancel, but its handlers end with the same 1 and
    // 2 as OnAnswer, so the result does not depend on which one runs.
    binding_.Bind(root_, g_answers, g_answersUnbind, kAnswerCount, reinterpret_cast<PixValue>(this));
    textControl_ = FindSkinControl(root_, "text_Msg");
    yes_ = FindSkinControl(root_, "butn_Yes");
    no_ = FindSkinControl(root_, "butn_No");
    ok_ = FindSkinControl(root_, "butn_OK");
    cancel_ = FindSkinControl(root_, "butn_Cancel");
    if (textControl_) Pix0Inter(textControl_, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(text_));
    // All four buttons are hidden first, so what the skin shows by default does not matter. OK
    // then appears for every value of buttons_, Cancel just for kMessageOkCancel, while Yes and No
    // stay hidden.
    show(yes_, false);
    show(no_, false);
    show(ok_, false);
    show(cancel_, false);
    if (buttons_ == kMessageOkCancel) {
        show(ok_, true);
        show(cancel_, true);
    }
    show(ok_, true);
    return 1;
}

PixValue CSkinMessageDialog::OnAnswer(PixObj control, PixValue event, PixValue, PixValue context) {
    if (!context || event != platform::glimfold::kEventClicked) return 0;
    auto* d = reinterpret_cast<CSkinMessageDialog*>(context);
    // One handler serves all four buttons and tells them apart by control name. A name that
    // matches none of the first three counts as Cancel and gives 2.
    const char* name = Pix0GetName(control);
    int result = std::strcmp(name, "butn_Yes") == 0  ? 6
                 : std::strcmp(name, "butn_No") == 0 ? 7
                 : std::strcmp(name, "butn_OK") == 0 ? 1
                                                     : 2;
    d->EndModal(result);
    return result;
}

int ShowSkinMessage(HWND owner, const char16_t* text, int buttons) {
    // The dialog stores just the pointer to its text, so this copy has to outlive it; a null text
    // becomes an empty one.
    std::u16string copy = text ? text : u"";
    if (!owner) owner = GetDialogParentWindow();
    auto* dialog = new (std::nothrow) CSkinMessageDialog(buttons, copy.c_str(), owner);
    if (!dialog) return 0;
    int result = dialog->DoModal(1);
    delete dialog;
    return result;
}

}  // namespace hubvane
