// CSlideShow: construction, destruction, the simpler public operations and the clip records.
#include "slideshow/model/player/slide_show.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "medialib/stream_source.h"
#include "platform/com/runtime.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/title_art.h"

using namespace platform::win32;

namespace SLIDESHOW {

namespace {

// Entries must be upper case with their dot, because hasVideoExtension folds only the path's
// letters before comparing.
constexpr const char16_t* kVideoExtensions[] = {u".MPG", u".MPEG", u".AVI", u".WMV", u".MOV",
                                                u".DAT", u".MPE",  u".ASF", u".MP4"};

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Decides by name alone whether a clip is a video; the file is not opened. Only a dot after the
// last separator counts, so "trip.avi\photo" is not a video, and a null path is not one either.
bool hasVideoExtension(const char16_t* path) {
    if (path == nullptr) return false;
    const char16_t* dot = nullptr;
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u'.') dot = p;
        if (*p == u'\\' || *p == u'/') dot = nullptr;
    }
    if (dot == nullptr) return false;
    for (const char16_t* ext : kVideoExtensions) {
        const char16_t* a = dot;
        const char16_t* b = ext;
        while (*a && *b && upper(*a) == *b) ++a, ++b;
        if (*a == 0 && *b == 0) return true;
    }
    return false;
}

}  // namespace

VIDEOCLIP::VIDEOCLIP() {
    InitializeCriticalSection(&lock);
}

VIDEOCLIP::~VIDEOCLIP() {
    delete pPanCrop;
    DeleteCriticalSection(&lock);
}

// The lock is left out because a critical section must not be copied, and neither side is locked
// here. bRelease is atomic, so its value is loaded and stored explicitly.
VIDEOCLIP& VIDEOCLIP::operator=(const VIDEOCLIP& other) {
    if (this == &other) return *this;
    pSource = other.pSource;
    pBeginFrame = other.pBeginFrame;
    pEndFrame = other.pEndFrame;
    bIsVideo = other.bIsVideo;
    bRelease = other.bRelease.load();
    dwVolume = other.dwVolume;
    dwFrameDuration = other.dwFrameDuration;
    pPanCrop = other.pPanCrop;
    return *this;
}

void VIDEOCLIP::Lock() {
    EnterCriticalSection(&lock);
}
void VIDEOCLIP::UnLock() {
    LeaveCriticalSection(&lock);
}

// The order matters: Initial nulls the surfaces and pTimeLine, so it runs before both are set, and
// CreatePrimarySurface needs hWnd. A failure to make the surfaces is not reported; DrawToScreen
// then finds no primary and draws nothing.
CSlideShow::CSlideShow(HWND window, CSLWTimeLine* timeLine, int maxWidth, int maxHeight,
                       SlideShowNotifyProc notify, HWND notifyWindow, bool option) {
    nMaxHeight = maxHeight;
    nMaxWidth = maxWidth;
    bSoundValid = true;
    pSaveNotifyProc = nullptr;
    bOption = option;
    Initial();
    bTimeLineByCaller = true;
    pNotifyProc = notify;
    hWnd = window;
    hNotifyWnd = notifyWindow;
    CreatePrimarySurface();
    pTimeLine = timeLine;
    hAlphaMask = nullptr;
    bSoundValid = CheckSoundCardValidity();
    PreProcessTimeLine();
}

CSlideShow::CSlideShow(HWND window, const char16_t* projectPath, int maxWidth, int maxHeight,
                       SlideShowNotifyProc notify, HWND notifyWindow, bool option) {
    nMaxHeight = maxHeight;
    nMaxWidth = maxWidth;
    bSoundValid = true;
    pSaveNotifyProc = nullptr;
    bOption = option;
    Initial();
    // This player made the time line itself, so Destroy deletes it; one handed in by the caller is
    // left to the caller.
    bTimeLineByCaller = false;
    pNotifyProc = notify;
    hWnd = window;
    hNotifyWnd = notifyWindow;
    hAlphaMask = nullptr;
    CreatePrimarySurface();
    pTimeLine = new (std::nothrow) CSLWTimeLine();
    // Without a time line the player still exists, but Play finds none and returns false.
    if (pTimeLine == nullptr) return;
    if (projectPath != nullptr) pTimeLine->LoadFromXML(projectPath);  // a file that does not load: empty
    bSoundValid = CheckSoundCardValidity();
    PreProcessTimeLine();
}

