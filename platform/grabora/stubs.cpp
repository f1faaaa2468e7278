// Stand-in entry points until the backends land: every call refuses.
#include "platform/grabora/grabora.h"

namespace platform::grabora {

// Provides the library's entry points without any device behind them. No call keeps state or
// depends on another, so they can be made in any order. Calls with an int or HRESULT result return
// -1, the two with other result types return zero, and void calls do nothing. Arguments are
// ignored, so output buffers and pointers are left as the caller set them.
int GraboraInitialize() {
    return -1;
}
void GraboraUninitialize() {}
void GraboraResetDeviceList() {}
// Neither array is filled, so a caller must check the result before reading a record. The void
// casts mark the parameters as deliberately unused and keep compilers from warning about them.
int GraboraEnumerateDevices(CaptureDeviceRecord* video, int videoCapacity, CaptureDeviceRecord* audio,
                            int audioCapacity) {
    (void)video;
    (void)videoCapacity;
    (void)audio;
    (void)audioCapacity;
    return -1;
}
// A negative count differs from an empty list, yet a loop running from 0 up to it still makes no
// pass.
int GraboraGetVideoDeviceCount() {
    return -1;
}
int GraboraGetAudioDeviceCount() {
    return -1;
}
// The two int outputs keep their old values, so they should be initialised before the call.
int GraboraOpenVideoDevice(const WCHAR* friendlyName, DWORD reference, int* scratch, int* extra) {
    (void)friendlyName;
    (void)reference;
    (void)scratch;
    (void)extra;
    return -1;
}
void GraboraConfirmDevice(int extra) {
    (void)extra;
}
int GraboraGetDeviceKind(DWORD reference) {
    (void)reference;
    return -1;
}
int GraboraConnect(DWORD videoReference, DWORD audioReference, int openStatus) {
    (void)videoReference;
    (void)audioReference;
    (void)openStatus;
    return -1;
}
void GraboraResetSource(int value) {
    (void)value;
}
int GraboraQueryBus() {
    return -1;
}
int GraboraGetBusValue() {
    return -1;
}
void GraboraSetBusValue(int value) {
    (void)value;
}
void GraboraReleaseDevices() {}
int GraboraGetFormatCount() {
    return -1;
}
// Width and height are not written for any index, not even 0.
int GraboraGetFormatSize(int index, int* width, int* height) {
    (void)index;
    (void)width;
    (void)height;
    return -1;
}
int GraboraSetCaptureSize(int width, int height) {
    (void)width;
    (void)height;
    return -1;
}
int GraboraSetFrameRate(double framesPerSecond) {
    (void)framesPerSecond;
    return -1;
}
// A double result has no -1 convention here; a caller that divides by the rate must check for zero
// first.
double GraboraGetFrameRate() {
    return 0.0;
}
int GraboraEnableAudio(int on) {
    (void)on;
    return -1;
}
// Neither the name buffer nor the current index is written.
int GraboraGetAudioInputNames(DWORD reference, int capacity, WCHAR (*names)[kGraboraNameChars],
                              int* current) {
    (void)reference;
    (void)capacity;
    (void)names;
    (void)current;
    return -1;
}
int GraboraGetAudioInputCount(DWORD reference) {
    (void)reference;
    return -1;
}
int GraboraGetCurrentAudioInput() {
    return -1;
}
int GraboraSelectAudioInput(int index, int left, int right, int flags) {
    (void)index;
    (void)left;
    (void)right;
    (void)flags;
    return -1;
}
int GraboraSetAudioFormat(int channels, int bytesPerSample, int sampleRate) {
    (void)channels;
    (void)bytesPerSample;
    (void)sampleRate;
    return -1;
}
void GraboraSetNotifyWindow(HWND window) {
    (void)window;
}
int GraboraSetVideoOwner(HWND owner, HWND drain) {
    (void)owner;
    (void)drain;
    return -1;
}
int GraboraPlaceVideo(const RECT* rect) {
    (void)rect;
    return -1;
}
int GraboraPlaceVideoBeforeStart(const RECT* rect) {
    (void)rect;
    return -1;
}
void GraboraSetMode(int mode) {
    (void)mode;
}
void GraboraEnableRenderer(int on) {
    (void)on;
}
int GraboraStartPreview(int64_t delay) {
    (void)delay;
    return -1;
}
int GraboraStopGraph() {
    return -1;
}
int GraboraRestartGraph() {
    return -1;
}
// The answer is the same on each call, so a loop that empties the event queue must stop on a
// negative value rather than wait for zero.
int GraboraGetEvent() {
    return -1;
}
int GraboraShowDevicePages(HWND owner) {
    (void)owner;
    return -1;
}
int GraboraSetCaptureFile(const WCHAR* path) {
    (void)path;
    return -1;
}
int GraboraSetFileKind(int kind) {
    (void)kind;
    return -1;
}
int GraboraSetVideoBitRate(int reserved, int bitsPerSecond) {
    (void)reserved;
    (void)bitsPerSecond;
    return -1;
}
// The result is unsigned, so -1 would read as a value with every bit set; zero reads as no option
// set.
DWORD GraboraGetCaptureOption() {
    return 0;
}
int GraboraSetCaptureOption(DWORD option) {
    (void)option;
    return -1;
}
int GraboraStartCapture(int64_t delay) {
    (void)delay;
    return -1;
}
int GraboraStopCapture() {
    return -1;
}
// Compare the result with 1 instead of testing it for truth, since -1 is also nonzero.
int GraboraCanGrabDib() {
    return -1;
}
// The handle is left alone, so there is nothing for the caller to free.
int GraboraGrabDib(HGLOBAL* dib) {
    (void)dib;
    return -1;
}
// The size is not filled in either, so the usual query with a null buffer gives no length to
// allocate.
int GraboraGrabPackedDib(DWORD* size, BYTE* buffer) {
    (void)size;
    (void)buffer;
    return -1;
}
// As with the grab query, -1 is nonzero and does not mean on.
int GraboraIsMotionDetectionOn() {
    return -1;
}
int GraboraSetMotionDetection(int on) {
    (void)on;
    return -1;
}
int GraboraArmMotionDetection(int armed) {
    (void)armed;
    return -1;
}
void GraboraResetMotionReference(int value) {
    (void)value;
}
int GraboraSetMotionThreshold(float threshold) {
    (void)threshold;
    return -1;
}
int GraboraSetMotionOption(int option, int value) {
    (void)option;
    (void)value;
    return -1;
}
// As an HRESULT, -1 has the sign bit set, so the FAILED macro is true for it. The returned byte
// count is not written.
HRESULT GraboraGetProperty(const GUID* set, ULONG item, void* in, ULONG inLength, void* out, ULONG outLength,
                           ULONG* bytesReturned) {
    (void)set;
    (void)item;
    (void)in;
    (void)inLength;
    (void)out;
    (void)outLength;
    (void)bytesReturned;
    return -1;
}
HRESULT GraboraSetProperty(const GUID* set, ULONG item, void* in, ULONG inLength, void* out,
                           ULONG outLength) {
    (void)set;
    (void)item;
    (void)in;
    (void)inLength;
    (void)out;
    (void)outLength;
    return -1;
}
// The interface pointer is not set, so it must not be used or released after this result.
HRESULT GraboraGetDeviceInterface(void** device) {
    (void)device;
    return -1;
}
}  // namespace platform::grabora
