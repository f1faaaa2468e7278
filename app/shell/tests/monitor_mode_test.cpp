// The road of a motion alarm through the main window, the monitor album panel and the mail hand-over,
// driven by a stand-in capture element: motion starts a log and the alarm, a motion picture or the clip's
// first picture is mailed once, the end of the motion files the log; the minimum log time; no mail when
// mailing is off; two alarms give two jobs.
#include "app/shell/monitor/monitor_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/albums/item_thumbnails.h"
#include "app/albums/mail_job_handover.h"
#include "app/albums/monitor_album_panel.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/monitor/monitor_mail_settings.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/program/startup.h"
#include "fake_monitor_vcap.h"
#include "framework_fixture.h"
#include "mailsender/mail_job.h"
#include "medialib/kinetra.h"
#include "monitor_road.h"
#include "platform/base/utf16.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/folders.h"

using namespace hubvane;
namespace pixcore = platform::pixcore;

namespace {

using hubvane::test::MonitorRoad;

// "dd-MM-yy-hh-mmtt.mpg".
bool IsLogName(const std::u16string& name) {
    const std::u16string shape = u"00-00-00-00-00";
    if (name.size() != shape.size() + 6 || name.substr(shape.size() + 2) != u".mpg") return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == u'-' ? name[i] != u'-' : (name[i] < u'0' || name[i] > u'9')) return false;
    const std::u16string half = name.substr(shape.size(), 2);
    return half == u"AM" || half == u"PM";
}