// Stop comes first because the workers use the records, time line and effects that Destroy frees.
// The screen surfaces go last, after the clip and frame surfaces, since DestroyPrimarySurface may
// shut down the library they came from.
CSlideShow::~CSlideShow() {
    Stop();
    if (hAlphaMask != nullptr) {
        GlobalFree(hAlphaMask);
        hAlphaMask = nullptr;
    }
    Destroy();
    DestroyPrimarySurface();
}

void CSlideShow::Initial() {
    pSlidingThread = nullptr;
    pGarbageBox = nullptr;
    pClipThread = nullptr;
    pSaveThread = nullptr;
    pVersionHelper = nullptr;
    pTimeLine = nullptr;
    dwTotalLength = dwVideoLength = dwAudioLength = 0;
    dwPlayTime = 0;
    nAudioLoop = nVideoLoop = 0;
    pDirectDraw = nullptr;
    pPrimary = pBackBuffer = pLastFrame = nullptr;
    pClipper = nullptr;
    nClipCount = 0;
    nFirstClip = -1;
    nSecondClip = -1;
    pClips = nullptr;
    nAudioEntries = 0;
    pAudioEntries = nullptr;
    for (EffectSlot& slot : aEffectSlots) slot = {};
    // Paired with CoUninitialize at the end of Destroy.
    platform::com::CoInitialize(nullptr);
    // The address of a function in this library yields the module that contains this code, which
    // need not be the executable's.
    BindTitleLibraries(
        platform::win32::moduleFromAddress(reinterpret_cast<const void*>(&BindTitleLibraries)));
    bTitleBound = true;
}

void CSlideShow::Destroy() {
    // Clips and audio are freed before the time line, because the audio entries point at its
    // clips, and before COM is closed, because the streams are COM objects.
    FreeVideoLink(true);
    FreeAudioLink(true);
    if (!bTimeLineByCaller) delete pTimeLine;
    pTimeLine = nullptr;
    FreeEffectObject();
    pNotifyProc = nullptr;
    delete pGarbageBox;
    pGarbageBox = nullptr;
    delete pVersionHelper;
    pVersionHelper = nullptr;
    if (pLastFrame != nullptr) pLastFrame->Release();
    pLastFrame = nullptr;
    if (bTitleBound) UnbindTitleLibraries();
    bTitleBound = false;
    platform::com::CoUninitialize();
}

// Runs once per constructor, after pTimeLine is set. A line without a video track leaves the
// player with no records, garbage box or caption helper, which is why other methods test these for
// null.
void CSlideShow::PreProcessTimeLine() {
    if (pTimeLine == nullptr || pTimeLine->GetVideoTrackCount() == 0) return;
    clBack = pTimeLine->GetHeader().GetbkColor() & 0x00FFFFFF;
    CSLWTLVideoTrack* track = VideoTrack0();
    nClipCount = static_cast<int>(track->GetClipCount());
    if (nClipCount > 0) {
        pClips = new (std::nothrow) VIDEOCLIP[static_cast<size_t>(nClipCount)];
        // With the count at 0, loops over the records do nothing instead of following a null
        // pointer.
        if (pClips == nullptr) nClipCount = 0;
    }
    for (int i = 0; i < nClipCount; ++i) {
        CSLWTLVideoClip* clip = track->GetClips(i);
        VIDEOCLIP& record = pClips[i];
        record.pSource = nullptr;
        record.pBeginFrame = record.pEndFrame = nullptr;
        record.bRelease = false;
        // bIsVideo later decides how FreeVideoLink frees pSource, so it must keep matching what is
        // stored there. A missing clip counts as a picture with volume 0.
        record.bIsVideo = clip != nullptr && hasVideoExtension(clip->GetszVideoFile());
        record.dwVolume = clip != nullptr ? clip->GetwVolume() : 0;
    }
    CSLWTLHeader& header = pTimeLine->GetHeader();
    if (header.GetbRandomTransitionEnabled() && header.GetbTransitionEnabled())
        pTimeLine->GenerateRandomTransitions(0);
    delete pGarbageBox;
    pGarbageBox = new (std::nothrow) CClipGarbageBox(this, nClipCount);
    delete pVersionHelper;
    pVersionHelper = new (std::nothrow) CVersionHelper(this);
}

