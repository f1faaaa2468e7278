// A password's protected text, as the settings keep it: the UTF-16 text protected for the current
// user (CryptProtectData) and written as base64. The mail job's "Password" holds this form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mailsender {

// "" for an empty password; nullopt when the data protection fails.
std::optional<std::string> ProtectPassword(std::string_view clearUtf8);
// "" for an empty text; nullopt when the text is not base64 or does not unprotect (another user's
// or a lost key, a damaged value).
std::optional<std::string> UnprotectPassword(std::string_view protectedText);

}  // namespace mailsender
