// The ASF/WMV and WMA back ends over Plimsor: files checked with ffprobe and ffmpeg's decoder, the
// binding's profile, path, text-store and query rules, and hostile headers for the attribute read.
#include <cmath>
#include <cstring>
#include <fstream>

#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/save/asf_writer_binding.h"
#include "medialib/surface_helpers.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "save_fixture.h"

namespace medialib::test {
namespace {

using platform::dshow::WAVEFORMATEX;

// A folder that stands for the library's own: an anchor module (a copy of Spectrel) and, when asked,
// Plimsor beside it.
struct LibraryFolder {
    std::string folder;
    HMODULE anchor = nullptr;
};
// Builds the folder with or without the writer on first use and hands out the same entry from then
// on, so tests share one loaded anchor of each kind. A load that fails leaves anchor null, and the
// next call goes through the copies again, which is why they may overwrite.
const LibraryFolder& libraryFolder(bool withWriter) {
    static const std::string root = [] {
        char tmpl[] = "/tmp/kv-asf-lib-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    static LibraryFolder folders[2];
    LibraryFolder& f = folders[withWriter ? 1 : 0];
    if (f.anchor) return f;
    f.folder = root + (withWriter ? "/with" : "/without");
    std::filesystem::create_directories(f.folder);
    const std::string anchor = withWriter ? "/AsfAnchorWith.so" : "/AsfAnchorWithout.so";
    std::filesystem::copy_file(KV_SPECTREL_MODULE, f.folder + anchor,
                               std::filesystem::copy_options::overwrite_existing);
    if (withWriter)
        std::filesystem::copy_file(KV_PLIMSOR_MODULE, f.folder + "/Plimsor.so",
                                   std::filesystem::copy_options::overwrite_existing);
    f.anchor = platform::win32::LoadLibraryW(platform::win32::exposeLinuxPath(f.folder + anchor).c_str());
    return f;
}

// Picture k of a save: smooth gradients that move a pixel a frame (the encoder's easy case).
COLORREF patternColour(int k, int x, int y) {
    // For k = 1, x = 10, y = 20 this gives red 20 + 3 = 23, green 40 + 1 = 41 and blue 15 + 64 =
    // 79. The masks wrap the ramps: in picture 0 red falls from 254 at x = 127 to 0 at x = 128.
    return RGB((x * 2 + k * 3) & 255, (y * 2 + k) & 255, ((x + y) / 2 + 64) & 255);
}

// Peak signal-to-noise ratio in decibels over the bytes of two pictures. If every byte is off by
// 10, the mean square error is 100 and the answer is 10 x log10(650.25), about 28.1, which is
// close to the limit the WMV test sets.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    // Equal pictures would divide by zero, so they get 99.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Computes again, from the same patternColour(), the picture pushAll() sent as number k, as
// tightly packed blue, green, red rows from the top, the layout in which it is compared with the
// decoded frames.
std::vector<uint8_t> patternBgr(int k, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = patternColour(k, x, y);
            out.push_back(GetBValue(c)), out.push_back(GetGValue(c)), out.push_back(GetRValue(c));
        }
    return out;
}

// Fills the text record that KtrSaveWMAFileInfo() takes. Only the title varies, so the tests can
// tell one stored record from another by it; the other four are fixed and checked by value.
tagASF_TEXTINFO texts(const std::u16string& title) {
    tagASF_TEXTINFO t{};
    t.dwSize = sizeof t;
    const std::u16string values[5] = {title, u"An author", u"(c) 2004", u"A description", u"PG"};
    // The terminators come from the zeroed record, as only the characters are copied; a title
    // therefore has to be shorter than its slot.
    for (int i = 0; i < 5; ++i) std::memcpy(t.szText[i], values[i].data(), values[i].size() * 2);
    return t;
}

// Takes the text between the first "key=" and the end of that line, or an empty string when the
// key is missing. In a text that starts with the line channels=2, the key channels gives at 0 and
// end 10, so one character from position 9 is returned. With several streams it sees just the
// first one that prints the key.
std::string entry(const std::string& probe, const std::string& key) {
    const size_t at = probe.find(key + "=");
    if (at == std::string::npos) return "";
    const size_t end = probe.find('\n', at);
    return probe.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// Gives each test an unbound writer and a library folder that contains one. The binding, the
// writer path and ModuleInstance outlive a test, so they are reset on both sides of it.
class AsfSave : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        AsfWriterUnload();
        ForgetAsfWriterPath();
        original_ = libraryState().ModuleInstance;
        libraryState().ModuleInstance = libraryFolder(true).anchor;
        ASSERT_NE(libraryState().ModuleInstance, nullptr);
    }
    void TearDown() override {
        AsfWriterUnload();
        ForgetAsfWriterPath();
        libraryState().ModuleInstance = original_;
        SaveTest::TearDown();
    }
    HMODULE original_ = nullptr;

