// The failure texts of the SMTP session.
#include "mailsender/smtp_error_texts.h"

#include <array>
#include <utility>

namespace {

// Failures of the SMTP session are turned into fixed texts, found by the number of the step whose
// send failed or by the reply code that was expected. The step is the index here: 5 gives "Send
// RCPT TO cmd error".
const std::array<std::string, 11> kStepTexts = {
    "Send HELO cmd error",      "Send AUTH cmd error",    "Send user name error", "Send user password error",
    "Send MAIL FROM cmd error", "Send RCPT TO cmd error", "Send DATA cmd error",  "Send mail header error",
    "Send mail content error",  "Send mail end error",    "Send QUIT cmd error",
};

const std::array<std::pair<std::string_view, std::string>, 6> kCodeTexts = {{
    {"220", "Server connect error"},
    {"250", "General server error"},
    {"334", "Server authentication error"},
    {"235", "Password error"},
    {"354", "Server not ready for data"},
    {"221", "Server didn't terminate session"},
}};

// A std::string, because both lookups return a reference and a conversion from the char array
// would leave it dangling.
const std::string kUnknown = kErrorUnknown;

}  // namespace

const SmtpErrorTexts& SmtpErrorTexts::Instance() {
    static const SmtpErrorTexts table;
    return table;
}

const std::string& SmtpErrorTexts::ForStep(int step) const {
    return step >= 0 && step < static_cast<int>(kStepTexts.size())
               ? kStepTexts[static_cast<std::size_t>(step)]
               : kUnknown;
}

// The code is the one waited for, not the one received.
const std::string& SmtpErrorTexts::ForCode(std::string_view code) const {
    for (const auto& [c, text] : kCodeTexts)
        if (c == code) return text;
    return kUnknown;
}
