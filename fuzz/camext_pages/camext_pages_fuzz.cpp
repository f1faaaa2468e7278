// The General and Picture pages in their frame under random clicks, slider moves, list selections,
// focus changes and timer ticks, against a filter whose requests fail at random and whose state
// changes behind the pages' back. After a refresh without failures the controls show the camera.
// Below 1,000 inputs a second (15 to 20 under ASan on the shared build machine): every input builds the
// frame with both pages, lays out and paints every control with its text, and the steps repaint them;
// a whole window system per input costs tens of milliseconds. The steps stop at 60 an input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camext/general_page.h"
#include "camext/page_shared.h"
#include "camext/picture_page.h"
#include "camext/tests/fake_filter.h"
#include "platform/com/runtime.h"
#include "platform/kernel/clock.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/property_frame.h"
#include "platform/user/user.h"

namespace {

using namespace platform::user;
using kvtest::FakeFilter;

// Drives a property frame holding two pages with actions decoded from the input bytes, then
// compares a few controls with the fake filter's stored values. Setup registers both page classes
// once per process, with CreateBuiltin adapting each page's creator to the class registry. The
// first three bytes set the seed and rate for failing requests; after that each step picks a
// control and an action and drains the message queue. The closing comparison needs failures
// switched off and one more refresh period first. Teardown then demands that the filter and the
// refresh timer are released.
template <platform::com::CUnknown* (*Create)(platform::com::IUnknown*, HRESULT*)>
HRESULT CreateBuiltin(platform::com::IUnknown* outer, platform::com::REFIID iid, void** object) {
    HRESULT hr = S_OK;
    platform::com::CUnknown* o = Create(outer, &hr);
    if (!o) return hr;
    o->NonDelegatingAddRef();
    hr = o->NonDelegatingQueryInterface(iid, object);
    o->NonDelegatingRelease();
    return hr;
}

// Registration and the clock mode are process-wide, so only the first input performs them. With a
// manual clock, time moves only through advanceTime, which makes refresh ticks repeatable for a
// given input.
void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    platform::kernel::setClockMode(platform::kernel::ClockMode::Manual);
    platform::com::CoInitialize(nullptr);
    platform::com::registerBuiltinClass(camext::CLSID_GeneralPage,
                                        CreateBuiltin<camext::CGeneralPage::CreateInstance>);
    platform::com::registerBuiltinClass(camext::CLSID_PicturePage,
                                        CreateBuiltin<camext::CPicturePage::CreateInstance>);
}

constexpr int kGeneralControls[] = {1003, 1004, 1007, 1008, 1013, 1014, 1009,
                                    1010, 1011, 1012, 1031, 1027, 1005};
constexpr int kPictureControls[] = {1010, 1036, 1037, 1038, 1039, 1042, 1043, 1044, 1045,
                                    1031, 1032, 1034, 1024, 1027, 1026, 1029, 1025, 1028,
                                    1046, 1019, 1020, 1022, 1021, 1023, 1047, 1269, 1270};

