// Contract of the automation script: parsing errors name the line; a script drives a dialog inside the
// program's own message loop (click, type, select, drag, wait, expect, snapshot, quit).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/trace.h"
#include "platform/user/dialog.h"
#include "platform/user/paint.h"
#include "testing/temp_folder.h"
#include "user_fixture.h"

namespace platform::user::test {

namespace {

// Writes short scripts to temporary files and runs them with startScript inside ordinary message
// loops. A loop ends when GetMessageW returns 0 for WM_QUIT, whose wParam is then the script's
// exit code: the number given to quit, or 1 after a failed command. The tests then compare that
// code, scriptError and the state the script left in the windows. One test looks at the parser
// alone, without running anything.
DialogItem control(WORD cls, const char16_t* cn, const char16_t* text, DWORD id, DWORD style, short x,
                   short y, short cx, short cy) {
    DialogItem it;
    if (cls)
        it.className.ordinal = cls;
    else
        it.className.text = cn;
    it.title.text = text;
    it.id = id;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    return it;
}

// Counted by the dialog procedure and therefore global; the test resets it before creating the
// dialog.
int timerTicks = 0;
INT_PTR CALLBACK_scripted(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) {
        // Gives the script's select command its entries; "Outdoor" is index 1.
        SendDlgItemMessageW(h, 5, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Indoor"));
        SendDlgItemMessageW(h, 5, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Outdoor"));
        SetTimer(h, 1, 100, nullptr);
        return TRUE;
    }
    if (m == WM_TIMER) ++timerTicks;
    // Turns a press of button 4 into text in control 6, which the script's expect command can
    // check.
    if (m == WM_COMMAND && LOWORD(w) == 4) SetDlgItemTextW(h, 6, u"clicked");
    return FALSE;
}

}  // namespace

TEST_F(UserTest, ScriptParsingNamesTheFaultyLine) {
    std::vector<ScriptCommand> cmds;
    std::string error;
    EXPECT_TRUE(
        parseScript("# a comment\n\nclick #1003\ntype \"Main/#1020\" \"a \\\"b\\\"\"\nquit\n", cmds, error));
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[1].args[0], "Main/#1020");
    EXPECT_EQ(cmds[1].args[1], "a \"b\"");
    EXPECT_EQ(cmds[1].line, 4);
    const std::pair<const char*, const char*> bad[] = {
        {"jump x\n", "line 1: unknown command"},    {"click\n", "line 1: wrong number"},
        {"\nclick a 1\n", "line 2: wrong number"},  {"type a \"open\n", "line 1: unterminated"},
        {"drag a 1 2 3\n", "line 1: wrong number"}, {"syscommand a\n", "line 1: wrong number"},
    };
    for (auto& [text, want] : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseScript(text, cmds, error));
        // rfind with position 0 returns 0 only if the message begins with the wanted text, so the
        // rest of the wording is free.
        EXPECT_EQ(error.rfind(want, 0), 0u) << error;
    }
}

