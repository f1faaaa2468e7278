// kvmedia save end to end: clips made by ffmpeg and the test pattern saved through the save API, the
// files read back by ffprobe and Pillow, the record and the exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/dshow/tests/media_fixture.h"

namespace kvmedia::test {
namespace {

using platform::dshow::test::media;
using platform::dshow::test::mediaDir;
using platform::dshow::test::run;
using platform::dshow::test::tool;

// One run of the tool, with its output both as raw text for failure messages and split into named
// values. Tests read `fields` with operator[], so a name the tool did not print reads as an empty
// string and fails the comparison instead of throwing.
struct Result {
    int status;
    std::string out;
    std::map<std::string, std::string> fields;  // "name: value" lines
};

// Puts the save verb before the arguments, so tests that need another verb call the tool directly.
// Both output streams go to one file that the next run overwrites, and a run that does not exit
// normally has status -1.
Result kvmedia(const std::string& args) {
    const std::string out = mediaDir() + "/save-out.txt";
    const int rc = std::system((std::string(KVMEDIA) + " save " + args + " >" + out + " 2>&1").c_str());
    std::ifstream in(out);
    Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(std::istreambuf_iterator<char>(in), {}), {}};
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        // A last line without a newline ends at the end of the text. The step to end + 1 then
        // passes the size and stops the loop.
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        // The split is at the first colon followed by a space, so a value may hold further colons:
        // "size: 200x200" gives fields["size"] == "200x200". Lines without the separator are
        // skipped, and a repeated name keeps its last value.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) r.fields[line.substr(0, colon)] = line.substr(colon + 2);
        at = end + 1;
    }
    return r;
}

// -count_frames makes ffprobe decode the streams, which is what fills nb_read_frames. The result
// is key=value lines in ffprobe's own order, streams before format, and the exact comparisons
// below rely on that order. `entries` is pasted in unquoted, so a caller can append options such
// as -select_streams to it.
std::string probe(const std::string& path, const std::string& entries) {
    return run("ffprobe -v error -count_frames -show_entries " + entries + " -of default=nw=1 '" + path +
               "'");
}

