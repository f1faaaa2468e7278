// The COM runtime against the test server module: lookup through the registry, loading by absolute
// path only, creation across modules with aggregation, unloading, apartment counting.
#include "platform/com/runtime.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "platform/base/utf16.h"
#include "platform/com/property_bag.h"
#include "platform/com/ptr.h"
#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/com/tests/server/test_server.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/sandbox.h"

using namespace platform::com;
using namespace kvtest;

namespace {

// Drives the COM runtime through a real server module: classes are registered under a path,
// created by class id, aggregated into an object of this program, and their module is unloaded
// again. The fixture initialises COM on the test's thread before each test and afterwards frees
// idle modules and undoes that call, so a test that changes the count must restore it. Host plays
// the outer object on this side of the module boundary. The built-in class test stands apart from
// the fixture and does its own setup and cleanup.
class ComRuntime : public ::testing::Test {
  protected:
    // Expecting S_OK, not S_FALSE, also shows that the thread had no CoInitialize call outstanding
    // from an earlier test.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override {
        // Objects a test created must be released by now, or their module answers S_FALSE and
        // stays loaded.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    static std::u16string serverPath() { return platform::base::toUtf16(KV_COM_TEST_SERVER); }
    // Tests call this again with another path to replace the previous registration. A failed
    // ASSERT leaves only this helper, not the calling test.
    void registerServer(const std::u16string& path) {
        ASSERT_EQ(RegisterInprocServer(CLSID_TestObject, u"Test Object", path), S_OK);
        ASSERT_EQ(RegisterInprocServer(CLSID_TestPlugin, u"Test Plugin", path), S_OK);
    }
    // Constructed before SetUp and destroyed after TearDown, so modules are freed while the
    // sandbox still exists.
    Sandbox sandbox_;
};

// An outer object of this program that aggregates the server's plug-in.
class Host final : public CUnknown, public ITestValue {
  public:
    Host() : CUnknown("Host", nullptr) {}
    ~Host() override {
        // The non-delegating hold on the plug-in; releasing it here lets the plug-in's object go
        // along with the host.
        if (plugin_) plugin_->Release();
    }
    HRESULT Build() {
        // The inner object may query and release the host while it is being created; this
        // reference keeps such a release from deleting the host. The caller must hold one of its
        // own, or the release below would do so.
        NonDelegatingAddRef();
        HRESULT hr = CoCreateInstance(CLSID_TestPlugin, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&plugin_));
        NonDelegatingRelease();
        return hr;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // Answered without plugin_, so an inner object can obtain ITestValue during Build, when
        // plugin_ is still null.
        if (iid == IID_ITestValue) return GetInterface(static_cast<ITestValue*>(this), object);
        if (plugin_ && iid == IID_ITestPlugin) return plugin_->QueryInterface(iid, object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    // 99 differs from the 7 that the server's own object starts with, so a reader can tell which
    // object answered.
    HRESULT GetValue(LONG* v) override {
        *v = 99;
        return S_OK;
    }
    HRESULT SetValue(LONG) override { return E_NOTIMPL; }
    IUnknown* plugin_ = nullptr;
};

}  // namespace

TEST_F(ComRuntime, InitializeCounts) {
    EXPECT_EQ(CoInitializeCount(), 1);
    // SetUp made the first call on this thread, so this second one answers S_FALSE and needs its
    // own CoUninitialize.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeCount(), 2);
    CoUninitialize();
    EXPECT_EQ(CoInitializeCount(), 1);
}

TEST_F(ComRuntime, NotInitialisedThreadIsRefused) {
    // Undoes the call from SetUp, taking the thread's count to 0.
    CoUninitialize();
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CO_E_NOTINITIALIZED);
    // Restores the call that TearDown will undo.
    CoInitialize(nullptr);
}

