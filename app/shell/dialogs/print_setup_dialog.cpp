// The print setup dialog: printer, paper, orientation and scale, stored in [Printer] by Done.
#include "app/shell/dialogs/print_setup_dialog.h"

#include <algorithm>
#include <cwctype>

#include "app/shell/program/settings_keys.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/strings.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;

namespace hubvane {

namespace {

// The dialog edits a printer settings object of its own and keeps the controls, that object and
// the preview in step. OnInitDialog binds the handlers, hooks the scale edit, loads the printer
// and calls FillControls, which restores the stored choices. From then on the choice handlers
// change the settings object or a combo and end in DrawPreview, which measures the page again.
// Nothing is written until OnDone reads the controls back. The two globals here serve the scale
// edit's window procedure, which is static and gets no dialog pointer.
CPrintSetupDialog* g_current = nullptr;
// The edit's own procedure, saved while ScaleEditProc stands in for it. There is one slot, so it
// belongs to one open dialog at a time.
user::WNDPROC g_scaleEditProc = nullptr;

// The dialog pointer given to Bind reaches these handlers as their context argument.
SkinEventBinding g_bindings[] = {{"butn_Done", CPrintSetupDialog::OnDone, 0},
                                 {"butn_Properties", CPrintSetupDialog::OnProperties, 0},
                                 {"comb_Printer", CPrintSetupDialog::OnPrinterChosen, 0},
                                 {"comb_PageSize", CPrintSetupDialog::OnPaperChosen, 0},
                                 {"radg_Oritation", CPrintSetupDialog::OnOrientationChosen, 0},
                                 {"edit_Scale", CPrintSetupDialog::OnNothing, 0},
                                 {"chck_ScaleFit", CPrintSetupDialog::OnScaleFit, 0},
                                 {nullptr, nullptr, 0}};
// The same control names with null handlers. Bind takes both tables with one count, so a row added
// above needs its counterpart here.
const SkinEventBinding g_unbindings[] = {{"butn_Done", nullptr, 0},      {"butn_Properties", nullptr, 0},
                                         {"comb_Printer", nullptr, 0},   {"comb_PageSize", nullptr, 0},
                                         {"radg_Oritation", nullptr, 0}, {"edit_Scale", nullptr, 0},
                                         {"chck_ScaleFit", nullptr, 0},  {nullptr, nullptr, 0}};
// The rows before the null terminator, in each of the two tables.
constexpr int kBindingCount = 7;

// Converts text in the ANSI code page, such as printer and paper names, by way of a fixed buffer;
// null gives an empty string.
std::u16string wide(const char* s) {
    char16_t out[260] = {};
    if (s) platform::win32::MultiByteToWideChar(platform::win32::CP_ACP, 0, s, -1, out, 260);
    // Ends the text even if the call filled all 260 places, since the string is built by looking
    // for the terminator.
    out[259] = 0;
    return out;
}

void addItem(PixObj combo, const std::u16string& text) {
    Pix0Inter(combo, kPixGroupCombo, kComboAdd, 0, reinterpret_cast<PixValue>(text.c_str()));
    // The new item's index comes from a search for its text, not from the add call. A negative
    // answer means it was not found, and the second setting is skipped.
    PixValue found =
        Pix0Inter(combo, kPixGroupCombo, kComboFind, 0, reinterpret_cast<PixValue>(text.c_str()));
    if (found >= 0)
        Pix0Inter(combo, kPixGroupCombo, kComboSetting54, found, reinterpret_cast<PixValue>(text.c_str()));
}

void clearCombo(PixObj combo) {
    Pix0Inter(combo, kPixGroupCombo, kComboClear, 0, 0);
    Pix0Inter(combo, kPixGroupCombo, kComboSetting26, 1, 0);
}

// Answers the item's text, or an empty string when the combo refuses the request.
std::u16string itemText(PixObj combo, int index) {
    char16_t text[260] = {};
    // The request carries the item index and the capacity of the text buffer, so the 260 here must
    // match the array above.
    int32_t rec[2] = {index, 260};
    if (!Pix0Inter(combo, kPixGroupCombo, kComboItemText, reinterpret_cast<PixValue>(rec),
                   reinterpret_cast<PixValue>(text)))
        return {};
    text[259] = 0;
    return text;
}

// A missing combo reads as -1, so callers need no null check of their own.
int currentIndex(PixObj combo) {
    return combo ? static_cast<int>(Pix0Inter(combo, kPixGroupCombo, kComboCurrent, 0, 0)) : -1;
}

// Case-insensitive comparison that answers the difference of the first characters that differ.
int compareNoCase(const std::u16string& a, const char16_t* b) {
    for (size_t i = 0;; ++i) {
        // Past its end the first string reads as 0, so a shorter one differs there: "ab" against
        // "abc" gives 0 - 99 = -99.
        char16_t x = platform::win32::toLowerChar(i < a.size() ? a[i] : 0);
        char16_t y = platform::win32::toLowerChar(b[i]);
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
        // Both characters are equal here, so one zero means both strings have ended; this also
        // keeps the index from running past the second one.
        if (!y) return 0;
    }
}

}  // namespace

CPrintSetupDialog::CPrintSetupDialog(HWND owner) : CSkinDialog(owner, 1) {
    skinFile_ = u"print.lui";
    g_current = this;
}

CPrintSetupDialog::~CPrintSetupDialog() {
    // The settings object goes first, then the bindings, so no handler bound to this dialog
    // outlives it.
    settings_.reset();
    binding_.Unbind();
    // The edit gets its own procedure back only if its window still exists; by now it may have
    // been destroyed along with the dialog window.
    if (scaleWindow_ && g_scaleEditProc && user::IsWindow(scaleWindow_)) {
        user::SetWindowLongPtrW(scaleWindow_, user::GWLP_WNDPROC,
                                reinterpret_cast<LONG_PTR>(g_scaleEditProc));
    }
    g_scaleEditProc = nullptr;
    // Cleared only when it still points here, so a dialog created later keeps its entry.
    if (g_current == this) g_current = nullptr;
}

CPrintSetupDialog* CPrintSetupDialog::Current() {
    return g_current;
}

int CPrintSetupDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    // Handlers are bound before the printer is loaded. Those that use the settings object test
    // loaded_, which stays 0 until the load succeeds.
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    printer_ = FindSkinControl(root_, "comb_Printer");
    pageSize_ = FindSkinControl(root_, "comb_PageSize");
    orientation_ = FindSkinControl(root_, "cata_Orientation");
    paperArea_ = FindSkinControl(root_, "cata_PaperArea");
    printArea_ = FindSkinControl(root_, "cata_PrintArea");
    scale_ = FindSkinControl(root_, "edit_Scale");
    scaleFit_ = FindSkinControl(root_, "chck_ScaleFit");
    orientationGroup_ = FindSkinControl(root_, "radg_Oritation");
    if (scale_) {
        scaleWindow_ = reinterpret_cast<HWND>(Pix0Inter(scale_, kPixGroupEdit, kEditWindow, 0, 0));
        if (scaleWindow_) {
            // The old procedure is saved before the swap because ScaleEditProc forwards messages
            // to it from the first one on.
            g_scaleEditProc =
                reinterpret_cast<user::WNDPROC>(user::GetWindowLongPtrW(scaleWindow_, user::GWLP_WNDPROC));
            user::SetWindowLongPtrW(scaleWindow_, user::GWLP_WNDPROC,
                                    reinterpret_cast<LONG_PTR>(ScaleEditProc));
        }
    }
    settings_ = std::make_unique<CPrinterSettings>();
    loaded_ = settings_->LoadPrinter(true) ? 1 : 0;
    if (!loaded_) {
        // Without a printer there is no settings object, and DrawPreview tests for exactly that.
        settings_.reset();
        return 0;
    }
    FillControls();
    return 1;
}

