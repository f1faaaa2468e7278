// The wizard's listening graph, built on a worker thread that the construction waits for.
#include "camext/audio/wizard_graph.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "camext/gainmeter/level_meter.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/interfaces.h"
#include "platform/win32/folders.h"
#include "platform/win32/process.h"
#include "platform/win32/sync.h"

namespace camext {

using namespace platform::dshow;
using gainmeter::ILevelMeter;
using platform::com::SafeRelease;

namespace {

// What the worker hands over. Jointly owned by the worker and the graph: when the graph stopped
// waiting, the worker releases what it made itself.
struct Handoff {
    // Guards the flags and the pointers below until one side has taken the objects.
    std::mutex lock;
    std::condition_variable done;
    // Also the wait's condition, so a delivery made before the wait begins is not missed.
    bool delivered = false;
    bool abandoned = false;
    ICaptureGraphBuilder* builder = nullptr;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* meter = nullptr;
    ILevelMeter* level = nullptr;

    void releaseAll() {
        SafeRelease(level);
        SafeRelease(meter);
        SafeRelease(graph);
        SafeRelease(builder);
    }
};

// Makes the COM objects and hands them over in one step. Failed creations are not reported: their
// pointers simply stay null, and the graph checks for that.
void VolumeWizardGraphThread(std::shared_ptr<Handoff> handoff, std::string pagesModule,
                             RegistrationTool runTool) {
    using namespace platform::com;
    CoInitialize(nullptr);
    ICaptureGraphBuilder* builder = nullptr;
    IGraphBuilder* graph = nullptr;
    IUnknown* meter = nullptr;
    ILevelMeter* level = nullptr;
    CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder,
                     reinterpret_cast<void**>(&builder));
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
    // May run the registration tool, which can take long; this is why the constructor limits its
    // wait.
    CreateLevelMeter(pagesModule, runTool, &meter);
    if (meter) meter->QueryInterface(gainmeter::IID_ILevelMeter, reinterpret_cast<void**>(&level));
    {
        // delivered is set and abandoned read under one lock, so exactly one side ends up with the
        // objects: the constructor sees the delivery in time, or the worker sees that nobody waits
        // and releases them.
        std::lock_guard hold(handoff->lock);
        handoff->builder = builder;
        handoff->graph = graph;
        handoff->meter = static_cast<IBaseFilter*>(meter);
        handoff->level = level;
        handoff->delivered = true;
        if (handoff->abandoned) handoff->releaseAll();
    }
    handoff->done.notify_all();
    CoUninitialize();
}

// The result carries its own reference, which the caller must release. A null object or a failed
// query gives null.
template <class I>
I* Query(IUnknown* object, REFIID iid) {
    I* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
    return out;
}

// Owns the listening graph and the worker that makes its parts. The constructor waits for the
// parts and then connects them; the control methods fetch IMediaControl anew for each call. When
// the parts came too late, the pointers stay null and the methods answer E_NOINTERFACE.
class MediaWizardGraph final : public WizardGraph {
  public:
    // capture must not be null; CreateWizardGraph checks that. The query takes a reference of its
    // own, so the caller may release the filter afterwards.
    MediaWizardGraph(IUnknown* capture, const std::string& pagesModule, RegistrationTool runTool,
                     unsigned waitMs)
        : handoff_(std::make_shared<Handoff>()) {
        capture->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&capture_));
        worker_ = std::thread(VolumeWizardGraphThread, handoff_, pagesModule, std::move(runTool));
        {
            std::unique_lock hold(handoff_->lock);
            // The lock is held again when the wait returns, whether by delivery or timeout, so
            // taking the objects or giving up cannot overlap with the worker's delivery.
            if (handoff_->done.wait_for(hold, std::chrono::milliseconds(waitMs),
                                        [&] { return handoff_->delivered; })) {
                // Taken over: the graph owns these references from now on.
                builder_ = std::exchange(handoff_->builder, nullptr);
                graph_ = std::exchange(handoff_->graph, nullptr);
                meter_ = std::exchange(handoff_->meter, nullptr);
                level_ = std::exchange(handoff_->level, nullptr);
            } else {
                handoff_->abandoned = true;
            }
        }
        build();
    }
    // The graph is stopped before its filters are released. The join comes last and may outlast
    // waitMs, since a worker still inside the registration tool has to finish; destroying a
    // joinable std::thread would end the program.
    ~MediaWizardGraph() override {
        if (IMediaControl* control = Query<IMediaControl>(graph_, IID_IMediaControl)) {
            control->Stop();
            control->Release();
        }
        SafeRelease(level_);
        SafeRelease(meter_);
        SafeRelease(graph_);
        SafeRelease(builder_);
        SafeRelease(capture_);
        if (worker_.joinable()) worker_.join();
    }

    bool HasMeter() const override { return level_ != nullptr; }
    HRESULT Run() override {
        return Control([](IMediaControl* c) { return c->Run(); });
    }
    // Both waits are limited to 100 ms and their results ignored; the caller gets the result of
    // Stop.
    HRESULT StopAndWait() override {
        return Control([](IMediaControl* c) {
            OAFilterState state;
            c->GetState(100, &state);
            HRESULT hr = c->Stop();
            c->GetState(100, &state);
            return hr;
        });
    }
    HRESULT StopWhenReady() override {
        return Control([](IMediaControl* c) { return c->StopWhenReady(); });
    }
    HRESULT GetLevel(LONG* level) override { return level_ ? level_->GetLevel(level) : E_NOINTERFACE; }
    HRESULT SetMeterMute(BOOL muted) override { return level_ ? level_->SetMute(muted) : E_NOINTERFACE; }

  private:
    // Runs f on the graph's control interface and releases it afterwards, so f must not keep the
    // pointer.
    template <class F>
    HRESULT Control(F f) {
        IMediaControl* control = Query<IMediaControl>(graph_, IID_IMediaControl);
        if (!control) return E_NOINTERFACE;
        HRESULT hr = f(control);
        control->Release();
        return hr;
    }
    // Each step only when the ones before succeeded.
    void build() {
        HRESULT hr = graph_ && builder_ ? builder_->SetFiltergraph(graph_) : E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = graph_->AddFilter(capture_, nullptr);
        // Without a meter only the capture filter is added: in and out stay null, so the Connect
        // and Render steps below are skipped too.
        if (SUCCEEDED(hr) && meter_) hr = graph_->AddFilter(meter_, nullptr);
        IPin *capturePin = nullptr, *in = nullptr, *out = nullptr;
        if (SUCCEEDED(hr))
            hr = builder_->FindInterface(&PIN_CATEGORY_CAPTURE, capture_, IID_IPin,
                                         reinterpret_cast<void**>(&capturePin));
        if (SUCCEEDED(hr) && meter_) hr = meter_->FindPin(u"In", &in);
        if (SUCCEEDED(hr) && meter_) hr = meter_->FindPin(u"Out", &out);
        if (SUCCEEDED(hr) && in) hr = graph_->Connect(capturePin, in);
        // Render lets the graph builder choose and connect what follows the meter's output, so no
        // renderer is named here.
        if (SUCCEEDED(hr) && out) hr = graph_->Render(out);
        // Reached on failure as well, so a pin found before a later step failed is still released.
        SafeRelease(capturePin);
        SafeRelease(in);
        SafeRelease(out);
    }

    std::shared_ptr<Handoff> handoff_;
    std::thread worker_;
    IBaseFilter* capture_ = nullptr;
    // These four stay null unless the worker delivered in time; each may also be null alone when
    // its creation failed.
    ICaptureGraphBuilder* builder_ = nullptr;
    IGraphBuilder* graph_ = nullptr;
    IBaseFilter* meter_ = nullptr;
    ILevelMeter* level_ = nullptr;
};

}  // namespace

