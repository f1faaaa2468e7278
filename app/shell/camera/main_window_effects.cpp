// The main window's camera effect check boxes: digital zoom, picture enhancement, background, video
// effects, attribute overlay and the audio enhancement pair; the states mirrored from an opened camera and
// its property pages.
#include <string>

#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace glimfold = platform::glimfold;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

// Effect check boxes that invert a remembered state and send it with the apply flag.
struct EffectBox {
    const char* name;
    int index;
    capture::VcapCommand command;
};
// The index is the slot in effectState_ that holds the remembered state. Slots 4, 6 and 7 belong
// to chck_Logo and to the noise and echo boxes, which have their own branches.
constexpr EffectBox kEffectBoxes[] = {{"chck_pixel_enhance", 0, VCAP_SET_PE},
                                      {"chck_add_background", 1, VCAP_SET_BG},
                                      {"chck_effects", 2, VCAP_SET_FX},
                                      {"chck_attributes", 3, VCAP_SET_AT}};
// OnEffectCheck treats these boxes alike, so a click on one of them toggles the one zoom state of
// the camera.
constexpr const char* kZoomBoxes[] = {"chck_DigitalZoom", "chck_DigitalZoom1", "chck_DigitalZoom2",
                                      "chck_DigitalZoom3"};

// The features mirrored one by one: presence, state, remembered state and its written-only key.
struct MirroredEffect {
    const char* box;
    capture::VcapCommand has, get;
    int index;
    const SettingKey* key;
};
// The background box has no row here, so ApplyEffectStates leaves slot 1 and that box as they are.
const MirroredEffect kMirrored[] = {{"chck_pixel_enhance", VCAP_HAS_PE, VCAP_GET_PE, 0, &settings::kPeEnable},
                                    {"chck_effects", VCAP_HAS_FX, VCAP_GET_FX, 2, &settings::kFxEnable},
                                    {"chck_attributes", VCAP_HAS_AT, VCAP_GET_AT, 3, &settings::kAtEnable}};

void showBox(PixObj c, int on) {
    if (c) Pix0Inter(c, kPixGroupElement, kPixShow, on ? 1 : 0, 0);
}

void checkBox(PixObj c, int on) {
    if (c) Pix0Inter(c, kPixGroupCheck, kCheckSetState, on ? 1 : 0, 0);
}

}  // namespace

// The marker is the key under Models, and its text is searched for in the name of the current
// video device. The comparison is case-sensitive and matches anywhere in the name. The result is 0
// without an element or a configured text.
int CMainWindow::MatchesModel(char marker) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    const char16_t key[2] = {static_cast<char16_t>(marker), 0};
    char16_t pid[capture::kPathChars] = {};
    CAppSettings::ReadSetString(u"Models", key, u"", pid, capture::kPathChars);
    // An empty text would be found in every device name, so it has to be ruled out before the
    // search.
    if (!element || !pid[0]) return 0;
    char16_t name[capture::kPathChars] = {};
    capture::SendCommand(element, VCAP_GET_VIDEO_DEVICE_NAME, reinterpret_cast<PixValue>(name), 0);
    // Forces a terminator, so that building the string view cannot run past the array.
    name[capture::kPathChars - 1] = 0;
    return std::u16string_view(name).find(pid) != std::u16string_view::npos ? 1 : 0;
}