class KvmediaSave : public ::testing::Test {
  protected:
    // Both the skip and a failed assertion here keep the test body from running, so the tests may
    // take clip_ as present. Their expected figures come from this clip: 3 s at 25 frames a second
    // is 75 pictures of 320x240, with 16-bit stereo sound at 44100 Hz.
    void SetUp() override {
        if (!tool("ffmpeg") || !tool("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        clip_ =
            media("save-clip.avi",
                  "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i "
                  "sine=frequency=440:duration=3:sample_rate=44100 -ac 2 -c:v mpeg4 -q:v 3 -c:a pcm_s16le");
        ASSERT_FALSE(clip_.empty());
    }
    std::string out(const std::string& name) const { return mediaDir() + "/" + name; }
    std::string clip_;
};

// No --type is passed for any of the three outputs, so the extension alone has to select the
// writer.
TEST_F(KvmediaSave, TheTypeFollowsTheExtension) {
    // A clip to MP3: its sound at 128 kb/s.
    Result mp3 = kvmedia(clip_ + " " + out("clip.mp3"));
    ASSERT_EQ(mp3.status, 0) << mp3.out;
    EXPECT_EQ(mp3.fields["type"], "1");
    EXPECT_EQ(mp3.fields["quality"], "128");
    // An MP3 takes no pictures, so the record's video length is 0 although the clip has 3 s of
    // them.
    EXPECT_EQ(mp3.fields["video length"], "0 ms");
    EXPECT_EQ(mp3.fields["audio saved"], "3000 ms");
    EXPECT_EQ(mp3.fields["end"], "1");
    EXPECT_EQ(probe(out("clip.mp3"), "stream=codec_name,sample_rate,channels,bit_rate"),
              "codec_name=mp3\nsample_rate=44100\nchannels=2\nbit_rate=128000\n");
    // To WAV: the PCM as the library reads it.
    Result wav = kvmedia(clip_ + " " + out("clip.wav"));
    ASSERT_EQ(wav.status, 0) << wav.out;
    EXPECT_EQ(probe(out("clip.wav"), "stream=codec_name,sample_rate,channels:format=duration"),
              "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\nduration=3.000000\n");
    const std::string pcm = run("ffmpeg -nostdin -loglevel error -i '" + out("clip.wav") + "' -f s16le -");
    const std::string ref = run("ffmpeg -nostdin -loglevel error -i '" + clip_ + "' -map 0:a -f s16le -");
    EXPECT_EQ(pcm.size(), ref.size());
    // The two sounds are about half a megabyte each (3 x 44100 x 4 = 529200 bytes). Comparing them
    // inside EXPECT_TRUE keeps those bytes out of the failure message.
    EXPECT_TRUE(pcm == ref);
    // To GIF at 10 frames a second, the pictures fitted to a size of the caller's.
    Result gif = kvmedia(clip_ + " " + out("clip.gif") + " --rate 10 --width 200 --height 200 --dib");
    ASSERT_EQ(gif.status, 0) << gif.out;
    EXPECT_EQ(gif.fields["size"], "200x200");
    EXPECT_EQ(gif.fields["video saved"], "3000 ms");
    // 3000 ms at 10 frames a second is 30 pictures, down from the 75 of the clip.
    EXPECT_EQ(probe(out("clip.gif"), "stream=codec_name,width,height,nb_read_frames"),
              "codec_name=gif\nwidth=200\nheight=200\nnb_read_frames=30\n");
    // The pixel check runs only where the system Python has Pillow. A 4:3 picture 200 wide is 150
    // high, which leaves bands of 25 rows in a height of 200. Rows 10 and 189 lie equally far
    // inside the two bands. The 100 is the length of a GIF frame in milliseconds at 10 frames a
    // second.
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0) {
        // Fitted: black bands above and below the 4:3 picture.
        EXPECT_EQ(run("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + out("clip.gif") +
                      "').convert('RGB'); print(im.getpixel((100, 10)), im.getpixel((100, 189)), "
                      "im.info['duration'])\""),
                  "(0, 0, 0) (0, 0, 0) 100\n");
    }
}

TEST_F(KvmediaSave, ThePatternAndTheRecordOptions) {
    // Each picture three times: frames = pictures x count; the record shows the options.
    Result gif = kvmedia("--pattern 64x48 " + out("p.gif") + " --rate 5 --video-ms 2000 --count 3");
    ASSERT_EQ(gif.status, 0) << gif.out;
    EXPECT_EQ(gif.fields["size"], "64x48");
    EXPECT_EQ(gif.fields["frame rate"], "5");
    // At 5 frames a second a picture lasts 200 ms, so one push of three covers 600 ms. Three
    // pushes reach only 1800 of the 2000 ms asked for, and the fourth ends at 2400 ms. The length
    // is thus rounded up to whole pushes, and the file holds 4 x 3 = 12 frames.
    EXPECT_EQ(gif.fields["video saved"], "2400 ms");  // 4 pushes of 3 pictures
    EXPECT_EQ(probe(out("p.gif"), "stream=nb_read_frames"), "nb_read_frames=12\n");
    // A tone in the format asked for, under an explicit type.
    Result wav = kvmedia("--pattern 8x8 " + out("tone.snd") +
                         " --type 0 --audio-ms 1500 --channels 1 "
                         "--sample-rate 22050 --bits 8");
    ASSERT_EQ(wav.status, 0) << wav.out;
    // Block and byte rate follow from the options: 1 channel x 8 bits is 1 byte a sample, and
    // 22050 samples make 22050 bytes a second. WAV stores 8-bit sound unsigned, hence pcm_u8
    // below.
    EXPECT_EQ(wav.fields["audio format"], "tag 1, 1 channels, 22050 Hz, 8 bits, block 1, 22050 bytes/s");
    EXPECT_EQ(probe(out("tone.snd"), "stream=codec_name,sample_rate,channels:format=duration"),
              "codec_name=pcm_u8\nsample_rate=22050\nchannels=1\nduration=1.500000\n");
    // The tag record from a file.
    char tag[220] = {};
    // The record starts with its own size as a 32-bit number, followed by the TAG mark at 4, the
    // title at 8 and the genre at 137. The buffer was zeroed first, so each text ends in a zero
    // byte.
    const uint32_t size = 220;
    std::memcpy(tag, &size, 4);
    std::memcpy(tag + 4, "TAG", 3);
    std::memcpy(tag + 8, "Pattern", 7);
    std::memcpy(tag + 137, "Rock", 4);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the tool reads it.
    std::ofstream(out("tag.bin"), std::ios::binary).write(tag, sizeof tag);
    Result mp3 = kvmedia("--pattern 8x8 " + out("tone.mp3") + " --audio-ms 1000 --mp3-tag " + out("tag.bin"));
    ASSERT_EQ(mp3.status, 0) << mp3.out;
    EXPECT_EQ(mp3.fields["mp3 tag"], "1");
    // The genre goes in as text and must come back from the file as the same name.
    EXPECT_EQ(probe(out("tone.mp3"), "format_tags=title,genre"), "TAG:title=Pattern\nTAG:genre=Rock\n");
}

TEST_F(KvmediaSave, ClipsToAviAndDv) {
    // `want` is what probe prints for the video stream followed by the audio stream. All cases
    // keep the clip's 75 pictures at 25 frames a second. The DV case alone changes the size, to
    // the 720x576 of its 25 frame format.
    struct Case {
        std::string file, options, want;
    } cases[] = {
        // Uncompressed pictures and the clip's sound.
        {"raw.avi", "--audio-compressor PCM",
         "codec_name=rawvideo\nwidth=320\nheight=240\nr_frame_rate=25/1\nnb_read_frames=75\n"
         "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\n"},
        {"mjpeg.avi", "--video-compressor 'MJPEG Compressor' --audio-compressor 'Lumora MP3 Encoder'",
         "codec_name=mjpeg\nwidth=320\nheight=240\nr_frame_rate=25/1\nnb_read_frames=75\n"
         "codec_name=mp3\nsample_rate=44100\nchannels=2\n"},
        {"mpeg4.avi", "--video-compressor 'Lumora MPEG-4 Codec' --quality 800",
         "codec_name=mpeg4\nwidth=320\nheight=240\nr_frame_rate=25/1\nnb_read_frames=75\n"
         "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\n"},  // the clip's own sound format name
        {"dv.avi", "--subtype 1 --audio-compressor PCM",
         "codec_name=dvvideo\nwidth=720\nheight=576\nr_frame_rate=25/1\nnb_read_frames=75\n"
         "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result r = kvmedia(clip_ + " " + out(c.file) + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.fields["end"], "1");
        // Probing video and audio separately fixes the order of the text, whatever order the
        // streams have in the file. The -select_streams option travels at the end of the entries
        // argument.
        EXPECT_EQ(probe(out(c.file),
                        "stream=codec_name,width,height,r_frame_rate,nb_read_frames -select_streams v") +
                      probe(out(c.file), "stream=codec_name,sample_rate,channels -select_streams a"),
                  c.want);
    }
}

TEST_F(KvmediaSave, ClipsToMoviesAndTheTwoPhaseMovie) {
    // A movie: the record takes the movie's 352 x 288 at 25 frames a second; 'rle ' pictures, 'twos' sound.
    Result mov = kvmedia(clip_ + " " + out("clip.mov") +
                         " --video-compressor 'Animation Codec' --audio-compressor '16-bit big endian'");
    ASSERT_EQ(mov.status, 0) << mov.out;
    EXPECT_EQ(mov.fields["type"], "11");
    // ffprobe prints only the fields a stream has, so width shows up for the video alone and
    // sample_rate for the audio alone. Both streams must keep the clip's 3 s although the picture
    // size changes.
    EXPECT_EQ(probe(out("clip.mov"), "stream=codec_name,codec_tag_string,width,sample_rate,duration"),
              "codec_name=qtrle\ncodec_tag_string=rle \nwidth=352\nduration=3.000000\n"
              "codec_name=pcm_s16be\ncodec_tag_string=twos\nsample_rate=44100\nduration=3.000000\n");
    // The two-phase movie: exported with the settings shipped beside the library, its progress printed.
    Result two = kvmedia(clip_ + " " + out("two.mov") + " --subtype 1 --audio-compressor 'IMA 4:1'");
    ASSERT_EQ(two.status, 0) << two.out;
    EXPECT_EQ(two.fields["end"], "1");
    EXPECT_EQ(two.fields["export"], "1");
    const std::string progress = two.fields["export progress"];
    // The progress is a single line of numbers separated by spaces. rfind with position 0 tests
    // only the beginning, so the first number must be 0, and the space in " 100" below makes sure
    // the last number is exactly 100.
    EXPECT_EQ(progress.rfind("0 ", 0), 0u) << progress;
    EXPECT_EQ(progress.substr(progress.size() - 4), " 100") << progress;
    // The sound is expected as 16-bit big-endian PCM although the command asked for IMA 4:1,
    // because the export settings decide the codecs of the finished file.
    EXPECT_EQ(probe(out("two.mov"), "stream=codec_name"), "codec_name=qtrle\ncodec_name=pcm_s16be\n");
    // Formats this platform has no encoder for are refused at the start.
    for (const char* refused : {"--video-compressor 'BMP Codec'", "--audio-compressor 'MACE 3:1'"}) {
        Result r = kvmedia(clip_ + " " + out("no.mov") + " " + refused);
        EXPECT_EQ(r.status, 6) << r.out;
        // A refusal must leave no file behind under the output name.
        EXPECT_FALSE(std::filesystem::exists(out("no.mov")));
    }
}

TEST_F(KvmediaSave, ExitStatuses) {
    // Status 1 is a command line the tool rejects, 3 a source that cannot be opened, and 6 a save
    // refused at its start. An option can be valid for one source only: --channels works with
    // --pattern, but after a clip it gives 1.
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"", 1},
        {clip_, 1},
        {"--pattern 0x8 " + out("a.gif"), 1},
        {"--pattern 8x8 " + out("a.gif") + " --rate -1", 1},
        {"--pattern 8x8 " + out("a.gif") + " --count 0", 1},
        {"--pattern 8x8 " + out("a.gif") + " --bogus", 1},
        {"--pattern 8x8 " + out("a.xyz"), 1},
        {clip_ + " " + out("a.wav") + " --channels 1", 1},
        {"/nonexistent/clip.avi " + out("a.wav"), 3},
        {"--pattern 8x8 " + out("a.asf") + " --type 3", 6},
        {"--pattern 8x8 " + out("a.mpg") + " --subtype 7", 6},  // an MPEG sub type of no writer
        {"--pattern 8x8 " + out("folder.wav"), 6},              // a folder under the name
    };
    // The last case needs this folder in place before the loop, since a directory under the output
    // name is what makes the start fail. A folder left by an earlier run is no error here.
    std::filesystem::create_directories(out("folder.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = kvmedia(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        // Only a refused start prints a start field. Runs with status 1 or 3 are checked by their
        // status alone.
        if (c.status == 6) {
            EXPECT_EQ(r.fields["start"], "refused");
        }
    }
}

TEST_F(KvmediaSave, SavedGifsReadBackThroughTheGifSource) {
    // The save writer's GIF opens as a stream: its record and frames agree with ffmpeg's reading.
    Result gif = kvmedia(clip_ + " " + out("back.gif") + " --rate 10 --width 160 --height 120");
    ASSERT_EQ(gif.status, 0) << gif.out;
    // The helper would put save in front of the arguments, so info is run directly.
    const std::string info = run(std::string(KVMEDIA) + " info " + out("back.gif"));
    EXPECT_NE(info.find("width: 160\nheight: 120\n"), std::string::npos) << info;
    EXPECT_NE(info.find("frames: 30\n"), std::string::npos) << info;
    EXPECT_EQ(probe(out("back.gif"), "stream=nb_read_frames"), "nb_read_frames=30\n");
    // Pillow agrees on the size and the count.
    EXPECT_EQ(run("/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "print(*im.size, im.n_frames)' '" +
                  out("back.gif") + "'"),
              "160 120 30\n");
    // The first, a middle and the last of the 30 frames, numbered from 0.
    for (int n : {0, 17, 29}) {
        SCOPED_TRACE(n);
        const std::string png = out("back-" + std::to_string(n) + ".png");
        ASSERT_EQ(std::system((std::string(KVMEDIA) + " frame " + out("back.gif") + " " + std::to_string(n) +
                               " " + png + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        // Both sides are converted to rgb24, so the PNG and the GIF compare as plain pixels
        // whatever format each is stored in.
        const std::string got =
            run("ffmpeg -nostdin -loglevel error -i '" + png + "' -f rawvideo -pix_fmt rgb24 -");
        // The filter picks the frame by its index n. The backslash reaches ffmpeg and keeps the
        // comma from being read as the start of another filter.
        const std::string want =
            run("ffmpeg -nostdin -loglevel error -i '" + out("back.gif") + "' -vf 'select=eq(n\\," +
                std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        // One 160x120 picture at 3 bytes a pixel is 57600 bytes. Without this check two empty
        // outputs would count as equal pictures.
        ASSERT_EQ(want.size(), 160u * 120 * 3);
        EXPECT_TRUE(got == want);
    }
}

// The value of `key=` in ffprobe's default output.
std::string field(const std::string& probed, const std::string& key) {
    // The first match wins, so with several streams in the text this finds the value of the
    // earliest one that has the key. In "codec_name=wmv2\nwidth=176\n" the key width is at 16, its
    // value starts at 22 and the newline is at 25, which leaves the 3 characters "176". A missing
    // key gives an empty string.
    const size_t at = probed.find(key + "=");
    if (at == std::string::npos) return "";
    return probed.substr(at + key.size() + 1, probed.find('\n', at) - at - key.size() - 1);
}

TEST_F(KvmediaSave, WmvForEveryProfileAndTheWmv9SetupAndWma) {
    struct Case {
        std::string args;
        int width, height;
        long audioBitRate;
        bool texts;  // the start record carries the text store
    };
    // Sub types 0 to 4 each set their own picture size and audio bit rate, whatever the size of
    // the 320x240 pattern. With --param2 9 the pattern's size stays, and the sound has 128000
    // bit/s unless --param1 gives another rate in kbit/s, as 64 does in the last case.
    const Case cases[] = {
        {"--subtype 0", 176, 144, 32000, false},
        {"--subtype 1", 320, 240, 32000, false},
        {"--subtype 2", 640, 480, 128000, false},
        {"--subtype 3", 320, 240, 128000, false},
        {"--subtype 4", 320, 240, 128000, false},
        {"--param2 9 --quality 768", 320, 240, 128000, true},
        {"--param2 9 --quality 768 --param1 64", 320, 240, 64000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = kvmedia("--pattern 320x240 " + out("p.wmv") + " --type 10 " + c.args +
                           " --wm-texts 'Bars|Kovrid|(c) 2004|Ignored|G'");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.fields["writer"], "1");
        EXPECT_EQ(r.fields["wm texts"], "1");
        // The text covers both streams, and field takes the first match. The checks on codec, size
        // and frame count therefore also require the video stream to come before the audio stream.
        const std::string v = probe(
            out("p.wmv"), "format=format_name:format_tags:stream=codec_name,width,height,nb_read_frames");
        EXPECT_EQ(field(v, "format_name"), "asf");
        EXPECT_EQ(field(v, "codec_name"), "wmv2");
        EXPECT_EQ(field(v, "width"), std::to_string(c.width));
        EXPECT_EQ(field(v, "height"), std::to_string(c.height));
        EXPECT_EQ(field(v, "nb_read_frames"), "50");  // 2 s at 25 frames a second
        // The pictures' times span the pushed length within a frame.
        const std::string times =
            run("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                out("p.wmv") + "' | sort -n | sed -n '1p;$p'");
        double first = 0, last = 0;
        // Requiring two numbers catches empty output, which would otherwise leave both times at 0.
        ASSERT_EQ(std::sscanf(times.c_str(), "%lf\n%lf", &first, &last), 2) << times;
        // Times mark the start of a picture, so the length of the last one, 0.04 s, is added: 50
        // pictures span 49 x 0.04 = 1.96 s between the first and last starts, and 2.0 s in all.
        EXPECT_NEAR(last - first + 0.04, 2.0, 0.04);
        const std::string a = probe(out("p.wmv"), "stream=codec_name,sample_rate,channels,bit_rate");
        // The text is cut at the audio codec's name because the video stream before it can carry a
        // bit_rate too, and field would return that one.
        const size_t audio = a.find("codec_name=wmav2");
        ASSERT_NE(audio, std::string::npos) << a;
        EXPECT_EQ(field(a.substr(audio), "sample_rate"), "44100");
        EXPECT_EQ(field(a.substr(audio), "channels"), "2");
        // The measured rate may be off by one percent, for example 320 bit/s at 32000 and 1280 at
        // 128000.
        EXPECT_NEAR(std::atol(field(a.substr(audio), "bit_rate").c_str()), c.audioBitRate,
                    c.audioBitRate / 100);
        // The tool reports the texts as taken in every case, but only the --param2 9 cases are
        // checked for tags in the file.
        if (c.texts) {
            EXPECT_EQ(field(v, "TAG:title"), "Bars");
            EXPECT_EQ(field(v, "TAG:artist"), "Kovrid");
            EXPECT_EQ(field(v, "TAG:copyright"), "(c) 2004");
            // The fourth text passed in was "Ignored", yet the comment must hold the writer's own
            // mark instead.
            EXPECT_EQ(field(v, "TAG:comment"), "Lumora_WMV_V9");
            EXPECT_EQ(field(v, "TAG:rating"), "G");
        }
    }
    // WMA: the writer bound by the tool first; the bit rate from the record's quality.
    Result wma =
        kvmedia("--pattern 8x8 " + out("p.wma") + " --audio-ms 1500 --quality 96 --wm-texts 'Tone|Me|||'");
    ASSERT_EQ(wma.status, 0) << wma.out;
    const std::string w =
        probe(out("p.wma"), "format=format_name:format_tags:stream=codec_name,sample_rate,bit_rate");
    EXPECT_EQ(field(w, "format_name"), "asf");
    EXPECT_EQ(field(w, "codec_name"), "wmav2");
    EXPECT_EQ(field(w, "sample_rate"), "44100");
    // The quality is the bit rate in kbit/s here: 96 becomes 96000, again within one percent.
    EXPECT_NEAR(std::atol(field(w, "bit_rate").c_str()), 96000, 960);
    EXPECT_EQ(field(w, "TAG:title"), "Tone");
    EXPECT_EQ(field(w, "TAG:artist"), "Me");
    // A profile index past the list is refused at start.
    Result bad = kvmedia("--pattern 64x48 " + out("bad.wmv") + " --subtype 5");
    // The loop above shows indexes 0 to 4 accepted, so 5 is the first one outside, and its refusal
    // must not leave a file either.
    EXPECT_EQ(bad.status, 6) << bad.out;
    EXPECT_FALSE(std::filesystem::exists(out("bad.wmv")));
}

}  // namespace
}  // namespace kvmedia::test
