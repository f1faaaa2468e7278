// The capture album panel inside the main window with the stand-in capture element: a clip is filed when
// the element reports the end of its recording (not at the stop click, and once), and the edit menu and
// Refresh contents reach the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/albums/capture_album_panel.h"
#include "app/albums/item_thumbnails.h"
#include "app/shell/albums/album_table_class.h"
#include "app/shell/camera/capture_control.h"
#include "app/shell/dialogs/print_setup_dialog.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/tests/fake_vcap.h"
#include "app/shell/tests/framework_fixture.h"
#include "app/shell/windows/skin_binding.h"
#include "medialib/kinetra.h"
#include "platform/glimfold/glimfold.h"
#include "platform/print/print.h"
#include "platform/print/printer_config.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

using platform::pixcore::Pix0Inter;
using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

// One list takes the text ids from the panel, the capture control and the print commands, in the
// order they arrive. It outlives a single test, so SetUp empties it and tests clear it between
// steps.
std::vector<unsigned>& Messages() {
    static std::vector<unsigned> m;
    return m;
}

// The program's resource texts come from the shell's build folder (found before the application starts).
struct ShellData {
    // Set in the constructor, so the path is in place before SetUp loads the resource library by
    // its bare name.
    ShellData() { ::setenv("KV_MODULE_PATH", KV_HUBVANE_DATA, 1); }
    ~ShellData() { ::unsetenv("KV_MODULE_PATH"); }
};

