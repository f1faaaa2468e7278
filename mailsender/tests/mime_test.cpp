// Exact bytes of the message: header block, parts, closing; header encodings in the message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mailsender/mail_composer.h"
#include "platform/mime/base64.h"
#include "platform/mime/header_encoding.h"
#include "platform/win32/debug.h"

using platform::mime::Base64Encode;

namespace {

// Compares composed mail with exact text. The tests fill a MailMessage, hand it to a MailComposer
// and take from it the header block, the parts one after another and the closing text; dates,
// encoded words and text parts are also checked by themselves. The time zone is state of the whole
// process, so tests that expect an exact date fix it with ZoneGuard and pass the time in through
// SetDate. Attachments come from small files that tempFile writes.
std::string tempFile(const std::string& name, const std::string& bytes) {
    // The process id keeps test programs that run at the same time out of each other's files.
    std::string dir = ::testing::TempDir() + "mime_" + std::to_string(::getpid());
    // With -p an existing folder is no error, so later calls in the same process succeed. The file
    // name itself never passes through the shell.
    std::string mk = "mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(mk.c_str()), 0);
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Sets the zone for one scope. The destructor removes TZ instead of putting an earlier value back,
// so guards must not be nested: the end of the inner one would also end the outer one's zone.
struct ZoneGuard {
    explicit ZoneGuard(const char* tz) {
        setenv("TZ", tz, 1);
        // The C library keeps its own copy of the zone, and tzset makes it read the changed
        // variable.
        tzset();
    }
    ~ZoneGuard() {
        unsetenv("TZ");
        tzset();
    }
};

}  // namespace

TEST(MailDate, RealOffsetAndFourDigitYear) {
    // 2007-03-05 14:03:09 UTC
    const std::time_t when = 1173103389;
    {
        ZoneGuard z("UTC0");
        EXPECT_EQ(FormatMailDate(when), "Mon, 05 Mar 2007 14:03:09 +0000");
    }
    {
        // POSIX zone strings count hours west of Greenwich, so "-8" is eight hours east: 14:03
        // becomes 22:03 and the offset prints as +0800.
        ZoneGuard z("XST-8");
        EXPECT_EQ(FormatMailDate(when), "Mon, 05 Mar 2007 22:03:09 +0800");
    }
    {
        // West of Greenwich by 3:30, so 14:03 becomes 10:33. The half hour checks that the minutes
        // of a negative offset are right too.
        ZoneGuard z("YST+3:30");
        EXPECT_EQ(FormatMailDate(when), "Mon, 05 Mar 2007 10:33:09 -0330");
    }
}

TEST(MailComposer, ExactHeaderPartsAndClosing) {
    ZoneGuard z("UTC0");
    MailMessage m;
    m.SetSenderAddress("cam@example.org");
    m.SetSubject("Motion alarm");
    m.AddRecipient("", "b@example.org");
    m.AddRecipient("Zed", "z@example.org");
    m.AddRecipient("", "a@example.org");
    // The bare line feed must come out as CR LF. The leading dot stays single in the part, so
    // NextPart does no dot doubling for SMTP.
    m.AddPart(std::make_unique<MimeTextPart>("Hello\n.dot line", "utf-8"));
    // 57 bytes make 76 base64 characters, exactly one full line.
    std::string file = tempFile("my photo.jpg", std::string(57, 'x'));
    m.AddPart(std::make_unique<MimeAttachmentPart>(file));
    MailComposer c(m);
    c.SetDate(1173103389);
    EXPECT_TRUE(c.CheckValues());
    EXPECT_EQ(c.SenderAddress(), "<cam@example.org>");
    std::string rcpt;
    // The loop has no step of its own because NextRecipient moves on to the next one.
    for (c.StartRecipients(); c.HasMoreRecipients();) rcpt += c.NextRecipient();
    // Map order: empty names first in the order added, then by name.
    EXPECT_EQ(rcpt, "<b@example.org><a@example.org><z@example.org>");
    // Recipients without a name appear as a bare bracketed address, named ones with a quoted name.
    // The block already ends with the empty line that separates header and body.
    EXPECT_EQ(c.ComposeMailHeader(),
              "From: <cam@example.org>\r\n"
              "To: <b@example.org>, <a@example.org>, \"Zed\" <z@example.org>\r\n"
              "Date: Mon, 05 Mar 2007 14:03:09 +0000\r\n"
              "Subject: Motion alarm\r\n"
              "X-Mailer: LumSmtpMailer\r\n"
              "X-Priority: 3\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-type: multipart/mixed; boundary=\"#BOUNDARY#\"\r\n"
              "\r\n");
    c.StartParts();
    ASSERT_TRUE(c.HasMoreParts());
    EXPECT_EQ(c.NextPart(),
              "--#BOUNDARY#\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n\r\n"
              "Hello\r\n.dot line\r\n\r\n");
    ASSERT_TRUE(c.HasMoreParts());
    EXPECT_EQ(c.NextPart(),
              "--#BOUNDARY#\r\n"
              "Content-Type: application/octet-stream; name=\"my photo.jpg\"\r\n"
              "Content-Disposition: attachment; filename=\"my photo.jpg\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n" +
                  Base64Encode(std::string(57, 'x')) + "\r\n\r\n");
    EXPECT_FALSE(c.HasMoreParts());
    // The closing text also carries the line with a single dot that ends the data in SMTP, so a
    // sender must not add another.
    EXPECT_EQ(c.ClosingText(), "\r\n--#BOUNDARY#--\r\n.\r\n");
}

TEST(MailComposer, EncodedHeadersAndNames) {
    ZoneGuard z("UTC0");
    MailMessage m;
    // A hex escape in C++ runs on for as long as hex digits follow, so the character after each
    // one must not be a hex digit; here it is "r".
    m.SetSenderName("Kam\xC3\xA9ra");
    m.SetSenderAddress("cam@example.org");
    m.SetSubject("Alarm \xE2\x80\x94 caf\xC3\xA9");
    // An ASCII name stays a quoted string, with its own quotes escaped by backslashes, while the
    // non-ASCII sender name becomes an encoded word without quotes.
    m.AddRecipient("Say \"hi\"", "q@example.org");
    // A non-ASCII file name is written in the name*= form with its UTF-8 bytes percent-encoded: é
    // gives %C3%A9 and the blank %20.
    std::string file = tempFile("\xC3\xA9t\xC3\xA9 1.avi", "");
    m.AddPart(std::make_unique<MimeAttachmentPart>(file));
    MailComposer c(m);
    c.SetDate(0);
    std::string h = c.ComposeMailHeader();
    EXPECT_NE(h.find("From: =?UTF-8?B?" + Base64Encode("Kam\xC3\xA9ra") + "?= <cam@example.org>\r\n"),
              std::string::npos)
        << h;
    EXPECT_NE(h.find("To: \"Say \\\"hi\\\"\" <q@example.org>\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("Subject: =?UTF-8?B?" + Base64Encode("Alarm \xE2\x80\x94 caf\xC3\xA9") + "?=\r\n"),
              std::string::npos)
        << h;
    c.StartParts();
    // An empty file gives an empty body.
    EXPECT_EQ(c.NextPart(),
              "--#BOUNDARY#\r\n"
              "Content-Type: application/octet-stream; name*=UTF-8''%C3%A9t%C3%A9%201.avi\r\n"
              "Content-Disposition: attachment; filename*=UTF-8''%C3%A9t%C3%A9%201.avi\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n\r\n\r\n");
}

TEST(HeaderEncoding, LongValuesFoldAndSplitAtCharacters) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xE2\x82\xAC";  // 120 bytes of three-byte characters
    std::string words = platform::mime::encodedWords(text);
    std::string joined;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = words.find("\r\n ", start);
        std::string word = words.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // 45 bytes make 60 base64 characters, and with 10 in front and 2 behind the word has 72.
        // The next multiple of three, 48 bytes, would give 76 and break the limit of 75.
        EXPECT_LE(word.size(), 75u);
        ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
        // Cuts off the 10 characters of the opening and the 2 of the closing "?=".
        std::string b64 = word.substr(10, word.size() - 12);
        // Every word holds whole characters: 45 bytes = 15 euro signs.
        EXPECT_EQ(b64.size() % 4, 0u);
        joined += b64;
        if (end == std::string::npos) break;
        // Skips CR, LF and the blank that starts the continuation line.
        start = end + 3;
    }
    EXPECT_EQ(words.substr(0, 10 + 60 + 2), "=?UTF-8?B?" + Base64Encode(text.substr(0, 45)) + "?=");

