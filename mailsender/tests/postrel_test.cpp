// Postrel end to end: delivery from the program in a private network namespace, and the jobs that
// must send nothing or must not carry what they hold to the wire.
#include "mailsender/postrel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "job_fixture.h"
#include "mailsender/protected_password.h"
#include "platform/mapi/recording_provider.h"
#include "platform/mime/base64.h"
#include "platform/win32/debug.h"
#include "scripted_server.h"
#include "smtp_peer.h"
#include "testing/tools.h"

using namespace jobtest;
using platform::mime::Base64Encode;

namespace {

// Runs whole mail jobs and judges them by what the server received, what the debugger output says
// and which files remain. Some tests start the program as a child; others call RunMailJob in this
// process with the port of a local server, so port 25 is not needed. The fixture's folders must be
// in place before ProtectPassword is called, because its key is kept under the config folder and
// the job needs the same key to read the password back. A DebugOutputCapture has to be created
// before the job runs, since the checks read the trace from it.
bool privateNetworkWorks() {
    // A new network namespace starts with its loopback device down. Bringing it up succeeds only
    // if the namespace could be created and gives rights over its network; a missing tool also
    // counts as "no".
    return run({"unshare", "-rn", "ip", "link", "set", "lo", "up"}).exitCode == 0;
}

// Logs in the user "me" with any password (the password line is the one line without a blank).
std::string loginAnswer(const std::string& line) {
    // The two steps before the password, the command and the user name, are answered with a
    // request for more.
    if (line == "AUTH LOGIN" || line == "bWU=") return "334 VXNlcm5hbWU6\r\n";
    // DATA, QUIT and the "<DATA>" marker have no blank either, so they are excluded by name and go
    // on to plainAnswer; otherwise they would be taken for a password.
    if (line.find(' ') == std::string::npos && line != "DATA" && line != "QUIT" && line != "<DATA>")
        return "235 ok\r\n";
    return plainAnswer(line);
}

}  // namespace

class Postrel : public JobTest {};

TEST_F(Postrel, SendBackgroundDeliversOnPort25WithTheProtectedPassword) {
    KV_NEED(aiosmtpdAvailable()) << "python3-aiosmtpd is not installed (scripts/deps.sh)";
    // Neither length is a multiple of three: 200000 leaves 2 bytes over and 3001 leaves 1, so both
    // forms of base64 padding are covered.
    std::string clip = randomBytes(200000, 3), still = randomBytes(3001, 4);
    writeFile(dir_ + "/clip one.avi", clip);
    // The folder "c" under the file root stands for drive C:, so the job's C:\Clips\still.jpg is
    // the file written here.
    ASSERT_EQ(::mkdir((dir_ + "/files/c").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ + "/files/c/Clips").c_str(), 0700), 0);
    writeFile(dir_ + "/files/c/Clips/still.jpg", still);
    // The child inherits XDG_CONFIG_HOME from this process, which lets it find the key that
    // protected the value.
    std::optional<std::string> password = mailsender::ProtectPassword("right-pw");
    ASSERT_TRUE(password && !password->empty());
    // The recipient with the empty address and the missing third attachment must both drop out
    // without stopping the delivery.
    std::string job = Job("job.ini",
                          "SendBackground=1\nRecipsCount=3\nRecipsAddr0=zoe@example.org\nRecipsName0=Zoë\n"
                          "RecipsAddr1=\nRecipsAddr2=al@example.org\nRecipsType2=3\n"
                          "Subject=Alarm — café\nNoteText=Motion in the hall\nAttachCount=3\n"
                          "Attach0=" +
                              dir_ + "/clip one.avi\nAttach1=C:\\Clips\\still.jpg\nAttach2=" + dir_ +
                              "/missing.avi\n"
                              "Addresser=cam@example.org\nHost=127.0.0.1\nUserID=me\nPassword=" +
                              *password + "\n");
    std::string report;
    // Inside the namespace the user counts as root, so a server can listen on port 25 there
    // without rights on the machine and without meeting a server that already runs.
    if (privateNetworkWorks()) {
        RunResult r = run({"unshare", "-rn", "/usr/bin/python3", KV_TEST_DATA "/postrel_ns.py", KV_POSTREL,
                           job, "me", "right-pw"});
        report = r.output;
        EXPECT_NE(report.find("\"exit\": 0,"), std::string::npos) << report;
    } else {
        std::printf(
            "private network namespaces are not available here (unshare -rn): the same delivery runs "
            "in-process on a free loopback port\n");
        SmtpPeer peer({"me", "right-pw"});
        ASSERT_NE(peer.Port(), 0);
        platform::win32::DebugOutputCapture capture;
        RunMailJob(nullptr, job.c_str(), peer.Port());
        // The order in which the two lines are read is not fixed by the language, which does no
        // harm because the checks only search the text. Adding the trace lets the password checks
        // below cover it as well.
        report = peer.ReadLine() + peer.ReadLine() + capture.utf8();
    }
    EXPECT_NE(report.find("\"auth\": \"me\""), std::string::npos) << report;
    // The job lists zoe first, but al has no name and the composer puts recipients without a name
    // ahead of named ones.
    EXPECT_NE(
        report.find(
            "\"mail_from\": \"cam@example.org\", \"rcpt_tos\": [\"al@example.org\", \"zoe@example.org\"]"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("\"subject\": \"Alarm — café\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"to\": \"al@example.org, Zoë <zoe@example.org>\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"text\": \"Motion in the hall\\r\\n\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"filename\": \"clip one.avi\", \"sha256\": \"" + sha256Hex(clip) + "\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"filename\": \"still.jpg\", \"sha256\": \"" + sha256Hex(still) + "\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"defects\": 0"), std::string::npos) << report;
    EXPECT_EQ(report.find("missing.avi"), std::string::npos) << report;
    // Neither the password, its base64 form nor the stored value shows in the debugger output.
    EXPECT_EQ(report.find("right-pw"), std::string::npos);
    // The base64 form is what AUTH LOGIN sends, and anyone could decode it from a trace.
    EXPECT_EQ(report.find(Base64Encode("right-pw")), std::string::npos);
    EXPECT_EQ(report.find(*password), std::string::npos);
}

