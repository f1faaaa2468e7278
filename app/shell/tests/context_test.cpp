// The application context: entries written once, the shared resource text buffer, the dialog windows.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/resource_ids.h"
#include "hubvane_fixture.h"
#include "platform/base/utf16.h"
#include "platform/win32/module.h"

using namespace hubvane;
namespace win32 = platform::win32;

namespace {

// Checks process-wide application state through its setters and getters: resource texts, handles
// and windows, and the product type. Results depend on call order, since the next load overwrites
// a text returned earlier and a product type once accepted stays. Each test starts with its own
// HubvaneSandbox. utf8 turns a wide text into a std::string, which compares with narrow literals
// and outlives the buffer's next change.
std::string utf8(const char16_t* s) {
    return platform::base::toUtf8(s);
}

}  // namespace

TEST(AppShellContext, ResourceTextsShareOneBuffer) {
    test::HubvaneSandbox box;
    EXPECT_EQ(LoadResString(IDS_MAIN_TITLE)[0], 0);  // no resource library yet
    HMODULE res = win32::LoadLibraryW(u"OHubvaneRes.dll");
    ASSERT_NE(res, nullptr) << "OHubvaneRes.res beside the tests";
    AppContext::SetResourceModule(res);
    const char16_t* title = LoadResString(IDS_MAIN_TITLE);
    EXPECT_EQ(utf8(title), "Orvane Hubvane");
    const char16_t* message = LoadResString(IDS_NEED_DIRECTX);
    // Equal pointers mean the second load replaced the title in place, so title now reads as the
    // DirectX message. A caller that needs both texts must copy the first.
    EXPECT_EQ(title, message);
    EXPECT_NE(utf8(title).find("DirectX 8.0"), std::string::npos);
    EXPECT_EQ(LoadResString(4242)[0], 0);  // missing: empty, not the previous text
    // Every number the application uses has its text.
    for (unsigned id = kFirstText; id <= kLastText; ++id) {
        // These five ids lie inside the range but are passed over, so the loop asserts nothing
        // about their texts.
        if ((id >= 1009 && id <= 1012) || id == 1022) continue;
        EXPECT_NE(LoadResString(id)[0], 0) << id;
    }
    win32::FreeLibrary(res);
}

TEST(AppShellContext, EntriesIgnoreNullAndDialogParentWaitsForTheMainWindow) {
    test::HubvaneSandbox box;
    EXPECT_EQ(AppContext::SetInstance(nullptr), 0);
    EXPECT_EQ(AppContext::SetMainWindow(nullptr), 0);
    EXPECT_EQ(AppContext::SetUiApp(nullptr), 0);
    // Unlike the three setters above, this one answers 1 for null.
    EXPECT_EQ(AppContext::SetResourceModule(nullptr), 1);
    EXPECT_EQ(GetDialogParentWindow(), nullptr);
    EXPECT_EQ(GetMediaFolder()[0], 0);
    // The handle is only stored and compared here, so no real window is needed.
    HWND fake = reinterpret_cast<HWND>(0x1234);
    SetModalOwnerWindow(fake);
    EXPECT_EQ(GetModalOwnerWindow(), fake);
    SetDialogParentWindow(fake);
    EXPECT_EQ(GetDialogParentWindow(), fake);
}

TEST(AppShellContext, ProductTypeIsReadUntilInRange) {
    test::HubvaneSandbox box;
    box.write(box.c("program/OHubvane.set"), "[General]\nType=7\n");
    box.write(box.c("user/OHubvane.ini"), "");
    CAppSettings::SetFoldersForTest(u"C:\\program", u"C:\\user");
    EXPECT_EQ(GetProductType(), 7);  // outside 1..3: read again next time
    box.write(box.c("program/OHubvane.set"), "[General]\nType=2\n");
    EXPECT_EQ(GetProductType(), 2);
    box.write(box.c("program/OHubvane.set"), "[General]\nType=3\n");
    EXPECT_EQ(GetProductType(), 2);  // kept once in range
    // The folders are set through a static call and do not belong to the sandbox, so they are
    // taken back before it goes.
    CAppSettings::SetFoldersForTest(nullptr, nullptr);
}

TEST(AppShellContext, ProductTypeNotANumberReadsTheDefault) {
    test::HubvaneSandbox box;
    box.write(box.c("program/OHubvane.set"), "[General]\nType=basic\n");
    CAppSettings::SetFoldersForTest(u"C:\\program", u"C:\\user");
    EXPECT_EQ(GetProductType(), 1);  // the settings store's default, not the profile call's 0
    CAppSettings::SetFoldersForTest(nullptr, nullptr);
}