TEST_F(MonitorRoad, MotionRecordsALogSoundsTheAlarmAndMailsTheMotionPictureOnce) {
    StartMonitoring();
    EXPECT_EQ(mon.motionDetect, 1);
    EXPECT_EQ(mon.sensitivity, 80);
    fake_monitor_vcap::ReportMotion(1);
    ASSERT_EQ(mon.clips.size(), 1u);
    const std::u16string clip = mon.clips[0];
    EXPECT_TRUE(IsLogName(clip.substr(clip.rfind(u'\\') + 1))) << platform::base::toUtf8(clip);
    EXPECT_EQ(clip.substr(0, clip.rfind(u'\\')), window->GetMediaFolder());
    EXPECT_EQ(mon.minFreeMb, 500);
    EXPECT_EQ(mon.recordFormat, 5);
    EXPECT_TRUE(window->IsRecording());
    EXPECT_TRUE(Panel()->IsAlarmSounding());
    EXPECT_TRUE(Monitor()->IsMailPending());

    // The motion picture: saved into the temporary folder under the clip's title, then mailed.
    capture::MotionPictureRecord record{};
    EXPECT_EQ(fake_monitor_vcap::ReportMotionPicture(record), 1);
    ASSERT_EQ(mon.motionPictures.size(), 1u);
    char16_t temp[260] = {};
    platform::win32::GetTempPathW(260, temp);
    const std::u16string title =
        std::filesystem::path(platform::base::toUtf8(clip.substr(clip.rfind(u'\\') + 1))).stem().u16string();
    EXPECT_EQ(std::u16string(record.path), std::u16string(temp) + title + u".jpg");
    EXPECT_FALSE(Monitor()->IsMailPending());
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const mailsender::MailJob job(jobs[0]);
    EXPECT_EQ(job.Int("SendBackground"), 1);
    EXPECT_EQ(job.Text("RecipsAddr0"), "zoe@example.org");
    EXPECT_EQ(job.Text("Subject"),
              "Monitor alert: " + platform::base::toUtf8(Monitor()->LogTitle()).insert(8, ","));
    EXPECT_EQ(Read(job.Text("Attach0")), Read(platform::base::toUtf8(std::u16string(record.path))));
    WaitForSenderStarts(1);

    // The end of the motion stops the log; the element's 1243 files it; no second mail.
    fake_monitor_vcap::ReportMotion(0);
    EXPECT_FALSE(window->IsRecording());
    EXPECT_FALSE(Panel()->IsAlarmSounding());
    EXPECT_EQ(AlbumCounts(), (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Monitor()->MailPictures().size(), 1u);
    // The mailed pictures go with the window; the job keeps its own copy.
    const std::string picture = OnDisk(std::u16string(record.path));
    EXPECT_TRUE(std::filesystem::exists(picture));
    CloseWindow();
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_TRUE(std::filesystem::exists(OnDisk(platform::base::toUtf16(job.Text("Attach0")))));
}

TEST_F(MonitorRoad, WithoutAMotionPictureTheClipsFirstPictureIsMailedWhenTheLogEnds) {
    StartMonitoring();
    fake_monitor_vcap::ReportMotion(1);
    ASSERT_EQ(mon.clips.size(), 1u);
    EXPECT_TRUE(Jobs().empty());
    fake_monitor_vcap::ReportMotion(0);
    EXPECT_EQ(AlbumCounts(), (std::vector<int>{1, -1, 1}));
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const mailsender::MailJob job(jobs[0]);
    // A JPEG of the clip's size.
    HGLOBAL dib = platform::qwikit::QkOpenFile(
        reinterpret_cast<LPCWSTR>(platform::base::toUtf16(job.Text("Attach0")).c_str()), 0, nullptr);
    ASSERT_TRUE(dib);
    int w = 0, h = 0;
    platform::qwikit::QkDibGetSize(dib, &w, &h);
    platform::qwikit::QkImageDelete(dib);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(Monitor()->MailPictures().size(), 1u);
    WaitForSenderStarts(1);
}

TEST_F(MonitorRoad, AClipWithoutAPictureIsMailedItselfWhenTheLogEnds) {
    const std::string broken = box().Sandbox::root() + "/broken.mpg";
    std::ofstream(broken) << std::string(4096, 'x');
    mon.clipSource = broken;
    StartMonitoring();
    fake_monitor_vcap::ReportMotion(1);
    fake_monitor_vcap::ReportMotion(0);
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const mailsender::MailJob job(jobs[0]);
    EXPECT_EQ(job.Text("AttachCount"), "1");
    const std::string attachment = job.Text("Attach0");
    EXPECT_EQ(attachment.substr(attachment.size() - 4), ".mpg");
    EXPECT_TRUE(Monitor()->MailPictures().empty());
    WaitForSenderStarts(1);
}

TEST_F(MonitorRoad, WithMailingOffTheLogIsFiledAndNothingIsMailed) {
    WriteSettingInt(settings::kNotify, 0);
    ResetMonitorMailSettingsForTest();
    StartMonitoring();
    fake_monitor_vcap::ReportMotion(1);
    capture::MotionPictureRecord record{};
    // The element saves the picture itself.
    EXPECT_EQ(fake_monitor_vcap::ReportMotionPicture(record), 0);
    EXPECT_TRUE(mon.motionPictures.empty());
    fake_monitor_vcap::ReportMotion(0);
    EXPECT_EQ(AlbumCounts(), (std::vector<int>{1, -1, 1}));
    EXPECT_TRUE(Jobs().empty());
    EXPECT_TRUE(Monitor()->MailPictures().empty());
}

TEST_F(MonitorRoad, TwoAlarmsInQuickSuccessionGiveTwoJobsAndTwoStarts) {
    StartMonitoring();
    for (int alarm = 0; alarm < 2; ++alarm) {
        fake_monitor_vcap::ReportMotion(1);
        capture::MotionPictureRecord record{};
        EXPECT_EQ(fake_monitor_vcap::ReportMotionPicture(record), 1);
        fake_monitor_vcap::ReportMotion(0);
    }
    ASSERT_EQ(mon.clips.size(), 2u);
    // Two names; in the same minute the second log takes the "_1" name.
    EXPECT_NE(mon.clips[0], mon.clips[1]);
    EXPECT_EQ(AlbumCounts()[0], 2);
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0], jobs[1]);
    for (const auto& j : jobs) EXPECT_EQ(mailsender::MailJob(j).Int("AttachCount"), 1);
    WaitForSenderStarts(2);
}

