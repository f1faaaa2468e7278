// kvslides export end to end: a two-picture project through the recording writer, read back by ffprobe
// and sox, for each save type's size, rate and sound; the type from OUT's extension; parts on request;
// the MPEG type through the media library's writer; video clips against ffmpeg's decode; the sound's
// timing and mix through real sources. Every run is bounded by `timeout`, so a hang fails the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process.h"

namespace {

namespace fs = std::filesystem;

using kv::testing::ReadFile;
using kv::testing::ShellStatus;

class KvslidesExport : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "kvslides-export-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        ready =
            ShellStatus("cd " + dir.string() +
                        " && convert -size 320x240 xc:red a.png && convert -size 320x240 xc:blue b.png && " +
                        KVSLIDES + " make show.xml --duration 5000 a.png b.png >/dev/null") == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "the pictures could not be made (ImageMagick)";
    }
    static std::string path(const std::string& name) { return (dir / name).string(); }
    static int run(const std::string& arguments) {
        return ShellStatus("cd " + dir.string() + " && timeout 300 " + KVSLIDES + " " + arguments + " >" +
                           path("out.txt") + " 2>" + path("err.txt"));
    }
    static std::string shell(const std::string& command) {
        ShellStatus("cd " + dir.string() + " && " + command + " >" + path("probe.txt") + " 2>&1");
        return ReadFile(path("probe.txt"));
    }
    static std::string probe(const std::string& file, const std::string& entries) {
        return shell("ffprobe -v error -of csv=p=0 -count_frames -show_entries " + entries + " " + file);
    }
    // Frame n of a Y4M file as a PNG.
    static void frameOf(const std::string& y4m, int n, const std::string& png) {
        shell("ffmpeg -loglevel error -y -i " + y4m + " -vf 'select=eq(n\\," + std::to_string(n) +
              ")' -frames:v 1 " + png);
    }
    // ffmpeg's frame of a media file at a time (seconds) as a PNG.
    static void decodeAt(const std::string& media, const std::string& at, const std::string& png) {
        shell("ffmpeg -loglevel error -y -ss " + at + " -i " + media + " -frames:v 1 " + png);
    }
    static double psnr(const std::string& a, const std::string& b) {
        const std::string out = shell("ffmpeg -i " + a + " -i " + b + " -lavfi psnr -f null - 2>&1");
        const size_t at = out.find("average:");
        if (at == std::string::npos) return 0;
        const std::string v = out.substr(at + 8, 3);
        return v == "inf" ? 99 : std::atof(v.c_str());
    }
    // The RMS level of the sound from `from` seconds for half a second.
    static double rms(const std::string& wav, double from) {
        const std::string out =
            shell("sox " + wav + " -n trim " + std::to_string(from) + " 0.5 stat 2>&1 | grep 'RMS     amp'");
        return out.empty() ? -1 : std::atof(out.substr(out.find(':') + 1).c_str());
    }
    // The centre pixel of frame n (R, G, B).
    static std::vector<int> centre(const std::string& y4m, int n) {
        const std::string text =
            shell("ffmpeg -loglevel error -i " + y4m + " -vf 'select=eq(n\\," + std::to_string(n) +
                  "),crop=1:1:160:120' -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
        std::vector<int> v;
        std::istringstream in(text);
        for (int x; in >> x;) v.push_back(x);
        return v;
    }
    // The project's clip `index` (from 0) gets the start position `ms`.
    static void setStartPos(const std::string& project, int index, int ms) {
        std::string xml = ReadFile(path(project));
        size_t at = 0;
        for (int i = 0; i <= index && at != std::string::npos; ++i)
            at = xml.find("<StartPos>0</StartPos>", at + 1);
        ASSERT_NE(at, std::string::npos);
        xml.replace(at, 22, "<StartPos>" + std::to_string(ms) + "</StartPos>");
        std::ofstream(path(project), std::ios::binary) << xml;
    }
    // A 4 s clip with a 440 Hz tone in MP3 (also as clip.mov), and one that reaches past 8 minutes (5 fps,
    // no sound); made by the tests that use them.
    static bool makeClips() {
        return ShellStatus(
                   "cd " + dir.string() +
                   " && ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4"
                   " -f lavfi -i sine=frequency=440:duration=4 -c:v mpeg4 -q:v 2 -c:a libmp3lame"
                   " -shortest clip.mp4 && cp clip.mp4 clip.mov && ffmpeg -loglevel error -y -f lavfi"
                   " -i testsrc=size=320x240:rate=5:duration=483 -c:v mpeg4 -q:v 2 -g 25 long.mp4") == 0;
    }
    static inline fs::path dir;
    static inline bool ready = false;
};

