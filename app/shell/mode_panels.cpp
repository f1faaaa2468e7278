/*
 * Keeps one panel factory for each mode from 0 to 3 and creates panels through it, falling back to
 * a plain skin control when none is registered.
 */
#include "app/shell/mode_panels.h"

#include <new>

namespace hubvane {

namespace {
ModePanelFactory g_factories[4] = {};
}  // namespace

void SetModePanelFactory(int mode, ModePanelFactory factory) {
    if (mode >= 0 && mode < 4) g_factories[mode] = factory;
}

CSkinControl* MakeModePanel(int mode) {
    if (mode >= 0 && mode < 4 && g_factories[mode]) return g_factories[mode]();
    return new (std::nothrow) CSkinControl(nullptr);
}

ICapturedFiles* CapturedFilesOf(CSkinControl* panel) {
    return dynamic_cast<ICapturedFiles*>(panel);
}

}  // namespace hubvane
