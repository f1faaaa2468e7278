// The launch command: the camera found by name, a capture graph, its property pages in a modal frame.
#include "tray/camera_launcher.h"

#include <cstdio>
#include <cwctype>

#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/dshow/capture_device.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/media_type.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/user/property_frame.h"
#include "platform/win32/profile.h"

namespace tray {

using namespace platform;

namespace {

// Finds a camera by friendly name, puts its filter in a capture graph, shows the filter's property
// pages and dismantles the graph again. OnLaunch drives this: it reads the profile, and the device
// search hands its match to ChooseDevices, which builds the graph. The raw interface pointers in
// the members each own a reference and go through ReleaseRef. TearDownCaptureGraph has to run
// before ReleaseCaptureGraph, because it walks the filters and the graph that the latter drops.
// Errors in the build are collected as text and do not stop the program.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

// The name comes from the moniker's property bag; it stays empty when the bag cannot be opened or
// holds no string under that key.
std::u16string FriendlyName(com::IMoniker* moniker) {
    com::IPropertyBag* bag = nullptr;
    std::u16string name;
    if (FAILED(
            moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
        return name;
    com::VARIANT v;
    com::VariantInit(&v);
    if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && v.vt == com::VT_BSTR && v.bstrVal)
        name = v.bstrVal;
    // Clearing frees the BSTR; name already holds its own copy.
    com::VariantClear(&v);
    bag->Release();
    return name;
}

std::u16string ReadProfile(const char16_t* key, DWORD size) {
    std::u16string buffer(size, u'\0');
    // The result counts the characters copied without the terminator, so the resize cuts the
    // buffer to the text. A missing key gives the empty default.
    DWORD n = win32::GetProfileStringW(u"vidprof", key, u"", buffer.data(), size);
    buffer.resize(n);
    return buffer;
}

template <typename T>
void ReleaseRef(T*& p) {
    // Nulling the pointer makes a repeated release do nothing, which the launch and the destructor
    // rely on when they clean up again.
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

CameraLauncher::CameraLauncher(std::u16string cameraName) : cameraName_(std::move(cameraName)) {
    // The default frame passes the one object as an array of length 1; setPropertyFrame replaces
    // the whole call.
    frame_ = [](HWND owner, UINT x, UINT y, com::IUnknown* object, const std::vector<CLSID>& pages) {
        return user::OleCreatePropertyFrame(owner, x, y, nullptr, 1, &object,
                                            static_cast<ULONG>(pages.size()), pages.data(), 0, 0, nullptr);
    };
}

CameraLauncher::~CameraLauncher() {
    // The graph goes first; the monikers are released separately because ReleaseCaptureGraph
    // leaves them alone.
    TearDownCaptureGraph();
    ReleaseCaptureGraph();
    ReleaseRef(videoMoniker_);
    ReleaseRef(audioMoniker_);
}

void CameraLauncher::Report(const char* text, HRESULT hr) {
    char line[160];
    // The text is itself the format: "Error %x" prints 0x80004005 as 80004005, and a text without
    // %x ignores the extra argument. Longer lines are cut at 159 characters.
    std::snprintf(line, sizeof line, text, static_cast<unsigned>(hr));
    errors_.emplace_back(line);
}

void CameraLauncher::OnLaunch(HWND owner) {
    // The property frame is modal and handles messages while open, so a second launch can arrive
    // while the first is still on the stack. It must return before it touches the graph in use.
    if (busy_) return;
    busy_ = true;
    TearDownCaptureGraph();
    ReleaseCaptureGraph();
    owner_ = owner;
    captureFile_ = ReadProfile(u"CaptureFile", 520);
    // With both monikers null, any camera found counts as a change in ChooseDevices and gets a new
    // graph. If none is found, ChooseDevices sees null against null and builds nothing, so no
    // frame opens.
    ReleaseRef(videoMoniker_);
    ReleaseRef(audioMoniker_);
    videoDevice_ = ReadProfile(u"VideoDevice2", 1024);
    audioDevice_ = ReadProfile(u"AudioDevice2", 1024);
    FindCameraCaptureDevice(videoDevice_, audioDevice_);
    if (videoFilter_) {
        ksproxy::ISpecifyPropertyPages* specify = nullptr;
        if (SUCCEEDED(videoFilter_->QueryInterface(ksproxy::IID_ISpecifyPropertyPages,
                                                   reinterpret_cast<void**>(&specify)))) {
            // Zeroed, so that pElems is null if GetPages fails without writing it; CoTaskMemFree
            // accepts null.
            ksproxy::CAUUID ids{};
            if (SUCCEEDED(specify->GetPages(&ids))) {
                // The page list belongs to the caller: it is copied for the frame and the original
                // freed below.
                std::vector<CLSID> pages(ids.pElems, ids.pElems + ids.cElems);
                frame_(owner_, 30, 30, videoFilter_, pages);
            }
            com::CoTaskMemFree(ids.pElems);
            specify->Release();
        }
    }
    // The graph lives only as long as the frame; busy_ is cleared last, once nothing of it
    // remains.
    TearDownCaptureGraph();
    ReleaseCaptureGraph();
    busy_ = false;
}

// The two names are only recorded; the device is chosen by comparing friendly names with
// cameraName_. True means the devices could be listed, not that the camera was among them.
bool CameraLauncher::FindCameraCaptureDevice(const std::u16string& videoName,
                                             const std::u16string& audioName) {
    // OnLaunch passes these very members as arguments, so substr has to make its copy before the
    // assignment. The limit of 1023 matches the 1024-character profile buffer less its terminator.
    videoDevice_ = videoName.substr(0, 1023);
    audioDevice_ = audioName.substr(0, 1023);
    com::ICreateDevEnum* devices = nullptr;
    if (FAILED(com::CoCreateInstance(com::CLSID_SystemDeviceEnum, nullptr, com::CLSCTX_INPROC_SERVER,
                                     com::IID_ICreateDevEnum, reinterpret_cast<void**>(&devices))))
        return false;
    com::IEnumMoniker* list = nullptr;
    // An empty category answers S_FALSE, a success code, with a null list; hence the comparison
    // with S_OK instead of FAILED.
    if (devices->CreateClassEnumerator(com::CLSID_VideoInputDeviceCategory, &list, 0) != S_OK || !list) {
        devices->Release();
        return false;
    }
    list->Reset();
    com::IMoniker* found = nullptr;
    com::IMoniker* moniker = nullptr;
    // The first match ends the loop and keeps the reference Next gave; each other moniker is
    // released at once.
    while (!found && list->Next(1, &moniker, nullptr) == S_OK) {
        if (SameNameIgnoringCase(FriendlyName(moniker), cameraName_))
            found = moniker;
        else
            moniker->Release();
    }
    ChooseDevices(found, nullptr);
    // ChooseDevices has taken its own reference by now, so the one from the enumeration can go.
    if (found) found->Release();
    list->Release();
    devices->Release();
    return true;
}

// Replaces the device pair and rebuilds the graph; an unchanged pair leaves everything as it is.
// The result is true either way: whether the build worked shows in videoFilter_ and errors_.
bool CameraLauncher::ChooseDevices(com::IMoniker* video, com::IMoniker* audio) {
    if (video == videoMoniker_ && audio == audioMoniker_) return true;
    // New references are taken before the old ones are dropped, because one of the two may be the
    // same moniker as before, whose last reference could otherwise vanish here.
    if (video) video->AddRef();
    if (audio) audio->AddRef();
    ReleaseRef(videoMoniker_);
    ReleaseRef(audioMoniker_);
    videoMoniker_ = video;
    audioMoniker_ = audio;
    TearDownCaptureGraph();
    ReleaseCaptureGraph();
    BuildCaptureGraph();
    return true;
}

// Works in dependency order: builder, bound device, graph, filters in the graph, then the
// interfaces looked up through the builder. A failure in an essential step releases everything and
// returns false; a missing stream configuration, audio device or caption pin only leaves its
// member or flag unset.
bool CameraLauncher::BuildCaptureGraph() {
    captionsAvailable_ = false;
    if (!builder_) {
        builder_ = std::make_unique<ISampleCaptureGraphBuilder>();
        if (!builder_->valid()) {
            builder_.reset();
            Report("Cannot instantiate graph builder");
            return false;
        }
    }
    if (videoMoniker_) {
        videoName_ = FriendlyName(videoMoniker_);
        // Bound as IUnknown first, so a device without IBaseFilter still keeps videoFilter_ and
        // can show its property pages; only the graph steps that need videoBase_ are skipped.
        HRESULT hr = videoMoniker_->BindToObject(nullptr, nullptr, com::IID_IUnknown,
                                                 reinterpret_cast<void**>(&videoFilter_));
        if (FAILED(hr) || !videoFilter_) {
            videoFilter_ = nullptr;
            Report("Error %x: Cannot create video capture filter", hr);
            ReleaseCaptureGraph();
            return false;
        }
        if (FAILED(
                videoFilter_->QueryInterface(dshow::IID_IBaseFilter, reinterpret_cast<void**>(&videoBase_))))
            videoBase_ = nullptr;
    }
    // An existing graph is reused; otherwise one is created.
    if (!graph_ &&
        FAILED(com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER,
                                     dshow::IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)))) {
        graph_ = nullptr;
        Report("Cannot instantiate filtergraph");
        ReleaseCaptureGraph();
        return false;
    }
    if (FAILED(builder_->SetFiltergraph(graph_))) {
        Report("Cannot give graph to builder");
        ReleaseCaptureGraph();
        return false;
    }
    if (videoBase_) {
        HRESULT hr = graph_->AddFilter(videoBase_, videoName_.c_str());
        if (FAILED(hr)) {
            Report("Error %x: Cannot add vidcap to filtergraph", hr);
            ReleaseCaptureGraph();
            return false;
        }
    }
    // The capture pin's interfaces: compression and stream configuration (interleaved first), the
    // capture dialogs of video-for-windows devices. Without a device there is nothing to ask.
    if (videoBase_) FindCaptureInterfaces();

    // Separate audio capture is assumed until the stream format says otherwise. A major type other
    // than video, such as interleaved, turns it off; without a stream configuration the flag stays
    // true.
    audioRelevant_ = true;
    if (videoConfig_) {
        dshow::AM_MEDIA_TYPE* format = nullptr;
        if (SUCCEEDED(videoConfig_->GetFormat(&format)) && format) {
            if (format->majortype != dshow::MEDIATYPE_Video) {
                audioRelevant_ = false;
                captureAudio_ = false;
            }
            // GetFormat allocates the media type for the caller, so it is freed here together with
            // its format block.
            dshow::DeleteMediaType(format);
        }
    }

    // An analog video input: the crossbars in front of it.
    FindCrossbarRoutes();

    if (audioRelevant_) {
        // The launch passes no audio moniker, so it takes the else branch; only a direct call of
        // ChooseDevices with one gets here.
        if (audioMoniker_) {
            if (FAILED(audioMoniker_->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter,
                                                   reinterpret_cast<void**>(&audioFilter_))) ||
                !audioFilter_) {
                // An audio device that cannot be bound is reported and left out, and the build
                // goes on. One that binds but cannot join the graph ends the whole build below.
                audioFilter_ = nullptr;
                captureAudio_ = false;
                Report("Cannot create audio capture filter");
            } else {
                audioName_ = FriendlyName(audioMoniker_);
                HRESULT hr = graph_->AddFilter(audioFilter_, audioName_.c_str());
                if (FAILED(hr)) {
                    Report("Error %x: Cannot add audio capture filter to filtergraph", hr);
                    ReleaseCaptureGraph();
                    return false;
                }
                if (FAILED(builder_->FindInterface(&dshow::PIN_CATEGORY_CAPTURE, &dshow::MEDIATYPE_Audio,
                                                   audioFilter_, dshow::IID_IAMStreamConfig,
                                                   reinterpret_cast<void**>(&audioConfig_))))
                    Report("Cannot find ACapture:IAMStreamConfig");
            }
        } else {
            captureAudio_ = false;
        }
    }

