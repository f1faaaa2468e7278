// Quarnel and Drosset: bound by absolute path from the library's folder, entry points by name, each call
// guarded.
#include "medialib/wm_bindings.h"

#include "medialib/platform_caps.h"
#include "medialib/source_factory.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"

namespace w32 = platform::win32;

namespace medialib {

namespace {

// Keeps one table of function pointers for each of the two libraries and puts null checks and an
// exception guard in front of the calls made through them. Binding loads a module and fills its
// table by name; a table that lacks a required entry is reset as a whole, so later calls see null
// and return 0. The player table also holds the handle of the open file, which WmPlayerOpen sets
// and the playback calls need. Both tables are plain globals without a lock, so binding, unbinding
// and calls must not overlap.
struct QuarnelBinding {
    HMODULE module = nullptr;
    QuarnelIsRealWmfFn pIsRealWMF = nullptr;
    QuarnelIsSeekableFn pIsSeekable = nullptr;
    QuarnelInitStreamFn pInitStream = nullptr;
    QuarnelInitStream2Fn pInitStream2 = nullptr;
    QuarnelSetStreamStateFn pSetStreamState = nullptr;
    QuarnelSeekStreamFn pSeekStream = nullptr;
    QuarnelIsVbrWmfFn pIsVbrWMF = nullptr;
};

// The handle and the rate live beside the pointers, so resetting the struct also forgets the open
// file and puts the rate back to 1.0.
struct DrossetBinding {
    HMODULE module = nullptr;
    DrosGetWMCoreVersionFn pGetWMCoreVersion = nullptr;
    DrosIsWMFileFn pIsWMFile = nullptr;
    DrosOpenFileFn pOpenFile = nullptr;
    DrosGetStreamStateFn pGetStreamState = nullptr;
    DrosGetPropertiesFn pGetProperties = nullptr;
    DrosSetWindowFn pSetWindow = nullptr;
    DrosRunFn pRun = nullptr;
    DrosPauseFn pPause = nullptr;
    DrosStopFn pStop = nullptr;
    DrosWndPaintFn pWndPaint = nullptr;
    DrosCloseFileFn pCloseFile = nullptr;
    DrosSeekToFn pSeekTo = nullptr;
    DrosSetVolumeFn pSetVolume = nullptr;
    DrosSetTimeFn pSetStartTime = nullptr;
    DrosSetTimeFn pSetEndTime = nullptr;
    DrosGetCurrentPositionFn pGetCurrentPosition = nullptr;  // optional
    DrosGetFrameDataFn pGetFrameData = nullptr;              // optional
    WmPlayer player = nullptr;
    // Rate given to the latest WmPlayerRun, which WmPlayerSeek uses to resume.
    double lastRate = 1.0;
};

QuarnelBinding gStream;
DrossetBinding gPlayer;

// Writes out even when the lookup fails, so a missing export leaves null there. The cast takes its
// signature from the field, so the compiler cannot notice a name paired with the wrong field.
template <class F>
bool find(HMODULE module, F& out, const char* name) {
    out = reinterpret_cast<F>(w32::GetProcAddress(module, name));
    return out != nullptr;
}

// A fault inside the player counts as a failed status.
constexpr LONG kFaultStatus = -1;
// GuardedLibraryCall would answer 0 by default, which ok() reads as success; passing -1 makes an
// exception count as a failure.
template <class F>
LONG guardedStatus(F call) {
    return GuardedLibraryCall(call, kFaultStatus);
}

// InitStream2 and IsVbrWMF are left out, so a library without them still counts as bound and their
// users must test the pointer themselves.
bool streamRequiredBound() {
    return gStream.pIsRealWMF && gStream.pIsSeekable && gStream.pInitStream && gStream.pSetStreamState &&
           gStream.pSeekStream;
}

bool ok(LONG status) {
    return status >= 0;
}

// Entry points null: bind first (a failed bind leaves them null).
template <class F>
bool playerEntry(F DrossetBinding::*entry) {
    // The pointer is read again after binding, because BindWmPlayer either fills the field or
    // resets it to null.
    if (!(gPlayer.*entry)) BindWmPlayer();
    return (gPlayer.*entry) != nullptr;
}

}  // namespace

HMODULE LoadWmLibrary(const char16_t* name) {
    namespace user = platform::user;
    user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
    HMODULE m = LoadFromLibraryFolder(name);
    user::SetCursor(user::LoadCursorW(nullptr, user::IDC_ARROW));
    return m;
}

// The pointers lead into the module being freed, so the table is cleared with it. With nothing
// bound this does no harm.
int UnbindWmStream() {
    if (gStream.module) w32::FreeLibrary(gStream.module);
    gStream = QuarnelBinding{};
    return 1;
}

int BindWmStream() {
    // An already usable table is kept, so repeated calls do not load the module again.
    if (streamRequiredBound()) return 1;
    UnbindWmStream();
    if (IsWmvCoreAvailable() != 1) return 0;
    gStream.module = LoadWmLibrary(u"Quarnel.dll");
    if (!gStream.module) return 0;
    QuarnelBinding& b = gStream;
    // The results of find are ignored here; streamRequiredBound reads the pointers afterwards and
    // decides.
    find(b.module, b.pIsRealWMF, "IsRealWMF");
    find(b.module, b.pIsSeekable, "IsSeekable");
    find(b.module, b.pInitStream, "InitStream");
    find(b.module, b.pInitStream2, "InitStream2");
    find(b.module, b.pSetStreamState, "SetStreamState");
    find(b.module, b.pSeekStream, "SeekStream");
    find(b.module, b.pIsVbrWMF, "IsVbrWMF");
    if (streamRequiredBound()) return 1;
    UnbindWmStream();
    return 0;
}

int WmStreamBound() {
    return streamRequiredBound() ? 1 : 0;
}

int WmStreamIsSeekable(const WCHAR* path) {
    // A failed bind is not remembered, so each later call tries the load again.
    if (!gStream.pIsSeekable) BindWmStream();
    if (!gStream.pIsSeekable) return 0;
    return GuardedLibraryCall([&] { return gStream.pIsSeekable(path); });
}

int WmStreamIsVbr(const WCHAR* path) {
    if (!gStream.pIsVbrWMF) return 0;
    return GuardedLibraryCall([&] { return gStream.pIsVbrWMF(path); });
}

int WmStreamInit(DWORD a, DWORD b, DWORD c, DWORD d, DWORD e, DWORD f) {
    if (!gStream.pInitStream) return 0;
    return GuardedLibraryCall([&] { return gStream.pInitStream(a, b, c, d, e, f); });
}

int WmStreamSetState(DWORD a, DWORD b) {
    if (!gStream.pSetStreamState) return 0;
    return GuardedLibraryCall([&] { return gStream.pSetStreamState(a, b); });
}

// Forgets the player handle without calling pCloseFile, so an open file has to go through
// WmPlayerClose first.
int UnbindWmPlayer() {
    if (gPlayer.module) w32::FreeLibrary(gPlayer.module);
    gPlayer = DrossetBinding{};
    return 1;
}

int BindWmPlayer() {
    // The module alone proves a complete table, since a bind that misses a required entry resets
    // it below.
    if (gPlayer.module) return 1;
    UnbindWmPlayer();
    gPlayer.module = LoadWmLibrary(u"Drosset.dll");
    if (!gPlayer.module) return 0;
    DrossetBinding& b = gPlayer;
    const HMODULE m = b.module;
    bool all = find(m, b.pGetWMCoreVersion, "DroswmfGetWMCoreVersion");
    // find stands to the left of &&, so the lookup runs even after an earlier one has failed.
    all = find(m, b.pIsWMFile, "DroswmfIsWMFile") && all;
    all = find(m, b.pOpenFile, "DroswmfOpenFile") && all;
    all = find(m, b.pGetStreamState, "DroswmfGetStreamState") && all;
    all = find(m, b.pGetProperties, "DroswmfGetProperties") && all;
    all = find(m, b.pSetWindow, "DroswmfSetWindow") && all;
    all = find(m, b.pRun, "DroswmfRun") && all;
    all = find(m, b.pPause, "DroswmfPause") && all;
    all = find(m, b.pStop, "DroswmfStop") && all;
    all = find(m, b.pWndPaint, "DroswmfWndPaint") && all;
    all = find(m, b.pCloseFile, "DroswmfCloseFile") && all;
    all = find(m, b.pSeekTo, "DroswmfSeekTo") && all;
    all = find(m, b.pSetVolume, "DroswmfSetVolume") && all;
    all = find(m, b.pSetStartTime, "DroswmfSetStartTime") && all;
    all = find(m, b.pSetEndTime, "DroswmfSetEndTime") && all;
    // These two results stay out of all: their absence does not undo the bind, and their callers
    // test for null.
    find(m, b.pGetCurrentPosition, "DroswmfGetCurrentPosition");
    find(m, b.pGetFrameData, "DroswmfGetFrameData");
    if (all) return 1;
    UnbindWmPlayer();
    return 0;
}

int WmPlayerIsWmFile(const WCHAR* path) {
    if (!path || !*path || !playerEntry(&DrossetBinding::pIsWMFile)) return 0;
    int answer = 0;
    // The status only tells whether the call worked; the verdict on the file comes back separately
    // in answer.
    if (!ok(guardedStatus([&] { return gPlayer.pIsWMFile(path, &answer); }))) return 0;
    return answer;
}

int WmPlayerOpen(const WCHAR* path) {
    if (!path || !*path || !playerEntry(&DrossetBinding::pOpenFile)) return 0;
    // The handle goes into a local first, so a failed open leaves gPlayer.player as it was.
    WmPlayer player = nullptr;
    if (!ok(guardedStatus([&] { return gPlayer.pOpenFile(path, &player); })) || !player) return 0;
    gPlayer.player = player;
    return 1;
}

int WmPlayerIsOpen() {
    return gPlayer.player ? 1 : 0;
}

int WmPlayerClose() {
    if (!gPlayer.player || !gPlayer.pCloseFile) return 0;
    // The results of the pause and the rewind are ignored; only the close decides. If it fails,
    // the handle is kept, so WmPlayerIsOpen still says 1 and the close can be tried again.
    WmPlayerPause();
    guardedStatus([&] { return gPlayer.pSeekTo(gPlayer.player, 0); });
    if (!ok(guardedStatus([&] { return gPlayer.pCloseFile(gPlayer.player); }))) return 0;
    gPlayer.player = nullptr;
    gPlayer.lastRate = 1.0;
    return 1;
}

void WmPlayerGetProperties(void* record) {
    if (gPlayer.player && gPlayer.pGetProperties && record)
        guardedStatus([&] { return gPlayer.pGetProperties(gPlayer.player, record); });
}

int WmPlayerSetWindow(HWND window) {
    if (!gPlayer.player || !gPlayer.pSetWindow) return 0;
    return ok(guardedStatus([&] { return gPlayer.pSetWindow(gPlayer.player, window, 1); })) ? 1 : 0;
}

int WmPlayerGetStreamState(int* state) {
    if (!gPlayer.player || !gPlayer.pGetStreamState || !state) return 0;
    return ok(guardedStatus([&] { return gPlayer.pGetStreamState(gPlayer.player, state); })) ? 1 : 0;
}

int WmPlayerPause() {
    if (!gPlayer.player || !gPlayer.pPause) return 0;
    return ok(guardedStatus([&] { return gPlayer.pPause(gPlayer.player); })) ? 1 : 0;
}

int WmPlayerGetCurrentPosition(LONG* position) {
    if (!gPlayer.player || !gPlayer.pGetCurrentPosition || !position) return 0;
    return ok(guardedStatus([&] { return gPlayer.pGetCurrentPosition(gPlayer.player, position); })) ? 1 : 0;
}

int WmPlayerRun(double rate, LONG value) {
    if (!gPlayer.player || !gPlayer.pRun) return 0;
    // Stored before the call, so a run that fails still changes the rate used after a later seek.
    gPlayer.lastRate = rate;
    return ok(guardedStatus([&] { return gPlayer.pRun(gPlayer.player, rate, value); })) ? 1 : 0;
}

int WmPlayerPaint(HDC dc) {
    if (!dc || !gPlayer.player || !gPlayer.pWndPaint) return 0;
    return ok(guardedStatus([&] { return gPlayer.pWndPaint(gPlayer.player, dc); })) ? 1 : 0;
}

int WmPlayerSeek(LONG position) {
    if (position < 0 || !gPlayer.player || !gPlayer.pSeekTo) return 0;
    // Read before the seek, because this is the state to restore. The starting 0 is neither paused
    // (1) nor running (2), so if the query leaves it untouched, nothing is restored.
    int state = 0;
    WmPlayerGetStreamState(&state);
    if (!ok(guardedStatus([&] { return gPlayer.pSeekTo(gPlayer.player, position); }))) return 0;
    if (state == kWmPlayerPaused) {
        WmPlayerPause();
    } else if (state == kWmPlayerRunning) {
        // pRun needs no null test, as a bound table has all the required entries. A failed resume
        // does not change the result: the seek itself worked.
        guardedStatus([&] { return gPlayer.pRun(gPlayer.player, gPlayer.lastRate, -1); });
    }
    return 1;
}

int WmPlayerSetVolume(LONG volume, LONG other) {
    // A negative other is refused, but its value is not passed to the library.
    if (volume < 0 || other < 0 || !gPlayer.player || !gPlayer.pSetVolume) return 0;
    return ok(guardedStatus([&] { return gPlayer.pSetVolume(gPlayer.player, volume); })) ? 1 : 0;
}

int WmPlayerSetRange(LONG start, LONG end) {
    // Testing pSetStartTime covers pSetEndTime too, since a table is kept only with both.
    if (start < 0 || end < 0 || !gPlayer.player || !gPlayer.pSetStartTime) return 0;
    if (!ok(guardedStatus([&] { return gPlayer.pSetStartTime(gPlayer.player, start); }))) return 0;
    // If this second call fails, the result is 0 although the new start time has already been set.
    return ok(guardedStatus([&] { return gPlayer.pSetEndTime(gPlayer.player, end); })) ? 1 : 0;
}

// Returns the library's raw status rather than 1 or 0: an exception gives -1, while a missing
// player or entry gives 0.
LONG WmPlayerGetFrameData(void* first, LONG second) {
    if (second < 0 || !gPlayer.player || !gPlayer.pGetFrameData) return 0;
    return guardedStatus([&] { return gPlayer.pGetFrameData(gPlayer.player, first, second); });
}

double WmPlayerLastRate() {
    return gPlayer.lastRate;
}

}  // namespace medialib