// Blocks for up to waitMs. Null comes back only for a null filter; a missing meter still gives a
// graph, so callers ask HasMeter.
std::shared_ptr<WizardGraph> CreateWizardGraph(IUnknown* captureFilter, const std::string& pagesModule,
                                               RegistrationTool runTool, unsigned waitMs) {
    if (!captureFilter) return nullptr;
    return std::make_shared<MediaWizardGraph>(captureFilter, pagesModule, std::move(runTool), waitMs);
}

// Returns the tool's exit code, or -1 when the system folder cannot be had or the process does not
// start.
int RunSystemRegistrationTool(const std::vector<std::string>& args) {
    using namespace platform::win32;
    char folder[240];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    // The call gives 0 on failure and the needed size when the buffer is too small; a path that
    // fits is at most 239 characters long.
    if (length < 1 || length > sizeof folder - 1) return -1;
    std::vector<std::u16string> line{platform::base::toUtf16(std::string(folder) + "\\RegSvr32.exe")};
    for (const std::string& a : args) line.push_back(platform::base::toUtf16(a));
    std::u16string command = joinCommandLine(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the modifiable buffer from data().
    if (!CreateProcessW(line[0].c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    // Starting at 1 makes an exit code that cannot be read count as a failure.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    // The thread handle is closed only when it differs from the process handle, so that no handle
    // is closed twice.
    if (process.hThread && process.hThread != process.hProcess) CloseHandle(process.hThread);
    return static_cast<int>(code);
}

}  // namespace camext
