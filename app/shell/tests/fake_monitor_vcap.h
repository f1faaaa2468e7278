// A stand-in `vcap` element for monitor mode: the still-picture stand-in plus motion detection, log
// recordings (a stop writes the prepared clip to the armed path and reports 1243 from within the stop, as
// the element does), motion pictures (command 41 writes a JPEG at the record's path) and the motion
// settings (whether the camera has them, the sensitivity range, the detail mode).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/camera/capture_control.h"
#include "capture/pix_capture.h"
#include "fake_vcap.h"
#include "platform/win32/paths.h"

namespace fake_monitor_vcap {

using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

// Puts recording and motion behaviour on top of the still-picture camera. monitorProc answers
// those commands from the object g_monitor points to and passes the rest to fakeProc; both write
// to the one command log in fake_vcap::g_cam. A test must set both pointers, since with either one
// null everything goes to fakeProc. A recording takes three commands in order: arm a path, start,
// stop. ReportMotion and ReportMotionPicture go the other way and call the capture control as the
// element would.
struct MonitorCamera {
    int motionDetect = 0;
    // -1 means that no command has set the value yet, which a test can tell from a 0 that was
    // sent.
    PixValue sensitivity = -1, minFreeMb = -1;
    int recording = 0;
    int recordFormat = 0;
    std::u16string armedClip;
    std::vector<std::u16string> clips;  // every recording that was started
    std::string clipSource;             // a Linux file copied to the clip path when a recording stops
    // A test can put another code here to make the stop report something else.
    int stopReport = capture::kNotifyRecordStopped;
    int savePictureOk = 1;
    COLORREF pictureColour = 0x00204080;
    std::vector<std::u16string> motionPictures;
    int32_t motionSettings = 1;  // command 30's answer
    int32_t sensitivityRange[2] = {1, 10};
    PixValue detail = 0;
};
// Borrowed, not owned: the test keeps the object alive for as long as this points to it.
inline MonitorCamera* g_monitor = nullptr;

inline PixValue monitorProc(PixObj obj, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    if (group != capture::kCaptureGroup || !g_monitor || !fake_vcap::g_cam)
        return fake_vcap::fakeProc(obj, group, command, p1, p2);
    MonitorCamera& m = *g_monitor;
    using enum capture::VcapCommand;
    switch (static_cast<capture::VcapCommand>(command)) {
        case VCAP_START:
            // A start begins a recording only when a path is armed and none is running. Any other
            // start breaks out to fakeProc, which logs the command itself; logging it before this
            // test would count it twice.
            if (!m.armedClip.empty() && !m.recording) {
                fake_vcap::g_cam->commands.push_back(command);
                m.recording = 1;
                m.clips.push_back(m.armedClip);
                *reinterpret_cast<int*>(p1) = 1;
                return 0;
            }
            break;
        case VCAP_STOP:
            fake_vcap::g_cam->commands.push_back(command);
            if (m.recording) {
                // The state is settled before the notification below: recording is off, the copy
                // has been tried and the armed path is empty. The handler runs inside this
                // command, and if it sends further commands they find a stopped element.
                m.recording = 0;
                if (!m.clipSource.empty()) {
                    std::error_code ec;
                    // With an error code the copy does not throw on a file error, so the stop is
                    // reported even when the copy fails.
                    std::filesystem::copy_file(
                        m.clipSource,
                        platform::win32::hostPathFromWindowsPath(std::u16string_view(m.armedClip)),
                        std::filesystem::copy_options::overwrite_existing, ec);
                }
                m.armedClip.clear();
                hubvane::CCaptureControl::OnCaptureNotify(m.stopReport, nullptr);
            }
            return 0;
        case VCAP_RECORD_TO_FILE:
            fake_vcap::g_cam->commands.push_back(command);
            m.recordFormat = static_cast<int>(p1);
            // The path is copied, so the caller's buffer may go afterwards. Arming starts nothing;
            // the path enters clips at the start command.
            m.armedClip = reinterpret_cast<const char16_t*>(p2);
            return 0;
        case VCAP_SET_MIN_FREE_DISK_MB:
            fake_vcap::g_cam->commands.push_back(command);
            m.minFreeMb = p1;
            return 0;
        case VCAP_IS_RECORDING:
            fake_vcap::g_cam->commands.push_back(command);
            // The answer comes from this object; the recording field of FakeCamera has no effect
            // while a monitor is set.
            if (p2) *reinterpret_cast<int*>(p2) = m.recording;
            return 0;
        case VCAP_RUN_MOTION_DETECT:
            fake_vcap::g_cam->commands.push_back(command);
            // Detection counts as on only when both parameters are non-zero, so 1 and 0 turn it
            // off.
            m.motionDetect = p1 && p2;
            return 1;
        case VCAP_SET_MOTION_SENSITIVITY:
            fake_vcap::g_cam->commands.push_back(command);
            m.sensitivity = p1;
            return 1;
        case VCAP_COMMAND_30:
            fake_vcap::g_cam->commands.push_back(command);
            *reinterpret_cast<int32_t*>(p1) = m.motionSettings;
            return 0;
        case VCAP_GET_SENSITIVITY_RANGE:
            fake_vcap::g_cam->commands.push_back(command);
            // Two 32-bit values are written, 1 and 10 by default, so p1 must have room for both.
            std::copy(std::begin(m.sensitivityRange), std::end(m.sensitivityRange),
                      reinterpret_cast<int32_t*>(p1));
            return 0;
        case VCAP_GET_MOTION_DETAIL:
            fake_vcap::g_cam->commands.push_back(command);
            return m.detail;
        case VCAP_SET_MOTION_DETAIL:
            fake_vcap::g_cam->commands.push_back(command);
            m.detail = p1;
            return 1;
        case VCAP_SAVE_MOTION_PICTURE: {
            fake_vcap::g_cam->commands.push_back(command);
            auto* record = reinterpret_cast<capture::MotionPictureRecord*>(p1);
            // A refusal comes before any image is made: no file, no entry in motionPictures, only
            // the logged command.
            if (!record || !m.savePictureOk) return 0;
            HGLOBAL dib = platform::qwikit::QkDibNew(64, 48, 24, 0, m.pictureColour);
            const BOOL saved = platform::qwikit::QkSaveFile(dib, reinterpret_cast<LPCWSTR>(record->path),
                                                            platform::qwikit::QK_FILE_JPEG, 0);
            // The image is freed whether or not the save worked, while the path is listed only
            // after success.
            platform::qwikit::QkImageDelete(dib);
            if (saved) m.motionPictures.emplace_back(record->path);
            return saved ? 1 : 0;
        }
        default:
            break;
    }
    return fake_vcap::fakeProc(obj, group, command, p1, p2);
}

// It has the same four-character code as g_fakeClass, so a lookup of vcap reaches monitorProc once
// this descriptor is the registered one.
inline platform::pixcore::PixClassDescriptor g_monitorClass{platform::pixcore::kPixClassDescriptorSize,
                                                            0,
                                                            0,
                                                            platform::pixcore::PixFourCC("vcap"),
                                                            0,
                                                            nullptr,
                                                            nullptr,
                                                            nullptr,
                                                            monitorProc,
                                                            {}};

// The element's reports as the capture library sends them.
inline int ReportMotion(int motion) {
    // The handler gets the address of this call's parameter, which is valid only until the call
    // returns.
    return hubvane::CCaptureControl::OnCaptureEvent(capture::kNotifyMotion, &motion);
}
// The handler gets the test's own record, so anything it writes there is visible to the test
// afterwards.
inline int ReportMotionPicture(capture::MotionPictureRecord& record) {
    return hubvane::CCaptureControl::OnCaptureEvent(capture::kNotifyMotionPicture, &record);
}

}  // namespace fake_monitor_vcap
