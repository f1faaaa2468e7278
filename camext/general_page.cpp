// The General page: flickerless image and region, face tracking or zoom, the picture enhancer.
#include "camext/general_page.h"

#include <cmath>
#include <cstring>
#include <new>

#include "camext/page_shared.h"
#include "camext/resources.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace camext {

using namespace platform::user;

namespace {
// Shows a camera's settings on a property page and writes the user's changes back. The dialog's
// first message and each timer tick go to Refresh, which prepares the controls once per window and
// then has RefreshSteps copy the camera's state onto them. Clicks and slider moves go to OnCommand
// and OnSlider, which read a record, change some fields and write it back. All of these share the
// buffer record_, so the next Read overwrites what the last one brought. A null entry in h_ marks
// a control that is absent or unsupported, and the helpers skip it.
constexpr ULONG kCapabilities = KSPROPERTY_CAMEFFECTS_CAPABILITIES,
                kEnhancerRange = KSPROPERTY_CAMEFFECTS_ENHANCEMENT_DEFAULTS,
                kRoomSecurity = KSPROPERTY_CAMEFFECTS_ROOM_SECURITY, kZoom = KSPROPERTY_CAMEFFECTS_ZOOM,
                kEnhancer = KSPROPERTY_CAMEFFECTS_ENHANCEMENT;
constexpr ULONG kFlickerless = KSPROPERTY_CAMCTRL_FLICKERLESS,
                kMainsRegion = KSPROPERTY_CAMCTRL_MAINS_FREQUENCY;
// The order has to match the Handle values, because Refresh stores the control of entry i in
// h_[i].
constexpr int kHandleIds[] = {1003, 1004, 1005, 1013, 1014, 1031, 1007, 1008, 1029, 1048,
                              1049, 1050, 1009, 1010, 1027, 1028, 1011, 1012, 1251};
// The position in the list carries the meaning: entry 0 is written to the camera as 0 and entry 1
// as 255.
constexpr const char16_t* kRegions[] = {u"        Europe (50 Hz)", u"        U.S.     (60 Hz)"};
}  // namespace

platform::com::CUnknown* CGeneralPage::CreateInstance(IUnknown* outer, HRESULT* result) {
    return CreatePage<CGeneralPage>(outer, result);
}

CGeneralPage::CGeneralPage(IUnknown* outer)
    : CBasePropertyPage("Debugging Name : GENERAL PAGE", outer, kGeneralDialog, kGeneralTitle) {
    RegisterPageControls();
}

// Maps a zoom factor of 1 to 8 onto slider positions 20 to 160, for example 2.5 to 50. The negated
// comparison also catches NaN, which would pass a plain test for less than 1 and reach the cast.
int CGeneralPage::ZoomPosition(float factor) {
    if (!(factor >= 1.0f)) factor = 1.0f;
    if (factor > 8.0f) factor = 8.0f;
    return static_cast<int>(factor * 20.0f);
}

HRESULT CGeneralPage::OnConnect(IUnknown* filter) {
    return ConnectCameraInterfaces(filter, &procAmp_, &control_);
}

HRESULT CGeneralPage::OnDisconnect() {
    return DisconnectCameraInterfaces(procAmp_, control_);
}

HRESULT CGeneralPage::OnActivate() {
    RemoveForeignTabs();
    return S_OK;
}

HRESULT CGeneralPage::OnDeactivate() {
    StopRefreshTimer(kOwnerGeneral, dialog_);
    return S_OK;
}

