// CClipThread: the preparation round next to the playback clock, video clip sources and the release of
// clips the player no longer shows.
#include "slideshow/model/player/clip_thread.h"

#include <iterator>

#include "medialib/kinetra.h"
#include "medialib/stream_source.h"
#include "platform/com/runtime.h"
#include "platform/win32/handles.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::win32;

namespace SLIDESHOW {

CClipThread::CClipThread() : CThread(true) {
    hStopCopy = StopEventHandle();
    hWorkEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&lock);
}

CClipThread::~CClipThread() {
    // The body reads this object's members: it ends before they go.
    EndThread();
    if (hWorkEvent != nullptr) CloseHandle(hWorkEvent);
    hWorkEvent = nullptr;
    hStopCopy = nullptr;
    DeleteCriticalSection(&lock);
}

bool CClipThread::Start(CSlideShow* player, ReadFileProc reader) {
    if (player == nullptr || player->pClips == nullptr) return false;
    pSlideShow = player;
    pReadFileProc = reader;
    if (!PrepareInitialClips()) return false;
    return Resume();
}

void CClipThread::Wake() {
    EnterCriticalSection(&lock);
    if (hWorkEvent != nullptr) SetEvent(hWorkEvent);
    LeaveCriticalSection(&lock);
}

bool CClipThread::PrepareClip(int index) {
    if (pSlideShow == nullptr || index < 0 || index >= pSlideShow->nClipCount) return true;
    return pSlideShow->pClips[index].bIsVideo ? PrepareVideoClip(index) : LoadPictureClip(index);
}

void CClipThread::ReleaseClip(int index) {
    if (pSlideShow == nullptr || index < 0 || index >= pSlideShow->nClipCount) return;
    if (pSlideShow->pClips[index].bIsVideo) {
        ReleaseVideoClip(index);
    } else {
        ReleasePictureClip(index);
    }
}

bool CClipThread::PrepareInitialClips() {
    auto prepareFrom = [&](int index) {
        if (index < 0) return true;
        for (int i = index; i < pSlideShow->nClipCount; ++i) {
            if (PrepareClip(i)) return true;
        }
        return false;
    };
    const bool first = prepareFrom(pSlideShow->nFirstClip);
    const bool second = prepareFrom(pSlideShow->nSecondClip);
    return first && second;
}

void CClipThread::Run() {
    if (pSlideShow == nullptr) return;
    platform::com::CoInitialize(nullptr);
    while (pSlideShow->nState != SlideShowStopped) {
        // Reset before the first clip is read: a wake that comes during the round ends the next wait.
        EnterCriticalSection(&lock);
        ResetEvent(hWorkEvent);
        LeaveCriticalSection(&lock);
        const uint64_t before = nWork;
        const int first = pSlideShow->nFirstClip;
        nRoundFirst = first;
        if (first >= 0) {
            if (ReleaseRequestedClips()) break;
            if (PrepareAhead(first)) break;
        }
        if (IsStopRequested()) break;
        if (nWork == before) {
            // Nothing was left to do: wait for a wake (the first clip moved) or a stop.
            ++nIdleRounds;
            const HANDLE events[2] = {hWorkEvent, hStopCopy};
            WaitForMultipleObjects(2, events, FALSE, kIdleWaitMs);
        }
    }
    platform::com::CoUninitialize();
}

bool CClipThread::ReleaseRequestedClips() {
    for (int i = 0; i < pSlideShow->nClipCount; ++i) {
        if (pSlideShow->pClips[i].bRelease) ReleaseClip(i);
        if (IsStopRequested()) return true;
    }
    return false;
}

bool CClipThread::PrepareAhead(int from) {
    int prepared = 0;
    // A clip that fails without being boxed (the host's reader threw) would be tried again at once:
    // a round makes at most this many attempts.
    const int attempts = pSlideShow->nClipCount + nLookAhead;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int j = NextClipToPrepare(from);
        if (j < 0) return false;
        if (PrepareClip(j)) {
            ++prepared;
            if (j + 1 < pSlideShow->nClipCount) {
                from = j + 1;
            } else if (pSlideShow->pTimeLine->GetHeader().GetbRepeated()) {
                from = 0;
            } else {
                return false;
            }
        }
        if (IsStopRequested()) return true;
        // A jump moved the first clip elsewhere: the next round starts from there.
        const int first = pSlideShow->nFirstClip;
        if (first >= 0 && first != nRoundFirst) return false;
        if (prepared >= nLookAhead) return false;
    }
    return false;
}

