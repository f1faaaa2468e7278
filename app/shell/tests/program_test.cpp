// The program itself, started as a process: a headless start with a script, the DirectX refusal, a
// second start while one runs, and the main window on an X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/program/app_context.h"
#include "app/shell/util/instance_mutex.h"
#include "app/shell/windows/window_shape.h"
#include "platform/gdi/gdi.h"
#include "platform/user/automation.h"
#include "platform/user/foreign_windows.h"
#include "platform/user/messages.h"
#include "platform/user/tests/xvfb.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"
#include "testing/tools.h"

namespace fs = std::filesystem;

// x_windows.cpp: a mapped top-level window of that name and size on the X server.
// A viewable top-level window of that title and size (any size for 0 x 0).
bool xWindowShown(const std::string& display, const std::string& name, int width, int height);
// Each entry is x, y, width and height in that order, as the shape test reads them. The list is
// empty as long as no such shaped window is found.
std::vector<std::array<int, 4>> xWindowShape(const std::string& display, const std::string& name);
// Gives rectangles in the same order, which can be passed on to xRootPixels as they are.
std::vector<std::array<int, 4>> xUntitledWindows(const std::string& display, int width, int height);
// One value for each pixel of the rectangle, so the size is width times height.
std::vector<unsigned> xRootPixels(const std::string& display, int x, int y, int width, int height);