// The last argument, 1 here and 0 in Get and Set, goes with the kind of data passed: the whole
// record_ or a single LONG. Without a connected camera interface the four accessors return
// E_UNEXPECTED, which callers treat like a failed read.
HRESULT CGeneralPage::Read(ULONG item) {
    return control_ ? control_->AccessCameraProperty(kPropGet, item, record_, 1) : E_UNEXPECTED;
}
// Sends all of record_, so a successful Read of the same item must come first; otherwise fields
// left over from another item would go to the camera.
HRESULT CGeneralPage::Write(ULONG item) {
    return control_ ? control_->AccessCameraProperty(kPropSet, item, record_, 1) : E_UNEXPECTED;
}
HRESULT CGeneralPage::Get(ULONG item, LONG* value) {
    return control_ ? control_->AccessCameraProperty(kPropGet, item, value, 0) : E_UNEXPECTED;
}
HRESULT CGeneralPage::Set(ULONG item, LONG value) {
    return control_ ? control_->AccessCameraProperty(kPropSet, item, &value, 0) : E_UNEXPECTED;
}

void CGeneralPage::Enable(Handle h, bool on) {
    if (h_[h]) EnableWindow(h_[h], on ? TRUE : FALSE);
}

// Sets both buttons of a pair, so exactly one is checked; with first false that is the `off`
// button.
void CGeneralPage::Check(Handle on, Handle off, bool first) {
    if (h_[on]) SendMessageW(h_[on], BM_SETCHECK, first ? BST_CHECKED : BST_UNCHECKED, 0);
    if (h_[off]) SendMessageW(h_[off], BM_SETCHECK, first ? BST_UNCHECKED : BST_CHECKED, 0);
}