TEST_F(ComRuntime, UnknownOrUnloadableClasses) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);

    // A bare file name would be searched for: never loaded.
    registerServer(u"kv_com_test_server.so");
    // 126 is ERROR_MOD_NOT_FOUND. The class is registered, so the failure comes from the path and
    // not from the class lookup.
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              HRESULT_FROM_WIN32(126));
    // An absolute path passes the form check, but the file does not exist, and the caller gets the
    // same error as for a bare name.
    registerServer(u"C:\\missing\\server.so");
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              HRESULT_FROM_WIN32(126));
    // Registered, but only for another context.
    registerServer(serverPath());
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    // Unregistering removes exactly the class key.
    EXPECT_EQ(UnregisterInprocServer(CLSID_TestObject), S_OK);
    // Removing a class that is already gone also succeeds, so unregistering can be repeated.
    EXPECT_EQ(UnregisterInprocServer(CLSID_TestObject), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    std::u16string found;
    // The plug-in was registered with the same calls and must survive the removal of the other
    // class.
    EXPECT_TRUE(FindInprocServer(CLSID_TestPlugin, &found));
}

TEST_F(ComRuntime, ServerLoadedByClassIdCreatesItsObject) {
    // Both absolute forms: a Linux path, and the Windows path of a module on a drive.
    std::string copy = sandbox_.c("Program Files/Test/kv_com_test_server.so");
    // Puts a real copy of the module on the sandbox's C: drive, so that the Windows path in the
    // second pass has a file behind it.
    sandbox_.write(copy, Sandbox::read(KV_COM_TEST_SERVER));
    for (const std::u16string& path :
         {serverPath(), std::u16string(u"C:\\Program Files\\Test\\kv_com_test_server.so")}) {
        SCOPED_TRACE(platform::base::toUtf8(path));
        registerServer(path);
        ITestValue* value = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue,
                                   reinterpret_cast<void**>(&value)),
                  S_OK);
        LONG v = 0;
        EXPECT_EQ(value->GetValue(&v), S_OK);
        EXPECT_EQ(v, 7);
        EXPECT_EQ(value->SetValue(12), S_OK);
        EXPECT_EQ(value->GetValue(&v), S_OK);
        EXPECT_EQ(v, 12);
        // 0 shows that the runtime kept no reference to the object it created.
        EXPECT_EQ(value->Release(), 0u);

        Ptr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   factory.putVoid()),
                  S_OK);
        factory.reset();
        // With the object and the factory released the module is idle and can be unloaded, so the
        // second pass loads its server anew.
        CoFreeUnusedLibraries();
    }
}

TEST_F(ComRuntime, PluginAggregatedAcrossModules) {
    registerServer(serverPath());
    // Stand-alone the plug-in refuses to exist.
    void* p = nullptr;
    // The factory passes on the failure set by the plug-in's creation function, so the caller sees
    // the class's own error code.
    EXPECT_EQ(CoCreateInstance(CLSID_TestPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              VFW_E_NEED_OWNER);

    auto* host = new Host;
    host->NonDelegatingAddRef();
    ASSERT_EQ(host->Build(), S_OK);
    EXPECT_EQ(host->RefCount(), 1);  // the plug-in kept none of the references it took while built
    Ptr<ITestPlugin> plugin;
    ASSERT_EQ(host->NonDelegatingUnknown()->QueryInterface(IID_ITestPlugin, plugin.putVoid()), S_OK);
    // The plug-in's interface was asked for, yet the reference is counted on the host, across the
    // module boundary.
    EXPECT_EQ(host->RefCount(), 2);
    LONG v = 0;
    EXPECT_EQ(plugin->ReadOuterValue(&v), S_OK);
    // The value comes from Host::GetValue, so the plug-in reached its outer object from inside the
    // server module.
    EXPECT_EQ(v, 99);
    EXPECT_EQ(host->RefCount(), 2);
    // The plug-in object is alive, so its module may not go.
    plugin.reset();
    host->NonDelegatingRelease();
    CoFreeUnusedLibraries();
    // Its destructor runs at the end of the test body, before TearDown frees idle modules, so the
    // last object created here does not hold the server loaded.
    Ptr<ITestValue> value;
    // An outer object without the interface the plug-in asks for: the query's failure comes back and
    // the factory deleted the half-built object, so the module may go.
    IPropertyBag* stranger = nullptr;
    ASSERT_EQ(CreateMemoryPropertyBag(&stranger), S_OK);
    IUnknown* inner = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestPlugin, stranger, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
    // The failed creation left no reference on the outer object, so the creator's own is the last.
    EXPECT_EQ(stranger->Release(), 0u);
    // Loading the module directly gives access to its own exports. ModuleObjectCount called here
    // would read this program's counter, since each module has its own. The handle also keeps the
    // module loaded while canUnload is in use.
    HMODULE module =
        platform::win32::LoadLibraryW(platform::win32::exposeLinuxPath(KV_COM_TEST_SERVER).c_str());
    ASSERT_NE(module, nullptr);
    auto canUnload =
        reinterpret_cast<DllCanUnloadNowFn>(platform::win32::GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, value.putVoid()),
        S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);  // a live object of the module
    value.reset();
    EXPECT_EQ(canUnload(), S_OK);
    // canUnload points into this module and must not be called after this.
    platform::win32::FreeLibrary(module);

    // A fresh object after unloading comes from a freshly loaded module.
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, value.putVoid()),
        S_OK);
}

