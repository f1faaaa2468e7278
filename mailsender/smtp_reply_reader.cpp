// SMTP reply reader.
#include "mailsender/smtp_reply_reader.h"

void SmtpReplyReader::Reset() {
    reply_.clear();
    lineStart_ = 0;
    status_ = Status::NeedMore;
}

SmtpReplyReader::Status SmtpReplyReader::EndOfLine() {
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
        if (reply_.size() > kMaxReply || reply_.size() - lineStart_ > kMaxLine)
            return status_ = Status::Malformed;
        if (c == '\n') {
            status_ = EndOfLine();
            if (status_ == Status::Complete) return status_;
        }
    }
    return status_;
}