// With all false only the media goes and the records stay for the next Play; with true the array
// goes as well. Each record is locked while it is emptied, so a thread holding that lock finishes
// with the media first.
void CSlideShow::FreeVideoLink(bool all) {
    if (nClipCount == 0 || pClips == nullptr) return;
    for (int i = 0; i < nClipCount; ++i) {
        VIDEOCLIP& record = pClips[i];
        record.Lock();
        if (record.pSource != nullptr) {
            // pSource is an untyped pointer: a video's source is deleted, while a picture is a
            // surface that gives up one reference.
            if (record.bIsVideo) {
                delete static_cast<CStreamSource*>(record.pSource);
            } else {
                static_cast<IDirectDrawSurface*>(record.pSource)->Release();
            }
            record.pSource = nullptr;
        }
        slidora::ReleaseSurface(&record.pBeginFrame);
        record.pBeginFrame = nullptr;
        slidora::ReleaseSurface(&record.pEndFrame);
        record.pEndFrame = nullptr;
        record.UnLock();
    }
    nFirstClip = -1;
    nSecondClip = -1;
    if (all) {
        delete[] pClips;
        pClips = nullptr;
        nClipCount = 0;
    }
}

// The slots are emptied but stay usable, so this serves both the start of a playback and the final
// clean-up.
void CSlideShow::FreeEffectObject() {
    for (EffectSlot& slot : aEffectSlots) {
        // A slot whose instance could not be made may still hold the output of an earlier one.
        delete slot.pInstance;
        slot.pInstance = nullptr;
        slot.pEffectClip = nullptr;
        if (slot.pOutput != nullptr) {
            slot.pOutput->Release();
            slot.pOutput = nullptr;
        }
    }
}

template <class Worker>
void CSlideShow::EndWorker(Worker*& worker) {
    if (worker == nullptr) return;
    if (worker->GetState() == 0) worker->Stop();
    delete worker;
    worker = nullptr;
}
// The export's own file ends its thread through this one too.
template void CSlideShow::EndWorker<CSaveThread>(CSaveThread*&);

// Leaves pSlidingThread alone, unlike Stop, which ends that thread first and then comes here. In
// that case pClipThread is already null and EndWorker does nothing.
bool CSlideShow::StopFromSlidingThread() {
    if (nClipCount > 0) {
        if (nFirstClip >= 0) StopVideoClip(nFirstClip);
        if (nSecondClip >= 0) StopVideoClip(nSecondClip);
    }
    EndWorker(pClipThread);
    PauseAudios(true);
    return true;
}

// Ends an export and any running playback, resets the position, statistics and effects, then finds
// the first clip and starts the clip thread followed by the sliding thread. A failed start of
// either puts the state back to stopped.
bool CSlideShow::Play(DWORD start) {
    EndWorker(pSaveThread);
    if (pTimeLine == nullptr || pTimeLine->GetVideoTrackCount() == 0) return false;
    // The host stops a playback before it plays again; a running one is stopped here.
    if (pSlidingThread != nullptr || pClipThread != nullptr || nState != SlideShowStopped) Stop();
    FreeAudioLink(true);
    FreeEffectObject();
    nFirstClip = -1;
    nSecondClip = -1;
    nLocateMode = 0;
    dwPlayTime = 0;
    nAudioLoop = 0;
    {
        // The block keeps statsLock only for the reset, so GetPlaybackStats is not held up by the
        // rest of the start.
        std::lock_guard hold(statsLock);
        stats = PlaybackStats{};
    }
    if (pGarbageBox != nullptr) {
        delete pGarbageBox;
        // Each playback starts with an empty box, so clips taken off the line earlier are looked
        // for again.
        pGarbageBox = new (std::nothrow) CClipGarbageBox(this, nClipCount);
        if (pGarbageBox == nullptr) return false;
    }
    dwVideoLength = 0;
    dwAudioLength = 0;
    if (GetDurationOfLine() == 0) return false;
    GetPlaySize();
    GetScreenBitsPixel();
    // A start past the end counts as success, but nothing plays: no worker exists and the state
    // stays stopped. A start equal to the total length goes on.
    if (start > dwTotalLength) return true;
    dwPlayTime = start;
    // When the video repeats, the start is folded into one pass: 130,000 ms on a line of 60,000 ms
    // looks up clips at 10,000 ms. dwPlayTime keeps the unfolded value.
    const DWORD videoTime =
        pTimeLine->GetHeader().GetbWinded() && dwVideoLength != 0 ? start % dwVideoLength : start;
    LocateVideos(videoTime);
    if (nFirstClip < 0) return false;
    // Set before the workers start, so they find a playing state from their first look.
    nState = SlideShowPlaying;
    pClipThread = new (std::nothrow) CClipThread();
    if (pClipThread == nullptr || !pClipThread->Start(this, GetLibraryReadFileProc())) {
        delete pClipThread;
        pClipThread = nullptr;
        nState = SlideShowStopped;
        return false;
    }
    LocateVideos(videoTime);
    pSlidingThread = new (std::nothrow) CSlidingThread();
    if (pSlidingThread == nullptr || !pSlidingThread->Start(this)) {
        delete pSlidingThread;
        pSlidingThread = nullptr;
        // The clip thread is already running here, so it has to be stopped as well as deleted.
        EndWorker(pClipThread);
        nState = SlideShowStopped;
        return false;
    }
    return true;
}

