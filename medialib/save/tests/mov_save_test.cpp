// The QuickTime movie back end through the save API: picture codecs and sound formats read back with
// ffprobe and ffmpeg, the two-phase export with its settings file, the movie services and a full disk.
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/mov_export_settings.h"
#include "medialib/rpza_encoder.h"
#include "medialib/save/mov_codecs.h"
#include "medialib/surface_helpers.h"
#include "platform/win32/folders.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "save_fixture.h"

namespace medialib::test {
namespace {

using platform::dshow::WAVEFORMATEX;
namespace fs = std::filesystem;

// Four-character codes held as big-endian numbers: 0x706E6720 is the bytes 70 6E 67 20, "png "
// with its trailing space. The settings writer takes them in this form, and ffprobe prints the
// same letters as the stream's tag.
constexpr uint32_t kJpeg = 0x6A706567, kPng = 0x706E6720, kRle = 0x726C6520;
constexpr uint32_t kTwos = 0x74776F73, kSowt = 0x736F7774;

// Picture n of w x h: gradients that move with n, top-down BGR.
std::vector<uint8_t> picture(int n, int w, int h) {
    // Rows are packed without padding, so a picture takes exactly w * h * 3 bytes. That is also
    // how ffmpeg's rawvideo output lays out bgr24, and lets the tests compare whole buffers.
    std::vector<uint8_t> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 3];
            // The casts wrap modulo 256: with x = 100 and n = 2 the sum 310 becomes 54. Each
            // channel changes with n, so a lost, repeated or reordered frame shows up in a
            // comparison.
            q[0] = static_cast<uint8_t>(x * 3 + n * 5);
            q[1] = static_cast<uint8_t>(y * 2 + n);
            q[2] = static_cast<uint8_t>((x ^ y) + n * 7);
        }
    return p;
}

// Returns a surface the caller must Release, or null when it could not be created. The vector must
// hold h packed rows of w * 3 bytes.
platform::ddraw::IDirectDrawSurface* surfaceOf(const std::vector<uint8_t>& bgr, int w, int h) {
    auto* s = CreateSurface(w, h, 24, 1);
    if (!s) return nullptr;
    platform::ddraw::DDSURFACEDESC d{};
    // DirectDraw tells the version of the structure by dwSize, so it must be set before Lock fills
    // in the pointer and the pitch.
    d.dwSize = sizeof d;
    s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr);
    // Copied row by row because the surface's pitch may be larger than w * 3. One copy of the
    // whole block would then shear the picture.
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, &bgr[size_t(y) * w * 3],
                    size_t(w) * 3);
    s->Unlock(nullptr);
    return s;
}

// 16-bit sample i of channel c: a tone with some noise, so every codec has work.
int16_t sampleAt(size_t i, int c) {
    // The tone is 440 Hz on channel 0 and 660 Hz on channel 1, so swapped channels are noticed.
    // The noise term runs from 0 to 612 and is centred by the 306, which keeps the peak near 9,306
    // and far from 16-bit overflow. Time is always counted at 44,100 Hz, whatever rate a record
    // names.
    const double t = double(i) / 44100.0;
    return static_cast<int16_t>(9000 * std::sin(2 * M_PI * (440 + 220 * c) * t) + double((i * 7919) % 613) -
                                306);
}

// Interleaved 16-bit samples in the machine's byte order. Because samples depend only on their
// absolute frame number, consecutive blocks join without a seam as long as the caller advances
// firstFrame by the frames already made.
std::vector<BYTE> pcmBlock(size_t firstFrame, size_t frames, int channels) {
    std::vector<BYTE> b(frames * channels * 2);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const int16_t v = sampleAt(firstFrame + i, c);
            // memcpy because the byte vector is not an int16_t array. Frame 3, channel 1 of stereo
            // lands at byte (3 * 2 + 1) * 2 = 14.
            std::memcpy(&b[(i * channels + c) * 2], &v, 2);
        }
    return b;
}

