// The print setup dialog run for real over the PDF spooler: its filling, the scale edit, the fit switch,
// another printer, the preview insets, Done's [Printer] keys (read back with Python's configparser),
// the endings that store nothing, a properties change and the picture of the dialog.
#include "app/shell/dialogs/print_setup_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/program/settings_keys.h"
#include "dialog_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/print/print.h"
#include "platform/user/automation.h"
#include "platform/user/paint.h"
#include "platform/win32/profile.h"
#include "testing/process.h"
#include "testing/tools.h"

using namespace hubvane;
using namespace hubvane::test;
using namespace platform::glimfold;
namespace user = platform::user;
namespace pixcore = platform::pixcore;
namespace pr = platform::print;

namespace {

// Runs the print setup dialog over a spooler with two made-up printers, Office as the default with
// margins and three papers, and Square with no margins and two. The fixture writes them to a file
// named by KV_PRINTERS before a dialog is made. Queued steps then choose, type and click while
// DoModal loops, and their recordings are compared after it returns 0 for Done or 2 for the other
// endings. Stored choices go through the settings file, which some tests fill beforehand and one
// reads back with a separate parser.
const char kPrinters[] =
    "[Office]\nDpi=600\nMargins=150,240,150,240\nPaper=1,Letter,2159,2794\nPaper=9,A4,2100,2970\n"
    "Paper=5,Legal,2159,3556\nDefault=1\n"
    "[Square]\nDpi=300\nMargins=0,0,0,0\nPaper=200,Square,2000,2000\nPaper=201,Wide,3000,2000\n";

class PrintSetupDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app.ready());
        std::string config = app.root() + "/printers.ini";
        // The text ends inside [Square], so the appended Output line belongs to that section.
        app.write(config, std::string(kPrinters) + "Output=" + app.root() + "/out\n");
        ::setenv("KV_PRINTERS", config.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KV_PRINTERS");
        // The prompt is process-wide; removing it keeps one test's replacement from answering in
        // the next.
        pr::SetPropertiesPrompt(nullptr);
    }
    hubvane::test::DialogApp app;
};

PixObj control(const CSkinDialog& d, const char* name) {
    return FindSkinControl(d.GetRoot(), name);
}

std::u16string text(const CSkinDialog& d, const char* name) {
    char16_t t[300] = {};
    pixcore::Pix0Inter(control(d, name), kPixGroupText, kTextGet, 300, reinterpret_cast<PixValue>(t));
    return t;
}

// Typing and the enabled state need the edit's real window, not the control object around it.
HWND scaleWindow(const CSkinDialog& d) {
    return reinterpret_cast<HWND>(
        pixcore::Pix0Inter(control(d, "edit_Scale"), kPixGroupEdit, kEditWindow, 0, 0));
}

int comboCount(const CSkinDialog& d, const char* name) {
    int n = 0;
    char16_t t[300];
    for (;; ++n) {
        // The request holds the item's index and the buffer's length. Counting goes on until an
        // index has no text, so the first failing index is the number of items.
        int32_t rec[2] = {n, 300};
        if (!pixcore::Pix0Inter(control(d, name), kPixGroupCombo, kComboItemText,
                                reinterpret_cast<PixValue>(rec), reinterpret_cast<PixValue>(t)))
            return n;
    }
}

// A user's choice in a combo: the item made current and the combo's choice event.
void choose(CPrintSetupDialog& d, const char* name, int index) {
    pixcore::Pix0Inter(control(d, name), kPixGroupCombo, kComboSelect, index, 0);
    // The handlers are static and get the dialog through their last argument.
    PixValue self = reinterpret_cast<PixValue>(&d);
    if (std::string(name) == "comb_Printer")
        CPrintSetupDialog::OnPrinterChosen(control(d, name), kEventComboChoice, index, self);
    if (std::string(name) == "comb_PageSize")
        CPrintSetupDialog::OnPaperChosen(control(d, name), kEventComboChoice, index, self);
}

std::array<int32_t, 4> insets(const CSkinDialog& d, const char* name) {
    std::array<int32_t, 4> m{};
    pixcore::Pix0Inter(control(d, name), kPixGroupMargins, kMarginsGet, 0,
                       reinterpret_cast<PixValue>(m.data()));
    return m;
}

}  // namespace

