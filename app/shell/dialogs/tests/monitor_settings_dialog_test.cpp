// The monitor settings dialog run for real: its picture with a masked password, what OK stores (the
// password protected only), the refusals while mailing is on, and the mail panels that hide and show.
#include "app/shell/dialogs/monitor_settings_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/albums/mail_job_handover.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "dialog_fixture.h"
#include "golden.h"
#include "medialib/kinetra.h"
#include "platform/dshow/audio_sink.h"
#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/kernel/clock.h"
#include "platform/mapi/mapix.h"
#include "platform/user/automation.h"
#include "platform/user/paint.h"

using namespace hubvane;
using namespace hubvane::test;
using namespace platform::glimfold;
namespace user = platform::user;
namespace pixcore = platform::pixcore;

namespace {

// Runs the monitor settings dialog against settings seeded by store() and checks its picture, its
// refusals, its layout and what OK writes. The helpers reach controls by name through Pix0Inter,
// and the queued steps use them while DoModal(1) is looping; it returns 0 after OK and 2 after
// Escape. The fixture resets the mail settings before and after each test, since they outlive a
// single dialog. The preview test differs: it opens the window with DoModal(0), pumps messages
// itself and moves a manual clock.
std::u16string textOf(const CSkinDialog& d, const char* name) {
    char16_t text[300] = {};
    pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), name), kPixGroupText, kTextGet, 300,
                       reinterpret_cast<PixValue>(text));
    return text;
}

void setText(const CSkinDialog& d, const char* name, const std::u16string& text) {
    pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), name), kPixGroupText, kTextSet, 0,
                       reinterpret_cast<PixValue>(text.c_str()));
}

// Sets the state directly and not by a click; the preview test therefore calls StartPreview itself
// afterwards.
void setCheck(const CSkinDialog& d, const char* name, int state) {
    pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), name), kPixGroupCheck, kCheckSetState, state, 0);
}

bool visible(const CSkinDialog& d, const char* name) {
    return pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), name), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
}

int windowHeight(const CSkinDialog& d) {
    RECT r{};
    user::GetWindowRect(d.GetHwnd(), &r);
    return r.bottom - r.top;
}

// Gives an empty text when no message window is found, which the refusal test takes as "nothing
// was refused".
std::u16string messageShown() {
    HWND w = nullptr;
    user::DrawnControl c;
    return user::findDrawnControl(u"Orvane Hubvane/@text_Msg", w, c) ? c.text : std::u16string();
}

// Seeds a set of mail fields that passes the dialog's checks when a password is given, so a test
// can spoil one field and know the cause of a refusal. Fields not set here keep what was read
// first.
void store(const std::u16string& password, int notify = 1) {
    MonitorMailSettings s{};
    ReadMonitorMailSettings(s, 1);
    s.DiskSpace = 750;
    s.bNotify = notify;
    s.NotifyMode = 1;
    // The field is zeroed first, so a shorter text leaves no rest of the old one and stays
    // terminated. The text must be shorter than kPathChars, as the copy itself does not measure
    // it.
    auto copy = [](char16_t(&f)[kPathChars], const std::u16string& t) {
        std::fill(std::begin(f), std::end(f), u'\0');
        std::copy(t.begin(), t.end(), f);
    };
    copy(s.SendTo, u"anna@example.ch");
    copy(s.Host, u"127.0.0.1");
    copy(s.UserID, u"user");
    // The settings hold the password in protected form, so it is converted here just as the OK
    // test expects to find it.
    copy(s.Password, CAppSettings::ProtectPassword(password));
    copy(s.Addresser, u"camera@example.org");
    copy(s.FileNameAudio, u"");
    WriteMonitorMailSettings(s);
}

class MonitorSettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app.ready());
        ResetMonitorMailSettingsForTest();
        platform::mapi::registerAddressBooks();
        // One contact has the address that store() uses as recipient, the other the address typed
        // in the OK test.
        app.write(app.root() + "/config/kovrid/Address Book/Contacts.vcf",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bert\r\nEMAIL:Bert@example.de\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEMAIL:anna@example.ch\r\nEND:VCARD\r\n");
    }
    void TearDown() override { ResetMonitorMailSettingsForTest(); }
    // The dialog's picture with the stored settings.
    std::string Shot(const std::string& name) {
        CMonitorSettingsDialog dialog(nullptr);
        const std::string shot = app.root() + "/" + name;
        bool saved = false;
        Steps steps({[&] {
            // Pending paint messages have to be handled before the window is saved, or the picture
            // could miss parts.
            user::pumpUntilIdle();
            saved = user::SaveWindowPng(dialog.GetHwnd(), shot);
            user::pressKey(user::VK_ESCAPE);
        }});
        dialog.DoModal(1);
        // A fatal assertion needs a void function, so a failed save is just recorded here and the
        // path is returned all the same.
        EXPECT_TRUE(saved);
        return shot;
    }
    DialogApp app;
};

}  // namespace

