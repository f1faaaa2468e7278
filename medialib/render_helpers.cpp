// Graph helpers of the players and save back ends: the mixing renderer's letter box, a filter found by
// category and friendly name, and rendering through such a filter.
#include <cstring>

#include "medialib/graph_helpers.h"
#include "medialib/library_state.h"
#include "platform/base/utf16.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/dshow/guids.h"

namespace medialib {

namespace com = platform::com;
namespace dshow = platform::dshow;

// Helpers that adjust or extend a DirectShow graph around filters found at run time. The letter
// box helper takes the graph's video renderer and, when PlayAspectMode is 1, sets its aspect mode
// and then its rendering mode; no renderer counts as success, while a renderer without the aspect
// interface gives that query's error. The other path starts at RenderThroughNamedFilter, which
// asks FindCategoryFilter for a filter by category and friendly name, adds it to the builder's
// graph and renders through it, or renders directly when none is bound. Interfaces obtained here
// are released here, except the filter and display name that FindCategoryFilter hands to its
// caller.
HRESULT SetRendererAspectMode(IGraphBuilder* graph) {
    if (!graph) return E_FAIL;
    IBaseFilter* renderer = nullptr;
    if (FAILED(FindRendererForMajorType(graph, dshow::MEDIATYPE_Video, &renderer)) || !renderer) return S_OK;
    dshow::IVMRAspectRatioControl* aspect = nullptr;
    HRESULT hr =
        renderer->QueryInterface(dshow::IID_IVMRAspectRatioControl, reinterpret_cast<void**>(&aspect));
    if (SUCCEEDED(hr) && aspect && libraryState().PlayAspectMode == 1) {
        aspect->SetAspectRatioMode(dshow::VMR_ARMODE_LETTER_BOX);
        dshow::IVMRFilterConfig* config = nullptr;
        if (SUCCEEDED(
                renderer->QueryInterface(dshow::IID_IVMRFilterConfig, reinterpret_cast<void**>(&config))) &&
            config) {
            config->SetRenderingMode(dshow::VMRMode_Renderless);
            config->Release();
        }
        hr = S_OK;
    }
    if (aspect) aspect->Release();
    renderer->Release();
    return hr;
}

namespace {

// Maps the three category names known here to their class ids, ignoring case. Another name returns
// false and leaves *category as it was.
bool categoryOf(LPCWSTR name, CLSID* category) {
    std::u16string_view n(name);
    if (platform::base::equalsNoCase(n, u"Audio Compressor"))
        *category = dshow::CLSID_AudioCompressorCategory;
    else if (platform::base::equalsNoCase(n, u"Video Compressor"))
        *category = dshow::CLSID_VideoCompressorCategory;
    else if (platform::base::equalsNoCase(n, u"Audio Renderers"))
        *category = dshow::CLSID_AudioRendererCategory;
    else
        return false;
    return true;
}

std::u16string friendlyNameOf(com::IMoniker* m) {
    std::u16string out;
    com::IPropertyBag* bag = nullptr;
    // A moniker without a property bag yields an empty name, so it cannot match:
    // FindCategoryFilter refuses an empty wanted name beforehand.
    if (FAILED(m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
        !bag)
        return out;
    com::VARIANT v;
    com::VariantInit(&v);
    // The string is copied out before VariantClear frees the BSTR that the variant owns.
    if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && v.bstrVal) out = v.bstrVal;
    com::VariantClear(&v);
    bag->Release();
    // Names are cut to 79 characters before they are compared, so a wanted name longer than that
    // finds no exact match.
    if (out.size() > 79) out.resize(79);
    return out;
}

// Any installed DivX codec stands for a wanted "DivX..." codec name.
bool nameMatches(const std::u16string& have, std::u16string_view want) {
    if (platform::base::equalsNoCase(have, want)) return true;
    // "DivX Pro" wanted accepts "DivX 5.0 Codec": both start with "DivX" and the installed name
    // ends in "Codec", here with case respected. The size test keeps size() - 5 from wrapping
    // below zero.
    return want.substr(0, 4) == u"DivX" && have.substr(0, 4) == u"DivX" && have.size() >= 5 &&
           have.compare(have.size() - 5, 5, u"Codec") == 0;
}

}  // namespace

int FindCategoryFilter(LPCWSTR categoryName, LPCWSTR friendlyName, IBaseFilter** filter,
                       com::LPOLESTR* displayName) {
    if (!friendlyName || !*friendlyName || !categoryName || (!filter && !displayName)) return 0;
    // Both outputs are cleared before the search, so a caller sees null for whatever was not
    // found.
    if (filter) *filter = nullptr;
    if (displayName) *displayName = nullptr;
    CLSID category{};
    if (!categoryOf(categoryName, &category)) return 0;
    com::ICreateDevEnum* devices = nullptr;
    if (FAILED(com::CoCreateInstance(com::CLSID_SystemDeviceEnum, nullptr, com::CLSCTX_INPROC_SERVER,
                                     com::IID_ICreateDevEnum, reinterpret_cast<void**>(&devices))) ||
        !devices)
        return 0;
    com::IEnumMoniker* e = nullptr;
    int bound = 0;
    // An empty category gives S_FALSE and no enumerator, hence the test for S_OK rather than
    // SUCCEEDED.
    if (devices->CreateClassEnumerator(category, &e, 0) == S_OK && e) {
        com::IMoniker* m = nullptr;
        bool found = false;
        while (!found && e->Next(1, &m, nullptr) == S_OK) {
            if (nameMatches(friendlyNameOf(m), friendlyName)) {
                // The first matching name ends the search even if its filter then fails to bind.
                found = true;
                if (displayName) m->GetDisplayName(nullptr, nullptr, displayName);
                // Only a bound filter makes the result 1. A caller that asks for the display name
                // alone gets 0 and must look at *displayName instead.
                if (filter &&
                    SUCCEEDED(m->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter,
                                              reinterpret_cast<void**>(filter))) &&
                    *filter)
                    bound = 1;
            }
            m->Release();
        }
        e->Release();
    }
    devices->Release();
    return bound;
}

HRESULT RenderThroughNamedFilter(LPCWSTR friendlyName, LPCWSTR categoryName,
                                 dshow::ICaptureGraphBuilder* builder, com::IUnknown* source,
                                 IBaseFilter* sink) {
    // Without a category nothing is rendered and the call still succeeds.
    if (!categoryName) return S_OK;
    if (!builder) return E_POINTER;
    IBaseFilter* filter = nullptr;
    if (!FindCategoryFilter(categoryName, friendlyName, &filter, nullptr) || !filter)
        return builder->RenderStream(nullptr, source, nullptr, sink);
    IGraphBuilder* graph = nullptr;
    HRESULT hr = builder->GetFiltergraph(&graph);
    if (SUCCEEDED(hr) && graph) {
        // The filter has to be in the graph before RenderStream can use it as the intermediate
        // filter. It appears there under the category name, not its friendly name.
        hr = graph->AddFilter(filter, categoryName);
        if (SUCCEEDED(hr)) hr = builder->RenderStream(nullptr, source, filter, sink);
        graph->Release();
    }
    // The graph holds its own reference once AddFilter succeeds, so the local one is dropped on
    // success and failure alike.
    filter->Release();
    return hr;
}

}  // namespace medialib
