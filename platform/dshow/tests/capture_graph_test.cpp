// A capture graph: the capture-graph builder renders the camera's capture filter into an AVI file, with
// the driver in this process and through a device host started by the test; ffprobe reads the result.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media_fixture.h"
#include "platform/camera/picture_source.h"
#include "platform/com/ptr.h"
#include "platform/dshow/camera_capture.h"
#include "platform/dshow/transform_inplace.h"
#include "platform/kernel/clock.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ksproxy/tests/camera_fixture.h"
#include "testing/device_host.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace platform::dshow {
namespace {

// Records a camera into an AVI file through a complete capture graph and checks the file with
// ffprobe. record() puts a counting filter between the capture filter and the AVI mux, runs the
// graph until enough frames have passed, then stops it and lets go of it before probing.
// expectRecording() compares the probe's text with the connected format. One test feeds the
// fixture's camera from a pattern source, the other starts a device host and records the first
// capture filter found there. The counter is touched by the delivering thread and the test thread,
// so its count is kept under a lock.
constexpr CLSID kFrameCounter{0x44444444, 0x5555, 0x6666, {0x77, 0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}};
constexpr int kFrames = 8;

// Passes video through and counts the frames, so the test knows when enough went to the writer.
class FrameCounter final : public CTransInPlaceFilter {
  public:
    explicit FrameCounter(HRESULT* hr) : CTransInPlaceFilter("frame counter", nullptr, kFrameCounter, hr) {}
    HRESULT CheckInputType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override {
        // Only the input side is kept; record() reads the picture size from it once the pins are
        // connected.
        if (direction == PINDIR_INPUT) input = *type;
        return S_OK;
    }
    HRESULT Transform(IMediaSample*) override {
        {
            std::lock_guard hold(lock_);
            ++count_;
        }
        // Notified after the lock is released, so the woken thread does not at once block on it.
        arrived_.notify_all();
        return S_OK;
    }
    bool waitFor(int frames) {
        kernel::enterOutsideWait();  // the clock may run while this thread waits here
        std::unique_lock hold(lock_);
        // The predicate is tested under the lock before any waiting, so frames counted earlier are
        // not missed and a spurious wake-up does not end the wait. The result is false if 120
        // seconds pass with too few frames.
        return arrived_.wait_for(hold, std::chrono::seconds(120), [&] { return count_ >= frames; });
    }
    int count() {
        std::lock_guard hold(lock_);
        return count_;
    }
    CMediaType input;

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    int count_ = 0;
};

template <class T>
T* as(IUnknown* u, REFIID iid) {
    void* p = nullptr;
    // The returned pointer carries the reference QueryInterface() took, so the caller must own it,
    // as record() does with adopt(). T has to be the interface that iid names, since the cast is
    // unchecked.
    return SUCCEEDED(u->QueryInterface(iid, &p)) ? static_cast<T*>(p) : nullptr;
}

// Records at least kFrames frames of the camera at `filterPath` into `file`; returns ffprobe's view of
// its video stream, and the size of the connected format in `width`/`height`.
std::string record(const std::string& filterPath, const std::string& file, LONG* width, LONG* height) {
    std::string info;
    com::Ptr<IBaseFilter> capture;
    EXPECT_EQ(CreateCaptureFilter(filterPath, capture.put()), S_OK);
    if (!capture.get()) return info;
    com::Ptr<IGraphBuilder> g;
    EXPECT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    g.putVoid()),
              S_OK);
    com::Ptr<ICaptureGraphBuilder2> builder;
    EXPECT_EQ(com::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, com::CLSCTX_INPROC_SERVER,
                                    IID_ICaptureGraphBuilder2, builder.putVoid()),
              S_OK);
    EXPECT_EQ(builder->SetFiltergraph(g.get()), S_OK);
    EXPECT_EQ(g->AddFilter(capture.get(), u"Kovrid Camera"), S_OK);
    HRESULT hr = S_OK;
    auto* counter = new FrameCounter(&hr);
    // The test's own reference on the raw pointer. It keeps the counter usable after the graph has
    // let go of it, until the matching NonDelegatingRelease() below.
    counter->NonDelegatingAddRef();
    EXPECT_EQ(g->AddFilter(counter, u"Counter"), S_OK);
    com::Ptr<IBaseFilter> mux;
    com::Ptr<IFileSinkFilter> sink;
    EXPECT_EQ(
        builder->SetOutputFileName(&MEDIASUBTYPE_Avi, base::toUtf16(file).c_str(), mux.put(), sink.put()),
        S_OK);
    // The counter goes in the place of the compressor, so the builder connects capture filter,
    // counter and mux in that order. The null category leaves the choice of output pin to the
    // media type.
    EXPECT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Video, capture.get(), counter, mux.get()), S_OK);
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(counter->input.pbFormat);
    // With no connected format the caller's zeros stay, and the tests' check for a width above 0
    // reports it.
    if (v) *width = v->bmiHeader.biWidth, *height = v->bmiHeader.biHeight;

    auto control = com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    EXPECT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(counter->waitFor(kFrames)) << counter->count();
    // The probe needs a finished file, so the graph is stopped first and the references to it, the
    // mux and the sink are dropped before ffprobe opens the file.
    EXPECT_EQ(control->Stop(), S_OK);
    control.reset();
    sink.reset();
    mux.reset();
    builder.reset();
    g.reset();
    capture.reset();
    counter->NonDelegatingRelease();
    return test::probeStream(file, "codec_tag_string,width,height,nb_frames");
}