// Brings check boxes, effectState_ and settings in line with what the camera answers.
// ApplyCameraStates runs it when a preview opens, ShowDevicePages after the property pages.
int CMainWindow::ApplyEffectStates() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    // Without an element nothing is sent and every answer counts as 0.
    auto send = [element](capture::VcapCommand command, PixValue p1, PixValue p2) -> PixValue {
        return element ? capture::SendCommand(element, command, p1, p2) : 0;
    };
    // For commands that answer through a pointer. The preset is the result when the element leaves
    // the variable untouched, but without an element the result is 0 whatever the preset.
    auto flag = [&send, element](capture::VcapCommand command, int32_t preset) {
        int32_t f = preset;
        send(command, reinterpret_cast<PixValue>(&f), 0);
        return element ? f : 0;
    };
    const int t = GetProductType();
    send(VCAP_SET_DIGITAL_ZOOM, t != 1, 0);
    // Product type 1 counts as having no zoom and is not asked. Only the lowest bit of the answer
    // matters: 3 shows the boxes, 2 hides them.
    const int dz = t != 1 ? flag(VCAP_HAS_DIGITAL_ZOOM, 0) & 1 : 0;
    showBox(Find("chck_DigitalZoom"), dz);
    showBox(Find("chck_DigitalZoom2"), dz);
    // The stored wish is sent to the camera, then overwritten by what the call returned. A stored
    // 1 that the camera answers with 0 therefore becomes 0, and the zoom controls follow the
    // answer too.
    const int z = SetDigitalZoom(ReadSettingInt(settings::kDigitalZoom));
    WriteSettingInt(settings::kDigitalZoom, z);
    UpdateZoomControls(z);

    const int modelA = MatchesModel('A');
    const int logo = send(VCAP_HAS_LOGO, 0, 0) ? 1 : 0;
    for (const char* name : {"chck_Logo", "chck_Logo1"}) {
        showBox(Find(name), logo);
        if (!modelA) checkBox(Find(name), 1);
    }
    send(VCAP_SET_FACE_TRACKING, t != 1, 0);
    // The preset is 1 here, unlike for zoom, so a camera that does not write the flag counts as
    // able to track faces.
    const int ft = t != 1 ? flag(VCAP_HAS_FACE_TRACKING, 1) & 1 : 0;
    showBox(Find("chck_facetrack"), ft);
    checkBox(Find("chck_facetrack"), GetFaceTracking());
    // This box stays hidden, yet its check mark is kept current like that of chck_facetrack.
    showBox(Find("chck_facetrack2"), 0);
    checkBox(Find("chck_facetrack2"), GetFaceTracking());

    for (const MirroredEffect& e : kMirrored) {
        const int has = flag(e.has, 0);
        const int state = static_cast<int>(send(e.get, 0, 0));
        // A click inverts the remembered state and sends the result, so it must equal the
        // camera's. If the camera were on and this 0, the first click would send 1 again and
        // change nothing.
        effectState_[e.index] = state;
        WriteSettingInt(*e.key, state);
        showBox(Find(e.box), has);
        checkBox(Find(e.box), state);
    }
    // For cameras that do not match model A, chck_Logo stands for slot 4, and this replaces the
    // visibility and check mark set above. For model A the box keeps its logo meaning.
    if (!modelA) {
        const int has = flag(VCAP_HAS_AL, 0);
        const int state = static_cast<int>(send(VCAP_GET_AL, 0, 0));
        effectState_[4] = state;
        WriteSettingInt(settings::kAlEnable, state);
        showBox(Find("chck_Logo"), has);
        checkBox(Find("chck_Logo"), state);
    }
    flag(VCAP_IS_SECOND_MODEL, 0);  // asked; the answer is not used
    const int modelB = MatchesModel('B'), modelC = MatchesModel('C');
    const int denoise = static_cast<int>(send(VCAP_HAS_AUDIO_DENOISE, 0, 0));
    // The answer is used as the check state, not as presence. Which audio boxes are visible
    // depends on the model: noise for B or C, echo for C alone.
    effectState_[6] = denoise;
    WriteSettingInt(settings::kDenoiseEnable, denoise);
    showBox(Find("chck_audio_noise"), modelB || modelC);
    checkBox(Find("chck_audio_noise"), denoise);
    const int deecho = static_cast<int>(send(VCAP_HAS_AUDIO_DEECHO, 0, 0));
    effectState_[7] = deecho;
    WriteSettingInt(settings::kDeechoEnable, deecho);
    showBox(Find("chck_audio_echo"), modelC);
    checkBox(Find("chck_audio_echo"), deecho);
    return 1;
}

// The pages can change settings directly in the camera, so zoom and logo state are read back from
// the element and stored. The return value is the element's answer, or 0 without an element.
int CMainWindow::ShowDevicePages() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    const int r = element ? static_cast<int>(capture::SendCommand(element, VCAP_SHOW_DEVICE_PAGES, 0, 0)) : 0;
    const int z = GetDigitalZoom();
    // Must come before ApplyEffectStates, which sends the stored zoom to the camera. With the old
    // value still stored, a change made in the pages would be undone.
    WriteSettingInt(settings::kDigitalZoom, z);
    UpdateZoomControls(z);
    LogoSettings logo{};
    ReadLogoSettings(logo, 1);
    logo.Show = element ? static_cast<int32_t>(capture::SendCommand(element, VCAP_GET_LOGO_STATE, 0, 0)) : 0;
    WriteLogoSettings(logo);
    ApplyEffectStates();
    return r;
}

// A result of 0 can mean off, no element or no connected camera; callers cannot tell these apart.
int CMainWindow::GetDigitalZoom() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return capture::SendCommand(element, VCAP_APPLY_DIGITAL_ZOOM, 0, 0) ? 1 : 0;
}

