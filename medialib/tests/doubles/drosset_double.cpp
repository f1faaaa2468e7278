// A scripted Drosset for the tests: a player whose stream state the script sets, which records runs,
// pauses, seeks and paints.
#include <cstring>
#include <stdexcept>

#include "medialib/tests/doubles/wm_double_script.h"
#include "platform/gdi/gdi.h"

namespace {
DrossetScript gScript;
int gPlayer;
LONG status() {
    if (gScript.fault) throw std::runtime_error("fault inside the player");
    return 0;
}
}  // namespace

extern "C" {
DrossetScript* DrossetDoubleScript() {
    return &gScript;
}
LONG DroswmfGetWMCoreVersion() {
    return 9;
}
LONG DroswmfIsWMFile(const WCHAR*, int* answer) {
    const LONG s = status();
    *answer = gScript.isWmFile;
    return s;
}
LONG DroswmfOpenFile(const WCHAR*, void** player) {
    ++gScript.opens;
    *player = &gPlayer;
    return status();
}
LONG DroswmfGetStreamState(void*, int* state) {
    *state = gScript.state;
    return status();
}
// The record: a mark at byte 0, the length in milliseconds at 16, the frame rate at 32.
LONG DroswmfGetProperties(void*, void* record) {
    auto* r = static_cast<BYTE*>(record);
    const DWORD mark = 0xD055E7;
    std::memcpy(r, &mark, 4);
    std::memcpy(r + 16, &gScript.lengthMs, 4);
    std::memcpy(r + 32, &gScript.frameRate, 8);
    return status();
}
LONG DroswmfSetWindow(void*, HWND, int) {
    return status();
}
LONG DroswmfRun(void*, double rate, LONG value) {
    ++gScript.runs;
    gScript.lastRate = rate;
    gScript.lastRunValue = value;
    gScript.state = 2;
    return status();
}
LONG DroswmfPause(void*) {
    ++gScript.pauses;
    gScript.state = 1;
    return status();
}
LONG DroswmfStop() {
    return status();
}
// Fills the device context with the script's colour: the picture the player gives.
LONG DroswmfWndPaint(void*, HDC dc) {
    ++gScript.paints;
    gScript.lastDc = dc;
    if (gScript.paintColour != 0xFFFFFFFF) {
        HBRUSH brush = platform::gdi::CreateSolidBrush(gScript.paintColour);
        const RECT all{0, 0, 4096, 4096};
        platform::gdi::FillRect(dc, &all, brush);
        platform::gdi::DeleteObject(brush);
    }
    return status();
}
LONG DroswmfCloseFile(void*) {
    ++gScript.closes;
    gScript.state = 0;
    return status();
}
LONG DroswmfSeekTo(void*, LONG position) {
    ++gScript.seeks;
    gScript.lastSeek = position;
    return status();
}
LONG DroswmfSetVolume(void*, LONG) {
    return status();
}
LONG DroswmfSetStartTime(void*, LONG) {
    return status();
}
LONG DroswmfSetEndTime(void*, LONG) {
    return status();
}
LONG DroswmfGetCurrentPosition(void*, LONG* position) {
    *position = gScript.lastSeek;
    return status();
}
LONG DroswmfGetFrameData(void*, void* first, LONG second) {
    *static_cast<void**>(first) = second == 1234 ? static_cast<void*>(&gPlayer) : nullptr;
    return status();
}
}
