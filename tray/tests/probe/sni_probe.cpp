// Dockel's dialog over the driver loaded here with the simulated camera and the page server, for the
// session-bus test: each property frame opened is reported on stdout as "frame <pages>".
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "camext/io_control.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/media_registry.h"
#include "tools/rig/camera_rig.h"
#include "tray/camera_launcher.h"
#include "tray/docklet_dialog.h"

namespace {

using namespace platform;

// Yields true only if the library loads, its registration export succeeds, and the interface
// handler and both pages register.
bool InstallPages() {
    void* handle = dlopen(KV_OPLIX, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto reg = reinterpret_cast<com::DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    HRESULT hr = reg ? reg() : E_FAIL;
    dlclose(handle);
    return SUCCEEDED(hr) && SUCCEEDED(ksproxy::registerInterfaceHandler(PROPSETID_CAMEFFECTS)) &&
           SUCCEEDED(ksproxy::registerPropertyPage(PROPSETID_CAMEFFECTS, camext::CLSID_GeneralPage)) &&
           SUCCEEDED(ksproxy::registerPropertyPage(PROPSETID_CAMEFFECTS, camext::CLSID_PicturePage));
}

}  // namespace

// Exit codes tell the setup failures apart: 2 for the rig, 3 for the pages, 4 for a dialog that
// fails to initialise.
int main() {
    setenv("KV_DRIVER_MODULE", KV_DRIVER, 1);
    tools::capture::CameraRig rig;
    std::string error;
    if (!rig.open({}, &error)) {
        std::fprintf(stderr, "sni_probe: %s\n", error.c_str());
        return 2;
    }
    ks::KsSetBackend(ks::KsBackend::InProcess);
    com::CoInitialize(nullptr);
    dshow::InstallMediaClasses();
    if (!InstallPages()) return 3;
    int result = 0;
    {
        // The inner scope destroys the dialog first, then the launcher it points to, and both
        // before CoUninitialize.
        tray::CameraLauncher launcher(u"Kovrid Camera");
        launcher.setPropertyFrame([](HWND, UINT, UINT, com::IUnknown*, const std::vector<CLSID>& pages) {
            std::printf("frame %zu\n", pages.size());
            // Piped stdout is normally block buffered, so without the flush a waiting reader would
            // not see the line in time. Two pages give "frame 2".
            std::fflush(stdout);
            return S_OK;
        });
        tray::CDockletDlg dialog(&launcher);
        if (dialog.OnInitDialog()) {
            // Printed after initialisation succeeds and before RunModal, so a reader can wait for
            // it before acting.
            std::printf("ready\n");
            std::fflush(stdout);
            dialog.RunModal();
        } else {
            result = 4;
        }
        // Launcher errors go to stderr, keeping stdout to the ready and frame lines, and they
        // leave the exit code unchanged.
        for (const auto& e : launcher.errors()) std::fprintf(stderr, "sni_probe: %s\n", e.c_str());
    }
    com::CoUninitialize();
    return result;
}
