// kvslides play end to end: three photographs of scikit-image's, a testsrc2 clip with sound and an MP3
// track, 1 s fades; the window checked by a numpy script against the stills, the
// fade formula and ffmpeg's decode (in a 640 x 360 window, to keep the test short), and the sound against
// where the audio clip lies. Then commands, progress messages and a machine without sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/process.h"

namespace {

namespace fs = std::filesystem;

using kv::testing::ReadFile;
using kv::testing::ShellStatus;

class KvslidesPlay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "kvslides-play-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        ready = ShellStatus(
                    "cd " + dir.string() +
                    " && /usr/bin/python3 -c \"import skimage.data, skimage.io; "
                    "skimage.io.imsave('a.png', skimage.data.astronaut()); "
                    "skimage.io.imsave('b.png', skimage.data.chelsea()); "
                    "skimage.io.imsave('c.png', skimage.data.coffee())\" 2>/dev/null"
                    " && for p in a b c; do convert $p.png -resize 3000x2000! -quality 92 $p.jpg; done"
                    " && ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4"
                    " -f lavfi -i sine=frequency=440:duration=4 -c:v mpeg4 -q:v 2 -c:a aac -shortest clip.mp4"
                    " && ffmpeg -loglevel error -y -f lavfi -i sine=frequency=660:duration=6"
                    " -c:a libmp3lame -b:a 96k track.mp3") == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "the media could not be made (ImageMagick, ffmpeg, scikit-image)";
    }
    static std::string path(const std::string& name) { return (dir / name).string(); }
    static int run(const std::string& arguments) {
        return ShellStatus("cd " + dir.string() + " && " + KVSLIDES + " " + arguments + " >" +
                           path("out.txt") + " 2>" + path("err.txt"));
    }
    // The show; its audio clip moved to 2000..6000 ms of the line.
    static void makeShow() {
        ASSERT_EQ(run("make show.xml --duration 4000 --transition TSTFade@1000 --audio track.mp3 a.jpg b.jpg "
                      "clip.mp4 c.jpg"),
                  0)
            << ReadFile(path("err.txt"));
        std::string xml = ReadFile(path("show.xml"));
        const std::string from = "<StartTime>0</StartTime><EndTime>13000</EndTime><StartPos>0</StartPos>";
        const size_t at = xml.find(from);
        ASSERT_NE(at, std::string::npos);
        xml.replace(at, from.size(),
                    "<StartTime>2000</StartTime><EndTime>6000</EndTime><StartPos>0</StartPos>");
        std::ofstream(path("show.xml"), std::ios::binary) << xml;
        ASSERT_EQ(ShellStatus("xmllint --noout " + path("show.xml")), 0);
    }
    static inline fs::path dir;
    static inline bool ready = false;
};

TEST_F(KvslidesPlay, FramesAndSoundOfAShow) {
    makeShow();
    fs::create_directories(dir / "F");
    ASSERT_EQ(run("play show.xml --size 640x360 --fps 25 --out F/f --wav w.wav --stats"), 0)
        << ReadFile(path("err.txt"));
    const std::string stats = ReadFile(path("out.txt"));
    EXPECT_NE(stats.find("dropped 0,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("reports of 100 % 1,"), std::string::npos) << stats;
    for (int clip : {0, 1, 3})
        ASSERT_EQ(
            run("still show.xml " + std::to_string(clip) + " 640x360 s" + std::to_string(clip) + ".png"), 0);
    // The sound's RMS in windows of 0.8 s.
    ASSERT_EQ(ShellStatus("cd " + dir.string() +
                          " && : > rms.txt && for s in 0 1 1.1 2.2 3 4 5 6.1 7 9 11; do"
                          " r=$(sox w.wav -n trim $s 0.8 stat 2>&1 | awk '/RMS +amplitude/{print $3}');"
                          " echo \"$s $(echo \"$s+0.8\" | bc) $r\" >> rms.txt; done"),
              0);
    const int status =
        ShellStatus("cd " + dir.string() +
                    " && /usr/bin/python3 " KV_SOURCE_DIR
                    "/tools/slides/tests/data/check_play.py F s0.png s1.png s3.png clip.mp4 rms.txt > "
                    "check.txt 2>&1");
    EXPECT_EQ(status, 0) << ReadFile(path("check.txt"));
}

TEST_F(KvslidesPlay, CommandsProgressMessagesAndNoSoundDevice) {
    makeShow();
    // Stopped at 1 s: no capture after it, 100 reported once.
    fs::create_directories(dir / "C");
    ASSERT_EQ(
        run("play show.xml --size 320x180 --at 0,500,1000,2000,3000 --out C/c --command 1000:stop --stats"),
        0);
    EXPECT_TRUE(fs::exists(dir / "C/c-1000.png"));
    EXPECT_FALSE(fs::exists(dir / "C/c-2000.png"));
    EXPECT_NE(ReadFile(path("out.txt")).find("reports of 100 % 1,"), std::string::npos)
        << ReadFile(path("out.txt"));
    // A seek to 50 % from the first report: the next capture is the frame at 6500 ms.
    ASSERT_EQ(run("play show.xml --size 320x180 --at 0,6500 --out C/s --command 0:seek=50"), 0);
    EXPECT_TRUE(fs::exists(dir / "C/s-6500.png"));
    // With a progress window the show runs to its end on the messages alone.
    ASSERT_EQ(run("play show.xml --size 320x180 --progress-window --stats"), 0);
    const std::string stats = ReadFile(path("out.txt"));
    EXPECT_EQ(stats.find("progress messages 0"), std::string::npos) << stats;
    EXPECT_NE(stats.find("reports of 100 % 1,"), std::string::npos) << stats;
    // Without a sound device nothing is heard.
    ASSERT_EQ(run("play show.xml --size 320x180 --at 0 --no-sound-device --wav quiet.wav"), 0);
    ASSERT_EQ(ShellStatus("sox " + path("quiet.wav") +
                          " -n stat 2>&1 | awk '/Maximum amplitude/{exit !($3 == 0)}'"),
              0);
    EXPECT_EQ(run("play show.xml --fps 25 --at 0"), 2);
    EXPECT_EQ(run("play show.xml --command 5:jump"), 2);
    EXPECT_EQ(run("play missing.xml"), 1);
}

}  // namespace
