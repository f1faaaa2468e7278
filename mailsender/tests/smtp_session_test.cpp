// SMTP dialogue against scripted peers on loopback.
#include "mailsender/smtp_session.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/mime/base64.h"
#include "platform/win32/debug.h"
#include "scripted_server.h"

using platform::mime::Base64Encode;

namespace {

// Long enough that a loaded machine never hits them; the silent-peer test sets its own.
SmtpTimeouts testTimeouts() {
    SmtpTimeouts t;
    t.connect = t.command = t.dataStart = t.dataBlock = t.dataEnd = 60000;
    return t;
}

// Runs one session and returns "ok" or the text of the exception. Both ways out join the server
// thread first, so the caller can read Received() without racing it. The session is destroyed
// before the handler runs, so the join there does not wait on a session that is still alive.
std::string runSession(ScriptedServer& server, const std::string& user = {}, const std::string& password = {},
                       MailMessage* message = nullptr) {
    try {
        SmtpSession s("127.0.0.1", user, password, server.Port(), testTimeouts());
        if (message) {
            MailComposer c(*message);
            // A fixed date keeps the message independent of when the test runs.
            c.SetDate(0);
            s.AttachMessage(&c);
            s.SendMessage();
        }
        s.End();
    } catch (const SmtpMailer::MailException& e) {
        server.Join();
        return e.what();
    }
    server.Join();
    return "ok";
}

// The recipients are added in the order b, a, and the text lines begin with one and two periods;
// the dialogue test relies on both.
MailMessage smallMessage() {
    MailMessage m;
    m.SetSenderAddress("cam@x.org");
    m.AddRecipient("B", "b@x.org");
    m.AddRecipient("A", "a@x.org");
    m.SetSubject("s");
    m.AddPart(std::make_unique<MimeTextPart>(".starts with a dot\n..two", "utf-8"));
    return m;
}

}  // namespace

TEST(SmtpSession, WholeDialogueWithDotStuffing) {
    ScriptedServer server("220 hi\r\n", plainAnswer);
    MailMessage m = smallMessage();
    platform::win32::DebugOutputCapture capture;
    EXPECT_EQ(runSession(server, {}, {}, &m), "ok");
    const std::string& r = server.Received();
    // No user name: no AUTH even though the peer offers it.
    EXPECT_EQ(r.find("AUTH"), std::string::npos);
    EXPECT_NE(r.find("EHLO "), std::string::npos);
    // One search string fixes the order of the commands and leaves no room for another between
    // them. The recipients come sorted by address, not in the order they were added.
    std::size_t mail =
        r.find("\r\nMAIL FROM: <cam@x.org>\r\nRCPT TO: <a@x.org>\r\nRCPT TO: <b@x.org>\r\nDATA\r\n");
    EXPECT_NE(mail, std::string::npos) << r;
    // Each text line that begins with a period gets one more: one becomes two, two become three.
    // The single period that ends the data is not doubled, and QUIT follows it directly.
    EXPECT_NE(r.find("\r\n\r\n..starts with a dot\r\n...two\r\n\r\n\r\n--#BOUNDARY#--\r\n.\r\nQUIT\r\n"),
              std::string::npos)
        << r;
    // A reply of several lines is traced as one entry, with its line ends kept.
    EXPECT_NE(capture.utf8().find("[INFO]RECV(250):250-test.invalid\r\n250-8BITMIME\r\n250 AUTH LOGIN\r\n\n"),
              std::string::npos);
}

