// The WAV, MP3 and GIF back ends through the save API, their files read by outside decoders (Python's
// wave, ffprobe, Pillow, ImageMagick).
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include "medialib/dib_helpers.h"
#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/save/mp3_encoder_binding.h"
#include "platform/win32/module.h"
#include "save_fixture.h"

namespace medialib::test {
namespace {

using platform::dshow::WAVEFORMATEX;

// A folder that stands for the library's own: an anchor module (a copy of Spectrel) and, when asked,
// Sonquill beside it.
HMODULE libraryFolder(bool withEncoder) {
    // The folder is made once per process and shared by both variants. mkdtemp replaces the X's in
    // place, which is why the template is a writable local array.
    static const std::string root = [] {
        char tmpl[] = "/tmp/kv-save-lib-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    // One cached handle per variant, so tests after the first reuse the loaded module. A null
    // result is not remembered as loaded: the next call copies the files and tries again.
    static HMODULE anchors[2] = {};
    HMODULE& a = anchors[withEncoder ? 1 : 0];
    if (a) return a;
    const std::string folder = root + (withEncoder ? "/with" : "/without");
    std::filesystem::create_directories(folder);
    // The loader knows modules by file name: each anchor has its own.
    const std::string anchor = withEncoder ? "/AnchorWith.so" : "/AnchorWithout.so";
    std::filesystem::copy_file(KV_SPECTREL_MODULE, folder + anchor,
                               std::filesystem::copy_options::overwrite_existing);
    // The two folders differ in this one module, so a test can switch the encoder on or off just
    // by choosing which anchor is the library's module.
    if (withEncoder)
        std::filesystem::copy_file(KV_SONQUILL_MODULE, folder + "/Sonquill.so",
                                   std::filesystem::copy_options::overwrite_existing);
    a = platform::win32::LoadLibraryW(platform::win32::exposeLinuxPath(folder + anchor).c_str());
    return a;
}

class Writers : public SaveTest {
  protected:
    // The handle is set after the base set-up, so nothing done there can replace it. Setting it
    // for each test also undoes what Mp3NeedsSonquillBesideTheLibrary does to the same state.
    void SetUp() override {
        SaveTest::SetUp();
        libraryState().ModuleInstance = libraryFolder(true);
        ASSERT_NE(libraryState().ModuleInstance, nullptr);
    }

    // Pushes `ms` of audio in 100-ms blocks (the last one shorter) made by sample(i) for 16-bit samples;
    // answers what was pushed.
    template <typename F>
    static std::vector<BYTE> pushAudio(void* h, const WAVEFORMATEX& f, DWORD ms, F sample) {
        // The product is formed in size_t because it outgrows 32 bits: 20 minutes at 192,000
        // bytes/s gives 230,400,000,000 before the division and 230,400,000 after it.
        const size_t total = size_t{f.nAvgBytesPerSec} * ms / 1000;
        std::vector<BYTE> all(total);
        // The samples are stored low byte first, as PCM wants. The index counts 16-bit samples
        // across channels, so in stereo left and right take consecutive values of the tone.
        for (size_t i = 0; i + 1 < total; i += 2) {
            const int16_t v = sample(i / 2);
            all[i] = static_cast<BYTE>(v), all[i + 1] = static_cast<BYTE>(v >> 8);
        }
        // A tenth of a second is 17,640 bytes for CD audio, a whole number of 4-byte sample
        // frames, so no block splits one.
        const size_t piece = f.nAvgBytesPerSec / 10;
        for (size_t at = 0; at < total; at += piece) {
            const size_t n = std::min(piece, total - at);
            // EXPECT, not ASSERT: gtest's fatal assertions return without a value and do not
            // compile in a function that returns a vector.
            EXPECT_EQ(KtrSaveUpdateAudio(h, all.data() + at, static_cast<unsigned long>(n)), 1);
        }
        return all;
    }
    // A sine of about 126 samples per period that depends on the index alone, so each run pushes
    // the same bytes. Its peak of 8000 stays well inside 16 bits.
    static int16_t tone(size_t i) {
        return static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
    }
};

// --- WAV ---

TEST_F(Writers, WavHeaderCountsTheBytesWritten) {
    // The announced length goes into the record and the pushed length drives pushAudio. Keeping
    // them apart shows which of the two the header follows.
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD announcedMs, pushedMs;
        uint32_t dataBytes;
    };
    // In the second row 3 s * 176,400 = 529,200 bytes are expected, not the 882,000 that the
    // announced 5 s would give.
    const Case cases[] = {
        {"10 s of CD audio", {1, 2, 44100, 176400, 4, 16, 0}, 10000, 10000, 1764000},
        {"5 s announced, 3 s pushed", {1, 2, 44100, 176400, 4, 16, 0}, 5000, 3000, 529200},
        {"20 minutes at 48 kHz", {1, 2, 48000, 192000, 4, 16, 0}, 1200000, 1200000, 230400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagSAVEASSTRUCT r = saveRecord(onC("a.wav"), 0, 0, c.announcedMs);
        r.wfxAudio = c.format;
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        const std::vector<BYTE> pushed = pushAudio(h, c.format, c.pushedMs, tone);
        ASSERT_EQ(KtrSaveEnd(h, 0), 1);
        const std::vector<uint8_t> file = fileBytes(linuxC("a.wav"));
        // The header is 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the
        // data chunk's name and size. The RIFF size leaves out its own first 8 bytes, hence data +
        // 38.
        ASSERT_EQ(file.size(), 46u + c.dataBytes);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(le32(file, 4), c.dataBytes + 38);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(file, 16), 18u);
        // 18 bytes are compared, the format structure with its trailing cbSize, which is why the
        // chunk size above is 18 and not the 16 of plain PCM.
        EXPECT_EQ(std::memcmp(&file[20], &c.format, 18), 0);
        EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "data");
        EXPECT_EQ(le32(file, 42), c.dataBytes);
        EXPECT_TRUE(std::equal(pushed.begin(), pushed.end(), file.begin() + 46));
        // The literal answers below belong to the 10-second case: 1,764,000 bytes / 4 bytes per
        // sample frame = 441,000 frames.
        if (c.pushedMs == 10000) {
            // Python's reader and ffprobe agree.
            EXPECT_EQ(
                runCommand(
                    "/usr/bin/python3 -c \"import wave; w = wave.open('" + linuxC("a.wav") +
                    "'); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\""),
                "2 2 44100 441000\n");
            if (haveFfmpeg()) {
                EXPECT_EQ(
                    ffprobeEntries(linuxC("a.wav"), "stream=codec_name,sample_rate,channels:format=duration"),
                    "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\nduration=10.000000\n");
            }
        }
    }
    // Each case saves under the same name, so a single entry shows both that an existing file is
    // replaced and that no working file stays behind.
    EXPECT_EQ(filesOnC(), std::vector<std::string>{"a.wav"});
}

// RIFF chunks start at even offsets, so 1,001 data bytes are followed by one pad byte. The data
// size stays 1,001 while the RIFF size counts the pad: 1,001 + 1 + 38 = 1,040.
TEST_F(Writers, WavPadsAnOddDataChunk) {
    tagSAVEASSTRUCT r = saveRecord(onC("odd.wav"), 0, 0, 1000);
    r.wfxAudio = WAVEFORMATEX{1, 1, 11025, 11025, 1, 8, 0};
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> block(1001, 0x80);
    ASSERT_EQ(KtrSaveUpdateAudio(h, block.data(), 1001), 1);
    ASSERT_EQ(KtrSaveEnd(h, 0), 1);
    const std::vector<uint8_t> file = fileBytes(linuxC("odd.wav"));
    ASSERT_EQ(file.size(), 46u + 1002);
    EXPECT_EQ(le32(file, 42), 1001u);
    EXPECT_EQ(le32(file, 4), 1001u + 1 + 38);
    // The samples are 0x80, so a zero here can only be the pad and not one more sample.
    EXPECT_EQ(file.back(), 0);
    EXPECT_EQ(runCommand("/usr/bin/python3 -c \"import wave; print(wave.open('" + linuxC("odd.wav") +
                         "').getnframes())\""),
              "1001\n");
}

TEST_F(Writers, WavRefusesSoundBeyondRiffSizes) {
    // 30,000 s of CD audio is 5,292,000,000 bytes, more than 32 bits can count. The save still
    // starts, and the announced length keeps it asking for audio after the first block.
    tagSAVEASSTRUCT r = saveRecord(onC("huge.wav"), 0, 0, 30'000'000);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> block(17640, 3);
    ASSERT_EQ(KtrSaveUpdateAudio(h, block.data(), 17640), 1);
    EXPECT_EQ(KtrSaveGetRequirement(h), SAVE_WANTS_AUDIO);
    // A block that would take the data past what RIFF's 32-bit sizes count is refused before a byte of
    // it is read (so the test need not hold 4 GiB): the save is failed from then on.
    ASSERT_EQ(KtrSaveUpdateAudio(h, block.data(), 0xFFFFFF00ul), 1);
    // 17,640 + 4,294,967,040 = 4,294,984,680 passes the 32-bit limit of 4,294,967,295. The update
    // call still answered 1, so a caller learns of the failure from the requirement here and from
    // the answer of KtrSaveEnd.
    EXPECT_EQ(KtrSaveGetRequirement(h), SAVE_DONE);
    unsigned long long bytes = 0;
    EXPECT_EQ(KtrGetSaveFileSize(h, &bytes), 1);
    // The size is still the header plus the first block: the refused block added nothing.
    EXPECT_EQ(bytes, 46u + 17640);
    // Ending a failed save answers 0 and leaves no file under the name, not even the part that had
    // been written.
    EXPECT_EQ(KtrSaveEnd(h, 0), 0);
    EXPECT_TRUE(filesOnC().empty());
}

// --- MP3 ---

struct Mp3Probe {
    std::string codec;
    // Zero stands for a value ffprobe did not report, so a missing line fails the comparison in
    // the test instead of leaving a random number.
    long bitRate = 0, sampleRate = 0, channels = 0;
    double duration = 0;
};
// Reads ffprobe's key=value lines into the probe. Lines without an equals sign and unknown keys
// are passed over, so the order of the output does not matter.
Mp3Probe probeMp3(const std::string& path) {
    Mp3Probe p;
    const std::string out =
        ffprobeEntries(path, "stream=codec_name,sample_rate,channels,bit_rate:format=duration");
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        // A last line without a newline still counts. The position then moves one past the end of
        // the text, which stops the loop.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            if (k == "codec_name") p.codec = v;
            if (k == "bit_rate") p.bitRate = std::atol(v.c_str());
            if (k == "sample_rate") p.sampleRate = std::atol(v.c_str());
            if (k == "channels") p.channels = std::atol(v.c_str());
            if (k == "duration") p.duration = std::atof(v.c_str());
        }
        at = end + 1;
    }
    return p;
}