TEST_F(MonitorSettingsDialogTest, ThePictureShowsNoPassword) {
    store(u"pässwörd");
    const std::string a = Shot("monitor_a.png");
    expectGolden(a, "monitor_settings_dialog.png");
    store(u"12345678");  // as long, another text
    const std::string b = Shot("monitor_b.png");
    auto pa = platform::gdi::LoadSurfacePng(a), pb = platform::gdi::LoadSurfacePng(b);
    ASSERT_TRUE(pa && pb);
    ASSERT_EQ(pa->width(), pb->width());
    ASSERT_EQ(pa->height(), pb->height());
    int differ = 0;
    for (int y = 0; y < pa->height(); ++y)
        for (int x = 0; x < pa->width(); ++x) differ += pa->pixel(x, y) != pb->pixel(x, y);
    // Both passwords have eight characters, so a differing pixel would mean that the picture gives
    // away more than the length.
    EXPECT_EQ(differ, 0);
}

TEST_F(MonitorSettingsDialogTest, OkStoresTheSettingsWithTheProtectedPassword) {
    store(u"", 0);
    CMonitorSettingsDialog dialog(nullptr);
    // The question mark is a value the dialog should not show, so a step that did not run cannot
    // pass for an empty password.
    std::u16string shownPassword = u"?", recipient;
    Steps steps({[&] {
        shownPassword = textOf(dialog, "EB_Password");
        setCheck(dialog, "CB_Notify", 1);
        // The blanks around the address are deliberate: the stored text is expected without them.
        setText(dialog, "Combo_ContactFolder", u"  Bert@example.de ");
        setText(dialog, "EB_Host", u"127.0.0.1");
        setText(dialog, "EB_UserID", u"user");
        setText(dialog, "EB_Password", u"pässwörd");
        setText(dialog, "EB_DiskSpace", u"1200");
        clickControl(dialog, "butn_OK");
    }});
    EXPECT_EQ(dialog.DoModal(1), 0);
    EXPECT_EQ(shownPassword, u"");
    const std::string ini = Sandbox::read(app.ini());
    // Searches for the UTF-8 bytes of the password's first four letters, the form they would have
    // in the file.
    EXPECT_EQ(ini.find("p\xC3\xA4ss"), std::string::npos) << ini;  // never in clear
    EXPECT_EQ(ReadSettingInt(settings::kNotify), 1);
    EXPECT_EQ(ReadSettingInt(settings::kDiskSpace), 1200);
    EXPECT_EQ(ReadSettingText(settings::kMonitorSendTo), u"Bert@example.de");
    // This field was not touched in the dialog, so OK must write back the value that store() put
    // there.
    EXPECT_EQ(ReadSettingText(settings::kMonitorAddresser), u"camera@example.org");
    const std::u16string stored = ReadSettingText(settings::kMonitorPassword);
    EXPECT_EQ(CAppSettings::UnprotectPassword(stored), u"pässwörd");
    // Under another user's key the stored text reads as no password.
    std::filesystem::create_directories(app.root() + "/other-config");
    ::setenv("XDG_CONFIG_HOME", (app.root() + "/other-config").c_str(), 1);
    // The key follows XDG_CONFIG_HOME, which now names an empty directory. The variable belongs to
    // the whole process and is put back right after; a non-fatal check makes sure that line is
    // reached.
    EXPECT_EQ(CAppSettings::UnprotectPassword(stored), u"");
    ::setenv("XDG_CONFIG_HOME", (app.root() + "/config").c_str(), 1);
}