TEST(ComBuiltins, BuiltinClassWinsOverTheRegistry) {
    Sandbox sandbox;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Static, so the lambda needs no capture; only a captureless lambda converts to the
    // BuiltinCreator function pointer.
    static int created = 0;
    registerBuiltinClass(CLSID_TestObject, [](IUnknown*, REFIID, void** object) -> HRESULT {
        ++created;
        *object = nullptr;
        return E_NOTIMPL;
    });
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), E_NOTIMPL);
    Ptr<IClassFactory> factory;
    ASSERT_EQ(
        CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC, nullptr, IID_IClassFactory, factory.putVoid()),
        S_OK);
    // The factory for a built-in class forwards to the same creator, so its E_NOTIMPL comes
    // through here too.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &p), E_NOTIMPL);
    factory.reset();
    // One call came from CoCreateInstance and one from the factory's CreateInstance; obtaining the
    // factory created nothing.
    EXPECT_EQ(created, 2);
    // Other tests in this process expect to find this class id through the registry, so the lambda
    // must not remain its creator.
    registerBuiltinClass(CLSID_TestObject, nullptr);
    CoUninitialize();
}

TEST_F(ComRuntime, ServerRegistersItsOwnPathAsEveryProcessNamesIt) {
    // In a drive's folder: the Windows path; elsewhere (the build folder): the Linux path.
    std::string copy = sandbox_.c("Program Files/Reg/kv_com_test_server.so");
    sandbox_.write(copy, Sandbox::read(KV_COM_TEST_SERVER));
    // Each pair holds the path to load the module by and the path it should then register for
    // itself.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\Program Files\\Reg\\kv_com_test_server.so", u"C:\\Program Files\\Reg\\kv_com_test_server.so"},
        {platform::win32::exposeLinuxPath(KV_COM_TEST_SERVER), serverPath()},
    };
    for (const auto& [load, registered] : cases) {
        SCOPED_TRACE(platform::base::toUtf8(load));
        HMODULE module = platform::win32::LoadLibraryW(load.c_str());
        ASSERT_NE(module, nullptr);
        auto reg = reinterpret_cast<DllRegisterServerFn>(
            platform::win32::GetProcAddress(module, "DllRegisterServer"));
        auto unreg = reinterpret_cast<DllRegisterServerFn>(
            platform::win32::GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_TRUE(reg && unreg);
        ASSERT_EQ(reg(), S_OK);
        std::u16string found;
        ASSERT_TRUE(FindInprocServer(CLSID_TestPlugin, &found));
        EXPECT_EQ(found, registered);
        // Clears the entry before the next pass, so a path found there can only come from that
        // pass's own registration.
        ASSERT_EQ(unreg(), S_OK);
        EXPECT_FALSE(FindInprocServer(CLSID_TestPlugin, &found));
        platform::win32::FreeLibrary(module);
    }
}