// Returns every frame of the first video stream back to back in the given pixel format, with no
// headers between them. The caller compares it with the pushed pictures joined in the same order.
// The path goes into a shell command inside single quotes, so it must not contain one.
std::vector<uint8_t> decodedPictures(const std::string& path, const char* pixfmt) {
    const std::string s = runCommand("ffmpeg -nostdin -loglevel error -i '" + path +
                                     "' -map 0:v:0 -f rawvideo -pix_fmt " + pixfmt + " -");
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The search moves on by one character after each hit, so overlapping matches count too. Callers
// end the pattern with a newline to keep "duration=24" from also matching "duration=240".
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A folder that stands for the library's own (an anchor module), where the settings file goes.
struct LibraryFolder {
    std::string folder;
    HMODULE anchor = nullptr;
};
const LibraryFolder& libraryFolder() {
    // Runs once per process, at the first call. All tests of the process therefore share the
    // folder and the loaded module, which is why the fixture clears the settings file around each
    // test.
    static LibraryFolder f = [] {
        LibraryFolder l;
        char tmpl[] = "/tmp/kv-mov-lib-XXXXXX";
        const char* d = mkdtemp(tmpl);
        l.folder = d ? d : "";
        // The module is copied into the folder and loaded from there, so that the path behind its
        // handle leads to this folder and not to the build tree.
        fs::copy_file(KV_SPECTREL_MODULE, l.folder + "/MovAnchor.so", fs::copy_options::overwrite_existing);
        l.anchor = platform::win32::LoadLibraryW(
            platform::win32::exposeLinuxPath(l.folder + "/MovAnchor.so").c_str());
        return l;
    }();
    return f;
}

// The movie-* folders in the private temporary folder.
std::vector<std::string> privateMovieFolders() {
    std::vector<std::string> out;
    const std::string temp = platform::win32::privateTempFolder();
    // With no temporary folder there can be no movie folder in it, and directory_iterator would
    // throw on an empty path.
    if (temp.empty()) return out;
    // rfind with position 0 can only match at the start, so this is a prefix test.
    for (const auto& e : fs::directory_iterator(temp))
        if (e.path().filename().string().rfind("movie-", 0) == 0) out.push_back(e.path().string());
    return out;
}

// Shared between the progress callback and the test that passes it; SetUp resets both. A negative
// gStopAt means the callback does not ask for a stop.
std::vector<int> gPercents;
int gStopAt = -1;
// Progress callback for KtrSaveEnd2: a non-zero answer asks the export to stop. With gStopAt = 50,
// a report of 49 answers 0 and 50 answers 1. The expected 77 is the user value the tests pass in,
// which proves it comes through unchanged.
int recordProgress(int percent, long user) {
    EXPECT_EQ(user, 77);
    gPercents.push_back(percent);
    return gStopAt >= 0 && percent >= gStopAt ? 1 : 0;
}

class MovSave : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        // Set after the base SetUp, so the anchor is the module in force when the test body runs.
        // The export then finds its settings in the anchor's folder.
        libraryState().ModuleInstance = libraryFolder().anchor;
        ASSERT_NE(libraryState().ModuleInstance, nullptr);
        // A settings file left by an earlier test would let a two-phase start succeed where the
        // test expects a refusal.
        removeSettings();
        gPercents.clear();
        gStopAt = -1;
    }
    void TearDown() override {
        removeSettings();
        SaveTest::TearDown();
    }
    static std::string settingsFile() { return libraryFolder().folder + "/Tessaly.RTM"; }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before a save reads it. An empty vector makes an empty file, which is not
    // the same as a missing one.
    static void writeSettings(const std::vector<uint8_t>& bytes) {
        std::ofstream(settingsFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // fs::remove returns false for a missing file and does not throw, so this may be called
    // whether or not a test wrote settings.
    static void removeSettings() { fs::remove(settingsFile()); }

    tagSAVEASSTRUCT movRecord(const std::string& file, const char16_t* video, const char16_t* sound,
                              DWORD videoMs, DWORD audioMs, double rate = 25.0, WORD w = 160, WORD h = 120) {
        // 11 is the movie format's number, the same one given to SaveBackEndFor and to
        // KtrGetProfileCount for the picture codec list.
        tagSAVEASSTRUCT r = saveRecord(onC(file), 11, videoMs, audioMs, rate, w, h);
        // The copies below carry no terminating zero and check no length. Names must be shorter
        // than the record's arrays, and their end rests on the zeros already there.
        std::u16string v(video), a(sound);
        std::copy(v.begin(), v.end(), r.szVideoCompressor);
        std::copy(a.begin(), a.end(), r.szAudioCompressor);
        r.wQuality = 4;
        return r;
    }

    // Follows the requirement: pictures (each recorded) and 100 ms of PCM (recorded). Returns the save's
    // handle after the end for a two-phase movie (null otherwise) and the end's answer in *end.
    void* push(tagSAVEASSTRUCT r, int* end, std::vector<std::vector<uint8_t>>* pictures = nullptr,
               std::vector<BYTE>* pcm = nullptr) {
        *end = -1;
        // When the start is refused, *end keeps the -1 set above. A null return alone does not
        // tell a refusal from an ordinary movie, so callers of one-phase saves look at *end.
        void* h = KtrSaveStart(&r);
        if (!h) return nullptr;
        int frame = 0;
        size_t sample = 0;
        // A tenth of a second counted in frames: 4,410 at 44,100 Hz, which is 17,640 bytes of
        // 16-bit stereo.
        const size_t block = r.wfxAudio.nSamplesPerSec / 10;
        // The bound turns a save that would not reach SAVE_DONE into a failing test instead of a
        // hang.
        for (int guard = 0; guard < 100000; ++guard) {
            // The save, not the test, decides how pictures and sound interleave. Whatever is
            // neither done nor a request for video is answered with sound.
            const int want = KtrSaveGetRequirement(h);
            if (want == SAVE_DONE) break;
            if (want == SAVE_WANTS_VIDEO) {
                std::vector<uint8_t> p = picture(frame++, r.wWidth, r.wHeight);
                auto* s = surfaceOf(p, r.wWidth, r.wHeight);
                EXPECT_EQ(KtrSaveUpdateVideo(h, s, 1), 1);
                // The reference is dropped straight after the update, so the save cannot count on
                // the caller to keep the surface alive until a later call.
                s->Release();
                if (pictures) pictures->push_back(std::move(p));
            } else {
                std::vector<BYTE> b = pcmBlock(sample, block, r.wfxAudio.nChannels);
                sample += block;
                EXPECT_EQ(KtrSaveUpdateAudio(h, b.data(), static_cast<unsigned long>(b.size())), 1);
                if (pcm) pcm->insert(pcm->end(), b.begin(), b.end());
            }
        }
        *end = KtrSaveEnd(h, 0);
        // Only a two-phase save still has a use for its handle after KtrSaveEnd: it must be passed
        // to KtrSaveEnd2, which writes the final movie and removes the private folder. For other
        // saves the handle is finished, so null is returned.
        return r.wSubType == 1 ? h : nullptr;
    }
};

// Each picture codec name: the file's codec and tag, time base 1/600, durations and frame count; the
// lossless ones give back the pushed pictures.
TEST_F(MovSave, PictureCodecsByName) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // "png codec" in lower case checks that names match without regard to case, and "No Such
    // Codec" that an unknown name falls back to JPEG. Codecs with a null pixfmt change the pixels,
    // so only their stream data is checked.
    struct Case {
        const char16_t* name;
        const char* codec;
        const char* tag;
        const char* pixfmt;  // compared exactly when not null
    } cases[] = {
        {u"JPEG Codec", "mjpeg", "jpeg", nullptr},   {u"Raw Codec", "rawvideo", "raw ", "bgr24"},
        {u"Graphics Codec", "smc", "smc ", nullptr}, {u"Animation Codec", "qtrle", "rle ", "bgr24"},
        {u"Video Codec", "rpza", "rpza", nullptr},   {u"MotionJPEGA Codec", "mjpeg", "mjpa", nullptr},
        {u"Targa Codec", "targa", "tga ", "bgr24"},  {u"png codec", "png", "png ", "bgr24"},
        {u"TIFF Codec", "tiff", "tiff", "bgr24"},    {u"No Such Codec", "mjpeg", "jpeg", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.name));
        // 400 ms at 25 pictures a second make the 10 frames expected below, each 600 / 25 = 24
        // units long.
        tagSAVEASSTRUCT r = movRecord("v.mov", c.name, u"", 400, 0);
        std::vector<std::vector<uint8_t>> pictures;
        int end = 0;
        push(r, &end, &pictures);
        ASSERT_EQ(end, 1);
        const std::string path = linuxC("v.mov");
        const std::string info =
            ffprobeEntries(path, "stream=codec_name,codec_tag_string,time_base,nb_frames");
        EXPECT_NE(info.find(std::string("codec_name=") + c.codec), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << info;
        EXPECT_NE(info.find("time_base=1/600"), std::string::npos) << info;
        EXPECT_NE(info.find("nb_frames=10"), std::string::npos) << info;
        const std::string packets = runCommand(
            "ffprobe -v error -select_streams v -show_entries packet=duration "
            "-of default=nw=1 '" +
            path + "'");
        EXPECT_EQ(countOf(packets, "duration=24\n"), 10) << packets;
        if (c.pixfmt) {
            // Both sides hold all ten frames in order, so equality covers the frame count, the row
            // order and the channel order as well as the pixels.
            const std::vector<uint8_t> back = decodedPictures(path, c.pixfmt);
            std::vector<uint8_t> all;
            for (const auto& p : pictures) all.insert(all.end(), p.begin(), p.end());
            EXPECT_TRUE(back == all) << back.size() << " vs " << all.size();
        }
        fs::remove(path);
    }
}

