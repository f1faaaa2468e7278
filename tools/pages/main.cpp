// kvpages: opens the camera's property frame (the pages of Oplix) from a shell, against the driver
// loaded here with the simulated camera, or through the running device host with --device.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/program_folder.h"
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/ksproxy/proxy_filter.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"
#include "platform/user/property_frame.h"
#include "platform/user/user.h"
#include "platform/win32/clock.h"
#include "tools/pages/microphone.h"
#include "tools/rig/camera_rig.h"

namespace {

using namespace platform;

// Turns the command line into Options, chooses where the camera lives, and shows the property
// pages its filter names. The backend must be set before the filter is looked up, and the page
// module registered before the proxy filter is created. The class ids the filter reports then go
// either to a frame that main steps through tab by tab for snapshots, or to
// OleCreatePropertyFrame. Failures after the options are read end in status 1, bad options in 2.
struct Options {
    bool device = false;
    // 0 leaves the thread's language as it is; atoi also gives 0 for text that is no number.
    int language = 0;
    std::string module = platform::base::programFolder() + "/Oplix.so";
    std::string snapshots;   // prefix: one PNG per page, then exit
    std::string microphone;  // the camera's microphone: its capture source
    tools::capture::SourceOptions source;
};

// Returns 1 so that a caller can return the call itself, or put it in a comma expression to add a
// release or choose another status.
int Fail(const std::string& text) {
    std::fprintf(stderr, "kvpages: %s\n", text.c_str());
    return 1;
}

void Usage() {
    std::printf(
        "usage: kvpages [options]\n"
        "  --device             the camera of the running device host (kvdevhost)\n"
        "  --language ID        the pages' language (1033 English, 1031 German)\n"
        "  --module PATH        the page server (default: Oplix.so beside the program)\n"
        "  --snapshots PREFIX   writes PREFIX-<n>.png of the frame for each page and exits\n"
        "  --microphone SOURCE  gives the camera a microphone: tone:HZ:PEAK, wav:FILE or alsa:DEVICE\n"
        "  --script FILE        drives the frame from a script (see the README); --headless: no X display\n"
        "%s",
        tools::capture::SourceOptionsHelp());
}

// The installation: the module's registration writes its classes, the proxy plug-in and the pages.
bool Install(const std::string& module, std::string* error) {
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, and not in the
    // middle of registration.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = std::string("cannot load ") + module + ": " + dlerror();
        return false;
    }
    // A module without the export is treated like one whose registration failed.
    auto reg = reinterpret_cast<com::DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    HRESULT hr = reg ? reg() : E_FAIL;
    dlclose(handle);
    if (FAILED(hr)) {
        *error = module + " did not register";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the loop, which has no branch for --script or --headless and answers
    // anything it does not know with the usage text and 2.
    if (!user::handleAutomationOptions(argc, argv)) return 2;
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string error;
        // Negative means a bad source option, positive one that was taken, with i moved on through
        // the pointer, and 0 an argument for the branches below.
        int source = tools::capture::ParseSourceOption(argc, argv, &i, &o.source, &error);
        // The comma drops Fail's 1 and returns 2, the status for bad options.
        if (source < 0) return Fail(error), 2;
        if (source > 0) continue;
        // Options with a value also test that one follows; "--language" as the last argument fails
        // that test and falls through to the usage text.
        if (arg == "--device") {
            o.device = true;
        } else if (arg == "--language" && i + 1 < argc) {
            o.language = std::atoi(argv[++i]);
        } else if (arg == "--module" && i + 1 < argc) {
            o.module = argv[++i];
        } else if (arg == "--snapshots" && i + 1 < argc) {
            o.snapshots = argv[++i];
        } else if (arg == "--microphone" && i + 1 < argc) {
            o.microphone = argv[++i];
        } else if (arg == "--help") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    // Declared at this level so that it lives until main returns, after the filter has been
    // released.
    tools::capture::CameraRig rig;
    std::string error;
    if (o.device) {
        // No kernel reset: the shared registry holds what regsvr32 installed for the other programs.
        win32::setClockMode(win32::ClockMode::Real);
        ks::KsSetBackend(ks::KsBackend::DeviceHost);
    } else {
        if (!rig.open(o.source, &error)) return Fail(error);
        ks::KsSetBackend(ks::KsBackend::InProcess);
    }
    std::string path;
    // Fills path, which CreateKsProxy opens below. The message depends on the mode, since with
    // --device the likely cause is a host that is not running.
    if (!NT_SUCCESS(ks::KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path)))
        return Fail(
            o.device ? ks::wire::unreachableText(ks::KsDeviceHostSocketPath(), "(start one with kvdevhost)")
                     : std::string("the driver did not start"));
    com::CoInitialize(nullptr);
    if (!Install(o.module, &error)) return Fail(error);
    if (!o.microphone.empty() && !tools::pages::InstallMicrophone(o.microphone, o.module, &error))
        return Fail(error);
    // Set before any page is created, so that the pages come up in this language.
    if (o.language) user::SetThreadUILanguage(static_cast<LANGID>(o.language));