    // Pushes what the requirement asks for: pattern pictures (as DIBs) and a tone in 100-ms blocks;
    // answers the pictures pushed.
    static int pushAll(void* h, const tagSAVEASSTRUCT& r) {
        const WAVEFORMATEX& f = r.wfxAudio;
        // A tenth of a second cut down to whole sample frames: 176400 bytes a second give 17640,
        // while 22050 with 2-byte frames would give 2205 and be cut to 2204.
        const size_t block = f.nAvgBytesPerSec / 10 / f.nBlockAlign * f.nBlockAlign;
        std::vector<BYTE> sound(block);
        int k = 0;
        size_t sample = 0;
        // The save decides the order: each answer asks for a picture or for sound, and whatever is
        // neither SAVE_DONE nor SAVE_WANTS_VIDEO is met with a sound block. The caller still has
        // to end the save.
        for (int want; (want = KtrSaveGetRequirement(h)) != SAVE_DONE;) {
            if (want == SAVE_WANTS_VIDEO) {
                HGLOBAL dib =
                    makeDib24(r.wWidth, r.wHeight, [k](int x, int y) { return patternColour(k, x, y); });
                EXPECT_EQ(KtrSaveUpdateVideo(h, static_cast<void*>(dib), 1), 1);
                platform::win32::GlobalFree(dib);
                ++k;
            } else {
                // Writes 16-bit samples low byte first. sample counts on across blocks so the tone
                // has no jumps, and dividing it by the channel count gives both channels of a
                // stereo frame the same value.
                for (size_t i = 0; i + 1 < block; i += 2, ++sample) {
                    const auto v = static_cast<int16_t>(6000 * std::sin(double(sample / f.nChannels) * 0.06));
                    sound[i] = static_cast<BYTE>(v), sound[i + 1] = static_cast<BYTE>(v >> 8);
                }
                EXPECT_EQ(KtrSaveUpdateAudio(h, sound.data(), static_cast<unsigned long>(block)), 1);
            }
        }
        return k;
    }

