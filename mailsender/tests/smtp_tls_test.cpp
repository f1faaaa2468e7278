// STARTTLS against aiosmtpd with a certificate made for the test, the plain-text password refusal and
// 8BITMIME against scripted peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mailsender/smtp_session.h"
#include "platform/win32/debug.h"
#include "scripted_server.h"
#include "smtp_peer.h"
#include "testing/tools.h"

namespace {

// Checks when a session turns to TLS, when it may send a password and how it picks a transfer
// encoding. The fixture makes two certificates for the tests that need a real TLS peer, and these
// read the order of events from the captured trace and the result from the peer's reports. The
// other session tests use scripted servers and look at the raw bytes received, which is possible
// only because those sessions stay in plain text. The last test calls the reply parser directly,
// without a connection.
SmtpTimeouts testTimeouts() {
    SmtpTimeouts t;
    t.connect = t.command = t.dataStart = t.dataBlock = t.dataEnd = 120000;
    return t;
}

bool peerAvailable() {
    return std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") == 0;
}

// A self-signed certificate for 127.0.0.1 (and one for another name), made once per test program.
class SmtpStartTls : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite and leaves its results in static members. A
    // failure is not reported here; it only leaves made_ false, which the tests see through
    // Ready().
    static void SetUpTestSuite() {
        dir_ = ::testing::TempDir() + "smtptls_" + std::to_string(::getpid());
        std::string make = "mkdir -p '" + dir_ + "' && cd '" + dir_ + "' && ";
        // Builds the command for one key and certificate pair. The subjectAltName is what the host
        // check compares, and -nodes leaves the key without a passphrase, so the peer can load it
        // unattended.
        auto req = [](const std::string& name, const std::string& san) {
            return "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                   "/CN=" +
                   name + " -addext subjectAltName=" + san + " -keyout " + name + ".key -out " + name +
                   ".pem 2>/dev/null";
        };
        // The commands are joined with &&, so the status is 0 only if the directory and both pairs
        // were made.
        made_ =
            std::system((make + req("loopback", "IP:127.0.0.1") + " && " + req("other", "DNS:other.invalid"))
                            .c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // The name is empty if the setup did not run, and then there is nothing to remove.
        if (!dir_.empty()) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static std::string Cert(const char* name) { return dir_ + "/" + name + ".pem"; }
    static std::string Key(const char* name) { return dir_ + "/" + name + ".key"; }
    // The certificates are checked first, so Python is not started when they are missing.
    static bool Ready() { return made_ && peerAvailable(); }

    static std::string dir_;
    static bool made_;
};
std::string SmtpStartTls::dir_;
bool SmtpStartTls::made_ = false;

MailMessage eightBitMessage(std::string text) {
    MailMessage m;
    m.SetSenderAddress("cam@x.org");
    m.AddRecipient("", "a@x.org");
    m.SetSubject("s");
    m.AddPart(std::make_unique<MimeTextPart>(std::move(text), "utf-8"));
    return m;
}

// Runs one session and returns "ok" or the exception text; a null message means connect and quit
// only. The session is gone before the join, after which the caller may read what the server
// received.
std::string runScripted(ScriptedServer& server, MailMessage* m, const std::string& user,
                        SmtpSecurity security) {
    std::string result = "ok";
    try {
        // The scripts below recognise this password by its base64 form, cHctMTIz, so the two must
        // change together.
        SmtpSession s("127.0.0.1", user, "pw-123", server.Port(), testTimeouts(), security);
        if (m) {
            MailComposer c(*m);
            c.SetDate(0);
            s.AttachMessage(&c);
            s.SendMessage();
        }
        s.End();
    } catch (const SmtpMailer::MailException& e) {
        result = e.what();
    }
    server.Join();
    return result;
}

}  // namespace

TEST_F(SmtpStartTls, DialogueUpgradesBeforeAuthAndAsksAgain) {
    KV_NEED(Ready()) << "openssl or python3-aiosmtpd missing (scripts/deps.sh)";
    SmtpPeer peer({"me", "right-pw", Cert("loopback"), Key("loopback")});
    ASSERT_NE(peer.Port(), 0);
    const struct {
        const char* name;
        // Empty means the session encrypts without checking the certificate; otherwise the peer's
        // certificate must match this file.
        std::string caFile;
    } cases[] = {{"opportunistic", ""}, {"verified against the test CA", Cert("loopback")}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        platform::win32::DebugOutputCapture capture;
        SmtpSecurity security;
        security.caFile = t.caFile;
        security.requireTlsForPassword = true;
        MailMessage m = eightBitMessage("Grüße über TLS");
        {
            SmtpSession s("127.0.0.1", "me", "right-pw", peer.Port(), testTimeouts(), security);
            // The upgrade and the login both happen in the constructor, so the state is final
            // here.
            EXPECT_TRUE(s.Encrypted());
            MailComposer c(m);
            s.AttachMessage(&c);
            s.SendMessage();
            s.End();
        }
        std::string trace = capture.utf8();
        std::size_t firstEhlo = trace.find("[INFO]SEND:EHLO ");
        std::size_t starttls = trace.find("[INFO]SEND:STARTTLS\r\n");
        std::size_t started = trace.find("[INFO]TLS:started");
        // The search starts at STARTTLS, as otherwise it would find the first EHLO again.
        std::size_t secondEhlo = trace.find("[INFO]SEND:EHLO ", starttls);
        std::size_t auth = trace.find("[INFO]SEND:AUTH LOGIN");
        // These must stop the test before the comparisons: npos is the largest value, so a missing
        // last entry would still pass as "later".
        ASSERT_NE(firstEhlo, std::string::npos) << trace;
        ASSERT_NE(starttls, std::string::npos) << trace;
        ASSERT_NE(started, std::string::npos) << trace;
        ASSERT_NE(secondEhlo, std::string::npos) << trace;
        ASSERT_NE(auth, std::string::npos) << trace;
        EXPECT_LT(firstEhlo, starttls);
        EXPECT_LT(starttls, started);
        EXPECT_LT(started, secondEhlo);
        EXPECT_LT(secondEhlo, auth);
        EXPECT_EQ(trace.find("right-pw"), std::string::npos);
        // The peer saw the login and the message over TLS.
        std::string login = peer.ReadLine();
        // The peer writes one line for the login and one for the message, in that order, for each
        // session.
        EXPECT_NE(login.find("\"auth\": \"me\", \"tls\": true"), std::string::npos) << login;
        std::string report = peer.ReadLine();
        EXPECT_NE(report.find("\"tls\": true"), std::string::npos) << report;
        EXPECT_NE(report.find("Grüße über TLS"), std::string::npos) << report;
        EXPECT_NE(report.find("\"defects\": 0"), std::string::npos) << report;
    }
}

TEST_F(SmtpStartTls, CertificateOfAnotherNameIsRefused) {
    KV_NEED(Ready()) << "openssl or python3-aiosmtpd missing (scripts/deps.sh)";
    SmtpPeer peer({"me", "right-pw", Cert("other"), Key("other")});
    ASSERT_NE(peer.Port(), 0);
    SmtpSecurity security;
    security.caFile = Cert("other");
    platform::win32::DebugOutputCapture capture;
    try {
        SmtpSession s("127.0.0.1", "me", "right-pw", peer.Port(), testTimeouts(), security);
        FAIL() << "accepted a certificate for another name";
    } catch (const SmtpMailer::MailException& e) {
        EXPECT_STREQ(e.what(), "TLS negotiation error");
    }
    EXPECT_NE(capture.utf8().find("[INFO]TLS:certificate not accepted"), std::string::npos) << capture.utf8();
    // After a failed handshake the session must give up and not go on to a login in plain text.
    EXPECT_EQ(capture.utf8().find("[INFO]SEND:AUTH LOGIN"), std::string::npos);
}

TEST(SmtpSecurity, PasswordOnlyOverTlsWhenRequired) {
    // The peer offers AUTH LOGIN but no STARTTLS, or refuses STARTTLS.
    auto login = [](const std::string& l) -> std::string {
        if (l == "AUTH LOGIN") return "334 VXNlcm5hbWU6\r\n";
        if (l == "bWU=") return "334 UGFzc3dvcmQ6\r\n";
        if (l == "cHctMTIz") return "235 ok\r\n";
        return plainAnswer(l);
    };
    // Offers STARTTLS in the EHLO reply but answers the command with 454; the rest goes to a copy
    // of the login script.
    auto refusesTls = [login](const std::string& l) -> std::string {
        if (l.rfind("EHLO", 0) == 0) return "250-x\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n";
        if (l == "STARTTLS") return "454 4.7.0 TLS not available\r\n";
        return login(l);
    };
    const struct {
        const char* name;
        ScriptedServer::Script script;
        bool require;
        const char* result;
        // Covers the AUTH LOGIN command and the encoded password alike: both are sent or neither
        // is.
        bool authSent;
    } cases[] = {
        {"plain peer, setting off: logs in as before", login, false, "ok", true},
        {"plain peer, setting on: no password sent", login, true, "Server does not offer TLS", false},
        {"STARTTLS refused, setting off: goes on in plain text", refusesTls, false, "ok", true},
        {"STARTTLS refused, setting on: no password sent", refusesTls, true, "Server does not offer TLS",
         false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        ScriptedServer server("220 hi\r\n", t.script);
        SmtpSecurity security;
        security.requireTlsForPassword = t.require;
        MailMessage m = eightBitMessage("hi");
        EXPECT_EQ(runScripted(server, &m, "me", security), t.result);
        const std::string& r = server.Received();
        EXPECT_EQ(r.find("AUTH LOGIN") != std::string::npos, t.authSent) << r;
        EXPECT_EQ(r.find("cHctMTIz") != std::string::npos, t.authSent) << r;
        if (!t.authSent) {
            // The refusal ends the session in its constructor, so no message may follow.
            EXPECT_EQ(r.find("MAIL FROM"), std::string::npos) << r;
        }
    }
}

TEST(SmtpSession, EightBitLinesUseEightBitMimeWhenOffered) {
    auto without = [](const std::string& l) {
        // Leaves 8BITMIME out of the EHLO reply, which plainAnswer includes.
        return l.rfind("EHLO", 0) == 0 ? std::string("250-x\r\n250 AUTH LOGIN\r\n") : plainAnswer(l);
    };
    // The letter e is also a hex digit, so it needs a literal of its own to stay out of the escape
    // before it.
    const std::string umlaut =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    const struct {
        const char* name;
        ScriptedServer::Script script;
        std::string text;
        // The CR LF is part of the match, so a row without BODY= also proves that the parameter
        // was not sent.
        const char* mailFrom;
        const char* encoding;
        // The start of the encoded text. The over-long row has a line of 7 + 1000 bytes, which is
        // encoded as quoted-printable even though 8BITMIME is offered; its row gives only the
        // beginning.
        std::string body;
    } cases[] = {
        {"offered, 8-bit text", plainAnswer, umlaut, "MAIL FROM: <cam@x.org> BODY=8BITMIME\r\n", "8bit",
         umlaut + "\r\n"},
        {"not offered, 8-bit text", without, umlaut, "MAIL FROM: <cam@x.org>\r\n", "quoted-printable",
         "Gr=C3=BC=C3=9Fe\r\n"},
        {"offered, 7-bit text", plainAnswer, "plain", "MAIL FROM: <cam@x.org>\r\n", "8bit", "plain\r\n"},
        {"offered, over-long line", plainAnswer, umlaut + std::string(1000, 'a'),
         "MAIL FROM: <cam@x.org>\r\n", "quoted-printable", "Gr=C3=BC=C3=9Fe"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        ScriptedServer server("220 hi\r\n", t.script);
        MailMessage m = eightBitMessage(t.text);
        EXPECT_EQ(runScripted(server, &m, "", SmtpSecurity{}), "ok");
        const std::string& r = server.Received();
        EXPECT_NE(r.find(t.mailFrom), std::string::npos) << r;
        // Nothing may stand between this header, the blank line and the text.
        EXPECT_NE(r.find(std::string("Content-Transfer-Encoding: ") + t.encoding + "\r\n\r\n" + t.body),
                  std::string::npos)
            << r;
    }
}

// The rows fix the matching rules: the first line does not count, case does not matter, and the
// keyword must be the whole first word of a line, so neither STARTTLSX nor a later parameter
// matches. A bare line feed also ends a line, and a line too short for a code offers nothing, not
// even for an empty keyword.
TEST(SmtpReplyReader, OffersLooksAtExtensionLinesOnly) {
    const struct {
        const char* reply;
        const char* keyword;
        bool offered;
    } cases[] = {
        {"250-x\r\n250-STARTTLS\r\n250 HELP\r\n", "STARTTLS", true},
        {"250-x\r\n250 starttls\r\n", "STARTTLS", true},
        {"250-x\r\n250 AUTH LOGIN PLAIN\r\n", "AUTH", true},
        {"250 STARTTLS\r\n", "STARTTLS", false},  // the first line is the server's name
        {"250-x\r\n250-STARTTLSX\r\n250 ok\r\n", "STARTTLS", false},
        {"250-x\r\n250-AUTH LOGIN STARTTLS\r\n250 ok\r\n", "STARTTLS", false},
        {"250-x\n250 8BITMIME\n", "8BITMIME", true},
        {"250-x\r\n25\r\n", "", false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.reply);
        EXPECT_EQ(SmtpReplyReader::Offers(t.reply, t.keyword), t.offered);
    }
}
