// The camera's property pages from its capture filter, as the property launcher shows them.
#include "platform/grabora/device_pages.h"

#include <vector>

#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/ksproxy/proxy_filter.h"
#include "platform/user/messages.h"
#include "platform/user/property_frame.h"
#include "platform/user/user.h"

namespace platform::grabora {

// Creates a proxy filter for the path, copies the page class ids it reports into a vector, and
// passes filter and ids to the property frame. The filter reference is held until the frame call
// returns, since the pages work on that object.
HRESULT showDevicePages(HWND owner, const std::string& filterPath, const std::u16string& caption) {
    com::IUnknown* filter = nullptr;
    if (FAILED(ksproxy::CreateKsProxy(filterPath, com::IID_IUnknown, reinterpret_cast<void**>(&filter))) ||
        !filter)
        return E_FAIL;
    std::vector<CLSID> pages;
    ksproxy::ISpecifyPropertyPages* specify = nullptr;
    HRESULT hr =
        filter->QueryInterface(ksproxy::IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
    if (SUCCEEDED(hr)) {
        ksproxy::CAUUID ids{};
        hr = specify->GetPages(&ids);
        if (SUCCEEDED(hr))
            for (ULONG i = 0; i < ids.cElems; ++i) pages.push_back(ids.pElems[i]);
        // ids starts zeroed, so a GetPages that fails without filling it leaves a null pointer
        // here, which CoTaskMemFree ignores.
        com::CoTaskMemFree(ids.pElems);
        specify->Release();
    }
    if (SUCCEEDED(hr)) {
        // The root ancestor is used because a modal frame has to block the whole top-level window,
        // not just a child control.
        HWND top = owner ? user::GetAncestor(owner, user::GA_ROOT) : nullptr;
        hr = user::OleCreatePropertyFrame(top ? top : owner, 0, 0, caption.c_str(), 1, &filter,
                                          static_cast<ULONG>(pages.size()), pages.data(), 0, 0, nullptr);
    }
    filter->Release();
    return hr;
}

}  // namespace platform::grabora
