// The Windows Media stream helper and player layers: the exports without the libraries, and with
// scripted doubles of WMVCore, Quarnel and Drosset in a library folder of the test's own.
#include "medialib/wm_bindings.h"

#include <filesystem>

#include "medialib/kinetra_player.h"
#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/simple_player.h"
#include "medialib/tests/doubles/wm_double_script.h"
#include "medialib/tests/medialib_fixture.h"
#include "medialib/tests/wm_doubles.h"
#include "platform/base/utf16.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace medialib::test {
namespace {

class WmBindings : public MedialibTest {
  protected:
    void TearDown() override {
        UnbindWmPlayer();
        MedialibTest::TearDown();
        setWmvCore(false);
        libraryState().ModuleInstance = original_;
    }
    // Starts the library again with `folder` as its own and WMVCore present or not.
    void restart(HMODULE folder, bool wmvCore) {
        KtrUninitialize();
        UnbindWmPlayer();
        setWmvCore(wmvCore);
        ASSERT_NE(folder, nullptr);
        libraryState().ModuleInstance = folder;
        ASSERT_EQ(KtrInitialize(nullptr), 1);
    }
    HMODULE original_ = libraryState().ModuleInstance;
};

TEST_F(WmBindings, WithoutTheLibrariesEveryExportAnswersAsBefore) {
    restart(wmLibraryFolder("none", {}), false);
    EXPECT_EQ(WmStreamBound(), 0);
    const char16_t* wmv = u"C:\\clip.wmv";
    EXPECT_EQ(KtrWMFSeekable(wmv), 0);
    EXPECT_EQ(KtrIsSoundVBR(u"C:\\song.wma"), 0);
    EXPECT_EQ(KtrIsWMF(wmv), 0);
    EXPECT_EQ(KtrOpenWMFFile(wmv), 0);
    EXPECT_EQ(KtrCloseWMFFile(), 0);
    EXPECT_EQ(KtrWMFFrame(0), nullptr);
    EXPECT_EQ(KtrWMFPaintEx(reinterpret_cast<HDC>(1)), 0);
    DWORD info = 7;
    KtrGetWMFInfo(&info);
    EXPECT_EQ(info, 7u);
    EXPECT_EQ(WmPlayerOpen(wmv), 0);
    EXPECT_EQ(WmPlayerSeek(0), 0);
}

TEST_F(WmBindings, WithoutQuarnelTheLibraryStartsAndNothingIsSeekable) {
    restart(wmLibraryFolder("drosset-only", {.drosset = true}), true);
    EXPECT_EQ(WmStreamBound(), 0);
    EXPECT_EQ(KtrWMFSeekable(u"C:\\clip.wmv"), 0);
    // Quarnel beside the library but no Windows Media runtime: not bound either.
    restart(wmLibraryFolder("no-runtime", {.quarnel = true}), false);
    EXPECT_EQ(WmStreamBound(), 0);
    EXPECT_EQ(KtrWMFSeekable(u"C:\\clip.wmv"), 0);
}

TEST_F(WmBindings, StreamHelperAnswersThroughItsGuards) {
    restart(wmLibraryFolder("all", {true, true, true}), true);
    ASSERT_EQ(WmStreamBound(), 1);
    QuarnelScript* q = wmScript<QuarnelScript>(u"Quarnel.dll", "QuarnelDoubleScript");
    ASSERT_NE(q, nullptr);
    struct Case {
        const char16_t* path;
        int seekable, vbr;
        int seekableAnswer, vbrAnswer;
    };
    const Case cases[] = {
        {u"C:\\clip.wmv", 1, 1, 1, 1},
        {u"C:\\clip.ASF", 0, 1, 0, 1},
        {u"C:\\song.wma", 1, 0, 1, 0},
        {u"C:\\clip.mpg", 1, 1, 0, 0},  // not a Windows Media file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.path));
        q->seekable = c.seekable;
        q->vbr = c.vbr;
        EXPECT_EQ(KtrWMFSeekable(c.path), c.seekableAnswer);
        EXPECT_EQ(KtrIsSoundVBR(c.path), c.vbrAnswer);
    }
    EXPECT_EQ(KtrWMFSeekable(u""), 0);
    EXPECT_EQ(KtrWMFSeekable(std::u16string(257, u'a').c_str()), 0);
    // A fault inside the library is answered 0.
    q->seekable = q->vbr = 1;
    q->fault = true;
    EXPECT_EQ(KtrWMFSeekable(u"C:\\clip.wmv"), 0);
    EXPECT_EQ(KtrIsSoundVBR(u"C:\\clip.wmv"), 0);
    EXPECT_EQ(WmStreamInit(1, 2, 3, 4, 5, 6), 0);
    q->fault = false;
    EXPECT_EQ(WmStreamInit(1, 2, 3, 4, 5, 6), 1);
    EXPECT_EQ(WmStreamSetState(1, 2), 1);
    // The library's end frees the helper.
    KtrUninitialize();
    EXPECT_EQ(WmStreamBound(), 0);
    ASSERT_EQ(KtrInitialize(nullptr), 1);
}

TEST_F(WmBindings, PlayerSeeksKeepTheRunningRateAndThePause) {
    restart(wmLibraryFolder("all", {true, true, true}), true);
    const char16_t* wmv = u"C:\\clip.wmv";
    EXPECT_EQ(KtrIsWMF(wmv), 1);  // binds on demand
    DrossetScript* d = wmScript<DrossetScript>(u"Drosset.dll", "DrossetDoubleScript");
    ASSERT_NE(d, nullptr);
    *d = DrossetScript{};
    d->isWmFile = 0;
    EXPECT_EQ(KtrIsWMF(wmv), 0);
    EXPECT_EQ(KtrIsWMF(u""), 0);
    // Fast playback is off (no Windows Media Player 9 here): the export opens nothing.
    EXPECT_EQ(KtrOpenWMFFile(wmv), 0);
    ASSERT_EQ(WmPlayerOpen(wmv), 1);
    EXPECT_EQ(WmPlayerLastRate(), 1.0);
    // Running: a seek runs again at the rate of the last run.
    ASSERT_EQ(WmPlayerRun(2.0, 0), 1);
    ASSERT_EQ(WmPlayerSeek(5000), 1);
    EXPECT_EQ(d->lastSeek, 5000);
    EXPECT_EQ(d->runs, 2);
    EXPECT_EQ(d->lastRate, 2.0);
    EXPECT_EQ(d->lastRunValue, -1);
    EXPECT_EQ(d->state, kWmPlayerRunning);
    // Paused: it stays paused.
    ASSERT_EQ(WmPlayerPause(), 1);
    const int runs = d->runs, pauses = d->pauses;
    ASSERT_EQ(WmPlayerSeek(1000), 1);
    EXPECT_EQ(d->runs, runs);
    EXPECT_EQ(d->pauses, pauses + 1);
    EXPECT_EQ(d->state, kWmPlayerPaused);
    EXPECT_EQ(WmPlayerSeek(-1), 0);
    // A close resets the rate: a newly opened running file is run again at 1.0.
    ASSERT_EQ(KtrCloseWMFFile(), 1);
    EXPECT_EQ(d->closes, 1);
    EXPECT_EQ(d->lastSeek, 0);
    EXPECT_EQ(WmPlayerLastRate(), 1.0);
    EXPECT_EQ(KtrCloseWMFFile(), 0);  // nothing open
    ASSERT_EQ(WmPlayerOpen(wmv), 1);
    d->state = kWmPlayerRunning;
    ASSERT_EQ(WmPlayerSeek(300), 1);
    EXPECT_EQ(d->lastRate, 1.0);
    // Paint, properties, frames, volume and range go to the open player.
    const HDC dc = reinterpret_cast<HDC>(0x1234);
    EXPECT_EQ(KtrWMFPaintEx(dc), 1);
    EXPECT_EQ(d->lastDc, dc);
    EXPECT_EQ(KtrWMFPaintEx(nullptr), 0);
    DWORD info[16] = {};
    KtrGetWMFInfo(info);
    EXPECT_EQ(info[0], 0xD055E7u);
    void* frame = nullptr;
    EXPECT_EQ(WmPlayerGetFrameData(&frame, 1234), 0);
    EXPECT_NE(frame, nullptr);
    EXPECT_EQ(KtrWMFFrame(1234), nullptr);  // fast playback off
    EXPECT_EQ(WmPlayerSetVolume(-1, 0), 0);
    EXPECT_EQ(WmPlayerSetVolume(50, 0), 1);
    EXPECT_EQ(WmPlayerSetRange(0, -5), 0);
    EXPECT_EQ(WmPlayerSetRange(0, 500), 1);
    // Faults inside the player are answered 0.
    d->fault = true;
    EXPECT_EQ(KtrIsWMF(wmv), 0);
    EXPECT_EQ(KtrWMFPaintEx(dc), 0);
    EXPECT_EQ(WmPlayerSeek(10), 0);
    d->fault = false;
    EXPECT_EQ(WmPlayerClose(), 1);
}

TEST_F(WmBindings, TheGraphPlayerPlaysAWmvThroughTheWindowsMediaPlayer) {
    restart(wmLibraryFolder("all", {true, true, true}), true);
    // Windows Media Player 9 (the runtime's version record) turns fast Windows Media playback on.
    // (the bare name is found in the current folder, its profile read from the Windows folder).
    const std::string record = "[Version]\nFileVersion=9.0.0.0\n";
    sandbox_.write(sandbox_.c("wmvcore.dll.version"), record);
    std::filesystem::create_directories(sandbox_.c("Windows"));
    sandbox_.write(sandbox_.c("Windows/wmvcore.dll.version"), record);
    sandbox_.write(sandbox_.c("clip.wmv"), "read by the player double only");
    WCHAR before[260] = {};
    platform::win32::GetCurrentDirectoryW(260, before);
    ASSERT_TRUE(platform::win32::SetCurrentDirectoryW(u"C:\\"));
    ASSERT_EQ(KtrSetWMFFastFB(1), 1);
    ASSERT_EQ(KtrIsWMF(u"C:\\clip.wmv"), 1);  // binds: the script is reached through the same module
    DrossetScript* d = wmScript<DrossetScript>(u"Drosset.dll", "DrossetDoubleScript");
    ASSERT_NE(d, nullptr);
    *d = DrossetScript{};
    d->paintColour = RGB(10, 200, 30);
    namespace user = platform::user;
    static ATOM atom = [] {
        user::WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = user::DefWindowProcW;
        wc.lpszClassName = u"WmPlayerParent";
        return user::RegisterClassExW(&wc);
    }();
    (void)atom;
    HWND parent = user::CreateWindowExW(0, u"WmPlayerParent", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0,
                                        160, 120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const PlayerHandle h =
        KtrSimplePlayStart(u"C:\\clip.wmv", parent, platform::win32::GetModuleHandleW(nullptr));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(d->opens, 1);
    CSimplePlayer* p = PlayerOfHandle(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetLength(), 4000);
    EXPECT_EQ(p->GetFrameCount(), 100);
    EXPECT_EQ(KtrGetState(h), kPlayerStopped);
    ASSERT_EQ(KtrPlayPlay(h), 1);
    EXPECT_EQ(d->lastRate, 1.0);
    EXPECT_EQ(d->lastRunValue, -1);
    EXPECT_EQ(KtrGetState(h), kPlayerPlaying);
    // Speeds: clamped to 10, those just below 1 become 1; a seek runs again at the last.
    EXPECT_EQ(p->SetSpeed(0.5), 1);
    EXPECT_EQ(d->lastRate, 1.0);
    EXPECT_EQ(p->SetSpeed(20.0), 1);
    EXPECT_EQ(d->lastRate, 10.0);
    ASSERT_EQ(KtrLocate(h, 1000), 1);
    EXPECT_EQ(d->lastSeek, 1000);
    EXPECT_EQ(d->lastRate, 10.0);
    ASSERT_EQ(KtrPlayPause(h), 1);
    EXPECT_EQ(KtrGetState(h), kPlayerPaused);
    // The player window shows the picture the Windows Media player paints.
    user::InvalidateRect(p->playerWindow(), nullptr, TRUE);
    user::MSG m;
    while (user::PeekMessageW(&m, nullptr, 0, 0, user::PM_REMOVE)) user::DispatchMessageW(&m);
    EXPECT_GE(d->paints, 1);
    const platform::gdi::Surface* shown = user::windowSurface(parent);
    ASSERT_NE(shown, nullptr);
    const uint32_t px = shown->pixel(80, 60);
    EXPECT_EQ(RGB(px >> 16 & 255, px >> 8 & 255, px & 255), RGB(10, 200, 30));
    // Closing the player closes the file and unbinds the Windows Media player.
    EXPECT_EQ(d->closes, 0);
    EXPECT_EQ(KtrPlayClose(h), 1);
    user::DestroyWindow(parent);
    EXPECT_EQ(WmPlayerIsOpen(), 0);
    EXPECT_EQ(platform::win32::GetModuleHandleW(u"Drosset.dll"), nullptr);
    KtrSetWMFFastFB(0);
    platform::win32::SetCurrentDirectoryW(before);
}

}  // namespace
}  // namespace medialib::test