TEST_F(Writers, Mp3CarriesAllThePushedSound) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffprobe is needed";
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD ms;
        unsigned long tailBytes;
    };
    // The 2,000-byte tail is 500 stereo sample frames, less than the 1,152 of one MP3 frame, so
    // the encoder must pad it at the end rather than drop it.
    const Case cases[] = {
        {"CD audio with a 2,000-byte tail", {1, 2, 44100, 176400, 4, 16, 0}, 3000, 2000},
        {"mono at 22,050 Hz", {1, 1, 22050, 44100, 2, 16, 0}, 2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagSAVEASSTRUCT r = saveRecord(onC("a.mp3"), 1, 0, c.ms);
        r.wfxAudio = c.format;
        r.wQuality = 128;
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        // The pushed bytes are not kept: MP3 is lossy, so the test compares duration and stream
        // properties instead of samples.
        pushAudio(h, c.format, c.ms, tone);
        std::vector<BYTE> tail(c.tailBytes, 0x11);
        if (c.tailBytes) {
            ASSERT_EQ(KtrSaveUpdateAudio(h, tail.data(), c.tailBytes), 1);
        }
        ASSERT_EQ(KtrSaveEnd(h, 0), 1);
        const Mp3Probe p = probeMp3(linuxC("a.mp3"));
        EXPECT_EQ(p.codec, "mp3");
        EXPECT_EQ(p.bitRate, 128000);
        EXPECT_EQ(p.sampleRate, static_cast<long>(c.format.nSamplesPerSec));
        EXPECT_EQ(p.channels, c.format.nChannels);
        // Without a header frame the decoders count the encoder's own delay too: the pushed sound plus
        // less than two frames (the tail padded to a frame, the delay and the flush).
        const double pushed = c.ms / 1000.0 + double(c.tailBytes) / c.format.nAvgBytesPerSec;
        // An MP3 frame holds 1,152 samples from 32 kHz up and 576 at the lower rates, so both
        // cases have frames of about 26.1 ms.
        const double frame = (c.format.nSamplesPerSec >= 32000 ? 1152.0 : 576.0) / c.format.nSamplesPerSec;
        EXPECT_GE(p.duration, pushed);
        // For the CD case the accepted range runs from 3.0113 s to about 3.0886 s: two frames and
        // 1,105 samples above the pushed length. Sound lost at the end would fall below the lower
        // limit.
        EXPECT_LE(p.duration, pushed + 2 * frame + 1105.0 / c.format.nSamplesPerSec);
        const std::vector<uint8_t> file = fileBytes(linuxC("a.mp3"));
        // Guards the iterator arithmetic below: an ID3v1 tag would be the last 128 bytes of the
        // file.
        ASSERT_GT(file.size(), 128u);
        EXPECT_NE(std::string(file.end() - 128, file.end() - 125), "TAG");  // no record, no tag
    }
}