TEST_F(PrintSetupDialogTest, FillsFromTheSpoolerAndNormalisesTheScale) {
    CPrintSetupDialog dialog(nullptr);
    int printers = 0, papers = 0;
    std::u16string after250, after0, afterText, initial;
    bool editEnabled = false, editAfterFit = true, editAfterUnfit = false;
    // Typing runs from the queue: the keys' messages are pumped there, not inside the idle hook.
    auto typeScale = [&](const char16_t* keys, std::u16string* out) {
        // The keys and the target are captured by value because typeScale has returned by the time
        // the queue runs this; the dialog and the texts outlive DoModal and can stay references.
        later([&, keys, out] {
            HWND edit = scaleWindow(dialog);
            // The edit is emptied first, so the keys replace the old scale instead of being added
            // to it.
            user::SetWindowTextW(edit, u"");
            user::type(edit, keys);
            *out = text(dialog, "edit_Scale");
        });
    };
    Steps steps({[&] {
                     printers = comboCount(dialog, "comb_Printer");
                     papers = comboCount(dialog, "comb_PageSize");
                     initial = text(dialog, "edit_Scale");
                     editEnabled = user::IsWindowEnabled(scaleWindow(dialog));
                     typeScale(u"250{ENTER}", &after250);
                 },
                 [&] { typeScale(u"0{ENTER}", &after0); }, [&] { typeScale(u"42{ENTER}", &afterText); },
                 [&] {
                     HWND edit = scaleWindow(dialog);
                     clickControl(dialog, "chck_ScaleFit");
                     // The first click turns fitting on and must disable the edit; the second must
                     // give it back.
                     editAfterFit = user::IsWindowEnabled(edit);
                     clickControl(dialog, "chck_ScaleFit");
                     editAfterUnfit = user::IsWindowEnabled(edit);
                     user::pressKey(user::VK_ESCAPE);
                 }});
    EXPECT_EQ(dialog.DoModal(1), 2);
    EXPECT_EQ(dialog.Loaded(), 1);
    EXPECT_EQ(printers, 2);
    // Three papers means that Office, the default printer, was chosen at the start.
    EXPECT_EQ(papers, 3);
    EXPECT_EQ(initial, u"100%");
    EXPECT_TRUE(editEnabled);
    // The scale is normalised on Enter: 250 and 0 both end as 100%, while 42 is kept and gets its
    // percent sign.
    EXPECT_EQ(after250, u"100%");
    EXPECT_EQ(after0, u"100%");
    EXPECT_EQ(afterText, u"42%");
    EXPECT_FALSE(editAfterFit);
    EXPECT_TRUE(editAfterUnfit);
}

TEST_F(PrintSetupDialogTest, AnotherPrinterRebuildsThePapersAndThePreview) {
    struct Case {
        int printer, paper;
        std::array<int32_t, 4> orientation;  // left, top, right, bottom
    } cases[] = {
        {0, 0, {7, 0, 7, 0}},    // Letter: (6600 - 5100) / 6600 x 64 x 0.5
        {0, 1, {9, 0, 9, 0}},    // A4
        {1, 0, {0, 0, 0, 0}},    // square: no insets
        {1, 1, {0, 10, 0, 10}},  // wider than high
    };
    // The longer side fills the preview and the shorter one is inset on both sides. A4 gives (2970
    // - 2100) / 2970 x 32 = 9.4, cut to 9; Wide gives (3000 - 2000) / 3000 x 32 = 10.7, cut to 10,
    // at top and bottom.
    for (const auto& c : cases) {
        CPrintSetupDialog dialog(nullptr);
        int papers = 0;
        std::u16string firstPaper;
        std::array<int32_t, 4> got{}, paperArea{};
        Steps steps({[&] {
            // The printer comes first because its choice rebuilds the paper list that the next
            // index refers to.
            choose(dialog, "comb_Printer", c.printer);
            papers = comboCount(dialog, "comb_PageSize");
            choose(dialog, "comb_PageSize", c.paper);
            got = insets(dialog, "cata_Orientation");
            paperArea = insets(dialog, "cata_PaperArea");
            clickControl(dialog, "butn_Cancel");
        }});
        EXPECT_EQ(dialog.DoModal(1), 2);
        EXPECT_EQ(papers, c.printer == 0 ? 3 : 2);
        EXPECT_EQ(got, c.orientation) << c.printer << "/" << c.paper;
        if (c.printer == 1) {
            EXPECT_EQ(paperArea, (std::array<int32_t, 4>{0, 0, 0, 0}));  // no margins
        } else {
            // For Letter 150 / 5100 x 68 is 2 and 240 / 6600 x 88 is 3.2, cut to 3; A4 comes to
            // the same whole numbers.
            EXPECT_EQ(paperArea, (std::array<int32_t, 4>{2, 3, 2, 3}));  // 150 and 240 dots of 68 x 88
        }
    }
}

