// Protected password text: the platform's protected base64 text, in UTF-8 for the mail job's 8-bit reader.
#include "mailsender/protected_password.h"

#include <cstring>

#include "platform/base/utf16.h"
#include "platform/win32/crypt.h"

namespace mailsender {

namespace {
void wipe(std::u16string& s) {
    std::memset(s.data(), 0, s.size() * sizeof(char16_t));
}
}  // namespace

std::optional<std::string> ProtectPassword(std::string_view clearUtf8) {
    std::u16string wide = platform::base::toUtf16(clearUtf8);
    std::optional<std::u16string> text = platform::win32::protectTextAsBase64(wide);
    wipe(wide);
    if (!text) return std::nullopt;
    return platform::base::toUtf8(*text);
}

std::optional<std::string> UnprotectPassword(std::string_view protectedText) {
    std::optional<std::u16string> clear =
        platform::win32::unprotectBase64Text(platform::base::toUtf16(protectedText));
    if (!clear) return std::nullopt;
    std::string utf8 = platform::base::toUtf8(*clear);
    wipe(*clear);
    return utf8;
}

}  // namespace mailsender