namespace {

// A private home, state and object folders for the program's runs; removed at the end.
class ProgramRun {
  public:
    ProgramRun() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kv-hubvane-run-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        for (const char* d : {"home", "config", "data", "state", "temp", "global", "session"})
            fs::create_directories(root_ + "/" + d);
        env_["HOME"] = root_ + "/home";
        env_["XDG_CONFIG_HOME"] = root_ + "/config";
        env_["XDG_DATA_HOME"] = root_ + "/data";
        env_["KV_STATE_DIR"] = root_ + "/state";
        env_["KV_TEMP_DIR"] = root_ + "/temp";
        // The object folders are private to this ProgramRun. Two programs started from the same
        // object share them and can see each other's lock, while those of another ProgramRun
        // cannot.
        env_["KV_GLOBAL_OBJECTS_DIR"] = root_ + "/global";
        env_["KV_SESSION_OBJECTS_DIR"] = root_ + "/session";
        // Empty stands for no display: start() removes the variable from the child's environment
        // unless setDisplay gave it a value.
        env_["DISPLAY"] = "";
        // The default media folder stored, so that the start does not ask for one.
        write("config/kovrid/Lumora/Orvane Hubvane/1.0/OHubvane.ini",
              "[General]\nMedia Folder=C:\\Hubvane Album\n");
    }
    ~ProgramRun() {
        for (pid_t p : running_) stop(p);
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed
        // neither ends the test process nor fails the test.
        fs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    // Takes effect for programs started after this call, since start() copies the environment at
    // that moment.
    void setDisplay(const std::string& display) { env_["DISPLAY"] = display; }
    void write(const std::string& rel, const std::string& text) const {
        fs::create_directories(fs::path(path(rel)).parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a program started next reads it. An existing file is replaced.
        std::ofstream(path(rel)) << text;
    }

    // The environment of the runs, in this process too.
    void adopt() const {
        for (const auto& [k, v] : env_)
            if (!v.empty()) ::setenv(k.c_str(), v.c_str(), 1);
    }

    // Starts the program with a script; stderr goes to `errFile`.
    pid_t start(const std::string& script, bool headless, const std::string& errFile,
                const std::string& program = KV_HUBVANE) {
        // Named after the error file, so two programs of one run need different error files, as
        // with a.err and b.err. Otherwise the second start would overwrite the first one's script.
        write(errFile + ".script", script);
        std::vector<std::string> args = {program, "--script", path(errFile + ".script")};
        if (headless) args.push_back("--headless");
        std::vector<char*> argv;
        // argv points into the strings of args, so args must be complete before this loop: a later
        // push_back could move them.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::map<std::string, std::string> env;
        // The inherited variables go in first and those of the run replace them. The map keeps one
        // entry per name. A variable set with setenv just before start(), such as KV_PRINTERS,
        // reaches the child this way.
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
            size_t eq = s.find('=');
            if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
        }
        for (auto& [k, v] : env_) env[k] = v;
        // Removes the variable altogether, so the child sees no DISPLAY and not an empty one.
        if (env["DISPLAY"].empty()) env.erase("DISPLAY");
        std::vector<std::string> envs;
        for (auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Descriptor 2 is opened in the child with truncation, so an error file from an earlier
        // start is emptied and a silent program leaves an empty file.
        posix_spawn_file_actions_addopen(&fa, 2, path(errFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        // 0 reports a failed start. No child has that id, which is why the tests assert a value
        // above 0.
        if (rc != 0) return 0;
        running_.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when it did not end within the hang guard.
    int wait(pid_t pid, int seconds = 120) {
        // Twenty polls of 50 ms make a second, so the default of 120 seconds is 2400 polls.
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Once reaped, the id may be given to another process, so it must leave the list
                // of those to be signalled.
                std::erase(running_, pid);
                // A program ended by a signal gives 128 plus the signal's number, as a shell does:
                // SIGTERM, 15, gives 143. A crash can therefore not pass for exit code 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The program still runs and stays in running_.
        return -1;
    }
    // Blocks until the child has gone, and drops its exit status. It is meant for programs whose
    // script is still in its long wait.
    void stop(pid_t pid) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::erase(running_, pid);
    }
    // Waits (hang guard only) until the file exists and is no longer empty.
    bool waitForFile(const std::string& rel, pid_t pid) {
        for (int i = 0; i < 120 * 20; ++i) {
            std::error_code ec;
            if (fs::exists(path(rel), ec) && fs::file_size(path(rel), ec) > 0) return true;
            int status = 0;
            // Notices a program that ended without the file, so a failed start is reported at once
            // and not after two minutes. The child is reaped here and its exit code is not kept.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A file that cannot be opened reads as an empty string.
    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string root_;
    std::map<std::string, std::string> env_;
    // Children that were started and not yet reaped by wait, stop or waitForFile.
    std::vector<pid_t> running_;
};

// Width and height from a PNG's header.
bool pngSize(const std::string& file, uint32_t& w, uint32_t& h) {
    std::ifstream in(file, std::ios::binary);
    unsigned char b[24];
    // 24 bytes cover the 8-byte signature, the first chunk's length and type, and its two 4-byte
    // sizes. A shorter file fails the read.
    if (!in.read(reinterpret_cast<char*>(b), 24) || std::memcmp(b + 1, "PNG", 3) != 0) return false;
    // The sizes are stored with the highest byte first: 00 00 02 D0 is 2 * 256 + 208 = 720.
    w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
    h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    return true;
}

// The alpha channel of a PNG, row by row; empty when it cannot be read.
std::vector<uint8_t> pngAlpha(const std::string& file, uint32_t& w, uint32_t& h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified interface needs the version set and the rest zeroed before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    // Asks for four bytes a pixel whatever the file holds. It must be set before PNG_IMAGE_SIZE,
    // which computes the buffer's size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    // Set only after a successful read, so a caller that starts with zeros sees the failure in its
    // size checks too.
    w = image.width;
    h = image.height;
    std::vector<uint8_t> alpha;
    // Alpha is the fourth byte of each pixel, hence offsets 3, 7, 11 and so on.
    for (size_t i = 3; i < rgba.size(); i += 4) alpha.push_back(rgba[i]);
    return alpha;
}

// What the main window's shape must be: a 720 x 540 window of this process cut with the resource
// library's main-window corner masks, one flag a pixel.
std::vector<bool> expectedMainShape() {
    using namespace platform::user;
    HMODULE res = platform::win32::LoadLibraryW(u"OHubvaneRes.dll");
    // The corner masks are looked up in the resource module, so it has to be set before the region
    // is made.
    hubvane::AppContext::SetResourceModule(res);
    HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 720, 540, nullptr, nullptr, nullptr, nullptr);
    hubvane::SetWindowCornerRegion(w, 104, 103, 107, 108);
    // GetWindowRgn copies into a region that already exists, so an empty one is made first.
    HRGN r = platform::gdi::CreateRectRgn(0, 0, 0, 0);
    std::vector<bool> in(720 * 540, false);
    // Without a window region every flag stays false, and the caller's check of the middle pixel
    // then fails.
    if (GetWindowRgn(w, r) != platform::gdi::ERROR)
        for (int y = 0; y < 540; ++y)
            for (int x = 0; x < 720; ++x)
                in[static_cast<size_t>(y) * 720 + x] = platform::gdi::PtInRegion(r, x, y);
    platform::gdi::DeleteObject(r);
    DestroyWindow(w);
    // Cleared before the library is freed, so the context does not keep a handle to an unloaded
    // module.
    hubvane::AppContext::SetResourceModule(nullptr);
    platform::win32::FreeLibrary(res);
    return in;
}

}  // namespace

TEST(HubvaneProgram, HeadlessSnapshotShowsTheShapedCorners) {
    std::vector<bool> shape = expectedMainShape();
    ASSERT_FALSE(shape[0]);  // the masks cut the corner pixels
    // Row 270, column 360 is the middle of the window. This guards against an expected shape that
    // is empty.
    ASSERT_TRUE(shape[270 * 720 + 360]);
    ProgramRun run;
    pid_t pid = run.start("snapshot \"Orvane Hubvane\" " + run.path("main.png") + "\nquit\n", true, "a.err");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run.waitForFile("main.png", pid)) << run.read("a.err");
    EXPECT_EQ(run.wait(pid), 0) << run.read("a.err");
    uint32_t w = 0, h = 0;
    // The sizes are asserted before the loop, since the index into shape is valid only for 720 x
    // 540 pixels.
    std::vector<uint8_t> alpha = pngAlpha(run.path("main.png"), w, h);
    ASSERT_EQ(w, 720u);
    ASSERT_EQ(h, 540u);
    int transparent = 0, wrong = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
        transparent += alpha[i] == 0;
        // A pixel is wrong if it is opaque outside the shape or not opaque inside it. The second
        // part catches half-transparent pixels outside: an alpha of 128 there would pass the first
        // comparison.
        wrong += (alpha[i] == 0xFF) != shape[i] || (alpha[i] != 0 && alpha[i] != 0xFF);
    }
    EXPECT_EQ(wrong, 0);
    // Asks for more than 40 transparent pixels in total; the four checks below then look at each
    // corner by itself.
    EXPECT_GT(transparent, 4 * 10);  // every corner has transparent pixels
    EXPECT_EQ(alpha[0], 0);
    EXPECT_EQ(alpha[719], 0);
    EXPECT_EQ(alpha[539 * 720], 0);
    // 539 * 720 + 719 = 388799 is the last pixel, at the bottom right.
    EXPECT_EQ(alpha[539 * 720 + 719], 0);
}

TEST(HubvaneProgram, XServerWindowShapeEqualsTheRegion) {
    std::vector<bool> shape = expectedMainShape();
    // Declared before the run, so it is destroyed after it: the programs are ended while their X
    // server still exists, even when an assertion leaves the test early.
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    ProgramRun run;
    run.setDisplay(server.display());
    // The long wait keeps the program and its window alive while the server is examined. run.stop
    // ends it, so the quit line is normally not reached.
    pid_t pid = run.start("snapshot \"Orvane Hubvane\" " + run.path("a.png") + "\nwait 120000\nquit\n", false,
                          "a.err");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run.waitForFile("a.png", pid)) << run.read("a.err");
    std::vector<std::array<int, 4>> rects;
    // Hang guard only: the window appears on the server some time after the snapshot.
    for (int attempt = 0; attempt < 200 && rects.empty(); ++attempt) {
        rects = xWindowShape(server.display(), "Orvane Hubvane");
        if (rects.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(rects.empty()) << "no shaped window on the server";
    std::vector<bool> seen(720 * 540, false);
    int outside = 0;
    for (const auto& r : rects)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x) {
                // Keeps the index into seen within bounds; a rectangle that reaches past the
                // window is counted as an error instead.
                if (x < 0 || y < 0 || x >= 720 || y >= 540)
                    ++outside;
                else
                    seen[static_cast<size_t>(y) * 720 + x] = true;
            }
    EXPECT_EQ(outside, 0);
    // The rectangles are compared as a set of pixels, so it does not matter how the server divides
    // the shape or in what order it lists the parts.
    EXPECT_TRUE(seen == shape);
    run.stop(pid);
}

TEST(HubvaneProgram, HeadlessStartSnapshotAndQuit) {
    ProgramRun run;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = run.start("snapshot \"Orvane Hubvane\" " + run.path("main.png") + "\nquit\n", true, "a.err");
    ASSERT_GT(pid, 0);
    bool painted = run.waitForFile("main.png", pid);
    // waitForFile polls every 50 ms, so the printed time can be late by about that much. It is
    // printed for information and not checked.
    auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(run.wait(pid), 0) << run.read("a.err");
    ASSERT_TRUE(painted) << run.read("a.err");
    std::printf(
        "start-up to the first painted main window: %lld ms (headless, sanitizers on)\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count()));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngSize(run.path("main.png"), w, h));
    EXPECT_EQ(w, 720u);
    EXPECT_EQ(h, 540u);
    // The per-user data folder and the platform's DirectX records exist afterwards.
    EXPECT_TRUE(fs::is_directory(run.path("config/kovrid/Lumora/Orvane Hubvane/1.0")));
    EXPECT_TRUE(fs::exists(run.path("state/files/c/Windows/system32/d3d9.dll.version")));
}

TEST(HubvaneProgram, OldDirectXShowsTheMessageAndExits) {
    ProgramRun run;
    // Has to exist before the start. The path is that of C:\Windows\system32 inside the run's
    // state folder, and version 4.7 is below the 8.0 that the message asks for.
    run.write("state/files/c/Windows/system32/ddraw.dll.version",
              "[Version]\nFileVersion=4.7.0.700\nProductVersion=4.7.0.700\n");
    pid_t pid = run.start("snapshot \"Orvane Hubvane\" " + run.path("main.png") + "\nquit\n", true, "a.err");
    ASSERT_GT(pid, 0);
    // The refusal also ends with exit code 0, so the message on stderr and the absent picture are
    // what tell it from a normal run.
    EXPECT_EQ(run.wait(pid), 0);
    std::string err = run.read("a.err");
    EXPECT_NE(err.find("message \"Orvane Hubvane\": This program needs DirectX 8.0"), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(run.path("main.png")));
}

TEST(HubvaneProgram, SecondStartEndsWhileTheFirstRuns) {
    ProgramRun run;
    // The first copy must still be running when the second one starts, hence the long wait after
    // its snapshot.
    pid_t first = run.start("snapshot \"Orvane Hubvane\" " + run.path("a.png") + "\nwait 120000\nquit\n",
                            true, "a.err");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(run.waitForFile("a.png", first)) << run.read("a.err");
    // Started from the same ProgramRun, so it looks for the lock in the same object folders as the
    // first copy.
    pid_t second = run.start("snapshot \"Orvane Hubvane\" " + run.path("b.png") + "\nquit\n", true, "b.err");
    ASSERT_GT(second, 0);
    EXPECT_EQ(run.wait(second), 0) << run.read("b.err");
    EXPECT_FALSE(fs::exists(run.path("b.png")));  // it never reached its message loop
    EXPECT_EQ(run.read("b.err"), "");             // and showed nothing
    run.stop(first);
}

TEST(HubvaneProgram, SecondStartBringsTheFirstCopyForward) {
    // This process plays the first copy: it holds the lock and shows a minimised main window.
    ProgramRun run;
    // Comes before the lock and the windows are made, so that this process uses the same object
    // folders as the program it starts later.
    run.adopt();
    namespace user = platform::user;
    user::shareTopLevelWindows();
    hubvane::CInstanceMutex lock(u"Orvane Hubvane");
    // 0 means that no other copy holds the lock, so this process now plays the running one.
    ASSERT_EQ(lock.Test(), 0);
    HWND first = user::CreateWindowExW(0, u"STATIC", u"Orvane Hubvane", user::WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                       200, nullptr, nullptr, nullptr, nullptr);
    user::ShowWindow(first, user::SW_MINIMIZE);
    HWND other =
        user::CreateWindowExW(0, u"STATIC", u"Something else", user::WS_OVERLAPPEDWINDOW | user::WS_VISIBLE,
                              0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // Another window is in front and the first one is minimised, so both the restoring and the
    // coming forward must be the work of the second copy.
    user::SetForegroundWindow(other);
    ASSERT_TRUE(user::IsIconic(first));

    pid_t second = run.start("snapshot \"Orvane Hubvane\" " + run.path("b.png") + "\nquit\n", true, "b.err");
    ASSERT_GT(second, 0);
    int code = -1;
    // Polls here and does not call run.wait, because that would block without handling messages
    // and the request to the window would stay unanswered.
    for (int i = 0; i < 120 * 20 && code < 0; ++i) {
        user::pumpUntilIdle();  // the request arrives as a message to the window's thread
        int status = 0;
        if (::waitpid(second, &status, WNOHANG) == second)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Handles a request that came in between the last pump and the end of the child.
    user::pumpUntilIdle();
    EXPECT_EQ(code, 0) << run.read("b.err");
    EXPECT_FALSE(user::IsIconic(first));
    EXPECT_EQ(user::GetForegroundWindow(), first);
    EXPECT_FALSE(fs::exists(run.path("b.png")));
    user::DestroyWindow(first);
    user::DestroyWindow(other);
    lock.Release();
}

TEST(HubvaneProgram, OtherBuildLetsASecondCopyStart) {
    // A running copy whose product version has 520 as its third field: no lock is taken.
    ProgramRun run;
    // The copy gets a folder of its own, because its version file, resources and UI files lie
    // beside the program.
    std::string dir = run.path("build520");
    fs::create_directories(dir + "/UI");
    fs::copy_file(KV_HUBVANE, dir + "/OrvaneHubvane");
    fs::permissions(dir + "/OrvaneHubvane", fs::perms::owner_all);
    // The shell's own UI files (the folders below UI, such as the transitions' masks, are not its).
    for (const auto& e : fs::directory_iterator(std::string(KV_HUBVANE_DATA) + "/UI"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir + "/UI/" + e.path().filename().string());
    fs::copy_file(std::string(KV_HUBVANE_DATA) + "/OHubvaneRes.res", dir + "/OHubvaneRes.res");
    run.write("build520/OrvaneHubvane.version",
              "[Version]\nFileVersion=1.0.520.3\nProductVersion=1.0.520.3\nTranslation=0409 04b0\n"
              "[040904b0]\nProductName=Orvane Hubvane\nProductVersion=1.0.520.3\n");
    pid_t first = run.start("snapshot \"Orvane Hubvane\" " + run.path("a.png") + "\nwait 120000\nquit\n",
                            true, "a.err", dir + "/OrvaneHubvane");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(run.waitForFile("a.png", first)) << run.read("a.err");
    // This is the usual build, in the same object folders as the first copy. It would end early if
    // it found a lock there, as in SecondStartEndsWhileTheFirstRuns.
    pid_t second = run.start("snapshot \"Orvane Hubvane\" " + run.path("b.png") + "\nquit\n", true, "b.err");
    ASSERT_GT(second, 0);
    EXPECT_EQ(run.wait(second), 0) << run.read("b.err");
    EXPECT_TRUE(fs::exists(run.path("b.png")));  // the second copy reached its own main window
    run.stop(first);
}

TEST(HubvaneProgram, MainWindowShowsOnTheXServer) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    ProgramRun run;
    run.setDisplay(server.display());
    pid_t pid = run.start("snapshot \"Orvane Hubvane\" " + run.path("a.png") + "\nwait 120000\nquit\n", false,
                          "a.err");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run.waitForFile("a.png", pid)) << run.read("a.err");
    bool shown = false;
    // Up to 200 tries of 50 ms, about ten seconds: the snapshot file may be there before the
    // window is visible on the server.
    for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
        shown = xWindowShown(server.display(), "Orvane Hubvane", 720, 540);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown);
    run.stop(pid);
}

TEST(HubvaneProgram, PrintAndPrintSetupByNameWithoutPicturesOrPrinters) {
    ProgramRun run;
    // An empty list takes the place of the machine's own printers, so the result does not depend
    // on where the test runs.
    run.write("printers.ini", "");
    ::setenv("KV_PRINTERS", run.path("printers.ini").c_str(), 1);
    // The opening quote is left unclosed on purpose: each use adds the control and the closing
    // quote, which gives "Orvane Hubvane/@butn_menu" for the first click.
    const std::string w = "\"Orvane Hubvane";
    // Each message must be closed with its OK button before the next menu click. The printing
    // message comes first, then the one for the printer setup.
    pid_t pid =
        run.start("click " + w + "/@butn_menu\"\nclick " + w + "/@menuitem_Print\"\n" + "expect " + w +
                      "/@text_Msg\" \"Only pictures can be printed. Please select at least one "
                      "picture.\"\nclick " +
                      w + "/@butn_OK\"\n" + "click " + w + "/@butn_menu\"\nclick " + w +
                      "/@menuitem_PrintSetup\"\n" + "expect " + w +
                      "/@text_Msg\" \"No printer is installed, or the printer settings "
                      "cannot be read.\"\nclick " +
                      w + "/@butn_OK\"\nquit\n",
                  true, "a.err");
    ::unsetenv("KV_PRINTERS");
    ASSERT_GT(pid, 0);
    // The expected texts are checked inside the program by the script, so the exit code is what
    // tells this test about them.
    EXPECT_EQ(run.wait(pid), 0) << run.read("a.err");
}

TEST(HubvaneProgram, PrintSetupAndPrinterPropertiesAreRealWindowsOnTheXServer) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    ProgramRun run;
    // The paper sizes are in tenths of a millimetre: A4, 210 x 297 mm, is 2100,2970.
    run.write("printers.ini", "[Office]\nPaper=1,Letter,2159,2794\nPaper=9,A4,2100,2970\nDefault=1\nOutput=" +
                                  run.path("out") + "\n");
    ::setenv("KV_PRINTERS", run.path("printers.ini").c_str(), 1);
    run.setDisplay(server.display());
    // The properties dialog's loop runs inside the setup dialog's, the script inside both.
    pid_t pid = run.start(
        "click \"Orvane Hubvane/@butn_menu\"\nclick \"Orvane Hubvane/@menuitem_PrintSetup\"\n"
        "snapshot \"Orvane Hubvane\" " +
            run.path("setup.png") +
            "\n"
            "click \"Orvane Hubvane/@butn_Properties\"\n"
            "snapshot \"Office Properties\" " +
            run.path("properties.png") + "\nwait 120000\nquit\n",
        false, "a.err");
    ::unsetenv("KV_PRINTERS");
    ASSERT_GT(pid, 0);
    // The script writes this picture last, so by now the setup dialog is open and the properties
    // dialog lies on top of it.
    ASSERT_TRUE(run.waitForFile("properties.png", pid)) << run.read("a.err");
    bool setup = false, properties = false;
    for (int attempt = 0; attempt < 200 && !(setup && properties); ++attempt) {
        // The setup dialog has the same title as the main window, so its size, 420 x 276 against
        // 720 x 540, tells them apart. The properties dialog has a title of its own and is
        // accepted in any size.
        setup = xWindowShown(server.display(), "Orvane Hubvane", 420, 276);
        properties = xWindowShown(server.display(), "Office Properties", 0, 0);
        if (!(setup && properties)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(setup);
    EXPECT_TRUE(properties);
    run.stop(pid);
}

TEST(HubvaneProgram, TheStartQuestionForAMediaFolderIsARealWindowOnTheXServer) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    ProgramRun run;
    // Replaces the settings written by the constructor. With the media folder empty, the program
    // asks for one at the start.
    run.write("config/kovrid/Lumora/Orvane Hubvane/1.0/OHubvane.ini", "[General]\nMedia Folder=\n");
    run.setDisplay(server.display());
    // The script runs inside the dialog's loop: the active window is the dialog.
    pid_t pid = run.start("snapshot \"Orvane Hubvane\" " + run.path("a.png") + "\nwait 120000\nquit\n", false,
                          "a.err");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run.waitForFile("a.png", pid)) << run.read("a.err");
    bool shown = false;
    for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
        // The title is shared with the main window, so the dialog is recognised by its 380 x 150
        // size.
        shown = xWindowShown(server.display(), "Orvane Hubvane", 380, 150);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown);
    run.stop(pid);
}

TEST(HubvaneProgram, TheSelectFolderDialogAndItsOpenedDropDownShowOnTheXServer) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    ProgramRun run;
    run.write("config/kovrid/Lumora/Orvane Hubvane/1.0/OHubvane.ini",
              "[General]\nMedia Folder=\nSystem Folder=C:\\Photos\\\n");
    // This is C:\Photos\2007 to the program. It has to exist before the start, because the
    // settings above name C:\Photos as the system folder.
    fs::create_directories(run.path("state/files/c/Photos/2007"));
    run.setDisplay(server.display());
    // Browse from the start question, then a click on the drop-down's button opens its list.
    pid_t pid = run.start(
        "click \"Orvane Hubvane/@butn_Browse\"\nclick \"Orvane Hubvane/#2001\" 228 10\n"
        "snapshot \"Orvane Hubvane\" " +
            run.path("a.png") + "\nwait 120000\nquit\n",
        false, "a.err");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run.waitForFile("a.png", pid)) << run.read("a.err");
    bool shown = false;
    std::vector<std::array<int, 4>> lists;
    // Goes on until the dialog and the list are both found in the same pass.
    for (int attempt = 0; attempt < 200 && (!shown || lists.empty()); ++attempt) {
        shown = xWindowShown(server.display(), "Orvane Hubvane", 360, 330);
        // The opened list is a top-level window without a title, so it is found by its width of
        // 236.
        lists = xUntitledWindows(server.display(), 236, 0);
        if (!shown || lists.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown);
    ASSERT_FALSE(lists.empty()) << "no opened drop-down list";
    // In the root window's picture the list shows its entries: more than one colour.
    const auto& l = lists.front();
    // Reads the list's area from the root window, so what is tested is what the screen shows
    // there.
    const std::vector<unsigned> pixels = xRootPixels(server.display(), l[0], l[1], l[2], l[3]);
    // A picture of another size would mean that part of the rectangle could not be read, and the
    // colour count would say little.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(l[2] * l[3]));
    std::set<unsigned> colours(pixels.begin(), pixels.end());
    // Needs at least three different pixel values; a blank list with a plain border would have
    // two.
    EXPECT_GT(colours.size(), 2u);
    run.stop(pid);
}