// Reads past the end give 0 instead of failing, so a step that starts on the last byte still
// completes, with zeros for its remaining choices.
struct Input {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

bool Checked(HWND h) {
    return SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    Input in{data, size};
    FakeFilter filter;
    // The low bit is forced on, so the seed is odd and never zero.
    uint32_t state = in.next() | (in.next() << 8) | 1u;
    unsigned failRate = in.next() % 8;  // in eighths
    bool failing = failRate != 0;
    filter.fails = [&](const std::string&) {
        // The generator advances even while failures are off. Bits 16 to 18 give a draw from 0 to
        // 7: seed 1 yields 1103527590, whose draw is 6, so that first request fails only at rate
        // 7. A rate of 0 never fails, even after step 7 flips the flag.
        state = state * 1103515245u + 12345u;
        return failing && ((state >> 16) % 8) < failRate;
    };
    CLSID pages[] = {camext::CLSID_GeneralPage, camext::CLSID_PicturePage};
    platform::com::IUnknown* object = static_cast<camext::IOControlInterface*>(&filter);
    HWND frame = CreatePropertyFrameWindow(nullptr, 0, 0, u"Camera", 1, &object, 2, pages, 0);
    if (!frame) std::abort();
    pumpUntilIdle();
    HWND tab = GetDlgItem(frame, kFrameTabId);
    for (int steps = 0; in.more() && steps < 60; ++steps) {
        // Page and control list are looked up afresh at each step, since a tab change may have
        // switched the page.
        HWND page = GetWindow(GetDlgItem(frame, kFramePageAreaId), GW_CHILD);
        int current = PropertyFrameCurrentPage(frame);
        const int* ids = current == 0 ? kGeneralControls : kPictureControls;
        size_t count = current == 0 ? std::size(kGeneralControls) : std::size(kPictureControls);
        // The control is chosen independently of the action, so a button may get slider or list
        // messages. On the first page, byte 14 gives 14 % 13 = 1, control 1004.
        HWND control = GetDlgItem(page, ids[in.next() % count]);
        switch (in.next() % 8) {
            case 0:
                click(control);
                break;
            case 1: {
                // Covers even positions from -256 to 254; byte 0x80 gives -256.
                LONG pos = static_cast<int8_t>(in.next()) * 2;
                SendMessageW(control, TBM_SETPOS, TRUE, pos);
                // Setting a position by message does not notify the parent, so the scroll message
                // a user's drag would cause is sent by hand.
                SendMessageW(page, WM_HSCROLL, TB_THUMBTRACK, reinterpret_cast<LPARAM>(control));
                break;
            }
            case 2:
                SendMessageW(control, CB_SETCURSEL, in.next() % 10, 0);
                // As with the slider, a selection set by message raises no notification, so the
                // page is told explicitly.
                SendMessageW(page, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(control));
                break;
            case 3:
                advanceTime(camext::kRefreshPeriod);
                break;
            case 4: {
                int next = in.next() % 2;
                SendMessageW(tab, TCM_SETCURSEL, next, 0);
                // The tab control does not announce a selection set by message either; this
                // notification is what tells the frame to change pages.
                NMHDR hdr{tab, static_cast<UINT_PTR>(kFrameTabId), TCN_SELCHANGE};
                SendMessageW(frame, WM_NOTIFY, kFrameTabId, reinterpret_cast<LPARAM>(&hdr));
                break;
            }
            case 5: {
                // The camera changes on its own.
                static const ULONG items[] = {0, 3, 4, 6, 7, 8, 9, 11, 12, 15, 23, 30};
                ULONG item = items[in.next() % std::size(items)];
                // Gives -128 to 127, or 127 to 382 with the offset. A zero value byte yields
                // exactly 0 or 255, the two values the final checks tell apart.
                filter.control[item] = static_cast<int8_t>(in.next()) + (in.next() % 2 ? 255 : 0);
                filter.effects[0x11][1] = FakeFilter::floatBits(static_cast<float>(in.next()) / 16.0f);
                filter.effects[0x21][0] = in.next() % 3;
                filter.amp[static_cast<LONG>(in.next() % 9)] = static_cast<int8_t>(in.next());
                break;
            }
            case 6:
                SetFocus(control);
                break;
            case 7:
                failing = !failing;
                break;
        }
        // Lets queued messages finish before the next step looks up the page again.
        pumpUntilIdle();
    }
    // A refresh without failures shows the camera's state.
    failing = false;
    // Step 6 may have left the focus on any control; it is cleared before the last tick.
    SetFocus(nullptr);
    advanceTime(camext::kRefreshPeriod);
    HWND page = GetWindow(GetDlgItem(frame, kFramePageAreaId), GW_CHILD);
    // Controls are compared only when the visible page also owns the refresh timer; otherwise the
    // checks are skipped.
    if (PropertyFrameCurrentPage(frame) == 0 && camext::RefreshTimerOwner() == camext::kOwnerGeneral) {
        if (Checked(GetDlgItem(page, 1003)) != (filter.control[6] == 255)) std::abort();
        LRESULT sel = SendMessageW(GetDlgItem(page, 1005), CB_GETCURSEL, 0, 0);
        // Only 0 and 255 have a defined list entry, 0 and 1; other values of item 30 are not
        // checked.
        if ((filter.control[30] == 0 && sel != 0) || (filter.control[30] == 255 && sel != 1)) std::abort();
    } else if (PropertyFrameCurrentPage(frame) == 1 && camext::RefreshTimerOwner() == camext::kOwnerPicture) {
        if (Checked(GetDlgItem(page, 1025)) != (filter.control[15] == 255)) std::abort();
        if (Checked(GetDlgItem(page, 1010)) != (filter.control[23] == 255)) std::abort();
        // This box is inverted: it is checked when the stored value is 0.
        if (Checked(GetDlgItem(page, 1026)) != (filter.amp[6] == 0)) std::abort();
    }
    DestroyWindow(frame);
    pumpUntilIdle();
    // The filter lives on this stack frame, so no page may still hold a reference, and the
    // process-wide timer must be free for the next input.
    if (filter.refs != 0 || camext::RefreshTimerOwner() != camext::kOwnerNone) std::abort();
    return 0;
}