int CClipThread::NextClipToPrepare(int from) {
    const int count = pSlideShow->nClipCount;
    if (count <= 0) return -1;
    const bool repeat = pSlideShow->pTimeLine->GetHeader().GetbRepeated();
    if (from < 0) from = 0;
    if (from >= count) {
        if (!repeat) return -1;
        from = 0;
    }
    CClipGarbageBox* box = pSlideShow->pGarbageBox;
    for (int k = 0; k < count; ++k) {
        int i = from + k;
        if (i >= count) {
            if (!repeat) return -1;
            i -= count;
        }
        if (box == nullptr || !box->HasClip(i)) return i;
    }
    return -1;
}

bool CClipThread::PrepareVideoClip(int index) {
    CSlideShow& p = *pSlideShow;
    if (index < 0 || index >= p.nClipCount) return true;
    VIDEOCLIP& record = p.pClips[index];
    record.Lock();
    if (record.pSource != nullptr) {
        record.UnLock();
        return true;
    }
    char16_t path[2 * kPathLength];
    p.GetClipPath(index, path, std::size(path));
    bool ok = false;
    if (CSlideShow::IsFileExist(path)) {
        CStreamSource* source = KtrCreateObject(path);
        if (source != nullptr && source->Open(0x41, nullptr) == 0) {
            delete source;
            source = nullptr;
        }
        if (source != nullptr) {
            source->SetState(1);
            source->SetVolume(static_cast<int>(record.dwVolume), 50);
            auto* video = dynamic_cast<CVideoSource*>(source);
            const double rate = video != nullptr ? video->dFrameRate : 0.0;
            // A source without a frame rate keeps 0 (the composition then takes 40 ms).
            record.dwFrameDuration =
                rate > 0.0 && 1000.0 / rate < 4294967295.0 ? static_cast<DWORD>(1000.0 / rate) : 0;
            record.pSource = source;
            record.bRelease = false;
            ok = true;
            ++nWork;
        }
    }
    if (!ok && p.pGarbageBox != nullptr) p.pGarbageBox->AddClip(index);
    record.UnLock();
    return ok;
}

bool CClipThread::ReleasePictureClip(int index) {
    CSlideShow& p = *pSlideShow;
    if (index < 0 || index >= p.nClipCount) return false;
    VIDEOCLIP& record = p.pClips[index];
    if (record.pSource == nullptr || !record.bRelease) return false;
    record.Lock();
    // The player may have made the clip active again meanwhile.
    if (record.pSource == nullptr || !record.bRelease) {
        record.UnLock();
        return false;
    }
    delete record.pPanCrop;
    record.pPanCrop = nullptr;
    auto* surface = static_cast<IDirectDrawSurface*>(record.pSource);
    surface->Release();
    record.pSource = nullptr;
    record.bRelease = false;
    if (record.pBeginFrame != nullptr) record.pBeginFrame->Release();
    record.pBeginFrame = nullptr;
    if (record.pEndFrame != nullptr) record.pEndFrame->Release();
    record.pEndFrame = nullptr;
    record.UnLock();
    ++nWork;
    return true;
}

bool CClipThread::ReleaseVideoClip(int index) {
    CSlideShow& p = *pSlideShow;
    if (index < 0 || index >= p.nClipCount) return false;
    VIDEOCLIP& record = p.pClips[index];
    if (record.pSource == nullptr || !record.bRelease) return false;
    // Under the record's lock: a seek may make the clock start this clip again at the same moment.
    record.Lock();
    if (record.pSource == nullptr || !record.bRelease) {
        record.UnLock();
        return false;
    }
    delete static_cast<CStreamSource*>(record.pSource);
    record.pSource = nullptr;
    record.bRelease = false;
    record.UnLock();
    ++nWork;
    return true;
}

}  // namespace SLIDESHOW
