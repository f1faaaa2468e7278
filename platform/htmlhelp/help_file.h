// A compiled help file: its entries, its default topic and what a topic needs extracted, with every name
// and size checked before anything is written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlhelp {

// Limits of one help file: more content entries or bytes and it counts as damaged.
inline constexpr size_t kMaxEntries = 4096;
inline constexpr uint64_t kMaxBytes = 64ull << 20;

enum class HelpOpen { Ok, Missing, Damaged };

// A content entry: its name relative to the file's root ("html/a.htm") and its size in bytes.
struct HelpEntry {
    std::string name;
    uint64_t length = 0;
};

// True for a relative name of '/'-separated parts that are neither empty, "." nor "..", without '\\',
// ':' or control characters, at most 255 bytes a part.
bool isSafeEntryName(std::string_view name);
// The default topic (record 2) of the file's #SYSTEM object, "" when there is none or it is damaged.
std::string parseDefaultTopic(std::span<const uint8_t> system);

class HelpFile {
  public:
    HelpFile();
    ~HelpFile();
    HelpFile(const HelpFile&) = delete;
    HelpFile& operator=(const HelpFile&) = delete;

    // Missing: no readable regular file; Damaged: not a help file, an unsafe entry name, or more than
    // kMaxEntries entries or kMaxBytes bytes of content.
    [[nodiscard]] HelpOpen open(const std::string& linuxPath);
    const std::vector<HelpEntry>& entries() const;
    const std::string& defaultTopic() const;
    // The entry of a page ("html/a.htm", "/html/a.htm", "html/a.htm#part"; case does not matter), or null.
    const HelpEntry* find(std::string_view page) const;
    // What showing the page writes: the page first, then the other content it may load; empty when the
    // page is missing.
    std::vector<const HelpEntry*> extractionPlan(std::string_view page) const;
    // The entry's bytes; false when the file cannot give them all.
    bool read(const HelpEntry& entry, std::vector<uint8_t>& out) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::htmlhelp
