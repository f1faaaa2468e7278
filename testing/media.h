// Media made by ffmpeg for tests, and ffmpeg's and ffprobe's own reading of a file to compare against.
#pragma once

#include <string>

namespace kv::testing {

// Whether ffmpeg and ffprobe are on PATH.
bool HaveFfmpeg();
// Makes `path` with ffmpeg's input and output options `make` (e.g. TestSource(2) + " -c:v mjpeg");
// the path, or empty when ffmpeg is missing or failed.
std::string MakeMedia(const std::string& path, const std::string& make);
// ffmpeg's input options for its test pattern and for a sine tone.
std::string TestSource(double seconds, int w = 160, int h = 120, int rate = 25);
std::string Sine(double seconds, int rate = 22050);
// The first audio stream decoded by ffmpeg as signed 16-bit little-endian samples.
std::string DecodePcm(const std::string& path);
// ffprobe's value of `entries` (e.g. "width,height") for the first video stream, as "key=value" lines.
std::string ProbeStream(const std::string& path, const std::string& entries);

}  // namespace kv::testing
