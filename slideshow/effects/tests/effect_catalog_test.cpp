// The effect catalogue: counts and mode lists, exact name matching, and the mode query.
#include "slideshow/effects/effect_catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace slidora;

namespace {

// Checks the static effect table from three sides: a walk over all entries, lookups by name, and
// mode queries through a descriptor that is both input and output. An index found by name leads to
// an entry, and the entry's kind and mode list must agree with what the query returns. This helper
// prepares such a descriptor: it starts zeroed, which ends the copied name, and the copy is not
// bounded, so names passed here must be shorter than the name array.
LUMEFFECT::tag_EffectDesc query(const char16_t* name) {
    LUMEFFECT::tag_EffectDesc d{};
    std::char_traits<char16_t>::copy(d.szName, name, std::char_traits<char16_t>::length(name));
    return d;
}

TEST(EffectCatalog, CountsKindsAndModeLists) {
    int transitions = 0, filters = 0, panCrops = 0, withModes = 0;
    DWORD largest = 0;
    std::set<std::u16string> names;
    for (int i = 0; i < kEffectCount; ++i) {
        const EffectCatalogEntry& e = EffectCatalog[i];
        const std::u16string name(e.szName);
        SCOPED_TRACE(i);
        names.insert(name);
        switch (EffectKindOf(i)) {
            case LUMEFFECT::kTransition:
                ++transitions;
                // A search backwards from position 0 can match only at the start, so this is a
                // prefix test.
                EXPECT_EQ(name.rfind(u"TST", 0), 0u);
                break;
            case LUMEFFECT::kFilter:
                ++filters;
                EXPECT_EQ(name.rfind(u"FT", 0), 0u);
                break;
            default:
                ++panCrops;
                EXPECT_EQ(name, u"PCPanCrop");
                break;
        }
        // A mode list is either empty or offers a real choice; a count of 1 is not allowed, and
        // only transitions may have modes.
        if (e.dwModeCount) {
            ++withModes;
            EXPECT_EQ(EffectKindOf(i), LUMEFFECT::kTransition);
            EXPECT_GE(e.dwModeCount, 2u);
        }
        largest = std::max(largest, e.dwModeCount);
        // Walks all 20 slots, not just the used ones: used slots hold numbers from 1 to
        // kModeCount, and the rest must be 0, which is therefore never a valid mode.
        for (DWORD m = 0; m < 20; ++m) {
            if (m < e.dwModeCount) {
                EXPECT_GE(e.modes[m], 1);
                EXPECT_LE(e.modes[m], kModeCount);
            } else {
                EXPECT_EQ(e.modes[m], 0);
            }
        }
        // The lookup must lead back to the same entry, which fails if two entries share a name.
        EXPECT_EQ(FindEffectIndex(e.szName), i);
    }
    EXPECT_EQ(names.size(), 119u);
    // The kinds add up to 84 + 34 + 1 = 119, the same as the number of distinct names, so no name
    // occurs twice.
    EXPECT_EQ(transitions, 84);
    EXPECT_EQ(filters, 34);
    EXPECT_EQ(panCrops, 1);
    EXPECT_EQ(withModes, 55);
    EXPECT_EQ(largest, 14u);
    EXPECT_EQ(std::u16string(EffectCatalog[40].szName), u"TSTSplashBar");
    EXPECT_EQ(EffectCatalog[40].dwModeCount, 14u);
    // Mode numbers start at 1 while the name table starts at 0, hence the subtraction.
    EXPECT_EQ(std::u16string(kModeNames[emToCenter - 1]), u"emToCenter");
    EXPECT_EQ(std::u16string(kModeNames[emLeft - 1]), u"emLeft");
}

TEST(EffectCatalog, NamesMatchOnlyExactly) {
    // Spaces, slashes and letter case are part of a name: "TSTRoll Out" is found but "TSTRollOut"
    // is not, and a leading or trailing space or a missing last letter gives -1. The indices are
    // pinned too, so inserting or reordering entries breaks these rows.
    const struct {
        const char16_t* name;
        int index;
    } cases[] = {
        {u"TSTPush", 0},         {u"TSTRoll Out", 25},  {u"TSTFilm Grain", 22},  {u"TSTOil Drop", 46},
        {u"TSTFox Trot", 59},    {u"TSTCube Spin", 64}, {u"TSTZoom In/Out", 30}, {u"FTRain Drops", 102},
        {u"FTCube Repeat", 112}, {u"FTFilmGrain", 87},  {u"PCPanCrop", 118},     {u"TSTAlphaArtist", 83},
        {u"TSTRollOut", -1},     {u"TSTFilmGrain", -1}, {u"FTRainDrops", -1},    {u"TSTZoomInOut", -1},
        {u"TSTPush ", -1},       {u"tstpush", -1},      {u"TSTPUSH", -1},        {u"", -1},
        {u" TSTPush", -1},       {u"TSTPus", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(FindEffectIndex(c.name), c.index);
    }
    EXPECT_EQ(FindEffectIndex(nullptr), -1);
}

TEST(EffectCatalog, FilterAndTransitionOfOneWordAreDistinct) {
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"FTFilmGrain", u"TSTFilm Grain"}, {u"FTNoise", u"TSTNoise"},       {u"FTSplash", u"TSTSplash"},
        {u"FTExposure", u"TSTExposure"},    {u"FTRipple", u"TSTRipple"},     {u"FTShake", u"TSTShake"},
        {u"FTFlames", u"TSTFlames"},        {u"FTMultiply", u"TSTMultiply"},
    };
    for (const auto& [filter, transition] : pairs) {
        const int f = FindEffectIndex(filter), t = FindEffectIndex(transition);
        // Stops here on a missing name, so that -1 is never passed on to the kind lookup.
        ASSERT_GE(f, 0);
        ASSERT_GE(t, 0);
        EXPECT_NE(f, t);
        EXPECT_EQ(EffectKindOf(f), LUMEFFECT::kFilter);
        EXPECT_EQ(EffectKindOf(t), LUMEFFECT::kTransition);
    }
}

