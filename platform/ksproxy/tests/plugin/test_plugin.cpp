// The test plug-in module.
#include "platform/ksproxy/tests/plugin/test_plugin.h"

#include <cstring>
#include <new>

#include "platform/com/server.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/ksproxy/video_devices.h"

namespace {

using namespace platform::com;
using namespace platform::ksproxy;
using kvtest::IID_ITestCameraIds;
using kvtest::ITestCameraIds;

// Serves one class that the proxy aggregates and that reads the camera's vendor and product ids.
// Its constructor borrows the filter handle from the outer object, and GetIds later sends property
// requests straight to that handle. The handle is not closed here and is good only as long as the
// proxy that owns it.
class TestCameraIds final : public CUnknown, public ITestCameraIds {
  public:
    TestCameraIds(IUnknown* outer, HRESULT* result) : CUnknown("TestCameraIds", outer, result) {
        // A standalone object would have nobody to take the handle from, so creation is refused.
        if (!outer) {
            *result = VFW_E_NEED_OWNER;
            return;
        }
        IKsObject* object = nullptr;
        *result = outer->QueryInterface(IID_IKsObject, reinterpret_cast<void**>(&object));
        if (FAILED(*result)) return;
        filter_ = object->KsGetObjectHandle();
        if (!filter_) *result = E_UNEXPECTED;
        // Released at once: a kept reference would make proxy and plug-in hold each other, and
        // neither would ever be destroyed.
        object->Release();
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_ITestCameraIds) return GetInterface(static_cast<ITestCameraIds*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetIds(LONG* vendorId, LONG* productId) override {
        HRESULT hr = read(21, vendorId);
        return SUCCEEDED(hr) ? read(22, productId) : hr;
    }
    static CUnknown* Create(IUnknown* outer, HRESULT* result) {
        auto* o = new (std::nothrow) TestCameraIds(outer, result);
        if (!o) *result = E_OUTOFMEMORY;
        return o;
    }

  private:
    HRESULT read(ULONG item, LONG* value) {
        BYTE record[40] = {};
        KSPROPERTY p{};
        p.Set = PROPSETID_CAMCTRL;
        p.Id = item;
        p.Flags = KSPROPERTY_TYPE_GET;
        std::memcpy(record, &p, sizeof(p));
        DWORD returned = 0;
        // One buffer serves as request and answer: the header goes in at the front, the value
        // comes back at offset 28.
        if (!platform::win32::DeviceIoControl(filter_, IOCTL_KS_PROPERTY, record, 40, record, 40, &returned,
                                              nullptr))
            return HRESULT_FROM_WIN32(platform::win32::GetLastError());
        std::memcpy(value, record + 28, 4);
        return S_OK;
    }
    HANDLE filter_ = nullptr;
};

}  // namespace

// The class id is the property set's GUID, because that is the class the proxy creates for the
// set.
CFactoryTemplate g_Templates[] = {
    {u"Test camera ids", &PROPSETID_CAMCTRL, TestCameraIds::Create, nullptr, nullptr},
};
int g_cTemplates = 1;

KV_COM_SERVER_EXPORTS()
