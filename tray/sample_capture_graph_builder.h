// ISampleCaptureGraphBuilder: the launcher's wrapper of the system capture graph builder.
#pragma once

#include "platform/dshow/interfaces.h"

namespace tray {

class ISampleCaptureGraphBuilder {
  public:
    // Creates the inner builder; on failure the inner reference stays empty and every call fails.
    ISampleCaptureGraphBuilder();
    ~ISampleCaptureGraphBuilder();
    ISampleCaptureGraphBuilder(const ISampleCaptureGraphBuilder&) = delete;
    ISampleCaptureGraphBuilder& operator=(const ISampleCaptureGraphBuilder&) = delete;

    bool valid() const { return inner_ != nullptr; }
    HRESULT SetFiltergraph(platform::dshow::IGraphBuilder* graph);
    HRESULT GetFiltergraph(platform::dshow::IGraphBuilder** graph);
    HRESULT FindInterface(const GUID* category, const GUID* type, platform::dshow::IBaseFilter* filter,
                          platform::com::REFIID iid, void** object);
    HRESULT FindPin(platform::com::IUnknown* source, platform::dshow::PIN_DIRECTION direction,
                    const GUID* category, const GUID* type, BOOL unconnected, int index,
                    platform::com::IPin** pin);
    // Releases the graph reference and any filters added for file work.
    void ReleaseFilters();

  private:
    platform::dshow::ICaptureGraphBuilder2* inner_ = nullptr;
    platform::dshow::IGraphBuilder* graph_ = nullptr;
};

}  // namespace tray