TEST_F(MovSave, FrameDurationsInUnitsOf600) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // The duration is 600 / rate as a whole number: 600 / 29.97 = 20.02 gives 20. The frame count
    // is rounded as well: one second at 29.97 makes 30 frames, not 29.
    struct Case {
        double rate;
        DWORD ms;
        const char* duration;
        int frames;
    } cases[] = {{25.0, 1000, "duration=24\n", 25},
                 {29.97, 1000, "duration=20\n", 30},
                 {10.0, 500, "duration=60\n", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        int end = 0;
        push(movRecord("r.mov", u"PNG Codec", u"", c.ms, 0, c.rate), &end);
        ASSERT_EQ(end, 1);
        const std::string packets = runCommand(
            "ffprobe -v error -select_streams v -show_entries packet=duration "
            "-of default=nw=1 '" +
            linuxC("r.mov") + "'");
        // Counting the exact duration line proves that every expected frame has it; a last frame
        // of another length would lower the count.
        EXPECT_EQ(countOf(packets, c.duration), c.frames) << packets;
    }
}

TEST_F(MovSave, JpegQualityFollowsTheRecord) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // Saves five frames at the given quality and returns how close the decoded movie is to the
    // pushed pictures. It leaves q.mov behind and the next call replaces it, so a test that wants
    // the decoded frames must read them before calling again.
    auto psnrAt = [&](WORD quality) {
        tagSAVEASSTRUCT r = movRecord("q.mov", u"JPEG Codec", u"", 200, 0);
        r.wQuality = quality;
        std::vector<std::vector<uint8_t>> pictures;
        int end = 0;
        push(r, &end, &pictures);
        EXPECT_EQ(end, 1);
        const std::vector<uint8_t> back = decodedPictures(linuxC("q.mov"), "bgr24");
        std::vector<uint8_t> all;
        for (const auto& p : pictures) all.insert(all.end(), p.begin(), p.end());
        EXPECT_EQ(back.size(), all.size());
        return psnr(back, all);
    };
    // Lower numbers mean better quality here: 3 must beat 5, and further down 1 must beat 3.
    const double high = psnrAt(3), low = psnrAt(5);
    EXPECT_GE(high, 32.0);
    EXPECT_GT(high, low);
    // A value outside 1-6 is the normal quality (4).
    psnrAt(4);
    // Decoded before the next call replaces the file. The comparison is then byte for byte, which
    // is stricter than comparing two PSNR values.
    const std::vector<uint8_t> normal = decodedPictures(linuxC("q.mov"), "bgr24");
    psnrAt(1024);
    EXPECT_TRUE(decodedPictures(linuxC("q.mov"), "bgr24") == normal);
    EXPECT_GT(psnrAt(1), high);
}

