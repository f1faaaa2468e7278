// Random sequences of adds, deletes, puts, copies and assignments on a timeline, checked after every
// step against a plain reference model (and by ASan/UBSan for ownership faults).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "slideshow/model/timeline.h"

using namespace SLIDESHOW;

namespace {

// Applies the same random operations to a real CSLWTimeLine and to a plain value model, then
// compares the two. Each seed builds one timeline with its RefTimeline, and a switch carries out
// the drawn operation on both sides at the same indexes. expectEqual walks the model and reads the
// real objects through their getters, leaving single effects to expectEffect. The model holds
// values only and never points into the timeline, so it stays valid when the timeline is copied or
// destroyed. Both sides have to change in the same step, or later comparisons fail.
struct RefEffect {
    DWORD start = 0, end = 0;
    int32_t value = 0;
};
struct RefClip {
    DWORD start = 0, end = 0;
    WORD volume = 100;
    std::u16string file;
    bool hasTransition = false;
    RefEffect transition;
    std::vector<std::u16string> lines;  // edition clips only
};
// The index into lists is the numeric effect type, 0 to 3, so its order has to match the getters
// and counts tables in expectEqual.
struct RefTrack {
    bool edition = false;
    std::u16string root;
    std::vector<RefClip> clips;
    std::vector<RefEffect> lists[4];
};
struct RefAudio {
    std::vector<DWORD> clipStarts;
};
// 2000 has to equal the default of a new header, because comparisons can run before case 10 first
// sets a duration.
struct RefTimeline {
    DWORD defDuration = 2000;
    std::vector<RefTrack> tracks;
    std::vector<RefAudio> audio;
};

// The caller owns the result. The parameter block is a local array that is gone on return, yet
// expectEffect later reads through pParam, so the test relies on the clip keeping parameters of
// its own. Only the first of the 15 integers is set; the rest are zero.
CSLWTLEffectClip* newEffect(const RefEffect& r, LUMEFFECT::tag_EFFECTTYPE kind) {
    auto* e = new CSLWTLEffectClip;
    e->PutdwStartTime(r.start);
    e->PutdwEndTime(r.end);
    int32_t block[15] = {r.value};
    LUMEFFECT::tag_EffectDesc d{u"X", kind, block};
    e->SetEffectDesc(d);
    return e;
}

// A null effect leaves this helper before it is dereferenced. The caller carries on, and the
// HasFatalFailure check in the test ends the run.
void expectEffect(CSLWTLEffectClip* e, const RefEffect& r) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetdwStartTime(), r.start);
    EXPECT_EQ(e->GetdwEndTime(), r.end);
    EXPECT_EQ(*static_cast<int32_t*>(e->GetEffectDesc().pParam), r.value);
}

void expectEqual(CSLWTimeLine& t, const RefTimeline& ref) {
    EXPECT_EQ(t.GetHeader().GetdwDefTransitionDuration(), ref.defDuration);
    // Counts are asserted before their loops, since a missing element would otherwise be reached
    // through a null pointer.
    ASSERT_EQ(t.GetVideoTrackCount(), ref.tracks.size());
    for (size_t i = 0; i < ref.tracks.size(); ++i) {
        CSLWTLVideoTrack* track = t.GetVideoTracks(static_cast<int>(i));
        const RefTrack& r = ref.tracks[i];
        EXPECT_EQ(dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(track) != nullptr, r.edition);
        EXPECT_EQ(std::u16string(track->GetszRootPath()), r.root);
        ASSERT_EQ(track->GetClipCount(), r.clips.size());
        for (size_t c = 0; c < r.clips.size(); ++c) {
            CSLWTLVideoClip* clip = track->GetClips(static_cast<int>(c));
            const RefClip& rc = r.clips[c];
            EXPECT_EQ(clip->GetdwStartTime(), rc.start);
            EXPECT_EQ(clip->GetdwEndTime(), rc.end);
            EXPECT_EQ(clip->GetwVolume(), rc.volume);
            EXPECT_EQ(std::u16string(clip->GetszVideoFile()), rc.file);
            EXPECT_EQ(clip->GetpTransition() != nullptr, rc.hasTransition);
            if (rc.hasTransition) expectEffect(clip->GetpTransition(), rc.transition);
            auto* q = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(clip);
            EXPECT_EQ(q != nullptr, r.edition);
            // Plain clips have no caption lines to compare; the expectation above has already
            // reported a clip of the wrong class.
            if (!q) continue;
            ASSERT_EQ(q->GetLineCount(), rc.lines.size());
            for (size_t l = 0; l < rc.lines.size(); ++l)
                EXPECT_EQ(std::u16string(q->GetLines(static_cast<int>(l))), rc.lines[l]);
        }
        CSLWTLEffectClip* (CSLWTLVideoTrack::*getters[4])(int) = {
            &CSLWTLVideoTrack::GetFilters, &CSLWTLVideoTrack::GetTransitions, &CSLWTLVideoTrack::GetTitles,
            &CSLWTLVideoTrack::GetPanCrops};
        const DWORD counts[4] = {track->GetFilterCount(), track->GetTransitionCount(), track->GetTitleCount(),
                                 track->GetPanCropCount()};
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(counts[k], r.lists[k].size());
            for (size_t e = 0; e < r.lists[k].size(); ++e)
                expectEffect((track->*getters[k])(static_cast<int>(e)), r.lists[k][e]);
            // One past the last element must give null, which for an empty list means index 0.
            EXPECT_EQ((track->*getters[k])(static_cast<int>(r.lists[k].size())), nullptr);
        }
    }
    ASSERT_EQ(t.GetAudioTrackCount(), ref.audio.size());
    for (size_t i = 0; i < ref.audio.size(); ++i) {
        CSLWTLAudioTrack* a = t.GetAudioTracks(static_cast<int>(i));
        ASSERT_EQ(a->GetClipCount(), ref.audio[i].clipStarts.size());
        for (size_t c = 0; c < ref.audio[i].clipStarts.size(); ++c)
            EXPECT_EQ(a->GetClips(static_cast<int>(c))->GetdwStartTime(), ref.audio[i].clipStarts[c]);
    }
}

