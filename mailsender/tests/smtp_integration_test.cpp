// The session against a real SMTP peer (aiosmtpd) and Python's email parser.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "mailsender/smtp_session.h"
#include "platform/win32/debug.h"
#include "smtp_peer.h"
#include "testing/tools.h"

namespace {

// Runs mail sessions against a separate peer process and judges them by the one-line reports that
// peer gives, so what counts is the message as another parser read it. One test sends text and
// attachments and compares the reported fields, with a digest in hex standing for the file
// content. The other logs in with a right and a wrong password and searches the captured debug
// output as well. Both check first that the peer can run, and both read a report only after the
// session object is gone.
std::string hex(const unsigned char* d, std::size_t n) {
    static constexpr char k[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: the byte 0xAF gives "a", then "f", so n bytes make 2n digits.
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

SmtpTimeouts testTimeouts() {
    SmtpTimeouts t;
    t.connect = t.command = t.dataStart = t.dataBlock = t.dataEnd = 120000;
    return t;
}

bool peerAvailable() {
    // A missing interpreter and a missing module both give a nonzero status.
    return std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") == 0;
}

}  // namespace

TEST(SmtpIntegration, MessageReachesPeerAndParses) {
    KV_NEED(peerAvailable()) << "python3-aiosmtpd is not installed (scripts/deps.sh)";
    std::string dir = ::testing::TempDir() + "smtpint_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    // The space in the name checks that the file name survives as one value in the header.
    std::string file = dir + "/clip 01.avi";
    std::string bytes(300000, '\0');
    // The fixed seed gives the same bytes on each run.
    std::mt19937 rng(7);
    for (auto& b : bytes) b = static_cast<char>(rng());
    // Lines that begin with a period once encoded cannot occur in base64; put them in the text.
    std::ofstream(file, std::ios::binary) << bytes;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);

    SmtpPeer peer;
    ASSERT_NE(peer.Port(), 0);
    MailMessage m;
    m.SetSenderAddress("cam@example.org");
    m.AddRecipient("Zoë", "z@example.org");
    m.AddRecipient("", "a@example.org");
    m.SetSubject("Alarm — café");
    m.AddPart(std::make_unique<MimeTextPart>(".A clip was recorded.\nGrüße", "utf-8"));
    m.AddPart(std::make_unique<MimeAttachmentPart>(file));
    m.AddPart(std::make_unique<MimeAttachmentPart>(dir + "/missing.avi"));
    {
        // The constructor already connects and, given a user name, logs in; the inner block ends
        // the session before the report is read.
        SmtpSession s("127.0.0.1", "", "", peer.Port(), testTimeouts());
        MailComposer c(m);
        s.AttachMessage(&c);
        s.SendMessage();
        s.End();
    }
    std::string report = peer.ReadLine();
    EXPECT_NE(report.find("\"mail_from\": \"cam@example.org\""), std::string::npos) << report;
    // The addresses are expected in sorted order, although z was added before a.
    EXPECT_NE(report.find("\"rcpt_tos\": [\"a@example.org\", \"z@example.org\"]"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\"subject\": \"Alarm — café\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"to\": \"a@example.org, Zoë <z@example.org>\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"date_ok\": true"), std::string::npos) << report;
    EXPECT_NE(report.find("\"defects\": 0"), std::string::npos) << report;
    // The bare line feed must arrive as CR LF, the leading period must be single again, and a CR
    // LF closes the text.
    EXPECT_NE(report.find("\"text\": \".A clip was recorded.\\r\\nGrüße\\r\\n\""), std::string::npos)
        << report;
    EXPECT_NE(
        report.find("\"filename\": \"clip 01.avi\", \"sha256\": \"" + hex(digest, sizeof digest) + "\""),
        std::string::npos)
        << report;
    // The unreadable attachment is left out, not sent empty.
    EXPECT_EQ(report.find("missing.avi"), std::string::npos) << report;
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(SmtpIntegration, AuthLoginRightAndWrongPassword) {
    KV_NEED(peerAvailable()) << "python3-aiosmtpd is not installed (scripts/deps.sh)";
    SmtpPeer peer({"me", "right-pw"});
    ASSERT_NE(peer.Port(), 0);
    {
        platform::win32::DebugOutputCapture capture;
        SmtpSession s("127.0.0.1", "me", "right-pw", peer.Port(), testTimeouts());
        s.End();
        EXPECT_EQ(capture.utf8().find("right-pw"), std::string::npos);
        // A sent login line is traced as an entry with nothing after the colon.
        EXPECT_NE(capture.utf8().find("[INFO]SEND:\n"), std::string::npos);
    }
    EXPECT_NE(peer.ReadLine().find("\"auth\": \"me\""), std::string::npos);
    platform::win32::DebugOutputCapture capture;
    try {
        SmtpTimeouts t = testTimeouts();
        SmtpSession s("127.0.0.1", "me", "wrong-pw", peer.Port(), t);
        FAIL() << "accepted a wrong password";
    } catch (const SmtpMailer::MailException& e) {
        EXPECT_STREQ(e.what(), "Password error");
    }
    // The number in brackets is the code the session waited for; the peer's real answer follows
    // the colon.
    EXPECT_NE(capture.utf8().find("[INFO]RECV(235):535"), std::string::npos) << capture.utf8();
    EXPECT_EQ(capture.utf8().find("wrong-pw"), std::string::npos);
}
