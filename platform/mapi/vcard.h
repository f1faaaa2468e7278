// vCard files (2.1, 3.0, 4.0) read into cards: the formatted name, the e-mail addresses and an Exchange
// distinguished name (X-EX-DN). Files are only read. A card that cannot be read cleanly (no END, a line
// over the limit, bad quoted-printable, invalid UTF-8, a NUL, a control character in a name or address)
// is skipped with a trace; the other cards are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mapi {

constexpr size_t kVCardMaxFileBytes = 16u << 20;
constexpr size_t kVCardMaxLineBytes = 64u << 10;  // an unfolded line
constexpr size_t kVCardMaxCards = 100000;

struct VCard {
    std::u16string name;                 // FN
    std::vector<std::u16string> emails;  // in file order
    int preferred = -1;                  // index in emails of the one marked preferred, -1 none
    std::u16string exchangeDn;           // X-EX-DN

    // The preferred address, else the first, else "".
    const std::u16string& preferredEmail() const;
};

struct VCardStats {
    size_t cards = 0;       // cards kept
    size_t skipped = 0;     // broken cards left out
    bool cutShort = false;  // more than kVCardMaxCards cards, or the file was over the size limit
};

// The cards of a file's bytes, in file order.
std::vector<VCard> parseVCards(std::string_view text, VCardStats* stats = nullptr);
// The cards of a file (a Linux path); false when it cannot be opened or is no regular file. A file over
// kVCardMaxFileBytes gives no cards (cutShort).
bool readVCardFile(const std::string& hostPath, std::vector<VCard>& cards, VCardStats* stats = nullptr);

}  // namespace platform::mapi
