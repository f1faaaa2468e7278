// End to end: a Y4M clip filmed by the simulated camera in raw mode arrives in the application's buffers
// through the transport and the frame pipeline, exact and stamped; faults lose only damaged frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "driver/core/tests/streaming_harness.h"
#include "platform/base/random.h"
#include "platform/camera/picture_source.h"

namespace driver::core::testing {
namespace {

namespace fs = std::filesystem;
using platform::camera::Picture;

struct Planes {
    std::vector<BYTE> y, u, v;
};

// The picture in a delivered buffer, as planes (YUY2 chroma rows 2k and 2k+1 must agree).
bool ReadPlanes(const CapturedFrame& f, int w, int h, bool yuy2, Planes& out) {
    const size_t n = static_cast<size_t>(w) * h;
    out.y.assign(n, 0);
    out.u.assign(n / 4, 0);
    out.v.assign(n / 4, 0);
    if (!yuy2) {
        if (f.data.size() != n * 3 / 2) {
            return false;
        }
        std::copy(f.data.begin(), f.data.begin() + n, out.y.begin());
        std::copy(f.data.begin() + n, f.data.begin() + n * 5 / 4, out.u.begin());
        std::copy(f.data.begin() + n * 5 / 4, f.data.end(), out.v.begin());
        return true;
    }
    if (f.data.size() != n * 2) {
        return false;
    }
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; x += 2) {
            const BYTE* p = &f.data[(static_cast<size_t>(row) * w + x) * 2];
            out.y[row * w + x] = p[0];
            out.y[row * w + x + 1] = p[2];
            const size_t c = static_cast<size_t>(row / 2) * (w / 2) + x / 2;
            if (row % 2 == 1 && (out.u[c] != p[1] || out.v[c] != p[3])) {
                return false;
            }
            out.u[c] = p[1];
            out.v[c] = p[3];
        }
    }
    return true;
}

// Index of the clip picture the planes are, or -1.
int MatchPicture(const Planes& planes, const std::vector<Picture>& clip) {
    for (size_t k = 0; k < clip.size(); ++k) {
        if (planes.y == clip[k].y && planes.u == clip[k].u && planes.v == clip[k].v) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// ffmpeg's psnr filter over the two raw files; its summary line.
std::string Psnr(const std::string& got, const char* gotFormat, const std::string& want, int w, int h) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string cmd = "ffmpeg -hide_banner -nostdin -f rawvideo -pix_fmt " + std::string(gotFormat) + " -s " +
                            size + " -i '" + got + "' -f rawvideo -pix_fmt yuv420p -s " + size + " -i '" + want +
                            "' -lavfi '[0:v]format=yuv420p[a];[a][1:v]psnr' -f null - 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), p) != nullptr) {
            if (std::string(line).find("PSNR") != std::string::npos) {
                out = line;
            }
        }
        pclose(p);
    }
    return out;
}