TEST_F(MonitorRoad, ALogLastsAtLeastTheMinimumTime) {
    box().write(box().c("Program Files/Hubvane/OHubvane.set"), "[Motion Detect]\nCaptureMinTime=10000\n");
    MakeWindow();
    StartMonitoring();
    // Motion shorter than the minimum: the end of the motion leaves the log running until timer 12.
    fake_monitor_vcap::ReportMotion(1);
    EXPECT_TRUE(Monitor()->IsMinTimerRunning());
    fake_monitor_vcap::ReportMotion(0);
    EXPECT_TRUE(window->IsRecording());
    Monitor()->OnCaptureMinTimer();
    EXPECT_FALSE(window->IsRecording());
    EXPECT_FALSE(Monitor()->IsMinTimerRunning());
    // Motion longer than the minimum: the timer leaves the log running until the motion ends.
    fake_monitor_vcap::ReportMotion(1);
    Monitor()->OnCaptureMinTimer();
    EXPECT_TRUE(window->IsRecording());
    fake_monitor_vcap::ReportMotion(0);
    EXPECT_FALSE(window->IsRecording());
    EXPECT_EQ(AlbumCounts()[0], 2);
}

TEST_F(MonitorRoad, LeavingMonitorModeClosesAndFilesTheRunningLog) {
    StartMonitoring();
    fake_monitor_vcap::ReportMotion(1);
    ASSERT_TRUE(window->IsRecording());
    ASSERT_EQ(window->SwitchMode(0), 1);
    EXPECT_FALSE(window->IsRecording());
    EXPECT_FALSE(Monitor()->IsMotionDetectionOn());
    EXPECT_EQ(mon.motionDetect, 0);
    EXPECT_EQ(AlbumCounts(), (std::vector<int>{1, -1, 1}));
    // Motion outside monitor mode starts nothing.
    fake_monitor_vcap::ReportMotion(1);
    EXPECT_EQ(mon.clips.size(), 1u);
    // The check box switches detection on and off.
    ASSERT_EQ(window->SwitchMode(2), 1);
    Fire("chck_monitor");
    EXPECT_TRUE(Monitor()->IsMotionDetectionOn());
    Fire("chck_monitor");
    EXPECT_FALSE(Monitor()->IsMotionDetectionOn());
    // Closing the application while a log records files it too.
    Fire("chck_monitor");
    fake_monitor_vcap::ReportMotion(1);
    ASSERT_TRUE(window->IsRecording());
    CloseWindow();
    EXPECT_EQ(mon.recording, 0);
    MakeWindow();
    ASSERT_EQ(window->SwitchMode(2), 1);
    EXPECT_EQ(AlbumCounts(), (std::vector<int>{2, -1, 2}));
}

TEST_F(MonitorRoad, TheProgramsEndFilesAndMailsTheRunningLogUnderItsFullSubject) {
    StartMonitoring();
    fake_monitor_vcap::ReportMotion(1);
    ASSERT_TRUE(window->IsRecording());
    // The program's end as WinMain has it (the resource library goes too).
    window.release();
    AppUninit();
    AppContext::SetMainWindow(nullptr);
    ASSERT_EQ(::KtrInitialize(nullptr), 1);
    EXPECT_EQ(mon.recording, 0);
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(mailsender::MailJob(jobs[0]).Text("Subject").rfind("Monitor alert: ", 0), 0u)
        << mailsender::MailJob(jobs[0]).Text("Subject");
    WaitForSenderStarts(1);
}

