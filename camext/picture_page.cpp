// The Picture page: automatic control, rate, exposure, white balance, picture controls, Save and Reset.
#include "camext/picture_page.h"

#include <new>

#include "camext/page_shared.h"
#include "camext/resources.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace camext {

using namespace platform::user;
using namespace platform::ksproxy;

namespace {

// Keeps a dialog's controls and the camera's picture settings in step. User input enters at
// OnReceiveMessage, goes on to OnCommand or OnSlider and is written to the camera through control_
// or procAmp_. UpdateControls works the other way: it reads the camera and sets the controls of
// the requested groups, after many commands and on each timer tick. The saved gain, shutter and
// white balance members carry manual values across a spell of automatic control, with -1 meaning
// that there is nothing to restore.
constexpr ULONG kWhiteBalance = KSPROPERTY_CAMCTRL_WHITEBALANCE_MODE, kRed = KSPROPERTY_CAMCTRL_RED_GAIN,
                kBlue = KSPROPERTY_CAMCTRL_BLUE_GAIN, kExposure = KSPROPERTY_CAMCTRL_EXPOSURE_MODE,
                kShutter = KSPROPERTY_CAMCTRL_SHUTTER, kGain = KSPROPERTY_CAMCTRL_GAIN,
                kFrameRate = KSPROPERTY_CAMCTRL_RATE_INDEX,
                kFrameRateMask = KSPROPERTY_CAMCTRL_AVAILABLE_RATES, kMirror = KSPROPERTY_CAMCTRL_MIRROR,
                kSettings = KSPROPERTY_CAMCTRL_SETTINGS_COMMAND,
                kFullAuto = KSPROPERTY_CAMCTRL_FULL_AUTOMATIC;
// The position in this list is the rate index exchanged with the camera, so the order matters:
// index 2 is 15 fps.
constexpr const char16_t* kFrameRates[] = {u"          5 fps", u"         10 fps", u"         15 fps",
                                           u"         20 fps", u"         25 fps", u"         30 fps",
                                           u"         60 fps", u"         75 fps", u"         90 fps"};
constexpr LONG kGainMin = 0, kGainMax = 63, kShutterMin = 0, kShutterMax = 10, kRedMin = 40, kRedMax = 205,
               kBlueMin = 17, kBlueMax = 255;
// Slider positions shown while the camera controls the value itself. Integer division truncates:
// gain 31, shutter 5, red 122, blue 136.
constexpr LONG kGainCentre = (kGainMin + kGainMax) / 2, kShutterCentre = (kShutterMin + kShutterMax) / 2,
               kRedCentre = (kRedMin + kRedMax) / 2, kBlueCentre = (kBlueMin + kBlueMax) / 2;

struct Preset {
    int button;
    LONG red, blue, mode;
};
// Each row gives a button, its red and blue gains and the white balance mode that is set after
// them.
constexpr Preset kPresets[] = {{1042, 64, 88, 0}, {1043, 136, 42, 1}, {1044, 132, 66, 2}};

struct ProcAmpSlider {
    int id;
    LONG property;
};
constexpr ProcAmpSlider kProcAmpSliders[] = {{1019, VideoProcAmp_Brightness},
                                             {1020, VideoProcAmp_Contrast},
                                             {1022, VideoProcAmp_Gamma},
                                             {1021, VideoProcAmp_Saturation}};

// Set by FillFrameRateList and read by UpdateControls to enable or grey the list; it is shared by
// all instances of the page.
bool gFrameRateListUsable = true;

}  // namespace

platform::com::CUnknown* CPicturePage::CreateInstance(IUnknown* outer, HRESULT* result) {
    return CreatePage<CPicturePage>(outer, result);
}

CPicturePage::CPicturePage(IUnknown* outer)
    : CBasePropertyPage("Debugging Name : PICTURE PAGE", outer, kPictureDialog, kPictureTitle) {
    RegisterPageControls();
}

