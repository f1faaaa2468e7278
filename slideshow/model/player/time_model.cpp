// CSlideShow's time model: line lengths, the garbage box of missing clips, the video clip lookup, the
// start and stop of a clip's media and the effect lookups.
#include <mutex>
#include <new>

#include "medialib/stream_source.h"
#include "platform/win32/time.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/effect_clip.h"
#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/slide_show.h"

using namespace platform::win32;

namespace SLIDESHOW {

// Maps playing time onto the clips of the first video track and starts or stops their media.
// GetVideos drives the rest: it finds the one or two clips showing, boxes a clip whose file is
// gone, stops clips that left and has InitVideoClip position new ones. A boxed clip stays in the
// model and its neighbours keep their start times, so the box records the length removed and
// lookups add that shift to the playing time. Media sources are shared with the clip thread under
// each record's lock. GetDurationOfLine must fill the lengths first, as GetVideos returns 0 while
// the video length is zero.
CClipGarbageBox::CClipGarbageBox(CSlideShow* owner, int clipCount) : pOwner(owner) {
    if (clipCount > 0) {
        pEntries = new (std::nothrow) Entry[static_cast<size_t>(clipCount)];
        if (pEntries != nullptr) nCapacity = clipCount;
    }
}

CClipGarbageBox::~CClipGarbageBox() {
    delete[] pEntries;
}

bool CClipGarbageBox::AddClip(int clip) {
    // The clock and the clip thread both box clips.
    std::lock_guard guard(mutex);
    // A negative index names no clip.
    if (clip < 0 || clip > nCapacity - 1) return false;
    // Boxing a clip twice must not shorten the line twice. Since entries are unique and indices
    // stay below nCapacity, nCount cannot pass the end of the array and the append below needs no
    // check.
    for (int i = 0; i < nCount; ++i) {
        if (pEntries[i].nClip == clip) return true;
    }
    CSLWTLVideoClip* record = pOwner->Clip(clip);
    if (record == nullptr) return false;
    DWORD removed = record->GetdwEndTime() - record->GetdwStartTime();
    // A transition's times count from its clip's start, and the next clip overlaps it. Only the
    // part before the transition is therefore lost: a 5000 ms clip whose transition starts at 4000
    // takes 4000 off the line, not 5000.
    if (CSLWTLEffectClip* transition = record->GetpTransition()) removed = transition->GetdwStartTime();
    pEntries[nCount++] = {clip, removed};
    pOwner->dwVideoLength -= removed;
    // The total depends on the video length, so it is worked out again after the subtraction.
    // Neither Clip nor TotalFromLengths takes the box's lock, which is still held here.
    pOwner->dwTotalLength = pOwner->TotalFromLengths();
    return true;
}

bool CClipGarbageBox::HasClip(int clip) const {
    std::lock_guard guard(mutex);
    for (int i = 0; i < nCount; ++i) {
        if (pEntries[i].nClip == clip) return true;
    }
    return false;
}

// The sum includes the clip itself and does not depend on the order of boxing. With clips 0 (4000
// ms) and 3 (2000 ms) boxed, clip 2 gets 4000 and clip 3 gets 6000.
DWORD CClipGarbageBox::GetShiftUpTo(int clip) const {
    std::lock_guard guard(mutex);
    DWORD shift = 0;
    for (int i = 0; i < nCount; ++i) {
        if (pEntries[i].nClip <= clip) shift += pEntries[i].dwLength;
    }
    return shift;
}

// Picks the boxed clips by their start in the model instead of by index. The comparison is strict:
// a clip starting exactly at the given time adds nothing.
DWORD CClipGarbageBox::GetShiftBefore(DWORD time) const {
    std::lock_guard guard(mutex);
    DWORD shift = 0;
    for (int i = 0; i < nCount; ++i) {
        CSLWTLVideoClip* record = pOwner->Clip(pEntries[i].nClip);
        if (record != nullptr && record->GetdwStartTime() < time) shift += pEntries[i].dwLength;
    }
    return shift;
}

CSLWTLVideoTrack* CSlideShow::VideoTrack0() {
    return pTimeLine != nullptr ? pTimeLine->GetVideoTracks(0) : nullptr;
}

CSLWTLVideoClip* CSlideShow::Clip(int index) {
    if (index < 0) return nullptr;
    CSLWTLVideoTrack* track = VideoTrack0();
    return track != nullptr ? track->GetClips(index) : nullptr;
}

// Audio can stretch the show only when the line does not wind and the end frame is kept. Video of
// 10000 ms with audio of 12000 ms then gives 12000, otherwise 10000. The caller must have a
// timeline, as there is no null test here.
DWORD CSlideShow::TotalFromLengths() {
    CSLWTLHeader& header = pTimeLine->GetHeader();
    if (!header.GetbWinded() && header.GetbEndFrameKept())
        return dwVideoLength > dwAudioLength ? dwVideoLength.load() : dwAudioLength;
    return dwVideoLength;
}

// Measures the line from the model alone, without asking the garbage box, so lengths that AddClip
// took off are counted again after a call. Only the last item of each list is read, which relies
// on the lists being in time order.
DWORD CSlideShow::GetDurationOfLine() {
    if (pTimeLine == nullptr) return 0;
    dwVideoLength = 0;
    for (DWORD i = 0; i < pTimeLine->GetVideoTrackCount(); ++i) {
        CSLWTLVideoTrack* track = pTimeLine->GetVideoTracks(static_cast<int>(i));
        if (track == nullptr) continue;
        if (track->GetFilterCount() > 0)
            dwVideoLength = track->GetFilters(static_cast<int>(track->GetFilterCount()) - 1)->GetdwEndTime();
        if (track->GetTitleCount() > 0) {
            const DWORD end = track->GetTitles(static_cast<int>(track->GetTitleCount()) - 1)->GetdwEndTime();
            if (end > dwVideoLength) dwVideoLength = end;
        }
        if (track->GetClipCount() > 0) {
            const DWORD end = track->GetClips(static_cast<int>(track->GetClipCount()) - 1)->GetdwEndTime();
            if (end > dwVideoLength) dwVideoLength = end;
        }
    }
    dwAudioLength = 0;
    for (DWORD i = 0; i < pTimeLine->GetAudioTrackCount(); ++i) {
        CSLWTLAudioTrack* track = pTimeLine->GetAudioTracks(static_cast<int>(i));
        if (track == nullptr || track->GetClipCount() == 0) continue;
        const DWORD end = track->GetClips(static_cast<int>(track->GetClipCount()) - 1)->GetdwEndTime();
        if (end > dwAudioLength) dwAudioLength = end;
    }
    dwTotalLength = TotalFromLengths();
    return dwTotalLength;
}

// Always leaves a terminated string when capacity is not zero: empty for an unknown clip, cut
// short when the path does not fit.
void CSlideShow::GetClipPath(int clip, char16_t* path, size_t capacity) {
    if (capacity == 0) return;
    path[0] = 0;
    CSLWTLVideoClip* record = Clip(clip);
    if (record == nullptr) return;
    size_t n = 0;
    auto append = [&](const char16_t* text) {
        // Stops one unit early to keep room for the terminator, and treats a null text as empty.
        for (; text != nullptr && *text && n + 1 < capacity; ++text) path[n++] = *text;
    };
    if (pTimeLine->GetHeader().GetbClipRootPathEnabled()) {
        append(VideoTrack0()->GetszRootPath());
        // Adds the separator only when the root does not already end in one, so both forms of root
        // give the same path.
        if (n == 0 || path[n - 1] != u'\\') append(u"\\");
    }
    append(record->GetszVideoFile());
    path[n] = 0;
}

// Returns the number of clips showing, lowered by one when the first cannot be started, or -1 when
// the only match had to be boxed. Two clips show together while they overlap.
int CSlideShow::GetVideos(DWORD t) {
    const int oldFirst = nFirstClip;
    const int oldSecond = nSecondClip;
    int result = 0;
    int first = -1;
    int second = -1;
    // Starts at the previous first clip, so time running forwards does not rescan earlier clips. A
    // jump backwards has to come through LocateVideos, which resets the index to -1.
    for (int i = oldFirst < 0 ? 0 : oldFirst; i < nClipCount; ++i) {
        if (pGarbageBox != nullptr && pGarbageBox->HasClip(i)) continue;
        CSLWTLVideoClip* clip = Clip(i);
        if (clip == nullptr) continue;
        // Moves the playing time into model time for this clip. With clip 0 (0 to 4000) boxed, t =
        // 500 becomes 4500 and falls into clip 1 (4000 to 9000).
        const DWORD x = t + (pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(i) : 0);
        if (x < clip->GetdwStartTime() || x >= clip->GetdwEndTime()) continue;
        char16_t path[2 * kPathLength];
        GetClipPath(i, path, std::size(path));
        if (!IsFileExist(path) && !clip->GetbIsBlankFrame()) {
            // Boxing takes effect within this same scan: the following clips get the larger shift,
            // so the next one can take the missing clip's place at once and replace the -1.
            if (pGarbageBox != nullptr) pGarbageBox->AddClip(i);
            result = -1;
            continue;
        }
        if (first < 0) {
            first = i;
            result = 1;
        } else {
            second = i;
            result = 2;
            break;
        }
    }
    // A clip showing again keeps its media: a release it was marked for is called off.
    for (int active : {first, second}) {
        if (active < 0 || pClips == nullptr || !pClips[active].bRelease) continue;
        pClips[active].Lock();
        pClips[active].bRelease = false;
        pClips[active].UnLock();
    }
    // A clip that moves from second to first is still showing and must not be stopped.
    if (oldFirst >= 0 && oldFirst != first && oldFirst != second) StopVideoClip(oldFirst);
    nFirstClip = first;
    // The new index is stored before the wake, so the woken thread can already read it.
    if (first != oldFirst && pClipThread != nullptr && pClipThread->GetState() == 0) pClipThread->Wake();
    if (oldSecond >= 0 && oldSecond != first && oldSecond != second) StopVideoClip(oldSecond);
    nSecondClip = second;

    // Boxing can bring the video length down to zero, and the division below must not see that.
    if (dwVideoLength == 0) return 0;
    const DWORD playTime = dwPlayTime;
    const int loops = static_cast<int>(playTime / dwVideoLength);
    if (first >= 0) {
        // A clip that was already the second one is running and must not be positioned again when
        // it becomes the first.
        const bool isNew = first != oldFirst && first != oldSecond;
        // A video that stays first across a wrap has to go back to its start. With a length of
        // 10000, play time moving from 9990 to 10010 raises the loop count from 0 to 1; a play
        // time that went backwards counts as well.
        const bool restart =
            first == oldFirst && pClips[first].bIsVideo && (playTime < dwLastPlayTime || nVideoLoop < loops);
        if ((isNew || restart) && !InitVideoClip(first, t) && pClipThread != nullptr) {
            --result;
            // Forgetting the clip makes it new again for the next call, which then retries the
            // start.
            nFirstClip = -1;
        }
    }
    if (second >= 0 && second != oldSecond) InitVideoClip(second, t);
    nVideoLoop = loops;
    dwLastPlayTime = playTime;
    return result;
}

// Jumps to a time. The old clips are dropped from the indices before GetVideos runs, so it cannot
// stop them itself; what has to be stopped is chosen here from the locate mode.
int CSlideShow::LocateVideos(DWORD t) {
    const int mode = nLocateMode;
    const int first = nFirstClip;
    if (mode == 1 && first >= 0) StopVideoClip(first);
    if (mode == -1 && pClips != nullptr) {
        // The third clip with a loaded source from the first clip upwards, then from the start.
        int found = 0;
        int third = -1;
        const int from = first < 0 ? 0 : first;
        // Read under each record's lock: the clip thread fills and releases the sources.
        auto loaded = [this](int i) {
            pClips[i].Lock();
            const bool has = pClips[i].pSource != nullptr;
            pClips[i].UnLock();
            return has;
        };
        // With the first clip at 4 and sources loaded in 0, 1, 4 and 5, the count runs 4, 5, then
        // wraps to 0, which is stopped. With fewer than three loaded nothing is.
        for (int i = from; i < nClipCount && third < 0; ++i) {
            if (loaded(i) && ++found == 3) third = i;
        }
        for (int i = 0; i < from && third < 0; ++i) {
            if (loaded(i) && ++found == 3) third = i;
        }
        if (third >= 0) StopVideoClip(third);
    }
    // Resetting both makes GetVideos scan from clip 0 and treat whatever it finds as new, so its
    // media is positioned for the new time.
    nFirstClip = -1;
    nSecondClip = -1;
    return GetVideos(t);
}

// Waits for the clip's source to be loaded, then positions a video at time t; a picture only needs
// its source to exist. The wait blocks the caller and ends with false when the clip is boxed or
// either thread is missing or not in state 0.
bool CSlideShow::InitVideoClip(int clip, DWORD t) {
    if (clip < 0 || clip >= nClipCount || pClips == nullptr) return false;
    VIDEOCLIP& record = pClips[clip];
    CSLWTLVideoClip* model = Clip(clip);
    if (model == nullptr) return false;
    bool ok = true;
    for (;;) {
        bool last = false;
        record.Lock();
        // A winding line repeats, so the time is folded into one round: t = 12500 on a 10000 ms
        // line gives 2500.
        const DWORD local = pTimeLine->GetHeader().GetbWinded() && dwVideoLength != 0 ? t % dwVideoLength : t;
        if ((pGarbageBox != nullptr && pGarbageBox->HasClip(clip)) || pClipThread == nullptr ||
            pSlidingThread == nullptr || pClipThread->GetState() != 0 || pSlidingThread->GetState() != 0) {
            last = true;
            ok = false;
        }
        if (record.bIsVideo && record.pSource != nullptr) {
            auto* source = static_cast<CStreamSource*>(record.pSource);
            DrawBlackScreen();
            if (slidora::IsWindowsMediaFile(source->szFile)) {
                const DWORD before = timeGetTime();
                source->Open(0x41, nullptr);
                source->SetState(1);
                // Reopening takes real time, which is taken off the play time so that the show
                // does not run ahead of the clip. The first clip is exempt.
                if (clip != 0) dwPlayTime -= timeGetTime() - before;
            }
            source->SetVolume(static_cast<int>(record.dwVolume), 50);
            source->Seek(0);
            const DWORD shift = pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0;
            // Position inside the file: with a shift of 0, local time 4500, a clip starting at
            // 4000 and a start position of 1000, it is 1500 ms.
            const DWORD position = shift + local + model->GetdwStartPos() - model->GetdwStartTime();
            source->Seek(static_cast<LONGLONG>(position) * kTimeUnitsPerMs);
            source->UpdateFrame(0);
            source->SetState(nState == SlideShowPlaying ? 0 : 1);
            last = true;
        } else if (!record.bIsVideo && record.pSource != nullptr) {
            last = true;
        }
        // The lock is let go before sleeping, otherwise the clip thread could never fill the
        // source this loop waits for.
        record.UnLock();
        if (last) break;
        Sleep(5);
    }
    return ok;
}

// Stops a video at once but only marks the media for release; GetVideos can still call that off.
void CSlideShow::StopVideoClip(int clip) {
    if (clip < 0 || clip >= nClipCount || pClips == nullptr) return;
    VIDEOCLIP& record = pClips[clip];
    record.Lock();
    if (record.pSource != nullptr) {
        if (record.bIsVideo) static_cast<CStreamSource*>(record.pSource)->SetState(1);
        const int boxed = pGarbageBox != nullptr ? pGarbageBox->GetCount() : 0;
        // Media is given up only when more than three clips remain unboxed. Five clips with two
        // boxed leave three, so all of them stay loaded.
        if (nClipCount - boxed > 3) record.bRelease = true;
    }
    record.UnLock();
}

// Turns a playing time into a position in the clip's own media, the same sum InitVideoClip seeks
// to but without folding a winding line. An unknown clip gives the time back unchanged.
DWORD CSlideShow::GetTimeOfClip(DWORD t, int clip) {
    CSLWTLVideoClip* model = Clip(clip);
    if (model == nullptr) return t;
    const DWORD shift = pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0;
    return t + shift + model->GetdwStartPos() - model->GetdwStartTime();
}

namespace {

// The end is excluded, so two effects that touch never both match, and an effect with equal start
// and end matches nothing.
bool within(DWORD x, DWORD start, DWORD end) {
    return start <= x && x < end;
}

}  // namespace

// Effect times count from the clip's start: a transition from 3000 to 4000 on a clip starting at
// 4000 covers model time 7000 up to 8000.
bool CSlideShow::HasClipTransition(DWORD t, int clip) {
    CSLWTLVideoClip* model = Clip(clip);
    CSLWTLEffectClip* effect = model != nullptr ? model->GetpTransition() : nullptr;
    if (effect == nullptr) return false;
    const DWORD x = t + (pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0);
    return within(x, model->GetdwStartTime() + effect->GetdwStartTime(),
                  model->GetdwStartTime() + effect->GetdwEndTime());
}

bool CSlideShow::HasClipPanCrop(DWORD t, int clip) {
    CSLWTLVideoClip* model = Clip(clip);
    CSLWTLEffectClip* effect = model != nullptr ? model->GetpPanCrop() : nullptr;
    if (effect == nullptr) return false;
    const DWORD x = t + (pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0);
    return within(x, model->GetdwStartTime() + effect->GetdwStartTime(),
                  model->GetdwStartTime() + effect->GetdwEndTime());
}

bool CSlideShow::HasClipFilter(DWORD t, int clip) {
    CSLWTLVideoClip* model = Clip(clip);
    CSLWTLEffectClip* effect = model != nullptr ? model->GetpFilter() : nullptr;
    if (effect == nullptr) return false;
    return within(t, model->GetdwStartTime() + effect->GetdwStartTime(),
                  model->GetdwStartTime() + effect->GetdwEndTime());
}

// Track effects are timed on the line itself, so no clip start is added. Only the first transition
// of the track is looked at.
bool CSlideShow::HasTrackTransition(DWORD t) {
    CSLWTLVideoTrack* track = VideoTrack0();
    CSLWTLEffectClip* effect = track != nullptr ? track->GetTransitions(0) : nullptr;
    return effect != nullptr && within(t, effect->GetdwStartTime(), effect->GetdwEndTime());
}

// Gives the index of the filter, so 0 is a hit and -1 means none. Where filters overlap, the
// lowest index wins.
int CSlideShow::HasTrackFilter(DWORD t) {
    CSLWTLVideoTrack* track = VideoTrack0();
    if (track == nullptr) return -1;
    for (int i = 0; i < static_cast<int>(track->GetFilterCount()); ++i) {
        CSLWTLEffectClip* effect = track->GetFilters(i);
        if (effect != nullptr && within(t, effect->GetdwStartTime(), effect->GetdwEndTime())) return i;
    }
    return -1;
}

int CSlideShow::HasTrackPanCrop(DWORD t) {
    CSLWTLVideoTrack* track = VideoTrack0();
    if (track == nullptr) return -1;
    for (int i = 0; i < static_cast<int>(track->GetPanCropCount()); ++i) {
        CSLWTLEffectClip* effect = track->GetPanCrops(i);
        if (effect != nullptr && within(t, effect->GetdwStartTime(), effect->GetdwEndTime())) return i;
    }
    return -1;
}

}  // namespace SLIDESHOW