bool CGeneralPage::Checked(Handle h) const {
    return h_[h] && SendMessageW(h_[h], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The record is made of LONGs, but slot 1 of the zoom record holds the bits of a float. Copying
// the bytes reads them without a numeric conversion: 1.0 is stored as 0x3F800000.
float CGeneralPage::Factor() const {
    float f;
    std::memcpy(&f, &record_[1], 4);
    return f;
}

void CGeneralPage::SetFactor(float f) {
    std::memcpy(&record_[1], &f, 4);
}

void CGeneralPage::Refresh(HWND hwnd) {
    // True only for a new dialog window. Later timer ticks for the same window skip the setup,
    // which would otherwise reset the region list and slider ranges under the user's hands.
    if (hwnd != LastGeneralWindow()) {
        SetLastGeneralWindow(hwnd);
        dialog_ = hwnd;
        for (int i = 0; i < kHandleCount; ++i) h_[i] = GetDlgItem(hwnd, kHandleIds[i]);
        // A capabilities read that fails leaves no capability.
        std::memset(record_, 0, sizeof(record_));
        Read(kCapabilities);
        if (record_[0] != 1) {
            // Disabling and unchecking come before the handles are cleared, because Enable and
            // Check do nothing once a handle is null.
            for (Handle h :
                 {kFaceOn, kFaceOff, kZoomOn, kZoomOff, kZoomSlider, kZoomLevel, kMark1, kMark2, kMark3})
                Enable(h, false);
            EnableWindow(GetDlgItem(hwnd, 1254), FALSE);
            EnableWindow(GetDlgItem(hwnd, 1025), FALSE);
            Check(kFaceOn, kFaceOff, false);
            Check(kZoomOn, kZoomOff, false);
            // Nothing touches these rows again while the dialog lives.
            for (Handle h :
                 {kFaceOn, kFaceOff, kZoomOn, kZoomOff, kZoomSlider, kZoomLevel, kMark1, kMark2, kMark3})
                h_[h] = nullptr;
        }
        // Still looks at the capabilities read above, so no other Read may come between the two
        // tests.
        if (record_[2] != 1) {
            Check(kEnhOn, kEnhOff, false);
            for (Handle h : {kEnhOn, kEnhOff, kEnhSlider, kEnhLevel, kDemoOn, kDemoOff, kDemoLabel})
                Enable(h, false);
            EnableWindow(GetDlgItem(hwnd, 1026), FALSE);
            for (Handle h : {kEnhOn, kEnhOff, kEnhSlider, kEnhLevel, kDemoOn, kDemoOff, kDemoLabel})
                h_[h] = nullptr;
        }
        if (h_[kRegion]) {
            // Emptied first, so the two entries cannot appear next to items already in the list.
            SendMessageW(h_[kRegion], CB_RESETCONTENT, 0, 0);
            for (const char16_t* r : kRegions)
                SendMessageW(h_[kRegion], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r));
            SendMessageW(h_[kRegion], CB_SETCURSEL, 0, 0);
        }
        if (h_[kZoomSlider]) {
            // The range matches ZoomPosition, 20 steps for each whole factor, so the ticks from 40
            // to 140 mark factors 2 to 7.
            SendMessageW(h_[kZoomSlider], TBM_SETRANGEMIN, FALSE, 20);
            SendMessageW(h_[kZoomSlider], TBM_SETRANGEMAX, TRUE, 160);
            for (int tic = 40; tic <= 140; tic += 20) SendMessageW(h_[kZoomSlider], TBM_SETTIC, 0, tic);
        }
        if (SUCCEEDED(Read(kEnhancerRange)) && h_[kEnhSlider]) {
            SendMessageW(h_[kEnhSlider], TBM_SETRANGEMIN, FALSE, record_[0]);
            SendMessageW(h_[kEnhSlider], TBM_SETRANGEMAX, TRUE, record_[1]);
        }
    }
    RefreshSteps();
}

void CGeneralPage::RefreshSteps() {
    // A read that fails changes nothing on the page.
    LONG value = -1;
    if (SUCCEEDED(Get(kFlickerless, &value))) {
        // The mains region matters only while flicker removal is on, so its label and list follow
        // that state.
        Check(kFlickOn, kFlickOff, value == 255);
        EnableWindow(GetDlgItem(dialog_, 1002), value == 255);
        Enable(kRegion, value == 255);
    }
    // While the list has the focus the user may be choosing an entry, and a timer tick must not
    // pull the selection back.
    if (!h_[kRegion] || GetFocus() != h_[kRegion]) {
        value = -1;
        if (SUCCEEDED(Get(kMainsRegion, &value))) {
            if (value == 0) SendMessageW(h_[kRegion], CB_SETCURSEL, 0, 0);
            if (value == 255) SendMessageW(h_[kRegion], CB_SETCURSEL, 1, 0);
        }
    }
    // Has to precede the zoom and enhancer steps, since ShowZoomMode and ShowEnhancerState both
    // consult this flag. A failed read keeps the previous value.
    if (SUCCEEDED(Read(kRoomSecurity))) roomSecurity_ = record_[0] == 1;
    if (SUCCEEDED(Read(kZoom))) {
        float factor = Factor();
        // Raises a too small factor in the buffer only; nothing is sent to the camera here.
        if (factor < 1.0f) SetFactor(1.0f);
        if (h_[kZoomSlider]) SendMessageW(h_[kZoomSlider], TBM_SETPOS, TRUE, ZoomPosition(Factor()));
        ShowZoomMode(record_[0]);
    }
    if (SUCCEEDED(Read(kEnhancer))) {
        if (h_[kEnhSlider]) SendMessageW(h_[kEnhSlider], TBM_SETPOS, TRUE, record_[1]);
        ShowEnhancerState(record_[0]);
        Check(kDemoOn, kDemoOff, record_[2] > 0);
    }
}

// Mode 1 is face tracking, 2 is zoom and 0 is neither. The two exclude each other: mode 1 disables
// the zoom row and mode 2 the face row, while 0 leaves both open to choice.
void CGeneralPage::ShowZoomMode(LONG mode) {
    HWND zoomLabel = GetDlgItem(dialog_, 1254), faceLabel = GetDlgItem(dialog_, 1025);
    // The labels are found by id and not through h_, so the rows' own handles tell whether the
    // feature exists. Without this test a label of an unsupported row would be enabled again.
    bool zoomRow = h_[kZoomOn] != nullptr, faceRow = h_[kFaceOn] != nullptr;
    // Room security locks both rows and returns before record_ is touched, so the mode read from
    // the camera stays in the buffer.
    if (roomSecurity_) {
        for (Handle h :
             {kFaceOn, kFaceOff, kZoomOn, kZoomOff, kZoomSlider, kZoomLevel, kMark1, kMark2, kMark3})
            Enable(h, false);
        if (faceRow) EnableWindow(faceLabel, FALSE);
        if (zoomRow) EnableWindow(zoomLabel, FALSE);
        Check(kFaceOn, kFaceOff, false);
        Check(kZoomOn, kZoomOff, mode != 0);
        return;
    }
    if (mode < 0 || mode > 2) return;
    // Leaves the mode in the buffer for a following Write; OnSlider relies on this to switch the
    // camera to zoom.
    record_[0] = mode;
    bool face = mode != 2, zoom = mode != 1, slider = mode == 2;
    Enable(kFaceOn, face);
    Enable(kFaceOff, face);
    if (faceRow) EnableWindow(faceLabel, face);
    Enable(kZoomOn, zoom);
    Enable(kZoomOff, zoom);
    if (zoomRow) EnableWindow(zoomLabel, zoom);
    for (Handle h : {kZoomSlider, kZoomLevel, kMark1, kMark2, kMark3}) Enable(h, slider);
    Check(kFaceOn, kFaceOff, mode == 1);
    Check(kZoomOn, kZoomOff, mode == 2);
}

// Any value other than 1 counts as off. The demo buttons need both an enabled enhancer and no room
// security.
void CGeneralPage::ShowEnhancerState(LONG enabled) {
    if (enabled == 1) {
        Check(kEnhOn, kEnhOff, true);
        Enable(kEnhSlider, true);
        Enable(kEnhLevel, true);
        if (roomSecurity_) {
            for (Handle h : {kDemoOn, kDemoOff, kDemoLabel}) Enable(h, false);
            Check(kDemoOn, kDemoOff, false);
        } else {
            for (Handle h : {kDemoOn, kDemoOff, kDemoLabel}) Enable(h, true);
        }
        return;
    }
    Check(kEnhOn, kEnhOff, false);
    for (Handle h : {kEnhSlider, kEnhLevel, kDemoOn, kDemoOff, kDemoLabel}) Enable(h, false);
}

void CGeneralPage::RemoveForeignTabs() {
    std::u16string titles[3];
    for (UINT i = 0; i < 3; ++i) titles[i] = LoadModuleStringW(i + 1).substr(0, 19);
    HWND window = Window();
    HWND tab = reinterpret_cast<HWND>(SendMessageW(GetParent(GetParent(window)), PSM_GETTABCONTROL, 0, 0));
    if (!tab) return;
    // Deletes tabs from the end until the last one carries one of the three titles. With tabs Own,
    // X, Own, Y, Z it removes Z and Y and stops, so X stays. The count is read again each round
    // because every deletion changes it.
    for (;;) {
        LRESULT count = SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0);
        if (count <= 0) return;
        char16_t caption[40] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption;
        item.cchTextMax = 40;
        SendMessageW(tab, TCM_GETITEMW, count - 1, reinterpret_cast<LPARAM>(&item));
        std::u16string text(caption);
        for (const auto& t : titles)
            if (text == t) return;
        SendMessageW(tab, TCM_DELETEITEM, count - 1, 0);
    }
}

