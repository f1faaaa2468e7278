// The capture album's mail command: the selected readable items with their kinds and thumbnails go to the
// attach-to-e-mail dialog, the size question above 2 MB, and the job (with LastSend) the mail sender is
// started on; a cancelled dialog or question writes nothing.
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/albums/album_mail.h"
#include "app/albums/mail_job_handover.h"
#include "app/shell/program/settings_keys.h"
#include "capture_panel_fixture.h"
#include "mailsender/mail_job.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/win32/clock.h"

namespace hubvane::test {

namespace {

struct DialogRun {
    int runs = 0;
    int answer = 1;
    std::vector<std::u16string> paths;
    std::vector<uint32_t> kinds;
    std::vector<bool> thumbnails;
};
DialogRun g_run;

int fakeDialog(HWND, const std::vector<MailAttachment*>& list, std::u16string& recipient,
               std::u16string& subject) {
    ++g_run.runs;
    for (const MailAttachment* a : list) {
        g_run.paths.push_back(a->path);
        g_run.kinds.push_back(a->kind);
        g_run.thumbnails.push_back(a->thumbnail != nullptr);
    }
    recipient = u"anna@example.ch";
    subject = u"Ferien in Zürich";
    return g_run.answer;
}

class CaptureAlbumMail : public CapturePanelTest {
  protected:
    void SetUp() override {
        CapturePanelTest::SetUp();
        // The pause after the start runs on the clock: it moves by itself while nothing else runs.
        platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
        g_run = {};
        SetAttachMailDialogRunner(fakeDialog);
        started_ = sandbox_.root() + "/started.txt";
        const std::string program = sandbox_.c("Program Files/Hubvane/Postrel.exe");
        sandbox_.write(program, "#!/bin/sh\nprintf '%s' \"$1\" > '" + started_ + ".part' && mv '" + started_ +
                                    ".part' '" + started_ + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        SetMailSenderFolderForTest(u"C:\\Program Files\\Hubvane");
        for (int i = 1; i <= 3; ++i) {
            paths_.push_back(Picture("p" + std::to_string(i) + ".jpg", 40, 30, 0x102030 * i));
            panel_->AddCapturedFile(paths_.back().c_str(), kCapturedPicture);
        }
    }
    void TearDown() override {
        SetAttachMailDialogRunner(nullptr);
        SetMailSenderFolderForTest(nullptr);
        CapturePanelTest::TearDown();
    }
    std::vector<std::string> Jobs() {
        std::vector<std::string> jobs;
        const std::string folder =
            platform::win32::hostPathFromWindowsPath(std::u16string_view(MailJobFolder()));
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (std::filesystem::exists(e.path() / "MailJob.ini"))
                jobs.push_back((e.path() / "MailJob.ini").string());
        return jobs;
    }
    std::u16string Shown() {
        HWND w = nullptr;
        platform::user::DrawnControl c;
        return platform::user::findDrawnControl(u"Orvane Hubvane/@text_Msg", w, c) ? c.text
                                                                                   : std::u16string();
    }
    void ClickMessage(const char16_t* name) {
        HWND w = nullptr;
        platform::user::DrawnControl c;
        ASSERT_TRUE(platform::user::findDrawnControl(std::u16string(u"Orvane Hubvane/@") + name, w, c));
        platform::user::click(w, (c.rect.left + c.rect.right) / 2, (c.rect.top + c.rect.bottom) / 2);
    }
    std::string started_;
    std::vector<std::u16string> paths_;
};

}  // namespace

TEST_F(CaptureAlbumMail, TheSelectedItemsBecomeAJobWithTheLastAddress) {
    // The album shows the newest first; two of the three, one of them deleted outside the program.
    SelectItems({0, 2}, 2);
    std::vector<std::u16string> selected = panel_->GetSelectedItems();
    ASSERT_EQ(selected.size(), 2u);
    panel_->SendAlbumItemsByMail();
    EXPECT_EQ(g_run.runs, 1);
    EXPECT_EQ(g_run.paths, selected);
    EXPECT_EQ(g_run.kinds, (std::vector<uint32_t>{kCapturedPicture, kCapturedPicture}));
    EXPECT_EQ(g_run.thumbnails, (std::vector<bool>{true, true}));
    const std::vector<std::string> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    mailsender::MailJob job(jobs[0].c_str());
    EXPECT_EQ(job.Int("AttachCount"), 2);
    EXPECT_EQ(job.Text("Attach0"), platform::base::toUtf8(selected[0]));
    EXPECT_EQ(job.Text("Attach1"), platform::base::toUtf8(selected[1]));
    EXPECT_EQ(job.Int("SendBackground"), 0);
    EXPECT_EQ(job.Int("RecipsCount"), 1);
    EXPECT_EQ(job.Text("RecipsAddr0"), "anna@example.ch");
    EXPECT_EQ(job.Int("RecipsType0"), 1);
    EXPECT_EQ(job.Text("Subject"), "Ferien in Z\xC3\xBCrich");
    EXPECT_EQ(ReadSettingText(settings::kMailLastSend), u"anna@example.ch");
    // The mail sender runs on its own: its start is awaited here only (hang guard).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Sandbox::read(started_).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::win32::hostPathFromWindowsPath(std::string_view(Sandbox::read(started_))), jobs[0]);

    // A file deleted outside the program is neither offered nor attached.
    std::filesystem::remove(Host(selected[1]));
    g_run = {};
    g_run.answer = 2;  // and this time the dialog is cancelled
    SelectItems({0, 2}, 2);
    panel_->SendAlbumItemsByMail();
    EXPECT_EQ(g_run.paths, (std::vector<std::u16string>{selected[0]}));
    EXPECT_EQ(Jobs().size(), 1u);  // nothing new
}

TEST_F(CaptureAlbumMail, AboveTwoMegabytesTheUserIsAsked) {
    SelectItems({0, 1}, 1);
    std::vector<std::u16string> selected = panel_->GetSelectedItems();
    ASSERT_EQ(selected.size(), 2u);
    auto sizeTo = [&](uint64_t total) {
        const uint64_t first = std::filesystem::file_size(Host(selected[0]));
        std::filesystem::resize_file(Host(selected[1]), total - first);
    };
    // Exactly 2 MB: no question.
    sizeTo(0x200000);
    panel_->SendAlbumItemsByMail();
    EXPECT_EQ(Jobs().size(), 1u);
    // One byte more: the question; Cancel sends nothing, OK sends.
    sizeTo(0x200001);
    std::u16string shown;
    Then([&] {
        shown = Shown();
        ClickMessage(u"butn_Cancel");
    });
    panel_->SendAlbumItemsByMail();
    EXPECT_EQ(shown, u"The selected files take 2.0 MB, more than 2 MB. Send them anyway?");
    EXPECT_EQ(Jobs().size(), 1u);
    Then([&] { ClickMessage(u"butn_OK"); });
    panel_->SendAlbumItemsByMail();
    EXPECT_EQ(Jobs().size(), 2u);
}

}  // namespace hubvane::test