TEST_F(UserTest, ScriptDrivesADialogInsideTheProgramsLoop) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
    t.cx = 160, t.cy = 80;
    t.title = u"Scripted";
    t.pointSize = 8;
    t.face = u"Verdana";
    // The script reaches these controls as # and the id, or by their text: "&Auto" is found as
    // "Auto", without the mnemonic mark.
    t.items = {
        control(0x80, nullptr, u"&Auto", 3, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 5, 50, 10),
        control(0x80, nullptr, u"Press", 4, BS_PUSHBUTTON | WS_TABSTOP, 60, 5, 40, 14),
        control(0x85, nullptr, u"", 5, CBS_DROPDOWNLIST | WS_TABSTOP, 5, 25, 70, 50),
        control(0x82, nullptr, u"", 6, SS_LEFT, 80, 25, 60, 10),
        control(0x81, nullptr, u"", 7, WS_BORDER | WS_TABSTOP, 5, 45, 70, 12),
        control(0, TRACKBAR_CLASS, u"", 8, 0, 80, 45, 70, 14),
    };
    timerTicks = 0;
    HWND dlg = createDialog(nullptr, t, nullptr, CALLBACK_scripted, 0);
    ASSERT_TRUE(dlg);
    auto dir = std::filesystem::temp_directory_path() / "kv_user_script";
    std::filesystem::create_directories(dir);
    std::string png = (dir / "scripted.png").string();
    // A picture left from an earlier run would satisfy the existence check at the end.
    std::filesystem::remove(png);
    std::string path = (dir / "run.txt").string();
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before startScript reads it. {BACK} is a key press within the typed text: "cam 1", one
    // character erased, then "2" gives "cam 2".
    std::ofstream(path) << "# drives the dialog\n"
                           "click Auto\n"
                           "click Scripted/Press\n"
                           "expect #6 clicked\n"
                           "select #5 Outdoor\n"
                           "type #7 \"cam 1{BACK}2\"\n"
                           "expect #7 \"cam 2\"\n"
                           "drag #8 5 7 200 7\n"
                           "wait 1000\n"
                           "snapshot Scripted " +
                               png +
                               "\n"
                               "quit 7\n";
    std::ostringstream log;
    ASSERT_TRUE(startScript(path, &log));
    MSG m;
    // IsDialogMessageW gets each message first, as in a program's own modeless dialog loop; only
    // what it leaves is translated and dispatched.
    while (GetMessageW(&m, nullptr, 0, 0))
        if (!IsDialogMessageW(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    EXPECT_EQ(m.wParam, 7u) << scriptError();
    EXPECT_TRUE(scriptFinished());
    EXPECT_EQ(scriptError(), "");
    EXPECT_EQ(IsDlgButtonChecked(dlg, 3), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(dlg, 5, CB_GETCURSEL, 0, 0), 1);
    // The drag to x = 200 takes the thumb to the end of the default range, 0 to 100.
    EXPECT_EQ(SendDlgItemMessageW(dlg, 8, TBM_GETPOS, 0, 0), 100);
    // The script waits 1000 ms against a timer of 100 ms; the other steps may add ticks, hence a
    // lower bound.
    EXPECT_GE(timerTicks, 10);
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_NE(log.str().find("snapshot Scripted"), std::string::npos);

    // A missing window stops the script with the line and a failing exit code.
    std::ofstream(path) << "click Nowhere\nquit\n";
    ASSERT_TRUE(startScript(path, nullptr));
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    // The failed click ends the script with code 1 before its quit line is reached.
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(scriptError(), "script line 1: click: no window \"Nowhere\"");
    DestroyWindow(dlg);
}

// The condition waits let other threads' work through: a file that appears later, the n-th trace line of
// a text (lines before the command count), and a limit that fails the script with the line.
TEST_F(UserTest, ScriptWaitsForFilesAndTraceLines) {
    const kv::testing::TempFolder folder("user-script-waits");
    const std::filesystem::path dir = folder.path();
    const std::string flag = (dir / "flag").string(), path = (dir / "run.txt").string();
    // The two waittrace lines are the same on purpose: the first is met by the first matching
    // trace line, and the second needs another one. The limits of 60000 matter only if something
    // fails.
    std::ofstream(path) << "waittrace \"frame shown\" 60000\n"
                           "waitfile " +
                               flag +
                               " 60000\n"
                               "waittrace \"frame shown\" 60000\n"
                               "quit 3\n";
    ASSERT_TRUE(startScript(path, nullptr));
    base::trace("camera: first frame shown");  // before the script's first step: it counts
    // Works from another thread in real time while the loop below runs: the file appears after
    // about 30 ms and the second trace line about 30 ms later. The path is captured by value, so
    // the thread has its own copy.
    std::thread worker([flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::ofstream(flag) << "x";
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        base::trace("camera: frame shown again");
    });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    // Joined before the checks, because destroying a joinable thread ends the program.
    worker.join();
    EXPECT_EQ(m.wParam, 3u) << scriptError();
    EXPECT_EQ(scriptError(), "");

    // Each script must stop at its first line. The negative limit is found only when the command
    // runs, since startScript still succeeds for it below.
    const std::pair<std::string, std::string> limits[] = {
        {"waitfile " + (dir / "never").string() + " 50\nquit\n",
         "script line 1: waitfile: no file " + (dir / "never").string() + " within the time limit"},
        {"waittrace \"never traced\" 50\nquit\n",
         "script line 1: waittrace: no trace line with \"never traced\" within the time limit"},
        {"waitfile x -5\nquit\n", "script line 1: waitfile: bad time limit"},
    };
    for (auto& [script, want] : limits) {
        SCOPED_TRACE(script);
        std::ofstream(path) << script;
        ASSERT_TRUE(startScript(path, nullptr));
        while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
        EXPECT_EQ(m.wParam, 1u);
        EXPECT_EQ(scriptError(), want);
    }
}

// The window menu's commands by name and a key with Alt held reach the window as the system's own: a
// system command, and Alt+F4 as a system key that default processing turns into the system Close.
TEST_F(UserTest, ScriptSendsSystemCommandsAndAltKeys) {
    HWND w = CreateWindowExW(0, recordingClass(), u"Recorder", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                             100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    // Activation and focus direct the script's Alt+F4 to this window.
    SetActiveWindow(w);
    SetFocus(w);
    const kv::testing::TempFolder folder("user-script-syscommand");
    const std::string path = (std::filesystem::path(folder.path()) / "run.txt").string();
    std::ofstream(path) << "syscommand Recorder MINIMIZE\nkey ALT+F4\nquit 4\n";
    ASSERT_TRUE(startScript(path, nullptr));
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    EXPECT_EQ(m.wParam, 4u) << scriptError();
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (const Logged& e : log())
        if (e.hwnd == w && (e.msg == WM_SYSCOMMAND || e.msg == WM_SYSKEYDOWN || e.msg == WM_SYSKEYUP)) {
            // The system uses the low four bits of a system command for itself, so they are masked
            // off before the comparison.
            seen.emplace_back(e.msg, e.msg == WM_SYSCOMMAND ? e.wParam & 0xFFF0 : e.wParam);
            if (e.msg != WM_SYSCOMMAND) {
                // Bit 29 of lParam says that Alt was held while the key was pressed.
                EXPECT_TRUE(e.lParam & (LPARAM{1} << 29));
            }
        }
    // The filter would also collect WM_SYSKEYUP, but none is expected: SC_CLOSE follows from F4
    // going down, and the window is gone before the key comes up.
    const std::vector<std::pair<UINT, WPARAM>> want = {
        {WM_SYSCOMMAND, SC_MINIMIZE}, {WM_SYSKEYDOWN, VK_F4}, {WM_SYSCOMMAND, SC_CLOSE}};
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(IsWindow(w));  // the Close of default processing

    // The window was destroyed by the first script, so its title now matches nothing.
    std::ofstream(path) << "syscommand Recorder RESTORE\nquit\n";
    ASSERT_TRUE(startScript(path, nullptr));
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    EXPECT_EQ(scriptError(), "script line 1: syscommand: no window \"Recorder\"");
    // Both the window and the command are wrong here, and the error must name the command, so the
    // command name is checked before the window is looked up.
    std::ofstream(path) << "syscommand Nowhere SHUTDOWN\nquit\n";
    ASSERT_TRUE(startScript(path, nullptr));
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    EXPECT_EQ(scriptError(), "script line 1: syscommand: unknown command \"SHUTDOWN\"");
}

}  // namespace platform::user::test