TEST(HubvaneProgram, TheCameraSettingsVideoDeviceAndAboutDialogsAreRealWindowsOnTheXServer) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    // Each size must differ from the 720 x 540 main window, since the title is the same and the
    // size is the only thing that identifies the dialog.
    struct Case {
        const char* item;
        int width, height;
    } cases[] = {
        {"menuitem_CaptureSet", 360, 230}, {"menuitem_Videodevice", 360, 200}, {"menuitem_About", 400, 260}};
    for (const auto& c : cases) {
        // A fresh program for each dialog, on the one shared server. The previous one is stopped
        // at the end of its round, so its window cannot be mistaken for the next.
        ProgramRun run;
        run.setDisplay(server.display());
        pid_t pid =
            run.start(std::string("click \"Orvane Hubvane/@butn_menu\"\nclick \"Orvane Hubvane/@") + c.item +
                          "\"\nsnapshot \"Orvane Hubvane\" " + run.path("a.png") + "\nwait 120000\nquit\n",
                      false, "a.err");
        ASSERT_GT(pid, 0);
        // The snapshot line follows the clicks in the script, so the file shows that the menu item
        // was reached and its dialog is up.
        ASSERT_TRUE(run.waitForFile("a.png", pid)) << run.read("a.err");
        bool shown = false;
        for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
            shown = xWindowShown(server.display(), "Orvane Hubvane", c.width, c.height);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(shown) << c.item;
        run.stop(pid);
    }
}