// Finds the position of the highest set bit, up to 9, and does not count the bits: masks 7 and 5
// both give 3. Entries below the highest rate are thus all listed, which keeps list positions
// equal to rate indices. A mask of 1, 0 or a negative value gives 0.
int CPicturePage::FrameRateCount(LONG mask) {
    if (mask <= 1) return 0;
    int n = 0;
    for (int i = 0; i < 9; ++i) {
        ++n;
        mask >>= 1;
        if (mask <= 0) break;
    }
    return n;
}

HRESULT CPicturePage::OnConnect(IUnknown* filter) {
    return ConnectCameraInterfaces(filter, &procAmp_, &control_);
}

HRESULT CPicturePage::OnDisconnect() {
    return DisconnectCameraInterfaces(procAmp_, control_);
}

HRESULT CPicturePage::OnDeactivate() {
    StopRefreshTimer(kOwnerPicture, dialog_);
    return S_OK;
}

// Without a control interface the value is left untouched. Callers therefore preset it, mostly to
// -1, and can go on without checking the result.
HRESULT CPicturePage::Get(ULONG item, LONG* value) {
    return control_ ? control_->AccessCameraProperty(kPropGet, item, value, 0) : E_UNEXPECTED;
}

HRESULT CPicturePage::Set(ULONG item, LONG value) {
    return control_ ? control_->AccessCameraProperty(kPropSet, item, &value, 0) : E_UNEXPECTED;
}

HWND CPicturePage::Item(int id) const {
    return dialog_ ? GetDlgItem(dialog_, id) : nullptr;
}

void CPicturePage::Enable(int id, bool on) {
    if (HWND h = Item(id)) EnableWindow(h, on ? TRUE : FALSE);
}

// Setting a check mark by message raises no click command, so showing the camera's state does not
// write it back.
void CPicturePage::Check(int id, bool on) {
    if (HWND h = Item(id)) SendMessageW(h, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CPicturePage::SetRange(int id, LONG minimum, LONG maximum) {
    // Both ends as 32-bit values: a proc-amp range may start below 0.
    if (HWND h = Item(id)) {
        // Only the second message asks for a redraw, so the slider is repainted once with both
        // ends in place.
        SendMessageW(h, TBM_SETRANGEMIN, FALSE, minimum);
        SendMessageW(h, TBM_SETRANGEMAX, TRUE, maximum);
    }
}

// A position set by message sends no scroll notice to the dialog, so a refresh does not reach
// OnSlider.
void CPicturePage::SetPos(int id, LONG pos) {
    if (HWND h = Item(id)) SendMessageW(h, TBM_SETPOS, TRUE, pos);
}

LONG CPicturePage::Pos(int id) const {
    HWND h = Item(id);
    return h ? static_cast<LONG>(SendMessageW(h, TBM_GETPOS, 0, 0)) : 0;
}

void CPicturePage::FillFrameRateList() {
    // If the read fails, -1 remains, FrameRateCount gives 0 and the list ends up empty and marked
    // unusable.
    LONG mask = -1;
    Get(kFrameRateMask, &mask);
    HWND list = Item(1046);
    if (list) SendMessageW(list, CB_RESETCONTENT, 0, 0);
    int count = FrameRateCount(mask);
    gFrameRateListUsable = count > 0;
    for (int i = 0; i < count && list; ++i)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kFrameRates[i]));
}

void CPicturePage::OnInitDialog(HWND hwnd) {
    if (hwnd != LastPictureWindow()) {
        // The window is recorded for the shared timer, and dialog_ must be set before the list is
        // filled, since Item finds no control without it.
        SetLastPictureWindow(hwnd);
        dialog_ = hwnd;
        FillFrameRateList();
    }
    for (const auto& s : kProcAmpSliders) {
        LONG minimum = 0, maximum = 0, step = 0, def = 0, caps = 0;
        if (procAmp_ && SUCCEEDED(procAmp_->GetRange(s.property, &minimum, &maximum, &step, &def, &caps)))
            SetRange(s.id, minimum, maximum);
    }
    SetRange(1023, kGainMin, kGainMax);
    SetRange(1047, kShutterMin, kShutterMax);
    SetRange(1269, kRedMin, kRedMax);
    SetRange(1270, kBlueMin, kBlueMax);
    // Comes after the ranges, because a slider clamps a new position to the range it has at that
    // moment.
    UpdateControls(kEveryGroup);
}

