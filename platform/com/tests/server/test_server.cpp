// The test server module: two classes behind the module's factory table and exports.
#include "platform/com/tests/server/test_server.h"

#include <new>

#include "platform/com/ptr.h"
#include "platform/com/server.h"

namespace {

using namespace platform::com;
using namespace kvtest;

class TestObject final : public CUnknown, public ITestValue {
  public:
    explicit TestObject(IUnknown* outer) : CUnknown("TestObject", outer) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_ITestValue) return GetInterface(static_cast<ITestValue*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetValue(LONG* value) override {
        if (!value) return E_POINTER;
        *value = value_;
        return S_OK;
    }
    HRESULT SetValue(LONG value) override {
        value_ = value;
        return S_OK;
    }

    static CUnknown* Create(IUnknown* outer, HRESULT* result) {
        auto* o = new (std::nothrow) TestObject(outer);
        if (!o) *result = E_OUTOFMEMORY;
        return o;
    }

  private:
    LONG value_ = 7;
};

// Needs an outer object answering ITestValue, which it asks for while it is built.
class TestPlugin final : public CUnknown, public ITestPlugin {
  public:
    TestPlugin(IUnknown* outer, HRESULT* result) : CUnknown("TestPlugin", outer, result) {
        if (!outer) {
            *result = VFW_E_NEED_OWNER;
            return;
        }
        ITestValue* value = nullptr;
        *result = outer->QueryInterface(IID_ITestValue, reinterpret_cast<void**>(&value));
        if (SUCCEEDED(*result)) value->Release();
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_ITestPlugin) return GetInterface(static_cast<ITestPlugin*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT ReadOuterValue(LONG* value) override {
        Ptr<ITestValue> v;
        HRESULT hr = GetOwner()->QueryInterface(IID_ITestValue, v.putVoid());
        if (FAILED(hr)) return hr;
        hr = v->GetValue(value);
        return hr;
    }

    static CUnknown* Create(IUnknown* outer, HRESULT* result) {
        auto* o = new (std::nothrow) TestPlugin(outer, result);
        if (!o) *result = E_OUTOFMEMORY;
        return o;
    }
};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Test Object", &CLSID_TestObject, TestObject::Create, nullptr, nullptr},
    {u"Test Plugin", &CLSID_TestPlugin, TestPlugin::Create, nullptr, nullptr},
};
int g_cTemplates = 2;

KV_COM_SERVER_EXPORTS()
