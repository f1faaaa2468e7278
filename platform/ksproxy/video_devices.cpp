// Video capture devices: enumeration, device paths and the device moniker.
#include "platform/ksproxy/video_devices.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/base/utf16.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/com/server.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/proxy_filter.h"
#include "platform/win32/handles.h"

namespace platform::ksproxy {

using namespace platform::com;

namespace {

// Finds the video cameras among the kernel-streaming filters and offers them to the device
// enumerator as monikers. A provider is registered at load; when called, it wraps each entry of
// videoCaptureDevices in a KsDeviceMoniker. An entry carries two paths: one to show to programs,
// built from ids read from the camera where possible, and the filter's own, which binding opens.
// The ids are read during enumeration, by opening each matching filter and closing it again.
constexpr ULONG kVendorIdItem = KSPROPERTY_CAMCTRL_VENDOR_ID;
constexpr ULONG kProductIdItem = KSPROPERTY_CAMCTRL_PRODUCT_ID;
constexpr size_t kCameraControlRecord = kCamCtrlRecordSize;
constexpr size_t kCameraControlValue = kCamCtrlValueOffset;

// "\\?\ks#dev<N>#{category}#<ref>" split into "dev<N>" and "<ref>".
bool splitPath(const std::string& path, std::string* device, std::string* ref) {
    // Each search starts after the previous '#', and npos is passed along because npos + 1 would
    // wrap to 0 and restart the search. For "\\?\ks#dev0#{c}#r" the marks are at 6, 11 and 15,
    // giving "dev0" and "r".
    size_t a = path.find('#');
    size_t b = a == std::string::npos ? a : path.find('#', a + 1);
    size_t c = b == std::string::npos ? b : path.find('#', b + 1);
    if (c == std::string::npos) return false;
    *device = path.substr(a + 1, b - a - 1);
    *ref = path.substr(c + 1);
    return true;
}

// Sends one record as both request and reply: the KSPROPERTY header goes in at the front and the
// value is read back at its fixed offset. An id above 0xFFFF counts as a failure, which keeps the
// four-digit fields of devicePathOf at four digits.
bool readId(HANDLE filter, ULONG item, ULONG* value) {
    BYTE record[kCameraControlRecord] = {};
    KSPROPERTY header{};
    header.Set = PROPSETID_CAMCTRL;
    header.Id = item;
    header.Flags = KSPROPERTY_TYPE_GET;
    std::memcpy(record, &header, sizeof(header));
    ULONG returned = 0;
    if (!NT_SUCCESS(platform::ks::KsSynchronousDeviceControl(
            filter, IOCTL_KS_PROPERTY, record, sizeof(record), record, sizeof(record), &returned)))
        return false;
    std::memcpy(value, record + kCameraControlValue, sizeof(*value));
    return *value <= 0xFFFF;
}

std::string lower(std::string s) {
    // Changes ASCII letters only, independent of the locale; bytes of multi-byte characters pass
    // through unchanged.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return s;
}

std::u16string devicePathOf(const std::string& filterPath) {
    std::string device, ref;
    HANDLE filter = nullptr;
    ULONG vid = 0, pid = 0;
    bool ids =
        splitPath(filterPath, &device, &ref) && NT_SUCCESS(platform::ks::KsOpenFilter(filterPath, &filter));
    if (ids) {
        // Both ids are required. The result replaces ids, but the handle is closed either way
        // because this branch is entered only after a successful open.
        ids = readId(filter, kVendorIdItem, &vid) && readId(filter, kProductIdItem, &pid);
        platform::win32::CloseHandle(filter);
    }
    if (!ids) return platform::base::toUtf16(filterPath);
    char head[40];
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", vid, pid);
    return platform::base::toUtf16(
        lower(head + device + "#" + platform::base::formatGuid(KSCATEGORY_CAPTURE) + "\\" + ref));
}

class KsDeviceMoniker final : public CUnknown, public IMoniker {
  public:
    explicit KsDeviceMoniker(VideoDevice device)
        : CUnknown("KsDeviceMoniker", nullptr), device_(std::move(device)) {}
    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    // Binds through filterPath; devicePath may be the composed USB form, which is not the name the
    // filter was published under.
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
        return CreateKsProxy(device_.filterPath, iid, object);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IPropertyBag) return E_NOINTERFACE;
        IPropertyBag* bag = nullptr;
        HRESULT hr = CreateMemoryPropertyBag(&bag);
        if (FAILED(hr)) return hr;
        for (const auto& [name, text] : {std::pair{u"FriendlyName", &device_.friendlyName},
                                         std::pair{u"DevicePath", &device_.devicePath}}) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(text->c_str());
            // Once a write or allocation has failed, later passes skip the write but still clear
            // their own string. The bag is released after the loop, so a partly filled one is
            // never returned.
            if (SUCCEEDED(hr)) hr = v.bstrVal ? bag->Write(name, &v) : E_OUTOFMEMORY;
            VariantClear(&v);
        }
        if (FAILED(hr)) {
            bag->Release();
            return hr;
        }
        *object = bag;
        return S_OK;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_POINTER;
        std::u16string text = u"@device:pnp:" + device_.devicePath;
        // The extra character makes room for the terminator, which the copy below includes. The
        // caller frees the block with CoTaskMemFree.
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
        *name = out;
        return S_OK;
    }

  private:
    VideoDevice device_;
};

HRESULT provideVideoDevices(std::vector<IMoniker*>* monikers) {
    for (VideoDevice& d : videoCaptureDevices()) {
        // Moving out of d is fine because the list is a temporary used by this loop alone. If
        // allocation fails, monikers already added stay in the vector for the caller.
        auto* m = new (std::nothrow) KsDeviceMoniker(std::move(d));
        if (!m) return E_OUTOFMEMORY;
        IMoniker* moniker = nullptr;
        // The pointer obtained here is stored without a Release, so its reference passes to
        // whoever receives the vector.
        m->NonDelegatingQueryInterface(IID_IMoniker, reinterpret_cast<void**>(&moniker));
        monikers->push_back(moniker);
    }
    return S_OK;
}

// The category exists as soon as this layer is part of the program.
const bool kInstalled = (InstallVideoCaptureCategory(), true);

}  // namespace

void InstallVideoCaptureCategory() {
    registerDeviceCategory(CLSID_VideoInputDeviceCategory, provideVideoDevices);
}

std::vector<VideoDevice> videoCaptureDevices() {
    std::vector<VideoDevice> out;
    std::vector<platform::ks::KsFilterInfo> video = platform::ks::KsEnumerateFilters(KSCATEGORY_VIDEO);
    for (const platform::ks::KsFilterInfo& capture : platform::ks::KsEnumerateFilters(KSCATEGORY_CAPTURE)) {
        std::string device, ref;
        if (!splitPath(capture.path, &device, &ref)) continue;
        bool isVideo = false;
        // A filter appears under each category with a different category part in its path, so the
        // match compares the device and reference parts and ignores the category.
        for (const platform::ks::KsFilterInfo& v : video) {
            std::string vd, vr;
            isVideo = isVideo || (splitPath(v.path, &vd, &vr) && vd == device && vr == ref);
        }
        if (isVideo) out.push_back({capture.friendlyName, devicePathOf(capture.path), capture.path});
    }
    return out;
}

}  // namespace platform::ksproxy
