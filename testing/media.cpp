// ffmpeg-made media for tests.
#include "testing/media.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "testing/process.h"
#include "testing/tools.h"

namespace kv::testing {

// Builds ffmpeg and ffprobe command lines and runs them through the shell, to make media files and
// to read them back. TestSource and Sine give input options that callers join with output options
// for MakeMedia, while DecodePcm and ProbeStream return what the tool printed. The tool check here
// runs once per process.
bool HaveFfmpeg() {
    static const bool have = HaveTools("ffmpeg ffprobe");
    return have;
}

std::string MakeMedia(const std::string& path, const std::string& make) {
    if (!HaveFfmpeg()) return {};
    // The options go in unquoted so that the shell splits them; the path is in single quotes and
    // must contain none.
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y " + make + " '" + path + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(path)) {
        // A failed run leaves no partial file behind.
        std::remove(path.c_str());
        return {};
    }
    return path;
}

std::string TestSource(double seconds, int w, int h, int rate) {
    char s[200];
    // The trailing space lets more options follow directly.
    std::snprintf(s, sizeof s, "-f lavfi -i testsrc=size=%dx%d:rate=%d:duration=%g ", w, h, rate, seconds);
    return s;
}

std::string Sine(double seconds, int rate) {
    char s[200];
    std::snprintf(s, sizeof s, "-f lavfi -i sine=frequency=440:duration=%g:sample_rate=%d ", seconds, rate);
    return s;
}

std::string DecodePcm(const std::string& path) {
    return RunShell("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a:0 -f s16le -");
}

std::string ProbeStream(const std::string& path, const std::string& entries) {
    return RunShell("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
                    " -of default=noprint_wrappers=1 '" + path + "'");
}

}  // namespace kv::testing
