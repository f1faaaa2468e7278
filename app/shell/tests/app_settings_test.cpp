// The settings store: every row of the key table, the number rules, edits by hand, protected passwords.
#include "app/shell/program/app_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/shell/program/settings_keys.h"
#include "app/shell/util/paths.h"
#include "mailsender/mail_job.h"
#include "mailsender/protected_password.h"
#include "platform/win32/crypt.h"
#include "platform/win32/profile.h"
#include "settings_fixture.h"

using namespace hubvane;

namespace {

std::string utf8(std::u16string_view s) {
    return platform::base::toUtf8(s);
}

// Gives the path on the host of the file a row is read from, so that a test can write to it
// without going through the store.
std::string fileOf(const SettingsSandbox& box, const SettingKey& row) {
    switch (row.file) {
        case SettingsFile::Ini:
            return box.ini();
        case SettingsFile::Set:
            return box.set();
        case SettingsFile::Profile:
            return box.profile();
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Protected passwords count as text here: the tests read and write their stored form, not the
// password inside.
bool isText(const SettingKey& row) {
    return row.type == SettingType::Text || row.type == SettingType::Protected;
}

// The "key=value" lines of a section of OHubvane.ini, each ended by '\n'.
std::string iniSection(const char16_t* section) {
    char16_t buffer[32768];
    // The section arrives as entries that each end with a zero character, and n counts those zeros
    // but not the extra one that closes the list. Turning each zero into a line end therefore
    // gives one line per key.
    DWORD n = platform::win32::GetPrivateProfileSectionW(section, buffer, 32768, CAppSettings::GetIniPath());
    std::string out;
    for (DWORD i = 0; i < n; ++i) out += buffer[i] ? utf8(std::u16string_view(buffer + i, 1)) : "\n";
    return out;
}

}  // namespace

// Takes each row of the key table through four stages: absent, present, present in the wrong
// place, and written. A new row is covered without a change here, provided the value 7 and the
// text used below suit it.
TEST(AppSettings, EveryRowDefaultValueAndWhereItIsWritten) {
    for (const SettingKey& row : AllSettingKeys()) {
        // A new sandbox for each row keeps the files of one row from answering for the next.
        SettingsSandbox box;
        // Indexed keys are tried with 3 rather than 0, so that an index that is ignored shows up
        // in the key name.
        const int index = row.indexed ? 3 : -1;
        const std::u16string key = SettingKeyName(row, index);
        SCOPED_TRACE(utf8(row.section) + "/" + utf8(key));

        // Absent: the default.
        if (isText(row)) {
            EXPECT_EQ(ReadSettingText(row, index), row.defaultText ? row.defaultText : u"");
        } else {
            // A flag reads as 0 or 1 whatever its default is in the table, so the expected value
            // is reduced the same way.
            int want = row.type == SettingType::Flag ? row.defaultInt != 0 : row.defaultInt;
            EXPECT_EQ(ReadSettingInt(row, index), want);
        }

        // Present in its file: the value.
        const std::string text = isText(row) ? "value of " + utf8(row.key) + "x" : "7";
        box.write(fileOf(box, row), "[" + utf8(row.section) + "]\r\n" + utf8(key) + "=" + text + "\r\n");
        if (isText(row)) {
            EXPECT_EQ(utf8(ReadSettingText(row, index)), text);
        } else {
            EXPECT_EQ(ReadSettingInt(row, index), row.type == SettingType::Flag ? 1 : 7);
        }
        // The same key in another section or file is not this setting.
        std::filesystem::remove(fileOf(box, row));
        box.write(fileOf(box, row), "[Other]\r\n" + utf8(key) + "=" + text + "\r\n");
        // Plants a 9 under the right section and key but in the user's file. A read that looked in
        // the wrong file would return it instead of the default.
        if (row.file != SettingsFile::Ini)
            box.write(box.ini(), "[" + utf8(row.section) + "]\r\n" + utf8(key) + "=9\r\n");
        if (isText(row)) {
            EXPECT_EQ(ReadSettingText(row, index), row.defaultText ? row.defaultText : u"");
        } else {
            EXPECT_EQ(ReadSettingInt(row, index),
                      row.type == SettingType::Flag ? row.defaultInt != 0 : row.defaultInt);
        }

        // Written: only rows of OHubvane.ini, into their own section of it.
        std::filesystem::remove(box.ini());
        // The user's file was just removed, so whatever exists afterwards was made by this write.
        int written =
            isText(row) ? WriteSettingText(row, u"new text", index) : WriteSettingInt(row, 42, index);
        // Rows of the product and profile files are read-only: the write answers 0 and must not
        // even create the user's file.
        if (row.file != SettingsFile::Ini) {
            EXPECT_EQ(written, 0);
            EXPECT_FALSE(std::filesystem::exists(box.ini()));
            continue;
        }
        EXPECT_NE(written, 0);
        std::string want = isText(row) ? "new text" : row.type == SettingType::Flag ? "1" : "42";
        // Compares the whole section, so a second key or a leftover line would fail as well as a
        // wrong value.
        EXPECT_EQ(iniSection(row.section), utf8(key) + "=" + want + "\n");
        struct stat st;
        ASSERT_EQ(::stat(box.ini().c_str(), &st), 0);
        // The store creates the file readable and writable by its owner alone, which matters
        // because passwords are kept in it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// Pins down the reading rules on one hand-written file, then the way values are written back.
TEST(AppSettings, NumbersFlagsAndTextsFollowTheStoreRules) {
    SettingsSandbox box;
    box.write(box.ini(),
              "[General]\nImage Count=12abc\nVideo Count=abc\nDigital Zoom=-40\nLoop=2\nMaximize=0\n"
              "Capture Audio=\nMedia Folder=C:\\Albums\\Mine\n[Printer]\nScale=0\n");
    EXPECT_EQ(ReadSettingInt(settings::kImageCount), 12);      // leading digits
    EXPECT_EQ(ReadSettingIntOr(settings::kVideoCount, 5), 5);  // starts with a letter: the default
    EXPECT_EQ(ReadSettingInt(settings::kDigitalZoom), -40);
    // The file holds 2, and a flag turns any number but 0 into 1.
    EXPECT_EQ(ReadSettingInt(settings::kLoop), 1);  // a flag is non-zero
    EXPECT_EQ(CAppSettings::ReadGeneralBool(u"Loop", 0), 1);
    EXPECT_EQ(ReadSettingInt(settings::kMaximize), 0);
    EXPECT_EQ(ReadSettingInt(settings::kCaptureAudio), 1);                   // empty: the default
    // The stored 0 must not be mistaken for a missing key, which would give the default.
    EXPECT_EQ(ReadSettingInt(settings::kPrintScale), 0);                     // a stored 0 is a value
    EXPECT_EQ(CAppSettings::ReadIniInt(u"GENERAL", u"image count", 1), 12);  // names regardless of case

    char16_t small[6];
    // Six places hold five characters and the closing zero. The result counts the characters
    // copied, not the length of the full value.
    EXPECT_EQ(CAppSettings::ReadIniString(u"General", u"Media Folder", u"", small, 6), 5u);
    EXPECT_EQ(std::u16string(small), u"C:\\Al");
    // Without a buffer nothing is copied and the count is 0.
    EXPECT_EQ(CAppSettings::ReadIniString(u"General", u"Media Folder", u"", nullptr, 6), 0u);

    // Flags are written as "1" and "0"; integers as decimal text.
    EXPECT_NE(CAppSettings::WriteGeneralBool(u"Maximize", 5), 0);
    EXPECT_NE(CAppSettings::WriteIniInt(u"SlideShow", u"Interval", -3), 0);
    // The row is a flag, so the 9 is stored as 1. The raw file is searched below because reading
    // through the store would hide the difference.
    EXPECT_NE(WriteSettingInt(settings::kSetDefaultFps, 9), 0);
    std::string text = Sandbox::read(box.ini());
    EXPECT_NE(text.find("Maximize=1"), std::string::npos);
    EXPECT_NE(text.find("Interval=-3"), std::string::npos);
    EXPECT_NE(text.find("SetDefaultFps=1"), std::string::npos);
}

// Starts from a file that others may read, as one made by hand could be, and expects the next
// write to narrow its access.
TEST(AppSettings, TheUserSettingsFileIsTheOwnersOnly) {
    SettingsSandbox box;
    box.write(box.ini(), "[General]\nLoop=1\n");
    ::chmod(box.ini().c_str(), 0644);
    EXPECT_NE(WriteSettingInt(settings::kLoop, 0), 0);
    struct stat st;
    ASSERT_EQ(::stat(box.ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadSettingInt(settings::kLoop), 0);
}

// The store must not keep values in memory: each box.write changes the file behind its back, and
// the following read has to return the new content.
TEST(AppSettings, AFileEditedByHandBetweenTwoReadsIsSeen) {
    SettingsSandbox box;
    EXPECT_EQ(ReadSettingInt(settings::kSensitivity), 80);
    // Writes 55 through the store first, so a value remembered from that write would show up in
    // place of the 12 below.
    WriteSettingInt(settings::kSensitivity, 55);
    EXPECT_EQ(ReadSettingInt(settings::kSensitivity), 55);
    box.write(box.ini(), "[Motion Detect]\r\nSensitivity=12\r\n");
    EXPECT_EQ(ReadSettingInt(settings::kSensitivity), 12);
    box.write(box.set(), "[General]\nType=3\n");
    EXPECT_EQ(ReadSettingInt(settings::kProductType), 3);
    box.write(box.set(), "[General]\nType=2\n");
    EXPECT_EQ(ReadSettingInt(settings::kProductType), 2);
    std::filesystem::remove(box.ini());
    EXPECT_EQ(ReadSettingInt(settings::kSensitivity), 80);  // a missing file reads as all defaults
}

// With no product file present, each link has to fall back to the text in the key table.
TEST(AppSettings, WithoutTheProductFileEveryLinkHasItsDefault) {
    SettingsSandbox box;
    EXPECT_FALSE(std::filesystem::exists(box.set()));
    EXPECT_EQ(ReadSettingInt(settings::kProductType), 1);
    for (const SettingKey* link :
         {&settings::kLinkAol, &settings::kLinkYahoo, &settings::kLinkMsn, &settings::kLinkSkype,
          &settings::kLinkQq, &settings::kLinkShareCamera, &settings::kLinkShareCamera1,
          &settings::kSupportLink, &settings::kUpgradeLink}) {
        SCOPED_TRACE(utf8(link->key));
        std::u16string url = ReadSettingText(*link);
        EXPECT_EQ(url, link->defaultText);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with "http".
        EXPECT_EQ(url.rfind(u"http", 0), 0u);
    }
}

// The blank is part of the key, so "VideoDevice" and "VideoDevice " live side by side in one
// section. Trimming key names anywhere in the store would merge the two.
TEST(AppSettings, TheVideoDeviceKeyEndsWithABlank) {
    SettingsSandbox box;
    box.write(box.ini(), "[Video]\r\nVideoDevice=Cam B\r\n");
    EXPECT_EQ(ReadSettingText(settings::kVideoDevice), u"");  // "VideoDevice" is another key
    EXPECT_NE(WriteSettingText(settings::kVideoDevice, u"Cam A"), 0);
    EXPECT_EQ(ReadSettingText(settings::kVideoDevice), u"Cam A");
    char16_t plain[64];
    CAppSettings::ReadIniString(u"Video", u"VideoDevice", u"", plain, 64);
    EXPECT_EQ(std::u16string(plain), u"Cam B");
    EXPECT_NE(WriteSettingText(settings::kVideoDevice, u"Cam C"), 0);  // replaced, not added again
    // The second write replaced the line of the first, and the other key kept its line and value
    // untouched.
    EXPECT_EQ(Sandbox::read(box.ini()), "[Video]\r\nVideoDevice=Cam B\r\nVideoDevice =Cam C\r\n");
}

// Follows the three levels in turn: the user's own value, the product's default text and the
// built-in size.
TEST(AppSettings, ResolutionsFallBackToTheProductDefaultsThenTheBuiltInSizes) {
    SettingsSandbox box;
    // The packed form has the height in the high half and the width in the low half: 0x01E00280 is
    // 640 by 480, and 0x00F00140 is 320 by 240.
    EXPECT_EQ(ReadImageResolution(), 0x01E00280);
    EXPECT_EQ(ReadVideoResolution(), 0x00F00140);
    // The two defaults are spelled differently on purpose: blanks around the x and a capital X
    // both have to be accepted.
    box.write(box.set(), "[Image Resolution]\nDefault=800 x 600\n[Video Resolution]\nDefault=176X144\n");
    EXPECT_EQ(ReadImageResolution(), PackResolution(800, 600));
    EXPECT_EQ(ReadVideoResolution(), PackResolution(176, 144));
    // Once the user has a value of their own, the product's default no longer counts.
    WriteSettingInt(settings::kImageResolution, PackResolution(1280, 1024));
    EXPECT_EQ(ReadImageResolution(), PackResolution(1280, 1024));
    // Anything but two positive numbers around an x gives 0, which stands for no resolution. A
    // number such as 70000 does not fit the 16 bits of its half, and "64a0x480" is refused as a
    // whole, unlike an integer setting, where leading digits are enough.
    struct Case {
        const char16_t* text;
        int packed;
    } cases[] = {{u"640x480", PackResolution(640, 480)},
                 {u" 320 x 240 ", PackResolution(320, 240)},
                 {u"640", 0},
                 {u"x480", 0},
                 {u"0x480", 0},
                 {u"70000x10", 0},
                 {u"64a0x480", 0},
                 {u"", 0},
                 {u"-640x480", 0},
                 {u"1x1", PackResolution(1, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(ParseResolutionText(c.text), c.packed);
    }
    // An unreadable product default has to be passed over. With the user's file removed as well,
    // the built-in size is what remains.
    box.write(box.set(), "[Image Resolution]\nDefault=huge\n");
    // Writing the image resolution above must not have set the video one.
    EXPECT_EQ(ReadSettingIntOr(settings::kVideoResolution, 0), 0);
    std::filesystem::remove(box.ini());
    EXPECT_EQ(ReadImageResolution(), 0x01E00280);
}

TEST(AppSettings, PasswordsAreStoredProtectedAndBadOnesReadEmpty) {
    SettingsSandbox box;
    // An empty password stays empty in both directions, so it can be told from a stored one
    // without unprotecting it.
    EXPECT_EQ(CAppSettings::ProtectPassword(u""), u"");
    EXPECT_EQ(CAppSettings::UnprotectPassword(u""), u"");
    const std::u16string secret = u"s\u00e9cret pass";
    EXPECT_NE(WriteSettingPassword(settings::kMonitorPassword, secret), 0);
    WriteSettingText(settings::kMonitorHost, u"mail.example.com");
    std::string file = Sandbox::read(box.ini());
    // Looks for the part after the accented letter, which is the same bytes whatever encoding the
    // file uses.
    EXPECT_EQ(file.find("cret"), std::string::npos);  // never in clear
    std::u16string stored = ReadSettingText(settings::kMonitorPassword);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(ReadSettingPassword(settings::kMonitorPassword), secret);
    EXPECT_EQ(CAppSettings::UnprotectPassword(stored), secret);
    EXPECT_NE(CAppSettings::ProtectPassword(secret), stored);  // a fresh nonce every time

    // Damaged, not base64, clear text, cut: each reads as an empty password; nothing else breaks.
    std::u16string damaged = stored;
    // Swaps one character in the middle for another that is also valid base64, so the text still
    // decodes and the damage has to be noticed in the protected content itself.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == u'A' ? u'B' : u'A';
    for (const std::u16string& bad : {damaged, std::u16string(u"not*base64!"), std::u16string(u"hunter2"),
                                      stored.substr(0, stored.size() - 4), std::u16string(u"AAAA")}) {
        SCOPED_TRACE(utf8(bad));
        WriteSettingText(settings::kMonitorPassword, bad);
        EXPECT_EQ(ReadSettingPassword(settings::kMonitorPassword), u"");
        // A bad password must not spoil its neighbours: the stored host is still there, and the
        // disk space, which was never written, still reads as its default.
        EXPECT_EQ(ReadSettingText(settings::kMonitorHost), u"mail.example.com");
        EXPECT_EQ(ReadSettingInt(settings::kDiskSpace), 500);
    }

    // Another user's key (another key file) cannot read it.
    WriteSettingPassword(settings::kMailPassword, u"job pw");
    EXPECT_EQ(ReadSettingPassword(settings::kMailPassword), u"job pw");
    // Pointing the configuration folder elsewhere changes which key file is found, while the
    // settings file stays where it was.
    std::filesystem::create_directories(box.root() + "/other-config");
    ::setenv("XDG_CONFIG_HOME", (box.root() + "/other-config").c_str(), 1);
    EXPECT_EQ(ReadSettingPassword(settings::kMailPassword), u"");
    EXPECT_EQ(ReadSettingText(settings::kMonitorHost), u"mail.example.com");
    ::setenv("XDG_CONFIG_HOME", (box.root() + "/config").c_str(), 1);
    // Readable again once the folder is set back, so the failed read neither changed nor removed
    // the stored text.
    EXPECT_EQ(ReadSettingPassword(settings::kMailPassword), u"job pw");
    // The mail sender reads what the store wrote: the same protected text of the platform.
    EXPECT_EQ(platform::win32::unprotectBase64Text(ReadSettingText(settings::kMailPassword)).value_or(u"?"),
              u"job pw");
}

// Checks the three paths with the sandbox's folders, then with no folders set.
TEST(AppSettings, PathsAreBuiltOnceFromTheProgramAndUserDataFolders) {
    SettingsSandbox box;
    EXPECT_EQ(std::u16string(CAppSettings::GetIniPath()),
              u"C:\\Users\\me\\AppData\\Lumora\\Hubvane\\1.0\\OHubvane.ini");
    EXPECT_EQ(std::u16string(CAppSettings::GetSetPath()), u"C:\\Program Files\\Hubvane\\OHubvane.set");
    EXPECT_EQ(std::u16string(CAppSettings::GetProfilePath()), u"C:\\Program Files\\Hubvane\\Profile.lum");
    // This compares the pointers and not the text: a second call has to return the same buffer.
    const char16_t* first = CAppSettings::GetIniPath();
    EXPECT_EQ(CAppSettings::GetIniPath(), first);
    // Null folders make the store work the paths out from the real program and user data folders.
    CAppSettings::SetFoldersForTest(nullptr, nullptr);
    std::u16string set = CAppSettings::GetSetPath();
    char16_t program[260];
    GetProgramFolder(program);
    EXPECT_EQ(set, std::u16string(program) + u"\\OHubvane.set");
    std::u16string ini = CAppSettings::GetIniPath();
    // The ending has 13 characters. Only that much is compared, because the folder before it
    // depends on the user running the test.
    EXPECT_EQ(ini.substr(ini.size() - 13), u"\\OHubvane.ini");
}

// Guards the agreement between the two sides: the store writes through its key table and the mail
// sender reads by plain key names, so renaming a key on one side fails here.
TEST(AppSettings, TheMailSenderReadsTheJobTheStoreWrites) {
    SettingsSandbox box;
    using namespace settings;
    WriteSettingText(kMailAttach, u"C:\\Logs\\14-05-07-01-05PM.jpg", 0);
    WriteSettingInt(kMailAttachCount, 1);
    WriteSettingInt(kMailSendBackground, 1);
    WriteSettingInt(kMailRecipsCount, 1);
    WriteSettingText(kMailRecipsAddr, u"to@example.com", 0);
    WriteSettingInt(kMailRecipsType, 1, 0);
    WriteSettingText(kMailSubject, u"Motion 14-05-07, 01:05 PM");
    WriteSettingText(kMailHost, u"smtp.example.com");
    WriteSettingText(kMailUserId, u"me");
    WriteSettingPassword(kMailPassword, u"p\u00e4ss");
    WriteSettingText(kMailAddresser, u"me@example.com");
    // The job is opened by the path the store reports, whereas box.ini() in the next check is the
    // place of the same file on the host.
    const std::string path = utf8(CAppSettings::GetIniPath());
    EXPECT_TRUE(mailsender::MailJobIsPrivate(box.ini()));
    mailsender::MailJob job(path);
    EXPECT_EQ(job.Text(mailsender::IndexedKey("Attach", 0)), "C:\\Logs\\14-05-07-01-05PM.jpg");
    EXPECT_EQ(job.Int("AttachCount"), 1);
    EXPECT_EQ(job.Int("SendBackground"), 1);
    EXPECT_EQ(job.Int("RecipsCount"), 1);
    EXPECT_EQ(job.Text("RecipsAddr0"), "to@example.com");
    // The default of 2 differs from the stored 1, so a missing key cannot pass as a correct read.
    EXPECT_EQ(job.Int("RecipsType0", 2), 1);
    EXPECT_EQ(job.Text("Subject"), "Motion 14-05-07, 01:05 PM");
    EXPECT_EQ(job.Text("Host"), "smtp.example.com");
    EXPECT_EQ(job.Text("UserID"), "me");
    EXPECT_EQ(job.Text("Addresser"), "me@example.com");
    std::string stored = job.Text("Password");
    ASSERT_FALSE(stored.empty());  // base64 text, never the clear password
    EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The store was given UTF-16 and the mail sender returns UTF-8, where the accented letter is
    // the two bytes C3 A4. If unprotecting fails, the "?" makes the comparison fail with a clear
    // message.
    EXPECT_EQ(mailsender::UnprotectPassword(stored).value_or("?"), "p\xc3\xa4ss");
}
