// kvmedia pcm and probe end to end: the sound of made files against ffmpeg's decode, and what the
// probes print.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "platform/dshow/tests/media_fixture.h"
#include "testing/tools.h"

namespace kvmedia::test {
namespace {

using platform::dshow::test::media;
using platform::dshow::test::mediaDir;
using platform::dshow::test::run;
using platform::dshow::test::tool;

// Runs the tool through the shell with both output streams merged into one file, so `out` holds
// error messages as well as results. Each run overwrites that file. The arguments are pasted in
// unquoted, so a path with a space would split in two. A run that does not exit normally gives -1.
int kvmediaStatus(const std::string& args, std::string* out) {
    const std::string file = mediaDir() + "/pcm-probe-out.txt";
    const int rc = std::system((std::string(KVMEDIA) + " " + args + " >" + file + " 2>&1").c_str());
    std::ifstream in(file);
    *out = std::string(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string s16le(const std::string& path) {
    // The s16le output is bare interleaved samples without a header, so lengths and prefixes of
    // two files compare byte by byte.
    return run("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a:0 -f s16le -");
}

class KvmediaPcmProbe : public ::testing::Test {
  protected:
    void SetUp() override { KV_NEED(tool("ffmpeg") && tool("ffprobe")) << "ffmpeg and ffprobe are needed"; }
};

TEST_F(KvmediaPcmProbe, PcmOfWavIsExactAcrossPiecesAndOfMp3WithinTheDecoder) {
    // 12 s: read in pieces of 10 s that must join without a seam.
    const std::string wav =
        media("long.wav", "-f lavfi -i sine=frequency=300:duration=12:sample_rate=44100 -ac 2");
    const std::string mp3 =
        media("pcm.mp3", "-f lavfi -i sine=frequency=300:duration=2:sample_rate=44100 -c:a libmp3lame");
    const std::string avi =
        media("pcm.avi", platform::dshow::test::lavfi(2, true) + "-c:v mjpeg -c:a pcm_s16le");
    ASSERT_FALSE(wav.empty() || mp3.empty() || avi.empty());
    std::string out;
    for (const std::string& in : {wav, avi}) {
        SCOPED_TRACE(in);
        const std::string got = mediaDir() + "/got.wav";
        ASSERT_EQ(kvmediaStatus("pcm " + in + " " + got, &out), 0) << out;
        const std::string want = s16le(in), ours = s16le(got);
        ASSERT_FALSE(want.empty());
        // Whole milliseconds of the file's length: at most one millisecond of it is left out.
        ASSERT_LE(ours.size(), want.size());
        // For 16-bit stereo at 44100 Hz a millisecond is 176.4 bytes. The integer division gives
        // 176, and one more sample frame of 4 bytes makes the limit 180.
        EXPECT_LE(want.size() - ours.size(), 44100u * 4 / 1000 + 4);
        // Comparing the whole prefix also checks the join at 10 s: a sample lost or doubled there
        // would shift everything after it.
        EXPECT_EQ(want.compare(0, ours.size(), ours), 0);
    }
    const std::string got = mediaDir() + "/got-mp3.wav";
    ASSERT_EQ(kvmediaStatus("pcm " + mp3 + " " + got, &out), 0) << out;
    const std::string want = s16le(mp3), ours = s16le(got);
    ASSERT_FALSE(ours.empty());
    // The tolerance is 8820 bytes, a tenth of a second of 16-bit mono. Only the length is
    // compared, not the samples.
    EXPECT_NEAR(double(ours.size()), double(want.size()), 44100 * 2 * 0.1);
    // A source that cannot be opened gives 3, while a missing output argument gives 1.
    EXPECT_EQ(kvmediaStatus("pcm /nonexistent.wav " + got, &out), 3);
    EXPECT_EQ(kvmediaStatus("pcm " + wav, &out), 1);
}

TEST_F(KvmediaPcmProbe, ProbePrintsKindNamesAndMpegAudioFacts) {
    const std::string mp3 =
        media("probe.mp3", "-f lavfi -i sine=duration=2:sample_rate=44100 -c:a libmp3lame -b:a 128k");
    const std::string mpg =
        media("probe.mpg", platform::dshow::test::lavfi(1, true) + "-c:v mpeg2video -c:a mp2 -f vob");
    ASSERT_FALSE(mp3.empty() || mpg.empty());
    std::string out;
    ASSERT_EQ(kvmediaStatus("probe " + mp3, &out), 0) << out;
    EXPECT_NE(out.find("media type: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("format kind: 1 (mpeg system)\n"), std::string::npos) << out;
    // The bit rate comes from -b:a 128k, and the single channel from ffmpeg's sine source, which
    // is mono.
    EXPECT_NE(out.find("mpeg audio: MPEG-1 Layer 3, 128 kbit/s, 44100 Hz, 1 channels\n"), std::string::npos)
        << out;
    ASSERT_EQ(kvmediaStatus("probe " + mpg, &out), 0) << out;
    EXPECT_NE(out.find("video name: MPEG-2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("audio name: MPEG-1 Layer 2\n"), std::string::npos) << out;
    // The vob muxer writes an MPEG-2 program stream, reported here as system type 2.
    EXPECT_NE(out.find("mpeg system type: 2\n"), std::string::npos) << out;
    EXPECT_EQ(kvmediaStatus("probe", &out), 1);
}

}  // namespace
}  // namespace kvmedia::test
