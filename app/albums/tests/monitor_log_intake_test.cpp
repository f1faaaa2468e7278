// The monitor panel's log intake: logs filed into their day album and the album of all logs, the alarm
// played to its end through the media library, and the refusals of the mail of a log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "album_ui_fixture.h"
#include "app/albums/mail_job_handover.h"
#include "app/albums/monitor_album_panel.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/monitor/monitor_mail_settings.h"
#include "app/shell/program/settings_keys.h"
#include "platform/dshow/audio_sink.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"

namespace hubvane::test {
namespace {

namespace dshow = platform::dshow;

// A 16-bit mono PCM WAV file of `ms` milliseconds at 8 kHz; its data bytes.
std::string WriteWav(const std::string& path, int ms) {
    const uint32_t rate = 8000, samples = rate * static_cast<uint32_t>(ms) / 1000;
    std::string data;
    for (uint32_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>((i % 40) * 800 - 16000);
        data.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    std::string file = "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) +
                       u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
                       u32(static_cast<uint32_t>(data.size())) + data;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << file;
    return data;
}

class MonitorLogIntake : public AlbumUiTest {
  protected:
    void SetUp() override {
        AlbumUiTest::SetUp();
        ResetMonitorMailSettingsForTest();
        window_ = std::make_unique<CMainWindow>();
        AppContext::SetMainWindow(window_.get());
        AppContext::SetInstance(platform::win32::GetModuleHandleW(nullptr));
        CMonitorAlbumPanel::SetMessageForTest([](unsigned id) { messages().push_back(id); });
        messages().clear();
    }
    void TearDown() override {
        panel_.reset();
        CMonitorAlbumPanel::SetMessageForTest(nullptr);
        AppContext::SetMainWindow(nullptr);
        window_.reset();
        ResetMonitorMailSettingsForTest();
        AlbumUiTest::TearDown();
    }
    static std::vector<unsigned>& messages() {
        static std::vector<unsigned> m;
        return m;
    }
    void MakePanel() {
        panel_ = std::make_unique<CMonitorAlbumPanel>(AppContext::GetRootControl());
        ASSERT_TRUE(panel_->Create());
        ASSERT_TRUE(panel_->GetManager());
    }
    // Names and item counts of the manager's albums, loading each one.
    std::vector<std::pair<std::u16string, int>> Albums() {
        std::vector<std::pair<std::u16string, int>> out;
        CMonitorAlbumManager* m = panel_->GetManager();
        for (int i = 0; i < m->GetCount(); ++i) {
            CAlbumStore* a = m->GetAt(i);
            char16_t name[260] = {};
            a->GetName(name, 260);
            int count = -1;
            if (i != 1) {
                a->Load(0);
                count = a->GetItemCount();
            }
            out.emplace_back(name, count);
        }
        if (CAlbumStore* current = m->GetCurrent()) current->Load(0);
        return out;
    }
    std::u16string Description(int album, int item) {
        CAlbumStore* a = panel_->GetManager()->GetAt(album);
        a->Load(0);
        char16_t text[260] = {};
        a->GetDescription(item, text, 260);
        if (CAlbumStore* current = panel_->GetManager()->GetCurrent()) current->Load(0);
        return text;
    }
    std::u16string DefaultFolder() const { return window_->GetDefaultMediaFolder(); }
    static std::string OnDisk(const std::u16string& windowsPath) {
        return platform::win32::hostPathFromWindowsPath(std::u16string_view(windowsPath));
    }

    std::unique_ptr<CMainWindow> window_;
    std::unique_ptr<CMonitorAlbumPanel> panel_;
};

TEST_F(MonitorLogIntake, LogsLandInTheirDayAlbumAndInAllLogs) {
    MakePanel();
    const std::u16string a = Clip("14-05-07-01-05PM.avi"), b = Clip("14-05-07-01-06PM.avi"),
                         c = Clip("15-05-07-09-00AM.avi");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    const int before = thumbnailCalls();
    // The first log of a day makes the day album file in the default media folder.
    EXPECT_TRUE(panel_->AddRecordedLog(a.c_str(), u"14-05-07 01:05 PM"));
    EXPECT_TRUE(std::filesystem::exists(OnDisk(DefaultFolder() + u"\\14-05-07.ABM")));
    // One thumbnail build: the album of all logs takes the day album's.
    EXPECT_EQ(thumbnailCalls() - before, 1);
    // The second log of the day only adds items; a log of another day makes another album.
    EXPECT_TRUE(panel_->AddRecordedLog(b.c_str(), u"14-05-07 01:06 PM"));
    EXPECT_TRUE(panel_->AddRecordedLog(c.c_str(), u"15-05-07 09:00 AM"));
    // Matched by the whole name ignoring case; a short title gives a short day name.
    const std::u16string d = Clip("short.avi");
    EXPECT_TRUE(panel_->AddRecordedLog(d.c_str(), u"x 1"));
    auto albums = Albums();
    ASSERT_EQ(albums.size(), 5u);
    EXPECT_EQ(albums[0].second, 4);
    EXPECT_EQ(albums[2], (std::pair<std::u16string, int>{u"14-05-07", 2}));
    EXPECT_EQ(albums[3], (std::pair<std::u16string, int>{u"15-05-07", 1}));
    EXPECT_EQ(albums[4], (std::pair<std::u16string, int>{u"x 1", 1}));
    EXPECT_EQ(Description(0, 0), u"14-05-07 01:05 PM");
    EXPECT_EQ(Description(2, 1), u"14-05-07 01:06 PM");
    // A file already in the day album is not inserted twice.
    EXPECT_TRUE(panel_->AddRecordedLog(a.c_str(), u"14-05-07 01:05 PM"));
    albums = Albums();
    EXPECT_EQ(albums[2].second, 2);
    EXPECT_EQ(albums[0].second, 4);
    // The day albums are in the user album list: a new manager finds them again.
    panel_.reset();
    MakePanel();
    albums = Albums();
    ASSERT_EQ(albums.size(), 5u);
    EXPECT_EQ(albums[3], (std::pair<std::u16string, int>{u"15-05-07", 1}));
    // Refused: no path, an empty path, no title.
    EXPECT_FALSE(panel_->AddRecordedLog(nullptr, u"14-05-07 01:05 PM"));
    EXPECT_FALSE(panel_->AddRecordedLog(u"", u"14-05-07 01:05 PM"));
    EXPECT_FALSE(panel_->AddRecordedLog(a.c_str(), nullptr));
}

TEST_F(MonitorLogIntake, RefreshRemovesDayAlbumsWithoutItemsAndEditCommandsAreRefused) {
    MakePanel();
    const std::u16string a = Clip("a.avi"), b = Clip("b.avi");
    ASSERT_TRUE(panel_->AddRecordedLog(a.c_str(), u"14-05-07 01:05 PM"));
    ASSERT_TRUE(panel_->AddRecordedLog(b.c_str(), u"15-05-07 01:05 PM"));
    std::filesystem::remove(Host(a));
    panel_->RefreshContents(true);
    auto albums = Albums();
    ASSERT_EQ(albums.size(), 3u);
    EXPECT_EQ(albums[2].first, u"15-05-07");
    EXPECT_FALSE(std::filesystem::exists(OnDisk(DefaultFolder() + u"\\14-05-07.ABM")));
    EXPECT_TRUE(std::filesystem::exists(OnDisk(DefaultFolder() + u"\\15-05-07.ABM")));
    for (int command : {2, 3, 4}) EXPECT_EQ(panel_->OnEditCommand(command), 1);
    EXPECT_EQ(messages(), (std::vector<unsigned>{0x3FC, 0x3FC, 0x3FC}));
}

TEST_F(MonitorLogIntake, TheAlarmPlaysTheSoundFileOnceAndStopsAtItsEnd) {
    auto record = std::make_shared<dshow::NullAudioSink::Record>();
    dshow::setAudioSinkFactory(
        [record] { return std::unique_ptr<dshow::AudioSink>(new dshow::NullAudioSink(record)); });
    const std::string pcm = WriteWav(sandbox_.c("Media/alarm.wav"), 300);
    WriteSettingText(settings::kMonitorAlarmFile, u"C:\\Media\\alarm.wav");
    MakePanel();
    ASSERT_TRUE(panel_->StartAlarmSound());
    EXPECT_TRUE(panel_->IsAlarmSounding());
    // A second start plays it again from the beginning.
    ASSERT_TRUE(panel_->StartAlarmSound());
    // The timer looks every 500 ms; the sound, shorter than that, is closed at the first tick after it
    // ended. The virtual clock moves 25 ms at a time (hang guard: 60 s of real time).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (panel_->IsAlarmSounding() && std::chrono::steady_clock::now() < until) {
        platform::user::pumpUntilIdle();
        platform::kernel::advance(25 * platform::kernel::kTicksPerMillisecond);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(panel_->IsAlarmSounding());
    {
        std::lock_guard hold(record->lock);
        ASSERT_GE(record->bytes.size(), pcm.size());
        // The last player's bytes are the file's samples.
        EXPECT_EQ(std::string(record->bytes.end() - static_cast<long>(pcm.size()), record->bytes.end()), pcm);
    }
    dshow::setAudioSinkFactory(nullptr);
    // No sound file: nothing sounds, no timer.
    WriteSettingText(settings::kMonitorAlarmFile, u"C:\\Media\\none.wav");
    ResetMonitorMailSettingsForTest();
    EXPECT_FALSE(panel_->StartAlarmSound());
    EXPECT_FALSE(panel_->IsAlarmSounding());
}

TEST_F(MonitorLogIntake, MailOfALogIsRefusedWhenSwitchedOffOrNotBySmtp) {
    MakePanel();
    const std::u16string picture = Picture("p.jpg", 32, 24);
    const struct {
        int notify, mode;
        const char16_t *attachment, *title;
    } cases[] = {{0, 1, picture.c_str(), u"14-05-07 01:05 PM"},
                 {1, 2, picture.c_str(), u"14-05-07 01:05 PM"},
                 {1, 1, nullptr, u"14-05-07 01:05 PM"},
                 {1, 1, picture.c_str(), nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.notify << " " << c.mode);
        WriteSettingInt(settings::kNotify, c.notify);
        WriteSettingInt(settings::kNotifyMode, c.mode);
        ResetMonitorMailSettingsForTest();
        EXPECT_FALSE(panel_->SendLogsByMail(c.attachment, c.title));
    }
    // No job was written.
    const std::string jobs = Host(MailJobFolder());
    EXPECT_TRUE(!std::filesystem::exists(jobs) || std::filesystem::is_empty(jobs));
}

}  // namespace
}  // namespace hubvane::test
