// vCard files from outside: every card the reader keeps has names and addresses free of control
// characters, and no more cards than the limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/mapi/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::mapi;
    VCardStats stats;
    auto cards = parseVCards(std::string_view(reinterpret_cast<const char*>(data), size), &stats);
    if (cards.size() != stats.cards || cards.size() > kVCardMaxCards) __builtin_trap();
    auto clean = [](const std::u16string& s) {
        for (char16_t c : s)
            if (c < 0x20 || c == 0x7F) return false;
        return true;
    };
    for (const VCard& c : cards) {
        if (!clean(c.name) || !clean(c.exchangeDn)) __builtin_trap();
        for (const std::u16string& e : c.emails)
            if (e.empty() || !clean(e)) __builtin_trap();
        if (c.preferred >= static_cast<int>(c.emails.size())) __builtin_trap();
        (void)c.preferredEmail();
    }
    return 0;
}
