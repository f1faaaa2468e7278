// The standard and common control classes, registered once on first use of any class.
#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/window_internal.h"

namespace platform::user {

namespace detail {

// Fills the shared class list with the dialog class and the standard and common controls, pairing
// each name with its window procedure. The first call does the work and later ones return at once.
// registerSystemClasses takes no lock itself, while done, nextAtom and classes are shared, so
// InitCommonControls holds the state lock around it.
void registerSystemClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    struct Row {
        const char16_t* name;
        WNDPROC proc;
        int wndExtra;
        UINT style;
        int background;  // COLOR_xxx + 1, 0 for none
        const char16_t* cursor;
    };
    const Row rows[] = {
        {u"#32770", dialogClassProc, 32, CS_DBLCLKS | CS_GLOBALCLASS, gdi::COLOR_BTNFACE + 1, IDC_ARROW},
        {WC_BUTTON, buttonProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {WC_STATIC, staticProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {WC_EDIT, editProc, 0, CS_GLOBALCLASS, 0, IDC_IBEAM},
        {WC_COMBOBOX, comboProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {u"ComboLBox", comboListProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {WC_COMBOBOXEX, comboExProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {TRACKBAR_CLASS, trackbarProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {UPDOWN_CLASS, updownProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {WC_TABCONTROL, tabProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {WC_LISTVIEW, listViewProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
        {WC_TREEVIEW, treeViewProc, 0, CS_GLOBALCLASS, 0, IDC_ARROW},
    };
    State& s = state();
    for (const Row& r : rows) {
        auto c = std::make_unique<WindowClass>();
        c->name = r.name;
        c->proc = r.proc;
        c->wndExtra = r.wndExtra;
        c->style = r.style;
        // Stores the colour number plus one in the handle, as Win32 does, so colour 0 stays
        // distinct from a null brush. Rows with 0 get no class background.
        c->background = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(r.background));
        c->cursor = LoadCursorW(nullptr, r.cursor);
        c->system = true;
        // Atoms follow table order, so moving a row changes its atom.
        c->atom = s.nextAtom++;
        s.classes.push_back(std::move(c));
    }
}

}  // namespace detail

void InitCommonControls() {
    std::lock_guard g(detail::state().lock);
    detail::registerSystemClasses();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    // Only the size is checked; the requested class flags are not read, and the whole table is
    // registered.
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    InitCommonControls();
    return TRUE;
}

}  // namespace platform::user