TEST_F(MonitorSettingsDialogTest, WhileMailingIsOnTheMailFieldsAreChecked) {
    const struct {
        const char* what;
        const char* field;
        std::u16string value;
        unsigned text;  // 0: accepted
    } cases[] = {
        {"bad recipient", "Combo_ContactFolder", u"anna", 0x401},
        {"recipient with a second address", "Combo_ContactFolder", u"anna@example.ch <x@y.z>", 0x401},
        {"bad sender", "EB_Addresser", u"camera@", 0x401},
        {"no host", "EB_Host", u"   ", 0x424},
        {"no user", "EB_UserID", u"", 0x424},
        {"no password", "EB_Password", u"", 0x424},
        {"everything set", "EB_Host", u"127.0.0.1", 0},
    };
    // Each round stores a valid set again and spoils one field. A host of three blanks counts as
    // missing, just like an empty user or password, while malformed addresses give a different
    // message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store(u"secret");
        CMonitorSettingsDialog dialog(nullptr);
        std::u16string message;
        int result = -1;
        Steps steps({[&] {
                         setText(dialog, c.field, c.value);
                         // The click is queued because a refusal opens a message with its own
                         // loop; called directly, it would hold up this step until the message
                         // closed.
                         later([&] { clickControl(dialog, "butn_OK"); });
                     },
                     [&] {
                         message = messageShown();
                         // Without a message the key would go to the dialog and turn an accepted
                         // OK into a cancel.
                         if (!message.empty()) user::pressKey(user::VK_ESCAPE);  // the message
                     },
                     [&] {
                         // A result of 0 means that OK was accepted; otherwise the dialog is still
                         // open after the refusal and needs Escape to let DoModal return.
                         if (dialog.GetResult() != 0) user::pressKey(user::VK_ESCAPE);  // still open
                     }});
        result = dialog.DoModal(1);
        if (c.text) {
            EXPECT_EQ(result, 2);
            EXPECT_EQ(message, LoadResString(c.text));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(message, u"");
        }
    }
    // With mailing off the same fields are stored as typed.
    store(u"secret", 0);
    CMonitorSettingsDialog dialog(nullptr);
    Steps steps({[&] {
        setText(dialog, "Combo_ContactFolder", u"anna");
        setText(dialog, "EB_Host", u"");
        clickControl(dialog, "butn_OK");
    }});
    EXPECT_EQ(dialog.DoModal(1), 0);
    EXPECT_EQ(ReadSettingText(settings::kMonitorSendTo), u"anna");
    EXPECT_EQ(ReadSettingText(settings::kMonitorHost), u"");
}

TEST_F(MonitorSettingsDialogTest, MailingOffHidesTheMailPanelsAndShrinksTheWindow) {
    store(u"secret", 1);
    CMonitorSettingsDialog dialog(nullptr);
    int full = 0, shrunk = 0, again = 0;
    // The flags start with the values that fail the checks below, so a step that did not run is
    // noticed.
    bool shownAtStart = false, hidden = true, shownAgain = false;
    Steps steps({[&] {
                     full = windowHeight(dialog);
                     shownAtStart =
                         visible(dialog, "Panel9") && visible(dialog, "Panel10") && visible(dialog, "hcata");
                     clickControl(dialog, "CB_Notify");
                 },
                 [&] {
                     shrunk = windowHeight(dialog);
                     hidden =
                         visible(dialog, "Panel9") || visible(dialog, "Panel10") || visible(dialog, "hcata");
                     clickControl(dialog, "CB_Notify");
                 },
                 [&] {
                     again = windowHeight(dialog);
                     shownAgain =
                         visible(dialog, "Panel9") && visible(dialog, "Panel10") && visible(dialog, "hcata");
                     user::pressKey(user::VK_ESCAPE);
                 }});
    EXPECT_EQ(dialog.DoModal(1), 2);
    EXPECT_TRUE(shownAtStart);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(shownAgain);
    // The height must drop by 174 in all, and the second click must restore the starting height
    // exactly, so that repeated switching does not make the window drift.
    EXPECT_EQ(full - shrunk, 62 + 90 + 22);
    EXPECT_EQ(again, full);
    // Stored off: the dialog opens without them.
    store(u"secret", 0);
    CMonitorSettingsDialog closed(nullptr);
    int height = 0;
    Steps more({[&] {
        height = windowHeight(closed);
        user::pressKey(user::VK_ESCAPE);
    }});
    closed.DoModal(1);
    // Opening with mailing off must give the same height as switching it off by a click.
    EXPECT_EQ(height, shrunk);
}

TEST_F(MonitorSettingsDialogTest, ThePasswordTheMailSenderCouldNotReadIsAskedForAgain) {
    store(u"secret", 1);
    // Plays the mail sender's part by leaving its result in the job folder. MailJobFolder() gives
    // a Windows path, which is turned into a host path for the write.
    app.write(
        platform::win32::hostPathFromWindowsPath(std::u16string_view(MailJobFolder())) + "/MailResult.ini",
        "[Result]\nCode=password-unreadable\n");
    CMonitorSettingsDialog dialog(nullptr);
    std::u16string status;
    Steps steps({[&] {
        status = textOf(dialog, "view_MailStatus");
        setText(dialog, "EB_Password", u"new secret");
        clickControl(dialog, "butn_OK");
    }});
    EXPECT_EQ(dialog.DoModal(1), 0);
    EXPECT_EQ(status, u"The stored mail password cannot be read; enter it again.");
    // Storing a new password also has to clear the sender's result, otherwise the next opening
    // would ask for it again.
    EXPECT_EQ(MailSenderResult(), u"");
}

