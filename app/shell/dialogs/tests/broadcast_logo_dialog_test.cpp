// The broadcast logo dialog over a stand-in capture element: the preview against a Pillow model of the
// resample and blend, the slider, the show switch, a logo larger than the preview, the size limit of the
// browsed logo, and the endings.
#include "app/shell/dialogs/broadcast_logo_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/program/settings_keys.h"
#include "app/shell/tests/fake_vcap.h"
#include "app/shell/util/packed_picture_access.h"
#include "dialog_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "testing/process.h"
#include "testing/tools.h"

using namespace hubvane;
using namespace hubvane::test;
using namespace platform::glimfold;
namespace qk = platform::qwikit;

namespace {

// A 24-bit picture whose pixel (x, y from the top) is f(x, y) as 0x00RRGGBB.
template <class F>
PackedPicture picture(int w, int h, F f, int bits = 24) {
    // The caller owns the returned handle and frees it with GlobalFree. If it cannot be opened for
    // writing, it is returned as created, without f's pixels.
    PackedPicture p = qk::QkDibNew(w, h, bits, 0, 0);
    auto pic = picture::Locked::Open(p);
    if (!pic) return p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = f(x, y);
            uint8_t* px = pic->fromTop(y) + (bits == 8 ? x : 3 * x);
            // With 8 bits only the low byte of f's value is kept, which is how the masks are made.
            // With 24 bits the bytes are stored blue, green, red, so 0xFF0000 ends up in the third
            // byte.
            if (bits == 8) {
                px[0] = static_cast<uint8_t>(c);
            } else {
                px[0] = c & 0xFF, px[1] = (c >> 8) & 0xFF, px[2] = (c >> 16) & 0xFF;
            }
        }
    return p;
}

// The camera still: red and blue gradients, no green.
PackedPicture sample() {
    return picture(640, 480, [](int x, int y) {
        return static_cast<uint32_t>((x * 255 / 639) << 16 | (y * 255 / 479));
    });
}

// For 24-bit pictures only, as it steps three bytes a pixel. The result has the same 0x00RRGGBB
// form that picture() takes.
uint32_t pixelOf(PackedPicture p, int x, int y) {
    auto pic = picture::Locked::Open(p);
    const uint8_t* px = pic->fromTop(y) + 3 * x;
    return static_cast<uint32_t>(px[2] << 16 | px[1] << 8 | px[0]);
}

struct Logo {
    int w = 64, h = 48;
};
// The size used when the file name gives none. Tests change it between dialogs, so SetUp puts it
// back to 64 x 48.
Logo g_logo;

// The element's logo: "w x h" sized from the file name "<w>x<h>.png", else 64 x 48; green and a grey mask.
HGLOBAL makeLogo(const char16_t* path, HGLOBAL* mask) {
    std::u16string p(path);
    int w = g_logo.w, h = g_logo.h;
    // The search for the x starts at the last slash, so an x in a folder name is not taken for the
    // size. "C:\logos\512x256.png" gives 512 and 256; "logo.png" has no x and keeps g_logo.
    size_t slash = p.find_last_of(u"\\/"), cross = p.find(u'x', slash == std::u16string::npos ? 0 : slash);
    if (cross != std::u16string::npos && slash != std::u16string::npos) {
        std::string name(p.begin() + static_cast<long>(slash) + 1, p.end());
        std::sscanf(name.c_str(), "%dx%d", &w, &h);
    }
    *mask = picture(
        w, h, [w](int x, int) { return static_cast<uint32_t>(128 + x * 127 / std::max(1, w - 1)); }, 8);
    // Green is at least 128 and so is the mask, while the sample has no green. Even the weakest
    // blend leaves about 64 of green, so differences() finds the logo's whole area. The max keeps
    // the divisor at 1 or more for a picture one pixel high, such as 131072x1.
    return picture(w, h, [w, h](int x, int y) {
        return static_cast<uint32_t>((y * 255 / std::max(1, h - 1)) << 16 |
                                     (128 + x * 127 / std::max(1, w - 1)) << 8 | 64);
    });
}

std::u16string g_chosen;
// An empty g_chosen acts as a cancelled file choice.
int choose(HWND, std::u16string& path) {
    path = g_chosen;
    return g_chosen.empty() ? 0 : 1;
}
std::vector<unsigned> g_messages;
// Notes the message id in place of opening a box, which would wait for an answer in its own loop.
void message(unsigned id) {
    g_messages.push_back(id);
}