struct TypeCase {
    int type, mode;
    const char* video;  // width,height,rate,frames
    const char* sound;  // sample rate,channels
};

TEST_F(KvslidesExport, RecordingWriterGivesEachTypesMovie) {
    const TypeCase cases[] = {
        {0, 1, "352,288,25/1,250", "44100,2"},       {0, 0, "352,240,30000/1001,300", "44100,2"},
        {3, 2, "720,480,30000/1001,300", "48000,2"}, {6, 1, "480,576,25/1,250", "44100,2"},
        {9, 0, "320,240,20/1,200", "8000,1"},        {12, 1, "640,480,25/1,250", "44100,2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        const std::string out = "t" + std::to_string(c.type) + "m" + std::to_string(c.mode) + ".y4m";
        ASSERT_EQ(run("export show.xml " + out + " --writer y4m --type " + std::to_string(c.type) +
                      " --mode " + std::to_string(c.mode)),
                  0)
            << ReadFile(path("err.txt"));
        EXPECT_EQ(probe(out, "stream=width,height,r_frame_rate,nb_read_frames"), std::string(c.video) + "\n");
        EXPECT_EQ(probe(out + ".wav", "stream=sample_rate,channels"), std::string(c.sound) + "\n");
        EXPECT_EQ(shell("soxi -D " + out + ".wav"), "10.000000\n");
    }
}

// The pictures, and the fade's midpoint between them.
TEST_F(KvslidesExport, FramesShowTheClips) {
    ASSERT_EQ(run("make fade.xml --duration 5000 --transition TSTFade@1000 a.png b.png"), 0);
    ASSERT_EQ(run("export fade.xml fade.y4m --writer y4m --type 9"), 0) << ReadFile(path("err.txt"));
    auto centre = [](double at) {
        return shell(
            "ffmpeg -loglevel error -ss " + std::to_string(at) +
            " -i fade.y4m -frames:v 1 -vf crop=1:1:160:120 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
    };
    auto channels = [](const std::string& text) {
        std::vector<int> v;
        std::istringstream in(text);
        for (int x; in >> x;) v.push_back(x);
        return v;
    };
    const struct {
        double at;
        int r, b;
    } cases[] = {{1.0, 255, 0}, {4.5, 128, 128}, {7.0, 0, 255}};
    for (const auto& c : cases) {
        const std::vector<int> rgb = channels(centre(c.at));
        ASSERT_EQ(rgb.size(), 3u) << c.at;
        EXPECT_NEAR(rgb[0], c.r, 16) << c.at;
        EXPECT_NEAR(rgb[1], 0, 4) << c.at;
        EXPECT_NEAR(rgb[2], c.b, 16) << c.at;
    }
}

// A 4 s tone under the 10 s line: heard at its level until its file ends, silence after.
TEST_F(KvslidesExport, AudioClipsAreMixed) {
    ASSERT_EQ(
        shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=4 -ar 44100 tone.wav && "
              "echo made"),
        "made\n");
    ASSERT_EQ(run("make tone.xml --duration 5000 --audio tone.wav a.png b.png"), 0);
    ASSERT_EQ(run("export tone.xml tone.y4m --writer y4m --type 0"), 0) << ReadFile(path("err.txt"));
    auto rms = [](int from) {
        const std::string out =
            shell("sox tone.y4m.wav -n trim " + std::to_string(from) + " 0.5 stat 2>&1 | grep 'RMS     amp'");
        return std::atof(out.substr(out.find(':') + 1).c_str());
    };
    EXPECT_NEAR(rms(0), 0.0884, 0.002);  // the tone's amplitude of 1/8
    EXPECT_NEAR(rms(3), 0.0884, 0.002);
    EXPECT_EQ(rms(5), 0.0);
    EXPECT_EQ(shell("soxi -D tone.y4m.wav"), "10.000000\n");
}

TEST_F(KvslidesExport, WindowsMediaParameters) {
    ASSERT_EQ(run("export show.xml wm.y4m --writer y4m --type 12 --param 400,300,10,22050,96"), 0)
        << ReadFile(path("err.txt"));
    EXPECT_EQ(probe("wm.y4m", "stream=width,height,r_frame_rate,nb_read_frames"), "400,300,10/1,100\n");
    EXPECT_EQ(probe("wm.y4m.wav", "stream=sample_rate,channels"), "22050,2\n");
}

TEST_F(KvslidesExport, TypeFromTheExtension) {
    EXPECT_EQ(run("export show.xml movie.avi"), 2);
    EXPECT_NE(ReadFile(path("err.txt")).find(".mp4 (type 9)"), std::string::npos);
    ASSERT_EQ(run("export show.xml small.mp4 --writer y4m --stats"), 0) << ReadFile(path("err.txt"));
    EXPECT_EQ(ReadFile(path("out.txt")), "frames 200, sound blocks 100, parts 1\n");
    EXPECT_EQ(run("export show.xml x.y4m --type 13 --writer y4m"), 2);
    EXPECT_EQ(run("export missing.xml x.mpg"), 1);
}

TEST_F(KvslidesExport, MediaLibraryMpeg) {
    ASSERT_EQ(run("export show.xml movie.mpg --mode 1"), 0) << ReadFile(path("err.txt"));
    EXPECT_EQ(probe("movie.mpg", "stream=codec_name,width,height,r_frame_rate"),
              "mpeg1video,352,288,25/1\nmp2,0/0\n");
}

// A clip starting 8 minutes into its file shows ffmpeg's frames there; a clip whose file ends before its
// time on the line keeps its last frame, and its sound is heard while the missing audio file is silent.
TEST_F(KvslidesExport, VideoClipsFromTheirPositions) {
    if (!makeClips()) GTEST_SKIP() << "the clips could not be made (ffmpeg)";
    ASSERT_EQ(run("make video.xml --duration 2000 --audio nowhere.wav long.mp4 a.png"), 0);
    setStartPos("video.xml", 0, 480000);
    std::string xml = ReadFile(path("video.xml"));
    const std::string second = "a.png</File><StartTime>2000</StartTime><EndTime>4000</EndTime>";
    ASSERT_NE(xml.find(second), std::string::npos);
    // The second clip: the 4 s file over 6 s of the line.
    xml.replace(xml.find(second), second.size(),
                "clip.mp4</File><StartTime>2000</StartTime><EndTime>8000</EndTime>");
    const std::string track = "<EndTime>4000</EndTime>";  // the audio clip over the whole line
    ASSERT_NE(xml.find(track), std::string::npos);
    xml.replace(xml.find(track), track.size(), "<EndTime>8000</EndTime>");
    std::ofstream(path("video.xml"), std::ios::binary) << xml;
    ASSERT_EQ(run("export video.xml video.y4m --writer y4m --type 9 --stats"), 0)
        << ReadFile(path("err.txt"));
    EXPECT_EQ(ReadFile(path("out.txt")), "frames 160, sound blocks 80, parts 1\n");
    const struct {
        int frame;
        const char* media;
        const char* at;
    } cases[] = {
        {0, "long.mp4", "480"},    {20, "long.mp4", "481"},   {30, "long.mp4", "481.4"},
        {60, "clip.mp4", "1"},     {100, "clip.mp4", "3"},     // 20 fps: frame n at n / 20 s
        {130, "clip.mp4", "3.96"}, {159, "clip.mp4", "3.96"},  // past the file's end: its last frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        frameOf("video.y4m", c.frame, "got.png");
        decodeAt(c.media, c.at, "want.png");
        EXPECT_GE(psnr("got.png", "want.png"), 35.0);
    }
    EXPECT_NEAR(rms("video.y4m.wav", 0.5), 0.0, 1e-4);     // the long clip has no sound, the track is missing
    EXPECT_NEAR(rms("video.y4m.wav", 3.0), 0.084, 0.006);  // the clip's tone in MP3 (amplitude 1/8)
    EXPECT_NEAR(rms("video.y4m.wav", 7.0), 0.0, 1e-4);     // after the clip's sound ends
}

// A missing clip and a .MOV clip without QuickTime are the background colour for their time.
TEST_F(KvslidesExport, MissingAndQuickTimeLessClipsAreBlack) {
    if (!makeClips()) GTEST_SKIP() << "the clips could not be made (ffmpeg)";
    ASSERT_EQ(run("make black.xml --duration 2000 a.png nowhere.mp4 clip.mov b.png"), 0);
    ASSERT_EQ(run("export black.xml black.y4m --writer y4m --type 9 --stats"), 0)
        << ReadFile(path("err.txt"));
    EXPECT_EQ(ReadFile(path("out.txt")), "frames 160, sound blocks 80, parts 1\n");
    const struct {
        int frame, r, g, b;
    } cases[] = {{20, 255, 0, 0}, {50, 0, 0, 0},  {70, 0, 0, 0},
                 {90, 0, 0, 0},   {110, 0, 0, 0}, {140, 0, 0, 255}};
    for (const auto& c : cases) {
        const std::vector<int> rgb = centre("black.y4m", c.frame);
        ASSERT_EQ(rgb.size(), 3u) << c.frame;
        EXPECT_NEAR(rgb[0], c.r, 4) << c.frame;
        EXPECT_NEAR(rgb[1], c.g, 4) << c.frame;
        EXPECT_NEAR(rgb[2], c.b, 4) << c.frame;
    }
}

// The sound's timing (a line repeating from its clips' start positions, one cut at the movie's end, blocks
// of silence) and the mix (clamping, volumes, three tracks at once, a missing file) through real WAV
// sources: check_export_audio.py builds the projects, exports them and compares the samples.
TEST_F(KvslidesExport, SoundTimingAndMixThroughRealSources) {
    const int status = ShellStatus("cd " + dir.string() +
                                   " && /usr/bin/python3 " KV_SOURCE_DIR
                                   "/tools/slides/tests/data/check_export_audio.py " KVSLIDES " " +
                                   dir.string() + " > audio.txt 2>&1");
    EXPECT_EQ(status, 0) << ReadFile(path("audio.txt"));
}

// An MP3 track (its splitter and decoder are already in the graph the stream renders) is decoded and heard.
TEST_F(KvslidesExport, Mp3TrackIsHeard) {
    ASSERT_EQ(shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=6 -c:a libmp3lame "
                    "track.mp3 && echo made"),
              "made\n");
    ASSERT_EQ(run("make mp3.xml --duration 5000 --audio track.mp3 a.png"), 0);
    ASSERT_EQ(run("export mp3.xml mp3.y4m --writer y4m --type 0"), 0) << ReadFile(path("err.txt"));
    EXPECT_NEAR(rms("mp3.y4m.wav", 1.0), 0.084, 0.006);  // amplitude 1/8 through MP3
    EXPECT_NEAR(rms("mp3.y4m.wav", 4.0), 0.084, 0.006);
}

