// kvmedia convert, join and mi end to end: a clip made by ffmpeg into other types, read back by
// ffprobe, and the exit statuses of the results.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dshow/tests/media_fixture.h"

namespace kvmedia::test {
namespace {

using platform::dshow::test::media;
using platform::dshow::test::mediaDir;
using platform::dshow::test::run;
using platform::dshow::test::tool;

int kvmedia(const std::string& args) {
    const int rc = std::system((std::string(KVMEDIA) + " " + args + " >/dev/null 2>&1").c_str());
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
    EXPECT_EQ(kvmedia("mi rip-audio '" + clip_ + "' '" + out("z.mp2") + "'"), 9);
}

}  // namespace
}  // namespace kvmedia::test
