// Proxy plug-in and property-page entries of the effects set.
#include "camext/proxy_registration.h"

#include "camext/io_control.h"
#include "platform/ksproxy/media_registry.h"

namespace camext {

// Removes the effects set's entries in one call, or writes the interface handler first and then
// the General, Picture and Audio pages; the first failure skips the remaining steps and is
// returned, and entries already written are not undone here.
HRESULT RegisterProxyEntries(BOOL doRegister) {
    if (!doRegister) return platform::ksproxy::unregisterPropertySet(PROPSETID_CAMEFFECTS);
    HRESULT hr = platform::ksproxy::registerInterfaceHandler(PROPSETID_CAMEFFECTS);
    if (SUCCEEDED(hr)) hr = platform::ksproxy::registerPropertyPage(PROPSETID_CAMEFFECTS, CLSID_GeneralPage);
    if (SUCCEEDED(hr)) hr = platform::ksproxy::registerPropertyPage(PROPSETID_CAMEFFECTS, CLSID_PicturePage);
    if (SUCCEEDED(hr)) hr = platform::ksproxy::registerPropertyPage(PROPSETID_CAMEFFECTS, CLSID_AudioPage);
    return hr;
}

}  // namespace camext