TEST_F(Writers, Mp3EndsWithTheStoredTag) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffprobe is needed";
    struct Case {
        const char* genre;
        BYTE byte;
        const char* name;
    };
    // "rock" checks that the genre is matched without regard to case. "Glam" expects byte 13, the
    // entry ffprobe calls Pop, rather than a genre of its own.
    for (const Case& c : {Case{"rock", 17, "Rock"}, Case{"Polka", 75, "Polka"}, Case{"Glam", 13, "Pop"}}) {
        SCOPED_TRACE(c.genre);
        tagSAVEASSTRUCT r = saveRecord(onC("t.mp3"), 1, 0, 500);
        r.wQuality = 128;
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        Mp3TagInfo tag{};
        tag.dwSize = 220;
        // Four bytes take the terminator along. The mixed case is deliberate input: the file must
        // carry "TAG" in capitals, as readers look for it.
        std::memcpy(tag.szTag, "Tag", 4);
        // The text has 30 characters, exactly the width of the ID3v1 title field, so no terminator
        // fits in the file and ffprobe must still return it whole.
        std::strcpy(tag.szTitle, "A title of exactly thirty one!");
        std::strcpy(tag.szArtist, "Artist");
        std::strcpy(tag.szYear, "2004");
        std::strcpy(tag.szGenre, c.genre);
        // The tag is handed over before any sound, yet it has to come out behind the last MP3
        // frame, so the save must hold it until the end.
        EXPECT_EQ(KtrSaveMP3FileInfo(h, &tag), 1);
        pushAudio(h, r.wfxAudio, 500, tone);
        ASSERT_EQ(KtrSaveEnd(h, 0), 1);
        const std::vector<uint8_t> file = fileBytes(linuxC("t.mp3"));
        ASSERT_GT(file.size(), 128u);
        const size_t t = file.size() - 128;
        EXPECT_EQ(std::string(file.begin() + t, file.begin() + t + 3),
                  "TAG");  // whatever case the record had
        // The genre is the last byte of the 128, an index into the ID3v1 genre list.
        EXPECT_EQ(file[t + 127], c.byte);
        EXPECT_EQ(
            ffprobeEntries(linuxC("t.mp3"), "format_tags=title,artist,date,genre"),
            std::string(
                "TAG:title=A title of exactly thirty one!\nTAG:artist=Artist\nTAG:date=2004\nTAG:genre=") +
                c.name + "\n");
    }
}

