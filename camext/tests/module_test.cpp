// The server module's exports: class factories by class id, the unload answer, and a page's size; its
// version record.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "camext/io_control.h"
#include "platform/base/utf16.h"
#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/user/property_frame.h"
#include "platform/user/user.h"
#include "platform/win32/clock.h"
#include "platform/win32/paths.h"
#include "platform/win32/version.h"

namespace kvtest {
namespace {

using namespace platform::com;

// The first test loads the built module as a client would, fetches its two entry points by name
// and follows one page from its class factory to its last release. DllCanUnloadNow is asked
// between the steps, and its answer depends on which references are still held, so the order of
// the resets and releases is part of the test. The second test reads the same module's version
// block without loading it through dlopen.
TEST(OplixModule, ExportsFollowTheClassTable) {
    platform::win32::setClockMode(platform::win32::ClockMode::Manual);
    // RTLD_NOW resolves the symbols at load time, so a missing one fails here and not in a later
    // call.
    void* module = dlopen(KV_OPLIX_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto getClass = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClass && canUnload);
    void* object = nullptr;
    constexpr CLSID kForeignClass{
        0x9BC53EA7, 0x6F94, 0x4284, {0xA2, 0xF1, 0x0A, 0x54, 0x7B, 0xB9, 0x38, 0xF1}};
    EXPECT_EQ(getClass(kForeignClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    Ptr<IClassFactory> audio;
    ASSERT_EQ(getClass(camext::CLSID_AudioPage, IID_IClassFactory, audio.putVoid()), S_OK);
    // A factory that is still held keeps the module in use, so this one has to go before S_OK can
    // be expected below.
    audio.reset();
    // The class is known but its factory is no property page, which gives a different error from
    // that of an unknown class. The S_OK on the next line shows that the failed request left no
    // reference behind.
    EXPECT_EQ(getClass(camext::CLSID_GeneralPage, platform::user::IID_IPropertyPage, &object), E_NOINTERFACE);
    EXPECT_EQ(canUnload(), S_OK);
    Ptr<IClassFactory> factory;
    ASSERT_EQ(getClass(camext::CLSID_GeneralPage, IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    // Aggregation only through IUnknown.
    platform::user::IPropertyPage* page = nullptr;
    // The outer object is null, so the page is not aggregated and may be asked for IPropertyPage
    // directly.
    ASSERT_EQ(
        factory->CreateInstance(nullptr, platform::user::IID_IPropertyPage, reinterpret_cast<void**>(&page)),
        S_OK);
    factory.reset();
    // With the factory gone, the page alone keeps the module in use.
    EXPECT_EQ(canUnload(), S_FALSE);
    // The page's size is its dialog's (251 x 263 dialog units in English), not the 340 x 150 fallback.
    platform::user::SetThreadUILanguage(1033);
    platform::user::PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"General");
    EXPECT_GT(info.size.cx, 340);
    EXPECT_GT(info.size.cy, 150);
    // The title was allocated for the caller, who has to free it with the task allocator.
    CoTaskMemFree(info.pszTitle);
    // This must be the last reference: the page's code lives in the module, which is closed below.
    EXPECT_EQ(page->Release(), 0u);
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(module);
}

TEST(OplixModule, VersionRecord) {
    using namespace platform::win32;
    std::u16string file = exposeLinuxPath(KV_OPLIX_MODULE);
    ASSERT_FALSE(file.empty());
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    void* data = nullptr;
    UINT length = 0;
    // The root query gives the fixed record. The pointer leads into block, so block has to outlive
    // its use, as it does for the text queries too.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &data, &length));
    auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010003u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000005u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010003u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000005u);
    const std::pair<const char16_t*, const char16_t*> texts[] = {
        {u"FileDescription", u"Oplix.ax"}, {u"OriginalFilename", u"Oplix.ax"},
        {u"ProductName", u"Oplix"},        {u"Comments", u"Direct Show properties"},
        {u"FileVersion", u"1.3.0.5"},      {u"ProductVersion", u"1.3.0.5"}};
    for (const auto& [key, value] : texts) {
        // 0409 is US English (1033) and 04b0 is code page 1200, UTF-16.
        std::u16string query = std::u16string(u"\\StringFileInfo\\040904b0\\") + key;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), &data, &length))
            << platform::base::toUtf8(key);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data)), value);
    }
}

}  // namespace
}  // namespace kvtest
