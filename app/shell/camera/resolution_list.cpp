// The resolution lists and defaults of OHubvane.set.
#include "app/shell/camera/resolution_list.h"

#include <map>
#include <string>

#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "platform/win32/profile.h"

namespace hubvane {

namespace {

// Reads numbered size entries from a profile section and returns them as pairs. ReadResolutionList
// fetches the count and the raw section, and ParseResolutionSection picks out the valid keys and
// unpacks their sizes. DefaultResolution reads a single packed size with a fixed fallback.
constexpr size_t kEntryChars = 20;  // a value is read as at most 20 characters

// A key of 1 .. num written in plain decimal digits, else 0.
int keyNumber(std::u16string_view key, int num) {
    while (!key.empty() && key.back() == u' ') key.remove_suffix(1);
    while (!key.empty() && key.front() == u' ') key.remove_prefix(1);
    // Ten digits at most keep the sum far inside a long long. A leading zero is refused, so "01"
    // is not taken for key 1.
    if (key.empty() || key.size() > 10 || key[0] == u'0') return 0;
    long long n = 0;
    for (char16_t c : key) {
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + (c - u'0');
    }
    return n <= num ? static_cast<int>(n) : 0;
}

}  // namespace

std::vector<SizePair> ParseResolutionSection(std::u16string_view lines, int num) {
    std::vector<SizePair> pairs;
    if (num < 1) return pairs;
    std::map<int, int> packed;  // key → packed size, first line of a key
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find(u'\0', at);
        if (end == std::u16string_view::npos) end = lines.size();
        std::u16string_view line = lines.substr(at, end - at);
        at = end + 1;
        // An empty line is the second of the two zeros that end a profile section.
        if (line.empty()) break;
        size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        int n = keyNumber(line.substr(0, eq), num);
        // Names such as Num give 0 and are skipped. A first line with an unusable size still
        // occupies its key, so a later duplicate does not replace it.
        if (!n || packed.count(n)) continue;
        std::u16string_view value = line.substr(eq + 1);
        if (value.size() > kEntryChars) value = value.substr(0, kEntryChars);
        packed[n] = ParseResolutionText(value);
    }
    for (const auto& [n, size] : packed)
        if (size) pairs.push_back({size & 0xFFFF, (size >> 16) & 0xFFFF});
    return pairs;
}

std::vector<SizePair> ReadResolutionList(ResolutionKind kind) {
    const SettingKey& count =
        kind == ResolutionKind::Image ? settings::kImageSizeCount : settings::kVideoSizeCount;
    int num = ReadSettingInt(count);
    if (num < 1) return {};
    std::u16string buffer(1 << 16, u'\0');
    DWORD n = platform::win32::GetPrivateProfileSectionW(
        count.section, buffer.data(), static_cast<DWORD>(buffer.size()), CAppSettings::GetSetPath());
    // Cuts the buffer to the characters actually delivered.
    buffer.resize(std::min<size_t>(n, buffer.size()));
    return ParseResolutionSection(buffer, num);
}

int DefaultResolution(ResolutionKind kind) {
    const bool image = kind == ResolutionKind::Image;
    int packed = ParseResolutionText(
        ReadSettingText(image ? settings::kImageSizeDefault : settings::kVideoSizeDefault));
    return packed ? packed : image ? PackResolution(640, 480) : PackResolution(320, 240);
}

}  // namespace hubvane