TEST(EffectCatalog, AnUnterminatedNameIsNotReadPastItsArray) {
    LUMEFFECT::tag_EffectDesc d{};
    // Fills every element and leaves no terminator, so the lookup has to stop by length and report
    // the name as unknown.
    for (char16_t& c : d.szName) c = u'T';
    EXPECT_EQ(FindEffectIndex(d.szName), -1);
}

TEST(EffectCatalog, ModeQuery) {
    int marker = 0;
    const struct {
        const char16_t* name;
        bool found;
        DWORD count;
    } cases[] = {
        {u"TSTFade", true, 0}, {u"FTBlur", true, 0},    {u"TSTSplashBar", true, 14},
        {u"TSTPush", true, 4}, {u"TSTPush ", false, 0}, {u"", false, 0},
    };
    for (const auto& c : cases) {
        LUMEFFECT::tag_EffectDesc d = query(c.name);
        // Both output fields get recognisable values first. After a failed query they must be
        // unchanged; 77 cannot be mistaken for a mode count, as the largest is 14.
        d.type = static_cast<LUMEFFECT::tag_EFFECTTYPE>(77);
        d.pParam = &marker;
        ASSERT_EQ(GetEffectModes(d), c.found);
        if (!c.found) {
            EXPECT_EQ(d.type, 77);
            EXPECT_EQ(d.pParam, &marker);
            continue;
        }
        const int index = FindEffectIndex(c.name);
        // On success the type field carries the number of modes instead of a kind. An effect
        // without modes is still a success, with count 0.
        EXPECT_EQ(static_cast<DWORD>(d.type), c.count);
        // The pointer leads into the catalogue's own array, not to a copy, so the caller does not
        // own it.
        EXPECT_EQ(d.pParam, EffectCatalog[index].modes);
    }
    LUMEFFECT::tag_EffectDesc push = query(u"TSTSweep");
    ASSERT_TRUE(GetEffectModes(push));
    // The list has gaps and its order counts, because the bytes are compared position by position.
    const BYTE expected[] = {3, 4, 5, 8, 9, 10, 11, 12};
    EXPECT_EQ(std::memcmp(push.pParam, expected, sizeof expected), 0);
}

}  // namespace