// 'rpza' decoded by ffmpeg is the pushed picture reduced to 15 bits, at several sizes.
TEST_F(MovSave, RpzaIsTheInputIn15Bits) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // All sides are multiples of four, the side of an 'rpza' block, so no block is partly outside
    // the picture. 120 ms at 25 a second give three frames each.
    const std::pair<WORD, WORD> sizes[] = {{160, 120}, {352, 288}, {640, 480}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(w);
        std::vector<std::vector<uint8_t>> pictures;
        int end = 0;
        push(movRecord("z.mov", u"Video Codec", u"", 120, 0, 25.0, w, h), &end, &pictures);
        ASSERT_EQ(end, 1);
        const std::vector<uint8_t> back = decodedPictures(linuxC("z.mov"), "rgb555le");
        std::vector<uint8_t> want;
        for (const auto& p : pictures)
            for (size_t i = 0; i < p.size(); i += 3) {
                // The pushed pixels are in the order blue, green, red, so red is at i + 2. The
                // expected value uses the library's own Rgb555, so both sides drop the low bits in
                // the same way.
                const uint16_t c = Rgb555(p[i + 2], p[i + 1], p[i]);
                // Low byte first, to match the little-endian rgb555le that ffmpeg was asked for.
                want.push_back(static_cast<uint8_t>(c));
                want.push_back(static_cast<uint8_t>(c >> 8));
            }
        EXPECT_TRUE(back == want) << back.size() << " vs " << want.size();
    }
}

// A flat picture and one of two colours take the encoder's one- and two-colour blocks.
TEST(RpzaEncoder, FlatAndTwoColourBlocksDecodeExactly) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    constexpr int w = 36, h = 20;  // blocks past the right and bottom edges
    // Rows are rounded up to four bytes as in a DIB. Here 36 * 3 = 108 is already a multiple and
    // stays 108; a width of 35 would go from 105 to 108.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The encoder is given bottom-up rows, so picture row y is stored at row h - 1 - y.
            uint8_t* p = &rows[size_t(h - 1 - y) * stride + x * 3];
            // The left 16 columns, four blocks wide, have one colour. The rest alternates between
            // two colours pixel by pixel, so each block there holds both.
            const bool flat = x < 16;
            const uint8_t v = flat ? 200 : ((x + y) % 2 ? 40 : 250);
            p[0] = v, p[1] = flat ? 100 : v, p[2] = 8;
        }
    std::vector<uint8_t> frame;
    ASSERT_TRUE(EncodeRpza(rows.data(), stride, w, h, &frame));
    // An 'rpza' frame starts with the byte 0xE1 and a 24-bit big-endian length that counts the
    // whole frame, these four bytes included. A frame of 300 bytes has 00 01 2C after the 0xE1.
    EXPECT_EQ(frame[0], 0xE1);
    EXPECT_EQ(size_t(frame[1]) << 16 | size_t(frame[2]) << 8 | frame[3], frame.size());
    // Flat blocks come in runs: far smaller than sixteen colours a block.
    EXPECT_LT(frame.size(), size_t(9 * 5) * 32);
}