// The main window over the program's skins in the shell's build folder, with the stand-in element.
class AlbumCaptureMainWindow : public ::testing::Test {
  protected:
    // Builds from the bottom up: folders and texts, the framework application, the element classes
    // and hooks, and last the window, whose creation relies on all of them.
    void SetUp() override {
        // The folders are made through host paths and then named to the settings as Windows paths;
        // both spellings must lead to the same place.
        std::filesystem::create_directories(box_.c("Program Files/Hubvane"));
        std::filesystem::create_directories(box_.c("Users/me/AppData/Lumora/Hubvane/1.0"));
        CAppSettings::SetFoldersForTest(u"C:\\Program Files\\Hubvane",
                                        u"C:\\Users\\me\\AppData\\Lumora\\Hubvane\\1.0");
        resources_ = platform::win32::LoadLibraryW(u"OHubvaneRes.dll");
        ASSERT_TRUE(resources_);
        AppContext::SetResourceModule(resources_);
        platform::glimfold::PixAppCreateRecord record{};
        record.size = sizeof record;
        record.showCommand = platform::user::SW_SHOW;
        copyField(record.skinFolder, platform::win32::exposeLinuxPath(std::string(KV_HUBVANE_DATA) + "/UI"));
        copyField(record.mainSkin, u"main.lui");
        copyField(record.title, u"Orvane Hubvane");
        copyField(record.frameworkName, u"GlimfoldDll");
        app_ = platform::glimfold::CreatePixAppW(&record);
        ASSERT_TRUE(app_);
        AppContext::SetUiApp(app_);
        AppContext::SetInstance(platform::win32::GetModuleHandleW(nullptr));
        ASSERT_EQ(KtrInitialize(nullptr), 1);
        // Keeps whether this call did the registering, so that TearDown takes out the album table
        // class only if it was added here.
        registered_ = platform::pixcore::Pix0RegisterClass(AlbumTableClassDescriptor(), 0) != 0;
        ASSERT_EQ(platform::pixcore::Pix0RegisterClass(&fake_vcap::g_fakeClass, 0), 1);
        fake_vcap::g_cam = &cam;
        RegisterCaptureAlbumPanel();
        RegisterItemThumbnailCallbacks();
        Messages().clear();
        CCaptureAlbumPanel::SetMessageForTest([](unsigned id) { Messages().push_back(id); });
        CCaptureControl::SetMessageSinkForTest([](unsigned id) { Messages().push_back(id); });
        window = std::make_unique<CMainWindow>();
        AppContext::SetMainWindow(window.get());
        ASSERT_EQ(window->Create(), 1);
        ASSERT_TRUE(window->GetCaptureControl());
        ASSERT_TRUE(window->GetCaptureControl()->CreateCaptureObject());
    }
    // The window goes first, while the element class, the hooks and the application it was built
    // on are still there; the resource library is freed near the end.
    void TearDown() override {
        window.reset();
        fake_vcap::g_cam = nullptr;
        platform::pixcore::Pix0UnregisterClass(platform::pixcore::PixFourCC("vcap"));
        CCaptureAlbumPanel::SetMessageForTest(nullptr);
        CCaptureControl::SetMessageSinkForTest(nullptr);
        SetModePanelFactory(0, nullptr);
        if (registered_) platform::pixcore::Pix0UnregisterClass(kAlbumTableClass);
        KtrUninitialize();
        // TearDown also runs when an ASSERT stopped SetUp half way, so the application and the
        // library may still be null.
        if (app_) platform::glimfold::PixAppInterface(app_, 1, 0, 0);
        AppContext::SetResourceModule(nullptr);
        if (resources_) platform::win32::FreeLibrary(resources_);
        platform::user::setIdleHook(nullptr);
        CAppSettings::SetFoldersForTest(nullptr, nullptr);
    }
    // Null when mode 0 has no panel or one of another type, so the tests check the result before
    // they use it.
    CCaptureAlbumPanel* Panel() { return dynamic_cast<CCaptureAlbumPanel*>(window->GetPanel(0)); }
    // The current album is counted as it stands in memory. Another one is loaded from its stored
    // state for the count, and the current one is loaded again afterwards, so unsaved changes to
    // another album would not show here.
    int Count(int position) {
        CCaptureAlbumManager& m = *Panel()->GetManager();
        CAlbumStore* a = m.GetAt(position);
        if (a == m.GetCurrent()) return a->GetItemCount();
        a->Load(0);
        const int n = a->GetItemCount();
        m.GetCurrent()->Load(0);
        return n;
    }
    static std::string Host(const std::u16string& path) {
        return platform::win32::hostPathFromWindowsPath(path);
    }
    // The element's file of the clip being recorded.
    void WriteClip() {
        // The path is known once a recording has started, so WriteClip belongs between
        // StartRecording and the end status that files the clip.
        ASSERT_FALSE(cam.clipPath.empty());
        // A real MPEG file of 0.4 seconds at 25 frames a second, about 10 blue frames, written
        // where the element would have put its recording.
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=blue:s=160x120:r=25:d=0.4 "
            "-c:v mpeg1video -f mpeg '" +
            Host(cam.clipPath) + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Fires the chosen event on the named item without opening the menu. The handlers have run
    // when it returns, so callers look at the outcome straight away. A failed ASSERT here ends
    // this helper, not the calling test.
    void Menu(const char* item) {
        PixObj menu = FindSkinControl(AppContext::GetRootControl(), "menu");
        auto c = reinterpret_cast<PixObj>(
            Pix0Inter(menu, kPixGroupMenu, kMenuFindItem, 1, reinterpret_cast<PixValue>(item)));
        ASSERT_TRUE(c) << item;
        platform::pixcore::Pix0FireEvent(c, platform::glimfold::kEventMenuChosen, 0);
    }
    // Only writes the file; adding it to an album is the caller's step. EXPECT is used because a
    // gtest ASSERT cannot stand in a function that returns a value.
    std::u16string Picture(const std::u16string& folder, const char16_t* name) {
        const std::u16string path = folder + u"\\" + name;
        HGLOBAL dib = platform::qwikit::QkDibNew(16, 12, 24, 0, 0x3080C0);
        EXPECT_TRUE(platform::qwikit::QkSaveFile(dib, path.c_str(), platform::qwikit::QK_FILE_AUTO, 95));
        platform::win32::GlobalFree(dib);
        return path;
    }
    // Declared first, so it is constructed before the other members and destroyed after them.
    ShellData env_;
    HubvaneSandbox box_;
    HMODULE resources_ = nullptr;
    platform::glimfold::PixApp app_ = nullptr;
    bool registered_ = false;
    // g_cam points at this member while a test runs; the tests read from it the path of the clip
    // being recorded.
    fake_vcap::FakeCamera cam;
    std::unique_ptr<CMainWindow> window;
};

// The element's statuses are sent by hand, which lets the test put the stop click and the end of
// the recording in either order and repeat them.
TEST_F(AlbumCaptureMainWindow, AClipIsFiledOnceWhenTheElementEndsItsRecording) {
    CCaptureAlbumPanel* panel = Panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->GetManager());
    // The stop click alone files nothing: the element's end status does, from within the stop.
    ASSERT_EQ(window->StartRecording(), 1);
    WriteClip();
    const std::u16string first = cam.clipPath;
    window->StopRecording();
    EXPECT_EQ(Count(0), 0);
    EXPECT_EQ(Count(2), 0);
    CCaptureControl::OnCaptureNotify(1243, nullptr);
    // One clip is counted twice, in album 0 and in album 2, and not in album 1.
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(Count(2), 1);
    EXPECT_EQ(Count(1), 0);

