// The timeline model: defaults of every class, the list and text rules, the effect clip's block, and
// deep copies against assignment (classes, thumbnail identifier, independence from the source).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "slideshow/model/timeline.h"

using namespace SLIDESHOW;
using LUMEFFECT::tag_EffectDesc;

namespace {

std::u16string repeat(char16_t c, size_t n) {
    return std::u16string(n, c);
}

// Builds a descriptor that only borrows block, which must stay alive until SetEffectDesc has
// copied it. The name is copied with its terminator and no length check, so it has to fit szName:
// u"Title" takes 6 units, 12 bytes.
tag_EffectDesc descOf(const char16_t* name, LUMEFFECT::tag_EFFECTTYPE kind, void* block) {
    tag_EffectDesc d{};
    std::u16string s(name);
    std::memcpy(d.szName, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    d.type = kind;
    d.pParam = block;
    return d;
}

// value lands in the first int32_t of the block and the rest is zero. The result has no owner yet:
// the caller must pass it to a clip or a track list.
CSLWTLEffectClip* effect(const char16_t* name, LUMEFFECT::tag_EFFECTTYPE kind, int32_t value, DWORD start,
                         DWORD end) {
    auto* e = new CSLWTLEffectClip;
    e->PutdwStartTime(start);
    e->PutdwEndTime(end);
    // SetEffectDesc reads as many bytes as the kind calls for, up to 60 for pan and crop, which
    // makes 15 elements here. A single int32_t would be read past its end for that kind and for
    // titles.
    int32_t block[sizeof(PanCropParams) / sizeof(int32_t)] = {value};  // room for every kind's block
    tag_EffectDesc d = descOf(name, kind, block);
    e->SetEffectDesc(d);
    return e;
}

// Objects are read straight after construction, before any setter, so a changed default in any of
// these classes shows here. Where several fields are joined with |, the result is 0 only if each
// of them is 0.
TEST(TimelineModel, NewObjectsHoldTheirDefaults) {
    CSLWTimeLine t;
    EXPECT_EQ(t.GetVersion(), SLWVERSION_NONE);
    EXPECT_EQ(t.GetVideoTrackCount(), 0u);
    EXPECT_EQ(t.GetAudioTrackCount(), 0u);
    CSLWTLHeader& h = t.GetHeader();
    // The name is printed on failure, since the loop below reports the same line for each flag.
    // Four of the enabled flags start on, the rest start off.
    struct {
        const char* name;
        bool got, want;
    } flags[] = {
        {"Repeated", h.GetbRepeated(), false},
        {"EndFrameKept", h.GetbEndFrameKept(), false},
        {"FilterEnabled", h.GetbFilterEnabled(), true},
        {"TitleEnabled", h.GetbTitleEnabled(), true},
        {"TransitionEnabled", h.GetbTransitionEnabled(), true},
        {"PanCropEnabled", h.GetbPanCropEnabled(), true},
        {"Winded", h.GetbWinded(), false},
        {"ClipRootPathEnabled", h.GetbClipRootPathEnabled(), false},
        {"RandomTransitionEnabled", h.GetbRandomTransitionEnabled(), false},
        {"RandomHeader", h.GetbRandomHeaderTransitionEnabled(), false},
        {"RandomTailer", h.GetbRandomTailerTransitionEnabled(), false},
    };
    for (const auto& f : flags) EXPECT_EQ(f.got, f.want) << f.name;
    EXPECT_EQ(h.GetbkColor(), 0u);
    EXPECT_EQ(h.GetdwDefTransitionDuration(), 2000u);

    CSLWTLVideoClip c;
    EXPECT_FALSE(c.GetbIsBlankFrame());
    EXPECT_EQ(c.GetclBlankFrame(), 0u);
    EXPECT_EQ(c.GetrtCrop().left | c.GetrtCrop().top | c.GetrtCrop().right | c.GetrtCrop().bottom, 0);
    EXPECT_EQ(c.GetwBright(), 0);
    EXPECT_EQ(c.GetwContrast(), 0);
    EXPECT_EQ(c.GetwColorTone(), 0xFC19);
    EXPECT_EQ(c.GetdwStartTime() | c.GetdwEndTime() | c.GetdwStartPos() | c.GetdwEndPos(), 0u);
    EXPECT_EQ(c.GetwSpeed(), 1);
    EXPECT_EQ(c.GetwVolume(), 100);
    EXPECT_EQ(c.GetlAngle(), 0);
    EXPECT_EQ(std::u16string(c.GetszVideoFile()), u"");
    // A new clip has no effect clips at all, so callers must test these four pointers before using
    // them.
    EXPECT_EQ(c.GetpFilter(), nullptr);
    EXPECT_EQ(c.GetpTransition(), nullptr);
    EXPECT_EQ(c.GetpTitle(), nullptr);
    EXPECT_EQ(c.GetpPanCrop(), nullptr);

    CSLWTLVideoClipOne4Quorin q;
    EXPECT_EQ(q.GetLineCount(), 0u);
    EXPECT_EQ(std::u16string(q.GetLogFont().lfFaceName), u"System");
    EXPECT_EQ(q.GetLogFont().lfHeight, 0);
    EXPECT_EQ(q.GetLogFont().lfCharSet, 0);
    EXPECT_EQ(q.GetFontColor(), 0u);
    EXPECT_EQ(q.GetdwAlignType(), 0xFFFFFFFFu);
    EXPECT_EQ(q.GetptStart().x | q.GetptStart().y, 0);
    EXPECT_EQ(q.GetnPosition(), 0);
    EXPECT_FALSE(q.GetbFitToTV());
    EXPECT_EQ(q.GetOriginalSize().cx | q.GetOriginalSize().cy, 0);
    EXPECT_EQ(std::u16string(q.GetszStyle()), u"N");

    CSLWTLVideoTrackOne4LumPV track;
    EXPECT_EQ(std::u16string(track.GetLogFont().lfFaceName), u"System");
    EXPECT_EQ(track.GetFontColor(), 0u);
    EXPECT_EQ(track.GetdwThumbnailID(), 0u);
    EXPECT_EQ(std::u16string(track.GetszRootPath()), u"");
    EXPECT_EQ(track.GetClipCount() + track.GetTransitionCount() + track.GetFilterCount() +
                  track.GetTitleCount() + track.GetPanCropCount(),
              0u);

    CSLWTLAudioClip a;
    EXPECT_EQ(a.GetdwStartTime() | a.GetdwEndTime() | a.GetdwStartPos() | a.GetdwEndPos(), 0u);
    // Audio clips start at volume 0, unlike video clips, which start at 100.
    EXPECT_EQ(a.GetwVolume(), 0);
    EXPECT_EQ(std::u16string(a.GetszAudioFile()), u"");

    CSLWTLEffectClip e;
    EXPECT_EQ(e.GetdwStartTime() | e.GetdwEndTime(), 0u);
    EXPECT_EQ(std::u16string(e.GetEffectDesc().szName), u"");
    // Type 0 is also the number AddEffectClip files under filters, so the type alone does not mark
    // an unset clip; the empty name and the null block do.
    EXPECT_EQ(e.GetEffectDesc().type, 0);
    EXPECT_EQ(e.GetEffectDesc().pParam, nullptr);
}

// The start times 0, 1000 and 2000 serve as labels, so the remaining clips can be told apart after
// a deletion.
TEST(TimelineModel, DeleteVideoClipKeepsTheOrderAndRefusesBadIndexes) {
    CSLWTLVideoTrack track;
    for (DWORD i = 0; i < 3; ++i) {
        auto* c = new CSLWTLVideoClip;
        c->PutdwStartTime(i * 1000);
        ASSERT_TRUE(track.AddVideoClip(c));
    }
    EXPECT_FALSE(track.AddVideoClip(nullptr));
    // The rows run on one track, so refused indexes come first and must leave all three clips.
    // Index 3 equals the count and is already out of range.
    struct {
        int index;
        bool ok;
        DWORD countAfter;
    } cases[] = {{-1, false, 3}, {3, false, 3}, {0, true, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(track.DeleteVideoClip(c.index), c.ok) << c.index;
        EXPECT_EQ(track.GetClipCount(), c.countAfter) << c.index;
    }
    // Removing index 0 moves the others down by one: 1000 is now first and 2000 second.
    EXPECT_EQ(track.GetClips(0)->GetdwStartTime(), 1000u);
    EXPECT_EQ(track.GetClips(1)->GetdwStartTime(), 2000u);

    CSLWTLAudioTrack audio;
    ASSERT_TRUE(audio.AddAudioClip(new CSLWTLAudioClip));
    EXPECT_FALSE(audio.AddAudioClip(nullptr));
    EXPECT_FALSE(audio.DeleteAudioClip(-1));
    EXPECT_FALSE(audio.DeleteAudioClip(1));
    EXPECT_TRUE(audio.DeleteAudioClip(0));
    EXPECT_EQ(audio.GetClipCount(), 0u);
}

// One track serves all rows, so the wanted counts add up: each kind from 0 to 3 raises one list by
// 1, and the last two rows change nothing.
TEST(TimelineModel, AddEffectClipByKind) {
    CSLWTLVideoTrack track;
    struct {
        uint32_t kind;
        DWORD filters, transitions, titles, panCrops;
    } cases[] = {{0, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {2, 1, 1, 1, 0},
                 {3, 1, 1, 1, 1}, {4, 1, 1, 1, 1}, {0xFFFFFFFF, 1, 1, 1, 1}};
    for (const auto& c : cases) {
        // The return value does not tell who owns the clip afterwards: unknown kinds also answer
        // true but are not stored. The unique_ptr frees those, while a stored clip must be
        // released from it.
        auto clip = std::make_unique<CSLWTLEffectClip>();
        EXPECT_TRUE(track.AddEffectClip(static_cast<LUMEFFECT::tag_EFFECTTYPE>(c.kind), clip.get()))
            << c.kind;
        if (c.kind <= 3) clip.release();  // the track owns it now; other kinds leave it with us
        EXPECT_EQ(track.GetFilterCount(), c.filters) << c.kind;
        EXPECT_EQ(track.GetTransitionCount(), c.transitions) << c.kind;
        EXPECT_EQ(track.GetTitleCount(), c.titles) << c.kind;
        EXPECT_EQ(track.GetPanCropCount(), c.panCrops) << c.kind;
    }
    // Null is refused with false, whereas an unknown kind is accepted and ignored.
    EXPECT_FALSE(track.AddEffectClip(LUMEFFECT::kFilter, nullptr));
    EXPECT_EQ(track.GetFilterCount(), 1u);
}

// Null and empty lines are refused and do not count, so each stored line has at least one
// character.
TEST(TimelineModel, TextLinesAreTheClipsOwnCopies) {
    CSLWTLVideoClipOne4Quorin clip;
    EXPECT_FALSE(clip.AddTextLine(u""));
    EXPECT_FALSE(clip.AddTextLine(nullptr));
    EXPECT_EQ(clip.GetLineCount(), 0u);
    {
        std::u16string line = u"first line";
        EXPECT_TRUE(clip.AddTextLine(line.c_str()));
        // Both texts have ten characters, so the new one fits in the same buffer, and a clip that
        // had kept only the pointer would not read "first line" afterwards.
        line.assign(u"XXXXXXXXXX");  // the caller's buffer changes and goes
    }
    EXPECT_TRUE(clip.AddTextLine(u"second"));
    EXPECT_EQ(clip.GetLineCount(), 2u);
    EXPECT_EQ(std::u16string(clip.GetLines(0)), u"first line");
    EXPECT_EQ(std::u16string(clip.GetLines(1)), u"second");
}

// Getters answer null for an index below 0 or at the count and beyond, so a caller can walk a list
// until null.
TEST(TimelineModel, IndexesOutOfRangeAnswerNullAndNullTracksAreRefused) {
    CSLWTimeLine t;
    EXPECT_FALSE(t.AddVideoTrack(nullptr));
    EXPECT_FALSE(t.AddAudioTrack(nullptr));
    EXPECT_EQ(t.GetVideoTrackCount(), 0u);
    ASSERT_TRUE(t.AddVideoTrack(new CSLWTLVideoTrack));
    ASSERT_TRUE(t.AddAudioTrack(new CSLWTLAudioTrack));
    EXPECT_EQ(t.GetVideoTracks(1), nullptr);
    EXPECT_EQ(t.GetVideoTracks(-1), nullptr);
    EXPECT_EQ(t.GetAudioTracks(1), nullptr);
    CSLWTLVideoTrack* v = t.GetVideoTracks(0);
    ASSERT_NE(v, nullptr);
    // All lists of these new tracks are empty, so index 0 is out of range as well.
    for (int i : {-1, 0, 7}) {
        EXPECT_EQ(v->GetClips(i), nullptr);
        EXPECT_EQ(v->GetTransitions(i), nullptr);
        EXPECT_EQ(v->GetFilters(i), nullptr);
        EXPECT_EQ(v->GetTitles(i), nullptr);
        EXPECT_EQ(v->GetPanCrops(i), nullptr);
        EXPECT_EQ(t.GetAudioTracks(0)->GetClips(i), nullptr);
    }
    CSLWTLVideoClipOne4Quorin q;
    ASSERT_TRUE(q.AddTextLine(u"a"));
    EXPECT_EQ(q.GetLines(1), nullptr);
    EXPECT_EQ(q.GetLines(-1), nullptr);
}

// The buffers hold 259 units plus a terminator, and the length is counted in UTF-16 units, not in
// characters. All four text setters have to follow the same rule.
TEST(TimelineModel, TextsAreCutAtTheirBuffersWithoutSplittingAPair) {
    // In the third row 258 units plus a pair make 260, so a plain cut at 259 would keep half the
    // pair; the text ends at 258 instead. In the fourth row 257 + 2 = 259 fits exactly and only
    // the last letter is dropped.
    struct {
        std::u16string in, want;
    } cases[] = {
        {repeat(u'a', 259), repeat(u'a', 259)},
        {repeat(u'b', 300), repeat(u'b', 259)},
        // A pair across the cut goes whole.
        {repeat(u'c', 258) + u"\xD83D\xDE00" + u"d", repeat(u'c', 258)},
        {repeat(u'e', 257) + u"\xD83D\xDE00" + u"f", repeat(u'e', 257) + u"\xD83D\xDE00"},
    };
    for (const auto& c : cases) {
        CSLWTLVideoClipOne4Quorin clip;
        clip.PutszVideoFile(c.in.c_str());
        EXPECT_EQ(std::u16string(clip.GetszVideoFile()), c.want);
        clip.PutszStyle(c.in.c_str());
        EXPECT_EQ(std::u16string(clip.GetszStyle()), c.want);
        CSLWTLVideoTrack track;
        track.PutszRootPath(c.in.c_str());
        EXPECT_EQ(std::u16string(track.GetszRootPath()), c.want);
        CSLWTLAudioClip audio;
        audio.PutszAudioFile(c.in.c_str());
        EXPECT_EQ(std::u16string(audio.GetszAudioFile()), c.want);
    }
    // Effect names hold 47 characters.
    CSLWTLEffectClip e;
    int32_t mode = 0;
    const std::u16string longName = repeat(u'n', 60);
    tag_EffectDesc d{};
    // descOf cannot be used here, since it would copy all 61 units and run past szName. This
    // copies 47 units and leaves the last one for the terminator.
    std::memcpy(d.szName, longName.c_str(), sizeof(d.szName) - sizeof(char16_t));
    d.szName[LUMEFFECT::kEffectNameLength - 1] = 0;
    d.type = LUMEFFECT::kTransition;
    d.pParam = &mode;
    e.SetEffectDesc(d);
    EXPECT_EQ(std::u16string(e.GetEffectDesc().szName), repeat(u'n', 47));
}

// All steps use one clip, so each call also has to replace or keep what the previous kind left
// behind: 4 bytes for transitions and filters, 60 for pan and crop, 28 for titles.
TEST(TimelineModel, SetEffectDescKeepsABlockOfTheKindsSize) {
    CSLWTLEffectClip e;
    int32_t mode = 17;
    e.SetEffectDesc(descOf(u"TSTZoom", LUMEFFECT::kTransition, &mode));
    EXPECT_EQ(e.blockSize(), 4u);
    EXPECT_EQ(*static_cast<int32_t*>(e.GetEffectDesc().pParam), 17);

    // Nearly all fields hold different values, so a swapped or shortened copy fails the byte
    // comparison.
    PanCropParams p{{1, 2, 3, 4}, {5, 6, 7, 8}, -9, 10, {11, 12}, {13, 14}, 1, 0};
    e.SetEffectDesc(descOf(u"PCPanCrop", LUMEFFECT::kPanCrop, &p));
    EXPECT_EQ(e.blockSize(), 60u);
    EXPECT_EQ(e.GetEffectDesc().type, LUMEFFECT::kPanCrop);
    EXPECT_EQ(std::memcmp(e.GetEffectDesc().pParam, &p, sizeof p), 0);

    uint8_t title[28];
    // Gives 0, 3, 6 up to 81, each fitting a byte and none repeated, so shifted bytes would be
    // noticed.
    for (int i = 0; i < 28; ++i) title[i] = static_cast<uint8_t>(i * 3);
    e.SetEffectDesc(descOf(u"Title", LUMEFFECT::kTitle, title));
    EXPECT_EQ(e.blockSize(), 28u);
    EXPECT_EQ(std::memcmp(e.GetEffectDesc().pParam, title, 28), 0);

    // Another kind keeps the block and its bytes.
    void* before = e.GetEffectDesc().pParam;
    e.SetEffectDesc(descOf(u"Odd", static_cast<LUMEFFECT::tag_EFFECTTYPE>(9), nullptr));
    EXPECT_EQ(e.GetEffectDesc().pParam, before);
    EXPECT_EQ(e.GetEffectDesc().type, 9);
    EXPECT_EQ(std::memcmp(e.GetEffectDesc().pParam, title, 28), 0);

    // Setting the clip's own descriptor again reads its own block safely; a null block gives zeros.
    int32_t intensity = 55;
    // A filter's block is a single int32_t, like a transition's.
    e.SetEffectDesc(descOf(u"FTBlur", LUMEFFECT::kFilter, &intensity));
    e.SetEffectDesc(e.GetEffectDesc());
    EXPECT_EQ(*static_cast<int32_t*>(e.GetEffectDesc().pParam), 55);
    // For a known kind a null block still allocates the full size, so readers of pParam find zeros
    // and not a null pointer.
    e.SetEffectDesc(descOf(u"PCPanCrop", LUMEFFECT::kPanCrop, nullptr));
    const PanCropParams zero{};
    EXPECT_EQ(std::memcmp(e.GetEffectDesc().pParam, &zero, sizeof zero), 0);
}

// A clip with every field set and all four effect clips.
template <typename Clip>
void fill(Clip& c, int seed) {
    // seed makes clips differ: 0 gives 0-5000 and a normal frame, 1 gives 1000-6000 and a blank
    // frame. Keep it between 0 and 9, since it also becomes one digit in the file name.
    c.PutbIsBlankFrame(seed % 2 == 1);
    c.PutclBlankFrame(0x123456u + seed);
    c.PutrtCrop(RECT{seed, 2, 3, 4});
    c.PutwBright(static_cast<WORD>(10 + seed));
    c.PutwContrast(static_cast<WORD>(20 + seed));
    c.PutwColorTone(static_cast<WORD>(30 + seed));
    c.PutdwStartTime(1000u * seed);
    c.PutdwEndTime(1000u * seed + 5000);
    c.PutdwStartPos(7);
    c.PutdwEndPos(8);
    c.PutwSpeed(3);
    c.PutwVolume(60000);
    c.PutlAngle(-90);
    c.PutszVideoFile(
        (u"C:\\pictures\\p" + std::u16string(1, static_cast<char16_t>(u'0' + seed)) + u".jpg").c_str());
    // The clip takes ownership of each effect clip passed in here and below.
    c.PutpFilter(effect(u"FTBlur", LUMEFFECT::kFilter, 40, 0, 100));
    c.PutpTransition(effect(u"TSTFade", LUMEFFECT::kTransition, 0, 4000, 5000));
    // A title needs all 28 bytes, and effect() could set only the first four, so this one is built
    // by hand. The unnamed bytes are zero.
    uint8_t title[28] = {1, 2, 3};
    auto* t = new CSLWTLEffectClip;
    t->SetEffectDesc(descOf(u"Title", LUMEFFECT::kTitle, title));
    c.PutpTitle(t);
    auto* pc = new CSLWTLEffectClip;
    PanCropParams p{{0, 0, 10, 10}, {5, 5, 15, 15}, 0, 900, {1, 1}, {2, 2}, 1, 1};
    pc->SetEffectDesc(descOf(u"PCPanCrop", LUMEFFECT::kPanCrop, &p));
    c.PutpPanCrop(pc);
}

// Two effect clips match if both are missing, or if they are separate objects with equal contents.
// Both need a block, since two null pParam pointers would fail the check for separate blocks.
void expectSameEffect(CSLWTLEffectClip* a, CSLWTLEffectClip* b) {
    if (!a || !b) {
        EXPECT_EQ(a, b);
        return;
    }
    EXPECT_NE(a, b);  // own copies
    EXPECT_EQ(a->GetdwStartTime(), b->GetdwStartTime());
    EXPECT_EQ(a->GetdwEndTime(), b->GetdwEndTime());
    EXPECT_EQ(std::u16string(a->GetEffectDesc().szName), std::u16string(b->GetEffectDesc().szName));
    EXPECT_EQ(a->GetEffectDesc().type, b->GetEffectDesc().type);
    // Must stop here on a mismatch, because the byte comparison below reads this many bytes from
    // both blocks.
    ASSERT_EQ(a->blockSize(), b->blockSize());
    EXPECT_NE(a->GetEffectDesc().pParam, b->GetEffectDesc().pParam);
    EXPECT_EQ(std::memcmp(a->GetEffectDesc().pParam, b->GetEffectDesc().pParam, a->blockSize()), 0);
}

// Compares the shared fields and the four effect clips, then the caption fields if both clips have
// them. A clip with captions against a plain one passes without comparing them, so the tests check
// classes separately.
void expectSameClip(CSLWTLVideoClip& a, CSLWTLVideoClip& b) {
    EXPECT_EQ(a.GetbIsBlankFrame(), b.GetbIsBlankFrame());
    EXPECT_EQ(a.GetclBlankFrame(), b.GetclBlankFrame());
    EXPECT_EQ(std::memcmp(&a.GetrtCrop(), &b.GetrtCrop(), sizeof(RECT)), 0);
    EXPECT_EQ(a.GetwBright(), b.GetwBright());
    EXPECT_EQ(a.GetwContrast(), b.GetwContrast());
    EXPECT_EQ(a.GetwColorTone(), b.GetwColorTone());
    EXPECT_EQ(a.GetdwStartTime(), b.GetdwStartTime());
    EXPECT_EQ(a.GetdwEndTime(), b.GetdwEndTime());
    EXPECT_EQ(a.GetdwStartPos(), b.GetdwStartPos());
    EXPECT_EQ(a.GetdwEndPos(), b.GetdwEndPos());
    EXPECT_EQ(a.GetwSpeed(), b.GetwSpeed());
    EXPECT_EQ(a.GetwVolume(), b.GetwVolume());
    EXPECT_EQ(a.GetlAngle(), b.GetlAngle());
    EXPECT_EQ(std::u16string(a.GetszVideoFile()), std::u16string(b.GetszVideoFile()));
    expectSameEffect(a.GetpFilter(), b.GetpFilter());
    expectSameEffect(a.GetpTransition(), b.GetpTransition());
    expectSameEffect(a.GetpTitle(), b.GetpTitle());
    expectSameEffect(a.GetpPanCrop(), b.GetpPanCrop());
    auto* qa = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(&a);
    auto* qb = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(&b);
    if (!qa || !qb) return;
    // Stops on unequal counts; otherwise GetLines could answer null for b and the string built
    // from it would be invalid.
    ASSERT_EQ(qa->GetLineCount(), qb->GetLineCount());
    for (DWORD i = 0; i < qa->GetLineCount(); ++i) {
        EXPECT_NE(qa->GetLines(i), qb->GetLines(i));
        EXPECT_EQ(std::u16string(qa->GetLines(i)), std::u16string(qb->GetLines(i)));
    }
    // Compares the whole structure, including what follows the terminator in the face name, so a
    // copy must carry over all bytes and not just the text.
    EXPECT_EQ(std::memcmp(&qa->GetLogFont(), &qb->GetLogFont(), sizeof(LOGFONTW)), 0);
    EXPECT_EQ(qa->GetFontColor(), qb->GetFontColor());
    EXPECT_EQ(qa->GetdwAlignType(), qb->GetdwAlignType());
    EXPECT_EQ(qa->GetptStart().x, qb->GetptStart().x);
    EXPECT_EQ(qa->GetptStart().y, qb->GetptStart().y);
    EXPECT_EQ(qa->GetnPosition(), qb->GetnPosition());
    EXPECT_EQ(qa->GetbFitToTV(), qb->GetbFitToTV());
    EXPECT_EQ(qa->GetOriginalSize().cx, qb->GetOriginalSize().cx);
    EXPECT_EQ(std::u16string(qa->GetszStyle()), std::u16string(qb->GetszStyle()));
}

// Gives the caption fields values other than their defaults, so a field forgotten by a copy shows
// up in expectSameClip.
void fillCaption(CSLWTLVideoClipOne4Quorin& q) {
    q.AddTextLine(u"Line one");
    q.AddTextLine(u"Line two");
    // Zeroed first, so the fields not set below and the tail of the face name have known bytes for
    // the comparison.
    LOGFONTW f{};
    f.lfHeight = -24;
    f.lfWeight = 700;
    f.lfItalic = 1;
    f.lfCharSet = 134;
    // Eleven characters plus the terminator.
    std::memcpy(f.lfFaceName, u"DejaVu Sans", 12 * sizeof(char16_t));
    q.PutLogFont(f);
    q.PutFontColor(0x00FF00);
    q.PutdwAlignType(2);
    q.PutptStart(POINT{10, 20});
    q.PutnPosition(3);
    q.PutbFitToTV(true);
    q.PutOriginalSize(SIZE{640, 480});
    q.PutszStyle(u"B");
}

// Runs copy constructor, assignment and self-assignment over the same contents, and compares again
// after the source is gone.
TEST(TimelineModel, ACopiedClipEqualsItsSourceAndOutlivesIt) {
    auto source = std::make_unique<CSLWTLVideoClipOne4Quorin>();
    fill(*source, 1);
    fillCaption(*source);
    CSLWTLVideoClipOne4Quorin copy(*source);
    // A derived clip assigned through its base reference: only the base operator runs, and it has
    // to free the effects and lines already held here before taking copies.
    CSLWTLVideoClipOne4LumPV assigned;
    fill(assigned, 5);  // owned content that the assignment destroys
    static_cast<CSLWTLVideoClipOne4Quorin&>(assigned) = *source;
    expectSameClip(copy, *source);
    expectSameClip(assigned, *source);
    // Stands in for the source in the comparisons after the reset.
    CSLWTLVideoClipOne4Quorin keep(*source);
    source.reset();  // ASan: the copies share nothing with the source
    expectSameClip(copy, keep);
    expectSameClip(assigned, keep);
    CSLWTLVideoClipOne4Quorin& alias = copy;
    // An operator that freed its own effects and lines before reading the right-hand side would
    // lose them here.
    copy = alias;  // self-assignment changes nothing
    expectSameClip(copy, keep);
}

// A track of each class with two clips of the track's own edition and effect clips in every list.
std::unique_ptr<CSLWTLVideoTrack> makeTrack(ClipClass cls) {
    // Set by one of the three cases and used without a test after the switch, so a new ClipClass
    // value needs a case here.
    std::unique_ptr<CSLWTLVideoTrack> t;
    switch (cls) {
        case ClipClass::kPlain:
            t = std::make_unique<CSLWTLVideoTrack>();
            break;
        case ClipClass::kQuorin:
            t = std::make_unique<CSLWTLVideoTrackOne4Quorin>();
            break;
        case ClipClass::kLumPV:
            t = std::make_unique<CSLWTLVideoTrackOne4LumPV>();
            break;
    }
    t->PutszRootPath(u"C:\\show\\");
    for (int i = 0; i < 2; ++i) {
        CSLWTLVideoClip* c = NewClip(cls);
        fill(*c, i);
        // The cast also succeeds for classes derived from this clip, so only plain clips go
        // without captions.
        if (auto* q = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(c)) fillCaption(*q);
        t->AddVideoClip(c);
    }
    // One effect clip per list, each with its own name, so a list copied into the wrong place is
    // caught.
    t->AddEffectClip(LUMEFFECT::kFilter, effect(u"FTNoise", LUMEFFECT::kFilter, 12, 0, 9000));
    t->AddEffectClip(LUMEFFECT::kTransition, effect(u"TSTWipe", LUMEFFECT::kTransition, 2, 0, 2000));
    t->AddEffectClip(LUMEFFECT::kTitle, effect(u"Title", LUMEFFECT::kTitle, 0, 0, 1000));
    t->AddEffectClip(LUMEFFECT::kPanCrop, effect(u"PCPanCrop", LUMEFFECT::kPanCrop, 0, 0, 3000));
    // 77 and 0xABCDEF replace defaults of 0, so a copy that skips them can be told from one that
    // keeps them. The font height is written through the reference GetLogFont returns.
    if (auto* q = dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(t.get())) {
        q->PutFontColor(0xABCDEF);
        q->PutdwThumbnailID(77);
        q->GetLogFont().lfHeight = 31;
    }
    return t;
}

// The thumbnail identifier is left out on purpose: copy construction resets it, so including it
// would fail for correct copies.
void expectSameTrack(CSLWTLVideoTrack& a, CSLWTLVideoTrack& b) {
    EXPECT_EQ(std::u16string(a.GetszRootPath()), std::u16string(b.GetszRootPath()));
    // Stops on unequal counts, because the loop dereferences GetClips, which answers null past the
    // end.
    ASSERT_EQ(a.GetClipCount(), b.GetClipCount());
    for (DWORD i = 0; i < a.GetClipCount(); ++i) expectSameClip(*a.GetClips(i), *b.GetClips(i));
    ASSERT_EQ(a.GetFilterCount(), b.GetFilterCount());
    ASSERT_EQ(a.GetTransitionCount(), b.GetTransitionCount());
    ASSERT_EQ(a.GetTitleCount(), b.GetTitleCount());
    ASSERT_EQ(a.GetPanCropCount(), b.GetPanCropCount());
    for (DWORD i = 0; i < a.GetFilterCount(); ++i) expectSameEffect(a.GetFilters(i), b.GetFilters(i));
    for (DWORD i = 0; i < a.GetTransitionCount(); ++i)
        expectSameEffect(a.GetTransitions(i), b.GetTransitions(i));
    for (DWORD i = 0; i < a.GetTitleCount(); ++i) expectSameEffect(a.GetTitles(i), b.GetTitles(i));
    for (DWORD i = 0; i < a.GetPanCropCount(); ++i) expectSameEffect(a.GetPanCrops(i), b.GetPanCrops(i));
    auto* qa = dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(&a);
    auto* qb = dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(&b);
    // A copy made under the desktop version is a plain track without these fields, so only the
    // shared part is compared then.
    if (qa && qb) {
        EXPECT_EQ(qa->GetFontColor(), qb->GetFontColor());
        EXPECT_EQ(std::memcmp(&qa->GetLogFont(), &qb->GetLogFont(), sizeof(LOGFONTW)), 0);
    }
}

// The version of the source timeline picks the class of the new tracks, while each clip keeps the
// class it had. The constructor and the assignment have to agree on this.
TEST(TimelineModel, TimelineCopiesChooseTrackClassesByVersion) {
    struct Case {
        SLWVERSION version;
        ClipClass source;
        const std::type_info& trackClass;
        const std::type_info& clipClass;
    };
    // The last row shows the rule best: version NONE turns a customer-edition track into a plain
    // one, yet its clips stay customer-edition clips.
    const Case cases[] = {
        {SLWVERSION_V1_QUORIN, ClipClass::kQuorin, typeid(CSLWTLVideoTrackOne4Quorin),
         typeid(CSLWTLVideoClipOne4Quorin)},
        {SLWVERSION_V1_LUMPV, ClipClass::kLumPV, typeid(CSLWTLVideoTrackOne4LumPV),
         typeid(CSLWTLVideoClipOne4LumPV)},
        // The desktop version copies into plain tracks whose clips keep the source track's edition.
        {SLWVERSION_V1_DESKTOP, ClipClass::kQuorin, typeid(CSLWTLVideoTrack),
         typeid(CSLWTLVideoClipOne4Quorin)},
        {SLWVERSION_V1_DESKTOP, ClipClass::kLumPV, typeid(CSLWTLVideoTrack),
         typeid(CSLWTLVideoClipOne4LumPV)},
        {SLWVERSION_V1, ClipClass::kPlain, typeid(CSLWTLVideoTrack), typeid(CSLWTLVideoClip)},
        {SLWVERSION_NONE, ClipClass::kQuorin, typeid(CSLWTLVideoTrack), typeid(CSLWTLVideoClipOne4Quorin)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        auto source = std::make_unique<CSLWTimeLine>();
        source->PutVersion(c.version);
        source->GetHeader().PutbRepeated(true);
        source->GetHeader().PutdwDefTransitionDuration(1234);
        source->AddVideoTrack(makeTrack(c.source).release());
        auto* audio = new CSLWTLAudioTrack;
        audio->PutszRootPath(u"C:\\music\\");
        auto* a = new CSLWTLAudioClip;
        a->PutszAudioFile(u"song.mp3");
        a->PutwVolume(40000);
        // Larger than a signed 32-bit integer can hold; the copy must return it unchanged.
        a->PutdwEndTime(0x80000000u);
        audio->AddAudioClip(a);
        source->AddAudioTrack(audio);

        CSLWTimeLine copy(*source);
        CSLWTimeLine assigned;
        assigned.AddVideoTrack(makeTrack(ClipClass::kPlain).release());  // destroyed by the assignment
        assigned = *source;
        // Itself a copy, so comparing with it shows only that the copies agree. The fixed values
        // checked below, such as 1234 and song.mp3, tie them to the source.
        auto reference = std::make_unique<CSLWTimeLine>(*source);
        source.reset();
        for (CSLWTimeLine* t : {&copy, &assigned}) {
            EXPECT_EQ(t->GetVersion(), c.version);
            EXPECT_TRUE(t->GetHeader().GetbRepeated());
            EXPECT_EQ(t->GetHeader().GetdwDefTransitionDuration(), 1234u);
            ASSERT_EQ(t->GetVideoTrackCount(), 1u);
            CSLWTLVideoTrack* track = t->GetVideoTracks(0);
            // typeid on the dereferenced pointer gives the exact class, whereas a dynamic_cast
            // would also accept a derived one.
            EXPECT_EQ(typeid(*track), c.trackClass);
            for (DWORD i = 0; i < track->GetClipCount(); ++i)
                EXPECT_EQ(typeid(*track->GetClips(i)), c.clipClass);
            expectSameTrack(*track, *reference->GetVideoTracks(0));
            ASSERT_EQ(t->GetAudioTrackCount(), 1u);
            CSLWTLAudioTrack* at = t->GetAudioTracks(0);
            EXPECT_EQ(std::u16string(at->GetszRootPath()), u"C:\\music\\");
            ASSERT_EQ(at->GetClipCount(), 1u);
            EXPECT_EQ(std::u16string(at->GetClips(0)->GetszAudioFile()), u"song.mp3");
            EXPECT_EQ(at->GetClips(0)->GetwVolume(), 40000);
            EXPECT_EQ(at->GetClips(0)->GetdwEndTime(), 0x80000000u);
        }
    }
}

// The two ways of copying differ here: the constructor starts at 0, the assignment takes over 77.
// Everything else must match in both.
TEST(TimelineModel, ThumbnailIdIsZeroOnCopyAndCopiedByAssignment) {
    auto source = makeTrack(ClipClass::kQuorin);
    auto& q = static_cast<CSLWTLVideoTrackOne4Quorin&>(*source);
    // Without a nonzero start value the 0 expected below would prove nothing.
    ASSERT_EQ(q.GetdwThumbnailID(), 77u);
    CSLWTLVideoTrackOne4Quorin copy(q);
    EXPECT_EQ(copy.GetdwThumbnailID(), 0u);
    EXPECT_EQ(copy.GetFontColor(), 0xABCDEFu);
    CSLWTLVideoTrackOne4Quorin assigned;
    assigned = q;
    EXPECT_EQ(assigned.GetdwThumbnailID(), 77u);
    // Passes although the identifiers are 0 and 77, since expectSameTrack does not look at them.
    expectSameTrack(copy, q);
    expectSameTrack(assigned, q);
    auto keep = std::make_unique<CSLWTLVideoTrackOne4Quorin>(q);
    source.reset();
    expectSameTrack(copy, *keep);
    CSLWTLVideoTrackOne4Quorin& self = assigned;
    // Assigning a track to itself must not destroy its clips and effect lists before they are
    // read.
    assigned = self;
    expectSameTrack(assigned, *keep);
    // A plain track copied by a customer-edition track's constructor keeps plain clips.
    CSLWTLVideoTrack plain;
    plain.AddVideoClip(new CSLWTLVideoClip);
    CSLWTLVideoTrackOne4Quorin fromPlain(plain);
    EXPECT_EQ(typeid(*fromPlain.GetClips(0)), typeid(CSLWTLVideoClip));
    // The plain source has no font to copy, so the new track keeps its own default.
    EXPECT_EQ(std::u16string(fromPlain.GetLogFont().lfFaceName), u"System");
}

}  // namespace
