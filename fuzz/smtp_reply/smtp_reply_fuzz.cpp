// Fuzz target: SMTP replies in arbitrary pieces; the reader must stay within its bounds and give the
// same replies however the bytes are split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailsender/smtp_reply_reader.h"

namespace {

std::vector<std::string> readAll(std::string_view data, std::size_t piece) {
    std::vector<std::string> replies;
    SmtpReplyReader r;
    std::string pending;
    std::size_t pos = 0;
    for (;;) {
        std::size_t used = 0;
        auto status = r.Feed(pending, used);
        pending.erase(0, used);
        if (status == SmtpReplyReader::Status::Complete) {
            if (r.Reply().size() > SmtpReplyReader::kMaxReply) __builtin_trap();
            // The extension lookup walks the same untrusted lines.
            (void)SmtpReplyReader::Offers(r.Reply(), "STARTTLS");
            (void)SmtpReplyReader::Offers(r.Reply(), "8BITMIME");
            replies.push_back(r.Reply());
            r.Reset();
            continue;
        }
        if (status == SmtpReplyReader::Status::Malformed) {
            replies.push_back("<malformed>");
            break;
        }
        if (pos >= data.size()) break;
        std::size_t n = data.size() - pos < piece ? data.size() - pos : piece;
        pending.append(data.substr(pos, n));
        pos += n;
    }
    return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (readAll(text, 1) != readAll(text, 1024)) __builtin_trap();
    return 0;
}
