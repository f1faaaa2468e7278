// End to end: a Y4M clip filmed by the simulated camera in raw mode arrives in the application's buffers
// through the driver's pin, transport and frame pipeline, exact and stamped; faults lose only damaged frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "driver/media/effect_properties.h"
#include "driver/media/pool_alloc.h"
#include "platform/base/random.h"
#include "platform/camera/camera_descriptors.h"
#include "platform/camera/picture_source.h"
#include "platform/usb/urb.h"

namespace driver::core::testing {
namespace {

namespace fs = std::filesystem;
using platform::camera::Picture;

// A Y4M clip of `frames` distinct pictures: gradients, fine texture and a moving block.
std::vector<platform::camera::Picture> MakeClipPictures(int width, int height, int frames) {
    std::vector<platform::camera::Picture> pictures(frames);
    // The generator starts from a fixed value and runs on through the frames, so a clip of a given
    // size is the same from run to run while its texture changes from picture to picture.
    // MatchPicture relies on that difference to tell the pictures apart.
    uint32_t noise = 12345;
    for (int f = 0; f < frames; ++f) {
        platform::camera::Picture& p = pictures[f];
        p.resize(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                noise = noise * 1103515245u + 12345u;
                // A ramp from 16 across the width plus 0 to 23 of texture from the generator's
                // upper bits. At width 160, x = 159 gives at most 16 + 198 + 23 = 237, which the
                // clamp below brings down to 235.
                int v = 16 + (x * 200) / width + static_cast<int>((noise >> 16) % 24);
                // The bright block is one 16 x 16 cell that moves three columns and one row a
                // frame, wrapping at the edges. At 160 x 120 there are 10 columns and 7 rows, so
                // frame 4 has it in column 12 % 10 = 2, row 4. Width and height must be at least
                // 16, or the modulo would divide by zero.
                if (x / 16 == f * 3 % (width / 16) && y / 16 == f % (height / 16)) {
                    v = 235;
                }
                p.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v > 235 ? 235 : v);
            }
        }
        for (int y = 0; y < p.chromaHeight(); ++y) {
            for (int x = 0; x < p.chromaWidth(); ++x) {
                p.u[static_cast<size_t>(y) * p.chromaWidth() + x] =
                    static_cast<uint8_t>(64 + (x + f * 5) % 128);
                p.v[static_cast<size_t>(y) * p.chromaWidth() + x] =
                    static_cast<uint8_t>(200 - (y * 3 + f) % 128);
            }
        }
    }
    return pictures;
}

// A failed ASSERT_NE leaves this function but not its caller, so Start wraps the call in
// ASSERT_NO_FATAL_FAILURE to stop as well. The stream header takes its size from pictures[0], so
// the clip must not be empty.
void WriteY4m(const std::string& path, const std::vector<platform::camera::Picture>& pictures) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "YUV4MPEG2 W%d H%d F15:1 Ip A1:1 C420jpeg\n", pictures[0].width, pictures[0].height);
    for (const auto& p : pictures) {
        std::fputs("FRAME\n", f);
        std::fwrite(p.y.data(), 1, p.y.size(), f);
        std::fwrite(p.u.data(), 1, p.u.size(), f);
        std::fwrite(p.v.data(), 1, p.v.size(), f);
    }
    std::fclose(f);
}

// The effects module that passes each camera picture on three times, as frame-rate up-conversion does:
// it offers three times the camera's rates and asks the camera for a third of the requested rate.
class TripleModule final : public CWebcamModule {
  public:
    TripleModule() : CWebcamModule(2) {}
    static CVideoComponent* Create(int32_t) { return PoolNew<TripleModule>(); }