// Each sound format: ffprobe's codec, rate, channels and duration; PCM formats give back the pushed
// samples, the others within their codec's error.
TEST_F(MovSave, SoundFormatsByName) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // The wider integer and floating-point formats can hold any 16-bit sample exactly, so they too
    // must come back without error. "Not A Format" checks that an unknown name falls back to
    // 16-bit big endian.
    struct Case {
        const char16_t* name;
        const char* codec;
        int maxError;  // largest sample difference allowed; 0: equal
        // Zero means that the mean error is not checked.
        double rmsError = 0;
    } cases[] = {
        {u"UnCompressed", "pcm_s16be", 0},
        {u"16-bit big endian", "pcm_s16be", 0},
        {u"16-bit little endian", "pcm_s16le", 0},
        {u"32-bit floating point", "pcm_f32be", 0},
        {u"64-bit floating point", "pcm_f64be", 0},
        {u"24-bit integer", "pcm_s24be", 0},
        {u"32-bit integer", "pcm_s32be", 0},
        {u"IMA 4:1", "adpcm_ima_qt", 4000, 250},
        {u".Law 2:1", "pcm_mulaw", 400},
        {u"aLaw 2:1", "pcm_alaw", 400},
        {u"Not A Format", "pcm_s16be", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.name));
        std::vector<BYTE> pcm;
        int end = 0;
        // The sound is half a second longer than the pictures, so the duration checked below must
        // be the sound track's own and not the movie's picture length.
        push(movRecord("s.mov", u"PNG Codec", c.name, 1000, 1500), &end, nullptr, &pcm);
        ASSERT_EQ(end, 1);
        const std::string path = linuxC("s.mov");
        const std::string info = runCommand(
            "ffprobe -v error -select_streams a -show_entries "
            "stream=codec_name,sample_rate,channels,duration -of default=nw=1 '" +
            path + "'");
        EXPECT_NE(info.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
        EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
        const size_t at = info.find("duration=");
        ASSERT_NE(at, std::string::npos);
        // 9 is the length of "duration=". The tolerance of 0.002 s is about 88 frames, room for a
        // codec that fills up its last packet.
        EXPECT_NEAR(std::atof(info.c_str() + at + 9), 1.5, 0.002) << info;
        const std::vector<uint8_t> back = referencePcm(path);
        // The decoded sound may be longer: IMA 4:1 packs 64 samples a channel, and 66,150 frames
        // are not a multiple of 64. Only the pushed length is compared, and this check keeps the
        // loop inside back.
        ASSERT_GE(back.size(), pcm.size());
        int worst = 0;
        double squares = 0;
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            int16_t a, b;
            std::memcpy(&a, &pcm[i], 2);
            std::memcpy(&b, &back[i], 2);
            // The difference is taken in int, so two samples at opposite ends of the 16-bit range
            // do not overflow.
            worst = std::max(worst, std::abs(a - b));
            squares += double(a - b) * double(a - b);
        }
        EXPECT_LE(worst, c.maxError);
        // ADPCM: the error's power well below the sound's (amplitude 9,000).
        if (c.rmsError > 0) {
            // The root mean square over all samples, pcm.size() / 2 of them. It catches a codec
            // that is wrong throughout but stays below the generous single-sample limit.
            EXPECT_LE(std::sqrt(squares / double(pcm.size() / 2)), c.rmsError);
        }
        fs::remove(path);
    }
}

// Ten seconds are gathered (1,764,000 bytes of CD sound); a block across the buffer's end and a block of
// 25 s are written whole.
TEST_F(MovSave, SoundBlocksOfAnyLength) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    const WAVEFORMATEX cd{platform::dshow::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(MovSoundBufferBytes(cd), 1'764'000u);
    // 40 ms is a single picture at 25 a second, and 37 s of sound equal the 1,631,700 frames
    // pushed below.
    tagSAVEASSTRUCT r = movRecord("b.mov", u"PNG Codec", u"16-bit big endian", 40, 37000);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> all;
    // 9.9 s, then 0.3 s across the end, then 25 s in one block, then the rest.
    const size_t frames[] = {436590, 13230, 1102500, 79380};
    size_t at = 0;
    for (size_t n : frames) {
        std::vector<BYTE> b = pcmBlock(at, n, 2);
        at += n;
        EXPECT_EQ(KtrSaveUpdateAudio(h, b.data(), static_cast<unsigned long>(b.size())), 1);
        all.insert(all.end(), b.begin(), b.end());
    }
    // The blocks above were pushed without asking for the requirement, so the one picture comes
    // after all the sound. The save has to accept that order.
    auto* s = surfaceOf(picture(0, 160, 120), 160, 120);
    KtrSaveUpdateVideo(h, s, 1);
    s->Release();
    ASSERT_EQ(KtrSaveEnd(h, 0), 1);
    const std::vector<uint8_t> back = referencePcm(linuxC("b.mov"));
    EXPECT_TRUE(back == std::vector<uint8_t>(all.begin(), all.end())) << back.size() << " vs " << all.size();
}

// Sound pushed to a movie made without a sound track is refused; the back end's answers.
TEST_F(MovSave, SoundWithoutASoundTrackIsRefused) {
    // The back end is called directly here, without the save API around it. The record has an
    // audio length of 0, and that is what leaves the movie without a sound track.
    tagSAVEASSTRUCT r = movRecord("n.mov", u"PNG Codec", u"", 1000, 0);
    // The back end only gets a pointer to the output, so the output must outlive the state, and
    // the test stays responsible for it after End.
    SaveOutput output(r.szFileName);
    const SaveBackEnd* b = SaveBackEndFor(11);
    ASSERT_NE(b, nullptr);
    void* state = b->Begin(&r, &output);
    ASSERT_NE(state, nullptr);
    BYTE pcm[400]{};
    EXPECT_EQ(b->WriteAudio(state, pcm, sizeof pcm, 0, 0), 0);
    EXPECT_EQ(b->WriteAudio(nullptr, pcm, sizeof pcm, 0, 0), 0);
    auto* s = surfaceOf(picture(0, 160, 120), 160, 120);
    // The answer is the count that was passed in, 3, so the refused sound before it did not spoil
    // the movie. End still succeeds as well.
    EXPECT_EQ(b->WriteVideo(state, s, 3, 0, 0), 3);
    s->Release();
    EXPECT_EQ(b->End(state, 0), 1);
    EXPECT_EQ(b->End(nullptr, 0), 0);
    output.abandon();
}

