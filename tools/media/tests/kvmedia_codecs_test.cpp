// kvmedia on AVI clips of every common decoder FFmpeg has: the record against ffprobe, frames and sound
// against ffmpeg's decode, clips whose index repeats pictures with empty entries, and cut copies.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/dshow/tests/media_fixture.h"
#include "testing/tools.h"

namespace kvmedia::test {
namespace {

using platform::dshow::test::media;
using platform::dshow::test::mediaDir;
using platform::dshow::test::psnr;
using platform::dshow::test::referenceFrames;
using platform::dshow::test::run;
using platform::dshow::test::tool;
using platform::dshow::test::topDown;
using Frames = std::vector<std::vector<uint8_t>>;

struct Result {
    int status;  // -1: killed by a signal
    std::string out;
};

Result kvmedia(const std::string& args) {
    const std::string out = mediaDir() + "/codecs-out.txt";
    const int rc = std::system((std::string(KVMEDIA) + " " + args + " >" + out + " 2>&1").c_str());
    std::ifstream in(out);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

std::string field(const std::string& out, const std::string& name) {
    const size_t at = out.find(name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return out.substr(from, out.find('\n', from) - from);
}

std::string probe(const std::string& path, const std::string& entry) {
    std::string r = run("ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
                        " -of default=nw=1:nk=1 '" + path + "'");
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r;
}

std::string bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sound of a file as ffmpeg decodes it, 16-bit little-endian.
std::string s16le(const std::string& path) {
    return run("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a:0 -f s16le -acodec pcm_s16le -");
}

double framePsnr(const std::vector<uint8_t>& ref, const std::string& png, int w, int h) {
    const Frames ours = referenceFrames(png, w, h);
    if (ours.size() != 1) return -1;
    return psnr(
        w, h, [&](int x, int y) { return topDown(ref, w, x, y); },
        [&](int x, int y) { return topDown(ours[0], w, x, y); });
}

class KvmediaCodecs : public ::testing::Test {
  protected:
    void SetUp() override { KV_NEED(tool("ffmpeg") && tool("ffprobe")) << "ffmpeg and ffprobe are needed"; }
};

struct Clip {
    const char* name;
    const char* video;  // ffmpeg's encoder options
    const char* audio;
    bool lossless;  // in a pixel format other than RGB: the colour conversion may differ slightly
};

const Clip kClips[] = {
    {"c_div3.avi", "-c:v msmpeg4 -q:v 4", "-c:a libmp3lame", false},
    {"c_mp42.avi", "-c:v msmpeg4v2 -q:v 4", "-c:a adpcm_ima_wav", false},
    {"c_xvid.avi", "-c:v mpeg4 -vtag XVID -q:v 4", "-c:a pcm_s16le", false},
    {"c_dx50.avi", "-c:v mpeg4 -vtag DX50 -bf 2 -q:v 4", "-c:a adpcm_ima_wav", false},
    {"c_mjpg.avi", "-c:v mjpeg -q:v 3", "-c:a pcm_s16le", false},
    {"c_h264.avi", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", "-c:a libmp3lame", false},
    {"c_cvid.avi", "-c:v cinepak", "-c:a pcm_s16le", false},
    {"c_hfyu.avi", "-c:v huffyuv", "-c:a pcm_s16le", true},
    {"c_ffv1.avi", "-c:v ffv1", "-c:a adpcm_ima_wav", true},
    {"c_wmv2.avi", "-c:v wmv2 -q:v 4", "-c:a pcm_s16le", false},
};

bool haveEncoder(const std::string& name) {
    static const std::string list = run("ffmpeg -hide_banner -encoders 2>/dev/null");
    return list.find(" " + name + " ") != std::string::npos;
}

// The clip; empty when this machine's ffmpeg lacks one of the external encoders (an encoder of its own
// must be there).
std::string make(const Clip& c) {
    const std::string video = c.video, audio = c.audio;
    if ((video.find("libx264") != std::string::npos && !haveEncoder("libx264")) ||
        (audio.find("libmp3lame") != std::string::npos && !haveEncoder("libmp3lame")))
        return "";
    const std::string path =
        media(c.name,
              "-f lavfi -i testsrc=size=176x144:rate=15:duration=2 "
              "-f lavfi -i sine=frequency=500:duration=2:sample_rate=22050 -vf hue=h=n*40 " +
                  video + " " + audio);
    EXPECT_FALSE(path.empty()) << "ffmpeg did not make " << c.name;
    return path;
}

TEST_F(KvmediaCodecs, EveryClipAgreesWithFfprobeAndFfmpegsDecode) {
    const int w = 176, h = 144;
    for (const Clip& c : kClips) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c);
        if (path.empty()) continue;  // an encoder this machine lacks
        Result info = kvmedia("info " + path);
        ASSERT_EQ(info.status, 0) << info.out;
        EXPECT_EQ(field(info.out, "width"), std::to_string(w));
        EXPECT_EQ(field(info.out, "height"), std::to_string(h));
        EXPECT_NEAR(std::atof(field(info.out, "frame rate").c_str()), 15.0, 0.001);
        const int frames = std::atoi(field(info.out, "frames").c_str());
        EXPECT_NEAR(frames, std::atoi(probe(path, "nb_frames").c_str()), 1) << info.out;
        EXPECT_NEAR(std::atof(field(info.out, "video length ms").c_str()),
                    platform::dshow::test::probeDuration(path) * 1000, 1000.0 / 15 + 1);
        // Each frame against the picture ffmpeg shows at its time.
        const std::string ref = mediaDir() + "/codecs-ref.png", png = mediaDir() + "/codecs-ours.png";
        for (int n : {0, 1, frames / 2, frames - 1}) {
            const double t = n / 15.0 + 0.001;
            run("ffmpeg -nostdin -loglevel error -y -i '" + path + "' -vf fps=15 -ss " + std::to_string(t) +
                " -frames:v 1 '" + ref + "'");
            const Frames want = referenceFrames(ref, w, h);
            ASSERT_EQ(want.size(), 1u) << n;
            Result got = kvmedia("frame " + path + " " + std::to_string(n) + " " + png);
            ASSERT_EQ(got.status, 0) << n << got.out;
            const double p = framePsnr(want[0], png, w, h);
            if (c.lossless)
                EXPECT_GT(p, 40.0) << n;
            else
                EXPECT_EQ(p, 99.0) << n;
        }
        // The sound as ffmpeg decodes it (MP3: the decoders' lead-ins differ, so only its length).
        const std::string wav = mediaDir() + "/codecs-got.wav";
        Result pcm = kvmedia("pcm " + path + " " + wav);
        ASSERT_EQ(pcm.status, 0) << pcm.out;
        const std::string want = s16le(path), ours = s16le(wav);
        ASSERT_FALSE(want.empty() || ours.empty());
        if (std::string(c.audio).find("mp3") != std::string::npos) {
            EXPECT_NEAR(double(ours.size()), double(want.size()), 22050 * 2 * 0.1);
        } else {
            // Whole milliseconds of the sound's length; ffmpeg also decodes an ADPCM block's padding.
            const size_t slack = std::string(c.audio).find("adpcm") != std::string::npos ? 2048 * 2 : 46;
            ASSERT_LE(ours.size(), want.size());
            EXPECT_LE(want.size() - ours.size(), slack);
            EXPECT_EQ(want.compare(0, ours.size(), ours), 0);
        }
    }
}

// Frames dropped from the input with their times kept: ffmpeg's AVI writer records each as an empty
// index entry. Entry 1 (right after the first key frame), entry 4 (a run of 1) and entries 10 to 14
// (a run of 5) are empty.
TEST_F(KvmediaCodecs, EmptyIndexEntriesRepeatThePictureBefore) {
    const int w = 160, h = 120, count = 30;
    const std::string path =
        media("gaps_cvid.avi",
              "-f lavfi -i testsrc=size=160x120:rate=10:duration=3 "
              "-vf \"select='not(eq(n\\,1)+eq(n\\,4)+between(n\\,10\\,14))'\" -fps_mode passthrough "
              "-c:v cinepak -g 100");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(probe(path, "nb_frames"), std::to_string(count));
    ASSERT_EQ(std::atoi(run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                            "stream=nb_read_packets -of default=nw=1:nk=1 '" +
                            path + "'")
                            .c_str()),
              count - 7);
    Result info = kvmedia("info " + path);
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(field(info.out, "frames"), std::to_string(count));
    // ffmpeg's pictures at the clip's rate: each slot holds the picture that plays at its time.
    const std::string raw =
        run("ffmpeg -nostdin -loglevel error -i '" + path + "' -vf fps=10 -f rawvideo -pix_fmt bgra -");
    const size_t size = size_t{w} * h * 4;
    ASSERT_EQ(raw.size(), size * count);
    auto want = [&](int n) {
        return std::vector<uint8_t>(raw.begin() + static_cast<ptrdiff_t>(size * n),
                                    raw.begin() + static_cast<ptrdiff_t>(size * (n + 1)));
    };
    const std::string png = mediaDir() + "/gaps.png";
    // Forward over every frame, then back and forth into the runs.
    std::vector<int> order;
    for (int n = 0; n < count; ++n) order.push_back(n);
    for (int n : {12, 1, 14, 4, 10, 0, 13, 2, 11, 29, 3}) order.push_back(n);
    for (int n : order) {
        Result got = kvmedia("frame " + path + " --ms " + std::to_string(n * 100) + " " + png);
        ASSERT_EQ(got.status, 0) << n << got.out;
        EXPECT_EQ(framePsnr(want(n), png, w, h), 99.0) << n;
    }
    // The range form reads the same pictures from one opening.
    const std::string dir = mediaDir() + "/gaps.frames";
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
    Result all = kvmedia("frame " + path + " --all " + dir + "/f_%04d.png");
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_NE(all.out.find("frames written: 30\n"), std::string::npos) << all.out;
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/f_%04d.png", n);
        EXPECT_EQ(framePsnr(want(n), dir + name, w, h), 99.0) << n;
    }
    // Decoded without taking pictures out, every entry counts as a frame, in a part of the range too.
    for (const auto& [range, frames] :
         {std::pair{"--all", 30}, {"--from 9 --to 15 --every 2", 4}, {"--from 12", 18}}) {
        Result decoded = kvmedia("frame " + path + " " + range + " -");
        ASSERT_EQ(decoded.status, 0) << range << decoded.out;
        EXPECT_NE(decoded.out.find("frames decoded: " + std::to_string(frames) + "\n"), std::string::npos)
            << range << decoded.out;
    }
}

// Copies cut inside a chunk and inside the index open or are refused with a message, never a crash.
TEST_F(KvmediaCodecs, CutCopiesOpenOrAreRefused) {
    for (const Clip& c : kClips) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c);
        if (path.empty()) continue;
        const std::string whole = bytes(path);
        ASSERT_GT(whole.size(), 4096u);
        const size_t index = whole.rfind("idx1");
        ASSERT_NE(index, std::string::npos);
        for (size_t cut : {whole.size() / 2 + 7, index + 8 + 100, size_t{600}}) {
            const std::string part = mediaDir() + "/codecs-cut.avi";
            std::ofstream(part, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(cut));
            Result info = kvmedia("info " + part);
            ASSERT_NE(info.status, -1) << cut;
            if (info.status != 0) {
                EXPECT_NE(info.out.find("kvmedia: "), std::string::npos) << cut << info.out;
                continue;
            }
            const std::string png = mediaDir() + "/codecs-cut.png";
            for (const char* n : {"0", "--ms 1000"}) {
                Result f = kvmedia(std::string("frame ") + part + " " + n + " " + png);
                EXPECT_NE(f.status, -1) << cut << " " << n;
                if (f.status != 0) {
                    EXPECT_NE(f.out.find("kvmedia: "), std::string::npos) << f.out;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kvmedia::test
