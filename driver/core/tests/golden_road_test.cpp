// Golden road: the moving test pattern through the simulated camera, the bus, the decoder, the effects
// module and the pin, raw and compressed, I420 and YUY2, compared frame by frame with a checked-in list
// of CRC-32s. A change that alters the output on purpose rewrites the list in the same commit:
//   KV_REWRITE_GOLDEN=1 build/asan/driver/core/driver_core_tests --gtest_filter='*GoldenRoad*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "driver/effects/digital_zoom.h"
#include "driver/interp/temporal_enhancer.h"
#include "driver/media/crc32.h"

namespace driver::core::testing {
namespace {

constexpr int kFrames = 30;
// CRCs kept per case: the frames of a capture without drops, with room for a late first frame.
constexpr int kKept = kFrames + 10;

struct RoadCase {
    const char* name;
    int range;  // the pin's declared range
    ULONG bytes;
    LONGLONG interval;
    bool compressed;        // the mode the camera must be in
    bool enhanced = false;  // the temporal enhancer installed: a pin rate above the camera's
};

// Raw: 160 x 120 at 15 and 320 x 240 at 5 frames per second; compressed: 320 x 240 and 640 x 480 at 15.
constexpr RoadCase kCases[] = {
    {"raw_160x120_i420", 12, 28800, 666667, false},
    {"raw_160x120_yuy2", 14, 38400, 666667, false},
    {"raw_320x240_i420", 9, 115200, 2000000, false},
    {"raw_320x240_yuy2", 11, 153600, 2000000, false},
    {"comp_320x240_i420", 9, 115200, 666667, true},
    {"comp_320x240_yuy2", 11, 153600, 666667, true},
    {"comp_640x480_i420", 4, 460800, 666667, true},
    {"comp_640x480_yuy2", 3, 614400, 666667, true},
    // 60 frames per second from the camera's 30: every second picture is interpolated.
    {"enh_320x240_60_i420", 9, 115200, 166667, true, true},
};

std::string GoldenPath() {
    return std::string(KV_TEST_DATA) + "/golden_crcs.txt";
}

// "name crc crc ..." per line, hexadecimal CRCs.
std::map<std::string, std::vector<uint32_t>> ReadGolden() {
    std::map<std::string, std::vector<uint32_t>> golden;
    std::ifstream in(GoldenPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::string crc;
        while (fields >> crc) {
            golden[name].push_back(static_cast<uint32_t>(std::stoul(crc, nullptr, 16)));
        }
    }
    return golden;
}

void WriteGolden(const std::map<std::string, std::vector<uint32_t>>& golden) {
    std::ofstream out(GoldenPath(), std::ios::trunc);
    out << "# Per-frame CRC-32 of the golden road test (driver/core/tests/golden_road_test.cpp).\n"
        << "# Rewrite: KV_REWRITE_GOLDEN=1 driver_core_tests --gtest_filter='*GoldenRoad*'\n";
    for (const auto& [name, crcs] : golden) {
        out << name;
        for (uint32_t crc : crcs) {
            char text[16];
            std::snprintf(text, sizeof(text), " %08x", crc);
            out << text;
        }
        out << "\n";
    }
}

bool Rewriting() {
    const char* v = std::getenv("KV_REWRITE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

// The shipped driver's effects: the digital zoom for the zoom, split and background children.
class GoldenRoadTest : public DriverFixture {
  protected:
    void SetUp() override {
        for (WebcamChild child : {WebcamChild::Zoom, WebcamChild::SplitZoom, WebcamChild::BackgroundZoom}) {
            SetWebcamChildFactory(child, driver::effects::CreateDigitalZoom);
        }
        DriverFixture::SetUp();
    }
    void TearDown() override {
        DriverFixture::TearDown();
        for (WebcamChild child : {WebcamChild::Zoom, WebcamChild::SplitZoom, WebcamChild::BackgroundZoom}) {
            SetWebcamChildFactory(child, nullptr);
        }
    }

    // CRCs of `count` frames of a fresh pin, and whether the driver dropped any on the way.
    std::vector<uint32_t> Run(const RoadCase& c, int count, bool* dropped) {
        HANDLE filter = OpenFilter();
        HANDLE pin = nullptr;
        EXPECT_EQ(CreatePin(filter, Intersect(filter, c.range, c.interval), &pin), STATUS_SUCCESS);
        const DriverCounters before = ReadDriverCounters(*ActiveDeviceContext());
        int empty = 0;
        const std::vector<std::vector<BYTE>> frames = Capture(pin, count, c.bytes, &empty);
        const DriverCounters after = ReadDriverCounters(*ActiveDeviceContext());
        EXPECT_EQ(ActiveDeviceContext()->transport->cameraMode.compressed != 0, c.compressed);
        // With the enhancer a camera frame gives several pictures, so queued and delivered differ.
        *dropped = empty != 0 ||
                   (!c.enhanced && after.framesQueued - before.framesQueued !=
                                       after.framesDelivered - before.framesDelivered) ||
                   after.framesWrongSize != before.framesWrongSize ||
                   after.framesBusySlot != before.framesBusySlot;
        std::vector<uint32_t> crcs;
        for (const std::vector<BYTE>& f : frames) {
            crcs.push_back(Crc32Update(f.data(), f.size(), 0));
        }
        Close(pin);
        Close(filter);
        return crcs;
    }
};

// One case per test, so that each starts with a fresh camera whose pattern begins at its first frame.
class GoldenRoadCaseTest : public GoldenRoadTest, public ::testing::WithParamInterface<RoadCase> {
  protected:
    void SetUp() override {
        if (GetParam().enhanced) {
            SetWebcamChildFactory(WebcamChild::TemporalEnhancer, [](CFileStore*) -> CVideoComponent* {
                return driver::interp::CreateTemporalEnhancer();
            });
        }
        GoldenRoadTest::SetUp();
    }
    void TearDown() override {
        GoldenRoadTest::TearDown();
        SetWebcamChildFactory(WebcamChild::TemporalEnhancer, nullptr);
    }
};

TEST_P(GoldenRoadCaseTest, EveryFrameMatchesTheCheckedInList) {
    const RoadCase& c = GetParam();
    std::map<std::string, std::vector<uint32_t>> golden = ReadGolden();
    bool dropped = false;
    if (Rewriting()) {
        // The list holds a run without drops, so every later run is a part of it in order.
        std::vector<uint32_t> crcs = Run(c, kKept, &dropped);
        ASSERT_FALSE(dropped) << "a drop in the run; rewrite again";
        ASSERT_EQ(crcs.size(), static_cast<size_t>(kKept));
        golden[c.name] = crcs;
        WriteGolden(golden);
        return;
    }
    const auto it = golden.find(c.name);
    ASSERT_NE(it, golden.end()) << "no list for the case in " << GoldenPath();
    const std::vector<uint32_t>& want = it->second;
    const std::vector<uint32_t> got = Run(c, kFrames, &dropped);
    ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
    // Each frame is the next of the list or, after a counted drop, a later one.
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        size_t j = at;
        while (j < want.size() && want[j] != got[i]) {
            ++j;
        }
        ASSERT_LT(j, want.size()) << "frame " << i << " (crc " << std::hex << got[i]
                                  << ") is not in the list";
        if (j != at) {
            EXPECT_TRUE(dropped || i == 0) << "frame " << i << " skips list entries without a drop";
        }
        at = j + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRoadCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace driver::core::testing
