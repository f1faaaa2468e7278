// Mail jobs of their own: what the mail sender's job reader finds in a monitor job, the job's rights,
// two jobs side by side, refused values, old jobs removed, and the mail sender's start.
#include "app/albums/mail_job_handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/shell/program/app_settings.h"
#include "app/shell/tests/settings_fixture.h"
#include "mailsender/mail_job.h"
#include "mailsender/protected_password.h"
#include "platform/base/utf16.h"
#include "platform/win32/paths.h"

namespace hubvane {
namespace {

// Host form of a Windows path, so that stat, utime and std::filesystem can reach what WriteMailJob
// reports in Windows form.
std::string onDisk(const std::u16string& windowsPath) {
    return platform::win32::hostPathFromWindowsPath(std::u16string_view(windowsPath));
}

// Each test gets a fresh sandbox with one attachment on disk and a job that is valid as it stands;
// a test then changes just the value it is about.
class MailJobHandover : public ::testing::Test {
  protected:
    void SetUp() override {
        // MonitorJob names this file as an attachment to copy, and a job whose attachment is
        // missing is refused, so it has to exist before any job is written. The blank in its name
        // checks that such names survive the copy.
        box_.write(box_.c("Temp/log one.jpg"), "JPEG bytes");
        CAppSettings::WriteIniString(u"General", u"Maximize", u"0");
    }
    MailJobValues MonitorJob() const {
        MailJobValues job;
        job.attachments = {u"C:\\Temp\\log one.jpg"};
        // Runs parallel to attachments: the flag at an index belongs to the attachment at that
        // index.
        job.copies = {true};
        job.sendBackground = 1;
        job.recipient = u"zoe@example.org";
        job.subject = u"Monitor alert: 14-05-07, 01:05 PM";
        job.account = true;
        job.host = u"127.0.0.1";
        job.userId = u"me";
        // Stored already protected, because the job carries this text as it is and the mail sender
        // undoes the protection with its own code.
        job.password = CAppSettings::ProtectPassword(u"right-pw");
        job.addresser = u"cam@example.org";
        return job;
    }
    SettingsSandbox box_;
};

TEST_F(MailJobHandover, TheMailSenderReadsTheMonitorJobFromAPrivateFileOfItsOwn) {
    const std::u16string path = WriteMailJob(MonitorJob());
    ASSERT_FALSE(path.empty());
    const std::string file = onDisk(path);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner alone. The folder also needs the execute bit, without which its owner could not
    // enter it, hence 0700 below.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(file).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(mailsender::MailJobIsPrivate(file));

    // The job reader takes the Windows path as UTF-8, whereas MailJobIsPrivate above takes the
    // host path.
    const mailsender::MailJob job(platform::base::toUtf8(path));
    EXPECT_EQ(job.Int("AttachCount"), 1);
    EXPECT_EQ(job.Int("SendBackground"), 1);
    EXPECT_EQ(job.Int("RecipsCount"), 1);
    EXPECT_EQ(job.Text("RecipsAddr0"), "zoe@example.org");
    EXPECT_EQ(job.Int("RecipsType0"), 1);
    EXPECT_EQ(job.Text("Subject"), "Monitor alert: 14-05-07, 01:05 PM");
    EXPECT_EQ(job.Text("Host"), "127.0.0.1");
    EXPECT_EQ(job.Text("UserID"), "me");
    EXPECT_EQ(job.Text("Addresser"), "cam@example.org");
    // The protected text goes across unchanged and the mail sender unprotects it.
    EXPECT_EQ(mailsender::UnprotectPassword(job.Text("Password")), std::optional<std::string>("right-pw"));
    EXPECT_EQ(job.Text("Password").find("right-pw"), std::string::npos);
    // The attachment is a copy beside the job, under its own name.
    const std::string attach = job.Text("Attach0");
    EXPECT_NE(attach.find("log one.jpg"), std::string::npos);
    // Attach0 holds a Windows path too, so it is converted before the bytes are compared with
    // those SetUp wrote.
    EXPECT_EQ(Sandbox::read(platform::win32::hostPathFromWindowsPath(std::string_view(attach))),
              "JPEG bytes");
    // Nothing reaches the settings file's MAIL section, and no LastSend without an address for it.
    char16_t text[64] = {};
    // The default is empty, so an empty result means that no subject was stored. MonitorJob sets
    // no lastSend; the album job below does, and only that value is expected in the settings.
    CAppSettings::ReadIniString(u"MAIL", u"Subject", u"", text, 64);
    EXPECT_EQ(std::u16string(text), u"");
    MailJobValues albumJob;
    albumJob.attachments = {u"C:\\Temp\\log one.jpg"};
    albumJob.recipient = albumJob.lastSend = u"al@example.org";
    ASSERT_FALSE(WriteMailJob(albumJob).empty());
    CAppSettings::ReadIniString(u"MAIL", u"LastSend", u"", text, 64);
    EXPECT_EQ(std::u16string(text), u"al@example.org");
}

TEST_F(MailJobHandover, EveryJobHasItsOwnFileAndOldOnesGo) {
    // The two jobs differ only in the recipient, so a shared or overwritten file would show up as
    // the wrong address in one of them.
    MailJobValues first = MonitorJob(), second = MonitorJob();
    second.recipient = u"al@example.org";
    const std::u16string a = WriteMailJob(first), b = WriteMailJob(second);
    ASSERT_FALSE(a.empty() || b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(mailsender::MailJob(platform::base::toUtf8(a)).Text("RecipsAddr0"), "zoe@example.org");
    EXPECT_EQ(mailsender::MailJob(platform::base::toUtf8(b)).Text("RecipsAddr0"), "al@example.org");
    // An hour later the first job goes; the second, touched since, stays.
    const std::string oldFolder = std::filesystem::path(onDisk(a)).parent_path();
    // Five seconds past the limit, so the folder is clearly too old. Only the folder's times are
    // set back; the job file inside keeps its fresh time, so the age that counts here is the
    // folder's.
    const time_t old = ::time(nullptr) - kMailJobMaxAgeSeconds - 5;
    struct utimbuf times {
        old, old
    };
    ASSERT_EQ(::utime(oldFolder.c_str(), &times), 0);
    // The result is the number of jobs removed.
    EXPECT_EQ(RemoveOldMailJobs(), 1);
    EXPECT_FALSE(std::filesystem::exists(oldFolder));
    EXPECT_TRUE(std::filesystem::exists(onDisk(b)));
}

TEST_F(MailJobHandover, ValuesThatCouldAddKeysAndMissingAttachmentsWriteNoJob) {
    const struct {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so each case can carry its
        // own edit. The first one matters most: in a file of key=value lines, a line break inside
        // the subject would let the rest be read as a second attachment key.
        void (*spoil)(MailJobValues&);
    } cases[] = {
        {"line break in the subject", [](MailJobValues& j) { j.subject += u"\nAttach1=C:\\secret"; }},
        {"carriage return in the address", [](MailJobValues& j) { j.recipient += u"\r"; }},
        {"tab in the host", [](MailJobValues& j) { j.host += u"\t"; }},
        {"control character in the sender", [](MailJobValues& j) { j.addresser += u'\x01'; }},
        {"attachment to copy is missing", [](MailJobValues& j) { j.attachments = {u"C:\\Temp\\none.jpg"}; }},
        {"attachment to copy is a folder", [](MailJobValues& j) { j.attachments = {u"C:\\Temp"}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew on each pass, so a job holds one bad value at a time and a refusal can be put
        // down to it.
        MailJobValues job = MonitorJob();
        c.spoil(job);
        EXPECT_EQ(WriteMailJob(job), u"");
    }
    const std::string jobs = onDisk(MailJobFolder());
    // Either state is fine: the folder was never made, or nothing is left in it. A refusal must
    // not leave a half-made job behind.
    EXPECT_TRUE(!std::filesystem::exists(jobs) || std::filesystem::is_empty(jobs));
}

TEST_F(MailJobHandover, TheMailSenderStartsFromTheProgramFolderWithTheJobPathAndIsNotAwaited) {
    const std::string out = box_.root() + "/args.txt";
    const std::string program = box_.c("Program Files/Hubvane/Postrel.exe");
    box_.write(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out + ".part'\nmv '" + out +
                            ".part' '" + out + "'\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    SetMailSenderFolderForTest(u"C:\\Program Files\\Hubvane");
    // No job is written at this path; the test only follows the text of the path to the program.
    const std::u16string job = u"C:\\Users\\me\\AppData\\Lumora\\Hubvane\\1.0\\MailJobs\\Job-x\\MailJob.ini";
    EXPECT_TRUE(StartMailSender(job.c_str(), false));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // hang guard
    // StartMailSender returns without waiting for the program, so the result has to be polled for.
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The job path arrives as the only argument (the platform's splitting keeps it whole: no blanks).
    EXPECT_EQ(Sandbox::read(out), "1\n" + platform::base::toUtf8(job) + "\n");
    // No mail sender in the folder: not started.
    SetMailSenderFolderForTest(u"C:\\Temp");
    EXPECT_FALSE(StartMailSender(job.c_str(), false));
    EXPECT_FALSE(StartMailSender(nullptr, false));
    // The folder is set through a free function and not held by the fixture, so it is reset here
    // for the tests that follow.
    SetMailSenderFolderForTest(nullptr);
}

}  // namespace
}  // namespace hubvane
