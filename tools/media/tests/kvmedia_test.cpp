// kvmedia end to end: pictures and clips made by ffmpeg, the record against ffprobe and the frames
// against ffmpeg's own decode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/dshow/tests/media_fixture.h"
#include "testing/tools.h"

namespace kvmedia::test {
namespace {

using platform::dshow::test::media;
using platform::dshow::test::psnr;
using platform::dshow::test::referenceFrames;
using platform::dshow::test::run;
using platform::dshow::test::tool;
using platform::dshow::test::topDown;

// Drives the kvmedia program through the shell and judges it by its exit status, its printed text
// and the PNG files it writes. The expected values come from ffprobe and from ffmpeg's decode of
// the same generated media. Text from kvmedia() goes through fields() to become a map, while
// written PNGs are decoded again by referenceFrames and scored with framePsnr. Each call to
// kvmedia() overwrites the same out.txt, so calls must not overlap.
struct Result {
    int status;
    std::string out;
};

// The arguments are pasted into the shell command unquoted, so a path with a space would arrive as
// two arguments. A command that did not end by a normal exit gives -1, which matches none of the
// expected statuses.
Result kvmedia(const std::string& args) {
    const std::string out = platform::dshow::test::mediaDir() + "/out.txt";
    // Standard error follows standard output into the file, so the out text printed by failed
    // assertions also holds kvmedia's error messages.
    const int rc = std::system((std::string(KVMEDIA) + " " + args + " >" + out + " 2>&1").c_str());
    std::ifstream in(out);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

// The "name: value" lines of kvmedia info.
std::map<std::string, std::string> fields(const std::string& out) {
    std::map<std::string, std::string> f;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // A last line without a newline ends at the text's end; at then becomes size + 1 and the
        // loop stops.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        // Splits at the first colon followed by a space, so "aspect: 8:5" gives the name "aspect"
        // and the whole value "8:5". Lines without that pair are dropped, and a repeated name
        // keeps its last value.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) f[line.substr(0, colon)] = line.substr(colon + 2);
        at = end + 1;
    }
    return f;
}

// The rate comes as a fraction: for "30000/1001" the first atof stops at the slash, and 30000 /
// 1001 gives about 29.97. Output without a slash, such as an empty answer, gives 0.
double ffprobeRate(const std::string& path) {
    std::string r =
        run("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1:nk=1 '" +
            path + "'");
    const size_t slash = r.find('/');
    return slash == std::string::npos ? 0 : std::atof(r.c_str()) / std::atof(r.c_str() + slash + 1);
}

// SetUp checks for both tools before each test. Of the two framePsnr forms, the one taking a path
// decodes the PNG and hands over to the other, which serves callers that score one decoded picture
// against several reference frames.
class Kvmedia : public ::testing::Test {
  protected:
    void SetUp() override { KV_NEED(tool("ffmpeg") && tool("ffprobe")) << "ffmpeg and ffprobe are needed"; }
    using Frames = std::vector<std::vector<uint8_t>>;
    // PSNR of frame `index` of ffmpeg's decode against the PNG kvmedia wrote.
    static double framePsnr(const Frames& ref, int index, const std::string& png, int w, int h) {
        return framePsnr(ref, index, referenceFrames(png, w, h), w, h);
    }
    // The same against the picture of the PNG once decoded.
    static double framePsnr(const Frames& ref, int index, const Frames& ours, int w, int h) {
        // An index past the reference's end, or a PNG that did not decode to exactly one picture,
        // gives -1, below every threshold used here. A negative index is not caught, so callers
        // must keep it at 0 or above.
        if (static_cast<int>(ref.size()) <= index || ours.size() != 1) return -1;
        return psnr(
            w, h, [&](int x, int y) { return topDown(ref[index], w, x, y); },
            [&](int x, int y) { return topDown(ours[0], w, x, y); });
    }
};

TEST_F(Kvmedia, HelpAndBadArguments) {
    Result help = kvmedia("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("info FILE"), std::string::npos);
    EXPECT_NE(help.out.find("frame FILE N OUT.png"), std::string::npos);
    // In turn: no verb, an unknown verb, a missing file, a missing output, a negative frame number
    // and a time that is no number. Status 1 is kExitUsage, distinct from the 3 for a file that
    // cannot be opened.
    for (const char* bad :
         {"", "nonsense", "info", "frame a.png 1", "frame a.png -1 o.png", "frame a.png --ms x o.png"})
        EXPECT_EQ(kvmedia(bad).status, 1) << bad;
    EXPECT_EQ(kvmedia("info /nonexistent/clip.avi").status, 3);
}

TEST_F(Kvmedia, StillPicturesAreOneFrameOfFourSeconds) {
    // exact marks formats whose pixels must come back unchanged, scored as 99.0; JPEG decoders may
    // round differently, so that case only has to pass 40. The BMP's odd width matters too: 33
    // pixels of 3 bytes make 99, and BMP pads each row to 100.
    struct Case {
        const char* name;
        const char* make;
        int w, h;
        bool exact;
    } cases[] = {{"still.png", "-f lavfi -i testsrc=size=320x240 -frames:v 1", 320, 240, true},
                 {"still.jpg", "-f lavfi -i testsrc=size=200x150 -frames:v 1 -q:v 2", 200, 150, false},
                 {"still.bmp", "-f lavfi -i testsrc=size=33x17 -frames:v 1 -pix_fmt bgr24", 33, 17, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = media(c.name, c.make);
        ASSERT_FALSE(path.empty());
        // Checks the generated file first, so that a wrong size further down can be put down to
        // kvmedia and not to the fixture.
        ASSERT_EQ(platform::dshow::test::probeStream(path, "width,height"),
                  "width=" + std::to_string(c.w) + "\nheight=" + std::to_string(c.h) + "\n");
        Result info = kvmedia("info " + path);
        ASSERT_EQ(info.status, 0) << info.out;
        // Not const, because operator[] inserts: a name kvmedia did not print reads as an empty
        // string and fails its comparison.
        auto f = fields(info.out);
        EXPECT_EQ(f["width"], std::to_string(c.w));
        EXPECT_EQ(f["height"], std::to_string(c.h));
        // One frame lasting 4 seconds is 1 / 4 = 0.25 frames per second, printed with six
        // decimals.
        EXPECT_EQ(f["frame rate"], "0.250000");
        EXPECT_EQ(f["video length ms"], "4000");
        EXPECT_EQ(f["frames"], "1");
        EXPECT_EQ(f["audio only"], "0");
        const std::string png = platform::dshow::test::mediaDir() + "/" + c.name + ".out.png";
        const Frames ref = referenceFrames(path, c.w, c.h);
        ASSERT_EQ(kvmedia("frame " + path + " 0 " + png).status, 0);
        const double p = framePsnr(ref, 0, png, c.w, c.h);
        if (c.exact)
            EXPECT_EQ(p, 99.0);
        else
            EXPECT_GT(p, 40.0);
        // Without this, the PNG of frame 0 would still be there and would satisfy the next
        // comparison even if the --ms call wrote nothing.
        std::remove(png.c_str());
        ASSERT_EQ(kvmedia("frame " + path + " --ms 3999 " + png).status, 0);  // the same picture all along
        // The lossy case must repeat the very score of frame 0, not merely pass 40 again.
        EXPECT_EQ(framePsnr(ref, 0, png, c.w, c.h), c.exact ? 99.0 : p);
    }
}

TEST_F(Kvmedia, ClipsAgreeWithFfprobeAndFfmpegsDecode) {
    // The mpeg4 clip turns the hue by 50 degrees with each frame, which sets neighbouring frames
    // well apart for the comparison at the end of the loop. The shortest clip has 10 * 2 = 20
    // frames, so frame 7 and its neighbour 8 exist in all three.
    struct Case {
        const char* name;
        const char* make;
        int w, h;
        bool exact;
    } cases[] = {
        {"clip_raw.avi", "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -c:v rawvideo -pix_fmt bgr24",
         160, 120, true},
        {"clip_mjpg.avi", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v mjpeg -q:v 2", 320, 240,
         false},
        {"clip_mpeg4.avi",
         "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -vf hue=h=n*50 -c:v mpeg4 -q:v 2", 320, 240,
         false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = media(c.name, c.make);
        ASSERT_FALSE(path.empty());
        Result info = kvmedia("info " + path);
        ASSERT_EQ(info.status, 0) << info.out;
        auto f = fields(info.out);
        EXPECT_EQ(f["width"], std::to_string(c.w));
        EXPECT_EQ(f["height"], std::to_string(c.h));
        const double rate = ffprobeRate(path);
        EXPECT_NEAR(std::atof(f["frame rate"].c_str()), rate, 0.01);
        // The lengths may differ by one frame plus a millisecond: 1000 / 25 + 1 = 41 ms at 25
        // frames per second, 101 ms at 10.
        EXPECT_NEAR(std::atof(f["video length ms"].c_str()),
                    platform::dshow::test::probeDuration(path) * 1000, 1000.0 / rate + 1);
        const std::string png = platform::dshow::test::mediaDir() + "/" + c.name + ".out.png";
        const Frames ref = referenceFrames(path, c.w, c.h);
        // Each number is a separate run of kvmedia, so frame 7 is reached from a fresh opening,
        // without 2 to 6 having been asked for.
        for (int n : {0, 1, 7}) {
            ASSERT_EQ(kvmedia("frame " + path + " " + std::to_string(n) + " " + png).status, 0) << n;
            const Frames ours = referenceFrames(png, c.w, c.h);
            const double p = framePsnr(ref, n, ours, c.w, c.h);
            if (c.exact)
                EXPECT_EQ(p, 99.0) << n;
            else
                EXPECT_GT(p, 40.0) << n;
            // And no neighbour matches better: a lossy frame close to the next one still counts as wrong.
            for (int other : {n - 1, n + 1}) {
                // For frame 0 the left neighbour would be -1, which framePsnr does not catch.
                if (other >= 0) {
                    EXPECT_GT(p, framePsnr(ref, other, ours, c.w, c.h)) << n << " vs " << other;
                }
            }
        }
    }
}

// The range form writes, from one opening, the very files single calls write, named by frame number.
TEST_F(Kvmedia, FrameRangesWriteWhatSingleCallsWrite) {
    // Keeps the mpeg4 clip's path for the refused arguments at the end.
    std::string first;
    // 25 frames per second for 1.2 seconds make 30 frames, numbered 0 to 29.
    for (const char* make : {"-f lavfi -i testsrc=size=160x120:rate=25:duration=1.2 -c:v mpeg4 -q:v 3",
                             "-f lavfi -i testsrc=size=160x120:rate=25:duration=1.2 -c:v mjpeg -q:v 3"}) {
        SCOPED_TRACE(make);
        const std::string name =
            std::string("range_") + (std::strstr(make, "mjpeg") ? "mjpg" : "mpeg4") + ".avi";
        const std::string path = media(name, make);
        ASSERT_FALSE(path.empty());
        if (first.empty()) first = path;
        const std::string dir = platform::dshow::test::mediaDir() + "/" + name + ".frames";
        // Starts from an empty folder: files left by an earlier run could pass for this run's
        // output, or make the checks for absent files fail.
        ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
        Result all = kvmedia("frame " + path + " --all " + dir + "/f_%04d.png");
        ASSERT_EQ(all.status, 0) << all.out;
        EXPECT_NE(all.out.find("frames written: 30\n"), std::string::npos) << all.out;
        // A file that cannot be opened reads as an empty string, so two missing files would
        // compare equal; the loop below therefore checks for emptiness first.
        auto bytes = [](const std::string& file) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        for (int n = 0; n < 30; ++n) {
            char numbered[16];
            std::snprintf(numbered, sizeof numbered, "f_%04d.png", n);
            const std::string single = dir + "/single.png";
            ASSERT_EQ(kvmedia("frame " + path + " " + std::to_string(n) + " " + single).status, 0) << n;
            const std::string got = bytes(dir + "/" + numbered);
            EXPECT_FALSE(got.empty()) << n;
            // Comparing inside EXPECT_TRUE keeps the PNG bytes out of the failure message.
            EXPECT_TRUE(got == bytes(single)) << n;
        }
        EXPECT_FALSE(std::ifstream(dir + "/f_0030.png").good());
        // "-" decodes the range and writes nothing.
        Result counted = kvmedia("frame " + path + " --all -");
        ASSERT_EQ(counted.status, 0) << counted.out;
        EXPECT_NE(counted.out.find("frames decoded: 30\n"), std::string::npos) << counted.out;
        EXPECT_FALSE(std::ifstream("-").good());
        // A part of the range, every second frame; 100% in the name is a percent sign.
        Result part = kvmedia("frame " + path + " --from 5 --to 9 --every 2 " + dir + "/p%%_%d.png");
        ASSERT_EQ(part.status, 0) << part.out;
        EXPECT_NE(part.out.find("frames written: 3\n"), std::string::npos) << part.out;
        for (int n : {5, 7, 9}) {
            // The files carry the frame's number in the clip, not a running count, so p%_5.png
            // must equal f_0005.png from the --all run.
            EXPECT_TRUE(bytes(dir + "/p%_" + std::to_string(n) + ".png") ==
                        bytes(dir + "/" +
                              [&] {
                                  char b[16];
                                  std::snprintf(b, sizeof b, "f_%04d.png", n);
                                  return std::string(b);
                              }()))
                << n;
        }
        EXPECT_FALSE(std::ifstream(dir + "/p%_6.png").good());
    }
    const std::string& path = first;
    // Status 1 refuses the arguments themselves: no number field or two, a field of the wrong
    // kind, --from beside --all, a reversed range, a step of 0, no output name. Status 4 is
    // kExitFrame: the pattern is sound, but frames end at 29, so 30 cannot be had.
    struct Refused {
        std::string args;
        int status;
    } refused[] = {
        {"--all /tmp/no-field.png", 1},      {"--all /tmp/two_%d_%d.png", 1},
        {"--all /tmp/f_%s.png", 1},          {"--from 3 --all /tmp/f%d.png", 1},
        {"--from 5 --to 2 /tmp/f%d.png", 1}, {"--every 0 --all /tmp/f%d.png", 1},
        {"--from 30 /tmp/f%d.png", 4},       {"--all", 1},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(kvmedia("frame " + path + " " + r.args).status, r.status) << r.args;
    }
}

TEST_F(Kvmedia, DvClipsNameTheirFormatsAndAspect) {
    const std::string path = media("clip_dv.avi",
                                   "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 -f lavfi -i "
                                   "sine=duration=1:sample_rate=48000 "
                                   "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2");
    ASSERT_FALSE(path.empty());
    Result info = kvmedia("info " + path);
    ASSERT_EQ(info.status, 0) << info.out;
    auto f = fields(info.out);
    EXPECT_EQ(f["video format"], "DV Video Encoder -- type 2");
    EXPECT_EQ(f["audio format"], "DV Audio -- NTSC");
    EXPECT_EQ(f["aspect"], "8:5");
    EXPECT_EQ(f["audio length ms"], f["video length ms"]);
    EXPECT_NEAR(std::atof(f["frame rate"].c_str()), ffprobeRate(path), 0.01);
    // The numbers hang together: 2 channels of 16 bits make a block of 4 bytes, and 48000 blocks a
    // second make 192000 bytes. Tag 1 is plain PCM.
    EXPECT_EQ(f["audio"], "tag 1, 2 channels, 48000 Hz, 192000 bytes/s, block 4, 16 bits");
}

}  // namespace
}  // namespace kvmedia::test