INT_PTR CGeneralPage::OnCommand(int id, int code) {
    switch (id) {
        case 1003:
            // The page changes at once and does not wait for the next timer tick to read the state
            // back.
            EnableWindow(GetDlgItem(dialog_, 1002), TRUE);
            Enable(kRegion, true);
            Set(kFlickerless, 255);
            return 1;
        case 1004:
            EnableWindow(GetDlgItem(dialog_, 1002), FALSE);
            Enable(kRegion, false);
            Set(kFlickerless, 0);
            return 1;
        case 1005: {
            // The list also sends notifications for focus, opening and closing; only a changed
            // selection is written.
            if (code != CBN_SELCHANGE) return 1;
            LRESULT sel = SendMessageW(h_[kRegion], CB_GETCURSEL, 0, 0);
            if (sel == 0)
                Set(kMainsRegion, 0);
            else if (sel == 1)
                Set(kMainsRegion, 255);
            else
                return 0;
            return 1;
        }
        case 1007:
        case 1008:
        case 1013:
        case 1014: {
            // A write goes only with the record its read filled.
            if (FAILED(Read(kZoom))) return 1;
            // Both off buttons, 1008 and 1014, lead to mode 0; 1007 selects face tracking and 1013
            // zoom.
            LONG mode = id == 1007 ? 1 : id == 1013 ? 2 : 0;
            ShowZoomMode(mode);
            // ShowZoomMode has already stored the mode, except under room security, where it
            // returns early. There the zoom button writes back the mode just read, while the other
            // three still set theirs.
            if (id != 1013) record_[0] = mode;
            Write(kZoom);
            return 1;
        }
        case 1009:
        case 1010: {
            if (FAILED(Read(kEnhancer))) return 1;
            bool on = id == 1009;
            record_[0] = on ? 1 : 0;
            record_[3] = 1;
            record_[4] = 0;
            // The demo field is written as 0 or 1, so any other value from the camera becomes 0.
            if (record_[2] != 1) record_[2] = 0;
            Write(kEnhancer);
            ShowEnhancerState(on ? 1 : 0);
            Enable(kEnhLevel, on);
            return 1;
        }
        case 1011:
        case 1012: {
            if (roomSecurity_) return 1;
            if (FAILED(Read(kEnhancer))) return 1;
            record_[0] = 1;
            record_[3] = 1;
            record_[2] = id == 1011 ? 1 : 0;
            record_[4] = 0;
            // Choosing a demo state normally switches the enhancer on; turning the demo off while
            // the enhancer is off must leave it off.
            if (id == 1012 && Checked(kEnhOff)) record_[0] = 0;
            Write(kEnhancer);
            return 1;
        }
    }
    return 1;
}

