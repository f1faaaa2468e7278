// The Windows Media stream helper and player layers: the exports without the libraries, and with
// scripted doubles of WMVCore, Quarnel and Drosset in a library folder of the test's own.
#include "medialib/wm_bindings.h"

#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/tests/doubles/wm_double_script.h"
#include "medialib/tests/medialib_fixture.h"
#include "medialib/tests/wm_doubles.h"
#include "platform/base/utf16.h"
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
    DWORD info = 0;
    KtrGetWMFInfo(&info);
    EXPECT_EQ(info, 0xD055E7u);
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

}  // namespace
}  // namespace medialib::test
