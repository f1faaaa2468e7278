// The pages in a property frame on the manual clock, against a FakeFilter; the page classes are served
// by the test program itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camext/general_page.h"
#include "camext/io_control.h"
#include "camext/page_shared.h"
#include "camext/picture_page.h"
#include "fake_filter.h"
#include "platform/com/runtime.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/property_frame.h"
#include "platform/user/user.h"
#include "platform/win32/clock.h"

namespace kvtest {

// The fixture registers the page classes with the COM runtime through a small creation adapter,
// opens them in a property frame and acts on them with window messages. The frame hands the fake
// filter to the pages, whose requests end up in the filter's log. The helpers click, slide and
// tick empty that log first and return what their action added. open() has to come before the
// helpers that look up a page or a control, and the tear-down checks that closing gave back the
// filter and the timer.
template <platform::com::CUnknown* (*Create)(IUnknown*, HRESULT*)>
HRESULT CreateBuiltin(IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    platform::com::CUnknown* o = Create(outer, &hr);
    if (!o) return hr;
    // This reference holds the object during the query. If the query fails, the release below
    // drops the last reference and destroys the object; if it succeeds, the caller's reference
    // remains.
    o->NonDelegatingAddRef();
    hr = o->NonDelegatingQueryInterface(iid, object);
    o->NonDelegatingRelease();
    return hr;
}

class PageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace platform;
        // Time moves only when a test advances it, so no refresh slips in between two checks.
        win32::setClockMode(win32::ClockMode::Manual);
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        com::registerBuiltinClass(camext::CLSID_GeneralPage,
                                  CreateBuiltin<camext::CGeneralPage::CreateInstance>);
        com::registerBuiltinClass(camext::CLSID_PicturePage,
                                  CreateBuiltin<camext::CPicturePage::CreateInstance>);
        // Tests pick list entries by their English texts.
        user::SetThreadUILanguage(1033);
    }
    void TearDown() override {
        using namespace platform::user;
        // A test may have destroyed its frame already.
        if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
        pumpUntilIdle();
        EXPECT_EQ(filter_.refs, 0) << "the pages keep no reference on the filter once closed";
        EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerNone);
        platform::com::CoUninitialize();
    }

    // Opens the frame with the pages given (General and Picture by default) and lets it settle.
    void open(std::vector<CLSID> pages = {camext::CLSID_GeneralPage, camext::CLSID_PicturePage}) {
        using namespace platform::user;
        // The cast picks the base through which the filter is passed as IUnknown.
        IUnknown* object = static_cast<camext::IOControlInterface*>(&filter_);
        frame_ = CreatePropertyFrameWindow(nullptr, 10, 10, u"Camera", 1, &object,
                                           static_cast<ULONG>(pages.size()), pages.data(), 0);
        ASSERT_NE(frame_, nullptr);
        pumpUntilIdle();
    }
    HWND page() const {
        using namespace platform::user;
        // The first child of the page area is the page on show, so after showTab() the same
        // control id is looked up on another page.
        return GetWindow(GetDlgItem(frame_, kFramePageAreaId), GW_CHILD);
    }
    HWND item(int id) const { return platform::user::GetDlgItem(page(), id); }
    bool checked(int id) const {
        return platform::user::SendMessageW(item(id), platform::user::BM_GETCHECK, 0, 0) ==
               platform::user::BST_CHECKED;
    }
    bool enabled(int id) const { return platform::user::IsWindowEnabled(item(id)); }
    LONG pos(int id) const {
        return static_cast<LONG>(platform::user::SendMessageW(item(id), platform::user::TBM_GETPOS, 0, 0));
    }
    void showTab(int index) {
        using namespace platform::user;
        HWND tab = GetDlgItem(frame_, kFrameTabId);
        SendMessageW(tab, TCM_SETCURSEL, index, 0);
        // TCM_SETCURSEL does not notify the parent, so the message a user's click would cause is
        // sent by hand.
        NMHDR hdr{tab, static_cast<UINT_PTR>(kFrameTabId), TCN_SELCHANGE};
        SendMessageW(frame_, WM_NOTIFY, kFrameTabId, reinterpret_cast<LPARAM>(&hdr));
        pumpUntilIdle();
    }
    // A user's click on a control, with the calls it caused.
    std::vector<std::string> click(int id) {
        filter_.take();
        platform::user::click(item(id));
        platform::user::pumpUntilIdle();
        return filter_.take();
    }
    // Sets a slider as a user's drag would end and sends the scroll message.
    std::vector<std::string> slide(int id, LONG position) {
        using namespace platform::user;
        filter_.take();
        SendMessageW(item(id), TBM_SETPOS, TRUE, position);
        // Setting the position sends no scroll message either. The high word, where the position
        // could stand, is 0 here, so the page has to ask the slider itself.
        SendMessageW(page(), WM_HSCROLL, TB_THUMBPOSITION, reinterpret_cast<LPARAM>(item(id)));
        return filter_.take();
    }
    std::vector<std::string> tick() {
        filter_.take();
        // One period makes one refresh.
        platform::user::advanceTime(camext::kRefreshPeriod);
        return filter_.take();
    }

    // The filter is a member and outlives the frame, which TearDown destroys first.
    FakeFilter filter_;
    HWND frame_ = nullptr;
};

using Calls = std::vector<std::string>;

}  // namespace kvtest
