// The main window's logo overlay: the logo check boxes, the record the element takes and the logo dialog
// round with a sample picture taken without the logo.
#include <cstring>

#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/util/file_helpers.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/files.h"
#include "platform/win32/time.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

// Turns the stored logo settings into a request for the capture element and runs the dialog that
// edits them. ApplyCameraStates sends the stored logo and then refreshes the effect boxes.
// OnLogoCheck either opens the dialog or toggles slot 4 of effectState_, depending on the box and
// the model. The runner has to be set beforehand, because RunLogoDialog skips the dialog while it
// is null.
CMainWindow::LogoDialogRunner g_logoDialog = nullptr;

}  // namespace

void CMainWindow::SetLogoDialogRunner(LogoDialogRunner runner) {
    g_logoDialog = runner;
}

int CMainWindow::ApplyCameraStates() {
    LogoSettings logo{};
    ReadLogoSettings(logo, 1);
    ApplyLogo(logo);
    return ApplyEffectStates();
}

void CMainWindow::ApplyLogo(const LogoSettings& logo) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return;
    capture::LogoRequest r{};
    r.on = logo.Show;
    // Copies as many bytes as the request's path holds, so FileName must be at least that large.
    // The last character is then zeroed to end an overlong path.
    std::memcpy(r.path, logo.FileName, sizeof r.path);
    r.path[capture::kPathChars - 1] = 0;
    // The setting is a percentage and the element takes a factor: 50 becomes 0.5.
    r.scale = static_cast<float>(logo.Scale) / 100.0f;
    capture::SendCommand(element, VCAP_SET_LOGO, reinterpret_cast<PixValue>(&r), 0);
}

void CMainWindow::RunLogoDialog() {
    LogoSettings logo{};
    ReadLogoSettings(logo, 1);
    const int shown = logo.Show;
    if (shown) {
        LogoSettings off = logo;
        off.Show = 0;
        ApplyLogo(off);
        // Leaves the element half a second after the logo is switched off before the picture is
        // taken.
        platform::win32::Sleep(500);
    }
    // The sample is taken without the logo, then the logo comes back.
    const std::u16string sample = TakeStillPicture();
    // Comes before the test for an empty name, so the logo returns even when no picture could be
    // taken.
    if (shown) ApplyLogo(logo);
    if (sample.empty()) return;
    const auto* path = reinterpret_cast<LPCWSTR>(sample.c_str());
    if (IsReadableFile(sample.c_str())) {
        if (PackedPicture picture = platform::qwikit::QkOpenFile(path, 0, nullptr)) {
            LogoSettings changed = logo;
            PixObj element = capture_ ? capture_->Element() : nullptr;
            // The dialog edits a copy. It reaches the camera only if the runner returns 1 and the
            // settings were written; otherwise the earlier logo stays in place.
            if (g_logoDialog && g_logoDialog(picture, element, changed) == 1 &&
                WriteLogoSettings(changed) == 1)
                ApplyLogo(changed);
            platform::qwikit::QkImageDelete(picture);
        }
    }
    // The sample served the dialog only and is deleted even when it could not be opened.
    platform::win32::DeleteFileW(path);
}

PixValue CMainWindow::OnLogoCheck(PixObj control) {
    if (control == Find("chck_Logo1")) {
        RunLogoDialog();
        return 0;
    }
    if (MatchesModel('A')) {
        RunLogoDialog();
        // For model A the box acts as a button for the dialog, so the check mark left by the click
        // is removed.
        Pix0Inter(control, kPixGroupCheck, kCheckSetState, 0, 0);
        return 0;
    }
    effectState_[4] = !effectState_[4];
    if (PixObj element = capture_ ? capture_->Element() : nullptr)
        capture::SendCommand(element, VCAP_SET_AL, effectState_[4], 1);
    return 0;
}

}  // namespace hubvane
