// The level meter's server module: its one-entry class table, registration with the mapper, exports.
#include "camext/gainmeter/filter_registration.h"
#include "camext/gainmeter/level_meter_filter.h"
#include "platform/com/server.h"

using platform::com::CFactoryTemplate;

// Ties the level meter into COM and into the DirectShow filter mapper. The exported functions pass
// class and unload requests to the platform's server code, while registering and unregistering go
// through RegisterServer2. That function walks this table and uses an entry's last field, the
// setup data, to decide whether the mapper hears of it.
CFactoryTemplate g_Templates[] = {
    {gainmeter::kFilterName, &gainmeter::CLSID_LevelMeterFilter, gainmeter::LevelMeterFilter::CreateInstance,
     nullptr, &gainmeter::kLevelMeterSetup},
};
// Must match the number of entries in g_Templates, because both loops below index the table up to
// it.
int g_cTemplates = 1;

namespace {

// Class keys first, then the mapper entries; unregistering goes the other way round.
HRESULT RegisterServer2(BOOL doRegister) {
    if (doRegister) {
        HRESULT hr = platform::com::ServerRegisterTemplates(TRUE);
        if (FAILED(hr)) return hr;
        for (int i = 0; i < g_cTemplates; ++i) {
            auto* setup = static_cast<const gainmeter::RegFilter*>(g_Templates[i].m_pAMovieSetup_Filter);
            // The assignment inside the condition keeps the mapper's own error code for the
            // caller.
            if (setup && FAILED(hr = gainmeter::RegisterFilterWithMapper(*setup))) return hr;
        }
        return S_OK;
    }
    // Results are dropped here, so a failed mapper removal still lets the class keys go.
    for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_pAMovieSetup_Filter)
            gainmeter::UnregisterFilterWithMapper(*g_Templates[i].m_ClsID);
    return platform::com::ServerRegisterTemplates(FALSE);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid,
                                                                            const IID& iid, void** object) {
    return platform::com::ServerGetClassObject(clsid, iid, object);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return platform::com::ServerCanUnloadNow();
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return RegisterServer2(TRUE);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return RegisterServer2(FALSE);
}
