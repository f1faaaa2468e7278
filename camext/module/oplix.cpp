// The property-page server module: its class table and exports.
#include "camext/audio/audio_page.h"
#include "camext/control_interface.h"
#include "camext/general_page.h"
#include "camext/io_control.h"
#include "camext/picture_page.h"
#include "camext/proxy_registration.h"
#include "platform/com/server.h"

using platform::com::CFactoryTemplate;

// Publishes the module's four COM classes through the usual DLL exports. Each table row pairs a
// class id with the function that creates its object, and the exports hand their work to the
// platform's COM server code. Registration has a second part, the proxy entries, which are written
// after the classes and removed before them.
CFactoryTemplate g_Templates[] = {
    {u"IOControlInterface", &camext::CLSID_IOControlInterface, camext::CIOControlInterface::CreateInstance,
     nullptr, nullptr},
    {u"General Page", &camext::CLSID_GeneralPage, camext::CGeneralPage::CreateInstance, nullptr, nullptr},
    {u"Picture Page", &camext::CLSID_PicturePage, camext::CPicturePage::CreateInstance, nullptr, nullptr},
    {u"Audio Page", &camext::CLSID_AudioPage, camext::CAudioPage::CreateInstance, nullptr, nullptr},
};
// Must equal the number of rows in g_Templates, so change both together.
int g_cTemplates = 4;

// The installation's entries for the camera's proxy come with the classes and go before them.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid,
                                                                            const IID& iid, void** object) {
    return platform::com::ServerGetClassObject(clsid, iid, object);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return platform::com::ServerCanUnloadNow();
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    // The proxy entries are attempted only once the classes are registered; otherwise the first
    // error is returned.
    HRESULT hr = platform::com::ServerRegisterTemplates(TRUE);
    return FAILED(hr) ? hr : camext::RegisterProxyEntries(TRUE);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    // If the proxy entries cannot be removed, the classes stay registered and the error is
    // returned.
    HRESULT hr = camext::RegisterProxyEntries(FALSE);
    return FAILED(hr) ? hr : platform::com::ServerRegisterTemplates(FALSE);
}
