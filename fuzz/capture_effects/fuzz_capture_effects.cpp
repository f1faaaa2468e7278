// Hostile driver answers as the capture element reads them: device records and counts, frame sizes and
// every effect item, followed by the zoom, pan, tracking and effect commands.
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/capture_library.h"
#include "capture/capture_session.h"
#include "capture/effects.h"
#include "fuzz/capture_input.h"

namespace {

using namespace capture;

using fuzz::next;
using fuzz::number;
using fuzz::take;

// Feeds a capture session with driver answers drawn from the input, then runs its zoom, pan,
// tracking, effect and logo calls. Every answer takes its bytes from one process-wide stream at
// the moment the session asks, so the order of calls decides what each byte means. Property calls
// fail on an odd first byte; otherwise they fill a multiple of 40 bytes, capped at the buffer, and
// bit 1 decides whether that length or 0 is reported. Bytes 2 and 3 thus fill and report 120 bytes
// if the buffer has room.
HRESULT answer(void* out, ULONG outLength, ULONG* bytes) {
    uint8_t how = next();
    if (how & 1) return -1;
    ULONG n = next() % 8 * 40;  // sometimes nothing, sometimes part or all of the record
    n = n > outLength ? outLength : n;
    take(out, n);
    if (bytes) *bytes = (how & 2) ? n : 0;
    return 0;
}

const CaptureLibrary& library() {
    // Built once and shared by all inputs, which works because the lambdas capture nothing and
    // read the current stream.
    static const CaptureLibrary lib = [] {
        CaptureLibrary l = fuzz::answeringLibrary<answer>();
        l.resetDeviceList = [] {};
        l.enumerateDevices = [](CaptureDeviceRecord* v, int vc, CaptureDeviceRecord* a, int ac) {
            for (int i = 0; i < vc; ++i) take(&v[i], sizeof v[i]);
            // Audio records stop at the first even byte, and the returned count is unrelated to
            // how many were filled.
            for (int i = 0; i < ac && next() & 1; ++i) take(&a[i], sizeof a[i]);
            return number();
        };
        l.videoDeviceCount = [] { return number(); };
        l.audioDeviceCount = [] { return number(); };
        l.openVideoDevice = [](const WCHAR*, DWORD, int* scratch, int* extra) {
            if (scratch) *scratch = number();
            if (extra) *extra = number();
            // Gives -1, 0 or 1.
            return static_cast<int>(next() % 3) - 1;
        };
        l.confirmDevice = [](int) {};
        l.deviceKind = [](DWORD) { return static_cast<int>(next() % 6) - 1; };
        l.connect = [](DWORD, DWORD, int) { return 1; };
        l.resetSource = [](int) {};
        l.queryBus = [] { return static_cast<int>(next() % 2); };
        l.getBusValue = [] { return number(); };
        l.setBusValue = [](int) {};
        l.formatCount = [] { return static_cast<int>(next()); };
        l.formatSize = [](int, int* w, int* h) {
            *w = number();
            *h = number();
            return static_cast<int>(next() % 2);
        };
        return l;
    }();
    return lib;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Must come first, since the library's answers and the choices below all draw from this
    // stream.
    fuzz::startCaptureInput(data, size);
    setCaptureLibrary(&library());
    CaptureSession s;
    s.onlySupported = next() & 1;
    s.openDevice(1);
    float f[4];
    int32_t ok = 0;
    GetZoomRange(s, f, &ok);
    GetZoom(s, f, &ok);
    // Raw bytes replace the values just read, so the setter can receive any float pattern,
    // including NaN and infinities.
    take(f, sizeof f);
    SetZoom(s, f, &ok);
    GetPanRange(s, f, &ok);
    GetPan(s, f, &ok);
    take(f, sizeof f);
    SetPan(s, f, &ok);
    SetTrackMode(s, next() % 3, &ok);
    TrackingMode(s);
    for (uint32_t item : {kItemEnhance, kItemBackground, kItemVideoEffects, kItemAttributes, kItemLogo}) {
        SetEffect(s, item, next() & 1);
        GetEffect(s, item);
    }
    IsLogoOn(s);
    SwitchLogo(s, next() & 1);
    setCaptureLibrary(nullptr);
    return 0;
}
