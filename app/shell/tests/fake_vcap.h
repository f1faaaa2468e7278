// A stand-in `vcap` element: writes the still at the stream size it was given, keeps zoom and pan, and
// records the commands it heard.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/camera/capture_arithmetic.h"
#include "capture/pix_capture.h"
#include "platform/pixcore/pixcore.h"
#include "platform/qwikit/qwikit.h"

namespace fake_vcap {

using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

// Answers capture commands from plain fields, so a test can set beforehand what the camera can do
// and read afterwards what it was told. fakeProc, reached through g_fakeClass, logs a command and
// then reads or changes the camera g_cam points to. Answers travel in the return value or through
// the pointers in p1 and p2, depending on the command, so a returned 0 is often no refusal. Some
// commands build on earlier ones: the start writes a picture only if a still path was given
// before, at the stream size set by then.
struct FakeCamera {
    // Empty at first, so every stream size is refused until a test fills it.
    std::vector<hubvane::SizePair> sizes;
    int streamW = 640, streamH = 480;
    std::u16string stillPath, clipPath;
    int startOk = 1;
    // False gives a start that succeeds but leaves no file.
    bool writePicture = true;
    std::vector<uint32_t> commands;
    std::vector<DWORD> streamRequests;
    float zoomRange[2] = {1.0f, 4.0f}, zoom = 1.0f;
    float panRange[4] = {-1.0f, 1.0f, -0.5f, 0.5f}, pan[2] = {0.0f, 0.0f};
    // -1 means no device was ever selected, while 0 is a selection made with null.
    PixValue audioDevice = -1;
    int deviceType = 0;
    double frameRate = 0;
    int recording = 0;                                   // what VCAP_IS_RECORDING answers
    int digitalZoom = 0, faceTracking = 0;               // one tracking mode: setting one clears the other
    std::vector<std::pair<uint32_t, PixValue>> effects;  // the effect commands and their values
    // Feature flags and states the effect controls mirror, the device name and the logo record sent.
    int hasDigitalZoom = 1, hasFaceTracking = 1, hasLogo = 1, logoState = 0, pagesResult = 1;
    int hasFeature[4] = {0, 0, 0, 0};    // picture enhancement, effects, attributes, add logo (68, 70-72)
    int featureState[4] = {0, 0, 0, 0};  // their states (80, 82-84)
    int denoise = 0, deecho = 0;
    std::u16string deviceName;
    int logoCalls = 0;
    int32_t logoOn = -1;
    std::u16string logoPath;
    float logoScale = 0;
    HWND previewWindow = nullptr;
    int fullScreen = 0;
    // Audio devices and inputs (45-49) and the logo picture of a file (52: colour, mask written).
    std::vector<capture::CaptureDeviceRecord> audioDevices;
    std::u16string audioName, audioInput, selectedAudio, selectedInput;
    std::function<HGLOBAL(const char16_t* path, HGLOBAL* mask)> logoImage;
    int attachOk = 1;                // what VCAP_ATTACH answers through its first parameter
    bool followVideoSelect = false;  // VCAP_SELECT_VIDEO_DEVICE of a name makes it the device name
};
// Borrowed from the test, which must keep the camera alive while this is set. Null makes fakeProc
// answer 0 and log nothing.
inline FakeCamera* g_cam = nullptr;

inline PixValue fakeProc(PixObj, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    if (group != capture::kCaptureGroup || !g_cam) return 0;
    FakeCamera& c = *g_cam;
    // Logged before the switch, so commands that end in the default case are recorded too.
    c.commands.push_back(command);
    using enum capture::VcapCommand;
    switch (static_cast<capture::VcapCommand>(command)) {
        case VCAP_START: {
            int ok = c.startOk;
            // The still path is not cleared afterwards, so each later successful start writes the
            // picture again, at the stream size of that moment.
            if (ok && !c.stillPath.empty() && c.writePicture) {
                HGLOBAL dib = platform::qwikit::QkDibNew(c.streamW, c.streamH, 24, 0, 0x00336699);
                platform::qwikit::QkSaveFile(dib, reinterpret_cast<LPCWSTR>(c.stillPath.c_str()),
                                             platform::qwikit::QK_FILE_JPEG, 0);
                platform::qwikit::QkImageDelete(dib);
            }
            *reinterpret_cast<int*>(p1) = ok;
            return 0;
        }
        case VCAP_CAPTURE_STILL:
            // Only the path is kept here; the picture is written by the next start.
            c.stillPath = reinterpret_cast<const char16_t*>(p2);
            return 0;
        case VCAP_RECORD_TO_FILE:
            c.clipPath = reinterpret_cast<const char16_t*>(p2);
            return 0;
        case VCAP_GET_ZOOM_RANGE:
            std::memcpy(reinterpret_cast<float*>(p1), c.zoomRange, sizeof c.zoomRange);
            *reinterpret_cast<int*>(p2) = 1;
            return 0;
        case VCAP_GET_ZOOM:
            *reinterpret_cast<float*>(p1) = c.zoom;
            *reinterpret_cast<int*>(p2) = 1;
            return 0;
        case VCAP_SET_ZOOM: {
            // p1 is both request and answer. With the default range of 1 to 4, a request for 9
            // stores 4 and hands 4 back to the caller.
            auto* z = reinterpret_cast<float*>(p1);
            *z = std::min(std::max(*z, c.zoomRange[0]), c.zoomRange[1]);
            c.zoom = *z;
            *reinterpret_cast<int*>(p2) = 1;
            return 0;
        }
        case VCAP_GET_PAN_RANGE:
            std::memcpy(reinterpret_cast<float*>(p1), c.panRange, sizeof c.panRange);
            return 0;
        case VCAP_GET_PAN:
            std::memcpy(reinterpret_cast<float*>(p1), c.pan, sizeof c.pan);
            return 0;
        case VCAP_SET_PAN:
            // Unlike the zoom, the pan is stored as sent and not held to panRange.
            std::memcpy(c.pan, reinterpret_cast<float*>(p1), sizeof c.pan);
            return 0;
        case VCAP_SET_STREAM_SIZE: {
            const DWORD packed = static_cast<DWORD>(p1);
            // Refused requests are recorded too, so a test can see what was tried as well as what
            // was taken.
            c.streamRequests.push_back(packed);
            // The low 16 bits are the width and the high 16 bits the height: 0x01E00280 gives 640
            // by 480.
            const int w = static_cast<int>(packed & 0xFFFF), h = static_cast<int>(packed >> 16);
            int taken = 0;
            for (const auto& s : c.sizes)
                if (s.width == w && s.height == h) taken = 1;
            // Only an exact match with a listed size changes the stream. Otherwise the former size
            // stays and p2 receives 0.
            if (taken) c.streamW = w, c.streamH = h;
            *reinterpret_cast<int*>(p2) = taken;
            return 0;
        }
        case VCAP_IS_RECORDING:
            if (p2) *reinterpret_cast<int*>(p2) = c.recording;
            return 0;
        case VCAP_GET_SIZES:
            *reinterpret_cast<int*>(p1) = static_cast<int>(c.sizes.size());
            // A caller can ask with a null p2 for the count alone, then call again with a buffer.
            // The whole list is copied, so the buffer must hold that many pairs.
            if (p2)
                std::memcpy(reinterpret_cast<void*>(p2), c.sizes.data(), c.sizes.size() * sizeof(c.sizes[0]));
            return 0;
        case VCAP_SET_DIGITAL_ZOOM:
            // A zero p2 only asks for the state. A non-zero p2 sets it and clears face tracking
            // even when p1 is 0: with face tracking on, p1 = 0 and p2 = 1 leave both modes off.
            if (p2) c.digitalZoom = p1 != 0, c.faceTracking = 0;
            return c.digitalZoom;
        case VCAP_GET_DEVICE_TYPE:
            *reinterpret_cast<int*>(p1) = c.deviceType;
            return 0;
        case VCAP_SET_FRAME_RATE:
            c.frameRate = *reinterpret_cast<const double*>(p1);
            return 1;
        case VCAP_SET_FACE_TRACKING:
            // The mirror image of the digital zoom command, with the same use of p2.
            if (p2) c.faceTracking = p1 != 0, c.digitalZoom = 0;
            return c.faceTracking;
        case VCAP_APPLY_FACE_TRACKING:
            return c.faceTracking;
        case VCAP_APPLY_DIGITAL_ZOOM:
            return c.digitalZoom;
        case VCAP_SET_PE:
        case VCAP_SET_BG:
        case VCAP_SET_FX:
        case VCAP_SET_AT:
        case VCAP_SET_AUDIO_ENHANCE:
            // The list keeps the order of arrival, and the command number tells which control sent
            // the value.
            c.effects.emplace_back(command, p1);
            return 1;
        case VCAP_SELECT_AUDIO_DEVICE:
            c.audioDevice = p1;
            // A null selection changes audioDevice but leaves the last name in selectedAudio.
            if (p1) c.selectedAudio = reinterpret_cast<const char16_t*>(p1);
            return 1;
        case VCAP_SELECT_VIDEO_DEVICE:
            // A null or empty name leaves the device name as it was, even with followVideoSelect
            // on.
            if (p1 && c.followVideoSelect && *reinterpret_cast<const char16_t*>(p1))
                c.deviceName = reinterpret_cast<const char16_t*>(p1);
            return 1;
        case VCAP_ATTACH:
            // The result goes through p1 alone; the return value is 0 whether or not the attach
            // worked.
            if (p1) *reinterpret_cast<int*>(p1) = c.attachOk;
            return 0;
        case VCAP_SELECT_AUDIO_INPUT:
            if (p1) c.selectedInput = reinterpret_cast<const char16_t*>(p1);
            return 1;
        case VCAP_GET_AUDIO_DEVICES: {
            auto* n = reinterpret_cast<int32_t*>(p2);
            // The count pointer is required in both forms of this command; without it the answer
            // is 0 and nothing is written.
            if (!n) return 0;
            if (!p1) {
                *n = static_cast<int32_t>(c.audioDevices.size());
                return 1;
            }
            // On entry the count is the caller's room, and the smaller of room and list is copied:
            // room for 5 with 2 devices copies 2. A negative count is raised to 0 first, because
            // as size_t it would become huge. The count itself is not rewritten here.
            const size_t k = std::min(static_cast<size_t>(std::max(*n, 0)), c.audioDevices.size());
            std::copy_n(c.audioDevices.data(), k, reinterpret_cast<capture::CaptureDeviceRecord*>(p1));
            return 1;
        }
        case VCAP_GET_AUDIO_DEVICE_NAME:
        case VCAP_GET_AUDIO_INPUT: {
            const std::u16string& from = command == 46 ? c.audioName : c.audioInput;
            auto* buffer = reinterpret_cast<char16_t*>(p1);
            // copy returns the number of characters written, at most 259, and the terminator goes
            // right after them. The caller's buffer therefore needs room for 260.
            buffer[from.copy(buffer, 259)] = 0;
            return 1;
        }
        case VCAP_SET_LOGO_IMAGE:
            // The test's function makes the picture and may fill the mask through p2. With no
            // function set the answer is 0, meaning no picture.
            return c.logoImage ? reinterpret_cast<PixValue>(c.logoImage(reinterpret_cast<const char16_t*>(p1),
                                                                        reinterpret_cast<HGLOBAL*>(p2)))
                               : 0;
        case VCAP_SHOW_DEVICE_PAGES:
            return c.pagesResult;
        case VCAP_SET_FULLSCREEN:
            c.fullScreen = static_cast<int>(p1);
            return 0;
        case VCAP_GET_PREVIEW_WINDOW:
            *reinterpret_cast<HWND*>(p2) = c.previewWindow;
            return 0;
        case VCAP_HAS_DIGITAL_ZOOM:
            *reinterpret_cast<int*>(p1) = c.hasDigitalZoom;
            return 0;
        case VCAP_HAS_LOGO:
            return c.hasLogo;
        case VCAP_SET_LOGO: {
            const auto* r = reinterpret_cast<const capture::LogoRequest*>(p1);
            // The path is copied out of the request, so the test can check it after the caller's
            // record is gone. Only the last request is kept, while logoCalls counts them all.
            ++c.logoCalls, c.logoOn = r->on, c.logoPath = r->path, c.logoScale = r->scale;
            return 1;
        }
        case VCAP_GET_LOGO_STATE:
            return c.logoState;
        case VCAP_HAS_FACE_TRACKING:
            *reinterpret_cast<int*>(p1) = c.hasFaceTracking;
            return 0;
        case VCAP_GET_VIDEO_DEVICE_NAME: {
            auto* buffer = reinterpret_cast<char16_t*>(p1);
            buffer[c.deviceName.copy(buffer, 259)] = 0;
            return 0;
        }
        // The command numbers skip 69, so the index is worked out in two parts: 68 gives 0, and
        // 70, 71 and 72 give 1, 2 and 3.
        case VCAP_HAS_PE:
        case VCAP_HAS_FX:
        case VCAP_HAS_AT:
        case VCAP_HAS_AL:
            *reinterpret_cast<int*>(p1) = c.hasFeature[command == 68 ? 0 : command - 69];
            return 0;
        case VCAP_GET_PE:
        case VCAP_GET_FX:
        case VCAP_GET_AT:
        case VCAP_GET_AL:
            // The same mapping twelve numbers higher: 80 gives 0, and 82, 83 and 84 give 1, 2 and
            // 3.
            return c.featureState[command == 80 ? 0 : command - 81];
        case VCAP_SET_AL:
            // The value joins the effects list but does not change featureState, so the state
            // command keeps answering what the test set.
            c.effects.emplace_back(command, p1);
            return 1;
        case VCAP_HAS_AUDIO_DENOISE:
            return c.denoise;
        case VCAP_HAS_AUDIO_DEECHO:
            return c.deecho;
        default:
            return 0;
    }
}

// An inline variable, so all test sources that include the header share one descriptor, just as
// they share g_cam.
inline platform::pixcore::PixClassDescriptor g_fakeClass{platform::pixcore::kPixClassDescriptorSize,
                                                         0,
                                                         0,
                                                         platform::pixcore::PixFourCC("vcap"),
                                                         0,
                                                         nullptr,
                                                         nullptr,
                                                         nullptr,
                                                         fakeProc,
                                                         {}};

}  // namespace fake_vcap
