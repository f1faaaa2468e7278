// The slide-show start dialog: the interval choices with the stored one selected, the loop box, and the
// storing on Start.
#include "app/shell/dialogs/slideshow_start_dialog.h"

#include <string>

#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/strings.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

namespace {

// The null context here is replaced by the dialog pointer that OnInitDialog hands to Bind, and
// OnStart casts that pointer back.
SkinEventBinding g_bindings[] = {{"butn_Start", CSlideShowStartDialog::OnStart, 0},
                                 {"comb_SlideInterval", CSlideShowStartDialog::OnComboChoice, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {
    {"butn_Start", nullptr, 0}, {"comb_SlideInterval", nullptr, 0}, {nullptr, nullptr, 0}};
// Leaves out the null row that ends both tables. A further control needs a row in each table and a
// higher count here.
constexpr int kBindingCount = 2;

}  // namespace

CSlideShowStartDialog::CSlideShowStartDialog(HWND owner) : CSkinDialog(owner, 1) {
    skinFile_ = u"slideshow_start.lui";
}

// The handlers work on a raw pointer to this dialog, so the binding is undone before the members
// go away.
CSlideShowStartDialog::~CSlideShowStartDialog() {
    binding_.Unbind();
}

int CSlideShowStartDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    if (PixObj combo = FindSkinControl(root_, "comb_SlideInterval")) {
        const char16_t* unit = LoadResString(kTextSlideIntervalUnit);
        // Items go in by array order, so a combo position equals an index into kSlideIntervals;
        // OnStart relies on that.
        for (int seconds : kSlideIntervals) {
            char16_t text[64] = {};
            platform::win32::wsprintfW(text, u"%d", seconds);
            // Without the unit text the item is the bare number, such as "2".
            const std::u16string item = std::u16string(text) + (unit ? unit : u"");
            Pix0Inter(combo, kPixGroupCombo, kComboAdd, 0, reinterpret_cast<PixValue>(item.c_str()));
        }
        // The setting is an index, not seconds: a stored 3 selects the 5-second item. Its range is
        // checked in OnStart, not here.
        Pix0Inter(combo, kPixGroupCombo, kComboSelect, ReadSettingInt(settings::kSlideInterval), 0);
    }
    if (PixObj loop = FindSkinControl(root_, "chck_Loop")) {
        loop_ = ReadSettingInt(settings::kLoop) != 0 ? 1 : 0;
        Pix0Inter(loop, kPixGroupCheck, kCheckSetState, loop_, 0);
    }
    return 1;
}

// Hands the combo its own current index back. Neither interval_ nor the setting changes until
// Start.
PixValue CSlideShowStartDialog::OnComboChoice(PixObj control, PixValue event, PixValue, PixValue) {
    if (event != kEventComboChoice) return 0;
    Pix0Inter(control, kPixGroupCombo, kComboSetting11,
              Pix0Inter(control, kPixGroupCombo, kComboCurrent, 0, 0), 0);
    return 1;
}

PixValue CSlideShowStartDialog::OnStart(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CSlideShowStartDialog*>(context);
    if (PixObj combo = FindSkinControl(d->root_, "comb_SlideInterval")) {
        PixValue index = Pix0Inter(combo, kPixGroupCombo, kComboCurrent, 0, 0);
        // An index outside 0 to 4 falls back to 0, so 2 seconds is used and 0 is also what gets
        // stored.
        if (index < 0 || index >= kSlideIntervalCount) index = 0;
        d->interval_ = kSlideIntervals[index];
        WriteSettingInt(settings::kSlideInterval, static_cast<int>(index));
    }
    if (PixObj loop = FindSkinControl(d->root_, "chck_Loop")) {
        d->loop_ = Pix0Inter(loop, kPixGroupCheck, kCheckGetState, 0, 0) != 0 ? 1 : 0;
        WriteSettingInt(settings::kLoop, d->loop_);
    }
    d->EndModal(1);
    return 1;
}

int RunSlideShowStartDialog(HWND owner, int& intervalMs, int& loop) {
    CSlideShowStartDialog dialog(owner);
    // Any ending but 1 leaves the caller's intervalMs and loop as they were. After Start, index 3
    // gives 5 seconds and so 5000 here.
    if (dialog.DoModal(1) != 1) return 0;
    intervalMs = dialog.GetInterval() * 1000;
    loop = dialog.GetLoop();
    return 1;
}

}  // namespace hubvane