TEST_F(Postrel, JobsThatSendNothingEndWithCodeZero) {
    // A job that would reach 127.0.0.1:25 if it were read: any attempt shows in the debugger output.
    const std::string lines = "SendBackground=1\nRecipsCount=1\nRecipsAddr0=a@example.org\nHost=127.0.0.1\n";
    // Named "j" in the folder the child runs in, so the one-character path points to a real,
    // complete job and nothing but its length can be the reason to refuse it.
    Job("j", lines);
    // Mode 0644 lets group and others read the file, which is the only difference from an
    // acceptable job.
    std::string open = Job("open.ini", lines, 0644);
    // A null expectTrace means that no particular message is required. The last path has 300
    // characters after the folder, well over the limit of 259.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* expectTrace;
    } cases[] = {
        {"no command line", {KV_POSTREL}, nullptr},
        {"missing job", {KV_POSTREL, dir_ + "/none.ini"}, nullptr},
        {"one-character path", {KV_POSTREL, "j"}, nullptr},
        {"a folder", {KV_POSTREL, dir_}, nullptr},
        {"readable by other users", {KV_POSTREL, open}, "readable by other users"},
        {"path longer than 259", {KV_POSTREL, dir_ + "/" + std::string(300, 'x')}, "too long"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // KV_TRACE is set so that the child's trace lands in the captured output; the two cases
        // with an expected message prove that it does.
        RunResult r = run(t.args, {"KV_TRACE=1"}, dir_);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("[INFO]SEND"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
        if (t.expectTrace) {
            EXPECT_NE(r.output.find(t.expectTrace), std::string::npos) << r.output;
        }
    }
}

TEST_F(Postrel, NoRecipientsEndsAtData) {
    KV_NEED(aiosmtpdAvailable()) << "python3-aiosmtpd is not installed (scripts/deps.sh)";
    SmtpPeer peer;
    ASSERT_NE(peer.Port(), 0);
    std::string job =
        Job("job.ini", "SendBackground=1\nRecipsCount=0\nAddresser=cam@example.org\nHost=127.0.0.1\n");
    platform::win32::DebugOutputCapture capture;
    // The sender is accepted, no RCPT TO follows, and the server then refuses DATA, which is where
    // the job gives up.
    RunMailJob(nullptr, job.c_str(), peer.Port());
    std::string trace = capture.utf8();
    EXPECT_NE(trace.find("[INFO]SEND:MAIL FROM: <cam@example.org>"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("RCPT TO"), std::string::npos) << trace;
    // The failure's text is the last output, without a line break.
    EXPECT_EQ(trace.substr(trace.size() - 25), "Server not ready for data") << trace;
}

// Every harmful value contains "evil", so a single search of the received bytes covers all the
// cases, whichever field the value sits in.
TEST_F(Postrel, LineBreaksInJobValuesNeverReachTheWire) {
    const struct {
        const char* name;
        std::string lines;
    } cases[] = {
        {"CR in the subject", "Subject=Hi\rRCPT TO: <evil@example.org>\n"},
        {"CR in an address", "RecipsAddr1=b@example.org>\rRCPT TO: <evil@example.org\n"},
        {"CR in a display name", "RecipsName0=Ann\rBcc: evil@example.org\n"},
        {"CR in the sender", "Addresser=cam@example.org>\rRCPT TO: <evil@example.org\n"},
        {"angle bracket in an address", "RecipsAddr1=b@example.org> NOTIFY=evil\n"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        ScriptedServer server("220 hi\r\n", plainAnswer);
        // The lines of the case come first, ahead of the ordinary values that use the same keys.
        std::string job = Job("job.ini", t.lines +
                                             "SendBackground=1\nRecipsCount=2\nRecipsAddr0=a@example.org\n"
                                             "RecipsName0=Ann\nRecipsAddr1=b@example.org\n"
                                             "Addresser=cam@example.org\nHost=127.0.0.1\nNoteText=n\n");
        platform::win32::DebugOutputCapture capture;
        RunMailJob(nullptr, job.c_str(), server.Port());
        // The received text is read only after the server has finished.
        server.Join();
        EXPECT_EQ(server.Received().find("evil"), std::string::npos) << server.Received();
        // QUIT proves that a session took place and was closed in order; without it, a job that
        // never connected would pass the search for "evil" too.
        EXPECT_NE(server.Received().find("QUIT\r\n"), std::string::npos) << server.Received();
    }
}

TEST_F(Postrel, PasswordThatDoesNotUnprotectEndsTheJobWithAResult) {
    // Protecting a value creates the key file, which is why the unlink below must succeed.
    std::optional<std::string> lost = mailsender::ProtectPassword("lost-pw");
    ASSERT_TRUE(lost);
    // Without its key the protected value cannot be read back.
    ASSERT_EQ(::unlink((dir_ + "/config/kovrid/protect.key").c_str()), 0);
    // Three ways to be unreadable: not base64 at all, base64 of something that was never
    // protected, and a properly protected value whose key is gone.
    const struct {
        const char* name;
        std::string stored;
    } cases[] = {
        {"clear text", "plain-secret"},
        {"base64 that is no protected value", Base64Encode("plain-secret")},
        {"value protected with a lost key", *lost},
    };
    ASSERT_EQ(::mkdir((dir_ + "/MailJobs").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ + "/MailJobs/Job-1").c_str(), 0700), 0);
    // The job lies in MailJobs/Job-1, and its result is expected one level up, beside the job's
    // folder. It is removed before each case so that an earlier result cannot satisfy the check.
    const std::string result = dir_ + "/MailJobs/MailResult.ini";
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        ::unlink(result.c_str());
        // A listening socket that must see no connection at all.
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the address is 0, so the system picks a free one, and getsockname then
        // writes it into the same structure for RunMailJob.
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
        // A listening socket lets the system complete connections and queue them without accept
        // being called, so even a brief attempt by the job would still be waiting at the end.
        ASSERT_EQ(::listen(listener, 1), 0);
        std::string job = Job("MailJobs/Job-1/MailJob.ini",
                              "SendBackground=1\nRecipsCount=1\nRecipsAddr0=a@example.org\nHost=127.0.0.1\n"
                              "UserID=me\nPassword=" +
                                  t.stored + "\n");
        // Kept to show that a failed job is neither changed nor removed.
        const std::string before = readFile(job);
        platform::win32::DebugOutputCapture capture;
        RunMailJob(nullptr, job.c_str(), ntohs(a.sin_port));
        std::string trace = capture.utf8();
        EXPECT_NE(trace.find("stored mail password cannot be read"), std::string::npos) << trace;
        // The stored value must stay out of the trace even when it is unusable, since in the first
        // case it is the clear password itself.
        EXPECT_EQ(trace.find(t.stored), std::string::npos) << trace;
        EXPECT_EQ(readFile(result), "[Result]\nCode=password-unreadable\n");
        EXPECT_EQ(readFile(job), before);  // the job stays as it was
        // The socket does not block, so accept returns at once with a negative value when no
        // connection is queued.
        EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
        ::close(listener);
    }
}

TEST_F(Postrel, RequireTlsSettingKeepsThePasswordOffAPlainLink) {
    std::optional<std::string> password = mailsender::ProtectPassword("pw-9");
    ASSERT_TRUE(password);
    std::string job = Job("job.ini",
                          "SendBackground=1\nRecipsCount=1\nRecipsAddr0=a@example.org\nHost=127.0.0.1\n"
                          "UserID=me\nPassword=" +
                              *password + "\n");
    ::setenv("KV_SMTP_REQUIRE_TLS", "1", 1);
    // This server would accept the login, so a missing AUTH is the job's own decision and not the
    // result of a refusal.
    ScriptedServer server("220 hi\r\n", loginAnswer);
    platform::win32::DebugOutputCapture capture;
    RunMailJob(nullptr, job.c_str(), server.Port());
    server.Join();
    ::unsetenv("KV_SMTP_REQUIRE_TLS");
    // The message has 25 characters and must be the last thing in the trace, so the job stops
    // there.
    EXPECT_EQ(capture.utf8().substr(capture.utf8().size() - 25), "Server does not offer TLS")
        << capture.utf8();
    EXPECT_EQ(server.Received().find("AUTH"), std::string::npos) << server.Received();
    // AUTH LOGIN would send the password as base64, so that is the form to search for in the
    // received bytes.
    EXPECT_EQ(server.Received().find(Base64Encode("pw-9")), std::string::npos) << server.Received();
}
