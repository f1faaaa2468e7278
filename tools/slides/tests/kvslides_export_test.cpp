// kvslides export end to end: a two-picture project through the recording writer, read back by ffprobe
// and sox, for each save type's size, rate and sound; the type from OUT's extension; parts on request;
// the MPEG type through the media library's writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
        return ShellStatus("cd " + dir.string() + " && " + KVSLIDES + " " + arguments + " >" +
                           path("out.txt") + " 2>" + path("err.txt"));
    }
    static std::string shell(const std::string& command) {
        ShellStatus("cd " + dir.string() + " && " + command + " >" + path("probe.txt") + " 2>&1");
        return ReadFile(path("probe.txt"));
    }
    static std::string probe(const std::string& file, const std::string& entries) {
        return shell("ffprobe -v error -of csv=p=0 -count_frames -show_entries " + entries + " " + file);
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

}  // namespace
