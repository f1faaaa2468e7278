// OrvaneHubvane: the desktop application of the camera.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/albums/capture_album_panel.h"
#include "app/albums/communicate_panel.h"
#include "app/albums/item_thumbnails.h"
#include "app/albums/monitor_album_panel.h"
#include "app/shell/dialogs/dialogs.h"
#include "app/shell/main_window/broadcast_panel.h"
#include "app/shell/program/startup.h"
#include "platform/base/program_folder.h"
#include "platform/base/utf16.h"
#include "platform/ddraw/system_files.h"
#include "platform/glimfold/glimfold.h"
#include "platform/htmlhelp/html_help.h"
#include "platform/mapi/draft_provider.h"
#include "platform/mapi/mapix.h"
#include "platform/pixcore/pixcore.h"
#include "platform/user/automation.h"
#include "platform/user/display.h"
#include "platform/user/foreign_windows.h"
#include "platform/user/messages.h"
#include "platform/win32/clock.h"
#include "platform/win32/module.h"

namespace {

constexpr const char* kUsage =
    "usage: OrvaneHubvane [--script FILE] [--headless]\n"
    "  The camera's desktop application. Its skins are in the folder UI beside the program, its texts in\n"
    "  OHubvaneRes.res. A second start while one runs brings the first to the front.\n"
    "  --script FILE   drives the program from a script; --headless: no X display\n"
    "  --help          this text\n";

using PluginInit = platform::pixcore::PixValue (*)(platform::pixcore::PixValue);
using PluginUninit = platform::pixcore::PixValue (*)();

// The capture plug-in beside the program registers the `vcap` element class; without it the
// application runs as on a machine without the camera software.
class CapturePlugin {
  public:
    CapturePlugin() {
        const std::string path = platform::base::programFolder() + "/PixCapture.so";
        module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) {
            std::fprintf(stderr, "OrvaneHubvane: no capture plug-in: %s\n", ::dlerror());
            return;
        }
        auto init = reinterpret_cast<PluginInit>(::dlsym(module_, "Pix0Init"));
        uninit_ = reinterpret_cast<PluginUninit>(::dlsym(module_, "Pix0Uninit"));
        if (!init || !uninit_) {
            std::fprintf(stderr, "OrvaneHubvane: %s has no Pix0Init/Pix0Uninit\n", path.c_str());
            uninit_ = nullptr;
            return;
        }
        platform::glimfold::registerFrameworkClasses();
        init(0);
    }
    ~CapturePlugin() {
        if (uninit_) uninit_();
    }
    CapturePlugin(const CapturePlugin&) = delete;
    CapturePlugin& operator=(const CapturePlugin&) = delete;

  private:
    void* module_ = nullptr;
    PluginUninit uninit_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace platform;
    if (!user::handleAutomationOptions(argc, argv)) return 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "OrvaneHubvane: unknown option: %s (see --help)\n", arg.c_str());
        return 1;
    }
    // Real time unless KV_CLOCK asks for a virtual clock (scripted runs free of timing races).
    if (!std::getenv("KV_CLOCK")) win32::setClockMode(win32::ClockMode::Real);
    ddraw::installSystemFileRecords();
    // A second copy must see this one's window to bring it to the front.
    user::shareTopLevelWindows();
    CapturePlugin capture;
    hubvane::RegisterCaptureAlbumPanel();
    hubvane::RegisterMonitorAlbumPanel();
    hubvane::RegisterCommunicatePanel();
    hubvane::RegisterBroadcastPanel();
    platform::htmlhelp::registerHtmlHelpModule();
    hubvane::RegisterItemThumbnailCallbacks();
    hubvane::RegisterHubvaneDialogs();
    // The address books of the mail dialogs: the WAB library and the Extended MAPI entry points.
    mapi::registerAddressBooks();
    mapi::registerDraftProvider();
    char commandLine[] = "";
    hubvane::WinMain(win32::GetModuleHandleW(nullptr), nullptr, commandLine, user::SW_SHOWNORMAL);
    // Without a display nobody saw the message boxes: they go to stderr.
    if (!user::detail::displayActive())
        for (const user::MessageBoxRecord& box : user::messageBoxes())
            std::fprintf(stderr, "OrvaneHubvane: message \"%s\": %s\n", base::toUtf8(box.caption).c_str(),
                         base::toUtf8(box.text).c_str());
    if (!user::scriptError().empty()) {
        std::fprintf(stderr, "OrvaneHubvane: %s\n", user::scriptError().c_str());
        return 1;
    }
    return 0;
}
