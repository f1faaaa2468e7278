// CWmfVideoSource and the reader's WMA stream over a scripted Velbrix2: the capability test, timing,
// seeking, sound extraction, the aspect, pictures through Spectrel, the factory's hook and the WMA exports.
#include "medialib/wmf_video_source.h"

#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/surface_helpers.h"
#include "medialib/tests/doubles/wm_double_script.h"
#include "medialib/tests/medialib_fixture.h"
#include "medialib/tests/wm_doubles.h"
#include "platform/win32/memory.h"

namespace medialib::test {
namespace {

// Runs CWmfVideoSource and the WMA exports against a scripted reader, so no real media is decoded.
// Each test sets fields of script_ before it opens a source, then checks both what the source
// answers and what the double recorded being asked. SetUp drops old bindings, points the library
// at a folder holding the double and binds again, in that order. TearDown unbinds before it
// restores the module the library had.
class WmfSource : public MedialibTest {
  protected:
    void SetUp() override {
        MedialibTest::SetUp();
        original_ = libraryState().ModuleInstance;
        KtrUninitialize();
        // BindVelbrixSource returns at once when a module is already held, so a binding left by an
        // earlier test would keep the new folder from being used.
        UnbindVelbrixSource();
        WmaUnbind();
        // The runtime's double must be in place before the bind, because BindVelbrixSource gives
        // up when HasWmSyncReader says no.
        setWmvCore(true);
        libraryState().ModuleInstance = wmLibraryFolder("reader", {.velbrix = true});
        ASSERT_NE(libraryState().ModuleInstance, nullptr);
        ASSERT_EQ(KtrInitialize(nullptr), 1);
        ASSERT_EQ(BindVelbrixSource(), 1);
        // wmScript drops its own module reference before it returns; the source binding made just
        // above keeps the double loaded while script_ is in use. The folder's module is loaded
        // once a name, so the script is reset here to keep one test's settings out of the next.
        script_ = wmScript<VelbrixScript>(u"Velbrix2.dll", "VelbrixDoubleScript");
        ASSERT_NE(script_, nullptr);
        *script_ = VelbrixScript{};
        sandbox_.write(sandbox_.c("clip.wmv"), "not read by the double");
        sandbox_.write(sandbox_.c("song.wma"), "not read by the double");
    }
    void TearDown() override {
        WmaUnbind();
        UnbindVelbrixSource();
        MedialibTest::TearDown();
        setWmvCore(false);
        libraryState().ModuleInstance = original_;
    }
    HMODULE original_ = nullptr;
    VelbrixScript* script_ = nullptr;
};

TEST_F(WmfSource, CapabilityFlagsDecideTheOpen) {
    struct Case {
        DWORD flags;
        int opens;
    };
    // Flag 1 refuses whatever else is set, so 9 (8 + 1) and 17 (16 + 1) fail although 8 and 16
    // alone open. 0 and 2 fail because neither 8 nor 16 is among them.
    for (const Case& c : {Case{8, 1}, Case{16, 1}, Case{24, 1}, Case{9, 0}, Case{17, 0}, Case{1, 0},
                          Case{0, 0}, Case{2, 0}}) {
        SCOPED_TRACE(c.flags);
        script_->capabilities = c.flags;
        // The double counts closes across the whole loop, so the count is taken anew for each
        // case. It is compared while s still lives, which makes the extra close Open's own and not
        // the destructor's.
        const int closes = script_->closes;
        CWmfVideoSource s(u"C:\\clip.wmv");
        EXPECT_EQ(s.Open(kOpenVideoFrames, nullptr), c.opens);
        EXPECT_EQ(script_->openKind, kReaderOpenKind);
        if (!c.opens) {
            EXPECT_EQ(script_->closes, closes + 1);  // a refused reader is closed
        }
    }
    // A path the extension test refuses before the reader is asked, and a missing file.
    CWmfVideoSource mpg(u"C:\\clip.mpg");
    EXPECT_EQ(IsWmfFile(u"C:\\CLIP.WMV"), 1);
    CWmfVideoSource missing(u"C:\\missing.wmv");
    EXPECT_EQ(missing.Open(kOpenVideoFrames, nullptr), 0);
}

TEST_F(WmfSource, FrameTimeSeekAndTheRequestedOutput) {
    struct Case {
        double rate;
        LONGLONG frameTime;
    };
    // Times are in units of 100 ns, so a frame lasts 10,000,000 / rate: 30 gives 333,333, 25 gives
    // 400,000 and 29.97 gives 333,667.
    for (const Case& c : {Case{30.0, 333'333}, Case{25.0, 400'000}, Case{29.97, 333'667}}) {
        SCOPED_TRACE(c.rate);
        script_->frameRate = c.rate;
        CWmfVideoSource s(u"C:\\clip.wmv");
        ASSERT_EQ(s.Open(kOpenVideoFrames, nullptr), 1);
        EXPECT_EQ(s.frameTime(), c.frameTime);
        EXPECT_EQ(s.llDuration, 20'000'000);
        EXPECT_EQ(s.nWidth, 64);
        EXPECT_EQ(s.nHeight, 48);
    }
    script_->frameRate = 30.0;
    CWmfVideoSource s(u"C:\\clip.wmv");
    // PCM, mono, 22050 Hz, 16 bits: 2 bytes a block and 44100 bytes a second. The rate the double
    // recorded shows that the request reached the reader.
    WAVEFORMATEX want{1, 1, 22050, 44100, 2, 16, 0};
    ASSERT_EQ(s.Open(kOpenVideoFrames, &want), 1);
    EXPECT_EQ(script_->streamInits, 1);
    EXPECT_EQ(script_->streamRate, 22050u);
    // Past the end: half a frame before it for the picture, the request for the sound.
    EXPECT_EQ(s.Seek(30'000'000), 1);
    // 333,333 / 2 is 166,666 in whole numbers, so the picture stops at 19,833,334, inside the last
    // frame.
    EXPECT_EQ(s.llPosition, 20'000'000 - 166'666);
    EXPECT_EQ(s.audioPosition(), 30'000'000);
    EXPECT_EQ(s.Seek(5'000'000), 1);
    EXPECT_EQ(s.llPosition, 5'000'000);
    // cur starts at 5 so that the 0 expected below proves the call wrote it.
    LONGLONG a = 0, b = 0, cur = 5;
    EXPECT_EQ(s.GetVSampleTimes(&a, &b, &cur), 1);
    EXPECT_EQ(b - a, 333'333);
    EXPECT_EQ(cur, 0);
}

TEST_F(WmfSource, SoundExtractionStepsATenthAndHandsTheTenthBefore) {
    script_->audioMs = 300;
    script_->videoMs = 0;
    CWmfVideoSource s(u"C:\\song.wma");
    ASSERT_EQ(s.Open(kOpenVideoFrames | kOpenAudioData, nullptr), 1);
    // With stream 1 active, UpdateFrame moves the sound position, by 1,000,000 units (100 ms) a
    // call.
    s.nActiveStream = 1;
    struct Step {
        int result;
        LONGLONG position;
        LONG startMs, endMs;
    };
    // GetAudioData asks for the 100 ms before the new position: at 2,000,000 that is 100 to 200
    // ms. The fourth call finds the 300 ms used up, returns 2 and goes back to 0, where nothing
    // lies before, so the first 100 ms are asked for.
    const Step steps[] = {
        {1, 1'000'000, 0, 100}, {1, 2'000'000, 100, 200}, {1, 3'000'000, 200, 300}, {2, 0, 0, 100}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.position);
        EXPECT_EQ(s.UpdateFrame(0), st.result);
        EXPECT_EQ(s.audioPosition(), st.position);
        BYTE* data = nullptr;
        DWORD length = 0, actual = 0;
        ASSERT_EQ(s.GetAudioData(&data, &length, &actual), 1);
        EXPECT_EQ(script_->lastStartMs, st.startMs);
        EXPECT_EQ(script_->lastEndMs, st.endMs);
        EXPECT_EQ(length, 400u);
        EXPECT_EQ(actual, 400u);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[0], 0x11);
    }
    // ReadAudio hands a copy of its own.
    BYTE* copy = nullptr;
    DWORD size = 0;
    ASSERT_EQ(s.ReadAudio(5'000'000, 6'000'000, &copy, &size), 1);
    EXPECT_EQ(size, 400u);
    // delete[] fits only because ReadAudio copied the sound; the reader's own block is global
    // memory and would need GlobalFree.
    delete[] copy;
    LONGLONG a = 0, b = 0, c = 0;
    EXPECT_EQ(s.GetASampleTimes(&a, &b, &c), 1);
    EXPECT_EQ(b - a, 1'000'000);
}

TEST_F(WmfSource, AspectOfTheReaderOrOfThePicture) {
    struct Case {
        LONG x, y, width, height;
        int wantX, wantY;
    };
    // A reader aspect counts only when both numbers are set: 16:9 wins over a 64 by 48 picture,
    // while 32:0 is dropped and 320 by 240 gives 4:3. 720 by 480 is expected as 8:5, not the exact
    // 3:2, so the picture's aspect is more than a division by the common factor.
    for (const Case& c : {Case{0, 0, 64, 48, 4, 3}, Case{0, 0, 720, 480, 8, 5}, Case{16, 9, 64, 48, 16, 9},
                          Case{32, 0, 320, 240, 4, 3}}) {
        SCOPED_TRACE(std::to_string(c.x) + ":" + std::to_string(c.y));
        script_->aspectX = c.x;
        script_->aspectY = c.y;
        script_->width = c.width;
        script_->height = c.height;
        CWmfVideoSource s(u"C:\\clip.wmv");
        ASSERT_EQ(s.Open(kOpenVideoFrames, nullptr), 1);
        EXPECT_EQ(libraryState().StreamAspectX, c.wantX);
        EXPECT_EQ(libraryState().StreamAspectY, c.wantY);
    }
}

TEST_F(WmfSource, PicturesAreTheReadersAtTheirTimes) {
    ASSERT_NE(libraryState().SpectrelBinding, nullptr);
    CWmfVideoSource s(u"C:\\clip.wmv");
    ASSERT_EQ(s.Open(kOpenVideoFrames, nullptr), 1);
    ASSERT_NE(s.pSurface, nullptr);  // the picture at 0
    IDirectDrawSurface* frame = nullptr;
    // The reader is asked in milliseconds, 10,000 units each, so 5,000,000 becomes 500.
    ASSERT_EQ(s.GetFrame(5'000'000, &frame), 1);
    EXPECT_EQ(script_->lastFrameMs, 500u);
    HGLOBAL dib = SurfaceToDib(frame);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dibPixel(blockBytes(dib), 10, 10), RGB(0x80, 0x40, 50));
    // The caller owns both results: the DIB is global memory and the frame carries a reference.
    platform::win32::GlobalFree(dib);
    frame->Release();
    // Frame stepping: the picture at the position, then one frame on.
    s.Seek(1'000'000);
    EXPECT_EQ(s.UpdateFrame(0), 1);
    EXPECT_EQ(script_->lastFrameMs, 100u);
    EXPECT_EQ(s.llPosition, 1'000'000 + 333'333);
    // Within 5 ms of the end: the end.
    s.Seek(20'000'000 - 40'000);
    // Written directly, so the check doesn't depend on where Seek puts a position this near the
    // end; 40,000 units are 4 ms.
    s.llPosition = 20'000'000 - 40'000;
    EXPECT_EQ(s.UpdateFrame(0), 2);
    // A fault inside the reader is no frame.
    script_->faultOnFrame = true;
    // frame still holds the pointer released above, so the null expected next shows that GetFrame
    // clears it on failure.
    EXPECT_EQ(s.GetFrame(0, &frame), 0);
    EXPECT_EQ(frame, nullptr);
    script_->faultOnFrame = false;
}

TEST_F(WmfSource, TheFactoryOpensWindowsMediaFilesThroughTheReader) {
    CStreamSource* s = KtrCreateObject(u"C:\\clip.wmv");
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dynamic_cast<CWmfVideoSource*>(s), nullptr);
    EXPECT_EQ(s->nMediaType, 10);
    delete s;
}

TEST_F(WmfSource, TheWmaStreamAndTheFileAspect) {
    // The source binding made in SetUp doesn't serve the WMA stream, which has its own.
    EXPECT_EQ(KtrCreateWMAStream(u"C:\\song.wma"), 0);  // not bound yet
    ASSERT_EQ(KtrInitWMA(), 1);
    EXPECT_EQ(KtrCreateWMAStream(u"C:\\song.mp3"), 0);
    EXPECT_EQ(KtrCreateWMAStream(u""), 0);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // Without a requested format nothing is delivered.
    ASSERT_EQ(KtrCreateWMAStream(u"C:\\song.wma"), 1);
    // The open passes on the format set for the library, here none, and succeeds all the same.
    EXPECT_EQ(script_->lastRequested, nullptr);
    EXPECT_EQ(KtrLocateWMAAudioBuffer(0, 100, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    WAVEFORMATEX want{1, 2, 44100, 176400, 4, 16, 0};
    KtrSetAudioFormat(&want);
    ASSERT_EQ(KtrCreateWMAStream(u"C:\\song.wma"), 1);
    EXPECT_NE(script_->lastRequested, nullptr);
    EXPECT_EQ(KtrLocateWMAAudioBuffer(100, 50, &data, &size), 0);   // start after end
    // Refusal and success both return 0 here, so only size and data tell them apart.
    EXPECT_EQ(KtrLocateWMAAudioBuffer(100, 200, &data, &size), 0);  // the reader's success
    EXPECT_EQ(size, 400u);
    ASSERT_NE(data, nullptr);
    // The export hands out a pointer into global memory; GlobalHandle finds the handle that
    // GlobalFree takes.
    platform::win32::GlobalFree(platform::win32::GlobalHandle(data));
    EXPECT_EQ(KtrCloseWMAStream(), 1);
    EXPECT_EQ(KtrCloseWMAStream(), 0);
    // The requested format outlives the stream, so it is taken back for the tests that follow.
    KtrSetAudioFormat(nullptr);
    // The aspect query binds on demand and releases the binding after an answer.
    LONG x = 0, y = 0;
    EXPECT_EQ(WmfFileAspectRatio(u"C:\\clip.wmv", &x, &y), 1);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 9);
    EXPECT_EQ(KtrCreateWMAStream(u"C:\\song.wma"), 0);  // released
    // Anything but 0 from the reader means no answer; the query then returns 0 and leaves the WMA
    // binding in place, which KtrUnInitWMA ends below.
    script_->fileAspectResult = 1;
    EXPECT_EQ(WmfFileAspectRatio(u"C:\\clip.wmv", &x, &y), 0);
    EXPECT_EQ(WmfFileAspectRatio(u"C:\\clip.wmv", nullptr, &y), 0);
    EXPECT_EQ(KtrUnInitWMA(), 1);
}

}  // namespace
}  // namespace medialib::test