    // The base class answers first and this override rescales the rates in its answer: a camera
    // rate of 30 is offered as 90, and a requested 90 is passed to the camera as 30. A result
    // other than kResultDone goes back untouched.
    ComponentResult GetProperty(uint32_t id, void* data) override {
        const ComponentResult r = CWebcamModule::GetProperty(id, data);
        if (r != kResultDone) {
            return r;
        }
        if (id == kIdOutputModes) {
            auto* modes = static_cast<ModeList*>(data);
            for (int32_t i = 0; i < modes->count; ++i) {
                modes->entries[i].rate *= 3;
            }
        } else if (id == kIdCaptureMode) {
            static_cast<CaptureMode*>(data)->rate /= 3;
        }
        return kResultDone;
    }
    ComponentResult Begin(const FrameList&) override {
        // Begin arms a countdown that Process and IsDrained share: three calls of Process each
        // hand out the same input picture, then IsDrained turns true.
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
    bool IsDrained() override { return outputsDue <= 0; }
};

// Copies of what the driver reported, taken before the buffer is queued again. Queue resets the
// header and overwrites the data, so references into the ring would not survive.
struct CapturedFrame {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
    std::vector<BYTE> data;  // DataUsed bytes
};

// The pin's declared range of a size and layout.
int RangeOf(LONG width, bool yuy2) {
    switch (width) {
        case 640:
            return yuy2 ? 3 : 4;
        case 320:
            return yuy2 ? 11 : 9;
        default:
            return yuy2 ? 14 : 12;
    }
}

struct Planes {
    std::vector<BYTE> y, u, v;
};

// The picture in a delivered buffer, as planes (YUY2 chroma rows 2k and 2k+1 must agree).
bool ReadPlanes(const CapturedFrame& f, int w, int h, bool yuy2, Planes& out) {
    // For 160 x 120, n is 19,200: I420 must then hold 28,800 bytes and YUY2 38,400. Other sizes
    // are refused before the copying, which keeps the indexing below within the buffer.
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
            // Two rows and two columns share one chroma sample: at width 160, row 3 and x = 6 give
            // 1 * 80 + 3 = 83.
            const size_t c = static_cast<size_t>(row / 2) * (w / 2) + x / 2;
            // The even row above has already stored its chroma at c, so an odd row can be checked
            // against it. Rows must therefore be walked from the top down.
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
    // The three planes must agree byte for byte, so a single damaged packet is enough to give -1.
    for (size_t k = 0; k < clip.size(); ++k) {
        if (planes.y == clip[k].y && planes.u == clip[k].u && planes.v == clip[k].v) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// ffmpeg's psnr filter over the two raw files; its summary line.
std::string Psnr(const std::string& got, const char* gotFormat, const std::string& want, int w, int h) {
    // The delivered file is brought to yuv420p first, since the reference file is written as 4:2:0
    // planes for both layouts. The 2>&1 is needed because ffmpeg prints the PSNR summary on its
    // error stream. If no summary appears the result stays empty, and the caller's search for
    // y:inf fails.
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string cmd = "ffmpeg -hide_banner -nostdin -f rawvideo -pix_fmt " + std::string(gotFormat) +
                            " -s " + size + " -i '" + got + "' -f rawvideo -pix_fmt yuv420p -s " + size +
                            " -i '" + want + "' -lavfi '[0:v]format=yuv420p[a];[a][1:v]psnr' -f null - 2>&1";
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

// The driver, a clip as the camera's picture and a ring of four buffers that
// stays queued across captures until the pin stops.
class StreamingTest : public DriverFixture {
  protected:
    static constexpr int kBuffers = 4;

    // Left empty so that the driver is not set up before the test body. Start runs
    // DriverFixture::SetUp itself, once the clip exists and after a test has had the chance to
    // replace gFixtureModuleFactory.
    void SetUp() override {}
    void TearDown() override {
        // Start may have failed before it set the fixture up; then the base class is skipped,
        // while the factory and the clip's directory are still put in order.
        if (started_) {
            if (pin_ != nullptr && !buffers_.empty()) {
                (void)SetState(KSSTATE_STOP);
            }
            DriverFixture::TearDown();
        }
        // The factory is global, so a module put in place by one test would otherwise carry over
        // into the next.
        gFixtureModuleFactory = MakeTestModule;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Start(int w, int h, int pictures = 4) {
        dir_ = fs::temp_directory_path() /
               ("kv_streaming_" + std::to_string(::getpid()) + "_" + std::to_string(w));
        fs::create_directories(dir_);
        clip_ = MakeClipPictures(w, h, pictures);
        const std::string path = (dir_ / "clip.y4m").string();
        ASSERT_NO_FATAL_FAILURE(WriteY4m(path, clip_));
        // The clip is written and opened before the driver is set up, so a failure up to here
        // leaves started_ false for TearDown.
        auto source = std::make_unique<platform::camera::ClipSource>();
        ASSERT_EQ(source->open(path), platform::camera::Y4mStatus::Ok);
        ASSERT_NO_FATAL_FAILURE(DriverFixture::SetUp());
        started_ = true;
        camera_->setSource(std::move(source));
    }

    // Creates the pin on the declared range of the size at `interval`.
    NTSTATUS OpenPin(LONG width, LONG height, bool yuy2, LONGLONG interval = 666667) {
        // Intervals are in units of 100 ns: the default 666667 is 15 frames per second, 2000000 is
        // 5 and 111111 is 90.
        HANDLE filter = OpenFilter();
        const int range = RangeOf(width, yuy2);
        frameBytes_ = PinDataRange(range).VideoInfoHeader.bmiHeader.biSizeImage;
        EXPECT_EQ(PinDataRange(range).VideoInfoHeader.bmiHeader.biHeight, height);
        return CreatePin(filter, Intersect(filter, range, interval), &pin_);
    }
    // At stop the pin hands back every queued buffer; the next capture queues fresh ones.
    NTSTATUS SetState(KSSTATE state) {
        const NTSTATUS status = KsSetPinState(pin_, state);
        if (state == KSSTATE_STOP && NT_SUCCESS(status)) {
            // The waiting call returns for each read once the driver is done with it, whether
            // delivered or cancelled. The vectors may be cleared only after that, since pending
            // reads hold pointers into them.
            for (size_t i = 0; i < overlapped_.size(); ++i) {
                DWORD bytes = 0;
                (void)GetOverlappedResult(pin_, &overlapped_[i], &bytes, TRUE);
            }
            buffers_.clear();
            headers_.clear();
            overlapped_.clear();
            next_ = 0;
        }
        return status;
    }

    // Queues the buffers, then collects `count` completed frames, re-queueing each buffer; a buffer the
    // pin cancels ends the collection.
    std::vector<CapturedFrame> Capture(size_t count) {
        // A later capture in the same run finds the buffers still queued by the one before and
        // goes on collecting from next_. Queueing here again would submit reads that are still
        // pending.
        if (buffers_.empty()) {
            // The three vectors get their full size before the first read goes out, because a
            // later resize could move elements whose addresses the pending reads hold.
            buffers_.assign(kBuffers, std::vector<BYTE>(frameBytes_));
            headers_.resize(kBuffers);
            overlapped_.resize(kBuffers);
            for (int i = 0; i < kBuffers; ++i) {
                ReadEvent(i);
                Queue(i);
            }
        }
        std::vector<CapturedFrame> frames;
        while (frames.size() < count) {
            const int i = next_;
            DWORD bytes = 0;
            // A cancelled read ends the collection with fewer than count frames and no test
            // failure, so a test that needs them all has to check the size.
            if (!GetOverlappedResult(pin_, &overlapped_[i], &bytes, TRUE)) {
                break;
            }
            const KsVideoFrameHeader& h = headers_[i];
            CapturedFrame f{h.Header, h.FrameInfo, {}};
            // DataUsed comes from the driver under test; capping it keeps a wrong value from
            // reading past the end of the buffer.
            const ULONG used = h.Header.DataUsed < frameBytes_ ? h.Header.DataUsed : frameBytes_;
            f.data.assign(buffers_[i].begin(), buffers_[i].begin() + used);
            frames.push_back(std::move(f));
            Queue(i);
            next_ = (next_ + 1) % kBuffers;
        }
        return frames;
    }

    TransportState& transport() { return *ActiveDeviceContext()->transport; }
    ULONG frameBytes() const { return frameBytes_; }

    fs::path dir_;
    std::vector<Picture> clip_;

  private:
    void Queue(int i) {
        // 0xEE is 238, above the clip's luma limit of 235, so luma bytes the driver failed to
        // write can't pass for part of a clip picture.
        std::memset(buffers_[i].data(), 0xEE, buffers_[i].size());
        KsInitVideoFrameHeader(&headers_[i], buffers_[i].data(), frameBytes_);
        overlapped_[i] = OVERLAPPED{};
        overlapped_[i].hEvent = events_[i];
        (void)DeviceIoControl(pin_, IOCTL_KS_READ_STREAM, nullptr, 0, &headers_[i], sizeof(headers_[i]),
                              nullptr, &overlapped_[i]);
    }

    bool started_ = false;
    HANDLE pin_ = nullptr;
    ULONG frameBytes_ = 0;
    std::vector<std::vector<BYTE>> buffers_;
    std::vector<KsVideoFrameHeader> headers_;
    std::vector<OVERLAPPED> overlapped_;
    int next_ = 0;
};

// Sizes and rates the camera sends raw: 320 x 240 only at 5 frames per second, 160 x 120 at every rate
// (640 x 480 always comes compressed).
struct Format {
    int width;
    int height;
    bool yuy2;
    LONGLONG interval;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.width << "x" << f.height << (f.yuy2 ? " YUY2" : " I420");
}

class StreamingFormatTest : public StreamingTest, public ::testing::WithParamInterface<Format> {};

TEST_P(StreamingFormatTest, RawClipArrivesExactlyWithTimesAndPictureNumbers) {
    const Format fmt = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(fmt.width, fmt.height));
    ASSERT_EQ(OpenPin(fmt.width, fmt.height, fmt.yuy2, fmt.interval), STATUS_SUCCESS);
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Confirms that the chosen size and rate really led to a raw camera mode; after a lossy decode
    // the exact comparison below could not hold.
    EXPECT_EQ(transport().cameraMode.compressed, 0);
    const std::vector<CapturedFrame> frames = Capture(6);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(frames.size(), 6u);

    std::ofstream got(dir_ / "got.yuv", std::ios::binary), want(dir_ / "want.yuv", std::ios::binary);
    int previous = -1;
    const LONGLONG start = frames[0].header.PresentationTime.Time;
    LONGLONG lastTime = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CapturedFrame& f = frames[i];
        ASSERT_EQ(f.header.DataUsed, frameBytes()) << i;
        Planes planes;
        ASSERT_TRUE(ReadPlanes(f, fmt.width, fmt.height, fmt.yuy2, planes)) << i;
        const int k = MatchPicture(planes, clip_);
        ASSERT_GE(k, 0) << "frame " << i << " is no picture of the clip";
        // Dropped frames may make the clip index jump, so the test asks not for the next picture
        // but for one that differs from the last.
        EXPECT_NE(k, previous) << "frame " << i << " repeats its predecessor";
        previous = k;
        got.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
        for (const auto* plane : {&clip_[k].y, &clip_[k].u, &clip_[k].v}) {
            want.write(reinterpret_cast<const char*>(plane->data()),
                       static_cast<std::streamsize>(plane->size()));
        }

        EXPECT_EQ(f.header.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT |
                                             KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                                             KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_EQ(f.header.Duration, fmt.interval);
        EXPECT_GT(f.header.PresentationTime.Time, lastTime);
        lastTime = f.header.PresentationTime.Time;
        const LONGLONG elapsed = f.header.PresentationTime.Time - start;
        // The elapsed time in intervals, rounded up. At 666667, an elapsed 1333334 gives (1333334
        // + 666666) / 666667 = 2, and one unit more gives 3.
        EXPECT_EQ(f.info.PictureNumber, (elapsed + fmt.interval - 1) / fmt.interval) << i;
        EXPECT_GE(f.info.DropCount, 0);
        EXPECT_EQ(f.info.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
    }
    EXPECT_EQ(frames[0].info.PictureNumber, 0);
    // ffmpeg opens the files by name, so the streams must be flushed to disk before it runs.
    got.close();
    want.close();
    if (HaveFfmpeg()) {
        const std::string summary = Psnr((dir_ / "got.yuv").string(), fmt.yuy2 ? "yuyv422" : "yuv420p",
                                         (dir_ / "want.yuv").string(), fmt.width, fmt.height);
        EXPECT_NE(summary.find("y:inf"), std::string::npos) << summary;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamingFormatTest,
                         ::testing::Values(Format{320, 240, false, 2000000}, Format{320, 240, true, 2000000},
                                           Format{160, 120, false, 666667}, Format{160, 120, true, 666667}),
                         [](const auto& test) {
                             // GoogleTest does not accept spaces in a test name, so names such as
                             // 320Yuy2 are built here rather than taken from PrintTo's text.
                             return std::to_string(test.param.width) + (test.param.yuy2 ? "Yuy2" : "I420");
                         });

TEST_F(StreamingTest, StreamingAllocatesNothingPerFrame) {
    ASSERT_NO_FATAL_FAILURE(Start(160, 120));
    ASSERT_EQ(OpenPin(160, 120, true), STATUS_SUCCESS);
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Capture(3).size(), 3u);  // ring, transfers and work items made
    platform::kernel::PoolStats::resetAllocationCounter();
    // The buffers of the first capture are still queued, so this one measures steady streaming
    // without set-up. The vectors that Capture itself fills are not pool allocations and do not
    // count.
    ASSERT_EQ(Capture(6).size(), 6u);
    EXPECT_EQ(platform::kernel::PoolStats::allocationsSinceReset(), 0u);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// Compressed bands decode into the buffers: close to the clip, not exact.
// 640 x 480 and 320 x 240 at 15 frames per second come compressed.
class StreamingCompressedTest : public StreamingTest, public ::testing::WithParamInterface<int> {};

TEST_P(StreamingCompressedTest, CompressedFramesAreDecodedIntoTheBuffers) {
    const int w = GetParam(), h = w * 3 / 4;
    ASSERT_NO_FATAL_FAILURE(Start(w, h));
    ASSERT_EQ(OpenPin(w, h, false), STATUS_SUCCESS);
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_NE(transport().cameraMode.compressed, 0);
    const std::vector<CapturedFrame> frames = Capture(5);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(frames.size(), 5u);
    for (const CapturedFrame& f : frames) {
        Planes planes;
        ASSERT_TRUE(ReadPlanes(f, w, h, false, planes));
        // Decoding is lossy and a frame does not say which picture it shows, so the closest
        // picture of the clip is taken as the measure.
        double best = 0;
        for (const Picture& p : clip_) {
            double sum = 0;
            for (size_t i = 0; i < p.y.size(); ++i) {
                const double d = static_cast<double>(planes.y[i]) - p.y[i];
                sum += d * d;
            }
            const double mse = sum / static_cast<double>(p.y.size());
            // An mse of 0 would divide by zero and is given 99 dB instead.
            best = std::max(best, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
        }
        // 24 dB corresponds to a mean squared error of about 259, or some 16 luma levels root mean
        // square.
        EXPECT_GT(best, 24.0) << "luma PSNR of a decoded frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamingCompressedTest, ::testing::Values(640, 320));

// A module that passes each camera picture on three times: the camera runs at 30 frames per second for
// 90 requested.
TEST_F(StreamingTest, TwoFurtherOutputsFillThreeBuffersAtSteppedTimes) {
    const int w = 160, h = 120;
    // Has to precede Start, which sets the driver up; TearDown puts MakeTestModule back.
    gFixtureModuleFactory = TripleModule::Create;
    ASSERT_NO_FATAL_FAILURE(Start(w, h));
    ASSERT_EQ(OpenPin(w, h, false, 111111), STATUS_SUCCESS);
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(transport().cameraMode.extraOutputs, 2);
    const std::vector<CapturedFrame> frames = Capture(12);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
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
        // Picture and stamps must both agree: the three outputs of one camera frame are stamped
        // exactly one requested interval apart.
        if (pictures[i] == pictures[i + 1] && pictures[i] == pictures[i + 2] &&
            frames[i + 1].header.PresentationTime.Time == t + 111111 &&
            frames[i + 2].header.PresentationTime.Time == t + 2 * 111111) {
            ++triples;
            // Together with the loop's own step this moves past the whole triple, so overlapping
            // groups are not counted twice.
            i += 2;
        }
    }
    // Twelve frames hold at most four triples. Two suffice, because with a ring of four buffers a
    // camera frame may find fewer than three of them free.
    EXPECT_GE(triples, 2);
}

// Random packet errors, short and long frames, pauses, stops and starved buffers: every picture that
// arrives is a whole picture of the clip, and the losses are counted.
class StreamingFaultTest : public StreamingTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StreamingFaultTest, RandomFaultsLoseOnlyDamagedFrames) {
    const int w = 160, h = 120;
    ASSERT_NO_FATAL_FAILURE(Start(w, h, 5));
    ASSERT_EQ(OpenPin(w, h, false), STATUS_SUCCESS);
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    platform::base::Random15 random(GetParam());
    size_t good = 0, empty = 0;
    for (int round = 0; round < 12; ++round) {
        // One draw picks among four disturbances and, as the fifth outcome, an undisturbed round.
        switch (random.next() % 5) {
            case 0:
                bus_->injectPacketErrors(platform::camera::kVideoEndpoint, 1 + random.next() % 4,
                                         USBD_STATUS_CRC, random.next() % 40);
                break;
            case 1:
                camera_->truncateFrames(1 + random.next() % 2, 1 + random.next() % 900);
                break;
            case 2:
                camera_->lengthenFrames(1 + random.next() % 2, 1 + random.next() % 900);
                break;
            case 3:
                ASSERT_EQ(SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
                // The pause must have brought its transfers back by the time the state change
                // returns, so none may be out before the pin runs again.
                EXPECT_EQ(transport().outstanding, 0);
                ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
                break;
            default:
                break;
        }
        // A fault need not strike within these three frames, since earlier ones may already wait
        // in the ring. What arrives is therefore checked in each round, and the losses are
        // examined after the last.
        for (const CapturedFrame& f : Capture(3)) {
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
    const TransportStats& s = transport().stats;
    // Twelve rounds of three give at most 36 frames, so this bar leaves room for captures cut
    // short.
    EXPECT_GT(good, 20u);
    EXPECT_EQ(empty, 0u);  // damaged frames are dropped before they reach a buffer
    // The faults must have shown up in the transport's counters; otherwise the test could pass
    // without having met a damaged frame.
    EXPECT_GT(s.framesWrongSize + s.framesOverlong, 0);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(transport().outstanding, 0);

    // Run again after the stop: the ring is made afresh and pictures flow.
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    size_t again = 0;
    for (const CapturedFrame& f : Capture(4)) {
        Planes planes;
        // Adds 1 for a whole clip picture and 0 otherwise. ReadPlanes runs first because
        // MatchPicture needs the planes it fills.
        again += ReadPlanes(f, w, h, false, planes) && MatchPicture(planes, clip_) >= 0;
    }
    EXPECT_EQ(again, 4u);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StreamingFaultTest, ::testing::Values(2024u, 7u, 31337u));

}  // namespace
}  // namespace driver::core::testing