TEST_F(MonitorSettingsDialogTest, ThePreviewPlaysOnceAndUnchecksAfterItsEnd) {
    store(u"secret", 0);
    // 300 ms of 16-bit mono samples at 8 kHz.
    std::string pcm;
    // 2400 samples at 8000 a second last 0.3 s. The sawtooth runs from -16000 to 39 x 800 - 16000
    // = 15200, which fits 16 bits.
    for (int i = 0; i < 2400; ++i) {
        const int16_t v = static_cast<int16_t>((i % 40) * 800 - 16000);
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    // These copy the host's own byte order, which suits a RIFF file on a little-endian machine.
    // The sizes come to 4800 bytes of data and 36 + 4800 in the RIFF header.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    app.write(app.c("Media/alarm.wav"), "RIFF" + u32(static_cast<uint32_t>(36 + pcm.size())) + "WAVEfmt " +
                                            u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) +
                                            u16(16) + "data" + u32(static_cast<uint32_t>(pcm.size())) + pcm);
    // The record is shared with the sink, so the played bytes can still be read after the sink is
    // gone.
    auto record = std::make_shared<platform::dshow::NullAudioSink::Record>();
    platform::dshow::setAudioSinkFactory([record] {
        return std::unique_ptr<platform::dshow::AudioSink>(new platform::dshow::NullAudioSink(record));
    });
    // Started before the dialog exists and ended after the inner block has destroyed it, so the
    // preview lies wholly within this pair.
    ASSERT_EQ(KtrInitialize(nullptr), 1);
    AppContext::SetInstance(platform::win32::GetModuleHandleW(nullptr));
    platform::kernel::setClockMode(platform::kernel::ClockMode::Manual);
    {
        CMonitorSettingsDialog dialog(nullptr);
        dialog.DoModal(0);  // the window stays: the test drives the clock
        setText(dialog, "EB_FileNameAudio", u"C:\\Media\\alarm.wav");
        setCheck(dialog, "chck_PlayStop", 1);
        dialog.StartPreview(true);
        ASSERT_NE(dialog.PreviewHandle(), 0u);
        auto checked = [&] {
            return pixcore::Pix0Inter(FindSkinControl(dialog.GetRoot(), "chck_PlayStop"), kPixGroupCheck,
                                      kCheckGetState, 0, 0);
        };
        EXPECT_EQ(checked(), 1);
        // The virtual clock moves 25 ms at a time (hang guard: 60 s of real time).
        const int64_t start = platform::kernel::now();
        // The guard uses real time because the virtual clock moves with each pass; if it runs out,
        // the handle check after the loop fails instead of the test hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dialog.PreviewHandle() && std::chrono::steady_clock::now() < until) {
            user::pumpUntilIdle();
            platform::kernel::advance(25 * platform::kernel::kTicksPerMillisecond);
            // A short real pause lets playback threads keep up with the virtual clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int64_t elapsedMs = (platform::kernel::now() - start) / platform::kernel::kTicksPerMillisecond;
        EXPECT_EQ(dialog.PreviewHandle(), 0u);
        EXPECT_EQ(checked(), 0);
        // Unchecked at the first 500 ms tick after the 300 ms sound ended.
        EXPECT_GE(elapsedMs, 300);
        // The latest end is 825 ms: the sound's 300, a full timer period of 500 and one clock step
        // of 25.
        EXPECT_LE(elapsedMs, 300 + 500 + 25);
        {
            // The sink may write from another thread, hence the lock. A second playing would leave
            // 9600 bytes instead of 4800.
            std::lock_guard hold(record->lock);
            EXPECT_EQ(std::string(record->bytes.begin(), record->bytes.end()), pcm);  // played once
        }
        // DoModal(0) left the window open, so it is destroyed here, before the dialog object goes
        // and Kinetra is shut down.
        dialog.DestroySkinWindow();
    }
    // The clock mode and the sink factory are process-wide, so both are put back for the tests
    // that follow.
    platform::kernel::setClockMode(platform::kernel::ClockMode::Real);
    KtrUninitialize();
    platform::dshow::setAudioSinkFactory(nullptr);
}
