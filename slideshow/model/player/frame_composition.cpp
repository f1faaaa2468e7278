// CSlideShow's frame composition: the active clips' pictures through their filters and pan/crops, the
// transition between them or the track's opening one, the track filter, and the frame to the screen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "medialib/stream_source.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/time.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/resample.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/effect_clip.h"
#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/slide_show.h"

using namespace platform::win32;

namespace SLIDESHOW {

namespace {

// DoTransition compares effect names with this one. For a match, the effect's parameter is a mask
// number that has to be turned into a loaded mask before the effect runs.
constexpr const char16_t* kMaskEffect = u"TSTAlphaArtist";
// Divides a stream's llPosition so that it can be compared with timeline milliseconds: 20000000
// becomes 2000 ms.
constexpr LONGLONG kUnitsPerMs = 10000;

// Folds only the letters A to Z. The loop stops at the end of the shorter name, so the last
// comparison is true only when both names end together.
bool sameNameIgnoringCase(const char16_t* a, const char16_t* b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// Replaces the picture by the slot's output (with a reference of its own).
void takeOutput(IDirectDrawSurface*& picture, IDirectDrawSurface* output) {
    // PlayFrame releases f1 and f2 at its end whether or not a slot replaced them, so the
    // reference has to move along with the pointer.
    if (picture != nullptr) picture->Release();
    picture = output;
    if (picture != nullptr) picture->AddRef();
}

// A copy of the picture at the larger depth, or null.
IDirectDrawSurface* widened(IDirectDrawSurface* picture, DWORD depth) {
    DWORD w = 0, h = 0, d = 0;
    slidora::GetSurfaceInfo(picture, &w, &h, &d);
    if (d != 24) return nullptr;  // only 24-bit pictures are widened
    IDirectDrawSurface* copy =
        slidora::CreateSurfaceWithDirectDraw(slidora::GetEffectDirectDraw(), w, h, depth);
    if (copy == nullptr) return nullptr;
    if (!slidora::ConvertSurfaceFrom24Bit(picture, static_cast<int>(w), static_cast<int>(h), copy)) {
        // The copy is dropped when the conversion fails, so the caller gets either null or a
        // filled surface that it must release.
        copy->Release();
        return nullptr;
    }
    return copy;
}

}  // namespace

// Splits the clock time into a video and an audio time. They differ only when the line is both
// winded and repeated, where each wraps at its own length: with t 23000, video 10000 and audio
// 6000, vt is 3000 and at is 5000. A zero video length leaves vt at t, while a zero audio length
// gives 0.
void CSlideShow::TimesOf(DWORD t, DWORD* vt, DWORD* at) {
    CSLWTLHeader& header = pTimeLine->GetHeader();
    *vt = t;
    *at = t;
    if (header.GetbWinded() && header.GetbRepeated()) {
        *vt = dwVideoLength != 0 ? t % dwVideoLength : t;
        *at = dwAudioLength != 0 ? t % dwAudioLength : 0;
    }
}

// Holds one reference to the frame kept for redrawing. The new frame is referenced before the old
// one is released, and null just lets the old one go.
void CSlideShow::SetLastFrame(IDirectDrawSurface* frame) {
    if (frame == pLastFrame) return;
    if (frame != nullptr) frame->AddRef();
    if (pLastFrame != nullptr) pLastFrame->Release();
    pLastFrame = frame;
}

// Clips prepared ahead of the first active one, up to the clip thread's reach.
void CSlideShow::NoteLookAhead() {
    // The index is read once so that both scans below start from the same clip, even if the player
    // moves on meanwhile.
    const int first = nFirstClip;
    if (first < 0 || pClips == nullptr || pClipThread == nullptr) return;
    const int reach = pClipThread->nLookAhead;
    int ahead = 0;
    for (int i = first + 1; i < nClipCount && ahead < reach; ++i) {
        // A boxed clip will not be prepared, so it is passed over without counting and without
        // ending the run.
        if (pGarbageBox != nullptr && pGarbageBox->HasClip(i)) continue;
        pClips[i].Lock();
        const bool ready = pClips[i].pSource != nullptr;
        pClips[i].UnLock();
        // Only an unbroken run counts: with the next clip ready, the one after it not and the
        // third ready, ahead is 1.
        if (!ready) break;
        ++ahead;
    }
    // Near the end of the line fewer clips remain than the reach.
    int remaining = 0;
    for (int i = first + 1; i < nClipCount; ++i)
        if (pGarbageBox == nullptr || !pGarbageBox->HasClip(i)) ++remaining;
    // A shortfall is measured against what could be ready at all. With a reach of 3 and two usable
    // clips left, both ready, neither branch records anything, so the end of the line does not
    // lower the figure.
    if (ahead < std::min(reach, remaining)) {
        std::lock_guard hold(statsLock);
        // A negative value means nothing was recorded yet, so the first measurement replaces it
        // and later ones only lower it.
        if (stats.leastLookAhead < 0 || ahead < stats.leastLookAhead) stats.leastLookAhead = ahead;
    } else if (remaining >= reach) {
        std::lock_guard hold(statsLock);
        if (stats.leastLookAhead < 0) stats.leastLookAhead = ahead;
    }
}

// One step of the clock at time t: settles the audio and the active clips, composes their pictures
// while their records are locked, and shows the result. Returns a negative value without a time
// line or when the video step reports one, 0 when nothing new was composed, and otherwise the
// video step's result, where 2 means that a second clip takes part.
int CSlideShow::PlayFrame(DWORD t) {
    if (pTimeLine == nullptr) return -1;
    CSLWTLHeader& header = pTimeLine->GetHeader();
    DWORD vt = 0, at = 0;
    TimesOf(t, &vt, &at);
    const bool hasAudio = pTimeLine->GetAudioTrackCount() > 0;
    // While paused with no locate pending, the kept frame is drawn again and nothing is composed.
    // A pending locate skips this branch so that the new position gets drawn.
    if (nState == SlideShowPaused && nLocateMode == 0 && pLastFrame != nullptr) {
        DrawToScreen(pLastFrame, true);
        return GetVideos(vt);
    }
    // Audio that outlasts the video keeps the last picture on screen. With audio 10000, video 8000
    // and t 18500, the remainder 8500 is past the video, and the frame is held as long as the play
    // time is still in audio loop 1.
    if (hasAudio && !header.GetbWinded() && header.GetbEndFrameKept() && dwAudioLength != 0) {
        const bool videoOver = t % dwAudioLength >= dwVideoLength;
        if (videoOver && static_cast<int>(dwPlayTime / dwAudioLength) == nAudioLoop) {
            GetAudios(t);
            if (pLastFrame != nullptr) {
                DrawToScreen(pLastFrame, true);
                Sleep(2);
                return 0;
            }
        }
    }
    int result = 0;
    if (nLocateMode == 0) {
        if (hasAudio) GetAudios(at);
        result = GetVideos(vt);
    } else {
        if (hasAudio) LocateAudios(at);
        result = LocateVideos(vt);
        // Cleared only after both audio and video were located, so one request moves both and the
        // next step plays on normally.
        nLocateMode = 0;
    }
    // A step that draws nothing still takes its pause, so that the clock moves on.
    if (result == 0) {
        Sleep(2);
        // A line with no video length reports 1 instead of 0, so the caller can tell it from a
        // step that merely had nothing to draw.
        return dwVideoLength == 0 ? 1 : 0;
    }
    if (result < 0) return result;

    const auto began = std::chrono::steady_clock::now();
    // Local copies make sure that the records locked below are the ones unlocked at the end, even
    // if the active clips change in between. Unless the result is 2, second is -1 and every use of
    // it is skipped by valid.
    const int first = nFirstClip;
    const int second = result == 2 ? nSecondClip.load() : -1;
    auto valid = [this](int clip) { return clip >= 0 && clip < nClipCount && pClips != nullptr; };
    // Held until the frame is on screen. The clip thread takes the same lock before it releases a
    // source or a begin or end frame, so these pointers stay usable throughout. GetVideoFrame
    // locks the record again on this thread, so the lock must allow nesting.
    if (valid(first)) pClips[first].Lock();
    if (valid(second)) pClips[second].Lock();
    IDirectDrawSurface* f1 = nullptr;
    IDirectDrawSurface* f2 = nullptr;
    bool drawn = false;
    bool notReady = false;
    try {
        GetVideoFrame(first, vt, &f1);
        if (result == 2) GetVideoFrame(second, vt, &f2);
        // A missing picture is only noted for the statistics here; composition goes on with null.
        notReady = (valid(first) && f1 == nullptr) || (valid(second) && f2 == nullptr);
        bool dropped = false;
        // Clip filters (slots 1, 2) and pan/crops (slots 4, 5); a slot without output drops the frame.
        auto step = [&](bool enabled, bool (CSlideShow::*has)(DWORD, int),
                        bool (CSlideShow::*run)(int, int, IDirectDrawSurface*, DWORD, int, bool), int clip,
                        int slot, IDirectDrawSurface*& picture) {
            // After one slot has failed, the remaining steps do nothing. The -1 passed for k
            // selects the clip's own effect rather than one of the track's.
            if (dropped || !enabled || !valid(clip) || !(this->*has)(vt, clip)) return;
            (this->*run)(clip, slot, picture, vt, -1, false);
            if (aEffectSlots[slot].pOutput == nullptr) {
                dropped = true;
                return;
            }
            takeOutput(picture, aEffectSlots[slot].pOutput);
        };
        // Filters run before pan/crops, so a pan/crop works on the already filtered picture. Each
        // clip has slots of its own, so the two clips do not evict each other's effect instance on
        // every frame.
        step(header.GetbFilterEnabled(), &CSlideShow::HasClipFilter, &CSlideShow::DoFilter, first, 1, f1);
        step(header.GetbFilterEnabled(), &CSlideShow::HasClipFilter, &CSlideShow::DoFilter, second, 2, f2);
        step(header.GetbPanCropEnabled(), &CSlideShow::HasClipPanCrop, &CSlideShow::DoPanCrop, first, 4, f1);
        step(header.GetbPanCropEnabled(), &CSlideShow::HasClipPanCrop, &CSlideShow::DoPanCrop, second, 5, f2);
        if (!dropped) {
            auto panCropOf = [this, &valid](int clip) -> CSLWTLEffectClip* {
                if (!valid(clip)) return nullptr;
                // The record's own pan/crop takes precedence over the model's, the same choice
                // that DoPanCrop and FilterFrame make.
                if (pClips[clip].pPanCrop != nullptr) return pClips[clip].pPanCrop;
                CSLWTLVideoClip* model = Clip(clip);
                return model != nullptr ? model->GetpPanCrop() : nullptr;
            };
            IDirectDrawSurface* frame = f1;
            bool transition = false;
            // The track's transition is tested first, so a clip transition at the same time is not
            // drawn. A clip with a pan/crop enters with its prepared begin frame, and f2 stands in
            // when there is none.
            if (header.GetbTransitionEnabled() && HasTrackTransition(vt)) {
                IDirectDrawSurface* b = panCropOf(first) != nullptr ? pClips[first].pBeginFrame : f2;
                if (b == nullptr) b = f2;
                DoTransition(f1, b, vt, -1, true, false);
                frame = aEffectSlots[3].pOutput;
                transition = true;
            } else if (header.GetbTransitionEnabled() && valid(first) && HasClipTransition(vt, first)) {
                // Outside its pan/crop's time a clip is shown by a prepared still: if the first
                // clip's pan/crop ends at 4000 and the clip time is 4200, pEndFrame is used. In
                // the same way the second clip shows pBeginFrame until its own pan/crop has
                // started.
                IDirectDrawSurface* a = f1;
                if (CSLWTLEffectClip* pc = panCropOf(first); pc != nullptr &&
                                                             GetTimeOfClip(vt, first) >= pc->GetdwEndTime() &&
                                                             pClips[first].pEndFrame != nullptr)
                    a = pClips[first].pEndFrame;
                IDirectDrawSurface* b = f2;
                if (CSLWTLEffectClip* pc = panCropOf(second);
                    pc != nullptr && GetTimeOfClip(vt, second) <= pc->GetdwStartTime() &&
                    pClips[second].pBeginFrame != nullptr)
                    b = pClips[second].pBeginFrame;
                DoTransition(a, b, vt, first, false, false);
                frame = aEffectSlots[3].pOutput;
                transition = true;
            }
            if (header.GetbFilterEnabled()) {
                // The track filter comes last and so covers the transition as well. HasTrackFilter
                // gives the index of the filter to run, or a negative value for none.
                const int k = HasTrackFilter(vt);
                if (k >= 0) {
                    DoFilter(-1, 0, frame, vt, k, false);
                    frame = aEffectSlots[0].pOutput;
                }
            }
            bTransitionFrame = transition;
            // Runs once, on the first frame after a transition; the flag carries that fact from
            // one call to the next.
            if (bPrevTransitionFrame && !transition) DrawBlackScreen();
            bPrevTransitionFrame = transition;
            if (valid(first)) {
                VIDEOCLIP& record = pClips[first];
                // A video's pSource is a stream, not a surface, so null is passed and FilterFrame
                // leaves the frame as it is.
                auto* picture = record.bIsVideo ? nullptr : static_cast<IDirectDrawSurface*>(record.pSource);
                FilterFrame(vt, first, picture, record.pBeginFrame, record.pEndFrame, frame);
            }
            // Takes a reference of its own before f1 and f2 are released below, since the frame
            // may be one of them.
            SetLastFrame(frame);
            DrawToScreen(frame, !transition);
            drawn = true;
        }
    } catch (...) {
        drawn = false;  // the frame is dropped
    }
    if (f1 != nullptr) f1->Release();
    if (f2 != nullptr) f2->Release();
    // Reached after an exception too, because the catch above swallows it; otherwise the records
    // would stay locked and the clip thread would block on them.
    if (valid(second)) pClips[second].UnLock();
    if (valid(first)) pClips[first].UnLock();
    {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        std::lock_guard hold(statsLock);
        // The first frame of a playback waits for nothing: its clips are counted from the second on.
        if (notReady && stats.framesComposed + stats.framesDropped > 0) ++stats.framesNotReady;
        ++(drawn ? stats.framesComposed : stats.framesDropped);
        if (drawn) stats.composeMs.push_back(ms);
    }
    // Called once the block above has given up statsLock, because NoteLookAhead takes that lock
    // itself.
    if (stats.framesComposed + stats.framesDropped > 1) NoteLookAhead();
    Sleep(2);
    return result;
}

// Returns true on every path; whether there is a picture shows only in *out, which is null for an
// invalid index or a clip that has no source yet.
bool CSlideShow::GetVideoFrame(int clip, DWORD vt, IDirectDrawSurface** out) {
    *out = nullptr;
    if (clip < 0 || clip >= nClipCount || pClips == nullptr) return true;
    VIDEOCLIP& record = pClips[clip];
    if (!record.bIsVideo) {
        record.Lock();
        auto* picture = static_cast<IDirectDrawSurface*>(record.pSource);
        // The caller releases what it gets, so the record's own reference must not be handed out.
        if (picture != nullptr) picture->AddRef();
        *out = picture;
        record.UnLock();
        return true;
    }
    CSLWTLVideoClip* model = Clip(clip);
    if (model == nullptr) return true;
    const LONGLONG x =
        static_cast<LONGLONG>(vt) + (pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0);
    record.Lock();
    auto* source = static_cast<CStreamSource*>(record.pSource);
    auto* video = dynamic_cast<CVideoSource*>(source);
    if (video != nullptr) {
        // Position in the source, in milliseconds: with x 12000, a start time of 10000 and a start
        // position of 500, the target is 2500. A source standing at 2000 ms then lags by 500.
        const LONGLONG target = x + model->GetdwStartPos() - model->GetdwStartTime();
        const LONGLONG lag = target - source->llPosition / kUnitsPerMs;
        if (nState == SlideShowPaused) {
            video->GetCurSurface(out);
        } else {
            if (source->nMediaType == 11) {
                const LONGLONG d = record.dwFrameDuration != 0 ? record.dwFrameDuration : 40;
                // Catches up by decoding several frames in one step. A lag of 500 with 40 ms
                // frames allows 500 / 40 - 1 = 11 decodes, and a lag under two frames allows none.
                const LONGLONG decodes = lag >= 2 * d ? lag / d - 1 : 0;
                // Limit for a single decode: 32 ms for 40 ms frames, 30 ms for 100 ms frames. One
                // decode slower than this ends the catching up, so that playback is not held up
                // further.
                const double budget = d <= 40 ? 0.8 * static_cast<double>(d) : 0.3 * static_cast<double>(d);
                for (LONGLONG i = 0; i < decodes; ++i) {
                    const DWORD before = timeGetTime();
                    if (source->UpdateFrame(0) != kUpdateReady) break;
                    if (source->llPosition / kUnitsPerMs >= target) break;
                    if (static_cast<double>(timeGetTime() - before) > budget) break;
                }
            } else if (source->UpdateFrame(0) == kUpdateEnd) {
                InitVideoClip(clip, vt);
            }
            // InitVideoClip may have replaced nothing: the record's source stays this one.
            video->GetCurSurface(out);
        }
    }
    record.UnLock();
    return true;
}

// Keeps one mask loaded and returns at once when the same number is asked for again. After a
// failure hAlphaMask is null, so the next call tries to load anew.
bool CSlideShow::LoadAlphaMask(int number) {
    if (hAlphaMask != nullptr && nAlphaMaskNumber == number) return true;
    if (hAlphaMask != nullptr) GlobalFree(hAlphaMask);
    hAlphaMask = nullptr;
    // File names carry three digits, so only 0 to 999 can exist: 7 gives Alpha007.jpg.
    if (number < 0 || number > 999) return false;
    char16_t module[520] = {};
    GetModuleFileNameW(nullptr, module, 520);
    std::u16string folder(module);
    // Cuts the executable's file name off, leaving its folder without the trailing backslash.
    const size_t cut = folder.rfind(u'\\');
    folder.resize(cut == std::u16string::npos ? 0 : cut);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    std::u16string path = folder + u"\\UI\\transition\\AlphaArtist\\Alpha";
    for (const char* c = digits; *c; ++c) path += static_cast<char16_t>(*c);
    path += u".jpg";
    HGLOBAL dib = platform::qwikit::QkOpenFile(path.c_str(), 0, nullptr);
    if (dib == nullptr) return false;
    // Each successful conversion gives a new block and the previous one is freed. If a conversion
    // fails, the mask is used as it was before that step.
    if (HGLOBAL grey = platform::qwikit::QkDibConvertTrueColorToGrayScale(dib)) {
        GlobalFree(dib);
        dib = grey;
    }
    if (HGLOBAL sized = slidora::ResizeDib(dib, nPlayWidth, nPlayHeight)) {
        GlobalFree(dib);
        dib = sized;
    }
    hAlphaMask = dib;
    nAlphaMaskNumber = number;
    return true;
}

// Leaves its result in slot 3's pOutput, which the caller reads. It returns true even when nothing
// was drawn, so the return value does not tell whether the transition ran.
bool CSlideShow::DoTransition(IDirectDrawSurface* from, IDirectDrawSurface* to, DWORD vt, int clip,
                              bool track, bool saving) {
    const DWORD shift = clip >= 0 && pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0;
    SIZE target{};
    IDirectDrawSurface* a = nullptr;
    IDirectDrawSurface* b = nullptr;
    // Without a save thread both pictures are fitted into a common frame: 640x480 and 480x640 give
    // 640x640. A missing picture takes the other's size. With a save thread the play size is used,
    // and only a missing picture is replaced, by a clBack one.
    if (pSaveThread == nullptr) {
        SIZE sa{}, sb{};
        if (from != nullptr) GetDrawSize(from, &sa, saving);
        if (to != nullptr) GetDrawSize(to, &sb, saving);
        if (from == nullptr) sa = sb;
        if (to == nullptr) sb = sa;
        if (from == nullptr && to == nullptr) sa = sb = FrameTarget(saving);
        target = SIZE{std::max(sa.cx, sb.cx), std::max(sa.cy, sb.cy)};
        const int depth = GetFramePixelDepth(from, to);
        a = AdjustFrameSize(-1, target, sa, from, depth);
        b = AdjustFrameSize(-1, target, sb, to, depth);
    } else {
        target = SIZE{nPlayWidth, nPlayHeight};
        const int depth = GetFramePixelDepth(from, to);
        a = from != nullptr ? from : PlacePicture(clBack, target, nullptr, nullptr, depth);
        b = to != nullptr ? to : PlacePicture(clBack, target, nullptr, nullptr, depth);
    }
    // Only surfaces made in this method are released by it; from and to stay the caller's.
    bool ownA = a != nullptr && a != from;
    bool ownB = b != nullptr && b != to;
    auto release = [&] {
        if (ownA) a->Release();
        if (ownB) b->Release();
    };
    if (a == nullptr || b == nullptr || target.cx <= 0 || target.cy <= 0) {
        release();
        return true;
    }
    DWORD depthA = 0, depthB = 0;
    slidora::GetSurfaceBitDepth(a, &depthA);
    slidora::GetSurfaceBitDepth(b, &depthB);
    // Both inputs must have the same depth, so the shallower one is copied to the deeper format.
    // If it cannot be widened, the transition is skipped and the slot's output stays as it was.
    if (depthA != depthB) {
        IDirectDrawSurface*& smaller = depthA < depthB ? a : b;
        bool& ownSmaller = depthA < depthB ? ownA : ownB;
        IDirectDrawSurface* copy = widened(smaller, std::max(depthA, depthB));
        if (copy == nullptr) {
            release();
            return true;
        }
        // The old surface goes only after the copy exists, and the copy is then marked as owned so
        // that release() frees it.
        if (ownSmaller) smaller->Release();
        smaller = copy;
        ownSmaller = true;
    }
    CSLWTLEffectClip* effect = nullptr;
    DWORD elapsed = 0;
    IDirectDrawSurface* in1 = a;
    IDirectDrawSurface* in2 = b;
    if (track) {
        CSLWTLVideoTrack* videoTrack = VideoTrack0();
        effect = videoTrack != nullptr ? videoTrack->GetTransitions(0) : nullptr;
        // Times are unsigned, so vt must not lie before the effect's start or elapsed wraps to a
        // huge value.
        if (effect != nullptr) elapsed = vt - effect->GetdwStartTime();
        in1 = b;
        in2 = a;
    } else if (CSLWTLVideoClip* model = Clip(clip)) {
        effect = model->GetpTransition();
        // The effect's start counts from the clip's start: with no shift, vt 9000, clip start 5000
        // and effect start 3000, elapsed is 1000. The shift makes up for boxed clips.
        if (effect != nullptr) elapsed = shift + vt - model->GetdwStartTime() - effect->GetdwStartTime();
    }
    if (effect == nullptr) {
        release();
        return true;
    }
    EffectSlot& slot = aEffectSlots[3];
    // The instance is kept from frame to frame and rebuilt only when another effect takes the
    // slot.
    if (effect != slot.pEffectClip) {
        delete slot.pInstance;
        slot.pInstance = nullptr;
        slot.pEffectClip = effect;
        slidora::tag_EffectRunDesc desc{};
        desc.rcTarget = RECT{0, 0, target.cx, target.cy};
        desc.crFill = clBack;
        desc.dwTotal = effect->GetdwEndTime() - effect->GetdwStartTime();
        desc.effect = effect->GetEffectDesc();
        bool ready = true;
        // The number has to be read before pParam is redirected. The block it then points to is a
        // member, so the pointer stays valid after this method returns.
        if (sameNameIgnoringCase(desc.effect.szName, kMaskEffect)) {
            const int number =
                desc.effect.pParam != nullptr ? *static_cast<const int32_t*>(desc.effect.pParam) : -1;
            ready = LoadAlphaMask(number);
            alphaMaskBlock.hMask = hAlphaMask;
            desc.effect.pParam = &alphaMaskBlock;
        }
        if (ready) slot.pInstance = new (std::nothrow) slidora::EffectInstance(desc);
    }
    if (slot.pInstance != nullptr && slot.pInstance->m_desc.effect.szName[0] != 0 &&
        slot.pInstance->m_desc.effect.type <= 3)
        slot.pInstance->Apply(in1, in2, &slot.pOutput, elapsed);
    release();
    return true;
}

// With k -1 the clip's own filter runs, otherwise the track's filter number k; PlayFrame passes
// clip -1 and slot 0 for the latter. True only if the effect was applied.
bool CSlideShow::DoFilter(int clip, int slot, IDirectDrawSurface* source, DWORD vt, int k, bool saving) {
    if (slot < 0 || slot >= 6) return false;
    SIZE size{};
    if (source != nullptr) {
        GetDrawSize(source, &size, saving);
    } else {
        size = FrameTarget(saving);
    }
    if (size.cx <= 0 || size.cy <= 0) return false;
    const int depth = GetFramePixelDepth(source, nullptr);
    IDirectDrawSurface* frame = AdjustFrameSize(clip, size, size, source, depth);
    if (frame == nullptr) return false;
    CSLWTLEffectClip* effect = nullptr;
    CSLWTLVideoClip* model = Clip(clip);
    if (k == -1) {
        effect = model != nullptr ? model->GetpFilter() : nullptr;
    } else if (CSLWTLVideoTrack* track = VideoTrack0();
               track != nullptr && k >= 0 && k < static_cast<int>(track->GetFilterCount())) {
        effect = track->GetFilters(k);
    }
    EffectSlot& s = aEffectSlots[slot];
    bool applied = false;
    if (effect != nullptr) {
        if (effect != s.pEffectClip) {
            s.pEffectClip = effect;
            delete s.pInstance;
            slidora::tag_EffectRunDesc desc{};
            desc.rcTarget = RECT{0, 0, size.cx, size.cy};
            desc.crFill = clBack;
            desc.dwTotal = effect->GetdwEndTime() - effect->GetdwStartTime();
            desc.effect = effect->GetEffectDesc();
            s.pInstance = new (std::nothrow) slidora::EffectInstance(desc);
        }
        if (s.pInstance != nullptr) {
            DWORD elapsed = 0;
            if (k == -1 && model != nullptr) {
                const DWORD shift = pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0;
                // Clip filters are timed from the clip's start, whereas track filters below count
                // straight from the timeline.
                elapsed = shift + vt - model->GetdwStartTime() - effect->GetdwStartTime();
            } else {
                elapsed = vt - effect->GetdwStartTime();
            }
            s.pInstance->Apply(frame, nullptr, &s.pOutput, elapsed);
            applied = true;
        }
    }
    // AdjustFrameSize may hand back the source itself, which belongs to the caller.
    if (frame != source) frame->Release();
    return applied;
}

bool CSlideShow::DoPanCrop(int clip, int slot, IDirectDrawSurface* source, DWORD vt, int k, bool saving) {
    if (slot < 0 || slot >= 6) return false;
    const SIZE target = FrameTarget(saving);
    CSLWTLVideoClip* model = Clip(clip);
    CSLWTLEffectClip* effect = nullptr;
    // A pan/crop in the clip's record wins whatever k says; k matters only when the record has
    // none.
    if (clip >= 0 && clip < nClipCount && pClips != nullptr && pClips[clip].pPanCrop != nullptr) {
        effect = pClips[clip].pPanCrop;
    } else if (k == -1) {
        effect = model != nullptr ? model->GetpPanCrop() : nullptr;
    } else if (CSLWTLVideoTrack* track = VideoTrack0();
               track != nullptr && k >= 0 && k < static_cast<int>(track->GetPanCropCount())) {
        effect = track->GetPanCrops(k);
    }
    // The model is needed even when the record supplies the effect, for the blank colour and the
    // clip's start time.
    if (effect == nullptr || model == nullptr) return false;
    EffectSlot& s = aEffectSlots[slot];
    if (effect != s.pEffectClip) {
        s.pEffectClip = effect;
        delete s.pInstance;
        slidora::tag_EffectRunDesc desc{};
        desc.rcTarget = RECT{0, 0, target.cx, target.cy};
        desc.crFill = model->GetclBlankFrame();
        desc.dwTotal = effect->GetdwEndTime() - effect->GetdwStartTime();
        desc.effect = effect->GetEffectDesc();
        s.pInstance = new (std::nothrow) slidora::EffectInstance(desc);
    }
    if (s.pInstance == nullptr) return false;
    const DWORD shift = pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0;
    s.pInstance->Apply(source, nullptr, &s.pOutput,
                       shift + vt - model->GetdwStartTime() - effect->GetdwStartTime());
    return true;
}

void CSlideShow::FilterFrame(DWORD time, int clip, IDirectDrawSurface* source, IDirectDrawSurface* first,
                             IDirectDrawSurface* last, IDirectDrawSurface*& frame) {
    // Acts only while the frame is still the clip's bare picture; once a filter, pan/crop or
    // transition has replaced it, nothing changes.
    if (clip < 0 || frame == nullptr || frame != source) return;
    CSLWTLVideoClip* model = Clip(clip);
    if (model == nullptr) return;
    CSLWTLEffectClip* panCrop = clip < nClipCount && pClips != nullptr && pClips[clip].pPanCrop != nullptr
                                    ? pClips[clip].pPanCrop
                                    : model->GetpPanCrop();
    if (panCrop == nullptr) return;
    const DWORD shift = pGarbageBox != nullptr ? pGarbageBox->GetShiftUpTo(clip) : 0;
    const DWORD clipTime = time + shift + model->GetdwStartPos() - model->GetdwStartTime();
    // Swaps the bare picture for the prepared still next to the pan/crop: if that starts at 1000,
    // clip time 500 gives the begin frame and anything from 1000 on the end frame. No reference is
    // added, so the record must stay locked while the frame is in use.
    IDirectDrawSurface* chosen = clipTime < panCrop->GetdwStartTime() ? first : last;
    if (chosen != nullptr) frame = chosen;
}

}  // namespace SLIDESHOW