// The media library's writers for the types it provides: what ffprobe reads, and frames within 30 dB of
// `kvslides play --at` at the same times (before, inside and after the fade). Frames are picked by index:
// an MPEG file's timestamps start at 0.5 s. The DVD type's frame shows 4:3 on 720 x 576 pixels: it is
// compared with playback at 720 x 540 stretched to that size.
TEST_F(KvslidesExport, MediaLibraryWritersAgainstPlayback) {
    ASSERT_EQ(shell("convert -size 960x720 xc:red big-a.png && convert -size 960x720 xc:blue big-b.png && "
                    "echo made"),
              "made\n");
    ASSERT_EQ(run("make pair.xml --duration 5000 --transition TSTFade@1000 big-a.png big-b.png"), 0);
    const struct {
        const char *out, *type, *size, *video, *sound;
        int fps;
        const char* stretch;
    } cases[] = {
        {"w0.mpg", "0", "352x288", "mpeg1video,352,288,25/1,225", "mp2,44100,2", 25, nullptr},
        {"w4.mpg", "4", "720x540", "mpeg2video,720,576,25/1,225", "mp2,48000,2", 25, "720x576!"},
        {"w9.mp4", "9", "320x240", "mpeg4,320,240,20/1,180", "", 20, nullptr},  // this writer gives no sound
        {"w12.wmv", "12", "640x480", "wmv2,640,480,25/1,225", "wmav2,44100,2", 25, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ASSERT_EQ(run(std::string("export pair.xml ") + c.out + " --type " + c.type), 0)
            << ReadFile(path("err.txt"));
        const std::string v =
            "ffprobe -v error -of csv=p=0 -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,r_frame_rate,nb_read_frames ";
        std::string video = shell(v + c.out);
        video = video.substr(0, video.find('\n'));
        if (!video.empty() && video.back() == ',') video.pop_back();  // MPEG-2's side data
        EXPECT_EQ(video, c.video);
        const std::string a =
            shell(std::string("ffprobe -v error -of csv=p=0 -select_streams a:0 -show_entries "
                              "stream=codec_name,sample_rate,channels ") +
                  c.out);
        EXPECT_EQ(a, *c.sound ? std::string(c.sound) + "\n" : "");
        const double duration = std::atof(
            shell(std::string("ffprobe -v error -of csv=p=0 -show_entries format=duration ") + c.out)
                .c_str());
        EXPECT_NEAR(duration, 9.0, 0.1);
        fs::remove_all(dir / "P");
        fs::create_directories(dir / "P");
        ASSERT_EQ(run(std::string("play pair.xml --size ") + c.size + " --at 1000,4500,7000 --out P/p"), 0)
            << ReadFile(path("err.txt"));
        for (int ms : {1000, 4500, 7000}) {
            SCOPED_TRACE(ms);
            frameOf(c.out, ms * c.fps / 1000, "got.png");
            const std::string played = "P/p-" + std::to_string(ms) + ".png";
            if (c.stretch) shell("convert " + played + " -resize " + c.stretch + " " + played);
            EXPECT_GE(psnr("got.png", played), 30.0);
        }
    }
}

// The grey filter and a pan/crop through the real effects: grey frames, played and exported, have R = G = B;
// a pan/crop over a vertical ramp shows its first rectangle before its start, its last after its end, and
// in between what playback shows.
TEST_F(KvslidesExport, GreyFilterAndPanCropFrames) {
    ASSERT_EQ(shell("convert -size 320x240 gradient:red-blue colour.png && convert -size 320x240 "
                    "gradient:white-black ramp.png && echo made"),
              "made\n");
    ASSERT_EQ(run("make grey.xml --duration 2000 --filter FTGrayScale:100 colour.png"), 0);
    ASSERT_EQ(run("export grey.xml grey.y4m --writer y4m --type 9"), 0) << ReadFile(path("err.txt"));
    fs::remove_all(dir / "G");
    fs::create_directories(dir / "G");
    ASSERT_EQ(run("play grey.xml --size 320x240 --at 1000 --out G/g"), 0) << ReadFile(path("err.txt"));
    frameOf("grey.y4m", 20, "grey.png");
    for (const std::string png : {"grey.png", "G/g-1000.png"}) {
        SCOPED_TRACE(png);
        const std::string spread =
            shell("convert " + png +
                  " -format '%[fx:maxima.r-minima.r] %[fx:int(255*abs(maxima.r-maxima.g))]"
                  " %[fx:int(255*abs(maxima.b-maxima.g))]' info:");
        const double range = std::atof(spread.c_str());
        EXPECT_GT(range, 0.1) << spread;  // the ramp's tones stay
        EXPECT_NE(spread.find(" 0 0"), std::string::npos) << spread;
    }
    // From the top quarter (rows 0-120) to the bottom one (120-240) between 1 s and 2 s of the 3 s clip.
    ASSERT_EQ(
        run("make pan.xml --duration 3000 --pancrop 0,0,160,120:160,120,320,240:0:0:1000:2000 ramp.png"), 0);
    ASSERT_EQ(run("export pan.xml pan.y4m --writer y4m --type 9"), 0) << ReadFile(path("err.txt"));
    auto level = [](const std::string& png, int y) {
        return std::atoi(shell("convert " + png + " -crop 1x1+160+" + std::to_string(y) +
                               " -format '%[fx:int(r*255+0.5)]' info:")
                             .c_str());
    };
    // Before and after the pan/crop: its first and last rectangle. Output row y shows picture row
    // top + (y + 0.5) / 2 - 0.5; the ramp is 255 at row 0 and 0 at row 239.
    const struct {
        int frame;
        double top;
    } ends[] = {{5, 0}, {55, 120}};
    for (const auto& c : ends) {
        SCOPED_TRACE(c.frame);
        frameOf("pan.y4m", c.frame, "pan.png");
        for (int y : {2, 120, 237}) {
            const double row = c.top + (y + 0.5) / 2 - 0.5;
            EXPECT_NEAR(level("pan.png", y), 255.0 * (1 - row / 239), 3.0) << y;
        }
    }
    // Inside it: the frames playback shows at the same times.
    fs::remove_all(dir / "R");
    fs::create_directories(dir / "R");
    ASSERT_EQ(run("play pan.xml --size 320x240 --at 1000,1500,2000 --out R/r"), 0)
        << ReadFile(path("err.txt"));
    for (int ms : {1000, 1500, 2000}) {
        SCOPED_TRACE(ms);
        frameOf("pan.y4m", ms / 50, "pan.png");
        for (int y : {2, 120, 237})
            EXPECT_NEAR(level("pan.png", y), level("R/r-" + std::to_string(ms) + ".png", y), 2) << y;
    }
}

// The customer edition's caption line at the foot of the exported frames.
TEST_F(KvslidesExport, CaptionOfTheEdition) {
    ASSERT_EQ(run("make caption.xml --version 0x01010000 --line Hello --duration 3000 a.png"), 0);
    ASSERT_EQ(run("export caption.xml caption.y4m --writer y4m --type 9"), 0) << ReadFile(path("err.txt"));
    frameOf("caption.y4m", 20, "caption.png");
    auto darkest = [](const std::string& crop) {
        return std::atof(
            shell("convert caption.png -crop " + crop + " -format '%[fx:minima.r]' info:").c_str());
    };
    EXPECT_GT(darkest("320x200+0+0"), 0.9);   // red above the caption
    EXPECT_LT(darkest("320x40+0+200"), 0.5);  // the text
}

}  // namespace
