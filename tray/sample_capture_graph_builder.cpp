// ISampleCaptureGraphBuilder: the launcher's wrapper of the capture graph builder.
#include "tray/sample_capture_graph_builder.h"

#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"

namespace tray {

using namespace platform;

// Wraps a capture graph builder created through COM and holds its own reference to the graph it
// works on. Calls are passed to the inner builder, or return E_FAIL when it could not be created.
// COM has to be initialized before an object is constructed.
ISampleCaptureGraphBuilder::ISampleCaptureGraphBuilder() {
    if (FAILED(com::CoCreateInstance(dshow::CLSID_CaptureGraphBuilder2, nullptr, com::CLSCTX_ALL,
                                     dshow::IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&inner_))))
        inner_ = nullptr;
}

ISampleCaptureGraphBuilder::~ISampleCaptureGraphBuilder() {
    ReleaseFilters();
    if (inner_) inner_->Release();
}

HRESULT ISampleCaptureGraphBuilder::SetFiltergraph(dshow::IGraphBuilder* graph) {
    if (!inner_) return E_FAIL;
    HRESULT hr = inner_->SetFiltergraph(graph);
    // Only a graph the inner builder accepted is kept; after a failure the former one stays.
    // AddRef comes before Release so that setting the same graph again cannot drop its last
    // reference in between.
    if (SUCCEEDED(hr) && graph) {
        graph->AddRef();
        if (graph_) graph_->Release();
        graph_ = graph;
    }
    return hr;
}

HRESULT ISampleCaptureGraphBuilder::GetFiltergraph(dshow::IGraphBuilder** graph) {
    if (!graph) return E_POINTER;
    return inner_ ? inner_->GetFiltergraph(graph) : E_FAIL;
}

HRESULT ISampleCaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type,
                                                  dshow::IBaseFilter* filter, com::REFIID iid,
                                                  void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return inner_ ? inner_->FindInterface(category, type, filter, iid, object) : E_FAIL;
}

HRESULT ISampleCaptureGraphBuilder::FindPin(com::IUnknown* source, dshow::PIN_DIRECTION direction,
                                            const GUID* category, const GUID* type, BOOL unconnected,
                                            int index, com::IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    return inner_ ? inner_->FindPin(source, direction, category, type, unconnected, index, pin) : E_FAIL;
}

// Gives back this object's own graph reference and does not tell inner_. Clearing graph_ lets the
// destructor call this again after an earlier call.
void ISampleCaptureGraphBuilder::ReleaseFilters() {
    if (graph_) graph_->Release();
    graph_ = nullptr;
}

}  // namespace tray
