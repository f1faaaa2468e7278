// Creating the wizard's level meter, registering its module beside the pages' module when needed.
#include "camext/audio/level_meter_factory.h"

#include "camext/gainmeter/level_meter.h"
#include "platform/com/hresult.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"

namespace camext {

using namespace platform::com;

std::string LevelMeterModulePath(const std::string& pagesModule) {
    if (pagesModule.empty() || pagesModule[0] != '/') return {};
    const size_t slash = pagesModule.rfind('/');
    return pagesModule.substr(0, slash + 1) + kLevelMeterModule;
}

HRESULT CreateLevelMeter(const std::string& pagesModule, const RegistrationTool& runTool, IUnknown** meter) {
    if (!meter) return E_POINTER;
    *meter = nullptr;
    auto create = [&] {
        return CoCreateInstance(gainmeter::CLSID_LevelMeterFilter, nullptr, CLSCTX_INPROC_SERVER,
                                platform::dshow::IID_IBaseFilter, reinterpret_cast<void**>(meter));
    };
    HRESULT hr = create();
    if (hr != REGDB_E_CLASSNOTREG || !runTool) return hr;
    // Never a bare file name: that would register whatever the current folder holds.
    const std::string path = LevelMeterModulePath(pagesModule);
    if (path.empty()) return hr;
    if (runTool({"/s", path}) != 0) return hr;
    return create();
}

}  // namespace camext