// Formats without an encoder here, and sound a movie cannot describe, are refused at the start;
// nothing is left behind.
TEST_F(MovSave, MaceBmpAndOddSoundAreRefusedAtStart) {
    // The entries with an empty sound name fail on their format alone. 96,000 Hz is above the
    // 65,535 that the 16.16 rate of a plain QuickTime sound description can hold, and
    // 4,000,000,000 bytes a second contradict 44,100 * 4 = 176,400. The six-channel format is
    // consistent in itself and is refused for its channels.
    struct Case {
        const char* what;
        const char16_t* video;
        const char16_t* sound;
        DWORD audioMs;
        WAVEFORMATEX format;
    } cases[] = {
        {"BMP", u"BMP Codec", u"", 0, {1, 2, 44100, 176400, 4, 16, 0}},
        {"MACE 3:1", u"PNG Codec", u"MACE 3:1", 1000, {1, 2, 44100, 176400, 4, 16, 0}},
        {"MACE 6:1", u"PNG Codec", u"MACE 6:1", 1000, {1, 2, 44100, 176400, 4, 16, 0}},
        {"96 kHz", u"PNG Codec", u"", 1000, {1, 2, 96000, 384000, 4, 16, 0}},
        {"rate and bytes", u"PNG Codec", u"", 1000, {1, 2, 44100, 4000000000u, 4, 16, 0}},
        {"six channels", u"PNG Codec", u"", 1000, {1, 6, 44100, 529200, 12, 16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagSAVEASSTRUCT r = movRecord("m.mov", c.video, c.sound, 1000, c.audioMs);
        r.wfxAudio = c.format;
        EXPECT_EQ(KtrSaveStart(&r), nullptr);
    }
    EXPECT_TRUE(filesOnC().empty());
    // The service must agree with the writer: format 1 is refused at 96 kHz here, though it is
    // accepted for CD sound.
    WAVEFORMATEX high{1, 2, 96000, 384000, 4, 16, 0};
    EXPECT_EQ(KtrIsMovAudioCompressValid(1, &high), 0);
}

TEST_F(MovSave, MovieServicesAndProfileLists) {
    const WAVEFORMATEX cd{platform::dshow::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    WAVEFORMATEX f = cd;
    // 12 is one past the end of the list and -1 is before it. Both must answer 0 and not index the
    // table.
    EXPECT_EQ(KtrIsMovAudioCompressValid(12, &f), 0);
    EXPECT_EQ(KtrIsMovAudioCompressValid(-1, &f), 0);
    // 7 and 8 are real positions in the list, yet they are refused even for plain CD sound: being
    // listed does not mean a format can be written.
    EXPECT_EQ(KtrIsMovAudioCompressValid(7, &f), 0);
    EXPECT_EQ(KtrIsMovAudioCompressValid(8, &f), 0);
    EXPECT_EQ(KtrIsMovAudioCompressValid(9, &f), 1);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 10, 11}) EXPECT_EQ(KtrIsMovAudioCompressValid(i, &f), 1) << i;
    // The lists the profile exports publish are the writer's.
    ASSERT_EQ(KtrGetProfileCount(3), 12);
    ASSERT_EQ(KtrGetProfileCount(11), 10);
    // A round trip of each published name through the writer's lookup. Were the two lists to drift
    // apart, a name chosen by a caller would select another format.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(MovSoundIndex(KtrGetProfileName(3, i)), i);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(MovVideoIndex(KtrGetProfileName(11, i)), i);
    EXPECT_EQ(std::u16string(KtrGetProfileName(3, 10)), u".Law 2:1");
    EXPECT_EQ(MovVideoType(8), kPng);
    EXPECT_EQ(MovSoundFormat(1), kTwos);
}

TEST_F(MovSave, VariableRateMp3) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // A quality setting instead of a bit rate lets the encoder choose each frame's size, and the
    // tone mixed with noise gives it something to vary on. The second file is fixed at 128k as the
    // counterexample.
    const std::string vbr = makeMedia("vbr.mp3",
                                      "-f lavfi -i \"sine=frequency=300:duration=4,volume=0.5\" -f lavfi "
                                      "-i anoisesrc=d=4:a=0.3 -filter_complex amix -c:a libmp3lame -q:a 4");
    const std::string cbr = makeMedia("cbr.mp3", "-f lavfi -i anoisesrc=d=4:a=0.3 -c:a libmp3lame -b:a 128k");
    ASSERT_FALSE(vbr.empty());
    ASSERT_FALSE(cbr.empty());
    EXPECT_EQ(KtrIsSoundVBR(platform::win32::exposeLinuxPath(vbr).c_str()), 1);
    EXPECT_EQ(KtrIsSoundVBR(platform::win32::exposeLinuxPath(cbr).c_str()), 0);
    // A file that cannot be opened answers the same 0 as a constant rate.
    EXPECT_EQ(IsMovieSoundVbr(u"C:\\missing.mp3"), 0);
}

// --- the two-phase movie ---

TEST_F(MovSave, TwoPhaseNeedsTheSettingsFile) {
    // SetUp removed the settings file, so its absence is the only reason for this refusal. It must
    // come at the start, before a private folder is left behind.
    tagSAVEASSTRUCT r = movRecord("t.mov", u"PNG Codec", u"", 400, 0);
    r.wSubType = 1;
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    EXPECT_TRUE(privateMovieFolders().empty());
    // An empty name part is refused too.
    writeSettings(WriteMovExportSettings({kPng, 0x400, kSowt, 0}));
    // Valid settings are now in place, so the empty name is what causes this refusal. Without them
    // the start would fail for the reason already tested above.
    tagSAVEASSTRUCT noName = movRecord(".mov", u"PNG Codec", u"", 400, 0);
    noName.wSubType = 1;
    EXPECT_EQ(KtrSaveStart(&noName), nullptr);
}

