// The mail sender's failure: one text from the fixed table.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace SmtpMailer {

class MailException : public std::runtime_error {
  public:
    explicit MailException(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace SmtpMailer

class SmtpErrorTexts {
  public:
    static const SmtpErrorTexts& Instance();
    // Text for a failed send of a step (0..10).
    const std::string& ForStep(int step) const;
    // Text for a reply that is not the expected code ("220", "250", ...).
    const std::string& ForCode(std::string_view code) const;

  private:
    SmtpErrorTexts() = default;
};

inline constexpr char kErrorHostNotFound[] = "Get server infomation error";
inline constexpr char kErrorLocalHostName[] = "Get local host name error";
inline constexpr char kErrorUnknown[] = "Unkown error";
// Our own: a job value that would break a command or header line.
inline constexpr char kErrorBadValue[] = "Mail job value error";
// Our own: a password the settings forbid to send without TLS.
inline constexpr char kErrorNeedsTls[] = "Server does not offer TLS";
// Our own: STARTTLS was accepted but the TLS handshake failed.
inline constexpr char kErrorTls[] = "TLS negotiation error";
