// Memory running out in the model's non-throwing allocations: copies skip what they cannot allocate and
// stay valid (ASan checks what they hold), AddTextLine and the random transitions answer false.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "slideshow/model/random_transitions.h"
#include "slideshow/model/timeline.h"

namespace {

// The n-th non-throwing allocation from now fails (0: none fails).
std::atomic<int> gFailAfter{0};

// Counts down across threads and fires once: from 3, two calls answer false while the count drops
// to 1, the third answers true and leaves 0, and later calls find nothing due. A lost exchange
// reloads n, so no step is counted twice.
bool failNow() {
    int n = gFailAfter.load();
    while (n > 0) {
        if (gFailAfter.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

}  // namespace

// The test program's own non-throwing forms: the throwing ones underneath, unless a failure is due.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNow()) return nullptr;
    try {
        // Taking the memory from the throwing form keeps it matched with the ordinary operator
        // delete. Its exception has to be caught here, since leaving a noexcept function would end
        // the program.
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failNow()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using namespace SLIDESHOW;

// Two video tracks of three clips, each clip with a caption and three effects, plus one transition
// per track and one audio clip, so that a copy has allocations of many kinds to lose. The raw
// pointers are handed over to their containers.
std::unique_ptr<CSLWTimeLine> sample() {
    auto t = std::make_unique<CSLWTimeLine>();
    t->PutVersion(SLWVERSION_V1_QUORIN);
    for (int k = 0; k < 2; ++k) {
        auto* track = new CSLWTLVideoTrackOne4Quorin;
        for (int i = 0; i < 3; ++i) {
            auto* clip = new CSLWTLVideoClipOne4Quorin;
            clip->AddTextLine(u"caption");
            // One block serves all three effects; walk reads only its first number, but pan and
            // crop is given the whole block.
            int32_t block[15] = {5};
            for (auto put : {&CSLWTLVideoClip::PutpFilter, &CSLWTLVideoClip::PutpTransition,
                             &CSLWTLVideoClip::PutpPanCrop}) {
                auto* e = new CSLWTLEffectClip;
                e->SetEffectDesc(
                    {u"X",
                     put == &CSLWTLVideoClip::PutpPanCrop ? LUMEFFECT::kPanCrop : LUMEFFECT::kTransition,
                     block});
                (clip->*put)(e);
            }
            track->AddVideoClip(clip);
        }
        auto* e = new CSLWTLEffectClip;
        int32_t mode = 1;
        e->SetEffectDesc({u"TSTWipe", LUMEFFECT::kTransition, &mode});
        track->AddEffectClip(LUMEFFECT::kTransition, e);
        t->AddVideoTrack(track);
    }
    auto* audio = new CSLWTLAudioTrack;
    audio->AddAudioClip(new CSLWTLAudioClip);
    t->AddAudioTrack(audio);
    return t;
}

// Reads everything the copy holds.
size_t walk(CSLWTimeLine& t) {
    size_t n = 0;
    for (DWORD i = 0; i < t.GetVideoTrackCount(); ++i) {
        CSLWTLVideoTrack* track = t.GetVideoTracks(static_cast<int>(i));
        for (DWORD c = 0; c < track->GetClipCount(); ++c) {
            auto* clip = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(track->GetClips(static_cast<int>(c)));
            EXPECT_NE(clip, nullptr);
            // Building a string reads the line up to its terminator, so a line left without one
            // shows up under ASan.
            for (DWORD l = 0; l < clip->GetLineCount(); ++l) n += std::u16string(clip->GetLines(l)).size();
            // A short copy may lack an effect or its parameters, so both are tested before the
            // read; the clip itself has to be there.
            for (CSLWTLEffectClip* e : {clip->GetpFilter(), clip->GetpTransition(), clip->GetpPanCrop()})
                if (e && e->GetEffectDesc().pParam)
                    n += static_cast<size_t>(*static_cast<int32_t*>(e->GetEffectDesc().pParam));
            ++n;
        }
        for (DWORD e = 0; e < track->GetTransitionCount(); ++e)
            n += track->GetTransitions(static_cast<int>(e)) != nullptr;
    }
    for (DWORD i = 0; i < t.GetAudioTrackCount(); ++i)
        n += t.GetAudioTracks(static_cast<int>(i))->GetClipCount();
    return n;
}

TEST(AllocationFailure, CopiesStayValidWhateverAllocationFails) {
    auto source = sample();
    const size_t full = walk(*source);
    bool sawShortCopy = false;
    // Each round fails one allocation further on. Once n exceeds what the copy constructor uses,
    // the failure falls into the assignment instead.
    for (int n = 1; n < 80; ++n) {
        SCOPED_TRACE(n);
        gFailAfter = n;
        CSLWTimeLine copy(*source);
        CSLWTimeLine assigned;
        assigned = *source;
        // Disarmed before the walk, as a count larger than the allocations made would otherwise
        // stay pending.
        gFailAfter = 0;
        const size_t got = walk(copy);
        EXPECT_LE(got, full);
        sawShortCopy |= got < full;
        // Walked for its memory reads alone; its size is not compared.
        walk(assigned);
    }
    // Without this the test would pass even if no failure ever reached the copy.
    EXPECT_TRUE(sawShortCopy);
    CSLWTimeLine whole(*source);
    EXPECT_EQ(walk(whole), full);
}

TEST(AllocationFailure, AddTextLineAndRandomTransitionsAnswerFalse) {
    CSLWTLVideoClipOne4Quorin clip;
    gFailAfter = 1;
    EXPECT_FALSE(clip.AddTextLine(u"line"));
    gFailAfter = 0;
    // The failed line must not be counted, and the next call must work on the same clip.
    EXPECT_EQ(clip.GetLineCount(), 0u);
    EXPECT_TRUE(clip.AddTextLine(u"line"));

    CSLWTimeLine t;
    auto* track = new CSLWTLVideoTrack;
    // Clips at 0-5000 and 4000-9000 overlap by 1000, which calls for a transition on the first
    // clip.
    for (DWORD start : {0u, 4000u}) {
        auto* c = new CSLWTLVideoClip;
        c->PutdwStartTime(start);
        c->PutdwEndTime(start + 5000);
        track->AddVideoClip(c);
    }
    t.AddVideoTrack(track);
    gFailAfter = 1;
    EXPECT_FALSE(t.GenerateRandomTransitions(0));
    gFailAfter = 0;
    EXPECT_EQ(track->GetClips(0)->GetpTransition(), nullptr);
    // The same call succeeds on the track the failed one left behind.
    EXPECT_TRUE(t.GenerateRandomTransitions(0));
    EXPECT_NE(track->GetClips(0)->GetpTransition(), nullptr);
}

}  // namespace