TEST(TimelineSequence, AgreesWithAReferenceModel) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // n must not be zero. The draws come from a seeded mt19937, so a failing seed repeats the
        // same sequence as long as the number and order of the draws stay unchanged.
        auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
        // Customer-edition timelines keep their classes through copies; the others hold plain tracks.
        const bool edition = seed % 2 == 0;
        auto t = std::make_unique<CSLWTimeLine>();
        // Copies choose the track class from the version, not from the source track. Without the
        // matching version, edition tracks would turn plain in cases 8 and 9 and fail the class
        // check.
        t->PutVersion(edition ? SLWVERSION_V1_QUORIN : SLWVERSION_V1);
        RefTimeline ref;
        for (int step = 0; step < 150; ++step) {
            const size_t op = pick(11);
            const DWORD n = static_cast<DWORD>(rng());
            // An empty timeline is forced to gain a track, so pick below never divides by zero.
            // The continue skips the comparison, and the new track is first compared at the next
            // step that adds no video track.
            if (op == 0 || ref.tracks.empty()) {
                CSLWTLVideoTrack* track = edition ? new CSLWTLVideoTrackOne4Quorin : new CSLWTLVideoTrack;
                ASSERT_TRUE(t->AddVideoTrack(track));
                ref.tracks.push_back({edition, u"", {}, {}});
                continue;
            }
            const size_t ti = pick(ref.tracks.size());
            CSLWTLVideoTrack* track = t->GetVideoTracks(static_cast<int>(ti));
            RefTrack& rt = ref.tracks[ti];
            switch (op) {
                case 1: {
                    CSLWTLVideoClip* clip = edition ? new CSLWTLVideoClipOne4Quorin : new CSLWTLVideoClip;
                    // For n = 250123 the clip runs from 50123 to 53123.
                    clip->PutdwStartTime(n % 100000);
                    clip->PutdwEndTime(n % 100000 + 3000);
                    ASSERT_TRUE(track->AddVideoClip(clip));
                    rt.clips.push_back({n % 100000, n % 100000 + 3000, 100, u"", false, {}, {}});
                    break;
                }
                case 2: {
                    // Draws from -1 up to the clip count, so both ends are out of range. With 3
                    // clips the choices are -1 to 3, and -1 and 3 must be refused; with none, both
                    // -1 and 0 must be.
                    const int index = static_cast<int>(pick(rt.clips.size() + 2)) - 1;
                    const bool ok = index >= 0 && static_cast<size_t>(index) < rt.clips.size();
                    EXPECT_EQ(track->DeleteVideoClip(index), ok);
                    if (ok) rt.clips.erase(rt.clips.begin() + index);
                    break;
                }
                case 3: {
                    if (rt.clips.empty()) break;
                    const size_t ci = pick(rt.clips.size());
                    CSLWTLVideoClip* clip = track->GetClips(static_cast<int>(ci));
                    clip->PutwVolume(static_cast<WORD>(n));
                    // Names are 1 to 300 units long, so some exceed the field. With n = 299 the
                    // name has 300 units and the model expects the first 259. The volume keeps the
                    // low 16 bits, so 70000 becomes 4464.
                    const std::u16string file(1 + n % 300, static_cast<char16_t>(u'a' + n % 26));
                    clip->PutszVideoFile(file.c_str());
                    rt.clips[ci].volume = static_cast<WORD>(n);
                    rt.clips[ci].file = file.substr(0, 259);
                    break;
                }
                case 4: {
                    if (rt.clips.empty()) break;
                    const size_t ci = pick(rt.clips.size());
                    CSLWTLVideoClip* clip = track->GetClips(static_cast<int>(ci));
                    const RefEffect e{n % 5000, n % 5000 + 100, static_cast<int32_t>(n % 38)};
                    delete clip->GetpTransition();  // the caller takes the old one out first
                    clip->PutpTransition(newEffect(e, LUMEFFECT::kTransition));
                    rt.clips[ci].hasTransition = true;
                    rt.clips[ci].transition = e;
                    break;
                }
                case 5: {
                    // Type 4 is drawn on purpose: the call must succeed, but no list of the model
                    // receives the clip.
                    const auto kind = static_cast<LUMEFFECT::tag_EFFECTTYPE>(n % 5);
                    const RefEffect e{n % 777, n % 777 + 1, static_cast<int32_t>(n % 100)};
                    std::unique_ptr<CSLWTLEffectClip> clip(newEffect(e, kind));
                    ASSERT_TRUE(track->AddEffectClip(kind, clip.get()));
                    // The pointer is released only for types 0 to 3, where the track has taken the
                    // clip. With n = 9 the type is 4, so the unique_ptr frees the clip and the
                    // model stays as it was. With n = 13 the type is 3 and the effect goes into
                    // lists[3].
                    if (kind <= 3) {
                        clip.release();
                        rt.lists[kind].push_back(e);
                    }
                    break;
                }
                case 6: {
                    // Lengths run from 0 to 279, which covers clearing the path as well as cutting
                    // it at 259 units.
                    const std::u16string root(n % 280, u'r');
                    track->PutszRootPath(root.c_str());
                    rt.root = root.substr(0, 259);
                    if (edition && !rt.clips.empty()) {
                        const size_t ci = pick(rt.clips.size());
                        // One draw in four gives an empty line, which AddTextLine must refuse.
                        // With n = 7 the line is LLL and is added; with n = 8 it is empty and the
                        // model gets nothing.
                        const std::u16string line(n % 4, u'L');
                        EXPECT_EQ(
                            static_cast<CSLWTLVideoClipOne4Quorin*>(track->GetClips(static_cast<int>(ci)))
                                ->AddTextLine(line.c_str()),
                            !line.empty());
                        if (!line.empty()) rt.clips[ci].lines.push_back(line);
                    }
                    break;
                }
                case 7: {
                    // Multiples of 3 add a track; otherwise odd draws add a clip and even ones
                    // delete. So n = 5 adds a clip starting at 5, and n = 4 tries a delete.
                    if (ref.audio.empty() || n % 3 == 0) {
                        ASSERT_TRUE(t->AddAudioTrack(new CSLWTLAudioTrack));
                        ref.audio.push_back({});
                        break;
                    }
                    const size_t ai = pick(ref.audio.size());
                    CSLWTLAudioTrack* a = t->GetAudioTracks(static_cast<int>(ai));
                    if (n % 2) {
                        auto* clip = new CSLWTLAudioClip;
                        clip->PutdwStartTime(n);
                        ASSERT_TRUE(a->AddAudioClip(clip));
                        ref.audio[ai].clipStarts.push_back(n);
                    } else {
                        // The index may equal the clip count, a delete that must fail; on an empty
                        // track that is the sole choice.
                        const int index = static_cast<int>(pick(ref.audio[ai].clipStarts.size() + 1));
                        const bool ok = static_cast<size_t>(index) < ref.audio[ai].clipStarts.size();
                        EXPECT_EQ(a->DeleteAudioClip(index), ok);
                        if (ok) ref.audio[ai].clipStarts.erase(ref.audio[ai].clipStarts.begin() + index);
                    }
                    break;
                }
                case 8: {  // the copy replaces the original, which goes
                    // The original is destroyed before the comparison, so anything the copy still
                    // shared with it would be read or freed after its release.
                    auto copy = std::make_unique<CSLWTimeLine>(*t);
                    t = std::move(copy);
                    break;
                }
                case 9: {  // assignment over a timeline holding other tracks
                    // The target starts with a track and a clip of its own. Assignment has to drop
                    // them, or the track count would be one too high.
                    auto other = std::make_unique<CSLWTimeLine>();
                    other->AddVideoTrack(new CSLWTLVideoTrack);
                    other->GetVideoTracks(0)->AddVideoClip(new CSLWTLVideoClip);
                    *other = *t;
                    t = std::move(other);
                    break;
                }
                case 10: {
                    CSLWTLHeader h;
                    h.PutdwDefTransitionDuration(n);
                    t->PutHeader(h);
                    ref.defDuration = n;
                    break;
                }
            }
            expectEqual(*t, ref);
            // A failed ASSERT inside expectEqual leaves only that function, so the test has to
            // stop here itself.
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