// The camera, the logo maker, the path chooser and the message function are all reached through
// globals, so SetUp sets them before a dialog exists and TearDown takes them back. Tests have to
// end their dialogs before that.
class BroadcastLogoDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app.ready());
        // The class has to be registered before an element of it can be created below. TearDown
        // goes the other way round and releases the element first, while g_cam still points to the
        // camera.
        ASSERT_EQ(platform::pixcore::Pix0RegisterClass(&fake_vcap::g_fakeClass, 0), 1);
        fake_vcap::g_cam = &cam;
        cam.logoImage = makeLogo;
        element = platform::pixcore::Pix0CreateObj(platform::pixcore::PixFourCC("vcap"));
        ResetLogoSettingsForTest();
        WriteSettingInt(settings::kLogoShow, 1);
        WriteSettingInt(settings::kLogoScale, 100);
        // This name holds no size, so the stored logo comes out as large as g_logo says.
        WriteSettingText(settings::kLogoFileName, u"C:\\logos\\logo.png");
        LogoSettings l{};
        // Called for its effect after the three settings were written; the local copy is dropped.
        ReadLogoSettings(l, 1);
        g_logo = {};
        g_chosen.clear();
        g_messages.clear();
        CBroadcastLogoDialog::SetPathChooserForTest(choose);
        CBroadcastLogoDialog::SetMessageForTest(message);
    }
    void TearDown() override {
        CBroadcastLogoDialog::SetPathChooserForTest(nullptr);
        CBroadcastLogoDialog::SetMessageForTest(nullptr);
        platform::pixcore::Pix0Release(element);
        fake_vcap::g_cam = nullptr;
        platform::pixcore::Pix0UnregisterClass(platform::pixcore::PixFourCC("vcap"));
        ResetLogoSettingsForTest();
    }
    // Runs the dialog on the sample; `look` in its first step, then Escape.
    int run(CBroadcastLogoDialog& d, std::function<void()> look) {
        // The step list outlives the loop, as it is destroyed only after DoModal has returned. The
        // look function runs while the controls exist.
        Steps steps({look, [] { user::pressKey(user::VK_ESCAPE); }});
        return d.DoModal(1);
    }
    // The preview with the controls changed by `change` (run inside the dialog), and its background alone.
    PackedPicture previewAfter(std::function<void(CBroadcastLogoDialog&)> change) {
        CBroadcastLogoDialog d(nullptr, sample(), element);
        PackedPicture out = nullptr;
        run(d, [&] {
            change(d);
            // The dialog's preview goes with the dialog, so a duplicate is taken while it is open.
            // The caller frees it.
            out = qk::QkDibDuplicate(d.Preview());
        });
        return out;
    }
    // Moves the bar and then calls the handler directly with the same value, so the control and
    // the event agree as they do in a real drag.
    static void setScale(CBroadcastLogoDialog& d, int scale) {
        PixObj bar = FindSkinControl(d.GetRoot(), "hscrl_1");
        platform::pixcore::Pix0Inter(bar, kPixGroupScrollBar, kScrollSetPosition, scale, 0);
        CBroadcastLogoDialog::OnScale(bar, kEventScrollTrack, scale, reinterpret_cast<PixValue>(&d));
    }
    // The event carries no state, so the box has to be set before the handler is called.
    static void setShow(CBroadcastLogoDialog& d, int on) {
        PixObj box = FindSkinControl(d.GetRoot(), "Chck_Show");
        platform::pixcore::Pix0Inter(box, kPixGroupCheck, kCheckSetState, on, 0);
        CBroadcastLogoDialog::OnShow(box, kEventClicked, 0, reinterpret_cast<PixValue>(&d));
    }
    // The smallest rectangle holding every pixel where a and b differ ({0,0,0,0} when none).
    static RECT differences(PackedPicture a, PackedPicture b) {
        // Walks the size of a, so b has to be at least as large, and both have to be 24-bit.
        auto pa = picture::Locked::Open(a), pb = picture::Locked::Open(b);
        // Starts inside out so that the first differing pixel sets all four edges. Right and
        // bottom are exclusive: a single difference at (5, 3) gives {5, 3, 6, 4}. If right is
        // still -1 at the end, nothing differed.
        RECT r{1 << 20, 1 << 20, -1, -1};
        for (int y = 0; y < pa->height(); ++y)
            for (int x = 0; x < pa->width(); ++x)
                if (std::memcmp(pa->fromTop(y) + 3 * x, pb->fromTop(y) + 3 * x, 3) != 0) {
                    r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r.right < 0 ? RECT{0, 0, 0, 0} : r;
    }
    DialogApp app;
    fake_vcap::FakeCamera cam;
    PixObj element = nullptr;
};