    // A recording the element ends itself (a full disk): filed on its end status, and only once: a
    // repeated status or the stop click afterwards do not bring back an entry the user removed.
    ASSERT_EQ(window->StartRecording(), 1);
    WriteClip();
    // The second recording must have a name of its own, or the check of the path at index 1 below
    // would prove nothing.
    ASSERT_NE(cam.clipPath, first);
    // This status ends the recording and shows a text, but files nothing yet; the clip enters the
    // albums with the 1243 that follows.
    CCaptureControl::OnCaptureNotify(1240, nullptr);
    EXPECT_EQ(window->IsRecording(), 0);
    EXPECT_EQ(Messages(), (std::vector<unsigned>{0x402}));
    CCaptureControl::OnCaptureNotify(1243, nullptr);
    EXPECT_EQ(Count(0), 2);
    EXPECT_EQ(Count(2), 2);
    CCaptureAlbumManager& m = *panel->GetManager();
    CAlbumStore* clips = m.GetAt(2);
    // The clip album is not the current one, so it is loaded before its entries are read. Index 0
    // is the first clip and index 1 the one just recorded.
    clips->Load(0);
    char16_t path[260]{};
    clips->GetFilePath(1, path, 260);
    EXPECT_EQ(std::u16string(path), cam.clipPath);
    ASSERT_TRUE(clips->RemoveItem(1, 0));
    // Count reads this album from its stored state, so without the save the removed entry would
    // still be counted below. The current album is then loaded again.
    clips->Save();
    m.GetCurrent()->Load(0);
    CCaptureControl::OnCaptureNotify(1243, nullptr);
    window->StopRecording();
    // Two clips less the removed one: neither the repeated status nor the late stop click filed it
    // again.
    EXPECT_EQ(Count(2), 1);

    // Monitor mode's end status is the log's, not a capture clip's.
    ASSERT_EQ(window->StartRecording(), 1);
    WriteClip();
    window->StopRecording();
    // The recording was made in mode 0, but its end status arrives in mode 2, and the mode at that
    // moment decides who takes the clip.
    ASSERT_EQ(window->SwitchMode(2), 1);
    CCaptureControl::OnCaptureNotify(1243, nullptr);
    ASSERT_EQ(window->SwitchMode(0), 1);
    // Album 0 keeps its two entries: the removal touched album 2 alone, and the third recording
    // added nothing here.
    EXPECT_EQ(Count(0), 2);
}