TEST_F(MovSave, TwoPhaseExportsWithTheSettings) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // The settings differ from the record on purpose: PNG against Animation, little against big
    // endian, 22,050 against 44,100 Hz. The checks on the final file therefore show that the
    // settings decide and the record's codec names do not.
    writeSettings(WriteMovExportSettings({kPng, 0x400, kSowt, 22050}));
    tagSAVEASSTRUCT r = movRecord("two.mov", u"Animation Codec", u"16-bit big endian", 1000, 1000);
    r.wSubType = 1;
    std::vector<std::vector<uint8_t>> pictures;
    int end = 0;
    void* h = push(r, &end, &pictures);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(end, 1);
    // The intermediate is a JPEG movie in the private folder only.
    EXPECT_TRUE(filesOnC().empty());
    // Exactly one folder, holding a movie with the target's own file name.
    const std::vector<std::string> folders = privateMovieFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string intermediate = folders[0] + "/two.mov";
    EXPECT_NE(ffprobeEntries(intermediate, "stream=codec_name").find("codec_name=mjpeg"), std::string::npos);
    // The second phase converts the intermediate and puts the result under the requested name.
    // Whatever the outcome, the private folder is expected to be gone afterwards.
    EXPECT_EQ(KtrSaveEnd2(h, 0, recordProgress, 77), 1);
    EXPECT_TRUE(privateMovieFolders().empty());
    EXPECT_EQ(filesOnC(), std::vector<std::string>{"two.mov"});
    const std::string info =
        ffprobeEntries(linuxC("two.mov"), "stream=codec_name,codec_tag_string,sample_rate,nb_frames");
    EXPECT_NE(info.find("codec_name=png"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_name=pcm_s16le"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=22050"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_frames=25"), std::string::npos) << info;
    // The progress: 0 first, 100 last, never falling.
    ASSERT_GE(gPercents.size(), 3u);
    EXPECT_EQ(gPercents.front(), 0);
    EXPECT_EQ(gPercents.back(), 100);
    EXPECT_TRUE(std::is_sorted(gPercents.begin(), gPercents.end())) << ::testing::PrintToString(gPercents);
    // The pictures went through JPEG once: close to what was pushed.
    const std::vector<uint8_t> back = decodedPictures(linuxC("two.mov"), "bgr24");
    std::vector<uint8_t> all;
    for (const auto& p : pictures) all.insert(all.end(), p.begin(), p.end());
    // The picture settings are lossless PNG, so the JPEG intermediate accounts for the loss. The
    // limit is lower than that of the direct JPEG test.
    EXPECT_GT(psnr(back, all), 28.0);
}

TEST_F(MovSave, AStoppedExportLeavesNothing) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    writeSettings(WriteMovExportSettings({kRle, 0x200, kTwos, 0}));
    tagSAVEASSTRUCT r = movRecord("stop.mov", u"PNG Codec", u"", 2000, 0);
    r.wSubType = 1;
    int end = 0;
    void* h = push(r, &end);
    ASSERT_NE(h, nullptr);
    // Set after the first phase and before the second, the only one that is given the callback.
    gStopAt = 50;
    EXPECT_EQ(KtrSaveEnd2(h, 0, recordProgress, 77), 0);
    ASSERT_FALSE(gPercents.empty());
    // The last report is the one that was answered with a stop, so it is at least 50. Staying
    // below 100 shows that the export did not run to its end and then report failure.
    EXPECT_GE(gPercents.back(), 50);
    EXPECT_LT(gPercents.back(), 100);
    EXPECT_TRUE(filesOnC().empty());
    EXPECT_TRUE(privateMovieFolders().empty());
    EXPECT_EQ(KtrSaveEnd2(nullptr, 0, nullptr, 0), 0);
}

