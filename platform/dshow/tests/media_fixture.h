// Shared set-up of the media tests: files made once per run with ffmpeg and sox, the reference decodes
// and comparisons, COM on the test thread, and graph helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/interfaces.h"
#include "testing/media.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace platform::dshow::test {

inline std::string run(const std::string& command) {
    return kv::testing::RunShell(command);
}

inline bool tool(const char* name) {
    return kv::testing::HaveTool(name);
}

// A folder of this run's media files; each is made on first use.
inline const std::string& mediaDir() {
    static const kv::testing::TempFolder dir("dshow");
    return dir.path();
}

struct MediaFile {
    const char* name;
    const char* make;  // ffmpeg arguments after the inputs, or a sox command line when it starts with "sox"
};

inline std::string lavfi(double seconds, bool audio, int width = 160, int height = 120, int rate = 10) {
    return kv::testing::TestSource(seconds, width, height, rate) + (audio ? kv::testing::Sine(seconds) : "");
}

// The path of a made file; empty when the tools are missing or the file could not be made.
inline std::string media(const std::string& name, const std::string& command) {
    // Files of one name made by different commands must not stand in for each other.
    char tag[24];
    std::snprintf(tag, sizeof tag, "%016zx-", std::hash<std::string>{}(command));
    std::string path = mediaDir() + "/" + tag + name;
    if (std::filesystem::exists(path)) return path;
    std::string cmd = command.rfind("sox", 0) == 0
                          ? command + " " + path
                          : "ffmpeg -nostdin -loglevel error -y " + command + " " + path;
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0 || !std::filesystem::exists(path)) return {};
    return path;
}

inline double probeDuration(const std::string& path) {
    std::string out =
        run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'");
    return std::atof(out.c_str());
}

inline std::string probeStream(const std::string& path, const std::string& entries) {
    std::string out = run("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
                          " -of default=nw=1 '" + path + "'");
    return out;
}

// Every frame of the file's video as BGRA, top-down, from ffmpeg's own decode.
inline std::vector<std::vector<uint8_t>> referenceFrames(const std::string& path, int width, int height) {
    std::string raw =
        run("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt bgra -");
    size_t frame = static_cast<size_t>(width) * height * 4;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frame <= raw.size(); at += frame)
        frames.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at),
                            raw.begin() + static_cast<ptrdiff_t>(at + frame));
    return frames;
}

// PSNR over B, G and R of two pictures given as pixel getters.
template <typename A, typename B>
double psnr(int width, int height, A a, B b) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = a(x, y), q = b(x, y);
            for (int c = 0; c < 3; ++c) {
                double d = double((p >> (8 * c)) & 0xFF) - double((q >> (8 * c)) & 0xFF);
                sum += d * d;
            }
        }
    double mse = sum / (3.0 * width * height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A pixel 0x00RRGGBB of a top-down BGRA frame, and of a bottom-up BGRX DIB.
inline uint32_t topDown(const std::vector<uint8_t>& f, int width, int x, int y) {
    const uint8_t* p = f.data() + (static_cast<size_t>(y) * width + x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}
inline uint32_t bottomUp(const uint8_t* dib, int width, int height, int x, int y) {
    const uint8_t* p = dib + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        com::CoInitialize(nullptr);
        resetCatalogue();
        InstallMediaClasses();
        KV_NEED(tool("ffmpeg") && tool("ffprobe")) << "ffmpeg and ffprobe are needed";
    }
    void TearDown() override {
        resetCatalogue();
        com::CoUninitialize();
    }

    IGraphBuilder* newGraph() {
        IGraphBuilder* g = nullptr;
        EXPECT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER,
                                        IID_IGraphBuilder, reinterpret_cast<void**>(&g)),
                  S_OK);
        return g;
    }
    template <typename I>
    I* as(IUnknown* object, REFIID iid) {
        I* out = nullptr;
        object->QueryInterface(iid, reinterpret_cast<void**>(&out));
        return out;
    }
    // Names of the graph's filters in enumeration order.
    std::vector<std::string> filterNames(IGraphBuilder* g) {
        std::vector<std::string> names;
        com::Ptr<IEnumFilters> e;
        g->EnumFilters(e.put());
        com::Ptr<IBaseFilter> f;
        while (e->Next(1, f.put(), nullptr) == S_OK) {
            FILTER_INFO info{};
            f->QueryFilterInfo(&info);
            names.push_back(base::toUtf8(info.achName));
            if (info.pGraph) info.pGraph->Release();
        }
        return names;
    }
};

}  // namespace platform::dshow::test
