// Velbrix's two bindings: the source's (every entry point, made once) and the WMA stream's (its own
// module handle, released on demand), both by absolute path from the library's folder.
#include "medialib/velbrix_binding.h"

#include "medialib/dshow_audio_source.h"
#include "medialib/source_factory.h"
#include "medialib/wm_bindings.h"
#include "platform/win32/module.h"

namespace w32 = platform::win32;

namespace medialib {

namespace {

// Holds two independent sets of pointers into Velbrix2.dll, gSource for the video source and gWma
// for the single WMA stream, each with its own module reference. A bind that misses a required
// entry point is undone whole, so callers find a usable set or an empty one. The WMA calls run in
// the order bind, open, locate, close, unbind, and each checks the pointers it needs first. Calls
// into the reader go through GuardedLibraryCall, which turns a fault into a plain failure value.
VelbrixSourceBinding gSource;

// Five pointers are required, as wmaRequiredBound lists; the open-ex and the two aspect pointers
// may stay null, so test them before use.
struct WmaBinding {
    HMODULE module = nullptr;
    WMF2InitStreamFn pInitStream = nullptr;
    WMF2OpenFn pOpen = nullptr;
    WMF2OpenExFn pOpenEx = nullptr;
    WMF2CloseFn pClose = nullptr;
    WMF2LocateAudioBufferFn pLocateAudioBuffer = nullptr;
    WMF2IsWMFFileFn pIsWMFFile = nullptr;
    WMF2GetAspectRatioFn pGetAspectRatio = nullptr;
    WMF2GetFileAspectRatioFn pGetFileAspectRatio = nullptr;
    WmfReader stream = nullptr;
};
WmaBinding gWma;

// The cast takes its type from the field passed in, so the field's declared type must match the
// export. A missing name leaves the field null.
template <class F>
bool find(HMODULE module, F& out, const char* name) {
    out = reinterpret_cast<F>(w32::GetProcAddress(module, name));
    return out != nullptr;
}

// Serves both as the check after loading and as the test for being bound already.
bool wmaRequiredBound() {
    return gWma.pInitStream && gWma.pOpen && gWma.pClose && gWma.pLocateAudioBuffer && gWma.pIsWMFFile;
}

}  // namespace

// The reference is to the live record, so after an unbind the same reference shows null pointers.
const VelbrixSourceBinding& velbrixSource() {
    return gSource;
}

// The pointers are cleared with the module because they would otherwise lead into unloaded code.
// Close readers first: their close function goes too.
void UnbindVelbrixSource() {
    if (gSource.module) w32::FreeLibrary(gSource.module);
    gSource = VelbrixSourceBinding{};
}

int BindVelbrixSource() {
    if (gSource.module) return 1;
    if (!HasWmSyncReader()) return 0;
    // By absolute path only: the loader's search folders are not looked in.
    gSource.module = LoadFromLibraryFolder(u"Velbrix2.dll");
    if (!gSource.module) return 0;
    VelbrixSourceBinding& b = gSource;
    const HMODULE m = b.module;
    bool all = find(m, b.pOpen, "WMF2Open");
    // The lookup stands before "&& all" so that it runs even after an earlier miss; the other way
    // round, the first miss would skip the rest.
    all = find(m, b.pClose, "WMF2Close") && all;
    all = find(m, b.pInitStream, "WMF2InitStream") && all;
    all = find(m, b.pGetVideoFrameData, "WMF2GetVideoFrameData") && all;
    all = find(m, b.pLocateAudioBuffer, "WMF2LocateAudioBuffer") && all;
    all = find(m, b.pGetCapabilities, "WMF2GetCapabilities") && all;
    all = find(m, b.pGetDurations, "WMF2GetDurations") && all;
    all = find(m, b.pGetFrameRate, "WMF2GetFrameRate") && all;
    all = find(m, b.pGetFrameSize, "WMF2GetFrameSize") && all;
    all = find(m, b.pGetTotalFrameNumber, "WMF2GetTotalFrameNumber") && all;
    all = find(m, b.pGetAudioFormat, "WMF2GetAudioFormat") && all;
    all = find(m, b.pGetAudioOutputFormat, "WMF2GetAudioOutputFormat") && all;
    all = find(m, b.pGetColorBits, "WMF2GetColorBits") && all;
    all = find(m, b.pIsWMFFile, "WMF2IsWMFFile") && all;
    all = find(m, b.pOpenEx, "WMF2OpenEx") && all;
    all = find(m, b.pInitStreamEx, "WMF2InitStreamEx") && all;
    all = find(m, b.pGetVideoFrameDataEx, "WMF2GetVideoFrameDataEx") && all;
    all = find(m, b.pGetAspectRatio, "WMF2GetAspectRatio") && all;
    all = find(m, b.pGetFrameType, "WMF2GetFrameType") && all;
    if (all) return 1;
    // Clears module as well, so a later call tries the load again instead of reporting success.
    UnbindVelbrixSource();
    return 0;
}

int WmaUnbind() {
    // The stream must go first, since its close function lives in the module freed next.
    WmaCloseStream();
    if (gWma.module) w32::FreeLibrary(gWma.module);
    gWma = WmaBinding{};
    return 1;
}

int WmaBind() {
    if (wmaRequiredBound()) return 1;
    WmaUnbind();
    gWma.module = LoadWmLibrary(u"Velbrix2.dll");
    if (!gWma.module) return 0;
    WmaBinding& b = gWma;
    // Single results are ignored here; the check after the last lookup decides.
    find(b.module, b.pInitStream, "WMF2InitStream");
    find(b.module, b.pOpen, "WMF2Open");
    find(b.module, b.pOpenEx, "WMF2OpenEx");
    find(b.module, b.pClose, "WMF2Close");
    find(b.module, b.pLocateAudioBuffer, "WMF2LocateAudioBuffer");
    find(b.module, b.pIsWMFFile, "WMF2IsWMFFile");
    find(b.module, b.pGetAspectRatio, "WMF2GetAspectRatio");
    find(b.module, b.pGetFileAspectRatio, "WMF2GetFileAspectRatio");
    if (wmaRequiredBound()) return 1;
    WmaUnbind();
    return 0;
}

int WmaOpenStream(const WCHAR* path) {
    if (!path || !*path || !gWma.pOpen) return 0;
    gWma.stream = GuardedLibraryCall([&] { return gWma.pOpen(path, 0, AudioFormatOverride()); });
    return gWma.stream ? 1 : 0;
}

int WmaCloseStream() {
    if (!gWma.stream || !gWma.pClose) return 0;
    const int r = GuardedLibraryCall([&] { return gWma.pClose(gWma.stream); });
    // Cleared whatever the reader answered, so a second close returns 0 and never reuses the
    // handle.
    gWma.stream = nullptr;
    return r;
}

int WmaIsWindowsMediaFile(const WCHAR* path) {
    if (!path || !*path || !gWma.pIsWMFFile) return 0;
    return GuardedLibraryCall([&] { return gWma.pIsWMFFile(path); });
}

// 0 can mean success or that no stream is open; in the latter case data and size are left
// untouched, so set them beforehand.
LONG WmaLocateAudio(LONG startMs, LONG endMs, BYTE** data, DWORD* size) {
    if (!gWma.pLocateAudioBuffer || !gWma.stream) return 0;
    return GuardedLibraryCall(
        [&] { return gWma.pLocateAudioBuffer(gWma.stream, startMs, endMs, data, size); });
}

int WmfFileAspectRatio(const WCHAR* path, LONG* x, LONG* y) {
    if (!path || !x || !y) return 0;
    if (!WmaBind() || !gWma.pGetFileAspectRatio) return 0;
    // 0 is the answer; a fault is none.
    if (GuardedLibraryCall([&] { return gWma.pGetFileAspectRatio(path, x, y); }, -1) != 0) return 0;
    // This also closes a WMA stream that is open. The failure returns above leave the binding as
    // it is.
    WmaUnbind();
    return 1;
}

}  // namespace medialib