TEST_F(Writers, Mp3NeedsSonquillBesideTheLibrary) {
    // An encoder bound by an earlier test would go on working and hide the missing module, so the
    // binding is dropped before the folder changes.
    UnbindMp3Encoder();
    libraryState().ModuleInstance = libraryFolder(false);
    ASSERT_NE(libraryState().ModuleInstance, nullptr);
    tagSAVEASSTRUCT r = saveRecord(onC("n.mp3"), 1, 0, 500);
    r.wQuality = 128;
    ASSERT_EQ(KtrSaveStart(&r), nullptr);
    EXPECT_EQ(CheckEncoders(1, nullptr, nullptr), -11);
    // The refused start must not leave an empty file under the name.
    EXPECT_TRUE(filesOnC().empty());
    // Nothing is unbound here: the earlier failure must not stick, and the encoder has to be found
    // as soon as it is beside the library.
    libraryState().ModuleInstance = libraryFolder(true);
    EXPECT_EQ(CheckEncoders(1, nullptr, nullptr), 0);
    void* h = KtrSaveStart(&r);
    EXPECT_NE(h, nullptr);
    // No sound was pushed, and ending such a save still succeeds.
    EXPECT_EQ(KtrSaveEnd(h, 0), 1);
    // The encoder takes 16-bit sound only.
    r.wfxAudio = WAVEFORMATEX{1, 2, 44100, 88200, 2, 8, 0};
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
}