    com::IUnknown* filter = nullptr;
    // The reference gained here is released on every return path below.
    HRESULT hr = ksproxy::CreateKsProxy(path, com::IID_IUnknown, reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return Fail("cannot open the camera's filter");
    std::vector<CLSID> pages;
    ksproxy::ISpecifyPropertyPages* specify = nullptr;
    // A filter without this interface leaves pages empty and so ends in the same message as one
    // that lists none.
    if (SUCCEEDED(
            filter->QueryInterface(ksproxy::IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)))) {
        // Zeroed so that, if GetPages fails without touching it, CoTaskMemFree gets a null pointer
        // and not a stray one.
        ksproxy::CAUUID ids{};
        if (SUCCEEDED(specify->GetPages(&ids)))
            for (ULONG i = 0; i < ids.cElems; ++i) pages.push_back(ids.pElems[i]);
        // By COM's rules the caller frees the array; the ids were copied into pages first.
        com::CoTaskMemFree(ids.pElems);
        specify->Release();
    }
    if (pages.empty()) return filter->Release(), Fail("the camera lists no property pages");

    int status = 0;
    if (!o.snapshots.empty()) {
        // Hands back the window, so the loop below can drive it and pump its messages itself.
        HWND frame = user::CreatePropertyFrameWindow(nullptr, 0, 0, u"Kovrid Camera", 1, &filter,
                                                     static_cast<ULONG>(pages.size()), pages.data(), 0);
        if (!frame) return filter->Release(), Fail("no page could be shown");
        HWND tab = user::GetDlgItem(frame, user::kFrameTabId);
        // Counts the tabs in the frame, not the ids in pages, so the file numbers follow what is
        // shown.
        LRESULT count = user::SendMessageW(tab, user::TCM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            user::SendMessageW(tab, user::TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
            // TCM_SETCURSEL moves the selection without sending TCN_SELCHANGE, so the notice is
            // sent by hand to make the frame change its page.
            user::NMHDR hdr{tab, static_cast<UINT_PTR>(user::kFrameTabId), user::TCN_SELCHANGE};
            user::SendMessageW(frame, user::WM_NOTIFY, user::kFrameTabId, reinterpret_cast<LPARAM>(&hdr));
            // Lets the new page finish its pending messages, painting among them, before the
            // picture is taken.
            user::pumpUntilIdle();
            // File numbers start at 1: the first tab gives PREFIX-1.png.
            std::string file = o.snapshots + "-" + std::to_string(i + 1) + ".png";
            // A failed write sets the final status to 1, but the remaining pages are still saved.
            if (!user::SaveWindowPng(frame, file)) status = Fail("cannot write " + file);
        }
        user::DestroyWindow(frame);
        user::pumpUntilIdle();
    } else {
        hr = user::OleCreatePropertyFrame(nullptr, 0, 0, u"Kovrid Camera", 1, &filter,
                                          static_cast<ULONG>(pages.size()), pages.data(), 0, 0, nullptr);
        if (FAILED(hr)) status = Fail("no page could be shown");
        // A script error turns the status to 1 even when the frame itself opened.
        if (!user::scriptError().empty()) status = Fail(user::scriptError());
    }
    // The order matters: the filter goes first, then libraries no longer in use, and COM is closed
    // last.
    filter->Release();
    com::CoFreeUnusedLibraries();
    com::CoUninitialize();
    return status;
}
