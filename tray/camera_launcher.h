// The launch command: finds the camera among the video input devices by its friendly name, builds
// a capture graph around it, shows the filter's property pages in a modal frame, and dismantles the
// graph again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/moniker.h"
#include "platform/dshow/interfaces.h"
#include "tray/crossbar.h"
#include "tray/sample_capture_graph_builder.h"

namespace tray {

constexpr const char16_t* kCameraFriendlyName = u"Orvane TLX 500 PC Camera";

// Opens the modal property frame (the platform's OleCreatePropertyFrame by default).
using PropertyFrameFn = std::function<HRESULT(HWND owner, UINT x, UINT y, platform::com::IUnknown* object,
                                              const std::vector<CLSID>& pages)>;

class CameraLauncher {
  public:
    explicit CameraLauncher(std::u16string cameraName = kCameraFriendlyName);
    ~CameraLauncher();
    CameraLauncher(const CameraLauncher&) = delete;
    CameraLauncher& operator=(const CameraLauncher&) = delete;

    void setPropertyFrame(PropertyFrameFn frame) { frame_ = std::move(frame); }

    // The launch; returns at once while one is in progress.
    void OnLaunch(HWND owner);
    bool busy() const { return busy_; }

    bool FindCameraCaptureDevice(const std::u16string& videoName, const std::u16string& audioName);
    bool ChooseDevices(platform::com::IMoniker* video, platform::com::IMoniker* audio);
    bool BuildCaptureGraph();
    void TearDownCaptureGraph();
    void ReleaseCaptureGraph();

    // State the tests look at.
    bool hasVideoFilter() const { return videoFilter_ != nullptr; }
    const std::u16string& videoName() const { return videoName_; }
    const std::u16string& captureFile() const { return captureFile_; }
    // The error reporter's texts (shown nowhere).
    const std::vector<std::string>& errors() const { return errors_; }
    bool hasStreamConfig() const { return videoConfig_ != nullptr; }
    bool hasAudioFilter() const { return audioFilter_ != nullptr; }
    bool audioRelevant() const { return audioRelevant_; }
    bool captionsAvailable() const { return captionsAvailable_; }
    // Routes the crossbar object found in front of an analog input (0 without one).
    LONG crossbarRoutes() const { return crossbarRoutes_; }

  private:
    void Report(const char* text, HRESULT hr = S_OK);
    void RemoveDownstream(platform::dshow::IBaseFilter* filter);
    // Compression, stream configuration and capture dialogs on the video filter's capture pin.
    void FindCaptureInterfaces();
    // The crossbar object for the first input pin of the analog video input category.
    void FindCrossbarRoutes();

    std::u16string cameraName_;
    PropertyFrameFn frame_;
    bool busy_ = false;
    HWND owner_ = nullptr;
    std::unique_ptr<ISampleCaptureGraphBuilder> builder_;
    platform::dshow::IGraphBuilder* graph_ = nullptr;
    platform::com::IUnknown* videoFilter_ = nullptr;     // the bound device
    platform::dshow::IBaseFilter* videoBase_ = nullptr;  // its filter face, when it has one
    platform::dshow::IBaseFilter* audioFilter_ = nullptr;
    platform::dshow::IAMStreamConfig* videoConfig_ = nullptr;
    platform::dshow::IAMStreamConfig* audioConfig_ = nullptr;
    platform::dshow::IAMVideoCompression* videoCompression_ = nullptr;
    platform::com::IUnknown* vfwDialogs_ = nullptr;  // kept, never called
    std::unique_ptr<CCrossbar> crossbar_;
    LONG crossbarRoutes_ = 0;
    platform::com::IMoniker* videoMoniker_ = nullptr;
    platform::com::IMoniker* audioMoniker_ = nullptr;
    bool captureAudio_ = false, audioRelevant_ = false, captionsAvailable_ = false, captureCaptions_ = false;
    std::u16string captureFile_, videoDevice_, audioDevice_, videoName_, audioName_;
    std::vector<std::string> errors_;
};

}  // namespace tray
