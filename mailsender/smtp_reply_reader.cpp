// SMTP reply reader.
#include "mailsender/smtp_reply_reader.h"

#include <cctype>

namespace {

// Cuts a byte stream into whole SMTP replies and searches an EHLO reply for an extension. Feed
// appends bytes until EndOfLine sees a line that does not continue, or until a bound is passed;
// that outcome then sticks until Reset. Bytes past the end of the reply are left to the caller
// through consumed.
bool sameKeyword(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool SmtpReplyReader::Offers(const std::string& reply, std::string_view keyword) {
    // The search starts behind the first LF, as the first line holds the greeting and no
    // extension.
    std::size_t start = reply.find('\n');
    while (start != std::string::npos && start + 1 < reply.size()) {
        std::size_t end = reply.find('\n', start + 1);
        std::string_view line(reply.data() + start + 1,
                              (end == std::string::npos ? reply.size() : end) - start - 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > 4) {
            // Removes the code and its separator: "250-SIZE 1000" is compared as "SIZE".
            line.remove_prefix(4);
            std::size_t blank = line.find(' ');
            if (sameKeyword(line.substr(0, blank), keyword)) return true;
        }
        start = end;
    }
    return false;
}

void SmtpReplyReader::Reset() {
    reply_.clear();
    lineStart_ = 0;
    status_ = Status::NeedMore;
}

SmtpReplyReader::Status SmtpReplyReader::EndOfLine() {
    // Called right after an LF was appended, so the line has at least one byte.
    std::string_view line(reply_.data() + lineStart_, reply_.size() - lineStart_);
    // The line without its LF (and CR): "ddd", "ddd text" or "ddd-text" continuing.
    std::size_t len = line.size() - 1;
    if (len > 0 && line[len - 1] == '\r') --len;
    lineStart_ = reply_.size();
    if (len >= 4 && line[3] == '-') return Status::NeedMore;
    return Status::Complete;
}

SmtpReplyReader::Status SmtpReplyReader::Feed(std::string_view data, std::size_t& consumed) {
    consumed = 0;
    if (status_ != Status::NeedMore) return status_;
    while (consumed < data.size()) {
        char c = data[consumed++];
        reply_ += c;
        // The line count includes CR and LF: byte 2049 of a line makes the reply malformed.
        if (reply_.size() > kMaxReply || reply_.size() - lineStart_ > kMaxLine)
            return status_ = Status::Malformed;
        if (c == '\n') {
            status_ = EndOfLine();
            if (status_ == Status::Complete) return status_;
        }
    }
    return status_;
}