// RECT is a plain structure without an equality operator, so the fields are compared one by one.
bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST_F(BroadcastLogoDialogTest, ThePreviewMatchesAPillowModelOfItsResampleAndBlend) {
    KV_NEED(kv::testing::HavePythonModule("PIL") && kv::testing::HavePythonModule("numpy"))
        << "Pillow is the model";
    // Two runs that differ only in the show switch; what differs between the pictures is the drawn
    // logo.
    PackedPicture shown = previewAfter([](CBroadcastLogoDialog&) {});
    PackedPicture bare = previewAfter([](CBroadcastLogoDialog& d) { setShow(d, 0); });
    ASSERT_TRUE(shown && bare);
    // "hcata" is 320 x 160: the 64 x 48 logo over the 640 x 480 source comes out 32 x 16 at the top right.
    EXPECT_TRUE(sameRect(differences(shown, bare), RECT{288, 0, 320, 16}));
    const std::string dir = app.c("model");
    std::filesystem::create_directories(dir);
    HGLOBAL mask = nullptr;
    HGLOBAL logo = makeLogo(u"C:\\logos\\logo.png", &mask);
    PackedPicture source = sample();
    // BMP keeps the pixels unchanged, so the model starts from the same data as the dialog and the
    // preview is compared without loss.
    for (auto [p, name] : {std::pair{source, "bg"}, {logo, "logo"}, {mask, "mask"}, {shown, "preview"}})
        ASSERT_TRUE(qk::QkSaveFile(p, platform::win32::exposeLinuxPath(dir + "/" + name + ".bmp").c_str(),
                                   qk::QK_FILE_BMP, 0));
    const std::string script = dir + "/model.py";
    // The script shrinks the still to 320 x 160 and logo and mask to 32 x 16, then blends as logo
    // * m / 255 + still * (255 - m) / 255 at the top right. It prints the signal-to-noise ratio in
    // decibels, with 99 for equal pictures, where the formula would divide by zero.
    app.write(script,
              "import sys, numpy as np\nfrom PIL import Image\nd = sys.argv[1]\n"
              "bg = Image.open(d + '/bg.bmp').convert('RGB').resize((320, 160), Image.LANCZOS)\n"
              "lo = np.asarray(Image.open(d + '/logo.bmp').convert('RGB').resize((32, 16), Image.LANCZOS), "
              "np.int64)\n"
              "m = np.asarray(Image.open(d + '/mask.bmp').convert('L').resize((32, 16), Image.LANCZOS), "
              "np.int64)[..., None]\n"
              "out = np.asarray(bg, np.int64).copy()\nb = out[0:16, 288:320]\n"
              "out[0:16, 288:320] = lo * m // 255 + b * (255 - m) // 255\n"
              "ours = np.asarray(Image.open(d + '/preview.bmp').convert('RGB'), np.int64)\n"
              "mse = ((ours - out) ** 2).mean()\nprint('%.2f' % (99.0 if mse == 0 else 10 * np.log10(255 * "
              "255 / mse)))\n");
    int status = 1;
    const std::string psnr =
        kv::testing::RunShell("/usr/bin/python3 " + script + " " + dir + " 2>&1", &status);
    // Error output is merged into psnr, so a failing script shows its message here. This has to
    // come before stod, which throws on text that is not a number.
    ASSERT_EQ(status, 0) << psnr;
    // 35 dB means a mean squared error below about 20.6 (65025 / 10^3.5), which leaves room for
    // rounding differences between the two resamplers.
    EXPECT_GT(std::stod(psnr), 35.0) << psnr;
    RecordProperty("psnr_db", psnr);
    for (HGLOBAL p : {shown, bare, logo, mask, source}) platform::win32::GlobalFree(p);
}

TEST_F(BroadcastLogoDialogTest, TheSliderTheSwitchAndALogoLargerThanThePreview) {
    // One picture without the logo serves all cases, since the logo's size does not matter while
    // it is off.
    PackedPicture bare = previewAfter([](CBroadcastLogoDialog& d) { setShow(d, 0); });
    struct Case {
        const char* what;
        std::function<void(CBroadcastLogoDialog&)> change;
        Logo logo;
        RECT drawn;
    } cases[] = {
        {"scale 50", [](CBroadcastLogoDialog& d) { setScale(d, 50); }, {}, {304, 0, 320, 8}},
        {"off and on", [](CBroadcastLogoDialog& d) { setShow(d, 0), setShow(d, 1); }, {}, {288, 0, 320, 16}},
        // As large as the source frame at 100 %: the whole preview.
        {"the frame's size", [](CBroadcastLogoDialog&) {}, {640, 480}, {0, 0, 320, 160}},
        {"larger than the preview", [](CBroadcastLogoDialog&) {}, {642, 480}, {0, 0, 0, 0}},
        {"larger, scaled down",
         [](CBroadcastLogoDialog& d) { setScale(d, 50); },
         {642, 480},
         {160, 0, 320, 80}},
    };
    // The preview is half as wide as the source and a third as high. At 50 % the 64 x 48 logo
    // becomes 16 x 8 and starts at 304. A width of 642 gives 321, one more than the preview has,
    // and nothing is drawn; at 50 % it gives 160 x 80.
    for (const auto& c : cases) {
        // Set before the dialog is created, because makeLogo reads it when the logo is asked for.
        g_logo = c.logo;
        PackedPicture p = previewAfter(c.change);
        ASSERT_TRUE(p) << c.what;
        RECT r = differences(p, bare);
        EXPECT_TRUE(sameRect(r, c.drawn))
            << c.what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        platform::win32::GlobalFree(p);
    }
    platform::win32::GlobalFree(bare);
}

