// Media files for the source and probe tests, made once per run by ffmpeg in a private folder
// (mkdtemp, mode 0700) and served as drive M:, with ffmpeg's own decodes to compare against.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "medialib/kinetra.h"
#include "medialib/library_state.h"
#include "platform/base/utf16.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dshow/catalogue.h"
#include "platform/win32/paths.h"
#include "platform/win32/tests/sandbox.h"
#include "testing/media.h"
#include "testing/process.h"
#include "testing/tools.h"

namespace medialib::test {

inline std::string runCommand(const std::string& command) {
    return kv::testing::RunShell(command);
}

inline bool haveFfmpeg() {
    return kv::testing::HaveFfmpeg();
}

struct PrivateDir {
    std::string path;
    PrivateDir() {
        char tmpl[] = "/tmp/kv-media36-XXXXXX";
        const char* d = mkdtemp(tmpl);
        path = d ? d : "";
        if (d) ::chmod(d, 0700);
    }
    ~PrivateDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};
inline const std::string& mediaFolder() {
    static PrivateDir dir;
    return dir.path;
}

// The Linux path of a made file (empty when ffmpeg is missing or failed). `make` holds ffmpeg's
// arguments before the output name.
inline std::string makeMedia(const std::string& name, const std::string& make) {
    if (!haveFfmpeg() || mediaFolder().empty()) return {};
    std::string path = mediaFolder() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    return kv::testing::MakeMedia(path, make);
}

inline std::string testsrc(double seconds, int w = 160, int h = 120, int rate = 25) {
    return kv::testing::TestSource(seconds, w, h, rate);
}
inline std::string sine(double seconds, int rate = 22050) {
    return kv::testing::Sine(seconds, rate);
}

// The library's name of a made file: M:\name.
inline std::u16string onDriveM(const std::string& name) {
    return u"M:\\" + platform::base::toUtf16(name);
}

inline double ffprobeDuration(const std::string& path) {
    return std::atof(
        runCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'")
            .c_str());
}

// Every picture of the file's video as ffmpeg decodes it (BGR24 rows top-down), with its time in
// 100-ns units from the start of the file, as the library counts it.
struct ReferenceFrame {
    LONGLONG time;
    std::vector<uint8_t> bgr;
};
inline std::vector<ReferenceFrame> referenceFrames(const std::string& path, int w, int h) {
    std::string raw = runCommand("ffmpeg -nostdin -loglevel error -i '" + path +
                                 "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
    // One probe for the pictures' times and the file's start ("key=value" lines; a process start is
    // most of a probe's cost).
    std::string probe = runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "frame=best_effort_timestamp_time:format=start_time "
        "-of default=nw=1 '" +
        path + "'");
    const std::string timeKey = "best_effort_timestamp_time=", startKey = "start_time=";
    std::vector<double> times;
    double start = 0;
    for (size_t line = 0; line < probe.size();) {
        size_t end = probe.find('\n', line);
        if (end == std::string::npos) end = probe.size();
        const std::string l = probe.substr(line, end - line);
        if (l.rfind(timeKey, 0) == 0) times.push_back(std::atof(l.c_str() + timeKey.size()));
        if (l.rfind(startKey, 0) == 0) start = std::atof(l.c_str() + startKey.size());
        line = end + 1;
    }
    std::vector<ReferenceFrame> out;
    size_t frame = static_cast<size_t>(w) * h * 3, at = 0;
    for (size_t k = 0; at + frame <= raw.size() && k < times.size(); ++k) {
        double t = times[k] - start;
        out.push_back(
            {static_cast<LONGLONG>(std::llround(t * 1e7)),
             std::vector<uint8_t>(raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + frame))});
        at += frame;
    }
    return out;
}

// The picture shown at `time`: the first whose start is not more than half a frame before it, or the
// one before that when it starts later (a gap in the pictures' times repeats the picture before it).
inline const ReferenceFrame* frameAt(const std::vector<ReferenceFrame>& frames, LONGLONG time,
                                     LONGLONG frameLength) {
    for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k].time + frameLength / 2 >= time)
            return k > 0 && frames[k].time - frameLength / 2 > time ? &frames[k - 1] : &frames[k];
    return nullptr;
}

// The file's audio as 16-bit little-endian PCM in its own rate and channels.
inline std::vector<uint8_t> referencePcm(const std::string& path) {
    std::string raw = runCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a:0 -f s16le -");
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The index of the reference picture closest to `got` (the first of equals).
inline size_t bestMatch(const std::vector<uint8_t>& got, const std::vector<ReferenceFrame>& want) {
    size_t best = 0;
    double bestPsnr = 0;
    for (size_t k = 0; k < want.size(); ++k)
        if (const double p = psnr(got, want[k].bgr); k == 0 || p > bestPsnr) best = k, bestPsnr = p;
    return best;
}

// A Cinepak clip of 30 frames at 10 per second whose index has empty entries: entry 1 (after the first
// key frame), 7 (a run of 1) and 15 to 19 (a run of 5 right after the key frame at 14; the others
// are at 0, 8 and 25).
inline std::string gapsClip() {
    return makeMedia(
        "gaps.avi",
        testsrc(3.0, 160, 120, 10) +
            "-vf \"select='not(eq(n\\,1)+eq(n\\,7)+between(n\\,15\\,19))'\" -fps_mode passthrough "
            "-c:v cinepak -g 6");
}

// The library initialised in a sandbox, with the made files on drive M:.
class SourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_NEED(haveFfmpeg()) << "ffmpeg is not installed";
        platform::win32::setDriveRoot(u'M', mediaFolder());
        platform::ddraw::setDisplayBitDepth(32);
        platform::dshow::resetCatalogue();
        ASSERT_EQ(KtrInitialize(nullptr), 1);
    }
    void TearDown() override {
        KtrUninitialize();
        platform::dshow::resetCatalogue();
    }
    Sandbox sandbox_;
};

// A top-down BGR24 copy of a surface of 24 or 32 bits.
std::vector<uint8_t> surfaceBgr(platform::ddraw::IDirectDrawSurface* s, int* w = nullptr, int* h = nullptr);

}  // namespace medialib::test
