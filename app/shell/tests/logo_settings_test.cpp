// Logo settings: the cached record, sample logos following the program folder, the picture control preview.
#include "app/shell/camera/logo_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/memory.h"
#include "settings_fixture.h"

using namespace hubvane;
using namespace platform::pixcore;

namespace {

// Tests the cached logo record against the settings file, the mapping of sample logo paths to the
// current program folder, and the preview drawn into a picture control. The settings tests clear
// the cache at both ends and use the second argument of the read to choose between cache and file.
// The preview test registers a control class of its own, whose procedure answers size queries from
// g_fake and records pixel operations there, so g_fake must point to a live object while previews
// are drawn.
std::u16string programSample(const char16_t* name) {
    return std::u16string(GetAppFolder()) + u"SampleLogo\\" + name;
}

// The zeroed record supplies the terminator, as copy adds none and stops at 259 units.
LogoSettings record(int show, const std::u16string& file, int scale) {
    LogoSettings s{};
    s.Show = show;
    file.copy(s.FileName, 259);
    s.Scale = scale;
    return s;
}

// A picture control of our own that answers the preview's commands and keeps what reaches its layer.
struct FakeControl {
    int32_t width = 4, height = 3;
    // Width and height sit at indexes 1 and 2 of each entry, so the pixels or the colour start at
    // index 3.
    std::vector<std::vector<uint32_t>> ops;  // per 5/8: operation, then the pixels (0xRRGGBB) or fill colour
};
FakeControl* g_fake = nullptr;

// Dispatches on group and command, and answers 0 to whatever it does not know. For 3/23 and 13/2
// it returns the object itself, so commands sent to the result arrive here again.
PixValue fakeProc(PixObj o, uint32_t g, uint32_t cmd, PixValue, PixValue p2) {
    if (g == 1 && cmd == 3) {
        auto* size = reinterpret_cast<int32_t*>(p2);
        size[0] = g_fake->width;
        size[1] = g_fake->height;
        return 1;
    }
    if (g == 3 && cmd == 23) return reinterpret_cast<PixValue>(o);
    if (g == 13 && cmd == 1) return 2;
    if (g == 13 && cmd == 2) return reinterpret_cast<PixValue>(o);
    if (g == 5 && cmd == 8) {
        // The second value of the parameter array holds the address of the pixel operation.
        auto* op =
            reinterpret_cast<const platform::glimfold::PixPixelOp*>(reinterpret_cast<PixValue*>(p2)[1]);
        std::vector<uint32_t> seen{static_cast<uint32_t>(op->operation), static_cast<uint32_t>(op->width),
                                   static_cast<uint32_t>(op->height)};
        if (op->operation == platform::glimfold::kPixelFill) {
            seen.push_back(*static_cast<const uint32_t*>(op->data));
        } else {
            for (int y = 0; y < op->height; ++y) {
                // The offset is computed as a signed ptrdiff_t, so a negative rowStep walks back
                // through memory, as needed for a picture stored bottom row first.
                const auto* row =
                    static_cast<const uint8_t*>(op->data) + static_cast<ptrdiff_t>(y) * op->rowStep;
                // Bytes lie in blue, green, red order: 0, 0, 255 becomes 0xFF0000.
                for (int x = 0; x < op->width; ++x)
                    seen.push_back(row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x]);
            }
        }
        g_fake->ops.push_back(seen);
        return 1;
    }
    return 0;
}

PixClassDescriptor fakeClass{
    kPixClassDescriptorSize, 0, 0, PixFourCC("tpic"), 0, nullptr, nullptr, nullptr, fakeProc, {}};

}  // namespace

TEST(AppSettingsLogo, SampleLogosFollowTheProgramFolder) {
    SettingsSandbox box;
    ResetLogoSettingsForTest();
    LogoSettings s{};
    ReadLogoSettings(s, 0);  // the initial record, rebuilt
    EXPECT_EQ(s.Show, 0);
    EXPECT_EQ(s.Scale, 100);
    EXPECT_EQ(std::u16string(s.FileName), programSample(u"happy.png"));
    ReadLogoSettings(s, 1);  // nothing stored: the defaults
    EXPECT_EQ(std::u16string(s.FileName), programSample(u"happy.png"));

    struct Case {
        std::u16string stored, read;
    } cases[] = {
        {u"SampleLogo\\star.png", programSample(u"star.png")},
        {u"samplelogo\\Star.PNG", programSample(u"Star.PNG")},
        {u"d:\\old install\\SampleLogo\\star.png", u"d:\\old install\\SampleLogo\\star.png"},
        {std::u16string(GetAppFolder()) + u"SAMPLELOGO\\moon.png", programSample(u"moon.png")},
        {u"C:\\Pictures\\mine.png", u"C:\\Pictures\\mine.png"},
        {u"SampleLogo\\sub\\x.png", u"SampleLogo\\sub\\x.png"},
    };
    // The folder is matched without regard to case, but the file name keeps its own:
    // samplelogo\Star.PNG reads as Star.PNG in the program's SampleLogo folder. A SampleLogo under
    // another folder, or a path with a further subfolder, comes back as stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.stored));
        box.write(box.ini(),
                  "[Add Logo]\nShow=1\nScale=40\nFileName=" + platform::base::toUtf8(c.stored) + "\n");
        ReadLogoSettings(s, 1);
        EXPECT_EQ(s.Show, 1);
        EXPECT_EQ(s.Scale, 40);
        EXPECT_EQ(std::u16string(s.FileName), c.read);
    }
    EXPECT_EQ(IsSampleLogoPath(nullptr), 0);
    EXPECT_EQ(IsSampleLogoPath(u"happy.png"), 0);
    EXPECT_EQ(IsSampleLogoPath(u"SampleLogo\\happy.png"), 1);
    ResetLogoSettingsForTest();
}

