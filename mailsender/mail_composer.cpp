// Mail composer.
#include "mailsender/mail_composer.h"

#include <cstdio>

#include "platform/mime/header_encoding.h"

namespace {

// Address lists are folded before this column.
constexpr std::size_t kFoldColumn = 78;

// Angle brackets are refused because the composer itself wraps each address in "<" and ">".
bool badAddress(const std::string& a) {
    return platform::mime::hasLineBreakOrNul(a) || a.find_first_of("<>") != std::string::npos;
}

// The trailing space separates the name from the "<" that follows; an empty name gives nothing,
// leaving the bare address form.
std::string displayNameForm(const std::string& name) {
    return name.empty() ? std::string() : platform::mime::displayNamePhrase(name) + " ";
}

}  // namespace

std::string FormatMailDate(std::time_t when) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&when, &tm);
    // tm_gmtoff counts seconds east of UTC. The sign is taken off before the split so that hours
    // and minutes both print positive: -12600 becomes -210 minutes, then "-0330".
    long offset = tm.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7],
                  tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  sign, offset / 60, offset % 60);
    return text;
}

// Keeps a reference, so the message must outlive the composer. Recipients added after construction
// are not walked until StartRecipients runs again.
MailComposer::MailComposer(MailMessage& message) : message_(message) {
    StartRecipients();
}

// Stops at the first bad value, and what is left untouched when all pass. The header methods
// insert these values without checking them again, so this belongs before composing.
bool MailComposer::CheckValues(std::string* what) const {
    auto fail = [&](const char* field) {
        if (what) *what = field;
        return false;
    };
    using platform::mime::hasLineBreakOrNul;
    if (hasLineBreakOrNul(message_.GetSenderName())) return fail("sender name");
    if (badAddress(message_.GetSenderAddress())) return fail("sender address");
    if (hasLineBreakOrNul(message_.GetSubject())) return fail("subject");
    if (hasLineBreakOrNul(message_.GetPriority())) return fail("priority");
    for (const auto& [name, address] : message_.GetRecipients()) {
        if (hasLineBreakOrNul(name)) return fail("recipient name");
        if (badAddress(address)) return fail("recipient address");
    }
    for (const auto& part : message_.GetParts())
        for (auto value : part->HeaderValues())
            if (hasLineBreakOrNul(value)) return fail("part header");
    return true;
}

std::string MailComposer::SenderAddress() const {
    return "<" + message_.GetSenderAddress() + ">";
}

// Stores pointers to the addresses inside the message's multimap, so its entries must stay in
// place during the walk. The order is by display name, not by insertion alone.
void MailComposer::StartRecipients() {
    recipients_.clear();
    for (const auto& entry : message_.GetRecipients()) recipients_.push_back(&entry.second);
    recipientCursor_ = 0;
}

bool MailComposer::HasMoreRecipients() const {
    return recipientCursor_ < recipients_.size();
}

// Throws std::out_of_range past the end, so ask HasMoreRecipients first.
std::string MailComposer::NextRecipient() {
    return "<" + *recipients_.at(recipientCursor_++) + ">";
}

std::string MailComposer::ComposeMailHeader() const {
    std::string from = displayNameForm(message_.GetSenderName()) + SenderAddress();
    std::string to;
    std::size_t column = 4;  // "To: "
    for (const auto& [name, address] : message_.GetRecipients()) {
        std::string entry = displayNameForm(name) + "<" + address + ">";
        if (!to.empty()) {
            // The 2 stands for the ", " separator. At column 60 an entry of 16 characters reaches
            // 78 and stays; one of 17 would reach 79 and moves to a new line, whose leading space
            // is column 1.
            if (column + 2 + entry.size() > kFoldColumn) {
                to += ",\r\n ";
                column = 1;
            } else {
                to += ", ";
                column += 2;
            }
        }
        to += entry;
        // An entry may itself contain a line break, and then only the text after its last one
        // counts: 90 characters with the break at index 69 leave column 20.
        auto lastBreak = entry.rfind('\n');
        column = lastBreak == std::string::npos ? column + entry.size() : entry.size() - lastBreak - 1;
    }
    const std::string& subject = message_.GetSubject();
    std::string subjectText =
        platform::mime::needsEncoding(subject) ? platform::mime::encodedWords(subject) : subject;
    std::time_t when = date_ == -1 ? std::time(nullptr) : date_;
    std::string h;
    h += "From: " + from + "\r\n";
    h += "To: " + to + "\r\n";
    h += "Date: " + FormatMailDate(when) + "\r\n";
    h += "Subject: " + subjectText + "\r\n";
    h += std::string("X-Mailer: ") + kMailerName + "\r\n";
    h += "X-Priority: " + message_.GetPriority() + "\r\n";
    h += "MIME-Version: 1.0\r\n";
    h += std::string("Content-type: multipart/mixed; boundary=\"") + kMailBoundary + "\"\r\n";
    // The empty line ends the message header; the parts follow it.
    h += "\r\n";
    return h;
}

void MailComposer::StartParts() {
    partCursor_ = 0;
}

bool MailComposer::HasMoreParts() const {
    return partCursor_ < message_.GetParts().size();
}

// The transfer encoding named here must match what WriteContent then sends, so the 8-bit setting
// must not change in between.
std::string MailComposer::PartHeader(const MimePart& part) {
    std::string t = std::string("--") + kMailBoundary + "\r\n";
    t += "Content-Type: " + part.ContentType() + "\r\n";
    std::string disposition = part.ContentDisposition();
    if (!disposition.empty()) t += "Content-Disposition: " + disposition + "\r\n";
    t += "Content-Transfer-Encoding: " + part.TransferEncoding() + "\r\n\r\n";
    return t;
}

// Gives an empty string for a skipped or failed part, so a half-written one is never returned. The
// cursor has moved on either way.
std::string MailComposer::NextPart() {
    partText_.clear();
    if (WriteNextPart([this](std::string_view piece) {
            partText_ += piece;
            return true;
        }) != PartResult::Written)
        partText_.clear();
    return partText_;
}

MailComposer::PartResult MailComposer::WriteNextPart(const ContentSink& sink) {
    MimePart& part = *message_.GetParts().at(partCursor_++);
    // Opening comes before the header is sent, so a part that cannot be read leaves no trace in
    // the output.
    if (!part.OpenContent()) return PartResult::Skipped;
    // The closing line breaks put the next boundary at the start of a line. A failure here may
    // come after some bytes have already reached the sink.
    if (!sink(PartHeader(part)) || !part.WriteContent(sink) || !sink("\r\n\r\n")) return PartResult::Failed;
    return PartResult::Written;
}

void MailComposer::SetEightBitMime(bool offered) {
    for (const auto& part : message_.GetParts()) part->AllowEightBit(offered);
}

// Depends on SetEightBitMime: until 8-bit data is allowed, text parts with such bytes choose
// quoted-printable and this stays false.
bool MailComposer::CarriesEightBit() const {
    for (const auto& part : message_.GetParts())
        if (part->CarriesEightBit()) return true;
    return false;
}

// The "--" after the boundary ends the multipart body, and the line with a single dot ends the
// SMTP DATA phase.
std::string MailComposer::ClosingText() const {
    return std::string("\r\n--") + kMailBoundary + "--\r\n.\r\n";
}
