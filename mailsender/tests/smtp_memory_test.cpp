// A 200 MB attachment is streamed: the sending process stays under 64 MB resident.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mailsender/smtp_session.h"
#include "scripted_server.h"

// Measures the peak memory of a sender by giving it a process of its own. The test program starts
// itself again with a filter that selects the sending test, and two environment variables carry
// the port and the file path to it. The parent runs the scripted server, waits for the child,
// joins the server thread and then reads the peak that the system kept for the finished child.
extern char** environ;

namespace {

constexpr off_t kAttachmentSize = 200LL * 1024 * 1024;
// Linux reports ru_maxrss in kB, so the limit is 65536 kB.
constexpr long kLimitKb = 64 * 1024;

}  // namespace

// Runs only as the child started below: sends the attachment named in the environment.
TEST(SmtpMemory, SenderChild) {
    const char* port = std::getenv("KV_MAIL_CHILD_PORT");
    const char* file = std::getenv("KV_MAIL_CHILD_FILE");
    // In an ordinary run the variables are not set and the test skips itself.
    if (!port || !file) GTEST_SKIP() << "started by LargeAttachmentStaysSmall";
    MailMessage m;
    m.SetSenderAddress("cam@x.org");
    m.AddRecipient("", "a@x.org");
    m.AddPart(std::make_unique<MimeTextPart>("clip", "utf-8"));
    m.AddPart(std::make_unique<MimeAttachmentPart>(file));
    SmtpTimeouts t;
    t.connect = t.command = t.dataStart = t.dataBlock = t.dataEnd = 300000;
    SmtpSession s("127.0.0.1", "", "", static_cast<std::uint16_t>(std::atoi(port)), t);
    MailComposer c(m);
    s.AttachMessage(&c);
    s.SendMessage();
    s.End();
}

TEST(SmtpMemory, LargeAttachmentStaysSmall) {
    // A sparse file: 200 MB to read, nothing on disk.
    std::string file = ::testing::TempDir() + "big_clip_" + std::to_string(::getpid()) + ".avi";
    int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kAttachmentSize), 0);
    ::close(fd);

    // The server already listens when its constructor returns, so the child can connect at once.
    // Received data is dropped, as base64 turns the file into some 280 million bytes.
    ScriptedServer server("220 hi\r\n", plainAnswer, false, false);
    std::string portEnv = "KV_MAIL_CHILD_PORT=" + std::to_string(server.Port());
    std::string fileEnv = "KV_MAIL_CHILD_FILE=" + file;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    // The list holds plain pointers, so both strings must outlive the spawn call.
    env.push_back(portEnv.data());
    env.push_back(fileEnv.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=SmtpMemory.SenderChild";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    server.Join();
    ::unlink(file.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // RUSAGE_CHILDREN counts only children already waited for, and ru_maxrss is that of the
    // largest one, not a sum.
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, kLimitKb) << "peak resident " << usage.ru_maxrss << " kB";
    std::printf("sender peak resident: %ld kB\n", usage.ru_maxrss);
}
