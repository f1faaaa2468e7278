// A scripted Velbrix2 for the tests: a reader whose durations, rate, size and aspect the script sets, whose
// pictures are a colour of the requested millisecond and whose sound blocks are the bytes of their
// range's length.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "medialib/tests/doubles/wm_double_script.h"
#include "medialib/velbrix_binding.h"
#include "platform/win32/memory.h"

namespace {
// Holds answers and records together. Nothing here resets it, so counts carry over between tests
// unless the test clears them.
VelbrixScript gScript;
int gReader;
// Owned here: a returned frame pointer holds only until the next picture is built and must not be
// freed by the caller.
std::vector<BYTE> gFrame;  // the last picture: a packed 24-bit DIB
}  // namespace

extern "C" {
VelbrixScript* VelbrixDoubleScript() {
    return &gScript;
}
void* WMF2Open(const WCHAR*, DWORD, const void* format) {
    ++gScript.opens;
    // Keeps the pointer, not the format behind it, so it is good for comparing addresses or null
    // after the caller's struct has gone.
    gScript.lastRequested = format;
    return &gReader;
}
int WMF2Close(void*) {
    ++gScript.closes;
    return 1;
}
int WMF2InitStream() {
    return 1;
}
// The picture at `ms`: every pixel blue = ms / 10 % 256, green 0x40, red 0x80.
int WMF2GetVideoFrameData(void*, void** frame, DWORD ms) {
    // Thrown before anything is recorded or written, so `lastFrameMs` keeps the previous request.
    if (gScript.faultOnFrame) throw std::runtime_error("fault inside the reader");
    gScript.lastFrameMs = ms;
    const LONG w = gScript.width, h = gScript.height;
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    gFrame.assign(40 + row * static_cast<size_t>(h), 0);
    // The fourth word packs planes 1 and 24 bits; the positive height makes the rows bottom-up.
    const int32_t head[10] = {40, w, h, 1 | (24 << 16), 0, static_cast<int32_t>(row * h), 0, 0, 0, 0};
    std::memcpy(gFrame.data(), head, 40);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = &gFrame[40 + row * static_cast<size_t>(y) + static_cast<size_t>(x) * 3];
            // Blue tells pictures apart in steps of 10 ms: 1230 gives 123. It repeats every 2560
            // ms, and times within the same 10 ms look equal.
            p[0] = static_cast<BYTE>(ms / 10 % 256), p[1] = 0x40, p[2] = 0x80;
        }
    *frame = gFrame.data();
    return 1;
}
LONG WMF2LocateAudioBuffer(void*, LONG startMs, LONG endMs, BYTE** data, DWORD* size) {
    gScript.lastStartMs = startMs;
    gScript.lastEndMs = endMs;
    // Four bytes per millisecond, so 0 to 500 gives 2000 bytes; this is not the rate that
    // `WMF2GetAudioFormat` reports. The end must not precede the start, as the difference becomes
    // unsigned.
    const DWORD bytes = static_cast<DWORD>(endMs - startMs) * 4;
    // An empty range still gets a one-byte block, though its reported size is 0. Each call
    // allocates anew and nothing here frees it.
    HGLOBAL h = platform::win32::GlobalAlloc(platform::win32::GPTR, bytes ? bytes : 1);
    *data = static_cast<BYTE*>(platform::win32::GlobalLock(h));
    std::memset(*data, 0x11, bytes);
    *size = bytes;
    return 0;
}
int WMF2GetCapabilities(void*, DWORD* flags) {
    *flags = gScript.capabilities;
    return 1;
}
int WMF2GetDurations(void*, LONG* video, LONG* audio) {
    *video = gScript.videoMs;
    *audio = gScript.audioMs;
    return 1;
}
double WMF2GetFrameRate(void*) {
    return gScript.frameRate;
}
int WMF2GetFrameSize(void*, LONG* w, LONG* h) {
    *w = gScript.width;
    *h = gScript.height;
    return 1;
}
LONG WMF2GetTotalFrameNumber(void*) {
    // The fraction is dropped: 2000 ms at 30 frames a second gives 60, and 1990 ms gives 59.
    return static_cast<LONG>(gScript.videoMs * gScript.frameRate / 1000);
}
int WMF2GetAudioFormat(void*, platform::dshow::WAVEFORMATEX* f) {
    *f = platform::dshow::WAVEFORMATEX{1, 2, 44100, 176400, 4, 16, 0};
    return 1;
}
int WMF2GetAudioOutputFormat() {
    return 1;
}
int WMF2GetColorBits(void*) {
    return 24;
}
int WMF2IsWMFFile(const WCHAR*) {
    return 1;
}
void* WMF2OpenEx(const WCHAR*, medialib::ReaderOpenParams* params) {
    ++gScript.opens;
    // A struct whose size field isn't 40 records kind 0, so a wrongly filled one shows up in the
    // test.
    gScript.openKind = params->dwSize == 40 ? params->dwKind : 0;
    return &gReader;
}
int WMF2InitStreamEx(void*, medialib::ReaderStreamParams* params) {
    ++gScript.streamInits;
    gScript.streamRate = params->wfxOutput.nSamplesPerSec;
    return 1;
}
int WMF2GetVideoFrameDataEx() {
    return 1;
}
int WMF2GetAspectRatio(void*, LONG* x, LONG* y) {
    *x = gScript.aspectX;
    *y = gScript.aspectY;
    return 1;
}
int WMF2GetFrameType(void*, DWORD* type) {
    *type = 1;
    return 1;
}
int WMF2GetFileAspectRatio(const WCHAR*, LONG* x, LONG* y) {
    *x = gScript.fileAspectX;
    *y = gScript.fileAspectY;
    // The aspect is written even when the result is 0, so a caller that ignores the result would
    // pick up the script's 16 by 9.
    return gScript.fileAspectResult;
}
}
