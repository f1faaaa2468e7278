// The catalogue look-ups.
#include "slideshow/effects/effect_catalog.h"

namespace slidora {

namespace {

// Compares at most the 48 units of an entry, so an unterminated name cannot be read past its array.
bool sameName(const char16_t* name, const char16_t (&entry)[LUMEFFECT::kEffectNameLength]) {
    for (size_t i = 0; i < LUMEFFECT::kEffectNameLength; ++i) {
        if (name[i] != entry[i]) return false;
        if (name[i] == 0) return true;
    }
    return false;
}

}  // namespace

int FindEffectIndex(const char16_t* name) {
    if (!name) return -1;
    for (int i = 0; i < kEffectCount; ++i)
        if (sameName(name, EffectCatalog[i].szName)) return i;
    return -1;
}

bool GetEffectModes(LUMEFFECT::tag_EffectDesc& query) {
    const int index = FindEffectIndex(query.szName);
    if (index < 0) return false;
    query.type = static_cast<LUMEFFECT::tag_EFFECTTYPE>(EffectCatalog[index].dwModeCount);
    query.pParam = const_cast<BYTE*>(EffectCatalog[index].modes);
    return true;
}

}  // namespace slidora
