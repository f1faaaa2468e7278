// A scripted Drosset for the tests: a player whose stream state the script sets, which records runs,
// pauses, seeks and paints.
#include <stdexcept>

#include "medialib/tests/doubles/wm_double_script.h"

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
LONG DroswmfGetProperties(void*, void* record) {
    *static_cast<DWORD*>(record) = 0xD055E7;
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
LONG DroswmfWndPaint(void*, HDC dc) {
    ++gScript.paints;
    gScript.lastDc = dc;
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