TEST_F(AlbumCaptureMainWindow, TheEditMenuAndRefreshReachThePanel) {
    CCaptureAlbumPanel* panel = Panel();
    ASSERT_TRUE(panel && panel->GetManager());
    const std::u16string folder = window->GetMediaFolder();
    const std::u16string a = Picture(folder, u"a.jpg"), b = Picture(folder, u"b.jpg");
    panel->AddCapturedFile(a.c_str(), kCapturedPicture);
    panel->AddCapturedFile(b.c_str(), kCapturedPicture);
    CThumbView* view = panel->GetActiveView();
    ASSERT_TRUE(view);
    // Select all, then the edits of a fixed album: copy is taken, cut and paste say 0x3F7.
    Menu("menuitem_SelectAll");
    EXPECT_EQ(view->GetSelection(0, nullptr), 2);
    // The view's notification is passed on by hand, as the test pumps no messages; after it the
    // panel's selection holds both items.
    panel->OnItemNotify(1, 0, 1);
    ASSERT_EQ(panel->GetSelection().size(), 2u);
    Menu("menuitem_Copy");
    EXPECT_TRUE(Messages().empty());
    Menu("menuitem_Cut");
    Menu("menuitem_Paste");
    EXPECT_EQ(Messages(), (std::vector<unsigned>{kTextCutPasteOwnAlbums, kTextCutPasteOwnAlbums}));
    // Refused while recording; other modes' panels are not the capture panel.
    Messages().clear();
    // Only the recording state is set, no capture runs. The list stays empty until the check
    // below, which covers both the cut while recording and the cut in mode 1.
    window->SetRecording(1);
    Menu("menuitem_Cut");
    window->SetRecording(0);
    ASSERT_EQ(window->SwitchMode(1), 1);
    Menu("menuitem_Cut");
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(window->SwitchMode(0), 1);
    // Refresh contents: a file deleted outside leaves the album and the view, and the total follows.
    std::filesystem::remove(Host(b));
    Menu("menuitem_Refreshcontents");
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(view->GetItemCount(), 1);
    // The 16 in the call below is this buffer's capacity in characters; the panel shows the total
    // as text, so it is compared as text.
    char16_t total[16]{};
    PixObj t = FindSkinControl(panel->GetControl(), "view_totalamount");
    Pix0Inter(t, kPixGroupText, kTextGet, 16, reinterpret_cast<PixValue>(total));
    EXPECT_EQ(std::u16string(total), u"1");
}

