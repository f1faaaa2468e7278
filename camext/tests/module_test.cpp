// The server module's exports: class factories by class id, the unload answer, and a page's size.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "camext/io_control.h"
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/kernel/clock.h"
#include "platform/user/property_frame.h"
#include "platform/user/user.h"

namespace kvtest {
namespace {

using namespace platform::com;

TEST(OplixModule, ExportsFollowTheClassTable) {
    platform::kernel::setClockMode(platform::kernel::ClockMode::Manual);
    void* module = dlopen(KV_OPLIX_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto getClass = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClass && canUnload);
    void* object = nullptr;
    EXPECT_EQ(getClass(camext::CLSID_AudioPage, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClass(camext::CLSID_GeneralPage, platform::user::IID_IPropertyPage, &object), E_NOINTERFACE);
    EXPECT_EQ(canUnload(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClass(camext::CLSID_GeneralPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    // Aggregation only through IUnknown.
    platform::user::IPropertyPage* page = nullptr;
    ASSERT_EQ(
        factory->CreateInstance(nullptr, platform::user::IID_IPropertyPage, reinterpret_cast<void**>(&page)),
        S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE);
    // The page's size is its dialog's (251 x 263 dialog units in English), not the 340 x 150 fallback.
    platform::user::SetThreadUILanguage(1033);
    platform::user::PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"General");
    EXPECT_GT(info.size.cx, 340);
    EXPECT_GT(info.size.cy, 150);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(page->Release(), 0u);
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(module);
}

}  // namespace
}  // namespace kvtest