// Returns the element's answer as 0 or 1, not the requested value, so callers store and display
// the result instead of their argument.
int CMainWindow::SetDigitalZoom(int on) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return capture::SendCommand(element, VCAP_SET_DIGITAL_ZOOM, on ? 1 : 0, 1) ? 1 : 0;
}

// Does nothing once kSetDefaultFps is nonzero.
void CMainWindow::ApplyDefaultFrameRate() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || ReadSettingInt(settings::kSetDefaultFps)) return;
    int type = 0;
    capture::SendCommand(element, VCAP_GET_DEVICE_TYPE, reinterpret_cast<PixValue>(&type), 0);
    const int wanted = ReadSettingInt(settings::kDefaultFpsDevice);
    // The rate is passed by address as a double, so the integer setting is converted first: 30
    // goes out as 30.0.
    double fps = ReadSettingInt(settings::kDefaultFps);
    // A device type of 0 is never given a rate. A wanted type of 0 or less accepts any other type;
    // otherwise both must be equal, so type 2 with wanted 3 sends nothing.
    if (type != 0 && (type == wanted || wanted <= 0))
        capture::SendCommand(element, VCAP_SET_FRAME_RATE, reinterpret_cast<PixValue>(&fps), 0);
}

int CMainWindow::GetFaceTracking() {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return capture::SendCommand(element, VCAP_APPLY_FACE_TRACKING, 0, 0) ? 1 : 0;
}

int CMainWindow::SetFaceTracking(int on) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !capture_->IsCameraConnected()) return 0;
    return capture::SendCommand(element, VCAP_SET_FACE_TRACKING, on ? 1 : 0, 1) ? 1 : 0;
}

// Clears the check marks only; effectState_, the settings and the camera keep their values.
void CMainWindow::ClearEffectChecks() {
    for (const char* name : {"chck_pixel_enhance", "chck_audio_noise", "chck_audio_echo", "chck_facetrack",
                             "chck_DigitalZoom", "chck_Logo", "chck_attributes", "chck_effects"})
        if (PixObj c = Find(name)) Pix0Inter(c, kPixGroupCheck, kCheckSetState, 0, 0);
}

// Finds the clicked control by comparing it with each named one, and the first match ends the
// search. The settings buttons return the result of ShowDevicePages, the other branches 0.
PixValue CMainWindow::OnEffectCheck(PixObj control, PixValue event, PixValue) {
    if (!control || event != glimfold::kEventClicked) return 0;
    for (const char* name :
         {"butn_webcamsetting", "butn_webcamsetting1", "butn_webcamsetting2", "butn_webcamsetting3"})
        if (control == Find(name)) return ShowDevicePages();
    if (control == Find("chck_Logo") || control == Find("chck_Logo1")) return OnLogoCheck(control);
    if (control == Find("chck_facetrack") || control == Find("chck_facetrack2")) {
        // Face tracking and digital zoom share the camera's tracking mode.
        SetFaceTracking(!GetFaceTracking());
        const int z = GetDigitalZoom();
        WriteSettingInt(settings::kDigitalZoom, z);
        UpdateZoomControls(z);
        return 0;
    }
    for (const char* name : kZoomBoxes)
        if (control == Find(name)) {
            // The new state is the inverse of what the camera reports, not of the check mark, and
            // the controls are then set from the answer.
            const int z = SetDigitalZoom(!GetDigitalZoom());
            UpdateZoomControls(z);
            WriteSettingInt(settings::kDigitalZoom, z);
            return 0;
        }
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element) return 0;
    for (const EffectBox& box : kEffectBoxes)
        if (control == Find(box.name)) {
            effectState_[box.index] = !effectState_[box.index];
            capture::SendCommand(element, box.command, effectState_[box.index], 1);
            return 0;
        }
    // Noise suppression and echo cancellation exclude each other; the other box is unchecked only.
    const bool noise = control == Find("chck_audio_noise");
    if (noise || control == Find("chck_audio_echo")) {
        const int index = noise ? 6 : 7;
        effectState_[index] = !effectState_[index];
        // One command covers both audio features: 1 turns noise suppression on, 2 echo
        // cancellation, 0 neither. Clicking the echo box while slot 7 is 0 sends 2, and clicking
        // it again sends 0.
        capture::SendCommand(element, VCAP_SET_AUDIO_ENHANCE, effectState_[index] ? (noise ? 1 : 2) : 0, 0);
        if (PixObj other = Find(noise ? "chck_audio_echo" : "chck_audio_noise"))
            Pix0Inter(other, kPixGroupCheck, kCheckSetState, 0, 0);
    }
    return 0;
}

}  // namespace hubvane
