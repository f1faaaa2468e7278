// kvmedia play end to end, headless: what was heard against ffmpeg's decode, the window's pictures,
// the statistics line and the refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dshow/tests/media_fixture.h"
#include "testing/tools.h"

namespace kvmedia::test {
namespace {

using platform::dshow::test::media;
using platform::dshow::test::mediaDir;
using platform::dshow::test::run;
using platform::dshow::test::tool;

int play(const std::string& args, std::string* out) {
    const std::string file = mediaDir() + "/play-out.txt";
    const int rc = std::system(
        ("env -u DISPLAY " + std::string(KVMEDIA) + " play " + args + " >" + file + " 2>&1").c_str());
    std::ifstream in(file);
    *out = std::string(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(KvmediaPlay, PlaysAClipAndWritesWhatWasShownAndHeard) {
    KV_NEED(tool("ffmpeg") && tool("convert")) << "ffmpeg and ImageMagick are needed";
    const std::string avi =
        media("play-vga.avi",
              "-f lavfi -i testsrc=size=640x480:rate=25:duration=2 -f lavfi -i "
              "sine=frequency=440:duration=2:sample_rate=22050 -c:v mpeg4 -q:v 3 -vtag XVID "
              "-c:a pcm_s16le");
    ASSERT_FALSE(avi.empty());
    const std::string wav = mediaDir() + "/heard.wav", shots = mediaDir() + "/shot";
    std::string out;
    ASSERT_EQ(play(avi + " --window " + shots + ":500 --wav " + wav + " --stats", &out), 0) << out;
    const std::string want = run("ffmpeg -nostdin -loglevel error -i '" + avi + "' -map 0:a:0 -f s16le -");
    const std::string got = run("ffmpeg -nostdin -loglevel error -i '" + wav + "' -f s16le -");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
    EXPECT_NE(out.find("length 2000 ms"), std::string::npos) << out;
    EXPECT_NE(out.find("% of a core"), std::string::npos) << out;
    // A picture at the start and one at the end at least; the last one shows the clip.
    int pictures = 0, lastMs = -1;
    std::string last;
    for (const auto& e : std::filesystem::directory_iterator(mediaDir())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("shot-", 0) != 0) continue;
        ++pictures;
        const int ms = std::atoi(name.c_str() + 5);  // the latest by its time, not by its name's letters
        if (ms > lastMs) {
            lastMs = ms;
            last = e.path().string();
        }
    }
    EXPECT_GE(pictures, 2);
    const std::string mean = run("convert '" + last + "' -format '%[fx:mean]' info:");
    EXPECT_GT(std::atof(mean.c_str()), 0.05) << last;
    EXPECT_EQ(play("/nonexistent.avi", &out), 3) << out;
    EXPECT_EQ(play("", &out), 1) << out;
    EXPECT_EQ(play(avi + " --bogus", &out), 1) << out;
}

}  // namespace
}  // namespace kvmedia::test