// The limit is on the pixel count, not on either side: 512 x 256 and 131072 x 1 are both exactly
// 131072 and pass, one pixel more is refused. An empty picture is refused too.
TEST_F(BroadcastLogoDialogTest, ABrowsedLogoOfAtMost131072PixelsIsTaken) {
    struct Case {
        const char16_t* path;
        bool taken;
    } cases[] = {{u"C:\\logos\\512x256.png", true},
                 {u"C:\\logos\\131073x1.png", false},
                 {u"C:\\logos\\131072x1.png", true},
                 {u"C:\\logos\\0x0.png", false}};
    for (const auto& c : cases) {
        g_messages.clear();
        g_chosen = c.path;
        CBroadcastLogoDialog d(nullptr, sample(), element);
        std::u16string name;
        run(d, [&] {
            // The handler is called directly; the path comes from choose(), so no file dialog
            // opens.
            CBroadcastLogoDialog::OnBrowse(nullptr, kEventClicked, 0, reinterpret_cast<PixValue>(&d));
            char16_t t[300] = {};
            platform::pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), "EB_FileName"), kPixGroupText, kTextGet,
                                         300, reinterpret_cast<PixValue>(t));
            name = t;
        });
        // A refused logo leaves the former name both in the text box and in the settings copy.
        const std::u16string want = c.taken ? c.path : u"C:\\logos\\logo.png";
        EXPECT_EQ(name, want);
        EXPECT_EQ(std::u16string(d.Settings().FileName), want);
        // A refusal gives exactly one message, an accepted logo none.
        EXPECT_EQ(g_messages, c.taken ? std::vector<unsigned>{} : std::vector<unsigned>{0x425});
    }
}

// The dialog edits its own copy of the settings. Ending with 1 hands that copy over through
// Settings(), and storing it is left to the caller, so the ini file stays the same in all four
// runs.
TEST_F(BroadcastLogoDialogTest, OkGivesTheEditedCopyAndTheEndingsStoreNothing) {
    const std::string before = app.read(app.ini());
    for (const char* how : {"escape", "butn_Cancel", "butn_Close"}) {
        CBroadcastLogoDialog d(nullptr, sample(), element);
        Steps steps({[&] {
                         // The scale is changed first, so that an ending that stored the copy
                         // would show up in the ini file.
                         setScale(d, 40);
                         if (std::string(how) == "escape")
                             user::pressKey(user::VK_ESCAPE);
                         else
                             clickControl(d, how);
                     },
                     [] { user::pressKey(user::VK_ESCAPE); }});
        EXPECT_EQ(d.DoModal(1), 2) << how;
        EXPECT_EQ(app.read(app.ini()), before) << how;
    }
    CBroadcastLogoDialog d(nullptr, sample(), element);
    // If the click did not end the dialog, the second step's Escape does; the result is then 2 and
    // the check fails instead of the test hanging.
    Steps ok({[&] {
                  setScale(d, 40);
                  clickControl(d, "butn_Add");
              },
              [] { user::pressKey(user::VK_ESCAPE); }});
    EXPECT_EQ(d.DoModal(1), 1);
    EXPECT_EQ(d.Settings().Scale, 40);
    EXPECT_EQ(d.Settings().Show, 1);
    EXPECT_EQ(app.read(app.ini()), before);
}

// The sample is read and freed after the run, which needs the runner to have worked on its own
// copy. At (639, 0) the red gradient is at 255 and the blue one at 0.
TEST_F(BroadcastLogoDialogTest, TheRunnerCopiesTheSample) {
    PackedPicture s = sample();
    LogoSettings logo{};
    ReadLogoSettings(logo, 0);
    Steps steps({[] { user::pressKey(user::VK_ESCAPE); }});
    EXPECT_EQ(RunBroadcastLogoDialog(s, element, logo), 2);
    // The sample stays the caller's.
    EXPECT_EQ(pixelOf(s, 639, 0), 0xFF0000u);
    platform::win32::GlobalFree(s);
}