    MailMessage m;
    m.SetSenderAddress("s@x.org");
    // Each address takes 24 characters with its brackets, so unfolded the field would be 4 + 8 *
    // 24 + 7 * 2 = 210 long and has to fold.
    for (int i = 0; i < 8; ++i) m.AddRecipient("", "recipient" + std::to_string(i) + "@example.org");
    MailComposer c(m);
    std::string h = c.ComposeMailHeader();
    std::size_t to = h.find("To: ");
    // The piece keeps "To: " itself, because the field name counts towards the length of the first
    // line.
    std::string value = h.substr(to, h.find("\r\nDate:") - to);
    std::size_t lineStart = 0;
    int lines = 0;
    for (;;) {
        std::size_t e = value.find("\r\n", lineStart);
        std::string line =
            value.substr(lineStart, e == std::string::npos ? std::string::npos : e - lineStart);
        EXPECT_LE(line.size(), 78u) << line;
        // A continuation line has to start with a blank, or it would be read as a new header
        // field.
        if (lines > 0) {
            EXPECT_EQ(line[0], ' ');
        }
        ++lines;
        if (e == std::string::npos) break;
        lineStart = e + 2;
    }
    EXPECT_GT(lines, 1);
}

// Eight-bit characters or a line over 998 force quoted-printable. In the second case the blank
// before the line break becomes =20, since a trailing blank could get lost on the way. An empty
// expected body means that only the line lengths are checked.
TEST(MimeTextPart, QuotedPrintableForLongOr8BitLines) {
    const struct {
        std::string text;
        const char* encoding;
        std::string body;
    } cases[] = {
        {"plain\nline", "8bit", "plain\r\nline"},
        {"caf\xC3\xA9 = ok \nnext", "quoted-printable", "caf=C3=A9 =3D ok=20\r\nnext"},
        {std::string(999, 'a'), "quoted-printable", ""},
    };
    for (const auto& t : cases) {
        MimeTextPart p(t.text, "utf-8");
        EXPECT_EQ(p.TransferEncoding(), t.encoding);
        std::string body = p.Content();
        if (!t.body.empty()) {
            EXPECT_EQ(body, t.body);
        }
        std::size_t start = 0;
        // The last line has no CR LF, so the loop goes on while text is left and takes the end of
        // the body as the line's end. After that start lies beyond the body and both conditions
        // fail.
        for (std::size_t e; (e = body.find("\r\n", start)) != std::string::npos || start < body.size();) {
            if (e == std::string::npos) e = body.size();
            EXPECT_LE(e - start, 998u);
            // Both sides would be plain pointers without the std::string, and the addresses would
            // be compared instead of the text.
            if (std::string(t.encoding) == "quoted-printable") {
                EXPECT_LE(e - start, 76u);
            }
            start = e + 2;
        }
    }
}

