// The MP4 save back end of type 14: the slide-show export's record, the encoders by name, the insertion
// records, and files read back with ffprobe and ffmpeg.
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "medialib/save/save_graph_inserts.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/maker_filters.h"
#include "push_save.h"

namespace medialib::test {
namespace {

namespace dshow = platform::dshow;

// Turns the frame count into whole milliseconds for the video length: 12 frames at 29.97 give
// 400.4, cut to 400. An audioMs of 0 asks for a file without sound.
tagSAVEASSTRUCT mp4Record(const std::u16string& path, const char16_t* video, const char16_t* audio, int w,
                          int h, double rate, int frames, DWORD audioMs) {
    tagSAVEASSTRUCT r = saveRecord(path, 14, static_cast<DWORD>(frames * 1000 / rate), audioMs, rate,
                                   static_cast<WORD>(w), static_cast<WORD>(h));
    std::u16string v(video), a(audio);
    // Sizes are in bytes, two for each UTF-16 unit, and the added one carries the terminating
    // zero, so an empty name still writes its terminator.
    std::memcpy(r.szVideoCompressor, v.c_str(), (v.size() + 1) * 2);
    std::memcpy(r.szAudioCompressor, a.c_str(), (a.size() + 1) * 2);
    r.wQuality = 800;
    return r;
}

// The catalogue and the maker filters are reached through free functions, so their state outlives
// a test; each test starts by resetting both.
class Mp4Save : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        dshow::resetCatalogue();
        dshow::resetMakerFilters();
    }
    void TearDown() override {
        dshow::resetMakerFilters();
        SaveTest::TearDown();
    }
};

// The third row writes both encoder names in other letter case and must still find them; an empty
// video name must give mpeg4.
TEST_F(Mp4Save, TheSlideShowRecordAndTheEncoders) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    struct Case {
        const char16_t* video;
        const char16_t* audio;
        int w, h;
        double rate;
        const char* codec;
        bool sound;
    } cases[] = {
        {u"", u"", 320, 240, 20.0, "mpeg4", false},  // the slide-show export's record
        {u"Lumora MPEG4 Encoder", u"Lumora AAC Encoder", 320, 240, 25.0, "mpeg4", true},
        {u"lumora h.264 encoder", u"LUMORA AAC ENCODER", 320, 240, 25.0, "h264", true},
        {u"Lumora MPEG-4 Codec", u"", 176, 144, 29.97, "mpeg4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.video));
        const std::string name = "v" + std::to_string(&c - cases) + ".mp4";
        const int frames = 12;
        tagSAVEASSTRUCT r = mp4Record(onC(name), c.video, c.audio, c.w, c.h, c.rate, frames, 0);
        // Sound as long as the pictures: 12 frames at 25 a second make 480 ms.
        if (c.sound) r.dwAudioLength = r.dwVideoLength;
        Pushed pushed;
        ASSERT_EQ(pushSave(r, &pushed), 1);
        const std::string path = linuxC(name);
        // ffprobe names this container by a list of related formats, so the name is searched for,
        // not compared whole.
        EXPECT_NE(ffprobeEntries(path, "format=format_name").find("mp4"), std::string::npos);
        const std::string v =
            probeStream(path, "v", "stream=codec_name,width,height,r_frame_rate,nb_read_packets,duration");
        EXPECT_EQ(probeValue(v, "codec_name"), c.codec);
        EXPECT_EQ(probeValue(v, "width"), std::to_string(c.w));
        EXPECT_EQ(probeValue(v, "height"), std::to_string(c.h));
        // 29.97 must be stored as the exact ratio 30000/1001; the whole rates come out as, for
        // example, 20/1.
        EXPECT_EQ(probeValue(v, "r_frame_rate"),
                  c.rate == 29.97 ? "30000/1001" : std::to_string(int(c.rate)) + "/1");
        EXPECT_EQ(probeValue(v, "nb_read_packets"), std::to_string(pushed.videoCalls));
        const std::string a = probeStream(path, "a", "stream=codec_name,sample_rate,channels,duration");
        if (!c.sound) {
            EXPECT_EQ(a, "");
        } else {
            EXPECT_EQ(probeValue(a, "codec_name"), "aac");
            EXPECT_EQ(probeValue(a, "sample_rate"), "44100");
            EXPECT_EQ(probeValue(a, "channels"), "2");
            // One picture of tolerance, 40 ms at 25 a second, leaves room for AAC's fixed blocks
            // of 1024 samples, about 23 ms each at 44,100 Hz.
            EXPECT_NEAR(std::atof(probeValue(a, "duration").c_str()),
                        std::atof(probeValue(v, "duration").c_str()), 1.0 / c.rate);
        }
        const auto decoded = referenceFrames(path, c.w, c.h);
        // The counts must agree before the ends are compared; otherwise the last decoded picture
        // could be held against a different pushed one.
        ASSERT_EQ(decoded.size(), pushed.pictures.size());
        EXPECT_GE(psnr(decoded.front().bgr, pushed.pictures.front()), 30.0);
        EXPECT_GE(psnr(decoded.back().bgr, pushed.pictures.back()), 30.0);
    }
}