TEST(SmtpSession, GreetingAndLoginAnswers) {
    const std::string user = "me", password = "s3cret-pw";
    const struct {
        const char* name;
        bool byteByByte;
        std::function<std::string(const std::string&)> script;
        std::string user;
        const char* result;
        // Text the client must have sent, or null to skip that check.
        const char* mustSend;
    } cases[] = {
        {"500 to EHLO, then HELO", false,
         [](const std::string& l) { return l.rfind("EHLO", 0) == 0 ? "500 what\r\n" : plainAnswer(l); }, "",
         "ok", "\r\nHELO "},
        {"502 to EHLO", false,
         [](const std::string& l) { return l.rfind("EHLO", 0) == 0 ? "502 no\r\n" : plainAnswer(l); }, "",
         "General server error", nullptr},
        {"byte by byte, login", true,
         [&](const std::string& l) -> std::string {
             if (l == "AUTH LOGIN") return "334 VXNlcm5hbWU6\r\n";
             // The scripts hold user and password by reference, which works because both outlive
             // the table and the servers.
             if (l == Base64Encode(user)) return "334 UGFzc3dvcmQ6\r\n";
             if (l == Base64Encode(password)) return "235 2.7.0 ok\r\n";
             return plainAnswer(l);
         },
         user, "ok", "\r\nbWU=\r\n"},
        {"wrong password", false,
         [&](const std::string& l) -> std::string {
             // The prompt text is arbitrary here: the client must go by the code 334 alone to
             // reach the password step.
             if (l == "AUTH LOGIN" || l == Base64Encode(user)) return "334 x\r\n";
             if (l == Base64Encode(password)) return "535 5.7.8 no\r\n";
             return plainAnswer(l);
         },
         user, "Password error", nullptr},
        {"no AUTH LOGIN: goes on without login", false, plainAnswer, user, "ok", "MAIL FROM"},
        {"over-long line accepted whole", false,
         [](const std::string& l) {
             // This line has 1504 characters before its CR LF and must pass, while the one of
             // 100004 in the next case must fail, so the reader's limit has to lie between them.
             return l.rfind("EHLO", 0) == 0 ? "250-" + std::string(1500, 'x') + "\r\n250 ok\r\n"
                                            : plainAnswer(l);
         },
         "", "ok", "MAIL FROM"},
        {"endless reply refused", false,
         [](const std::string& l) {
             return l.rfind("EHLO", 0) == 0 ? "250-" + std::string(100000, 'x') + "\r\n250 ok\r\n"
                                            : plainAnswer(l);
         },
         "", "General server error", nullptr},
        {"short reply never matches", false,
         [](const std::string& l) { return l.rfind("EHLO", 0) == 0 ? "25\r\n" : plainAnswer(l); }, "",
         "General server error", nullptr},
        {"closed mid-reply", false,
         [](const std::string& l) {
             // The leading byte tells the server to send the rest and close, which cuts the reply
             // off before its line end. The literal is in two pieces because the digits 250 would
             // otherwise be read as part of the hex escape.
             return l.rfind("EHLO", 0) == 0 ? "\x01"
                                              "250-par"
                                            : plainAnswer(l);
         },
         "", "General server error", nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // The server accepts a single connection, so each case needs a new one.
        ScriptedServer server("220 hi\r\n", t.script, t.byteByByte);
        MailMessage m = smallMessage();
        platform::win32::DebugOutputCapture capture;
        // The password is passed in all cases; where the user name is empty, no login is
        // attempted.
        std::string result = runSession(server, t.user, password, &m);
        EXPECT_EQ(result, t.result);
        if (t.mustSend) {
            EXPECT_NE(server.Received().find(t.mustSend), std::string::npos) << server.Received();
        }
        // The password never reaches a trace, neither plain nor encoded.
        EXPECT_EQ(capture.utf8().find(password), std::string::npos);
        EXPECT_EQ(capture.utf8().find(Base64Encode(password)), std::string::npos);
    }
}

TEST(SmtpSession, SilentServerTimesOut) {
    // With an empty greeting and empty answers the server accepts the connection but never sends a
    // byte.
    ScriptedServer server("", [](const std::string&) { return std::string(); });
    SmtpTimeouts t;
    // Short, because the test has to wait for this timeout to run out.
    t.connect = t.command = t.dataStart = t.dataBlock = t.dataEnd = 200;
    try {
        SmtpSession s("127.0.0.1", "", "", server.Port(), t);
        FAIL() << "no failure";
    } catch (const SmtpMailer::MailException& e) {
        // The connection itself succeeds; a greeting that does not come is reported with the same
        // text as a failed connect.
        EXPECT_STREQ(e.what(), "Server connect error");
    }
    server.Join();
}

TEST(SmtpSession, RefusedValuesSendNoCommand) {
    ScriptedServer server("220 hi\r\n", plainAnswer);
    MailMessage m = smallMessage();
    // Put into a command as it stands, this address would end the line and add a second RCPT
    // command. The whole message must be refused, not just this recipient.
    m.AddRecipient("", "x@x.org>\r\nRCPT TO: <evil@x.org");
    EXPECT_EQ(runSession(server, {}, {}, &m), "Mail job value error");
    EXPECT_EQ(server.Received().find("MAIL FROM"), std::string::npos);
    // The session still ends with QUIT.
    EXPECT_NE(server.Received().find("QUIT\r\n"), std::string::npos);
}

TEST(SmtpSession, UnknownHostAndClosedPort) {
    try {
        // Names under .invalid are reserved and do not resolve, so the port plays no part.
        SmtpSession s("no-such-host.invalid", "", "", 25, testTimeouts());
        FAIL();
    } catch (const SmtpMailer::MailException& e) {
        EXPECT_STREQ(e.what(), "Get server infomation error");
    }
    std::uint16_t port;
    {
        ScriptedServer server("", [](const std::string&) { return std::string(); });
        // The number is kept because the server object, and with it the listening socket, is gone
        // after this block.
        port = server.Port();
        // Connect once so the server thread ends, then the port is closed.
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(c);
    }
    try {
        // Nothing listens on this port any more, so the connect is refused.
        SmtpSession s("127.0.0.1", "", "", port, testTimeouts());
        FAIL();
    } catch (const SmtpMailer::MailException& e) {
        EXPECT_STREQ(e.what(), "Server connect error");
    }
}