void expectRecording(const std::string& info, LONG width, LONG height) {
    EXPECT_NE(info.find("width=" + std::to_string(width)), std::string::npos) << info;
    EXPECT_NE(info.find("height=" + std::to_string(height)), std::string::npos) << info;
    const size_t at = info.find("nb_frames=");
    ASSERT_NE(at, std::string::npos) << info;
    // The 10 skips the length of "nb_frames=", so "nb_frames=12" is read as 12 and a value that is
    // not a number as 0, which fails. More than kFrames is fine, as frames may still pass between
    // the end of the wait and Stop().
    EXPECT_GE(std::atoi(info.c_str() + at + 10), kFrames) << info;
}

using CaptureGraphTest = kvtest::CameraFixture;

TEST_F(CaptureGraphTest, TheCameraRecordsIntoAnAviFile) {
    KV_NEED(test::tool("ffprobe")) << "ffprobe is needed";
    InstallMediaClasses();
    camera_->setSource(std::make_unique<camera::PatternSource>());
    LONG width = 0, height = 0;
    const std::string info = record(path_, test::mediaDir() + "/camera.avi", &width, &height);
    EXPECT_GT(width, 0);
    expectRecording(info, width, height);
    EXPECT_NE(info.find("I420"), std::string::npos) << info;
}

class CaptureGraphHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = folder_.path();
        ks::KsSetBackend(ks::KsBackend::DeviceHost);
        host_ = std::make_unique<kv::testing::DeviceHost>(KV_DEVHOST, dir_);
        setenv("KV_DEVICE_SOCKET", host_->socket().c_str(), 1);
        ASSERT_TRUE(host_->ready()) << "device host did not start: " << kv::testing::ReadFile(host_->log());
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        com::CoUninitialize();
        // The backend choice and the environment variable belong to the whole process, so both are
        // put back for the tests that run after this one.
        host_.reset();
        ks::KsSetBackend(ks::KsBackend::Automatic);
        unsetenv("KV_DEVICE_SOCKET");
    }
    // Declared before the host so that it is destroyed after it; the host is given this folder to
    // work in.
    kv::testing::TempFolder folder_{"dshow-host"};
    std::string dir_;
    std::unique_ptr<kv::testing::DeviceHost> host_;
};

TEST_F(CaptureGraphHostTest, TheHostsCameraRecordsIntoAnAviFile) {
    KV_NEED(test::tool("ffprobe")) << "ffprobe is needed";
    InstallMediaClasses();
    std::vector<ks::KsFilterInfo> filters = ks::KsEnumerateFilters(KSCATEGORY_CAPTURE);
    ASSERT_FALSE(filters.empty());
    LONG width = 0, height = 0;
    const std::string info = record(filters.front().path, dir_ + "/camera.avi", &width, &height);
    EXPECT_GT(width, 0);
    expectRecording(info, width, height);
}

}  // namespace
}  // namespace platform::dshow