// Changes the display only. In automatic mode the gain and shutter sliders are greyed and centred,
// whatever values the camera is using.
void CPicturePage::ShowExposureMode(bool automatic) {
    for (int id : {1041, 1023, 1048, 1047}) Enable(id, !automatic);
    Check(1036, automatic);
    Check(1037, !automatic);
    if (automatic) {
        SetPos(1023, kGainCentre);
        SetPos(1047, kShutterCentre);
    }
}

// State 0 is full automatic and greys everything; 1 is manual with red and blue sliders open; 2 is
// automatic white balance, with only the mode choice open; 3 is a preset, where the preset row is
// open and the sliders show the gains but stay greyed.
void CPicturePage::ShowWhiteBalanceControls(int state) {
    bool awb = state != 0, manualRow = state == 1 || state == 3, sliders = state == 1;
    for (int id : {1040, 1038, 1039}) Enable(id, awb);
    for (int id : {1284, 1285, 1042, 1043, 1044, 1045}) Enable(id, manualRow);
    Enable(1269, sliders);
    Enable(1270, sliders);
    if (state == 0 || state == 2) {
        SetPos(1269, kRedCentre);
        SetPos(1270, kBlueCentre);
    } else {
        LONG red = -1, blue = -1;
        if (SUCCEEDED(Get(kRed, &red))) SetPos(1269, red);
        if (SUCCEEDED(Get(kBlue, &blue))) SetPos(1270, blue);
    }
}

// Mode 4 is the camera's automatic white balance, so the mode argument counts only when automatic
// is false.
void CPicturePage::SetWhiteBalanceMode(bool automatic, LONG mode) {
    if (automatic) {
        Set(kWhiteBalance, 4);
        SetPos(1269, kRedCentre);
        SetPos(1270, kBlueCentre);
    } else {
        Set(kWhiteBalance, mode);
    }
    UpdateControls(kWhiteBalanceGroup);
}

