// Mail composer: the exact bytes of the message, one piece after another, for the SMTP session.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "mailsender/mail_message.h"

inline constexpr char kMailBoundary[] = "#BOUNDARY#";
inline constexpr char kMailerName[] = "LumSmtpMailer";

class MailComposer {
  public:
    enum class PartResult { Written, Skipped, Failed };

    explicit MailComposer(MailMessage& message);

    // False (with the offending field in what) when a value would break a header or command:
    // CR, LF or NUL anywhere, '<' or '>' in an address.
    [[nodiscard]] bool CheckValues(std::string* what = nullptr) const;

    std::string SenderAddress() const;
    void StartRecipients();
    bool HasMoreRecipients() const;
    std::string NextRecipient();

    // The time of the Date line; the current time unless set.
    void SetDate(std::time_t when) { date_ = when; }
    std::string ComposeMailHeader() const;

    void StartParts();
    bool HasMoreParts() const;
    // The next part's whole text.
    std::string NextPart();
    // Streams the next part; an unreadable attachment is left out (Skipped, with a trace).
    PartResult WriteNextPart(const ContentSink& sink);

    std::string ClosingText() const;

    // Lets the text parts send 8-bit lines as they are (the server offers 8BITMIME).
    void SetEightBitMime(bool offered);
    // True when a part sends 8-bit data, so MAIL FROM must declare BODY=8BITMIME.
    bool CarriesEightBit() const;

  private:
    static std::string PartHeader(const MimePart& part);
    MailMessage& message_;
    std::vector<const std::string*> recipients_;
    std::size_t recipientCursor_ = 0;
    std::string partText_;
    std::size_t partCursor_ = 0;
    std::time_t date_ = -1;
};

// "Mon, 05 Mar 2007 14:03:09 +0100": English names, four-digit year, the local zone's real offset.
std::string FormatMailDate(std::time_t when);