TEST(HubvaneProgram, TheMailDialogsAreRealWindowsOnTheXServer) {
    platform::user::test::Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    // The clicks lead from the main window to the dialog, and the size identifies it there. For
    // the monitor settings the expected height is 424 - 174 = 250.
    const struct {
        const char* what;
        std::string clicks;
        int width, height;
    } dialogs[] = {
        // Nothing selected: the attach-to-e-mail dialog opens all the same.
        {"attach to e-mail", "click \"Orvane Hubvane/@butn_Email\"\n", 420, 176},
        // Mailing off: the three mail panels hidden.
        {"monitor settings",
         "click \"Orvane Hubvane/@rado_Monitor\"\nclick \"Orvane Hubvane/@butn_MonitorSetting\"\n", 440,
         424 - 174},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.what);
        ProgramRun run;
        run.setDisplay(server.display());
        // The clicks end with a line break, so the snapshot command starts on its own line of the
        // script.
        pid_t pid =
            run.start(d.clicks + "snapshot \"Orvane Hubvane\" " + run.path("a.png") + "\nwait 120000\nquit\n",
                      false, "a.err");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(run.waitForFile("a.png", pid)) << run.read("a.err");
        bool shown = false;
        for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
            shown = xWindowShown(server.display(), "Orvane Hubvane", d.width, d.height);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(shown);
        run.stop(pid);
    }
}