void CPrintSetupDialog::ShowComboText(PixObj combo) {
    // The combo's shown text becomes its tip.
    if (!combo) return;
    // With nothing selected the index is -1; if the combo has no text for it, the tip becomes
    // empty.
    std::u16string text = itemText(combo, currentIndex(combo));
    Pix0Inter(combo, kPixGroupElement, kPixSetTooltip, 0, reinterpret_cast<PixValue>(text.c_str()));
}

// Restores the stored choices in order of dependence: the printer first, because the papers are
// read from it, then the paper, orientation and scale. It needs settings_ to be loaded.
void CPrintSetupDialog::FillControls() {
    CPrinterSettings& s = *settings_;
    if (printer_) {
        clearCombo(printer_);
        for (int i = 0; i < s.PrinterCount(); ++i) addItem(printer_, wide(s.GetPrinterName(i)));
        int i = ReadSettingInt(settings::kPrinterIndex);
        std::u16string stored = ReadSettingText(settings::kPrinterName);
        // The index alone is not enough, since the printer list can change between sessions. If
        // index 2 was stored as "Office" and entry 2 now has another name, the settings object's
        // own printer is shown instead.
        if (i >= 0 && i < s.PrinterCount() && compareNoCase(stored, wide(s.GetPrinterName(i)).c_str()) == 0) {
            Pix0Inter(printer_, kPixGroupCombo, kComboSelect, i, 0);
            s.SelectPrinter(i);
        } else {
            Pix0Inter(printer_, kPixGroupCombo, kComboSelect, s.PrinterIndex(), 0);
        }
        ShowComboText(printer_);
    }
    int p = ReadSettingInt(settings::kPaperSizeIndex);
    // The paper needs the same agreement of index and name, but here the case must match too. It
    // is set before FillPapers, which selects whatever paper the settings object holds.
    if (p >= 0 && p < s.GetPaperCount() &&
        ReadSettingText(settings::kPaperSizeName) == wide(s.GetPaperName(p))) {
        s.SetPaper(p, true);
    }
    FillPapers();
    // Stored 0 means portrait and any other value landscape; OnDone writes the result of a
    // comparison, so the other value need not be 1.
    bool portrait = ReadSettingInt(settings::kOrientation) == 0;
    s.SetOrientation(portrait);
    if (orientationGroup_) {
        Pix0Inter(orientationGroup_, kPixGroupRadioGroup, kRadioGroupChoose, 0,
                  reinterpret_cast<PixValue>(portrait ? "rado_Portait" : "rado_Landscape"));
    }
    if (scale_) {
        char16_t text[32];
        platform::win32::wsprintfW(text, u"%d%%", ReadSettingInt(settings::kPrintScale));
        Pix0Inter(scale_, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(text));
    }
    int fit = ReadSettingInt(settings::kPrintScaleFit) != 0;
    if (scaleFit_) Pix0Inter(scaleFit_, kPixGroupCheck, kCheckSetState, fit, 0);
    // A fixed percentage has no use while the page is scaled to fit, so the edit is enabled only
    // with the check off.
    if (scale_) Pix0Inter(scale_, kPixGroupElement, kPixEnable, fit ? 0 : 1, 0);
    // FillPapers has drawn once already, but before the orientation was applied, so the preview is
    // drawn again.
    DrawPreview();
}