TEST(MailComposer, RefusesValuesThatBreakLines) {
    const struct {
        const char* field;
        void (*set)(MailMessage&);
    } cases[] = {
        {"subject", [](MailMessage& m) { m.SetSubject("x\r\nBcc: evil@x.org"); }},
        {"sender name", [](MailMessage& m) { m.SetSenderName("a\nb"); }},
        {"sender address", [](MailMessage& m) { m.SetSenderAddress("a@x.org>\r\nRCPT TO:<e@x.org"); }},
        {"sender address", [](MailMessage& m) { m.SetSenderAddress("a<b@x.org"); }},
        {"recipient address", [](MailMessage& m) { m.AddRecipient("", "a@x.org>"); }},
        {"recipient name", [](MailMessage& m) { m.AddRecipient(std::string("a\0b", 3), "a@x.org"); }},
        {"part header", [](MailMessage& m) { m.AddPart(std::make_unique<MimeAttachmentPart>("/tmp/a\rb")); }},
    };
    for (const auto& t : cases) {
        MailMessage m;
        // Starts from a valid sender so that the value set by the case is the only bad one; the
        // sender address cases overwrite it.
        m.SetSenderAddress("ok@x.org");
        t.set(m);
        MailComposer c(m);
        std::string what;
        EXPECT_FALSE(c.CheckValues(&what)) << t.field;
        // The reported name must match the field that was set, which shows that the refusal came
        // from the intended value. The recipient name case passes a length of 3 so that the text
        // after its null character is kept.
        EXPECT_EQ(what, t.field);
    }
}

TEST(MailComposer, UnreadableAttachmentIsLeftOutWithTrace) {
    MailMessage m;
    m.AddPart(std::make_unique<MimeAttachmentPart>("/nonexistent/clip.avi"));
    MailComposer c(m);
    // The capture has to exist before the part is written, or the trace would be missed.
    platform::win32::DebugOutputCapture capture;
    c.StartParts();
    std::string sent;
    EXPECT_EQ(c.WriteNextPart([&](std::string_view p) {
        sent += p;
        return true;
    }),
              MailComposer::PartResult::Skipped);
    // Nothing at all was written, not even the boundary or the part's header, so the message stays
    // well formed without the attachment.
    EXPECT_EQ(sent, "");
    EXPECT_NE(capture.utf8().find("/nonexistent/clip.avi"), std::string::npos);
}
