// Hostile answers of the camera driver's room-security items (status, motion-picture header and data)
// and of the audio filter driver, as the capture element reads them: monitor mode, the poll, pictures
// taken and saved, and the enhancement commands.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/audio_devices.h"
#include "capture/capture_library.h"
#include "capture/capture_session.h"
#include "capture/effects.h"
#include "capture/motion.h"
#include "fuzz/capture_input.h"
#include "platform/win32/device_io.h"

namespace {

using namespace capture;

using fuzz::next;
using fuzz::number;
using fuzz::take;

// Fails, answers nothing, or answers value words from the input (small numbers mostly, so chunk
// counts and sizes land near the edges).
HRESULT answer(void* out, ULONG outLength, ULONG* bytes) {
    uint8_t how = next();
    if (how & 1) return -1;
    auto* o = static_cast<uint8_t*>(out);
    if (outLength > 24) std::memset(o + 24, 0, outLength - 24);
    for (ULONG w = 0, n = next() % 12; w < n && 24 + 4 * w + 4 <= outLength; ++w) {
        int32_t v = (how & 4) ? number() : static_cast<int32_t>(next() % 70) - 3;
        std::memcpy(o + 24 + 4 * w, &v, 4);
    }
    if (bytes) *bytes = (how & 2) ? outLength : 0;
    return 0;
}

const CaptureLibrary& library() {
    static const CaptureLibrary lib = fuzz::answeringLibrary<answer>();
    return lib;
}

CaptureSession* session = nullptr;

int onEvent(int code, void* data) {
    if (code != kNotifyMotionPicture || !data || !(next() & 1)) return 0;
    auto* r = static_cast<MotionPictureRecord*>(data);
    std::u16string(u"C:\\no such folder\\motion").copy(r->path, 100);
    SaveMotionPicture(*session, r);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::startCaptureInput(data, size);
    setCaptureLibrary(&library());
    auto filter = std::make_shared<platform::win32::RecordingDevice>(
        [](DWORD, const std::vector<uint8_t>&, void* out, DWORD outLength, DWORD* returned) {
            if (next() & 1) return false;
            DWORD n = std::min<DWORD>(next() % 16, outLength);
            take(out, n);
            *returned = n;
            return true;
        });
    platform::win32::registerUserDevice(u"AudioLowerFilter", filter);
    auto s = std::make_unique<CaptureSession>();
    session = s.get();
    BuildBitmapTemplate(*s);
    s->eventCallback = onEvent;
    s->canRoomSecurity = 1;
    s->useSecondSet = next() & 1;
    SetMonitorMode(*s, 1, next() & 1);
    s->motionTimer = 201;
    for (int i = next() % 40; i > 0; --i) MotionPollStep(*s);
    MotionPictureRecord r{};
    r.pictureId = number(), r.chunkCount = number() % 64, r.width = number(), r.height = number();
    std::u16string(u"C:\\no such folder\\motion.jpg").copy(r.path, 100);
    SaveMotionPicture(*s, &r);
    SetMotionDetail(*s, next() & 1);
    GetMotionDetail(*s);
    GetRoomSecurityWord1(*s);
    SetMonitorMode(*s, 0, next() & 1);

    // A camera of the audio filter family with whatever entries the filter reports.
    s->videoCount = 1, s->currentVideo = 0;
    std::u16string(u"\\\\?\\usb#vid_fff0&pid_0104#x").copy(s->video[0].devicePath, 100);
    OpenAudioFilter(*s);
    HasFilterKind(*s, kFilterNoiseSuppression);
    SelectAudioEnhance(*s, next() % 4);
    SetAudioEnhance(*s, next() & 1);
    CloseAudioFilter(*s);
    platform::win32::registerUserDevice(u"AudioLowerFilter", nullptr);
    s.reset();
    setCaptureLibrary(nullptr);
    return 0;
}
