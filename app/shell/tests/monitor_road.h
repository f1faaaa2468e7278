// The monitor road's fixture: the main window with the monitor album panel as its mode-2 panel, the
// stand-in element for monitor mode, mailing on with an SMTP account, an alarm sound, a clip that the
// element "records", and a mail sender in the program folder: a script that notes each start, or, with
// KV_MONITOR_SMTP set (the test then runs in a private network namespace with an SMTP peer on
// 127.0.0.1:25), the real Postrel.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/albums/item_thumbnails.h"
#include "app/albums/mail_job_handover.h"
#include "app/albums/monitor_album_panel.h"
#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/monitor/monitor_mail_settings.h"
#include "app/shell/monitor/monitor_mode.h"
#include "app/shell/program/settings_keys.h"
#include "fake_monitor_vcap.h"
#include "framework_fixture.h"
#include "medialib/kinetra.h"
#include "platform/dshow/audio_sink.h"
#include "platform/win32/paths.h"

namespace hubvane::test {

class MonitorRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because box(), and with it the sandbox paths below, reads through app_. A
        // failed ASSERT in here skips the test body, but TearDown still runs.
        app_ = std::make_unique<FrameworkApp>();
        ASSERT_TRUE(app_->app());
        ::setenv("KV_DRIVE_C", box().c("").c_str(), 1);  // the mail sender maps C: as this process does
        ASSERT_EQ(::KtrInitialize(nullptr), 1);
        RegisterItemThumbnailCallbacks();
        ASSERT_EQ(platform::pixcore::Pix0RegisterClass(&fake_monitor_vcap::g_monitorClass, 0), 1);
        fake_vcap::g_cam = &cam;
        fake_monitor_vcap::g_monitor = &mon;
        CCaptureControl::SetMessageSinkForTest([this](unsigned id) { messages.push_back(id); });
        // The factory holds its own reference to the record, so every sink it makes reports into
        // the same one.
        sound_ = std::make_shared<platform::dshow::NullAudioSink::Record>();
        platform::dshow::setAudioSinkFactory([r = sound_] {
            return std::unique_ptr<platform::dshow::AudioSink>(new platform::dshow::NullAudioSink(r));
        });

        // Only the variable's presence counts; an empty value also selects the real sender.
        smtp_ = std::getenv("KV_MONITOR_SMTP") != nullptr;
        WriteSettingInt(settings::kNotify, 1);
        WriteSettingInt(settings::kNotifyMode, 1);
        WriteSettingText(settings::kMonitorSendTo, u"zoe@example.org");
        WriteSettingText(settings::kMonitorHost, u"127.0.0.1");
        WriteSettingText(settings::kMonitorUserId, u"me");
        WriteSettingText(settings::kMonitorPassword, CAppSettings::ProtectPassword(u"right-pw"));
        WriteSettingText(settings::kMonitorAddresser, u"cam@example.org");
        WriteSettingText(settings::kMonitorAlarmFile, u"C:\\Media\\alarm.wav");
        WriteWav(box().c("Media/alarm.wav"));
        // A test that changes a mail setting later has to call this again before it starts
        // monitoring.
        ResetMonitorMailSettingsForTest();

        // One second of 160x120 video at 25 frames a second; the first-picture test expects the
        // mailed JPEG to have this size. ffmpeg has to be on the PATH, or set-up ends here.
        const std::string clip = box().Sandbox::root() + "/recorded.mpg";
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=160x120:r=25:d=1 "
            "-c:v mpeg1video -f mpeg '" +
            clip + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        mon.clipSource = clip;

