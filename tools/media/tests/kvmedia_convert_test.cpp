// kvmedia convert, join and mi end to end: a clip made by ffmpeg into other types, read back by
// ffprobe, and the exit statuses of the results.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dshow/tests/media_fixture.h"

namespace kvmedia::test {
namespace {

using platform::dshow::test::media;
using platform::dshow::test::mediaDir;
using platform::dshow::test::run;
using platform::dshow::test::tool;

// A run that does not end within two minutes is killed: a hang fails the test with 124 or 137.
int kvmedia(const std::string& args) {
    const int rc =
        std::system(("timeout -k 5 120 " + std::string(KVMEDIA) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class KvmediaConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tool("ffmpeg") || !tool("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        clip_ = media("convert-clip.avi",
                      "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i "
                      "sine=frequency=440:duration=3:sample_rate=22050 -c:v mpeg4 -q:v 3 -c:a pcm_s16le");
        ASSERT_FALSE(clip_.empty());
    }
    std::string out(const std::string& name) const { return mediaDir() + "/" + name; }
    double duration(const std::string& name) const {
        return std::atof(
            run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + out(name) + "'")
                .c_str());
    }
    // The average PSNR (dB) of frames [first, first + count) of an output against `reference`, an
    // ffmpeg source graph of the same size; -1 when ffmpeg gives no figure.
    double psnr(const std::string& name, int first, int count, const std::string& reference) const {
        const std::string tail = ",setpts=PTS-STARTPTS,format=yuv420p";
        const std::string ours = "trim=start_frame=" + std::to_string(first) +
                                 ":end_frame=" + std::to_string(first + count) + tail;
        const std::string theirs = "trim=end_frame=" + std::to_string(count) + tail;
        const std::string text =
            run("ffmpeg -nostdin -v info -i '" + out(name) + "' " + reference + " -lavfi '[0:v]" + ours +
                "[a];[1:v]" + theirs + "[b];[a][b]psnr=shortest=1' -f null - 2>&1");
        const size_t at = text.find("average:");
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 8);
    }
    int frames(const std::string& name) const {
        return std::atoi(run("ffprobe -v error -count_frames -select_streams v -show_entries "
                             "stream=nb_read_frames -of default=nw=1:nk=1 '" +
                             out(name) + "'")
                             .c_str());
    }
    std::string clip_;
};

TEST_F(KvmediaConvert, ClipIntoMpegAndMjpegAvi) {
    ASSERT_EQ(kvmedia("convert '" + clip_ + "' '" + out("c.mpg") + "' --from 500 --to 2500"), 0);
    EXPECT_NEAR(duration("c.mpg"), 2.0, 0.1);
    const std::string v =
        run("ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height "
            "-of default=nw=1 '" +
            out("c.mpg") + "'");
    EXPECT_NE(v.find("codec_name=mpeg1video"), std::string::npos) << v;
    EXPECT_NE(v.find("width=320"), std::string::npos) << v;
    // An AVI through another compressor takes the size as given: none is no size.
    EXPECT_EQ(kvmedia("convert '" + clip_ + "' '" + out("d.avi") + "' --video-compressor 'MJPEG Compressor'"),
              11);
    ASSERT_EQ(kvmedia("convert '" + clip_ + "' '" + out("c.avi") +
                      "' --size 320x240 --video-compressor 'MJPEG Compressor'"),
              0);
    EXPECT_NEAR(duration("c.avi"), 3.0, 0.1);
}

TEST_F(KvmediaConvert, JoinAndExitStatuses) {
    ASSERT_EQ(kvmedia("join '" + out("j.mpg") + "' '" + clip_ + "' '" + clip_ + "@0-1000'"), 0);
    EXPECT_NEAR(duration("j.mpg"), 4.0, 0.1);
    // A sound file as a video source: bad arguments (-8 gives 18), nothing written.
    EXPECT_EQ(kvmedia("convert '" + clip_ + "' '" + out("x.wav") + "'"), 18);
    EXPECT_FALSE(std::filesystem::exists(out("x.wav")));
    // No such source: -2.
    EXPECT_EQ(kvmedia("convert '" + out("none.avi") + "' '" + out("y.avi") + "'"), 12);
    EXPECT_EQ(kvmedia("convert onlyone.avi"), 1);
    // A video extension without a save type of its own needs --type (it wrote a WAV file under the name).
    EXPECT_EQ(kvmedia("convert '" + clip_ + "' '" + out("w.mp4") + "'"), 1);
    EXPECT_EQ(kvmedia("join '" + out("w.mp4") + "' '" + clip_ + "'"), 1);
    EXPECT_FALSE(std::filesystem::exists(out("w.mp4")));
    EXPECT_EQ(kvmedia("mi rip-audio '" + clip_ + "' '" + out("z.mp2") + "'"), 9);
}

// The pictures against ffmpeg's own decode of the same range scaled into the same rectangle.
TEST_F(KvmediaConvert, PicturesMatchTheSourceDecode) {
    struct Case {
        const char* name;
        const char* options;
        const char* into;  // the source's rectangle in the output
    } cases[] = {
        {"p.avi", "--size 320x240 --video-compressor 'MJPEG Compressor'", "scale=320:240"},
        // 4:3 in 160 x 120 keeps a picture 112 high (multiples of 16) between black bars.
        {"q.avi", "--size 160x120 --video-compressor 'MJPEG Compressor'", "scale=160:112,pad=160:120:0:4"},
        {"p.mpg", "", "scale=320:240"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kvmedia("convert '" + clip_ + "' '" + out(c.name) + "' --from 1000 --to 2000 " + c.options),
                  0)
            << c.name;
        const std::string graph = "-f lavfi -i 'movie=" + clip_ + ",trim=start=1:end=2," + c.into + "'";
        EXPECT_NEAR(frames(c.name), 25, 1) << c.name;
        EXPECT_GE(psnr(c.name, 0, 24, graph), 30.0) << c.name;
    }
}

// A 10 fps source into 25 fps: each picture repeated two or three times, in order.
TEST_F(KvmediaConvert, LowerRateSourceIsRepeated) {
    const std::string ten = media("ten.avi",
                                  "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi -i "
                                  "sine=duration=2:sample_rate=22050 -c:v mjpeg -q:v 2 -c:a pcm_s16le");
    ASSERT_FALSE(ten.empty());
    ASSERT_EQ(kvmedia("convert '" + ten + "' '" + out("t25.avi") +
                      "' --size 160x120 --rate 25 --video-compressor 'MJPEG Compressor'"),
              0);
    EXPECT_NEAR(frames("t25.avi"), 50, 1);
    // Runs of equal decoded pictures; the first and last are left out.
    const std::string counts = run("ffmpeg -nostdin -v error -i '" + out("t25.avi") +
                                   "' -an -f framemd5 - | grep -v '^#' | awk -F, '{print $6}' | uniq -c | "
                                   "awk '{print $1}'");
    std::vector<int> runs;
    for (const char* p = counts.c_str(); *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) break;
        runs.push_back(int(n));
        p = end;
    }
    EXPECT_NEAR(int(runs.size()), 20, 1);
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_TRUE(runs[i] == 2 || runs[i] == 3) << i << ": " << runs[i];
}