TEST_F(PrintSetupDialogTest, DoneStoresTheSevenKeysAndTheEndingsStoreNothing) {
    KV_NEED(kv::testing::HavePythonModule("configparser")) << "python3 is missing";
    // Cancel, Close and Escape leave the file as it was.
    WriteSettingInt(settings::kPrintScale, 77);
    // The stored 77 gives the file a known scale that a wrongly saved dialog would replace.
    const std::string before = app.read(app.ini());
    for (const char* end : {"butn_Cancel", "butn_Close", "escape"}) {
        CPrintSetupDialog dialog(nullptr);
        Steps steps({[&] {
            choose(dialog, "comb_Printer", 1);
            // Together with the other printer this changes what Done would store, so an unchanged
            // file shows that the ending dropped the edits.
            user::type(scaleWindow(dialog), u"{END}5");
            if (std::string(end) == "escape") {
                user::pressKey(user::VK_ESCAPE);
            } else {
                clickControl(dialog, end);
            }
        }});
        EXPECT_EQ(dialog.DoModal(1), 2) << end;
        EXPECT_EQ(app.read(app.ini()), before) << end;
    }

    CPrintSetupDialog dialog(nullptr);
    Steps steps({[&] {
        choose(dialog, "comb_PageSize", 1);
        pixcore::Pix0Inter(control(dialog, "radg_Oritation"), kPixGroupRadioGroup, kRadioGroupChoose, 0,
                           reinterpret_cast<PixValue>("rado_Landscape"));
        // Set without Enter, so Done itself has to normalise the pending 250; the file is expected
        // to hold 100.
        user::SetWindowTextW(scaleWindow(dialog), u"250");
        clickControl(dialog, "chck_ScaleFit");
        clickControl(dialog, "butn_Done");
    }});
    EXPECT_EQ(dialog.DoModal(1), 0);
    // The parser is set to take the file literally: no interpolation of percent signs, key names
    // with their case kept, and a byte order mark accepted.
    std::string script =
        "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\nc.read(sys.argv[1], encoding='utf-8-sig')\n"
        "p=c['Printer']\nprint('|'.join(p[k] for k in ['Printer Index','Printer Name',"
        "'Paper Size Index','Paper Size Name','Scale','Scale Fit','Orientation']))\n";
    app.write(app.root() + "/read.py", script);
    std::string got =
        kv::testing::RunShell("/usr/bin/python3 '" + app.root() + "/read.py' '" + app.ini() + "'");
    // In key order: printer 0 with its name, paper 1 with its name, the scale without a percent
    // sign, fitting on, and the orientation.
    EXPECT_EQ(got, "0|Office|1|A4|100|1|-4\n");
}

TEST_F(PrintSetupDialogTest, StoredKeysAreAppliedAndStaleOnesIgnored) {
    struct Case {
        const char* what;
        int index;
        std::u16string name;
        int paperIndex;
        std::u16string paperName;
        int shownPrinter, shownPaper;
    } cases[] = {
        {"stored", 1, u"Square", 1, u"Wide", 1, 1},
        {"stale name", 1, u"Gone", 1, u"A4", 0, 1},
        {"index -1", -1, u"Office", 2, u"Legal", 0, 2},
        {"index 2^31", 0, u"Office", 0, u"", 0, 0},
        {"5,000-character name", 1, std::u16string(5000, u'n'), 9, u"A4", 0, 0},
    };
    // An index counts when its name matches too. "Gone" at 1 falls back to printer 0, whose paper
    // 1 is A4 and still applies. In the last case 9 is A4's number in the printer file but no
    // index into three papers, so item 0 shows.
    for (const auto& c : cases) {
        WriteSettingInt(settings::kPrinterIndex, c.index);
        WriteSettingText(settings::kPrinterName, c.name);
        WriteSettingInt(settings::kPaperSizeIndex, c.paperIndex);
        WriteSettingText(settings::kPaperSizeName, c.paperName);
        if (std::string(c.what) == "index 2^31") {
            // 2^31 does not fit the int that WriteSettingInt takes, so it is written as text over
            // the index stored just before.
            platform::win32::WritePrivateProfileStringW(u"Printer", u"Printer Index", u"2147483648",
                                                        platform::win32::exposeLinuxPath(app.ini()).c_str());
        }
        CPrintSetupDialog dialog(nullptr);
        // No case expects -2, so a step that did not run is noticed.
        int printer = -2, paper = -2;
        Steps steps({[&] {
            printer = static_cast<int>(
                pixcore::Pix0Inter(control(dialog, "comb_Printer"), kPixGroupCombo, kComboCurrent, 0, 0));
            paper = static_cast<int>(
                pixcore::Pix0Inter(control(dialog, "comb_PageSize"), kPixGroupCombo, kComboCurrent, 0, 0));
            user::pressKey(user::VK_ESCAPE);
        }});
        EXPECT_EQ(dialog.DoModal(1), 2) << c.what;
        EXPECT_EQ(printer, c.shownPrinter) << c.what;
        EXPECT_EQ(paper, c.shownPaper) << c.what;
    }
}