class StreamingTest : public ::testing::Test {
  protected:
    void TearDown() override {
        harness_.TearDown();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Start(int w, int h, int pictures = 4) {
        dir_ = fs::temp_directory_path() / ("kv_streaming_" + std::to_string(::getpid()) + "_" + std::to_string(w));
        fs::create_directories(dir_);
        clip_ = MakeClipPictures(w, h, pictures);
        const std::string path = (dir_ / "clip.y4m").string();
        WriteY4m(path, clip_);
        auto source = std::make_unique<platform::camera::ClipSource>();
        ASSERT_EQ(source->open(path), platform::camera::Y4mStatus::Ok);
        harness_.SetUp(std::move(source));
    }

    StreamingHarness harness_;
    fs::path dir_;
    std::vector<Picture> clip_;
};

struct Format {
    int width;
    int height;
    bool yuy2;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.width << "x" << f.height << (f.yuy2 ? " YUY2" : " I420"); }

class StreamingFormatTest : public StreamingTest, public ::testing::WithParamInterface<Format> {};

TEST_P(StreamingFormatTest, RawClipArrivesExactlyWithTimesAndPictureNumbers) {
    const Format fmt = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(fmt.width, fmt.height));
    ASSERT_EQ(harness_.OpenPin(fmt.width, fmt.height, fmt.yuy2), STATUS_SUCCESS);
    ASSERT_EQ(harness_.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<CapturedFrame> frames = harness_.Capture(6);
    ASSERT_EQ(harness_.SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(frames.size(), 6u);

    std::ofstream got(dir_ / "got.yuv", std::ios::binary), want(dir_ / "want.yuv", std::ios::binary);
    int previous = -1;
    const LONGLONG start = frames[0].header.PresentationTime.Time;
    LONGLONG lastTime = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CapturedFrame& f = frames[i];
        ASSERT_EQ(f.header.DataUsed, harness_.frameBytes()) << i;
        Planes planes;
        ASSERT_TRUE(ReadPlanes(f, fmt.width, fmt.height, fmt.yuy2, planes)) << i;
        const int k = MatchPicture(planes, clip_);
        ASSERT_GE(k, 0) << "frame " << i << " is no picture of the clip";
        EXPECT_NE(k, previous) << "frame " << i << " repeats its predecessor";
        previous = k;
        got.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
        for (const auto* plane : {&clip_[k].y, &clip_[k].u, &clip_[k].v}) {
            want.write(reinterpret_cast<const char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
        }

        EXPECT_EQ(f.header.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                                             KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_EQ(f.header.Duration, 666667);
        EXPECT_GT(f.header.PresentationTime.Time, lastTime);
        lastTime = f.header.PresentationTime.Time;
        const LONGLONG elapsed = f.header.PresentationTime.Time - start;
        EXPECT_EQ(f.info.PictureNumber, (elapsed + 666666) / 666667) << i;
        EXPECT_GE(f.info.DropCount, 0);
        EXPECT_EQ(f.info.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
    }
    EXPECT_EQ(frames[0].info.PictureNumber, 0);
    got.close();
    want.close();
    if (HaveFfmpeg()) {
        const std::string summary = Psnr((dir_ / "got.yuv").string(), fmt.yuy2 ? "yuyv422" : "yuv420p",
                                         (dir_ / "want.yuv").string(), fmt.width, fmt.height);
        EXPECT_NE(summary.find("y:inf"), std::string::npos) << summary;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamingFormatTest,
                         ::testing::Values(Format{640, 480, false}, Format{640, 480, true}, Format{320, 240, false},
                                           Format{320, 240, true}, Format{160, 120, false},
                                           Format{160, 120, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + (info.param.yuy2 ? "Yuy2" : "I420");
                         });

TEST_F(StreamingTest, StreamingAllocatesNothingPerFrame) {
    ASSERT_NO_FATAL_FAILURE(Start(160, 120));
    ASSERT_EQ(harness_.OpenPin(160, 120, true), STATUS_SUCCESS);
    ASSERT_EQ(harness_.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(harness_.Capture(3).size(), 3u);  // ring, transfers and work items made
    platform::kernel::PoolStats::resetAllocationCounter();
    ASSERT_EQ(harness_.Capture(6).size(), 6u);
    EXPECT_EQ(platform::kernel::PoolStats::allocationsSinceReset(), 0u);
    ASSERT_EQ(harness_.SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// Compressed bands decode into the buffers: close to the clip, not exact.
TEST_F(StreamingTest, CompressedFramesAreDecodedIntoTheBuffers) {
    const int w = 160, h = 120;
    ASSERT_NO_FATAL_FAILURE(Start(w, h));
    harness_.device()->compressedAlternate = 2;  // compressed 160 x 120 at 15 frames per second
    ASSERT_EQ(harness_.OpenPin(w, h, false), STATUS_SUCCESS);
    ASSERT_EQ(harness_.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<CapturedFrame> frames = harness_.Capture(5);
    ASSERT_EQ(harness_.SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(frames.size(), 5u);
    for (const CapturedFrame& f : frames) {
        Planes planes;
        ASSERT_TRUE(ReadPlanes(f, w, h, false, planes));
        double best = 0;
        for (const Picture& p : clip_) {
            double sum = 0;
            for (size_t i = 0; i < p.y.size(); ++i) {
                const double d = static_cast<double>(planes.y[i]) - p.y[i];
                sum += d * d;
            }
            const double mse = sum / static_cast<double>(p.y.size());
            best = std::max(best, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
        }
        EXPECT_GT(best, 24.0) << "luma PSNR of a decoded frame";
    }
}

// Passes each camera picture on three times, as frame-rate up-conversion does.
class TripleModule final : public CVideoComponent {
  public:
    ComponentResult Begin(const FrameList&) override {
        outputsDue = 3;
        return kResultDone;
    }
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override {
        if (outputsDue <= 0) {
            return kResultPassThrough;
        }
        --outputsDue;
        out = *frames[0];
        return kResultDone;
    }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "triple", "-", 1, 0); }
};

TEST_F(StreamingTest, TwoFurtherOutputsFillThreeBuffersAtSteppedTimes) {
    const int w = 160, h = 120;
    ASSERT_NO_FATAL_FAILURE(Start(w, h));
    TripleModule module;
    harness_.device()->extraOutputs = 2;
    harness_.device()->module = &module;
    ASSERT_EQ(harness_.OpenPin(w, h, false), STATUS_SUCCESS);
    ASSERT_EQ(harness_.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<CapturedFrame> frames = harness_.Capture(12);
    ASSERT_EQ(harness_.SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(frames.size(), 12u);
    std::vector<int> pictures;
    for (const CapturedFrame& f : frames) {
        Planes planes;
        ASSERT_TRUE(ReadPlanes(f, w, h, false, planes));
        pictures.push_back(MatchPicture(planes, clip_));
        ASSERT_GE(pictures.back(), 0);
    }
    // Somewhere a camera frame found three buffers: one picture at t, t + d and t + 2d.
    int triples = 0;
    for (size_t i = 0; i + 2 < frames.size(); ++i) {
        const LONGLONG t = frames[i].header.PresentationTime.Time;
        if (pictures[i] == pictures[i + 1] && pictures[i] == pictures[i + 2] &&
            frames[i + 1].header.PresentationTime.Time == t + 666667 &&
            frames[i + 2].header.PresentationTime.Time == t + 2 * 666667) {
            ++triples;
            i += 2;
        }
    }
    EXPECT_GE(triples, 2);
}

// Random packet errors, short and long frames, pauses, stops and starved buffers: every picture that
// arrives is a whole picture of the clip, and the losses are counted.
class StreamingFaultTest : public StreamingTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StreamingFaultTest, RandomFaultsLoseOnlyDamagedFrames) {
    const int w = 160, h = 120;
    ASSERT_NO_FATAL_FAILURE(Start(w, h, 5));
    ASSERT_EQ(harness_.OpenPin(w, h, false), STATUS_SUCCESS);
    ASSERT_EQ(harness_.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    platform::base::Random15 random(GetParam());
    size_t good = 0, empty = 0;
    for (int round = 0; round < 12; ++round) {
        switch (random.next() % 5) {
        case 0:
            harness_.bus().injectPacketErrors(platform::camera::kVideoEndpoint, 1 + random.next() % 4,
                                              USBD_STATUS_CRC, random.next() % 40);
            break;
        case 1:
            harness_.camera().truncateFrames(1 + random.next() % 2, 1 + random.next() % 900);
            break;
        case 2:
            harness_.camera().lengthenFrames(1 + random.next() % 2, 1 + random.next() % 900);
            break;
        case 3:
            ASSERT_EQ(harness_.SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
            EXPECT_EQ(harness_.device()->transport.outstanding, 0);
            ASSERT_EQ(harness_.SetState(KSSTATE_RUN), STATUS_SUCCESS);
            break;
        default:
            break;
        }
        for (const CapturedFrame& f : harness_.Capture(3)) {
            if (f.header.DataUsed == 0) {
                ++empty;
                continue;
            }
            Planes planes;
            ASSERT_TRUE(ReadPlanes(f, w, h, false, planes));
            ASSERT_GE(MatchPicture(planes, clip_), 0) << "a damaged picture was delivered in round " << round;
            ++good;
        }
    }
    const TransportStats& s = harness_.device()->transport.stats;
    EXPECT_GT(good, 20u);
    EXPECT_EQ(empty, 0u);  // damaged frames are dropped before they reach a buffer
    EXPECT_GT(s.framesWrongSize + s.framesOverlong, 0);
    ASSERT_EQ(harness_.SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(harness_.device()->transport.outstanding, 0);

    // Run again after the stop: the ring is made afresh and pictures flow.
    ASSERT_EQ(harness_.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    size_t again = 0;
    for (const CapturedFrame& f : harness_.Capture(4)) {
        Planes planes;
        again += ReadPlanes(f, w, h, false, planes) && MatchPicture(planes, clip_) >= 0;
    }
    EXPECT_EQ(again, 4u);
    ASSERT_EQ(harness_.SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StreamingFaultTest, ::testing::Values(2024u, 7u, 31337u));

}  // namespace
}  // namespace driver::core::testing
