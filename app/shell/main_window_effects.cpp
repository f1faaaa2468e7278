// The main window's camera effect check boxes: digital zoom, picture enhancement, background, video
// effects, attribute overlay and the audio enhancement pair.
#include "app/shell/app_context.h"
#include "app/shell/capture_control.h"
#include "app/shell/main_window.h"
#include "app/shell/settings_keys.h"

using namespace platform::pixcore;
namespace glimfold = platform::glimfold;

namespace hubvane {

namespace {

enum : uint32_t {
    kSetDigitalZoom = 32,
    kApplyDigitalZoom = 33,
    kGetDeviceType = 28,
    kSetFrameRate = 58,
    kSetFaceTracking = 56,
    kApplyFaceTracking = 57,
    kSetPe = 74,
    kSetBg = 75,
    kSetFx = 76,
    kSetAt = 77,
    kSetAudioEnhance = 86,
};

// Effect check boxes that invert a remembered state and send it with the apply flag.
struct EffectBox {
    const char* name;
    // Position in effectState_ where the box's on or off state is remembered.
    int index;
    uint32_t command;
};
constexpr EffectBox kEffectBoxes[] = {{"chck_pixel_enhance", 0, kSetPe},
                                      {"chck_add_background", 1, kSetBg},
                                      {"chck_effects", 2, kSetFx},
                                      {"chck_attributes", 3, kSetAt}};
// These boxes are all the same switch; UpdateZoomControls is given the new state after a click on
// any one of them.
constexpr const char* kZoomBoxes[] = {"chck_DigitalZoom", "chck_DigitalZoom1", "chck_DigitalZoom2",
                                      "chck_DigitalZoom3"};

}  // namespace

// A 0 means either that zoom is off or that it cannot be asked, because there is no element or no
// connected camera.
int CMainWindow::GetDigitalZoom() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return Pix0Inter(element, capture::kCaptureGroup, kApplyDigitalZoom, 0, 0) ? 1 : 0;
}

// Returns the element's answer as 0 or 1, not the requested state, so callers should show and
// store the result rather than what they asked for.
int CMainWindow::SetDigitalZoom(int on) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return Pix0Inter(element, capture::kCaptureGroup, kSetDigitalZoom, on ? 1 : 0, 1) ? 1 : 0;
}

// Does nothing while the kSetDefaultFps setting is nonzero. Otherwise the stored rate is sent if
// the device type fits.
void CMainWindow::ApplyDefaultFrameRate() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || ReadSettingInt(settings::kSetDefaultFps)) return;
    int type = 0;
    Pix0Inter(element, capture::kCaptureGroup, kGetDeviceType, reinterpret_cast<PixValue>(&type), 0);
    const int wanted = ReadSettingInt(settings::kDefaultFpsDevice);
    // Held as a double because the element gets the rate through a pointer to this variable.
    double fps = ReadSettingInt(settings::kDefaultFps);
    // Type 0, which is also what remains if the element does not answer, gets no rate. A wanted
    // type of 0 or less accepts any other type: with 3 stored only type 3 gets the rate, with 0
    // stored types 3 and 5 both do.
    if (type != 0 && (type == wanted || wanted <= 0))
        Pix0Inter(element, capture::kCaptureGroup, kSetFrameRate, reinterpret_cast<PixValue>(&fps), 0);
}

int CMainWindow::GetFaceTracking() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return Pix0Inter(element, capture::kCaptureGroup, kApplyFaceTracking, 0, 0) ? 1 : 0;
}

int CMainWindow::SetFaceTracking(int on) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return Pix0Inter(element, capture::kCaptureGroup, kSetFaceTracking, on ? 1 : 0, 1) ? 1 : 0;
}

// Works on the check marks alone: no command goes to the capture element. Boxes missing from the
// current skin are skipped.
void CMainWindow::ClearEffectChecks() {
    for (const char* name : {"chck_pixel_enhance", "chck_audio_noise", "chck_audio_echo", "chck_facetrack",
                             "chck_DigitalZoom", "chck_Logo", "chck_attributes", "chck_effects"})
        if (PixObj c = Find(name)) Pix0Inter(c, 19, 2, 0, 0);
}

// Finds out which box was clicked by comparing the control with those looked up by name, in the
// order tracking, zoom, effects, audio. Find can return null for a missing box, so a null control
// has to be refused first or it would match that box.
PixValue CMainWindow::OnEffectCheck(PixObj control, PixValue event, PixValue) {
    if (!control || event != glimfold::kEventClicked) return 0;
    if (control == Find("chck_facetrack") || control == Find("chck_facetrack2")) {
        // Face tracking and digital zoom share the camera's tracking mode.
        SetFaceTracking(!GetFaceTracking());
        // The zoom state is read back after tracking has switched, since that switch may have
        // changed it; the setting and the zoom controls then follow what the camera reports.
        const int z = GetDigitalZoom();
        WriteSettingInt(settings::kDigitalZoom, z);
        UpdateZoomControls(z);
        return 0;
    }
    for (const char* name : kZoomBoxes)
        if (control == Find(name)) {
            // The new state is the element's answer, so a refused switch is shown and stored as
            // off.
            const int z = SetDigitalZoom(!GetDigitalZoom());
            UpdateZoomControls(z);
            WriteSettingInt(settings::kDigitalZoom, z);
            return 0;
        }
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element) return 0;
    for (const EffectBox& box : kEffectBoxes)
        if (control == Find(box.name)) {
            // The remembered state, not the box's check mark, decides what is sent: 0 becomes 1
            // and goes out as on, and the next click sends 0.
            effectState_[box.index] = !effectState_[box.index];
            Pix0Inter(element, capture::kCaptureGroup, box.command, effectState_[box.index], 1);
            return 0;
        }
    // Noise suppression and echo cancellation exclude each other; the other box is unchecked only.
    const bool noise = control == Find("chck_audio_noise");
    if (noise || control == Find("chck_audio_echo")) {
        // Slots 6 and 7 of effectState_ belong to this pair. One command serves both boxes: 1
        // switches on noise suppression, 2 echo cancellation, and 0 is sent when the clicked box
        // goes off.
        const int index = noise ? 6 : 7;
        effectState_[index] = !effectState_[index];
        Pix0Inter(element, capture::kCaptureGroup, kSetAudioEnhance,
                  effectState_[index] ? (noise ? 1 : 2) : 0, 0);
        if (PixObj other = Find(noise ? "chck_audio_echo" : "chck_audio_noise"))
            Pix0Inter(other, 19, 2, 0, 0);
    }
    return 0;
}

}  // namespace hubvane