    // Caption pins: VBI, then closed captions.
    com::IPin* captions = nullptr;
    // The closed caption pin is asked for only when the VBI search fails. FALSE accepts connected
    // pins too, and 0 takes the first match. Only the pin's existence matters, so its reference is
    // dropped at once.
    if (videoBase_ &&
        (SUCCEEDED(builder_->FindPin(videoBase_, dshow::PINDIR_OUTPUT, &dshow::PIN_CATEGORY_VBI, nullptr,
                                     FALSE, 0, &captions)) ||
         SUCCEEDED(builder_->FindPin(videoBase_, dshow::PINDIR_OUTPUT, &dshow::PIN_CATEGORY_CC, nullptr,
                                     FALSE, 0, &captions))) &&
        captions) {
        captions->Release();
        captionsAvailable_ = true;
    } else {
        captureCaptions_ = false;
    }
    return true;
}

void CameraLauncher::FindCaptureInterfaces() {
    // Interleaved is tried before plain video, for compression and for stream configuration alike.
    // Missing compression passes silently; a missing stream configuration is reported.
    if (FAILED(builder_->FindInterface(&dshow::PIN_CATEGORY_CAPTURE, &dshow::MEDIATYPE_Interleaved,
                                       videoBase_, dshow::IID_IAMVideoCompression,
                                       reinterpret_cast<void**>(&videoCompression_))))
        builder_->FindInterface(&dshow::PIN_CATEGORY_CAPTURE, &dshow::MEDIATYPE_Video, videoBase_,
                                dshow::IID_IAMVideoCompression, reinterpret_cast<void**>(&videoCompression_));
    HRESULT hr =
        builder_->FindInterface(&dshow::PIN_CATEGORY_CAPTURE, &dshow::MEDIATYPE_Interleaved, videoBase_,
                                dshow::IID_IAMStreamConfig, reinterpret_cast<void**>(&videoConfig_));
    if (FAILED(hr)) {
        hr = builder_->FindInterface(&dshow::PIN_CATEGORY_CAPTURE, &dshow::MEDIATYPE_Video, videoBase_,
                                     dshow::IID_IAMStreamConfig, reinterpret_cast<void**>(&videoConfig_));
        if (FAILED(hr)) Report("Error %x: Cannot find VCapture:IAMStreamConfig", hr);
    }
    builder_->FindInterface(&dshow::PIN_CATEGORY_CAPTURE, &dshow::MEDIATYPE_Video, videoBase_,
                            dshow::IID_IAMVfwCaptureDialogs, reinterpret_cast<void**>(&vfwDialogs_));
}

void CameraLauncher::FindCrossbarRoutes() {
    // Stops at the first input pin whose category is analog video, even if no crossbar turns out
    // to feed it.
    if (!videoBase_) return;
    dshow::IEnumPins* pins = nullptr;
    if (FAILED(videoBase_->EnumPins(&pins)) || !pins) return;
    com::IPin* pin = nullptr;
    while (!crossbar_ && pins->Next(1, &pin, nullptr) == S_OK) {
        dshow::PIN_DIRECTION direction{};
        ksproxy::IKsPropertySet* properties = nullptr;
        GUID category{};
        DWORD returned = 0;
        bool analog = false;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == dshow::PINDIR_INPUT &&
            SUCCEEDED(
                pin->QueryInterface(ksproxy::IID_IKsPropertySet, reinterpret_cast<void**>(&properties))) &&
            properties) {
            // The category counts only when a whole GUID came back, so a short answer is never
            // compared.
            analog = SUCCEEDED(properties->Get(dshow::AMPROPSETID_Pin, dshow::AMPROPERTY_PIN_CATEGORY,
                                               nullptr, 0, &category, sizeof category, &returned)) &&
                     returned == sizeof category && category == dshow::PIN_CATEGORY_ANALOGVIDEOIN;
            properties->Release();
        }
        if (analog) {
            HRESULT status = S_OK;
            // CCrossbar takes its own reference to the pin, so this loop still releases the one it
            // got from Next.
            crossbar_ = std::make_unique<CCrossbar>(pin, &status);
            crossbarRoutes_ = crossbar_->GetInputCount();
            if (FAILED(status)) {
                // The break skips the release at the loop's end, so it is done here.
                pin->Release();
                break;
            }
        }
        pin->Release();
    }
    pins->Release();
}