// Three pictures and a clip are selected, so each print should give one PDF of three pages. The
// printer comes from an ini file whose paper sizes are in tenths of a millimetre: 2159 x 2794 is
// Letter.
TEST_F(AlbumCaptureMainWindow, TheSelectedPicturesArePrintedAPageEach) {
    KV_NEED(kv::testing::HaveTools("pdfinfo pdftoppm")) << "poppler-utils is not installed (scripts/deps.sh)";
    kv::testing::TempFolder spool("albumprint");
    const std::string out = spool / "out";
    ::setenv(
        "KV_PRINTERS",
        spool.write("printers.ini", "[Office]\nPaper=1,Letter,2159,2794\nDefault=1\nOutput=" + out + "\n")
            .c_str(),
        1);
    CMainWindow::SetPrintMessageForTest([](unsigned id) { Messages().push_back(id); });
    CCaptureAlbumPanel* panel = Panel();
    ASSERT_TRUE(panel && panel->GetManager());
    const std::u16string folder = window->GetMediaFolder();
    for (const char16_t* name : {u"a.jpg", u"b.jpg", u"c.jpg"}) {
        const std::u16string p = Picture(folder, name);
        panel->AddCapturedFile(p.c_str(), kCapturedPicture);
    }
    const std::u16string clip = folder + u"\\clip.mpg";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=blue:s=160x120:r=25:d=0.4 "
                           "-c:v mpeg1video -f mpeg '" +
                           Host(clip) + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    panel->AddCapturedFile(clip.c_str(), kCapturedClip);
    // The output folder may not exist before the first print, which counts as no files. The names
    // are sorted because directory order is unspecified.
    auto pdfs = [&] {
        std::vector<std::string> names;
        if (std::filesystem::is_directory(out))
            for (const auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    Menu("menuitem_SelectAll");
    panel->OnItemNotify(1, 0, 1);
    ASSERT_EQ(panel->GetSelection().size(), 4u);
    // From the menu, then from the panel's button: a page a picture, the clip left out.
    Menu("menuitem_Print");
    ASSERT_EQ(pdfs().size(), 1u);
    PixObj button = FindSkinControl(panel->GetControl(), "butn_Print");
    ASSERT_TRUE(button);
    platform::pixcore::Pix0FireEvent(button, kEventClicked, 0);
    auto printed = pdfs();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_TRUE(Messages().empty());
    for (const auto& pdf : printed) {
        std::string info = kv::testing::RunShell("pdfinfo '" + pdf + "'");
        // The text must match pdfinfo's own column spacing, blanks included.
        EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
        // Each page its picture fitted and centred: 16 x 12 on 4800 x 6120 printable dots from (150, 240).
        for (int page = 1; page <= 3; ++page) {
            std::string ppm = spool / ("p" + std::to_string(page));
            // With -singlefile the output is named by the prefix alone, without a page number, and
            // -gray makes it a .pgm, the name the script below opens.
            kv::testing::RunShell("pdftoppm -r 100 -gray -f " + std::to_string(page) + " -l " +
                                  std::to_string(page) + " -singlefile '" + pdf + "' '" + ppm + "'");
            // Prints the left, top, width and height of the area darker than 250, so the white
            // paper does not count as picture.
            std::string box = kv::testing::RunShell(
                "/usr/bin/python3 -c \"import numpy as n,sys;from PIL import "
                "Image;a=n.asarray(Image.open(sys.argv[1]))"
                "<250;y,x=n.nonzero(a);print(x.min(),y.min(),x.max()-x.min()+1,y.max()-y.min()+1)\" '" +
                ppm + ".pgm'");
            int x = 0, y = 0, w = 0, h = 0;
            ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4) << box;
            // At 100 pixels an inch, 6 dots make a pixel. The 16 x 12 picture fills the 4800 dots
            // of width and becomes 3600 high, with (6120 - 3600) / 2 = 1260 left above it. So x =
            // 150 / 6 = 25, y = (240 + 1260) / 6 = 250, and the size is 800 x 600; one pixel is
            // allowed for rounding.
            EXPECT_NEAR(x, 25, 1);
            EXPECT_NEAR(y, 250, 1);
            EXPECT_NEAR(w, 800, 1);
            EXPECT_NEAR(h, 600, 1);
        }
    }
    // Only the clip: text 1013, nothing printed; refused while recording.
    CThumbView* view = panel->GetActiveView();
    ASSERT_TRUE(view);
    // The clip's place in the view is not assumed: items are selected one by one until it is the
    // only one selected. If it is never found, the ASSERT after the loop stops the test.
    for (int i = 0; i < view->GetItemCount(); ++i) {
        view->SelectOnly(i);
        panel->OnItemNotify(1, 0, 1);
        const auto& items = panel->GetSelectedItems();
        if (items.size() == 1 && items[0] == clip) break;
    }
    ASSERT_EQ(panel->GetSelectedItems(), std::vector<std::u16string>{clip});
    Menu("menuitem_Print");
    EXPECT_EQ(Messages(), (std::vector<unsigned>{1013}));
    window->SetRecording(1);
    Messages().clear();
    Menu("menuitem_Print");
    Menu("menuitem_PrintSetup");
    window->SetRecording(0);
    EXPECT_TRUE(Messages().empty());
    // No printers: 1016 on Print and on Print setup.
    spool.write("printers.ini", "");
    Menu("menuitem_SelectAll");
    panel->OnItemNotify(1, 0, 1);
    // Emptied before the assignment below, which would otherwise construct the new window while
    // the old one still existed.
    window.reset();  // the settings the window kept go with it
    window = std::make_unique<CMainWindow>();
    // The context was given a plain pointer to the old window, so it has to be told about the new
    // one before Create runs.
    AppContext::SetMainWindow(window.get());
    ASSERT_EQ(window->Create(), 1);
    Messages().clear();
    window->OnPrintEvent(nullptr, kEventMenuChosen, 0);
    window->OnPrintSetup(nullptr, kEventMenuChosen, 0);
    EXPECT_EQ(Messages(), (std::vector<unsigned>{1016, 1016}));
    // Still the two files from the menu and the button: none of the refused prints wrote anything.
    EXPECT_EQ(pdfs().size(), 2u);
    CMainWindow::SetPrintMessageForTest(nullptr);
    ::unsetenv("KV_PRINTERS");
}

// Follows a choice made in the printer's own properties through the real print setup dialog to the
// page size of the next printed file.
TEST_F(AlbumCaptureMainWindow, APrintSetupAndPropertiesChangeReachesTheNextPage) {
    KV_NEED(kv::testing::HaveTools("pdfinfo")) << "poppler-utils is not installed (scripts/deps.sh)";
    kv::testing::TempFolder spool("albumsetup");
    const std::string out = spool / "out";
    ::setenv("KV_PRINTERS",
             spool
                 .write("printers.ini",
                        "[Office]\nPaper=1,Letter,2159,2794\nPaper=5,Legal,2159,3556\nDefault=1\n"
                        "Output=" +
                            out + "\n")
                 .c_str(),
             1);
    // The driver's dialog answers Legal, landscape.
    platform::print::SetPropertiesPrompt(
        [](HWND, const char*, const platform::print::PrinterConfig&, platform::print::DEVMODEA& dm) {
            // Only the paper and the orientation are changed, and 1 is returned to accept them;
            // the page size checked at the end shows that they were kept.
            dm.dmPaperSize = platform::print::DMPAPER_LEGAL;
            dm.dmOrientation = platform::print::DMORIENT_LANDSCAPE;
            return 1;
        });
    CMainWindow::SetPrintSetupDialogRunner(RunPrintSetupDialog);
    int step = 0;
    // Runs when the dialog's loop is about to wait: the first call presses Properties, the next
    // Done, which ends the dialog. While no dialog window exists it returns false and does
    // nothing.
    platform::user::setIdleHook([&] {
        CPrintSetupDialog* d = CPrintSetupDialog::Current();
        if (!d || !d->GetHwnd()) return false;
        PixObj name = FindSkinControl(d->GetRoot(), step == 0 ? "butn_Properties" : "butn_Done");
        // Counted before the event is fired, so a call of this hook from within the handler would
        // not press Properties a second time.
        ++step;
        platform::pixcore::Pix0FireEvent(name, kEventClicked, 0);
        return true;
    });
    Menu("menuitem_PrintSetup");
    // The hook refers to step by reference, so it must be gone before that variable is.
    platform::user::setIdleHook(nullptr);
    // One press of each button; a dialog still open after Done would have pushed the count past 2.
    EXPECT_EQ(step, 2);
    CCaptureAlbumPanel* panel = Panel();
    const std::u16string p = Picture(window->GetMediaFolder(), u"page.jpg");
    panel->AddCapturedFile(p.c_str(), kCapturedPicture);
    Menu("menuitem_SelectAll");
    panel->OnItemNotify(1, 0, 1);
    Menu("menuitem_Print");
    std::vector<std::string> printed;
    if (std::filesystem::is_directory(out))
        for (const auto& e : std::filesystem::directory_iterator(out)) printed.push_back(e.path().string());
    ASSERT_EQ(printed.size(), 1u);
    std::string info = kv::testing::RunShell("pdfinfo '" + printed[0] + "'");
    // Legal is 8.5 x 14 inches, which at 72 points an inch is 612 x 1008; landscape swaps the two.
    // A page still set to Letter would be 612 x 792.
    EXPECT_NE(info.find("Page size:       1008 x 612 pts"), std::string::npos) << info;  // Legal, landscape
    // The runner and the prompt are set program-wide, not on this fixture, so they are taken out
    // again for the tests that follow.
    CMainWindow::SetPrintSetupDialogRunner(nullptr);
    platform::print::SetPropertiesPrompt(nullptr);
    ::unsetenv("KV_PRINTERS");
}

}  // namespace
}  // namespace hubvane::test
