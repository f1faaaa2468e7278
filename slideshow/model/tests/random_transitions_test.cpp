// Random transitions with fixed seeds: where transitions are created or reused with which times, the
// same seed giving the same timeline, and every drawn descriptor naming a table entry with a catalogue
// mode.
#include "slideshow/model/random_transitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "slideshow/model/timeline.h"

using namespace SLIDESHOW;

namespace {

// Value the next generation starts from. Tests write it right before each
// GenerateRandomTransitions call, so a result depends on the number set there and not on the order
// of the tests.
uint32_t gSeed = 1;
// A plain function with no captured state, so the seed has to come from a global. It reads gSeed
// when called, so a test can change the seed after SetUp has installed it.
uint32_t fixedSeed() {
    return gSeed;
}

// SetUp and TearDown bracket each test, so fixedSeed is not left installed for other tests in the
// same process.
class RandomTransitions : public ::testing::Test {
  protected:
    void SetUp() override { SetRandomTransitionSeedSource(fixedSeed); }
    void TearDown() override { SetRandomTransitionSeedSource(nullptr); }
};

// A timeline whose only track holds clips over the given [start, end) pairs.
struct Clips {
    DWORD start, end;
};
// The raw news need no delete: AddVideoClip hands each clip to the track and AddVideoTrack hands
// the track to the timeline, so the returned pointer owns the whole tree.
std::unique_ptr<CSLWTimeLine> timelineOf(std::initializer_list<Clips> clips) {
    auto t = std::make_unique<CSLWTimeLine>();
    auto* track = new CSLWTLVideoTrack;
    for (const Clips& c : clips) {
        auto* clip = new CSLWTLVideoClip;
        clip->PutdwStartTime(c.start);
        clip->PutdwEndTime(c.end);
        track->AddVideoClip(clip);
    }
    t->AddVideoTrack(track);
    return t;
}

// The descriptor generator made callable.
class Drawer : public CSLWTimeLine {
  public:
    // d.pParam has to point at an int32_t before the call, because the mode is written through it.
    void draw(LUMEFFECT::tag_EffectDesc& d) { GenerateRandomTransitionDesc(d); }
};

// A value snapshot of one transition. present tells a missing transition from one whose times are
// both 0, and a default Times means missing.
struct Times {
    bool present = false;
    DWORD start = 0, end = 0;
};
Times timesOf(CSLWTLEffectClip* e) {
    return e ? Times{true, e->GetdwStartTime(), e->GetdwEndTime()} : Times{false, 0, 0};
}

// The first block covers bad indexes and an empty track. The table then runs the boundary between
// two clips and the two switches, one timeline per row.
TEST_F(RandomTransitions, EdgeCases) {
    // No track, index = count.
    {
        CSLWTimeLine empty;
        EXPECT_FALSE(empty.GenerateRandomTransitions(0));
        auto t = timelineOf({{0, 5000}});
        EXPECT_FALSE(t->GenerateRandomTransitions(1));
        EXPECT_EQ(t->GetVideoTracks(0)->GetClips(0)->GetpTransition(), nullptr);
        // A track without clips counts as success, and even with the start switch on nothing is
        // added to it.
        CSLWTimeLine noClips;
        noClips.AddVideoTrack(new CSLWTLVideoTrack);
        noClips.GetHeader().PutbRandomHeaderTransitionEnabled(true);
        EXPECT_TRUE(noClips.GenerateRandomTransitions(0));
        EXPECT_EQ(noClips.GetVideoTracks(0)->GetTransitionCount(), 0u);
    }
    // Wanted times count from the start of the clip that owns the transition: with clips 1000-5000
    // and 4000-9000 the first clip gets 4000 - 1000 = 3000 to 5000 - 1000 = 4000.
    struct Case {
        const char* what;
        std::initializer_list<Clips> clips;
        bool headerSwitch, tailerSwitch;
        // Indexed by clip, so a row may hold at most three clips. Entries left out of a row are
        // value-initialised and mean no transition.
        Times want[3];  // each clip's own transition afterwards
        DWORD trackTransitions;
    };
    // Only clips that meet exactly (5000 and 5000) get no transition; a gap gets one too, running
    // from 6000 to 5000. The end switch starts 2000 before the clip's end: 10000 - 2000 = 8000,
    // while 1500 - 2000 wraps in 32 bits to 0xFFFFFE0C. The start switch fills the track's list,
    // not the clip's own transition.
    const Case cases[] = {
        {"one clip, no switch", {{0, 5000}}, false, false, {{}}, 0},
        {"overlap", {{0, 5000}, {4000, 9000}}, false, false, {{true, 4000, 5000}, {}}, 0},
        {"overlap, later clip start",
         {{1000, 5000}, {4000, 9000}},
         false,
         false,
         {{true, 3000, 4000}, {}},
         0},
        {"meeting clips", {{0, 5000}, {5000, 9000}}, false, false, {{}, {}}, 0},
        {"gap", {{0, 5000}, {6000, 9000}}, false, false, {{true, 6000, 5000}, {}}, 0},
        {"end switch", {{0, 10000}}, false, true, {{true, 8000, 10000}}, 0},
        {"end switch, short last clip", {{0, 1500}}, false, true, {{true, 0xFFFFFE0Cu, 1500}}, 0},
        {"start switch", {{0, 5000}}, true, false, {{}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gSeed = 42;
        auto t = timelineOf(c.clips);
        t->GetHeader().PutbRandomHeaderTransitionEnabled(c.headerSwitch);
        t->GetHeader().PutbRandomTailerTransitionEnabled(c.tailerSwitch);
        ASSERT_TRUE(t->GenerateRandomTransitions(0));
        CSLWTLVideoTrack* track = t->GetVideoTracks(0);
        for (DWORD i = 0; i < track->GetClipCount(); ++i) {
            const Times got = timesOf(track->GetClips(i)->GetpTransition());
            EXPECT_EQ(got.present, c.want[i].present) << i;
            // Without this, a missing transition would be dereferenced at the type check below.
            if (!got.present || !c.want[i].present) continue;
            EXPECT_EQ(got.start, c.want[i].start) << i;
            EXPECT_EQ(got.end, c.want[i].end) << i;
            EXPECT_EQ(track->GetClips(i)->GetpTransition()->GetEffectDesc().type, LUMEFFECT::kTransition);
        }
        EXPECT_EQ(track->GetTransitionCount(), c.trackTransitions);
        if (c.trackTransitions) {
            EXPECT_EQ(track->GetTransitions(0)->GetdwStartTime(), 0u);
            EXPECT_EQ(track->GetTransitions(0)->GetdwEndTime(), 2000u);
        }
    }
}

// Both places a transition can already exist, the track's list and a clip, are filled beforehand.
// The generator then has to redraw the descriptor in place and leave the times alone.
TEST_F(RandomTransitions, ExistingTransitionsKeepTheirTimesAndGetANewDescriptor) {
    auto t = timelineOf({{0, 5000}, {4000, 9000}});
    CSLWTLVideoTrack* track = t->GetVideoTracks(0);
    int32_t mode = 0;
    LUMEFFECT::tag_EffectDesc d{u"Old", LUMEFFECT::kTransition, &mode};
    // Times 100-150 and 200-250 differ from the 0-2000 a newly created start transition gets, so a
    // replaced one would show.
    for (DWORD start : {100u, 200u}) {
        auto* e = new CSLWTLEffectClip;
        e->PutdwStartTime(start);
        e->PutdwEndTime(start + 50);
        e->SetEffectDesc(d);
        track->AddEffectClip(LUMEFFECT::kTransition, e);
    }
    // The overlap of the two clips would give a new transition 4000-5000, so 1 and 2 can only
    // survive if this object is reused.
    auto* own = new CSLWTLEffectClip;
    own->PutdwStartTime(1);
    own->PutdwEndTime(2);
    own->SetEffectDesc(d);
    track->GetClips(0)->PutpTransition(own);
    t->GetHeader().PutbRandomHeaderTransitionEnabled(true);
    gSeed = 7;
    ASSERT_TRUE(t->GenerateRandomTransitions(0));
    // The start switch is on, yet nothing is added, because the list already holds a transition to
    // reuse.
    EXPECT_EQ(track->GetTransitionCount(), 2u);
    EXPECT_EQ(track->GetTransitions(0)->GetdwStartTime(), 100u);
    EXPECT_NE(std::u16string(track->GetTransitions(0)->GetEffectDesc().szName), u"Old");
    EXPECT_EQ(std::u16string(track->GetTransitions(1)->GetEffectDesc().szName), u"Old");  // only the first
    // The same pointer shows the object was rewritten rather than replaced.
    EXPECT_EQ(track->GetClips(0)->GetpTransition(), own);
    EXPECT_EQ(own->GetdwStartTime(), 1u);
    EXPECT_EQ(own->GetdwEndTime(), 2u);
    EXPECT_NE(std::u16string(own->GetEffectDesc().szName), u"Old");
}

// Flattens the drawn descriptors into one string, the track's list first and then the clips in
// order, so two timelines compare with a single ==. Times are left out, and a clip without a
// transition adds nothing.
std::u16string describe(CSLWTimeLine& t) {
    std::u16string s;
    CSLWTLVideoTrack* track = t.GetVideoTracks(0);
    auto add = [&s](CSLWTLEffectClip* e) {
        if (!e) return;
        s += e->GetEffectDesc().szName;
        s += u'/';
        // One character per mode keeps modes distinct even above 9: mode 2 gives '2', mode 17
        // gives 0x30 + 17 = 0x41, 'A'.
        s += static_cast<char16_t>(u'0' + *static_cast<int32_t*>(e->GetEffectDesc().pParam));
        s += u';';
    };
    for (DWORD i = 0; i < track->GetTransitionCount(); ++i) add(track->GetTransitions(i));
    for (DWORD i = 0; i < track->GetClipCount(); ++i) add(track->GetClips(i)->GetpTransition());
    return s;
}

// Three overlaps plus both switches call for five descriptors per timeline, so the whole sequence
// of draws is compared and not just the first.
TEST_F(RandomTransitions, TheSameSeedGivesTheSameTimeline) {
    std::set<std::u16string> seen;
    for (uint32_t seed : {1u, 2u, 3u, 99u}) {
        std::u16string first;
        for (int run = 0; run < 2; ++run) {
            gSeed = seed;
            // Each run needs a new timeline, since a second call on the same one would reuse the
            // transitions it finds.
            auto t = timelineOf({{0, 5000}, {4000, 9000}, {8000, 12000}, {11000, 20000}});
            t->GetHeader().PutbRandomHeaderTransitionEnabled(true);
            t->GetHeader().PutbRandomTailerTransitionEnabled(true);
            ASSERT_TRUE(t->GenerateRandomTransitions(0));
            if (run == 0)
                first = describe(*t);
            else
                EXPECT_EQ(describe(*t), first) << seed;
        }
        seen.insert(first);
    }
    EXPECT_GT(seen.size(), 1u);  // seeds do matter
}

// Each seed yields one transition from one overlap. The many seeds serve the last check on names,
// which needs each table entry to be drawn at least once.
TEST_F(RandomTransitions, EveryDescriptorNamesATableEntryWithACatalogueMode) {
    Drawer drawer;
    std::set<int> names;
    for (uint32_t seed = 0; seed < 10000; ++seed) {
        gSeed = seed;
        auto t = timelineOf({{0, 5000}, {4000, 9000}});
        ASSERT_TRUE(t->GenerateRandomTransitions(0));
        LUMEFFECT::tag_EffectDesc& d = t->GetVideoTracks(0)->GetClips(0)->GetpTransition()->GetEffectDesc();
        ASSERT_EQ(d.type, LUMEFFECT::kTransition);
        // Turns the name back into its table index. If two entries shared a name the later one
        // would win, and the count of seen entries could never reach the table size.
        int entry = -1;
        for (int i = 0; i < kRandomTransitionCount; ++i)
            if (std::u16string(kRandomTransitionNames[i]) == d.szName) entry = i;
        ASSERT_GE(entry, 0) << seed;
        names.insert(entry);
        const int index = slidora::FindEffectIndex(d.szName);
        ASSERT_GE(index, 0);
        const slidora::EffectCatalogEntry& e = slidora::EffectCatalog[index];
        const int32_t mode = *static_cast<int32_t*>(d.pParam);
        // An entry without modes has no list to draw from, so its mode has to be 0.
        if (e.dwModeCount == 0) {
            EXPECT_EQ(mode, 0) << seed;
        } else {
            bool listed = false;
            for (DWORD m = 0; m < e.dwModeCount; ++m) listed |= e.modes[m] == mode;
            EXPECT_TRUE(listed) << seed << " mode " << mode;
        }
        // Pins that the drawn number is a value from the list and not its position: 17 or 18,
        // never 0 or 1.
        if (e.dwModeCount == 2 && e.modes[0] == 17 && e.modes[1] == 18) {
            EXPECT_TRUE(mode == 17 || mode == 18);
        }
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kRandomTransitionCount));
    // The descriptor drawing writes its mode where the caller's block is.
    int32_t mode = -5;
    LUMEFFECT::tag_EffectDesc d{};
    d.pParam = &mode;
    drawer.draw(d);
    EXPECT_EQ(d.type, LUMEFFECT::kTransition);
    EXPECT_GE(mode, 0);
}

}  // namespace