    tagSAVEASSTRUCT wmvRecord(const std::string& name, WORD w, WORD h, double rate) const {
        // Two seconds of picture and of sound, both in milliseconds, as file kind 10; at 25
        // pictures a second that is 50 pictures.
        tagSAVEASSTRUCT r = saveRecord(onC(name), 10, 2000, 2000, rate, w, h);
        r.wQuality = 768;
        return r;
    }
};

// One WMV save and what its file should show. param2 of 9 picks the WMV 9 set-up, which ignores
// subType; otherwise subType is the profile's index and the profile may fix the file's size.
struct WmvCase {
    const char* what;
    WORD subType;
    // For the WMV 9 set-up param1 is the sound rate in kbit/s: 64 gives 64000 bit/s, and 0 gives
    // the default of 128000.
    DWORD param1, param2;
    WORD width, height;
    double rate;
    int fileWidth, fileHeight;  // 0: the record's
    long audioBitRate;
    bool pictureSize;  // the file keeps the pushed size (PSNR measured)
};

TEST_F(AsfSave, WmvFilesForEveryProfileAndTheWmv9Setup) {
    KV_NEED(haveFfmpeg()) << "ffmpeg is needed (scripts/deps.sh)";
    ASSERT_EQ(KtrInitProfile(10), 1);
    ASSERT_EQ(KtrGetProfileCount(10), 5);
    const WmvCase cases[] = {
        {"profile 0: 176 x 144", 0, 0, 0, 320, 240, 25.0, 176, 144, 32000, false},
        {"profile 1: 320 x 240", 1, 0, 0, 320, 240, 25.0, 320, 240, 32000, true},
        {"profile 2: 640 x 480", 2, 0, 0, 320, 240, 25.0, 640, 480, 128000, false},
        {"profile 3: picture size", 3, 0, 0, 322, 240, 30.0, 0, 0, 128000, true},
        {"profile 4: picture size", 4, 0, 0, 320, 240, 25.0, 0, 0, 128000, true},
        {"WMV 9 set-up, default audio, width 322", 77, 0, 9, 322, 240, 25.0, 0, 0, 128000, true},
        {"WMV 9 set-up, 64 kbit/s audio at 30 fps", 0, 64, 9, 320, 240, 30.0, 0, 0, 64000, true},
    };
    for (const WmvCase& c : cases) {
        SCOPED_TRACE(c.what);
        tagSAVEASSTRUCT r = wmvRecord("clip.wmv", c.width, c.height, c.rate);
        r.wSubType = c.subType;
        r.dwParam1 = c.param1;
        r.dwParam2 = c.param2;
        tagASF_TEXTINFO t = texts(u"Clip – ünïcode");
        ASSERT_EQ(KtrSaveWMAFileInfo(&t), 1);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        const int pushed = pushAll(h, r);
        if (c.param2 == 9) {
            // What the writer has put into the part so far (its buffer holds the last 64 KiB).
            unsigned long long bytes = 0;
            EXPECT_EQ(KtrGetSaveFileSize(h, &bytes), 1);
            EXPECT_GT(bytes, 64u * 1024);
        }
        ASSERT_EQ(KtrSaveEnd(h, 0), 1);
        const std::string file = linuxC("clip.wmv");
        const std::string probe = ffprobeEntries(
            file,
            "format=format_name:format_tags:stream=codec_name,width,height,sample_rate,channels,bit_rate");
        EXPECT_EQ(entry(probe, "format_name"), "asf");
        EXPECT_NE(probe.find("codec_name=wmv2"), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
        // A zero in the case stands for the record's size: profile 3 keeps 322 x 240, while
        // profile 0 turns 320 x 240 into 176 x 144.
        const int fw = c.fileWidth ? c.fileWidth : c.width, fh = c.fileHeight ? c.fileHeight : c.height;
        EXPECT_EQ(entry(probe, "width"), std::to_string(fw));
        EXPECT_EQ(entry(probe, "height"), std::to_string(fh));
        EXPECT_EQ(entry(probe, "sample_rate"), "44100");
        EXPECT_EQ(entry(probe, "channels"), "2");
        // The encoder rounds its bit rate to whole blocks.
        const long audioRate = std::atol(probe.substr(probe.rfind("bit_rate=") + 9).c_str());
        // The tolerance is one hundredth, so 32000 may be 320 off. The figure is read from the
        // last bit_rate line, since the video stream can print one as well.
        EXPECT_NEAR(audioRate, c.audioBitRate, c.audioBitRate / 100);
        if (c.param2 == 9) {
            // The texts go with the start record; the set-up's name is the fourth.
            EXPECT_EQ(entry(probe, "TAG:title"), "Clip – ünïcode");
            EXPECT_EQ(entry(probe, "TAG:artist"), "An author");
            EXPECT_EQ(entry(probe, "TAG:copyright"), "(c) 2004");
            EXPECT_EQ(entry(probe, "TAG:comment"), "Lumora_WMV_V9");
            EXPECT_EQ(entry(probe, "TAG:rating"), "PG");
        }
        const std::vector<ReferenceFrame> frames = referenceFrames(file, fw, fh);
        // Every pushed picture (the save asks until its clock reaches the length: 61 at 30 fps, whose
        // frame duration is rounded down) is one frame of the file, each a frame duration after the last.
        const size_t expected = static_cast<size_t>(pushed);
        EXPECT_NEAR(double(expected), 2.0 * c.rate, 1.0);
        ASSERT_EQ(frames.size(), expected);
        const double frame = 1.0 / c.rate;
        // Times are in units of 100 ns. The difference between first and last start leaves out the
        // last picture's own duration, so one frame is added: 50 pictures at 25 a second give 1.96
        // + 0.04 = 2 seconds.
        const double span = double(frames.back().time - frames.front().time) / 1e7 + frame;
        EXPECT_NEAR(span, double(expected) * frame, frame);
        if (c.pictureSize) {
            for (size_t k : {size_t{0}, expected / 2, expected - 1}) {
                SCOPED_TRACE(k);
                EXPECT_GE(psnr(frames[k].bgr, patternBgr(static_cast<int>(k), fw, fh)), 28.0);
            }
        }
    }
}

TEST_F(AsfSave, StartRulesOfTheTwoPaths) {
    struct Case {
        const char* what;
        WORD subType;
        DWORD param2;
        bool starts;
    };
    // The five profiles have the indices 0 to 4, so 4 is the last to start and 5 the first to
    // fail; with param2 at 9 the index is not looked at.
    const Case cases[] = {
        {"last profile", 4, 0, true},
        {"index at the count", 5, 0, false},
        {"index far past the count", 999, 0, false},
        {"WMV 9 set-up ignores the index", 999, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagSAVEASSTRUCT r = wmvRecord("s.wmv", 64, 48, 10.0);
        r.wSubType = c.subType;
        r.dwParam2 = c.param2;
        void* h = KtrSaveStart(&r);
        EXPECT_EQ(h != nullptr, c.starts);
        if (h) {
            KtrSaveEnd(h, 0);
        }
    }
    // Nothing is left by the refused starts nor by the ended ones that wrote no pictures.
    for (const std::string& name : filesOnC()) EXPECT_EQ(name.find(".kvsave-"), std::string::npos) << name;
}

TEST_F(AsfSave, PicturesGoOverWithTheirDibRowsAndFrameCounts) {
    tagSAVEASSTRUCT r = wmvRecord("p.wmv", 322, 240, 10.0);
    r.dwParam2 = 9;
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    IDirectDrawSurface* surface = CreateSurface(322, 240, 24, 1);
    ASSERT_NE(surface, nullptr);
    // Frame count 0: nothing is written and the clock stays.
    EXPECT_EQ(kAsfSaveBackEnd.WriteVideo(nullptr, surface, 1, 0, 1), 0);
    EXPECT_EQ(KtrSaveUpdateVideo(h, surface, 0), 1);
    EXPECT_EQ(KtrGetVideoSavedTime(h), 0);
    EXPECT_EQ(KtrSaveUpdateVideo(h, surface, 3), 1);
    // Three frames at 10 a second move the clock by 300 ms.
    EXPECT_EQ(KtrGetVideoSavedTime(h), 300);
    // The writer takes the DIB's padded rows (322 x 3 = 966 -> 968 bytes) and refuses a shorter block.
    const AsfWriterBinding& b = asfWriterBinding();
    tagSAVEASSTRUCT w = r;
    std::memcpy(w.szFileName, onC("direct.wmv").c_str(), (onC("direct.wmv").size() + 1) * 2);
    AsfStartParams params{};
    params.dwSize = sizeof params;
    std::memcpy(params.szFileName, w.szFileName, sizeof params.szFileName);
    WM_MEDIA_TYPE audio{};
    audio.formattype = platform::dshow::FORMAT_WaveFormatEx;
    audio.cbFormat = sizeof(WAVEFORMATEX);
    audio.pbFormat = reinterpret_cast<BYTE*>(&w.wfxAudio);
    WM_MEDIA_TYPE video{};
    // The numbers agree with each other: 44100 frames of 4 bytes are 176400 bytes a second, and 2
    // channels of 16 bits make the 4 bytes.
    AsfAudioParams a{sizeof(AsfAudioParams), kAsfAudioKind, 1, 2, 44100, 176400, 4, 16, 0, 0, 0};
    AsfVideoParams v{sizeof(AsfVideoParams), kAsfVideoKind, 322, 240, 10.0, 0, {}};
    params.pAudioType = &audio;
    params.pVideoType = &video;
    params.pAudio = &a;
    params.pVideo = &v;
    AsfWriter writer = b.pSaveAsfStart3(&params);
    ASSERT_NE(writer, nullptr);
    std::vector<BYTE> bits(968 * 240, 0x40);
    // 320 x 3 x 240 = 230400 bytes is less than the 968 x 240 = 232320 the picture needs, so the
    // call answers 0. The refusal does not end the writer: the full block is then taken and the
    // end answers 1.
    EXPECT_EQ(b.pSaveAsfUpdateVideo2(writer, bits.data(), 320 * 3 * 240, 0), 0);
    EXPECT_EQ(b.pSaveAsfUpdateVideo2(writer, bits.data(), 968 * 240, 0), 1);
    EXPECT_EQ(b.pSaveAsfEnd2(writer), 1);
    surface->Release();
    EXPECT_EQ(KtrSaveEnd(h, 0), 1);
}

TEST_F(AsfSave, WmaFilesNeedTheBindingAndCarryTheStoredTexts) {
    KV_NEED(haveFfmpeg()) << "ffmpeg is needed (scripts/deps.sh)";
    tagSAVEASSTRUCT r = saveRecord(onC("song.wma"), 2, 0, 1500);
    // 22050 mono frames of 2 bytes make the 44100 bytes a second; quality 64 shows up below as
    // 64000 bit/s, with 640 allowed either way.
    r.wfxAudio = WAVEFORMATEX{1, 1, 22050, 44100, 2, 16, 0};
    r.wQuality = 64;
    // Unbound: a WMA start does not load the writer.
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    // Texts stored before the binding are lost when it loads.
    tagASF_TEXTINFO early = texts(u"Too early");
    ASSERT_EQ(KtrSaveWMAFileInfo(&early), 1);
    // This loads the writer, and loading drops the texts stored above, which is why the first file
    // has no title although the store answered 1.
    ASSERT_EQ(KtrInitProfile(2), 1);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    pushAll(h, r);
    ASSERT_EQ(KtrSaveEnd(h, 0), 1);
    EXPECT_EQ(ffprobeEntries(linuxC("song.wma"), "format_tags=title"), "");
    tagASF_TEXTINFO t = texts(u"A song");
    ASSERT_EQ(KtrSaveWMAFileInfo(&t), 1);
    h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    pushAll(h, r);
    ASSERT_EQ(KtrSaveEnd(h, 0), 1);
    const std::string probe = ffprobeEntries(
        linuxC("song.wma"),
        "format=format_name,duration:format_tags:stream=codec_name,sample_rate,channels,bit_rate");
    EXPECT_EQ(entry(probe, "format_name"), "asf");
    EXPECT_EQ(entry(probe, "codec_name"), "wmav2");
    EXPECT_EQ(entry(probe, "sample_rate"), "22050");
    EXPECT_EQ(entry(probe, "channels"), "1");
    EXPECT_NEAR(std::atol(entry(probe, "bit_rate").c_str()), 64000, 640);
    EXPECT_EQ(entry(probe, "TAG:title"), "A song");
    // A WMA file carries the stored description here, where the WMV 9 set-up puts its own name.
    EXPECT_EQ(entry(probe, "TAG:comment"), "A description");
    EXPECT_EQ(ffprobeEntries(linuxC("song.wma"), "stream=codec_type").find("video"), std::string::npos);

    // The attribute read: .wmv refused, .Wma (any case) read by the writer, as ffprobe reads it.
    std::filesystem::copy_file(linuxC("song.wma"), linuxC("copy.Wma"));
    std::filesystem::copy_file(linuxC("song.wma"), linuxC("copy.wmv"));
    AsfFileAttributes attributes{};
    attributes.dwSize = sizeof attributes;
    // Both copies hold the same bytes, so the refusal comes from the extension alone.
    EXPECT_EQ(KtrGetWMAFileAttribute(onC("copy.wmv").c_str(), &attributes), 0);
    EXPECT_EQ(KtrGetWMAFileAttribute(onC("copy.Wma").c_str(), nullptr), 0);
    ASSERT_EQ(KtrGetWMAFileAttribute(onC("copy.Wma").c_str(), &attributes), 1);
    EXPECT_NEAR(attributes.dwDurationMs, std::atof(entry(probe, "duration").c_str()) * 1000, 1.0);
    EXPECT_GT(attributes.dwBitRate, 0u);
    EXPECT_EQ(std::u16string(attributes.szText[kAsfTitle]), u"A song");
    EXPECT_EQ(std::u16string(attributes.szText[kAsfAuthor]), u"An author");
    EXPECT_EQ(std::u16string(attributes.szText[kAsfRating]), u"PG");
    // Unbound, the read is refused without loading.
    EXPECT_EQ(KtrFreeProfile(), 1);
    EXPECT_EQ(KtrGetWMAFileAttribute(onC("copy.Wma").c_str(), &attributes), 0);
    EXPECT_EQ(asfWriterBinding().module, nullptr);
}

// Follows the binding through its life: nothing loaded, loaded by the first profile query, used by
// the lookups, unloaded by KtrFreeProfile(), which answers 1 whether or not something was bound.
TEST_F(AsfSave, ProfileListsQueriesAndBindingLife) {
    EXPECT_EQ(KtrFreeProfile(), 1);  // nothing bound
    EXPECT_EQ(asfWriterBinding().module, nullptr);
    // Unbound, the audio-format query answers 1 without loading.
    EXPECT_EQ(KtrQueryWMAAudioFormat(96000, 2), 1);
    EXPECT_EQ(asfWriterBinding().module, nullptr);
    // A profile query binds.
    EXPECT_EQ(KtrGetProfileCount(2), 5);
    EXPECT_NE(asfWriterBinding().module, nullptr);
    const WCHAR* third = KtrGetProfileName(10, 2);
    ASSERT_NE(third, nullptr);
    std::u16string lower(third);
    for (char16_t& ch : lower)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    EXPECT_EQ(KtrIsProfileExist(10, lower.c_str()), 1);
    EXPECT_EQ(KtrIsProfileExist(2, lower.c_str()), 0);
    EXPECT_EQ(KtrIsProfileExist(2, KtrGetProfileName(2, 4)), 1);
    EXPECT_EQ(KtrGetProfileName(10, 5), nullptr);
    EXPECT_EQ(KtrGetProfileName(2, -1), nullptr);
    EXPECT_EQ(KtrIsProfileExist(2, u""), 0);
    struct Format {
        DWORD rate, channels;
        int supported;
    };
    // 96000 Hz stereo was accepted while nothing was bound; with the writer loaded the same format
    // is refused.
    for (const Format& f : {Format{44100, 2, 1}, Format{8000, 1, 1}, Format{48000, 1, 1}, Format{96000, 2, 0},
                            Format{44100, 6, 0}, Format{0, 2, 0}}) {
        SCOPED_TRACE(std::to_string(f.rate) + " Hz x " + std::to_string(f.channels));
        EXPECT_EQ(KtrQueryWMAAudioFormat(f.rate, f.channels), f.supported);
    }
    EXPECT_EQ(KtrFreeProfile(), 1);
    EXPECT_EQ(asfWriterBinding().module, nullptr);
}

TEST_F(AsfSave, WithoutPlimsorEverythingAnswersItsFailure) {
    libraryState().ModuleInstance = libraryFolder(false).anchor;
    ASSERT_NE(libraryState().ModuleInstance, nullptr);
    EXPECT_EQ(KtrInitProfile(10), 0);
    EXPECT_EQ(KtrGetProfileCount(10), -1);
    EXPECT_EQ(KtrGetProfileCount(2), -1);
    EXPECT_EQ(KtrGetProfileName(10, 0), nullptr);
    EXPECT_EQ(KtrGetProfileName(2, 0), nullptr);
    EXPECT_EQ(KtrIsProfileExist(10, u"Video for LAN (256 Kbps, 320 x 240)"), 0);
    tagSAVEASSTRUCT r = wmvRecord("n.wmv", 64, 48, 10.0);
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    r.dwParam2 = 9;
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    EXPECT_EQ(CheckEncoders(10, nullptr, nullptr), -12);
    EXPECT_TRUE(filesOnC().empty());

    // The writer's path: absolute and an existing regular file, else refused with the earlier path kept.
    const std::string with = libraryFolder(true).folder + "/Plimsor.so";
    const std::u16string good = platform::win32::exposeLinuxPath(with);
    ASSERT_EQ(KtrSetAFSWriterFullPath(good.c_str()), 1);
    struct Refused {
        const char* what;
        std::u16string path;
    };
    // The long path is 3 + 254 = 257 characters. Each refusal is followed by a look at the stored
    // path, which must still be the good one.
    const Refused refused[] = {
        {"missing file", onC("missing.so")},
        {"relative path", u"Plimsor.so"},
        {"relative with a folder", u"sub\\Plimsor.so"},
        {"a folder", platform::win32::exposeLinuxPath(libraryFolder(true).folder)},
        {"257 characters", u"C:\\" + std::u16string(254, u'a')},
        {"empty", u""},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KtrSetAFSWriterFullPath(c.path.c_str()), 0);
        EXPECT_EQ(std::u16string(WmWriterPath()), good);
    }
    EXPECT_EQ(KtrSetAFSWriterFullPath(nullptr), 0);
    // The next load takes the set path, though the library's folder has no writer.
    EXPECT_EQ(KtrGetProfileCount(10), 5);
}

// --- hostile headers ---

void putGuid(std::string& s, const uint8_t (&g)[16]) {
    s.append(reinterpret_cast<const char*>(g), 16);
}
// Appends the low bytes of v, lowest first: 0x0201 in 2 bytes becomes 01 02.
void put(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}
constexpr uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kDescription[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Builds a file properties object of 104 bytes whose declared size can differ from what is there.
// Each resize pads with zeros up to the next field's offset: 64, 80 and 100. The duration of
// 50000000 units of 100 ns is 5000 ms; less the 3000 ms preroll that is the 2000 ms the test
// expects.
std::string properties(uint64_t size = 104) {
    std::string o;
    putGuid(o, kProperties);
    put(o, size, 8);
    o.resize(64, 0);
    put(o, 50'000'000, 8);  // play duration
    o.resize(80, 0);
    put(o, 3000, 8);  // preroll
    o.resize(100, 0);
    put(o, 128000, 4);
    return o;
}
// Builds a description object whose declared title length can exceed the bytes stored. 34 is the
// fixed part: 16 for the id, 8 for the size and five lengths of 2.
std::string description(uint16_t titleBytes, size_t stored) {
    std::string o;
    putGuid(o, kDescription);
    put(o, 34 + stored, 8);
    put(o, titleBytes, 2);
    for (int i = 0; i < 4; ++i) put(o, 0, 2);
    o.append(stored, 'a');
    return o;
}
// Puts the 30-byte head (16 + 8 + 4 + 2) before the children. count is written as given and
// sizeDelta bends the declared size: with the 104-byte properties, -100 makes 134 read 34, which
// leaves 4 bytes for children.
std::string header(const std::string& children, int count, int64_t sizeDelta = 0) {
    std::string h;
    putGuid(h, kHeader);
    put(h, static_cast<uint64_t>(static_cast<int64_t>(30 + children.size()) + sizeDelta), 8);
    put(h, static_cast<uint64_t>(count), 4);
    put(h, 0x0201, 2);
    return h + children;
}

TEST_F(AsfSave, HostileHeadersAreRefusedWithoutHarm) {
    ASSERT_EQ(KtrInitProfile(10), 1);
    // An id with a size of 0: a reader that steps by the declared size without checking it would
    // stay on this object forever.
    std::string zeroObject;
    putGuid(zeroObject, kDescription);
    put(zeroObject, 0, 8);
    const std::string good = header(properties() + description(4, 4), 2);
    struct Case {
        const char* what;
        std::string bytes;
        int answer;
    };
    // The cuts fall at 20, inside the 30-byte head, and at 60, which is 30 bytes into the first
    // child. A count far above the real number of children is still accepted: the one child
    // present supplies duration and bit rate.
    const Case cases[] = {
        {"a sound header", good, 1},
        {"cut in the header object", good.substr(0, 20), 0},
        {"cut in a child", good.substr(0, 60), 0},
        {"header size past the end", header(properties(), 1, 1000), 0},
        {"header size below its own", header(properties(), 1, -100), 0},
        {"object size past the header", header(properties(200), 1), 0},
        {"zero-length object", header(zeroObject + properties(), 2), 0},
        {"file properties too short", header(properties(50).substr(0, 50), 1), 0},
        {"title longer than its object", header(properties() + description(400, 4), 2), 0},
        {"no file properties", header(description(4, 4), 1), 0},
        {"count beyond the children", header(properties(), 70000), 1},
        {"not an ASF file", std::string(200, 'x'), 0},
        {"empty file", std::string(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the read; opening it also empties the file of the previous case.
        std::ofstream(linuxC("h.asf"), std::ios::binary) << c.bytes;
        AsfFileAttributes a{};
        a.dwSize = sizeof a;
        EXPECT_EQ(KtrGetWMAFileAttribute(onC("h.asf").c_str(), &a), c.answer);
        if (c.answer) {
            EXPECT_EQ(a.dwDurationMs, 2000u);
            EXPECT_EQ(a.dwBitRate, 128000u);
        }
    }
    // A record of another size is not filled.
    std::ofstream(linuxC("h.asf"), std::ios::binary) << good;
    AsfFileAttributes a{};
    a.dwSize = 12;
    EXPECT_EQ(KtrGetWMAFileAttribute(onC("h.asf").c_str(), &a), 0);
}

}  // namespace
}  // namespace medialib::test