        const std::string sender = box().c("Program Files/Hubvane/Postrel.exe");
        if (smtp_) {
#ifdef KV_POSTREL
            std::filesystem::copy_file(KV_POSTREL, sender);
#endif
        } else {
            // The script appends its arguments as one line per start, which is what
            // WaitForSenderStarts counts. The temporary stream closes at the end of the statement,
            // so the script is complete before it can be run.
            std::ofstream(sender) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << starts() << "'\n";
        }
        ASSERT_EQ(::chmod(sender.c_str(), 0755), 0);
        SetMailSenderFolderForTest(u"C:\\Program Files\\Hubvane");
        MakeWindow();
    }
    void TearDown() override {
        CloseWindow();
        SetMailSenderFolderForTest(nullptr);
        platform::dshow::setAudioSinkFactory(nullptr);
        CCaptureControl::SetMessageSinkForTest(nullptr);
        fake_monitor_vcap::g_monitor = nullptr;
        fake_vcap::g_cam = nullptr;
        platform::pixcore::Pix0UnregisterClass(platform::pixcore::PixFourCC("vcap"));
        RegisterItemThumbnailCallbacks();
        ::KtrUninitialize();
        ResetMonitorMailSettingsForTest();
        ::unsetenv("KV_DRIVE_C");
        app_.reset();
    }

    const FrameworkApp& box() const {
        return *app_;
    }
    // The panel is registered anew for each window, since the mode-2 factory is cleared as soon as
    // the window is constructed. A failed ASSERT leaves only this function, not the calling test.
    void MakeWindow() {
        CloseWindow();
        RegisterMonitorAlbumPanel();
        window = std::make_unique<CMainWindow>();
        SetModePanelFactory(2, nullptr);
        AppContext::SetMainWindow(window.get());
        AppContext::SetInstance(platform::win32::GetModuleHandleW(nullptr));
        ASSERT_EQ(window->Create(), 1);
        ASSERT_TRUE(window->GetCaptureControl()->CreateCaptureObject());
    }
    void CloseWindow() {
        // Makes repeated calls harmless, also after a test has released the window itself.
        if (!window) return;
        window.reset();
        AppContext::SetMainWindow(nullptr);
    }
    void StartMonitoring() {
        ASSERT_EQ(window->SwitchMode(2), 1);
        ASSERT_TRUE(Panel());
        // The click toggles the check box, so detection has to be off on entry.
        Fire("chck_monitor");
        ASSERT_TRUE(Monitor()->IsMotionDetectionOn());
    }
    // Searches from the application's root; for a name that several panels use, search from the
    // panel's own control instead.
    void Fire(const char* name) {
        platform::pixcore::Pix0FireEvent(FindSkinControl(app_->root(), name),
                                         platform::glimfold::kEventClicked, 0);
    }
    CMonitorAlbumPanel* Panel() const {
        return dynamic_cast<CMonitorAlbumPanel*>(window->GetPanel(2));
    }
    CMonitorMode* Monitor() const {
        return window->GetMonitorMode();
    }

    static std::string OnDisk(const std::u16string& windowsPath) {
        return platform::win32::hostPathFromWindowsPath(std::u16string_view(windowsPath));
    }
    // A file's bytes by its Windows or Linux path.
    static std::string Read(const std::string& path) {
        // A leading slash marks a host path; anything else, such as "C:\Media\alarm.wav", is
        // mapped into the sandbox. A file that cannot be opened reads as an empty string.
        const std::string host =
            path.rfind('/', 0) == 0 ? path : platform::win32::hostPathFromWindowsPath(std::string_view(path));
        std::ifstream in(host, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The job files written so far (Linux paths, oldest first by name order of creation).
    std::vector<std::string> Jobs() const {
        std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
        // With the error code, a job folder that does not exist yet gives an empty list instead of
        // an exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(OnDisk(MailJobFolder()), ec)) {
            const auto file = e.path() / "MailJob.ini";
            if (std::filesystem::exists(file))
                found.emplace_back(std::filesystem::last_write_time(file), file.string());
        }
        // Pairs sort by write time first and by path when the times are equal.
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    }
    // Item counts of the monitor albums (-1 for the date group).
    std::vector<int> AlbumCounts() const {
        // One log gives {1, -1, 1}: all logs, the date group, the day. A second log on the same
        // day gives {2, -1, 2}.
        std::vector<int> out;
        CMonitorAlbumManager* m = Panel()->GetManager();
        for (int i = 0; i < m->GetCount(); ++i) {
            if (i == 1) {
                out.push_back(-1);
                continue;
            }
            m->GetAt(i)->Load(0);
            out.push_back(m->GetAt(i)->GetItemCount());
        }
        // The current album is loaded again last, so the counting does not end on another album's
        // load.
        if (CAlbumStore* current = m->GetCurrent()) current->Load(0);
        return out;
    }
    std::string starts() const {
        return box().Sandbox::root() + "/sender-starts.txt";
    }
    // Waits (hang guard 60 s) until the mail sender was started n times; its command lines.
    std::vector<std::string> WaitForSenderStarts(size_t n) const {
        std::vector<std::string> lines;
        // The real sender does not write the starts file, so there is nothing to wait for.
        if (smtp_) return lines;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            // Each poll reads the whole file again, so lines from the previous poll must go.
            lines.clear();
            std::ifstream in(starts());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The loop stops at n or more lines, but the count must match exactly: an extra start
        // already noted fails the test.
        EXPECT_EQ(lines.size(), n);
        return lines;
    }
    // Writes 0.3 s of 16-bit mono PCM: 2400 samples at 8000 Hz. The ramp climbs from -16000 to
    // 15200 every 40 samples, a 200 Hz sawtooth. The numbers are copied as they lie in memory,
    // which matches WAV's byte order on a little-endian host.
    static void WriteWav(const std::string& path) {
        std::string data;
        for (int i = 0; i < 2400; ++i) {
            const int16_t v = static_cast<int16_t>((i % 40) * 800 - 16000);
            data.append(reinterpret_cast<const char*>(&v), 2);
        }
        auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The RIFF size is the 36 header bytes after that field plus the data: 36 + 4800 = 4836
        // here.
        std::ofstream(path, std::ios::binary)
            << "RIFF" << u32(static_cast<uint32_t>(36 + data.size())) << "WAVEfmt " << u32(16) << u16(1)
            << u16(1) << u32(8000) << u32(16000) << u16(2) << u16(16) << "data"
            << u32(static_cast<uint32_t>(data.size())) << data;
    }

    std::unique_ptr<FrameworkApp> app_;
    fake_vcap::FakeCamera cam;
    fake_monitor_vcap::MonitorCamera mon;
    std::vector<unsigned> messages;
    std::shared_ptr<platform::dshow::NullAudioSink::Record> sound_;
    bool smtp_ = false;
    std::unique_ptr<CMainWindow> window;
};

}  // namespace hubvane::test