// Removes what lies behind the filter, farthest first: with capture, A and B in a chain, the call
// for A removes B before A itself is disconnected and removed. The filter passed in stays in the
// graph.
void CameraLauncher::RemoveDownstream(dshow::IBaseFilter* filter) {
    if (!filter || !graph_) return;
    dshow::IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return;
    com::IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        com::IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            dshow::PIN_INFO info{};
            // Downstream only: a peer that is an input pin. Following the capture filter's own inputs
            // upstream (a crossbar in front of an analog input) would come back to it for ever.
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                if (info.pFilter != filter && info.dir == dshow::PINDIR_INPUT) {
                    RemoveDownstream(info.pFilter);
                    // Each end of a connection is disconnected by its own call, so both pins need
                    // one before the filter leaves the graph.
                    pin->Disconnect();
                    peer->Disconnect();
                    graph_->RemoveFilter(info.pFilter);
                }
                // QueryPinInfo hands out a reference to the filter, which must be released on
                // every path, also when the peer was not followed.
                info.pFilter->Release();
            }
            peer->Release();
        }
        pin->Release();
    }
    pins->Release();
}

void CameraLauncher::TearDownCaptureGraph() {
    // Does nothing without a graph or filter, so it can run before the first build and after a
    // release.
    RemoveDownstream(videoBase_);
    RemoveDownstream(audioFilter_);
    if (builder_) builder_->ReleaseFilters();
}

// Drops the graph, the builder and everything obtained through them. Monikers, names and errors_
// stay, and since each pointer becomes null, a second call has nothing left to release.
void CameraLauncher::ReleaseCaptureGraph() {
    ReleaseRef(graph_);
    builder_.reset();
    ReleaseRef(videoBase_);
    ReleaseRef(videoFilter_);
    ReleaseRef(audioFilter_);
    ReleaseRef(audioConfig_);
    ReleaseRef(videoConfig_);
    ReleaseRef(videoCompression_);
    ReleaseRef(vfwDialogs_);
    crossbar_.reset();
    crossbarRoutes_ = 0;
}

}  // namespace tray