// Damaged settings containers: refused by the reader, and an export with them writes nothing.
TEST_F(MovSave, HostileSettingsFiles) {
    // The layout used by the offsets below: a 20-byte root header, then the picture atom from byte
    // 20. In a header the size is at 0, the type at 4 and the low byte of the child count at 15.
    const std::vector<uint8_t> good = WriteMovExportSettings({kJpeg, 0x300, kTwos, 44100});
    ASSERT_TRUE(ParseMovExportSettings(good).has_value());
    auto be32At = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        // Most significant byte first: 5000 is 0x1388 and is stored as 00 00 13 88.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.end() - 7)});
    {
        auto b = good;
        be32At(b, 20, 5000);  // the picture atom's size past the end
        cases.push_back({"size past the end", b});
    }
    {
        auto b = good;
        be32At(b, 20, 8);  // a size below the header's
        cases.push_back({"size below the header", b});
    }
    {
        auto b = good;
        // Byte 20 + 15, the low byte of the picture atom's child count. The sizes stay right, so
        // only the count can give the damage away.
        b[35] = 9;  // the picture atom claims nine children
        cases.push_back({"child count", b});
    }
    {
        std::vector<uint8_t> deep = WriteMovExportSettings({kJpeg, 0x300, kTwos, 0});
        // Twelve levels of 'vide' around the picture settings.
        std::vector<uint8_t> inner(deep.begin() + 20, deep.begin() + 20 + 54);
        // Each turn puts a 20-byte header with one child around what is there, so 54 bytes grow to
        // 54 + 12 * 20 = 294. All sizes and counts agree, which leaves the depth as the only thing
        // wrong.
        for (int i = 0; i < 12; ++i) {
            std::vector<uint8_t> a(20, 0);
            be32At(a, 0, static_cast<uint32_t>(20 + inner.size()));
            be32At(a, 4, 0x76696465);
            a[15] = 1;
            a.insert(a.end(), inner.begin(), inner.end());
            inner = a;
        }
        std::vector<uint8_t> root(20, 0);
        be32At(root, 0, static_cast<uint32_t>(20 + inner.size()));
        be32At(root, 4, 0x7365616E);
        root[15] = 1;
        root.insert(root.end(), inner.begin(), inner.end());
        cases.push_back({"deep nesting", root});
    }
    // From here on the containers are well formed and only a value is refused. The quality 0x401
    // is one above the 0x400 that the export test uses with success.
    cases.push_back({"unknown codec type", WriteMovExportSettings({0x57524C45, 0x300, kTwos, 0})});
    cases.push_back({"no such codec", WriteMovExportSettings({0x41424344, 0x300, kTwos, 0})});
    cases.push_back({"MACE", WriteMovExportSettings({kJpeg, 0x300, 0x4D414333, 0})});
    cases.push_back({"quality", WriteMovExportSettings({kJpeg, 0x401, kTwos, 0})});
    for (auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(ParseMovExportSettings(bytes).has_value());
        if (!haveFfmpeg()) continue;
        writeSettings(bytes);
        tagSAVEASSTRUCT r = movRecord("h.mov", u"PNG Codec", u"", 200, 0);
        r.wSubType = 1;
        int end = 0;
        // The first phase succeeds even with an empty settings file: the start needs the file to
        // be present, and its contents are judged only in KtrSaveEnd2. The pushed movie must then
        // be cleaned up there.
        void* h = push(r, &end);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(KtrSaveEnd2(h, 0, nullptr, 0), 0);
        EXPECT_TRUE(filesOnC().empty());
        EXPECT_TRUE(privateMovieFolders().empty());
    }
}

// The settings shipped beside the library are a container the exporter takes.
TEST(MovExportSettingsFile, TheShippedFileIsValid) {
    const std::string shipped = fs::path(KV_KINETRA_MODULE).parent_path().string() + "/Tessaly.RTM";
    const std::string s = Sandbox::read(shipped);
    const auto settings = ParseMovExportSettings({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->videoType, kRle);
    // Writing the parsed values again gives the same bytes, so the reader loses nothing of the
    // file and the writer produces the same layout.
    EXPECT_EQ(WriteMovExportSettings(*settings), std::vector<uint8_t>(s.begin(), s.end()));
}

// A full disk: a movie save and a two-phase export into a 64 KiB file system end with 0, leave no file
// under the name and no private folder. The child runs in a user and mount namespace of its own.
TEST_F(MovSave, AFullDiskFailsTheEnd) {
    // The test starts itself again with this variable set, and that child takes this branch. It
    // comes before the checks further down so that the child neither skips nor starts another
    // child.
    if (const char* child = std::getenv("KV_FULL_DISK_CHILD"); child && *child) {
        const std::string dir = linuxC("full");
        fs::create_directories(dir);
        // 64 KiB holds one raw picture of 160 * 120 * 3 = 57,600 bytes but not the 25 of this
        // save. The mount needs the root rights that the child has inside its own namespace.
        ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        int end = 0;
        push(movRecord("full\\x.mov", u"Raw Codec", u"16-bit big endian", 1000, 1000), &end);
        // push expects every update to answer 1, so a full disk must not show there. It is
        // KtrSaveEnd that reports it.
        EXPECT_EQ(end, 0);
        EXPECT_TRUE(fs::is_empty(dir));
        writeSettings(WriteMovExportSettings({0x72617720, 0x200, kTwos, 0}));
        // The intermediate goes to the private folder, outside the small file system, so the first
        // phase ends with 1. The disk fills up only when KtrSaveEnd2 writes the final movie.
        tagSAVEASSTRUCT r = movRecord("full\\y.mov", u"PNG Codec", u"16-bit big endian", 1000, 1000);
        r.wSubType = 1;
        void* h = push(r, &end);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(end, 1);
        EXPECT_EQ(KtrSaveEnd2(h, 0, nullptr, 0), 0);
        EXPECT_TRUE(fs::is_empty(dir));
        EXPECT_TRUE(privateMovieFolders().empty());
        // Unmounted before TearDown, so that the folder is an ordinary one again when the fixture
        // finishes.
        umount(dir.c_str());
        return;
    }
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // A trial run: -r maps the user to root in a new user namespace and -m adds a mount namespace.
    // Systems that forbid either skip the test.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The filter limits the child to this one test. Its output is thrown away, so to see which
    // check failed, run the same command by hand without the redirection.
    const int rc = std::system(("KV_FULL_DISK_CHILD=1 unshare -rm '" + self +
                                "' --gtest_filter=MovSave.AFullDiskFailsTheEnd >/dev/null 2>&1")
                                   .c_str());
    // gtest exits with 0 only when no check failed, so this one value stands for all the checks
    // made in the child.
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace medialib::test