// A log that starts or ends while the picture fills the screen puts the close button back on top of
// windows that came over it.
TEST_F(MonitorRoad, InFullScreenALogKeepsTheCloseButtonOnTop) {
    namespace user = platform::user;
    HWND full = user::CreateWindowExW(0, u"Static", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0, 640, 480,
                                      nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(full);
    cam.previewWindow = full;
    StartMonitoring();
    Fire("butn_fullscreen");
    ASSERT_EQ(window->IsFullScreen(), 1);
    HWND button = window->GetCloseButtonWindow();
    ASSERT_TRUE(button);
    auto cover = [full] {
        HWND w = user::CreateWindowExW(0, u"Static", u"", user::WS_CHILD | user::WS_VISIBLE, 0, 0, 640, 480,
                                       full, nullptr, nullptr, nullptr);
        user::SetWindowPos(w, user::HWND_TOP, 0, 0, 0, 0, user::SWP_NOSIZE | user::SWP_NOMOVE);
        return w;
    };
    HWND first = cover(), second = cover();
    ASSERT_NE(user::GetWindow(full, user::GW_CHILD), button);
    fake_monitor_vcap::ReportMotion(1);
    ASSERT_TRUE(window->IsRecording());
    EXPECT_EQ(user::GetWindow(full, user::GW_CHILD), button);
    EXPECT_EQ(user::GetWindow(button, user::GW_HWNDPREV), nullptr);
    HWND third = cover();
    ASSERT_EQ(user::GetWindow(full, user::GW_CHILD), third);
    fake_monitor_vcap::ReportMotion(0);
    ASSERT_FALSE(window->IsRecording());
    EXPECT_EQ(user::GetWindow(full, user::GW_CHILD), button);
    for (HWND w : {first, second, third}) EXPECT_TRUE(user::IsWindow(w));
    Fire("butn_fullscreen");
    user::DestroyWindow(full);
}

TEST_F(MonitorRoad, ADiskBelowTheLimitEndsTheLogAndSwitchesDetectionOff) {
    StartMonitoring();
    fake_monitor_vcap::ReportMotion(1);
    ASSERT_TRUE(window->IsRecording());
    CCaptureControl::OnCaptureNotify(capture::kNotifyDiskLow, nullptr);
    EXPECT_FALSE(window->IsRecording());
    EXPECT_FALSE(Monitor()->IsMotionDetectionOn());
    EXPECT_EQ(AlbumCounts()[0], 1);
    // A recording that cannot start sends no mail.
    Fire("chck_monitor");
    mon.armedClip.clear();
    CCaptureControl::OnCaptureNotify(capture::kNotifyRecordRefused, nullptr);
    EXPECT_FALSE(Monitor()->IsMailPending());
}

}  // namespace

namespace {

TEST_F(MonitorRoad, TheAlbumTreeShowsAllLogsAndTheDaysUnderTheDateGroup) {
    StartMonitoring();
    CAlbumTree* tree = Panel()->GetTree();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(Panel()->GetDateGroupNode());
    EXPECT_EQ(tree->GetDepth(Panel()->GetDateGroupNode()), 0);
    fake_monitor_vcap::ReportMotion(1);
    fake_monitor_vcap::ReportMotion(0);
    CMonitorAlbumManager* m = Panel()->GetManager();
    ASSERT_EQ(m->GetCount(), 3);
    CAlbumTreeNode* day = tree->FindNodeByData(m->GetAt(2));
    ASSERT_TRUE(day);
    EXPECT_EQ(tree->GetDepth(day), 1);
    EXPECT_TRUE(tree->HasChildren(Panel()->GetDateGroupNode()));
    // Selecting the day shows its album; the date group hides the single view.
    Panel()->OnNodeSelected(day);
    EXPECT_EQ(m->GetCurrent(), m->GetAt(2));
    Panel()->OnNodeSelected(Panel()->GetDateGroupNode());
    EXPECT_EQ(m->GetCurrent(), m->GetAt(1));
    // The built-in nodes are not deleted; a day goes with its logs' files and its album file.
    EXPECT_EQ(Panel()->OnNodeDeleted(tree->FindNodeByData(m->GetAt(0))), 0);
    char16_t albumPath[260] = {};
    m->GetAt(2)->GetPath(albumPath, 260);
    const std::string albumFile = OnDisk(albumPath), clip = OnDisk(mon.clips[0]);
    ASSERT_TRUE(std::filesystem::exists(albumFile));
    ASSERT_TRUE(std::filesystem::exists(clip));
    EXPECT_EQ(Panel()->OnNodeDeleted(day), 1);
    EXPECT_EQ(m->GetCount(), 2);
    EXPECT_FALSE(std::filesystem::exists(albumFile));
    EXPECT_FALSE(std::filesystem::exists(clip));
    // A day whose logs are gone is purged on refresh, its node with it.
    fake_monitor_vcap::ReportMotion(1);
    fake_monitor_vcap::ReportMotion(0);
    ASSERT_EQ(m->GetCount(), 3);
    CAlbumStore* again = m->GetAt(2);
    ASSERT_TRUE(tree->FindNodeByData(again));
    std::filesystem::remove(OnDisk(mon.clips[1]));
    Panel()->RefreshContents(true);
    EXPECT_EQ(m->GetCount(), 2);
    EXPECT_FALSE(tree->FindNodeByData(again));
}

}  // namespace
