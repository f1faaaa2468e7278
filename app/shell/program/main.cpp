// OrvaneHubvane: the desktop application of the camera.
#include <cstdio>
#include <string>

#include "app/albums/album_panels.h"
#include "app/shell/main_window.h"
#include "app/shell/startup.h"
#include "platform/base/utf16.h"
#include "platform/ddraw/system_files.h"
#include "platform/kernel/clock.h"
#include "platform/user/automation.h"
#include "platform/user/display.h"
#include "platform/user/foreign_windows.h"
#include "platform/user/messages.h"
#include "platform/win32/module.h"

namespace {

constexpr const char* kUsage =
    "usage: OrvaneHubvane [--script FILE] [--headless]\n"
    "  The camera's desktop application. Its skins are in the folder UI beside the program, its texts in\n"
    "  OHubvaneRes.res. A second start while one runs brings the first to the front.\n"
    "  --script FILE   drives the program from a script; --headless: no X display\n"
    "  --help          this text\n";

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
    kernel::setClockMode(kernel::ClockMode::Real);
    ddraw::installSystemFileRecords();
    // A second copy must see this one's window to bring it to the front.
    user::shareTopLevelWindows();
    hubvane::CMainWindow::SetPanelFactory(hubvane::CreateAlbumPanel);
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
