// Random transitions: one descriptor drawn from the table, and a track given transitions at its start,
// at every overlap of two clips and at its end.
#include "slideshow/model/random_transitions.h"

#include <atomic>
#include <new>

#include "platform/base/random.h"
#include "platform/win32/time.h"
#include "slideshow/model/text_field.h"
#include "slideshow/model/timeline.h"

namespace SLIDESHOW {

namespace {

// Draws transitions from the name table and hangs them on a video track: one at the start in the
// track's own list, and those at overlaps and at the end on the clips themselves.
// GenerateRandomTransitions seeds the calling thread's generator once, then
// GenerateRandomTransitionDesc draws a name and mode for each place in turn, so the seed and the
// order of places decide the result. A transition that already exists keeps its times and only
// gets a new descriptor.
std::atomic<RandomSeedSource> gSeedSource{nullptr};

// One generator per thread, starting from 1; descriptors drawn before the thread's first
// GenerateRandomTransitions come from that fixed start.
platform::base::Random15& generator() {
    thread_local platform::base::Random15 random(1);
    return random;
}

uint32_t seedNow() {
    const RandomSeedSource source = gSeedSource.load();
    return source ? source() : platform::win32::timeGetTime();
}

// A new effect clip over [start, end], or null when memory runs out.
CSLWTLEffectClip* newEffectClip(DWORD start, DWORD end) {
    auto* clip = new (std::nothrow) CSLWTLEffectClip;
    if (!clip) return nullptr;
    clip->PutdwStartTime(start);
    clip->PutdwEndTime(end);
    return clip;
}

}  // namespace

void SetRandomTransitionSeedSource(RandomSeedSource source) {
    gSeedSource.store(source);
}

// desc.pParam must already point at an int32_t of the caller: the mode is written through it, 0
// when the effect has no modes.
void CSLWTimeLine::GenerateRandomTransitionDesc(LUMEFFECT::tag_EffectDesc& desc) {
    const int i = generator().next() % kRandomTransitionCount;
    desc.type = LUMEFFECT::kTransition;
    detail::copyText(desc.szName, LUMEFFECT::kEffectNameLength, kRandomTransitionNames[i]);
    // A separate query, as GetEffectModes answers in it: type becomes the number of modes and
    // pParam their list, which would spoil desc.
    LUMEFFECT::tag_EffectDesc query{};
    detail::copyText(query.szName, LUMEFFECT::kEffectNameLength, kRandomTransitionNames[i]);
    int32_t mode = 0;
    if (slidora::GetEffectModes(query)) {
        const auto count = static_cast<uint32_t>(query.type);
        const auto* modes = static_cast<const BYTE*>(query.pParam);
        // The second draw only for an effect with modes.
        if (count > 0 && modes) mode = modes[static_cast<uint32_t>(generator().next()) % count];
    }
    *static_cast<int32_t*>(desc.pParam) = mode;
}

bool CSLWTimeLine::GenerateRandomTransitions(DWORD index) {
    if (index >= GetVideoTrackCount()) return false;
    CSLWTLVideoTrack* track = GetVideoTracks(static_cast<int>(index));
    const DWORD clipCount = track->GetClipCount();
    if (clipCount == 0) return true;
    generator().seed(seedNow());
    int32_t mode = 0;
    LUMEFFECT::tag_EffectDesc desc{};
    // Each draw writes its mode into this one local, so desc has to reach SetEffectDesc before the
    // next draw.
    desc.pParam = &mode;
    CSLWTLHeader& header = GetHeader();
    const DWORD defDuration = header.GetdwDefTransitionDuration();

    if (header.GetbRandomHeaderTransitionEnabled()) {
        GenerateRandomTransitionDesc(desc);
        if (track->GetTransitionCount() == 0) {
            CSLWTLEffectClip* clip = newEffectClip(0, defDuration);
            if (!clip) return false;
            if (!track->AddEffectClip(LUMEFFECT::kTransition, clip)) {
                // The track did not take the clip, so it is still owned here.
                delete clip;
                return false;
            }
        }
        track->GetTransitions(0)->SetEffectDesc(desc);
    }

    for (DWORD i = 0; i + 1 < clipCount; ++i) {
        CSLWTLVideoClip* clip = track->GetClips(static_cast<int>(i));
        CSLWTLVideoClip* next = track->GetClips(static_cast<int>(i + 1));
        // Effect times count from the clip's own start: clips at 0-5000 and 4000-9000 give d =
        // 5000 and o = 1000, a transition over 4000-5000.
        const DWORD d = clip->GetdwEndTime() - clip->GetdwStartTime();
        const DWORD o = clip->GetdwEndTime() - next->GetdwStartTime();
        // Clips that only touch get no transition and use up no draw.
        if (o == 0) continue;
        GenerateRandomTransitionDesc(desc);
        if (!clip->GetpTransition()) {
            CSLWTLEffectClip* transition = newEffectClip(d - o, d);
            if (!transition) return false;
            clip->PutpTransition(transition);
        }
        clip->GetpTransition()->SetEffectDesc(desc);
    }

    if (header.GetbRandomTailerTransitionEnabled()) {
        GenerateRandomTransitionDesc(desc);
        CSLWTLVideoClip* last = track->GetClips(static_cast<int>(clipCount - 1));
        // The closing transition ends with the clip: a length of 5000 and a default of 1000 give
        // 4000-5000.
        const DWORD d = last->GetdwEndTime() - last->GetdwStartTime();
        if (!last->GetpTransition()) {
            CSLWTLEffectClip* transition = newEffectClip(d - defDuration, d);
            if (!transition) return false;
            last->PutpTransition(transition);
        }
        last->GetpTransition()->SetEffectDesc(desc);
    }
    return true;
}

}  // namespace SLIDESHOW
