// Base64 of MIME bodies, encoded words and AUTH LOGIN: the whole text at once, or streamed in 76-column
// lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::mime {

// Standard alphabet, "=" padding, no line breaks; empty input gives empty output.
std::string Base64Encode(std::string_view bytes);

// Encodes bytes given in any pieces into lines of 76 characters separated by CR LF, with no
// CR LF after the last line. Only the partial group and the current line length are kept.
class Base64LineEncoder {
  public:
    static constexpr std::size_t kLineLength = 76;
    // Appends the text for the bytes to out.
    void Add(std::string_view bytes, std::string& out);
    // Pads the last group.
    void Finish(std::string& out);

  private:
    // Appends the text of whole groups (or of the last, partial one), breaking lines.
    void Put(std::string_view bytes, std::string& out);
    char pending_[3] = {};
    std::size_t pendingCount_ = 0;
    std::size_t column_ = 0;
};

}  // namespace platform::mime
