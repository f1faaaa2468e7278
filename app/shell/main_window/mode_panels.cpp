// The mode panels' factories and the main window's requests to the capture album panel.
#include "app/shell/main_window/mode_panels.h"

#include <new>

#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;

namespace hubvane {

namespace pixcore = platform::pixcore;

namespace {
// An empty slot makes MakeModePanel fall back to the plain control.
ModePanelFactory g_factories[4] = {};

// Only modes 0 and 2 have a menu side here. A null window counts as mode -1, so callers need just
// one null check on the result.
IPanelMenuCommands* currentPanelMenu(CMainWindow* w) {
    const int mode = w ? w->GetCurrentMode() : -1;
    return mode == 0 || mode == 2 ? MenuCommandsOf(w->GetPanel(mode)) : nullptr;
}

// The callback's parameters carry no edit code, so each code gets its own instance of the handler:
// onEditItem<3> passes 3, which is copy.
template <int Code>
pixcore::PixValue onEditItem(pixcore::PixObj, pixcore::PixValue event, pixcore::PixValue, pixcore::PixValue) {
    CMainWindow* w = AppContext::GetMainWindow();
    if (event != platform::glimfold::kEventMenuChosen || !w || w->IsRecording()) return 0;
    if (IPanelMenuCommands* panel = currentPanelMenu(w)) panel->OnEditCommand(Code);
    return 0;
}

// Unlike the edit items, a refresh is also forwarded during a recording.
pixcore::PixValue onRefreshItem(pixcore::PixObj, pixcore::PixValue event, pixcore::PixValue,
                                pixcore::PixValue) {
    if (event != platform::glimfold::kEventMenuChosen) return 0;
    if (IPanelMenuCommands* panel = currentPanelMenu(AppContext::GetMainWindow())) panel->RefreshContents();
    return 0;
}
}  // namespace

void SetModePanelFactory(int mode, ModePanelFactory factory) {
    if (mode >= 0 && mode < 4) g_factories[mode] = factory;
}

CSkinControl* MakeModePanel(int mode) {
    // A registered factory's result is returned as it is, even null; the plain control is made
    // only for an empty slot or a mode outside 0 to 3.
    if (mode >= 0 && mode < 4 && g_factories[mode]) return g_factories[mode]();
    return new (std::nothrow) CSkinControl(nullptr);
}

ICapturedFiles* CapturedFilesOf(CSkinControl* panel) {
    // The cast goes sideways from the control to an interface its actual class may also implement.
    // A null panel simply gives null, so callers can pass GetPanel's result directly.
    return dynamic_cast<ICapturedFiles*>(panel);
}

IPanelMenuCommands* MenuCommandsOf(CSkinControl* panel) {
    return dynamic_cast<IPanelMenuCommands*>(panel);
}

IMessengerButtons* MessengerButtonsOf(CSkinControl* panel) {
    return dynamic_cast<IMessengerButtons*>(panel);
}

void BindPanelMenuItems(pixcore::PixObj menu) {
    const struct {
        const char* name;
        pixcore::PixEventProc handler;
    } items[] = {{"menuitem_Cut", onEditItem<2>},
                 {"menuitem_Copy", onEditItem<3>},
                 {"menuitem_Paste", onEditItem<4>},
                 {"menuitem_SelectAll", onEditItem<5>},
                 {"menuitem_Refreshcontents", onRefreshItem}};
    if (!menu) return;
    // Items are looked up by name, and one that the menu lacks is skipped without affecting the
    // rest.
    for (const auto& i : items)
        if (auto item = reinterpret_cast<pixcore::PixObj>(pixcore::Pix0Inter(
                menu, kPixGroupMenu, kMenuFindItem, 1, reinterpret_cast<pixcore::PixValue>(i.name))))
            pixcore::Pix0Inter(item, kPixGroupElement, pixcore::kPixSetCallback,
                               reinterpret_cast<pixcore::PixValue>(i.handler), 0);
}

}  // namespace hubvane
