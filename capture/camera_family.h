// Settings of the camera family: the vendor, the products whose driver answers the second effect set,
// and the models whose microphone is served by the audio filter driver.
#pragma once

#include <algorithm>
#include <string_view>

namespace capture {

inline constexpr char16_t kCameraVendorIdText[] = u"fff0";
inline constexpr const char16_t* kEffectSet2ProductIdTexts[] = {u"0102", u"0103", u"0104"};
// Products A and B (the third and second of the list above).
inline constexpr const char16_t* kAudioModelProductIdTexts[] = {u"0104", u"0103"};
inline constexpr char16_t kAudioModelNameFragment[] = u"KV-104";

// Case-blind search of `needle` in `hay`.
inline bool containsText(std::u16string_view hay, std::u16string_view needle) {
    if (needle.empty()) return true;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [&](char16_t a, char16_t b) { return lower(a) == lower(b); }) != hay.end();
}

}  // namespace capture