// With a sound length of 200 ms, any name but the full encoder name refuses the save with -1; the
// shortened "Lumora AAC" is not enough.
TEST_F(Mp4Save, SoundNeedsTheAacEncoder) {
    for (const char16_t* audio : {u"PCM", u"Lumora MP3 Encoder", u"Lumora AAC"}) {
        tagSAVEASSTRUCT r = mp4Record(onC("s.mp4"), u"Lumora MPEG4 Encoder", audio, 160, 120, 25.0, 4, 200);
        EXPECT_EQ(pushSave(r), -1) << platform::base::toUtf8(audio);
    }
    EXPECT_TRUE(filesOnC().empty());
    // No sound length: the name is not looked at.
    tagSAVEASSTRUCT r = mp4Record(onC("t.mp4"), u"Lumora MPEG4 Encoder", u"PCM", 160, 120, 25.0, 4, 0);
    EXPECT_EQ(pushSave(r), 1);
}

// The records the insertions hand over: the H.264 encoder's own with five fields written, the
// multiplexer's value.
TEST_F(Mp4Save, InsertionRecords) {
    // The encoder's untouched defaults, read from a fresh instance before any save, are the base
    // for the expected record.
    uint8_t own[dshow::kH264SettingsSize];
    {
        dshow::IBaseFilter* f = nullptr;
        ASSERT_EQ(platform::com::CoCreateInstance(dshow::CLSID_LumoraH264Encoder, nullptr,
                                                  platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter,
                                                  reinterpret_cast<void**>(&f)),
                  S_OK);
        dshow::ILumoraH264Settings* s = nullptr;
        // QueryInterface adds a reference of its own, so both pointers are released below.
        ASSERT_EQ(f->QueryInterface(dshow::IID_LumoraH264Settings, reinterpret_cast<void**>(&s)), S_OK);
        s->GetSettings(own);
        s->Release();
        f->Release();
    }
    tagSAVEASSTRUCT r = mp4Record(onC("h.mp4"), u"Lumora H.264 Encoder", u"", 208, 160, 25.0, 3, 0);
    r.wQuality = 384;
    ASSERT_EQ(pushSave(r), 1);
    const std::vector<uint8_t> got = dshow::makerFilterRecord(dshow::CLSID_LumoraH264Encoder);
    ASSERT_EQ(got.size(), dshow::kH264SettingsSize);
    std::vector<uint8_t> want(own, own + sizeof own);
    // Pairs of byte offset and value: width, height and quality go to 0, 4 and 44. The whole
    // record is compared, so a write to any other byte fails too.
    const int32_t fields[][2] = {{0, 208}, {4, 160}, {40, 1}, {44, 384}, {52, 0}};
    for (const auto& f : fields) std::memcpy(want.data() + f[0], &f[1], 4);
    EXPECT_EQ(got, want);
    const std::vector<uint8_t> muxer = dshow::makerFilterRecord(dshow::CLSID_LumoraMpeg4Muxer);
    ASSERT_EQ(muxer.size(), 4u);
    EXPECT_EQ(muxer[0], 1);
    // The MPEG-4 encoder's record with the connection mode 1.
    r = mp4Record(onC("m.mp4"), u"Lumora MPEG4 Encoder", u"", 160, 120, 25.0, 3, 0);
    ASSERT_EQ(pushSave(r), 1);
    // The expected bytes come from the library's own function, so this checks the hand-over to the
    // encoder and not the single values.
    const auto mpeg4 = Mpeg4EncoderSettings(r, 1);
    EXPECT_EQ(dshow::makerFilterRecord(dshow::CLSID_LumoraMpeg4Encoder),
              std::vector<uint8_t>(mpeg4.begin(), mpeg4.end()));
}

// The test runs itself again as a child under unshare, where it may mount a tiny file system
// without being root outside. The environment variable tells the two runs apart.
TEST_F(Mp4Save, AFullDiskFailsTheEnd) {
    if (const char* child = std::getenv("KV_FULL_DISK_CHILD"); child && *child) {
        const std::string dir = linuxC("full");
        std::filesystem::create_directories(dir);
        ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        tagSAVEASSTRUCT r = mp4Record(onC("full\\x.mp4"), u"Lumora H.264 Encoder", u"Lumora AAC Encoder", 640,
                                      480, 25.0, 25, 1000);
        // The second of video and sound has to outgrow 64 KiB, or the save would succeed and the
        // full disk never be met.
        r.wQuality = 4000;
        EXPECT_EQ(pushSave(r), 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        umount(dir.c_str());
        return;
    }
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
    // Resolved here, because inside the shell command /proc/self would mean another process.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter repeats this test's name. After a rename it would match nothing, and by default
    // gtest then exits with 0, so the check would pass without running.
    const int rc = std::system(("KV_FULL_DISK_CHILD=1 unshare -rm '" + self +
                                "' --gtest_filter=Mp4Save.AFullDiskFailsTheEnd >/dev/null 2>&1")
                                   .c_str());
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace medialib::test