bool CSlideShow::Prev() {
    if (nState == SlideShowStopped || pSlidingThread == nullptr) return false;
    return pSlidingThread->RequestPrevious();
}

// The move is only requested; the sliding thread carries it out. A paused player accepts it too,
// since only the stopped state is refused.
bool CSlideShow::Next() {
    if (nState == SlideShowStopped || pSlidingThread == nullptr) return false;
    return pSlidingThread->RequestNext();
}

bool CSlideShow::SeekTo(int percent) {
    if (percent < 0 || percent > 100) return false;
    if (nState == SlideShowStopped || pSlidingThread == nullptr) return false;
    return pSlidingThread->RequestSeek(percent);
}

PlaybackStats CSlideShow::GetPlaybackStats() const {
    // The copy is made before the lock is released, so the counters and the composeMs list belong
    // to the same moment.
    std::lock_guard hold(statsLock);
    return stats;
}

// Changes only nState, and the threads that read it act on the change. The state is read once, so
// each test sees the same value. Asking for the current state succeeds, while a stopped player
// cannot be paused or resumed.
bool CSlideShow::Pause(bool pause) {
    const tag_SlideShowState state = nState;
    if (state == SlideShowStopped) return false;
    if (pause && state == SlideShowPaused) return true;
    if (!pause && state == SlideShowPlaying) return true;
    nState = pause ? SlideShowPaused : SlideShowPlaying;
    return true;
}

// The threads end before the media is freed, because they may still be using the clips and
// streams. The records remain, so Play can follow. On a player already stopped the workers are
// null and the call still returns true.
bool CSlideShow::Stop() {
    EndWorker(pSaveThread);
    EndWorker(pSlidingThread);
    EndWorker(pClipThread);
    StopFromSlidingThread();
    nState = SlideShowStopped;
    FreeVideoLink(false);
    FreeAudioLink(false);
    return true;
}

DWORD CSlideShow::GetMovieSize(int, int) {
    CSLWTLVideoTrack* track = VideoTrack0();
    if (track == nullptr || track->GetClipCount() == 0) return 0;
    CSLWTLVideoClip* last = track->GetClips(static_cast<int>(track->GetClipCount()) - 1);
    if (last == nullptr) return 0;
    // The first factor is widened to 64 bits because the product outgrows 32 bits within seconds
    // of film. An end time of 60,000 ms gives 60,000 x 3 x 1,048,576 / 16,000 = 11,796,480 bytes.
    // Type and mode do not enter into it.
    const uint64_t bytes = static_cast<uint64_t>(last->GetdwEndTime()) * 3u * (1u << 20) / 16000u;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);  // saturates past 4 GiB
}

bool CSlideShow::IsFileExist(const char16_t* path) {
    // A path of fewer than two characters is refused without asking the system.
    if (path == nullptr || path[0] == 0 || path[1] == 0) return false;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // Existing means that the file can be opened for reading now: one that is present but refuses
    // access counts as missing. Directories were sorted out above.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace SLIDESHOW
