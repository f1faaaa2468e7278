// SMTP reply reader: whole replies (one or more "ddd-" lines ended by a "ddd " line) from bytes that
// arrive in any pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class SmtpReplyReader {
  public:
    enum class Status { NeedMore, Complete, Malformed };
    // Bounds a server cannot push us past.
    static constexpr std::size_t kMaxLine = 2048;
    static constexpr std::size_t kMaxReply = 64 * 1024;

    // Takes bytes up to the end of a reply; consumed tells how many were used (the rest belongs
    // to the next reply).
    [[nodiscard]] Status Feed(std::string_view data, std::size_t& consumed);
    // The complete reply, CR LF of every line included.
    const std::string& Reply() const { return reply_; }
    // Starts the next reply.
    void Reset();

    // True when a line after the first of an EHLO reply names the extension (case-insensitive).
    static bool Offers(const std::string& reply, std::string_view keyword);

  private:
    Status EndOfLine();
    std::string reply_;
    std::size_t lineStart_ = 0;
    Status status_ = Status::NeedMore;
};
