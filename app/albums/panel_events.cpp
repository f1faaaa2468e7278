// The album panels' shared message and delete question.
#include "app/albums/panel_events.h"

#include "app/shell/program/app_context.h"
#include "app/shell/windows/skin_dialog.h"
#include "app/shell/windows/skin_message.h"

namespace hubvane::panel_events {

namespace {

// Shows resource texts as OK messages over the main window and asks the delete question in a modal
// skin dialog, whose result goes back to the caller unchanged.
class CDeleteQuestion : public CSkinDialog {
  public:
    CDeleteQuestion() : CSkinDialog(nullptr, 1) { skinFile_ = u"delete.lui"; }
};

}  // namespace

void showMessage(unsigned id) {
    ShowSkinMessage(AppContext::GetMainHwnd(), LoadResString(id), kMessageOk);
}

int askDelete() {
    CDeleteQuestion question;
    return question.DoModal(1);
}

}  // namespace hubvane::panel_events