void CPicturePage::UpdateControls(UINT groups) {
    HWND list = Item(1046);
    // While the list has the focus it is left alone; the periodic refresh would otherwise empty it
    // and reset the selection while the user is choosing.
    if ((groups & kFrameRateGroup) && (!list || GetFocus() != list)) {
        FillFrameRateList();
        // An index that cannot be read stays -1, which clears the selection.
        LONG index = -1;
        Get(kFrameRate, &index);
        if (list) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    if (groups & (kFrameRateGroup | kExposureGroup | kWhiteBalanceGroup)) {
        LONG fullAuto = -1;
        Get(kFullAuto, &fullAuto);
        // Full automatic overrides rate, exposure and white balance together, so all three are
        // shown as automatic even if only one group was asked for. A failed read leaves -1 and
        // counts as off.
        if (fullAuto == 255) {
            Check(1010, true);
            for (int id : {1046, 1035, 1036, 1037, 1014}) Enable(id, false);
            ShowExposureMode(true);
            ShowWhiteBalanceControls(0);
            Check(1038, true);
            for (int id : {1039, 1042, 1043, 1044, 1045}) Check(id, false);
        } else {
            Check(1010, false);
            if (groups & kFrameRateGroup) {
                Enable(1046, gFrameRateListUsable);
                Enable(1035, gFrameRateListUsable);
            }
            if (groups & kExposureGroup) {
                for (int id : {1036, 1037, 1014}) Enable(id, true);
                LONG exposure = -1;
                Get(kExposure, &exposure);
                // Exposure mode 0 is automatic; any other value, including -1 after a failed read,
                // is shown as manual. This call must precede the slider reads below, which test
                // the enabled state it sets and so keep the centred positions in automatic mode.
                ShowExposureMode(exposure == 0);
                LONG value = -1;
                if (IsWindowEnabled(Item(1023)) && SUCCEEDED(Get(kGain, &value))) SetPos(1023, value);
                value = -1;
                if (IsWindowEnabled(Item(1047)) && SUCCEEDED(Get(kShutter, &value))) SetPos(1047, value);
            }
            if (groups & kWhiteBalanceGroup) {
                LONG mode = -1;
                Get(kWhiteBalance, &mode);
                // Camera mode 4 becomes state 2, mode 3 becomes state 1, and the presets 0 to 2
                // become state 3, as does an unread mode.
                ShowWhiteBalanceControls(mode == 4 ? 2 : mode == 3 ? 1 : 3);
                Check(1038, mode == 4);
                Check(1039, mode != 4);
                Check(1042, mode == 0);
                Check(1043, mode == 1);
                Check(1044, mode == 2);
                Check(1045, mode == 3);
            }
        }
    }
    if (groups & kPictureGroup) {
        for (const auto& s : kProcAmpSliders) {
            LONG value = 0, flags = 0;
            // A slider that is disabled or whose value cannot be read keeps its position.
            if (IsWindowEnabled(Item(s.id)) && procAmp_ &&
                SUCCEEDED(procAmp_->Get(s.property, &value, &flags)))
                SetPos(s.id, value);
        }
        LONG value = 0, flags = 0;
        if (procAmp_ && SUCCEEDED(procAmp_->Get(VideoProcAmp_ColorEnable, &value, &flags))) {
            Check(1026, value == 0);
            Check(1029, value != 0);
        }
        if (procAmp_ && SUCCEEDED(procAmp_->Get(VideoProcAmp_BacklightCompensation, &value, &flags))) {
            Check(1024, value == 255);
            Check(1027, value != 255);
        }
        // Only 255 counts as on. If the read fails, both buttons keep their marks.
        LONG mirror = -1;
        if (SUCCEEDED(Get(kMirror, &mirror))) {
            Check(1025, mirror == 255);
            Check(1028, mirror != 255);
        }
    }
}

INT_PTR CPicturePage::OnCommand(int id, int code) {
    constexpr UINT kAutoGroups = kFrameRateGroup | kExposureGroup | kWhiteBalanceGroup;
    switch (id) {
        case 1010: {
            HWND box = Item(1010);
            if (box && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) {
                LONG exposure = -1;
                Get(kExposure, &exposure);
                // With exposure already automatic, the gain and shutter are the camera's own
                // choice, so the earlier saved manual values are kept.
                if (exposure != 0) {
                    Get(kGain, &savedGain_);
                    Get(kShutter, &savedShutter_);
                }
                if (savedWhiteBalance_ != 4) {
                    Get(kRed, &savedRed_);
                    Get(kBlue, &savedBlue_);
                }
                Set(kFullAuto, 255);
            } else {
                // Full automatic is switched off before the saved values are written back, so they
                // arrive under manual control; those still at -1 are skipped.
                Set(kFullAuto, 0);
                FillFrameRateList();
                if (savedRed_ != -1) Set(kRed, savedRed_);
                if (savedBlue_ != -1) Set(kBlue, savedBlue_);
                if (savedGain_ != -1) Set(kGain, savedGain_);
                if (savedShutter_ != -1) Set(kShutter, savedShutter_);
            }
            UpdateControls(kAutoGroups);
            return 1;
        }
        case 1036: {
            LONG exposure = -1;
            Get(kExposure, &exposure);
            // Choosing automatic a second time finds mode 0 here and does not overwrite the saved
            // manual values.
            if (exposure != 0) {
                Get(kGain, &savedGain_);
                Get(kShutter, &savedShutter_);
            }
            Set(kExposure, 0);
            UpdateControls(kExposureGroup);
            return 1;
        }
        case 1037:
            // Manual mode (255) is set first, then the gain and shutter saved when automatic was
            // chosen are restored.
            Set(kExposure, 255);
            if (savedGain_ != -1) Set(kGain, savedGain_);
            if (savedShutter_ != -1) Set(kShutter, savedShutter_);
            UpdateControls(kExposureGroup);
            return 1;
        case 1038:
            // The mode is remembered so that button 1039 can return to it: leaving preset 1 for
            // automatic and coming back selects preset 1 again.
            Get(kWhiteBalance, &savedWhiteBalance_);
            if (savedWhiteBalance_ != 4) {
                Get(kRed, &savedRed_);
                Get(kBlue, &savedBlue_);
            }
            SetWhiteBalanceMode(true, 4);
            return 1;
        case 1039:
            // A remembered 4, or a value outside 0 to 3, falls back to mode 3, the manual gains.
            if (savedWhiteBalance_ < 0 || savedWhiteBalance_ > 3) savedWhiteBalance_ = 3;
            Set(kWhiteBalance, savedWhiteBalance_);
            if (savedRed_ != -1) Set(kRed, savedRed_);
            if (savedBlue_ != -1) Set(kBlue, savedBlue_);
            UpdateControls(kWhiteBalanceGroup);
            return 1;
        case 1042:
        case 1043:
        case 1044:
            for (const Preset& p : kPresets) {
                if (p.button != id) continue;
                // The gains are written under manual mode 3 and the preset's own mode comes last.
                // Button 1043 sends mode 3, red 136, blue 42, then mode 1.
                Set(kWhiteBalance, 3);
                Set(kRed, p.red);
                Set(kBlue, p.blue);
                SetWhiteBalanceMode(false, p.mode);
            }
            return 1;
        case 1045:
            SetWhiteBalanceMode(false, 3);
            return 1;
        case 1046:
            // Other notices from the list, such as opening or closing, are accepted without
            // touching the camera.
            if (code == CBN_SELCHANGE) {
                HWND list = Item(1046);
                Set(kFrameRate, list ? static_cast<LONG>(SendMessageW(list, CB_GETCURSEL, 0, 0)) : -1);
            }
            return 1;
        case 1031:
            // Commands 2 and 0 are followed by a refresh of every group, so the controls show what
            // the camera holds afterwards; command 1 leaves the controls as they are.
            Set(kSettings, 2);
            UpdateControls(kEveryGroup);
            return 1;
        case 1032:
            Set(kSettings, 0);
            UpdateControls(kEveryGroup);
            return 1;
        case 1034:
            Set(kSettings, 1);
            return 1;
        case 1024:
        case 1027:
            // The pair of buttons is marked at once from the click, without reading the camera; a
            // later refresh shows the value it really holds.
            Check(1024, id == 1024);
            Check(1027, id == 1027);
            if (procAmp_) procAmp_->Set(VideoProcAmp_BacklightCompensation, id == 1024 ? 255 : 0, 0);
            return 1;
        case 1026:
        case 1029:
            Check(1026, id == 1026);
            Check(1029, id == 1029);
            if (procAmp_) procAmp_->Set(VideoProcAmp_ColorEnable, id == 1026 ? 0 : 1, 0);
            return 1;
        case 1025:
        case 1028:
            Check(1025, id == 1025);
            Check(1028, id == 1028);
            Set(kMirror, id == 1025 ? 255 : 0);
            return 1;
    }
    return 0;
}

INT_PTR CPicturePage::OnSlider(HWND slider) {
    int id = GetDlgCtrlID(slider);
    // The position is read from the slider itself, so it is right for every kind of scroll notice,
    // and each notice during a drag writes to the camera.
    LONG pos = static_cast<LONG>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    for (const auto& s : kProcAmpSliders)
        if (s.id == id) {
            if (procAmp_) procAmp_->Set(s.property, pos, 0);
            return 1;
        }
    switch (id) {
        case 1023:
            Set(kGain, pos);
            return 1;
        case 1047:
            Set(kShutter, pos);
            return 1;
        case 1269:
            Set(kRed, pos);
            return 1;
        case 1270:
            Set(kBlue, pos);
            return 1;
    }
    return 0;
}

INT_PTR CPicturePage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            OnInitDialog(hwnd);
            return 1;
        case WM_TIMER:
            UpdateControls(kEveryGroup);
            return 1;
        case WM_NOTIFY:
            // A notice from a child control means that this page is in use, so it takes the
            // refresh timer from the other pages.
            TakeRefreshTimer(kOwnerPicture);
            return 1;
        case WM_USER:
            return 1;
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam));
        case WM_HSCROLL:
            return OnSlider(reinterpret_cast<HWND>(lParam));
    }
    return 0;
}

}  // namespace camext