// --- GIF ---

// Runs Pillow over a GIF: frame count, durations and the global palette on stdout, each frame's indexes
// into PREFIX<n>.idx.
std::string pillowFrames(const std::string& gif, const std::string& prefix) {
    // The loading strategy keeps later frames in palette mode while they share the global palette,
    // so tobytes gives indexes and not RGB. The cube runs red fastest in steps of 51: entry 77 is
    // 5 + 0 * 6 + 2 * 36, or (255, 0, 102). Entries from 216 on must be black.
    const std::string script =
        "import sys\n"
        "from PIL import Image, GifImagePlugin\n"
        "GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY\n"
        "im = Image.open(sys.argv[1])\n"
        "pal = im.getpalette()\n"
        "print(im.n_frames, len(pal))\n"
        "cube = [((i % 6) * 51, (i // 6 % 6) * 51, i // 36 * 51) if i < 216 else (0, 0, 0) for i in "
        "range(256)]\n"
        "print(int(pal == [c for e in cube for c in e]))\n"
        "for n in range(im.n_frames):\n"
        "    im.seek(n)\n"
        "    print(im.mode, im.info.get('duration'), im.size[0], im.size[1])\n"
        "    open(sys.argv[2] + str(n) + '.idx', 'wb').write(im.tobytes())\n";
    const std::string file = prefix + "script.py";
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before Python starts.
    std::ofstream(file) << script;
    return runCommand("/usr/bin/python3 '" + file + "' '" + gif + "' '" + prefix + "'");
}

// The library's own reduction of a 24-bit DIB: indexes top row first.
std::vector<uint8_t> reduction(HGLOBAL dib24) {
    // The expected pixels come from the library's own colour reduction, so the GIF tests check the
    // encoding and not the choice of colours. The caller keeps ownership of the 24-bit block; the
    // 8-bit one is freed here after its bytes are copied.
    HGLOBAL dib8 = DibTo216Colors(dib24);
    const std::vector<uint8_t> b = blockBytes(dib8);
    platform::win32::GlobalFree(dib8);
    int32_t w, h;
    std::memcpy(&w, &b[4], 4);
    std::memcpy(&h, &b[8], 4);
    // DIB rows are padded to 4 bytes: a width of 37 takes 40 bytes per row.
    const size_t row = (static_cast<size_t>(w) + 3) & ~size_t{3};
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) {
        // The pixels follow a 40-byte header and 256 palette entries of 4 bytes. Rows are stored
        // bottom first, so the top row is the last one; the padding is left out of the result.
        const uint8_t* p = &b[40 + 1024 + static_cast<size_t>(h - 1 - y) * row];
        out.insert(out.end(), p, p + w);
    }
    return out;
}

class GifWriter : public Writers {
  protected:
    // A skip raised in SetUp keeps the test body from running, so the tests of this class need no
    // check of their own.
    void SetUp() override {
        Writers::SetUp();
        if (!havePillow()) GTEST_SKIP() << "Pillow is needed";
    }
};

