// The main window's printing: [Printer] applied to its printer settings before each print (stale or
// damaged keys keep the defaults), the scale the keys give, the print setup runner between two loads,
// and the messages without pictures or printers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/printing/printing.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "main_window_fixture.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/profile.h"
#include "testing/process.h"
#include "testing/tools.h"

namespace hubvane::test {

namespace {

namespace fs = std::filesystem;

// What the hooks below return and record. They are lambdas without captures, so their data lives
// at file level and is cleared before each test.
std::vector<std::u16string> g_selected;
std::vector<unsigned> g_messages;
int g_setupRuns = 0;

// Gives each test a printer list of its own, a chosen selection, and hooks that record messages
// and setup runs instead of showing windows. The documents land in a sandbox directory where
// Printed() finds them.
class MainWindowPrint : public MainWindowTest {
  protected:
    // The printers and hooks must be in place before the window is created.
    void BeforeCreate() override {
        out_ = app.Sandbox::root() + "/printed";
        config_ = app.Sandbox::root() + "/printers.ini";
        // The order gives the indexes the keys refer to: Office is printer 0 and Photo is 1, and
        // Legal is paper 1 of Photo. Sizes are in tenths of a millimetre, so Letter is 215.9 by
        // 279.4 mm, or 612 by 792 points.
        UsePrinters(
            "[Office]\nPaper=1,Letter,2159,2794\nPaper=9,A4,2100,2970\nDefault=1\n"
            "[Photo]\nDpi=300\nPaper=9,A4,2100,2970\nPaper=5,Legal,2159,3556\n");
        g_selected.clear();
        g_messages.clear();
        g_setupRuns = 0;
        CMainWindow::SetSelectedItemsSource([] { return g_selected; });
        CMainWindow::SetPrintMessageForTest([](unsigned id) { g_messages.push_back(id); });
        // Counts the run and then returns 0, the value after the comma.
        CMainWindow::SetPrintSetupDialogRunner([](HWND) { return ++g_setupRuns, 0; });
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        // The hooks are static and would outlive this fixture, so they are taken out again for the
        // tests that follow.
        CMainWindow::SetSelectedItemsSource(nullptr);
        CMainWindow::SetPrintMessageForTest(nullptr);
        CMainWindow::SetPrintSetupDialogRunner(nullptr);
        ::unsetenv("KV_PRINTERS");
    }
    // Every printer's documents go to out_.
    void UsePrinters(std::string text) {
        // Finds the end of each section header. An empty text has none, so the loop does not run
        // and the list has no printers.
        for (size_t at = text.find(']'); at != std::string::npos; at = text.find(']', at + 1)) {
            // at + 2 skips the bracket and its line break, so the text needs a line break right
            // after each header. The search then goes on through the inserted line, so out_ must
            // not contain a closing bracket.
            text.insert(at + 2, "Output=" + out_ + "\n");
        }
        app.write(config_, text);
        ::setenv("KV_PRINTERS", config_.c_str(), 1);
    }
    void Key(const char16_t* key, const char16_t* value) {
        platform::win32::WritePrivateProfileStringW(u"Printer", key, value, CAppSettings::GetIniPath());
    }
    // Saves a small one-colour picture under the sandbox's C: drive and returns its Windows path.
    // The bitmap belongs to this helper, which frees it after saving.
    std::u16string Picture(const char16_t* name) {
        std::u16string path = u"C:\\" + std::u16string(name);
        HGLOBAL dib = platform::qwikit::QkDibNew(64, 48, 24, 0, 0x3080C0);
        EXPECT_TRUE(platform::qwikit::QkSaveFile(dib, path.c_str(), platform::qwikit::QK_FILE_AUTO, 95));
        platform::win32::GlobalFree(dib);
        return path;
    }
    // The one document printed since the last call (removed), or "".
    std::string Printed() {
        std::string found;
        // Before the first print the directory may not exist, and iterating over a missing one
        // would throw.
        if (fs::is_directory(out_)) {
            for (const auto& e : fs::directory_iterator(out_)) {
                EXPECT_TRUE(found.empty()) << "more than one document";
                found = e.path().string();
            }
        }
        return found;
    }
    std::string out_, config_;
};

}  // namespace

TEST_F(MainWindowPrint, TheNextPrintFollowsTheKeys) {
    KV_NEED(kv::testing::HaveTools("pdfinfo pdftoppm") && kv::testing::HavePythonModule("numpy"))
        << "poppler-utils or python3-numpy is missing (scripts/deps.sh)";
    g_selected = {Picture(u"a.jpg")};
    // Index and name must agree for a printer to be taken: index 1 with the name Gone gives the
    // default Office, and so does 2147483648, one above the largest signed 32-bit number, with the
    // name Photo.
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, std::u16string>> keys;
        const char* printer;
        const char* size;  // pdfinfo's page size
        // At 100 dpi, 800 pixels are 8 inches of the 8.5 inch Letter page. Scale 50 halves that to
        // 400, and -5 is raised to 1 %, which leaves 8.
        int width;         // the picture's width at 100 dpi
    } cases[] = {
        {"no keys", {}, "Office", "612 x 792 pts", 800},
        {"Photo, Legal, landscape",
         {{u"Printer Index", u"1"},
          {u"Printer Name", u"Photo"},
          {u"Paper Size Index", u"1"},
          {u"Paper Size Name", u"Legal"},
          {u"Orientation", u"-4"}},
         "Photo",
         "1008 x 612 pts",
         1000},
        {"stale name",
         {{u"Printer Index", u"1"}, {u"Printer Name", u"Gone"}, {u"Orientation", u"0"}},
         "Office",
         "612 x 792 pts",
         800},
        {"index -1",
         {{u"Printer Index", u"-1"}, {u"Printer Name", u"Office"}},
         "Office",
         "612 x 792 pts",
         800},
        {"index 2^31",
         {{u"Printer Index", u"2147483648"}, {u"Printer Name", u"Photo"}},
         "Office",
         "612 x 792 pts",
         800},
        {"letters",
         {{u"Printer Index", u"one"}, {u"Paper Size Index", u"x"}, {u"Orientation", u"abc"}},
         "Office",
         "612 x 792 pts",
         800},
        {"5,000-character name",
         {{u"Printer Index", u"1"}, {u"Printer Name", std::u16string(5000, u'P')}},
         "Office",
         "612 x 792 pts",
         800},
        {"scale 50", {{u"Scale", u"50"}}, "Office", "612 x 792 pts", 400},
        {"Scale Fit 1 prints at 100",
         {{u"Scale", u"50"}, {u"Scale Fit", u"1"}},
         "Office",
         "612 x 792 pts",
         800},
        {"scale -5 is 1 %", {{u"Scale", u"-5"}, {u"Scale Fit", u"0"}}, "Office", "612 x 792 pts", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null key deletes the whole section, so no key of the previous case is left over.
        platform::win32::WritePrivateProfileStringW(u"Printer", nullptr, nullptr, CAppSettings::GetIniPath());
        for (const auto& [k, v] : c.keys) Key(k, v.c_str());
        // A window of its own: the settings object a window keeps follows its earlier choices.
        window.reset();
        window = std::make_unique<CMainWindow>();
        // The context gets a plain pointer while the fixture keeps ownership, so it has to be set
        // again whenever the window is replaced.
        AppContext::SetMainWindow(window.get());
        ASSERT_EQ(window->Create(), 1);
        // Read after Create, so that the comparison at the end covers the printing alone.
        std::string before = app.read(app.ini());
        window->OnPrintEvent(nullptr, platform::glimfold::kEventMenuChosen, 0);
        EXPECT_TRUE(g_messages.empty());
        ASSERT_TRUE(window->GetPrinterSettings());
        EXPECT_STREQ(window->GetPrinterSettings()->PrinterName(), c.printer);
        std::string pdf = Printed();
        ASSERT_FALSE(pdf.empty());
        std::string info = kv::testing::RunShell("pdfinfo '" + pdf + "'");
        // The blanks after the colon are pdfinfo's column padding and must match exactly.
        EXPECT_NE(info.find(std::string("Page size:       ") + c.size), std::string::npos) << info;
        std::string page = app.Sandbox::root() + "/page";
        // With -singlefile the output is page.pgm without a page number, the name the next command
        // opens.
        kv::testing::RunShell("pdftoppm -r 100 -gray -singlefile '" + pdf + "' '" + page + "'");
        // Takes every pixel darker than 250 as part of the picture and prints the distance from
        // the leftmost to the rightmost one, both included.
        std::string box = kv::testing::RunShell(
            "/usr/bin/python3 -c \"import numpy as n,sys;from PIL import "
            "Image;a=n.asarray(Image.open(sys.argv[1]))"
            "<250;y,x=n.nonzero(a);print(x.max()-x.min()+1)\" '" +
            page + ".pgm'");
        // One pixel of tolerance for rounding at the picture's edges. If the script printed
        // nothing, atoi gives 0 and the check fails.
        EXPECT_NEAR(std::atoi(box.c_str()), c.width, 1) << box;
        // Removed here so that the next round finds just its own document.
        fs::remove(pdf);
        // Printing reads the keys and writes none.
        EXPECT_EQ(app.read(app.ini()), before);
    }
}

TEST_F(MainWindowPrint, MessagesAndThePrintSetupRunner) {
    // A clip that exists and a sound that does not: neither is a picture, and the two together
    // give one message, not two.
    g_selected = {u"C:\\clip.mpg", u"C:\\song.wav"};
    app.write(app.c("clip.mpg"), "x");
    window->OnPrintEvent(nullptr, platform::glimfold::kEventMenuChosen, 0);
    EXPECT_EQ(g_messages, (std::vector<unsigned>{1013}));
    // Print setup: the runner between two loads of the settings.
    window->OnPrintSetup(nullptr, platform::glimfold::kEventMenuChosen, 0);
    EXPECT_EQ(g_setupRuns, 1);
    // Other events and recording are refused.
    window->OnPrintSetup(nullptr, platform::glimfold::kEventClicked, 0);
    window->SetRecording(1);
    window->OnPrintSetup(nullptr, platform::glimfold::kEventMenuChosen, 0);
    window->SetRecording(0);
    EXPECT_EQ(g_setupRuns, 1);
    // No printers: 1016 for both, the runner not called.
    g_messages.clear();
    // The window is created anew after this, because the old one keeps the printer settings it
    // already has.
    UsePrinters("");
    window.reset();
    window = std::make_unique<CMainWindow>();
    AppContext::SetMainWindow(window.get());
    ASSERT_EQ(window->Create(), 1);
    // A real picture this time, so that the missing printers are the reason for the message and
    // not the selection.
    g_selected = {Picture(u"b.jpg")};
    window->OnPrintEvent(nullptr, platform::glimfold::kEventMenuChosen, 0);
    window->OnPrintSetup(nullptr, platform::glimfold::kEventMenuChosen, 0);
    // One message from the print and one from the setup.
    EXPECT_EQ(g_messages, (std::vector<unsigned>{1016, 1016}));
    EXPECT_EQ(g_setupRuns, 1);
    EXPECT_TRUE(Printed().empty());
}

}  // namespace hubvane::test
