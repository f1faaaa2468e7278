// The window-player exports: KtrSimplePlayStart picks and opens the player, the others forward to it.
#include <new>
#include <string>

#include "medialib/codec_sniff.h"
#include "medialib/graph_window_player.h"
#include "medialib/kinetra_player.h"
#include "medialib/library_state.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/platform_caps.h"
#include "medialib/qt_movie_player.h"
#include "medialib/source_factory.h"
#include "medialib/trace.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/user/user.h"

using namespace medialib;
namespace user = platform::user;

namespace medialib {

namespace {

constexpr CLSID CLSID_Mp4SplitterFilter{
    0xF4670DEF, 0x0302, 0x4F5E, {0xBA, 0x74, 0x84, 0x3F, 0x2E, 0xC2, 0xB7, 0xC7}};

// The cast has to name CSimplePlayer because registerPlayer gives the table that base pointer, and
// a void* must be cast back to the type it was made from.
void destroyPlayer(void* p) {
    delete static_cast<CSimplePlayer*>(p);
}
void stopPlayer(void* p) {
    auto* player = static_cast<CSimplePlayer*>(p);
    if (player->GetState() != kPlayerStopped) player->Stop();
}

// The player ops are the player code's: set once it is first used.
void installPlayerOps() {
    LibraryState& s = libraryState();
    // Storing the same two pointers again changes nothing, so KtrSimplePlayStart calls this on
    // every start without a first-use flag.
    s.PlayerOps.destroy = destroyPlayer;
    s.PlayerOps.stop = stopPlayer;
}

size_t pathLength(const WCHAR* p) {
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

// Makes the filter and releases it at once, so the answer is whether it can be created now. Any
// failure HRESULT counts as no.
bool canCreateMp4Splitter() {
    platform::dshow::IBaseFilter* f = nullptr;
    if (FAILED(platform::com::CoCreateInstance(
            CLSID_Mp4SplitterFilter, nullptr, platform::com::CLSCTX_INPROC_SERVER,
            platform::dshow::IID_IBaseFilter, reinterpret_cast<void**>(&f))))
        return false;
    f->Release();
    return true;
}

// Takes ownership of the player whatever the outcome, so a caller must not touch the pointer after
// a 0 return. A handle is the slot index plus one: slot 0 becomes handle 1, which leaves 0 free to
// mean failure.
PlayerHandle registerPlayer(CSimplePlayer* p) {
    HandleTable* table = libraryState().PlayerTable;
    const int index = table ? table->Add(p) : -1;
    if (index < 0) {
        // Not kept by the table: ours to destroy.
        delete p;
        return 0;
    }
    return static_cast<PlayerHandle>(index) + 1;
}

PlayerHandle quickTimeFallback(const WCHAR* path, HWND parent, HINSTANCE instance) {
    auto* p = new (std::nothrow) CQTMoviePlayer(path);
    if (!p) return 0;
    if (!p->Open(instance, parent)) {
        delete p;
        return 0;
    }
    // Either a length or a frame count that is not negative will do here, so a length of 0 passes.
    // The first attempt in KtrSimplePlayStart is stricter and needs a length above 0.
    if (p->GetLength() >= 0 || p->GetFrameCount() >= 0) return registerPlayer(p);
    delete p;
    return 0;
}

}  // namespace

// Undoes the plus one of registerPlayer: handles 1 to kSlots map to slots 0 to kSlots - 1. The
// range test comes before the subtraction, since handle 0 would otherwise turn into a bogus index.
CSimplePlayer* PlayerOfHandle(PlayerHandle h) {
    HandleTable* table = libraryState().PlayerTable;
    if (!h || !table || h > static_cast<PlayerHandle>(HandleTable::kSlots)) return nullptr;
    return static_cast<CSimplePlayer*>(table->Get(static_cast<int>(h - 1)));
}

}  // namespace medialib

extern "C" {

PlayerHandle KtrSimplePlayStart(const WCHAR* path, HWND parent, HINSTANCE instance) {
    installPlayerOps();
    if (!path || !*path || !parent || !instance || pathLength(path) > 256) return 0;
    WCHAR file[260] = {};
    // The 256-character limit above keeps this copy inside the 260-element buffer, and the zeroed
    // tail supplies the terminator.
    for (size_t i = 0; path[i]; ++i) file[i] = path[i];
    LONGLONG size = 0;
    // An empty file is turned away like a missing one, with the same trace text.
    if (!FileSizeOfPath(file, &size) || size < 1) {
        const std::string narrow = platform::base::toUtf8(file);
        TraceMessage(narrow.c_str());
        TraceMessage("File DOES NOT EXIST!!!");
        return 0;
    }
    WCHAR ext[260] = {};
    GetPathExtension(file, ext, 260);
    const bool isMp3 = platform::base::equalsNoCase(ext, u"MP3");
    const bool isAvi = platform::base::equalsNoCase(ext, u"AVI");
    const bool mpegAudio = isMp3 && IsMpegAudioFile(file);
    int qtMajor = 0, qtMinor = 0;
    // The && chain asks for the QuickTime version only once the file is known to be MPEG audio.
    // Major version 6 is the lowest that sends an MP3 to the QuickTime player.
    const bool quickTimeMp3 = mpegAudio && GetQuickTimeVersion(&qtMajor, &qtMinor) && qtMajor >= 6;
    const int code = DetectMediaType(file);

    CSimplePlayer* player = nullptr;
    if (code == kMediaQuickTime || quickTimeMp3) {
        // The minimum size applies to this branch only; a smaller file of another type still goes
        // on to its player.
        if (size < 3072) return 0;
        player = new (std::nothrow) CQTMoviePlayer(file);
    } else if (code == kMediaMp4 && !canCreateMp4Splitter()) {
        player = new (std::nothrow) CQTMoviePlayer(file);
    } else {
        player = new (std::nothrow) CGraphWindowPlayer(file);
    }
    if (!player) return 0;
    const int opened = player->Open(instance, parent);
    if (mpegAudio) ProbeLeadingSilence(file, ext);
    if (!opened) {
        // The failed player goes first, so it is destroyed before the fallback opens the same
        // file. The path stays valid because it lives in this function's own buffer.
        delete player;
        if (isAvi && HasMjpgOrDmb1Marker(file)) return quickTimeFallback(file, parent, instance);
        return 0;
    }
    // A successful open is not enough: a player that reports no positive length is dropped, and
    // another one may be tried below.
    if (player->GetLength() > 0) return registerPlayer(player);
    delete player;
    if (isAvi && HasMjpgMarker(file)) return quickTimeFallback(file, parent, instance);
    // An MP3 that QuickTime opened without a usable length gets a second chance with the graph
    // player. Here the open alone decides, and the length is not checked again.
    if (quickTimeMp3) {
        auto* graph = new (std::nothrow) CGraphWindowPlayer(file);
        if (!graph) return 0;
        if (graph->Open(instance, parent)) return registerPlayer(graph);
        delete graph;
    }
    return 0;
}

// Skips the silence at the start of the sound. With LeadingSilenceMs at 50, a player at 0 is moved
// to 50 before it plays, while one paused at 1200 resumes where it is.
int KtrPlayPlay(PlayerHandle h) {
    CSimplePlayer* p = PlayerOfHandle(h);
    if (!p) return 0;
    const int silence = libraryState().LeadingSilenceMs;
    if (silence > 0 && p->GetPosition() < silence) p->Locate(silence);
    return p->Play();
}

int KtrPlayPause(PlayerHandle h) {
    CSimplePlayer* p = PlayerOfHandle(h);
    return p ? p->Pause() : 0;
}

// Stopping also rewinds, and the result is that of the rewind; if Stop fails, the position is left
// alone.
int KtrPlayStop(PlayerHandle h) {
    CSimplePlayer* p = PlayerOfHandle(h);
    if (!p) return 0;
    return p->Stop() ? p->Locate(0) : 0;
}

// A player still running is stopped before its slot is given up. A nonzero handle gets 1 even when
// it names no player, and the leading silence is cleared in that case too.
int KtrPlayClose(PlayerHandle h) {
    if (!h) return 0;
    if (CSimplePlayer* p = PlayerOfHandle(h)) {
        if (p->GetState() != kPlayerStopped) KtrPlayStop(h);
        libraryState().PlayerTable->Remove(static_cast<int>(h - 1));
    }
    libraryState().LeadingSilenceMs = 0;
    return 1;
}

int KtrLocate(PlayerHandle h, int ms) {
    CSimplePlayer* p = PlayerOfHandle(h);
    if (!p || ms < 0) return 0;
    return p->Locate(ms);
}

// Returns 1 for any nonzero handle once the table exists, so the result does not tell whether a
// player was refreshed.
int KtrRefresh(PlayerHandle h) {
    if (!h || !libraryState().PlayerTable) return 0;
    if (CSimplePlayer* p = PlayerOfHandle(h)) p->Refresh();
    return 1;
}

int KtrGetState(PlayerHandle h) {
    CSimplePlayer* p = PlayerOfHandle(h);
    return p ? p->GetState() : 0;
}

int KtrSetStretchDisp(PlayerHandle h, int stretch) {
    CSimplePlayer* p = PlayerOfHandle(h);
    if (!p) return 0;
    p->SetStretchDisp(stretch);
    return 1;
}

namespace {
// Invalidates the parent's whole client area with erasing, then UpdateWindow has it painted at
// once instead of when the message queue runs dry.
void repaintParentOf(CSimplePlayer* p) {
    if (!p->playerWindow()) return;
    HWND parent = user::GetParent(p->playerWindow());
    if (!parent) return;
    user::InvalidateRect(parent, nullptr, TRUE);
    user::UpdateWindow(parent);
}
}  // namespace

int KtrResizePlayWnd(PlayerHandle h) {
    if (!h || !libraryState().PlayerTable) return 0;
    if (CSimplePlayer* p = PlayerOfHandle(h)) {
        repaintParentOf(p);
        p->ResizePlayWnd();
    }
    return 1;
}

// Either pointer may be null when the caller wants just one of the two values.
int KtrPlayGetTime(PlayerHandle h, int* positionMs, int* lengthMs) {
    CSimplePlayer* p = PlayerOfHandle(h);
    if (!p) return 0;
    if (positionMs) *positionMs = p->GetPosition();
    if (lengthMs) *lengthMs = p->GetLength();
    return 1;
}

int KtrPlayGetVolume(PlayerHandle h, int* volume) {
    CSimplePlayer* p = PlayerOfHandle(h);
    if (!p || !volume) return 0;
    *volume = p->GetVolume();
    // The value is stored before it is judged, so the caller's variable changes even when a volume
    // outside 0 to 100 makes the result 0.
    return *volume >= 0 && *volume <= 100;
}

int KtrPlaySetVolume(PlayerHandle h, int volume) {
    CSimplePlayer* p = PlayerOfHandle(h);
    if (!p || volume < 0 || volume > 100) return 0;
    return p->SetVolume(volume, 50);
}

int KtrSimplePlaySetBound(PlayerHandle h, int startMs, int endMs) {
    CSimplePlayer* p = PlayerOfHandle(h);
    return p ? p->SetBound(startMs, endMs) : 0;
}

int KtrSimplePlaySetSpeed(PlayerHandle h, double speed) {
    CSimplePlayer* p = PlayerOfHandle(h);
    return p ? p->SetSpeed(speed) : 0;
}

int KtrResetPlayWnd(PlayerHandle h, HWND parent) {
    if (!h || !libraryState().PlayerTable) return 0;
    if (CSimplePlayer* p = PlayerOfHandle(h)) {
        // The parent is looked up from the player window at this moment, so the repaint must come
        // before the player is handed the new parent.
        repaintParentOf(p);
        p->ResetPlayWnd(parent);
    }
    return 1;
}

int KtrPlaySnap(PlayerHandle h, int a, int b) {
    CSimplePlayer* p = PlayerOfHandle(h);
    return p ? p->Snap(a, b) : 0;
}

}  // extern "C"

KTR_ORDINAL(16, KtrPlayPlay);
KTR_ORDINAL(17, KtrPlayPause);
KTR_ORDINAL(18, KtrPlayStop);
KTR_ORDINAL(19, KtrPlayClose);
KTR_ORDINAL(20, KtrLocate);
KTR_ORDINAL(21, KtrRefresh);
KTR_ORDINAL(22, KtrGetState);
KTR_ORDINAL(23, KtrSetStretchDisp);
KTR_ORDINAL(24, KtrResizePlayWnd);
KTR_ORDINAL(25, KtrPlayGetTime);
KTR_ORDINAL(26, KtrPlayGetVolume);
KTR_ORDINAL(27, KtrPlaySetVolume);
KTR_ORDINAL(36, KtrSimplePlayStart);
KTR_ORDINAL(40, KtrSimplePlaySetBound);
KTR_ORDINAL(41, KtrSimplePlaySetSpeed);
KTR_ORDINAL(45, KtrResetPlayWnd);
KTR_ORDINAL(57, KtrPlaySnap);