TEST_F(GifWriter, ImagesDelaysPaletteAndIndexes) {
    struct Case {
        double rate;
        const char* duration;
    };
    // GIF delays are whole hundredths of a second, and the remainder is cut: 1/30 s = 33.3 ms
    // becomes 30 ms, and 1/0.3 s = 3,333.3 ms becomes 3,330 ms.
    for (const Case& c : {Case{10.0, "100"}, Case{30.0, "30"}, Case{0.3, "3330"}}) {
        SCOPED_TRACE(c.rate);
        // The announced length is far beyond the three frames pushed, even at 0.3 frames per
        // second, so the save does not fill up early. The odd width makes row padding matter.
        tagSAVEASSTRUCT r = saveRecord(onC("a.gif"), 12, 1000000, 0, c.rate, 37, 23);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        HGLOBAL first = makeDib24(37, 23, [](int x, int y) { return RGB(x * 7, y * 11, (x + y) * 3); });
        HGLOBAL second = makeDib24(37, 23, [](int x, int y) { return RGB(255 - x * 5, 90, y * 9); });
        // A count of 2 must give two GIF images from one picture, which is why frames 0 and 1 are
        // both compared with the first reduction.
        EXPECT_EQ(KtrSaveUpdateVideo(h, first, 2), 1);
        EXPECT_EQ(KtrSaveUpdateVideo(h, second, 1), 1);
        // The frame time is cut to whole 100-ns units before it is multiplied: at 30 fps 3 *
        // 333,333 / 10,000 gives 99 ms, not 100. Unlike the delays in the file, it is not cut to
        // hundredths of a second.
        EXPECT_EQ(KtrGetVideoSavedTime(h),
                  static_cast<long>(3 * static_cast<LONGLONG>(1e7 / c.rate) / 10000));
        ASSERT_EQ(KtrSaveEnd(h, 0), 1);
        const std::string prefix = sandbox_.root() + "/frame";
        const std::string d = c.duration;
        EXPECT_EQ(pillowFrames(linuxC("a.gif"), prefix),
                  "3 768\n1\nP " + d + " 37 23\nP " + d + " 37 23\nP " + d + " 37 23\n");
        const std::vector<uint8_t> a = reduction(first), b = reduction(second);
        EXPECT_EQ(fileBytes(prefix + "0.idx"), a);
        EXPECT_EQ(fileBytes(prefix + "1.idx"), a);
        EXPECT_EQ(fileBytes(prefix + "2.idx"), b);
        platform::win32::GlobalFree(first);
        platform::win32::GlobalFree(second);
        const std::vector<uint8_t> file = fileBytes(linuxC("a.gif"));
        EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
        // 0xF7 announces a global colour table of 256 entries, and the closing 0x3B is the GIF
        // trailer.
        EXPECT_EQ(file[10], 0xF7);
        EXPECT_EQ(file.back(), 0x3B);
    }
}

TEST_F(GifWriter, OnePixelIsClearPixelEndInFourBytes) {
    tagSAVEASSTRUCT r = saveRecord(onC("p.gif"), 12, 100, 0, 10.0, 1, 1);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    HGLOBAL dib = makeDib24(1, 1, [](int, int) { return RGB(255, 0, 102); });
    ASSERT_EQ(KtrSaveUpdateVideo(h, dib, 1), 1);
    ASSERT_EQ(KtrSaveEnd(h, 0), 1);
    const int index = PaletteIndex216(255, 0, 102);
    // Three 9-bit codes packed from the lowest bit up: clear (256), the pixel, end (257). That
    // makes 27 bits, so the block takes 4 bytes with the top 5 bits zero.
    const uint32_t bits = 256u | static_cast<uint32_t>(index) << 9 | 257u << 18;
    const std::vector<uint8_t> file = fileBytes(linuxC("p.gif"));
    // Header 13 + table 768 + control 8 + descriptor 10, then the code size and one 4-byte block.
    ASSERT_EQ(file.size(), 13u + 768 + 8 + 10 + 1 + 1 + 4 + 1 + 1);
    // 799 is 13 + 768 + 8 + 10, the start of the image data: minimum code size 8, block length 4,
    // the packed codes, an empty block and the trailer.
    const std::vector<uint8_t> data(file.begin() + 799, file.end());
    EXPECT_EQ(data, (std::vector<uint8_t>{8, 4, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24),
                                          0, 0x3B}));
    // The control block sits right behind the colour table, at 13 + 768 = 781. Its delay is stored
    // low byte first: 10, 0 means 10 hundredths of a second.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 781, file.begin() + 789),
              (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x80, 10, 0, 0, 0}));
    platform::win32::GlobalFree(dib);
}

