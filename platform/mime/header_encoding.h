// Header value forms: quoted strings, RFC 2047 encoded words, RFC 2231 parameters, folding.
#pragma once

#include <string>
#include <string_view>

namespace platform::mime {

// True when the text holds a byte that may not appear raw in a header (8-bit or control).
bool needsEncoding(std::string_view text);
// True when the text holds CR, LF or NUL.
bool hasLineBreakOrNul(std::string_view text);
// "text" with backslash escapes for '"' and '\'.
std::string quotedString(std::string_view text);
// UTF-8 base64 encoded words of at most 75 characters, split at character boundaries and joined by
// CR LF and a blank (a folded header continuation).
std::string encodedWords(std::string_view utf8);
// The text as it stands when 7-bit, encoded words otherwise.
std::string headerText(std::string_view utf8);
// A display name as a phrase: quoted when 7-bit, encoded words otherwise.
std::string displayNamePhrase(std::string_view name);
// A file name parameter: name="..." (quoted) or, for 8-bit names, name*=UTF-8''percent-encoded.
std::string fileNameParameter(std::string_view param, std::string_view fileName);

}  // namespace platform::mime