INT_PTR CGeneralPage::OnSlider(int id) {
    if (id == 1031) {
        if (FAILED(Read(kZoom))) return 1;
        // Comes before the write because it also puts mode 2 into record_[0]. It leaves the factor
        // in slot 1 alone, which is replaced next.
        ShowZoomMode(2);
        // Position 20 stands for factor 1 when there is no slider. The division below reverses
        // ZoomPosition, turning 50 into 2.5.
        LRESULT pos = h_[kZoomSlider] ? SendMessageW(h_[kZoomSlider], TBM_GETPOS, 0, 0) : 20;
        SetFactor(static_cast<float>(static_cast<double>(pos) / 20.0));
        record_[4] = 1;
        Write(kZoom);
        return 1;
    }
    if (id == 1027) {
        if (FAILED(Read(kEnhancer))) return 1;
        // Without a slider the strength just read from the camera is written back unchanged.
        record_[1] =
            h_[kEnhSlider] ? static_cast<LONG>(SendMessageW(h_[kEnhSlider], TBM_GETPOS, 0, 0)) : record_[1];
        record_[0] = 1;
        record_[4] = 0;
        Write(kEnhancer);
        return 1;
    }
    return 1;
}

INT_PTR CGeneralPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // The first message and the timer share one path, since Refresh itself notices whether the
        // window is new.
        case WM_INITDIALOG:
        case WM_TIMER:
            Refresh(hwnd);
            return 1;
        case WM_NOTIFY:
            TakeRefreshTimer(kOwnerGeneral);
            return 1;
        case WM_USER:
            return 1;
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam));
        case WM_HSCROLL:
            // For a trackbar, lParam carries the control's window and wParam the scroll code and
            // position, so the id has to be asked of the window.
            return OnSlider(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
    }
    return 0;
}

}  // namespace camext