void CPrintSetupDialog::FillPapers() {
    if (!pageSize_) return;
    CPrinterSettings& s = *settings_;
    clearCombo(pageSize_);
    for (int i = 0; i < s.GetPaperCount(); ++i) addItem(pageSize_, wide(s.GetPaperName(i)));
    // The selection must be in place before DrawPreview, which reads the combo's index back into
    // the settings object.
    Pix0Inter(pageSize_, kPixGroupCombo, kComboSelect, s.GetSelectedPaper(), 0);
    ShowComboText(pageSize_);
    DrawPreview();
}

void CPrintSetupDialog::DrawPreview() {
    if (!root_ || !settings_) return;
    Pix0Inter(root_, kPixGroupElement, kPixRefresh, 0, 0);
    CPrinterSettings& s = *settings_;
    // The combo decides the paper: its current index is applied here before measuring, which is
    // why OnPaperChosen does not set the paper itself.
    if (pageSize_) s.SetPaper(currentIndex(pageSize_), true);
    int w = 0, h = 0;
    RECT r{};
    s.GetPhysicalSize(&w, &h);
    s.GetPrintableRect(&r);
    // Both sizes are divisors below, so a page without a size ends the drawing here.
    if (w < 1 || h < 1) return;
    if (orientation_) {
        int32_t size[2] = {0, 0};
        Pix0Inter(orientation_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        int W = size[0];
        int32_t insets[4] = {0, 0, 0, 0};
        // The longer side fills the area and the shorter one is centred by equal insets. For a
        // page of 2100 by 2970 in an area 100 wide, 870 / 2970 * 100 * 0.5 gives 14 on the left
        // and right, leaving 72. The area's width is the measure for both directions.
        if (h > w) {
            insets[0] = insets[2] = static_cast<int>(static_cast<double>(h - w) / h * W * 0.5);
        } else {
            insets[1] = insets[3] = static_cast<int>(static_cast<double>(w - h) / w * W * 0.5);
        }
        Pix0Inter(orientation_, kPixGroupMargins, kMarginsSet, 0, reinterpret_cast<PixValue>(insets));
        // The page inside the insets.
        if (PixObj page = FindSkinControl(orientation_, "cata_OrientationPage")) {
            int32_t inner[2] = {std::max(0, size[0] - insets[0] - insets[2]),
                                std::max(0, size[1] - insets[1] - insets[3])};
            Pix0Inter(page, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(inner));
        }
        Pix0Inter(orientation_, kPixGroupElement, kPixRefresh, 0, 0);
    }
    if (paperArea_) {
        int32_t size[2] = {0, 0};
        Pix0Inter(paperArea_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        int W2 = size[0], H2 = size[1];
        // The unprintable margins scaled from page units to the control, in the order left, top,
        // right, bottom. With a control 200 wide and a page of 2000, a printable area from 50 to
        // 1940 gives 5 on the left and 6 on the right, so the inner area is 189 wide. The products
        // are formed in 64 bits so that they cannot overflow.
        int32_t insets[4] = {static_cast<int>(static_cast<long long>(W2) * r.left / w),
                             static_cast<int>(static_cast<long long>(H2) * r.top / h),
                             static_cast<int>(static_cast<long long>(W2) * (w - r.right) / w),
                             static_cast<int>(static_cast<long long>(H2) * (h - r.bottom) / h)};
        Pix0Inter(paperArea_, kPixGroupMargins, kMarginsSet, 0, reinterpret_cast<PixValue>(insets));
        if (printArea_) {
            int32_t inner[2] = {std::max(0, W2 - insets[0] - insets[2]),
                                std::max(0, H2 - insets[1] - insets[3])};
            Pix0Inter(printArea_, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(inner));
        }
        Pix0Inter(paperArea_, kPixGroupElement, kPixRefresh, 0, 0);
    }
}

int CPrintSetupDialog::NormalizeScale() {
    char16_t text[260] = {};
    // The edit's window is asked first, as it holds what the user is typing; the skin control's
    // text is the fallback.
    if (scaleWindow_) {
        user::GetWindowTextW(scaleWindow_, text, 260);
    } else if (scale_) {
        Pix0Inter(scale_, kPixGroupText, kTextGet, 260, reinterpret_cast<PixValue>(text));
    }
    // The leading decimal value, its sign included; anything else reads 0.
    long long value = 0;
    size_t i = 0;
    while (text[i] == u' ' || text[i] == u'\t') ++i;
    bool negative = text[i] == u'-';
    if (text[i] == u'-' || text[i] == u'+') ++i;
    // Reading stops once the value reaches 1000000, so a long run of digits cannot overflow.
    // Whatever follows the digits is ignored, so "75%" reads 75.
    for (; text[i] >= u'0' && text[i] <= u'9' && value < 1000000; ++i) value = value * 10 + (text[i] - u'0');
    if (negative) value = -value;
    // Out-of-range values become 100, not the nearest limit: "0", "-5", "150" and "abc" all give
    // 100.
    int scale = value < 1 || value > 100 ? 100 : static_cast<int>(value);
    char16_t out[32];
    platform::win32::wsprintfW(out, u"%d%%", scale);
    if (scale_) Pix0Inter(scale_, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(out));
    return scale;
}

LRESULT CPrintSetupDialog::ScaleEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Releasing Enter tidies the typed text in place. The message is still passed on, so the
    // edit's own handling is unchanged.
    if (message == user::WM_KEYUP && wParam == user::VK_RETURN && g_current) g_current->NormalizeScale();
    if (g_scaleEditProc) return user::CallWindowProcW(g_scaleEditProc, hwnd, message, wParam, lParam);
    return user::DefWindowProcW(hwnd, message, wParam, lParam);
}

PixValue CPrintSetupDialog::OnNothing(PixObj, PixValue, PixValue, PixValue) {
    return 0;
}

PixValue CPrintSetupDialog::OnPrinterChosen(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CPrintSetupDialog*>(context);
    if (!d || !d->loaded_ || event != kEventComboChoice) return 0;
    // Each printer has its own papers, so the paper list is rebuilt after the switch; FillPapers
    // also redraws the preview.
    d->settings_->SelectPrinter(currentIndex(d->printer_));
    d->FillPapers();
    d->ShowComboText(d->printer_);
    return 1;
}

PixValue CPrintSetupDialog::OnPaperChosen(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CPrintSetupDialog*>(context);
    if (!d || !d->loaded_ || event != kEventComboChoice) return 0;
    d->ShowComboText(d->pageSize_);
    d->DrawPreview();
    return 1;
}

PixValue CPrintSetupDialog::OnOrientationChosen(PixObj, PixValue event, PixValue data, PixValue context) {
    auto* d = reinterpret_cast<CPrintSetupDialog*>(context);
    if (!d || !d->loaded_ || event != kEventRadioChoice) return 0;
    // The event data is the name of the chosen radio button. Null or any other name counts as
    // landscape, and the spelling must match the skin's.
    bool portrait = data && std::string_view(reinterpret_cast<const char*>(data)) == "rado_Portait";
    d->settings_->SetOrientation(portrait);
    d->DrawPreview();
    return 1;
}

PixValue CPrintSetupDialog::OnProperties(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CPrintSetupDialog*>(context);
    if (!d || !d->loaded_ || event != kEventClicked) return 0;
    if (d->settings_->ShowPrinterProperties(d->GetHwnd())) {
        // The driver's dialog may have changed the paper and orientation: the controls follow.
        d->FillPapers();
        if (d->orientationGroup_) {
            Pix0Inter(
                d->orientationGroup_, kPixGroupRadioGroup, kRadioGroupChoose, 0,
                reinterpret_cast<PixValue>(d->settings_->Portrait() ? "rado_Portait" : "rado_Landscape"));
        }
    }
    return 1;
}

PixValue CPrintSetupDialog::OnScaleFit(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CPrintSetupDialog*>(context);
    if (!d || event != kEventClicked || !d->scale_) return 0;
    // The new state is read from the check itself, and the edit gets the opposite.
    int checked = static_cast<int>(Pix0Inter(control, kPixGroupCheck, kCheckGetState, 0, 0));
    Pix0Inter(d->scale_, kPixGroupElement, kPixEnable, checked ? 0 : 1, 0);
    return 1;
}

PixValue CPrintSetupDialog::OnDone(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CPrintSetupDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    int printer = currentIndex(d->printer_), paper = currentIndex(d->pageSize_);
    // Index and name are stored as a pair because FillControls accepts the index only if the name
    // at that place still agrees.
    WriteSettingInt(settings::kPrinterIndex, printer);
    WriteSettingText(settings::kPrinterName, d->printer_ ? itemText(d->printer_, printer) : std::u16string());
    WriteSettingInt(settings::kPaperSizeIndex, paper);
    WriteSettingText(settings::kPaperSizeName,
                     d->pageSize_ ? itemText(d->pageSize_, paper) : std::u16string());
    // Normalizing here covers text typed without Enter: "150" is shown and stored as 100.
    WriteSettingInt(settings::kPrintScale, d->NormalizeScale());
    WriteSettingInt(
        settings::kPrintScaleFit,
        d->scaleFit_ ? static_cast<int>(Pix0Inter(d->scaleFit_, kPixGroupCheck, kCheckGetState, 0, 0)) : 0);
    char chosen[256] = {};
    if (d->orientationGroup_) {
        Pix0Inter(d->orientationGroup_, kPixGroupRadioGroup, kRadioGroupGetChoice, 0,
                  reinterpret_cast<PixValue>(chosen));
    }
    chosen[255] = 0;
    // Equal names give 0, which FillControls reads as portrait. "rado_Landscape" differs first at
    // l against p and gives 108 - 112 = -4, which reads as landscape.
    WriteSettingInt(settings::kOrientation, compareNoCase(wide(chosen), u"rado_Portait"));
    d->EndModal(0);
    return 1;
}

// The settings object dies with the dialog, so a caller learns the choice from the stored
// settings.
int RunPrintSetupDialog(HWND owner) {
    CPrintSetupDialog dialog(owner);
    return dialog.DoModal(1);
}

}  // namespace hubvane