TEST(AppSettingsLogo, WritingTheSameRecordTwiceWritesOnce) {
    SettingsSandbox box;
    ResetLogoSettingsForTest();
    LogoSettings s = record(1, u"C:\\logo.png", 55);
    EXPECT_EQ(WriteLogoSettings(s), 1);
    EXPECT_EQ(Sandbox::read(box.ini()), "[Add Logo]\r\nShow=1\r\nScale=55\r\nFileName=C:\\logo.png\r\n");
    // Deleting the file makes a skipped write visible: the same record again returns 0 and no file
    // reappears, while one changed field writes it anew.
    std::filesystem::remove(box.ini());
    EXPECT_EQ(WriteLogoSettings(s), 0);
    EXPECT_FALSE(std::filesystem::exists(box.ini()));
    s.Scale = 60;
    EXPECT_EQ(WriteLogoSettings(s), 1);
    EXPECT_EQ(ReadSettingInt(settings::kLogoScale), 60);
    LogoSettings back{};
    ReadLogoSettings(back, 0);  // the cache, not the file
    EXPECT_EQ(back.Scale, 60);
    EXPECT_EQ(std::u16string(back.FileName), u"C:\\logo.png");
    ResetLogoSettingsForTest();
}

TEST(AppSettingsLogo, PreviewFillsWhiteThenCopiesTheRowsTopDown) {
    ASSERT_EQ(Pix0RegisterClass(&fakeClass, 0), 1);
    FakeControl fake;
    g_fake = &fake;
    PixObj control = Pix0CreateObj(fakeClass.classId);
    // A 4 x 3 24-bit picture (the control's size): red top row, blue elsewhere.
    PackedPicture pic = DibCreate(4, 3, RGB(0, 0, 255), 0);
    auto* base = static_cast<uint8_t*>(platform::win32::GlobalLock(pic));
    // A 40-byte header comes first, and 4 pixels of 3 bytes make 12-byte rows without padding.
    // Rows are stored bottom up, so the top one is the third, at offset 40 + 24 = 64.
    uint8_t* top = base + 40 + 2 * 12;  // the last stored row
    // Turns blue into red by clearing byte 0 and setting byte 2 of each pixel; green is already 0.
    for (int x = 0; x < 4; ++x) top[3 * x] = 0, top[3 * x + 2] = 255;
    platform::win32::GlobalUnlock(pic);
    ShowDibInPictureControl(pic, control);
    ASSERT_EQ(fake.ops.size(), 2u);
    // 107 is the fill, recorded with its single colour; the copy, 105, follows with all 12 pixels,
    // the 4 red ones first.
    EXPECT_EQ(fake.ops[0], (std::vector<uint32_t>{107, 4, 3, 0xFFFFFFFF}));
    std::vector<uint32_t> want{105, 4, 3};
    for (int i = 0; i < 4; ++i) want.push_back(0xFF0000);
    for (int i = 0; i < 8; ++i) want.push_back(0x0000FF);
    EXPECT_EQ(fake.ops[1], want);

    // Another size and depth: resampled to the control, 24-bit.
    fake.ops.clear();
    fake.width = 8;
    fake.height = 6;
    PackedPicture grey = DibCreate(2, 2, 0x80, 1);
    ShowDibInPictureControl(grey, control);
    ASSERT_EQ(fake.ops.size(), 2u);
    EXPECT_EQ(fake.ops[1][1], 8u);
    EXPECT_EQ(fake.ops[1][2], 6u);
    // The grey level 0x80 ends up in all three colour bytes.
    EXPECT_EQ(fake.ops[1][3], 0x808080u);
    fake.ops.clear();
    // A missing picture or a missing control must send nothing to the layer, not even the white
    // fill.
    ShowDibInPictureControl(nullptr, control);
    ShowDibInPictureControl(pic, nullptr);
    EXPECT_TRUE(fake.ops.empty());
    platform::win32::GlobalFree(grey);
    platform::win32::GlobalFree(pic);
    // The control goes before its class, and g_fake is cleared last, so the procedure still has
    // its object during the release.
    Pix0Release(control);
    Pix0UnregisterClass(fakeClass.classId);
    g_fake = nullptr;
}