TEST_F(PrintSetupDialogTest, APropertiesChangeReachesTheSettings) {
    // Stands in for the printer's properties window: it changes the paper and the orientation and
    // returns 1, after which both changes are expected in the dialog.
    pr::SetPropertiesPrompt([](HWND, const char*, const pr::PrinterConfig&, pr::DEVMODEA& dm) {
        dm.dmPaperSize = pr::DMPAPER_LEGAL;
        dm.dmOrientation = pr::DMORIENT_LANDSCAPE;
        return 1;
    });
    CPrintSetupDialog dialog(nullptr);
    std::u16string paper;
    int w = 0, h = 0;
    Steps steps({[&] {
        clickControl(dialog, "butn_Properties");
        int32_t rec[2] = {static_cast<int32_t>(pixcore::Pix0Inter(control(dialog, "comb_PageSize"),
                                                                  kPixGroupCombo, kComboCurrent, 0, 0)),
                          260};
        char16_t t[260] = {};
        pixcore::Pix0Inter(control(dialog, "comb_PageSize"), kPixGroupCombo, kComboItemText,
                           reinterpret_cast<PixValue>(rec), reinterpret_cast<PixValue>(t));
        paper = t;
        // Read while the dialog is still open, as the Escape that follows ends it without storing.
        dialog.Settings()->GetPhysicalSize(&w, &h);
        user::pressKey(user::VK_ESCAPE);
    }});
    dialog.DoModal(1);
    EXPECT_EQ(paper, u"Legal");
    // Legal is 2159 x 3556 tenths of a millimetre, or 8.5 x 14 inches; at 600 dpi that is 5100 x
    // 8400 dots, and landscape swaps the two.
    EXPECT_EQ(w, 8400);  // Legal turned a quarter
    EXPECT_EQ(h, 5100);
}

TEST_F(PrintSetupDialogTest, NoPrinterLeavesTheControlsEmpty) {
    // Emptied before the dialog is made, replacing the two printers that SetUp wrote.
    app.write(app.root() + "/printers.ini", "");
    CPrintSetupDialog dialog(nullptr);
    int printers = -1;
    Steps steps({[&] {
        printers = comboCount(dialog, "comb_Printer");
        clickControl(dialog, "butn_Cancel");
    }});
    EXPECT_EQ(dialog.DoModal(1), 2);
    // Without a printer nothing is loaded, yet the dialog still opens and Cancel still ends it.
    EXPECT_EQ(dialog.Loaded(), 0);
    EXPECT_EQ(printers, 0);
}

TEST_F(PrintSetupDialogTest, ThePictureOfTheDialog) {
    CPrintSetupDialog dialog(nullptr);
    std::string shot = app.root() + "/print_setup.png";
    bool saved = false;
    Steps steps({[&] {
        // Lets the outstanding painting finish before the window is saved.
        user::pumpUntilIdle();
        saved = user::SaveWindowPng(dialog.GetHwnd(), shot);
        user::pressKey(user::VK_ESCAPE);
    }});
    dialog.DoModal(1);
    ASSERT_TRUE(saved);
    std::string golden = std::string(KV_TEST_DATA) + "/print_setup_dialog.png";
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    auto a = platform::gdi::LoadSurfacePng(shot), b = platform::gdi::LoadSurfacePng(golden);
    ASSERT_TRUE(a && b) << golden;
    // The sizes must agree before the loops, which take their limits from the new picture and read
    // the reference at the same positions.
    ASSERT_EQ(a->width(), b->width());
    ASSERT_EQ(a->height(), b->height());
    int differ = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x) differ += a->pixel(x, y) != b->pixel(x, y);
    EXPECT_EQ(differ, 0) << "pixels differ from " << golden;
}