// A source without sound: an AVI gets no audio stream, an MPEG (which always has one) gets silence.
TEST_F(KvmediaConvert, SourceWithoutSound) {
    struct Case {
        const char* verb;
        int rate;
        const char* name;
        const char* options;
        const char* streams;  // the output's stream types, in order
    } cases[] = {
        {"convert", 25, "s25.avi", "--size 160x120 --rate 25 --video-compressor 'MJPEG Compressor'",
         "video\n"},
        {"convert", 10, "s10.avi", "--size 160x120 --rate 25 --video-compressor 'MJPEG Compressor'",
         "video\n"},
        {"convert", 10, "s10.mpg", "", "video\naudio\n"},
        {"mi convert", 10, "m10.avi", "", "video\n"},
        {"mi convert2", 10, "n10.avi", "", "video\n"},
    };
    for (const Case& c : cases) {
        const std::string src = media("silent" + std::to_string(c.rate) + ".avi",
                                      "-f lavfi -i testsrc=size=160x120:rate=" + std::to_string(c.rate) +
                                          ":duration=2 -c:v mjpeg -q:v 2 -an");
        ASSERT_FALSE(src.empty());
        ASSERT_EQ(kvmedia(std::string(c.verb) + " '" + src + "' '" + out(c.name) + "' " + c.options), 0)
            << c.name;
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_type -of default=nw=1:nk=1 '" +
                      out(c.name) + "'"),
                  c.streams)
            << c.name;
        EXPECT_NEAR(duration(c.name), 2.0, 0.1) << c.name;
    }
    EXPECT_NEAR(frames("s10.avi"), 50, 1);
}

// Head and tail pictures from picture files lengthen the output by their lengths.
TEST_F(KvmediaConvert, HeadAndTailPictures) {
    const std::string bmp = media("head.bmp", "-f lavfi -i color=c=red:size=320x240:d=1 -frames:v 1");
    const std::string jpg = media("tail.jpg", "-f lavfi -i color=c=blue:size=320x240:d=1 -frames:v 1");
    ASSERT_FALSE(bmp.empty());
    ASSERT_FALSE(jpg.empty());
    ASSERT_EQ(kvmedia("convert '" + clip_ + "' '" + out("ht.mpg") + "' --from 0 --to 1000 --head '" + bmp +
                      ":1000' --tail '" + jpg + ":500'"),
              0);
    EXPECT_NEAR(duration("ht.mpg"), 2.5, 0.1);
    EXPECT_EQ(
        kvmedia("convert '" + clip_ + "' '" + out("hn.mpg") + "' --head '" + out("none.bmp") + ":1000'"), 3);
}

}  // namespace
}  // namespace kvmedia::test