TEST_F(GifWriter, NoiseFillsTheDictionaryAndRoundTrips) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<COLORREF> noise(640 * 480);
    for (COLORREF& c : noise) c = random() & 0xFFFFFF;
    // Noise hardly ever repeats a run of pixels, so 307,200 of them need far more than the 4,096
    // codes GIF allows, and the encoder has to cope with a full dictionary.
    HGLOBAL dib = makeDib24(640, 480, [&](int x, int y) { return noise[static_cast<size_t>(y) * 640 + x]; });
    tagSAVEASSTRUCT r = saveRecord(onC("noise.gif"), 12, 100, 0, 10.0, 640, 480);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KtrSaveUpdateVideo(h, dib, 1), 1);
    ASSERT_EQ(KtrSaveEnd(h, 0), 1);
    const std::vector<uint8_t> want = reduction(dib);
    platform::win32::GlobalFree(dib);
    const std::string gif = linuxC("noise.gif"), prefix = sandbox_.root() + "/noise";
    EXPECT_EQ(pillowFrames(gif, prefix), "1 768\n1\nP 100 640 480\n");
    EXPECT_EQ(fileBytes(prefix + "0.idx"), want);
    if (haveTool("convert")) {
        // ImageMagick's decoder gives the same colours.
        const std::vector<uint8_t> rgb = [&] {
            const std::string s = runCommand("convert '" + gif + "' -depth 8 rgb:- 2>/dev/null");
            return std::vector<uint8_t>(s.begin(), s.end());
        }();
        // Three bytes per pixel; the check also guards the indexing in the loop below.
        ASSERT_EQ(rgb.size(), want.size() * 3);
        size_t wrong = 0;
        for (size_t i = 0; i < want.size(); ++i)
            for (int c = 0; c < 3; ++c) wrong += rgb[i * 3 + c] != GifCubePalette(want[i], c);
        EXPECT_EQ(wrong, 0u);
    }
    if (haveFfmpeg()) {
        // The entries go into the command line unquoted, so the extra option can ride along.
        // Without -count_frames ffprobe would not report the number of frames read.
        EXPECT_EQ(ffprobeEntries(gif, "stream=codec_name,width,height,nb_read_frames -count_frames"),
                  "codec_name=gif\nwidth=640\nheight=480\nnb_read_frames=1\n");
    }
}

TEST_F(GifWriter, RowsEndingAtEveryCodeWidthDecode) {
    // Cube colours whose adjacent pairs never repeat: every pixel is one code, so a row of w pixels ends
    // with its w-th code. At 255, 767 and 1791 a decoder widens before it reads the end code, which the
    // encoder writes at the old width (its high bit is 0 either way).
    std::vector<int> sequence{0};
    // One flag per ordered pair of colours, at prev * 216 + c.
    std::vector<bool> used(216 * 216, false);
    for (int i = 1; i < 3900; ++i) {
        const int prev = sequence.back();
        // A starting guess that moves on to the next colour while its pair is taken. The sequence
        // begins 0, 1, 9, 66, 34. Its 3,900 entries cover the widest row below.
        int c = (prev * 7 + i) % 216;
        while (used[static_cast<size_t>(prev * 216 + c)]) c = (c + 1) % 216;
        used[static_cast<size_t>(prev * 216 + c)] = true;
        sequence.push_back(c);
    }
    // Codes from 258 on are free, so after w codes without a clear the next free one is 257 + w.
    // That reaches 512, 1,024, 2,048 and 4,096 at w = 255, 767, 1,791 and 3,839; the neighbouring
    // widths test either side of a change.
    for (int w : {254, 255, 256, 766, 767, 768, 1790, 1791, 1792, 3837, 3838, 3839}) {
        SCOPED_TRACE(w);
        HGLOBAL dib = makeDib24(w, 1, [&](int x, int) {
            const int i = sequence[static_cast<size_t>(x)];
            return RGB(GifCubePalette(i, 0), GifCubePalette(i, 1), GifCubePalette(i, 2));
        });
        tagSAVEASSTRUCT r = saveRecord(onC("w.gif"), 12, 100, 0, 10.0, static_cast<WORD>(w), 1);
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(KtrSaveUpdateVideo(h, dib, 1), 1);
        ASSERT_EQ(KtrSaveEnd(h, 0), 1);
        const std::vector<uint8_t> want = reduction(dib);
        // Cube colours must reduce to themselves. If they did not, pairs could repeat and the row
        // would no longer end at the intended code.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), sequence.begin()));
        const std::string prefix = sandbox_.root() + "/w";
        pillowFrames(linuxC("w.gif"), prefix);
        // The index file has the same name for each width, but a leftover from the previous round
        // would differ in length and fail here.
        EXPECT_EQ(fileBytes(prefix + "0.idx"), want);
        if (haveTool("convert")) {
            // Error output is merged in, so an empty answer means that ImageMagick decoded the row
            // without even a warning.
            EXPECT_EQ(runCommand("convert '" + linuxC("w.gif") + "' null: 2>&1"), "");
        }
        platform::win32::GlobalFree(dib);
    }
}

}  // namespace
}  // namespace medialib::test
