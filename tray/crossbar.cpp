// The crossbar routing object: video routes through the crossbars in front of an analog input.
#include "tray/crossbar.h"

#include "platform/com/hresult.h"

namespace tray {

using namespace platform;

namespace {

// Physical types from this value on are audio connectors.
constexpr LONG kFirstAudioType = 4096;

// The pin's index among the pins of its direction on its filter, or -1.
LONG IndexOfPin(dshow::IBaseFilter* filter, com::IPin* pin) {
    // Indexes count per direction, as the crossbar's own calls do: among pins in, in, out, out the
    // last has index 1. This relies on the filter listing its pins in the crossbar's order.
    dshow::PIN_DIRECTION wanted{};
    if (FAILED(pin->QueryDirection(&wanted))) return -1;
    dshow::IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return -1;
    LONG index = -1, n = 0;
    com::IPin* p = nullptr;
    while (index < 0 && pins->Next(1, &p, nullptr) == S_OK) {
        dshow::PIN_DIRECTION d{};
        if (SUCCEEDED(p->QueryDirection(&d)) && d == wanted) {
            if (p == pin) index = n;
            ++n;
        }
        p->Release();
    }
    pins->Release();
    return index;
}

// The filter's `index`th pin of the direction, a reference; null when there is none.
com::IPin* PinOfIndex(dshow::IBaseFilter* filter, dshow::PIN_DIRECTION direction, LONG index) {
    dshow::IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    com::IPin* found = nullptr;
    com::IPin* p = nullptr;
    LONG n = 0;
    while (!found && pins->Next(1, &p, nullptr) == S_OK) {
        dshow::PIN_DIRECTION d{};
        // The order of the tests matters: n advances only for pins of the wanted direction. The
        // match keeps its reference, which passes to the caller.
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction && n++ == index) {
            found = p;
        } else {
            p->Release();
        }
    }
    pins->Release();
    return found;
}

}  // namespace

CCrossbar::CCrossbar(com::IPin* startingInput, HRESULT* status) : startingInput_(startingInput) {
    if (startingInput_) startingInput_->AddRef();
    CrossbarRoute route;
    // The walk uses route as its working path and leaves it empty; finished routes are copied to
    // RoutingList. A null pin gives E_POINTER and no routes.
    HRESULT hr = startingInput_ ? BuildRoutingList(startingInput_, &route, 0) : E_POINTER;
    if (status) *status = hr;
}

CCrossbar::~CCrossbar() {
    // A crossbar on several routes holds one reference per recorded step, so each step releases
    // its own.
    for (CrossbarRoute& route : RoutingList)
        for (CrossbarStep& step : route) step.crossbar->Release();
    if (startingInput_) startingInput_->Release();
}

HRESULT CCrossbar::BuildRoutingList(com::IPin* pin, CrossbarRoute* route, int depth) {
    // Depth tells a finished route from a capture input that no crossbar feeds.
    const HRESULT end = depth > 0 ? S_OK : E_FAIL;
    com::IPin* upstream = nullptr;
    if (FAILED(pin->ConnectedTo(&upstream)) || !upstream) return end;
    dshow::PIN_INFO info{};
    if (FAILED(upstream->QueryPinInfo(&info)) || !info.pFilter) {
        upstream->Release();
        return end;
    }
    dshow::IAMCrossbar* crossbar = nullptr;
    if (FAILED(info.pFilter->QueryInterface(dshow::IID_IAMCrossbar, reinterpret_cast<void**>(&crossbar))) ||
        !crossbar) {
        info.pFilter->Release();
        upstream->Release();
        return end;
    }
    const LONG output = IndexOfPin(info.pFilter, upstream);
    LONG outputs = 0, inputs = 0;
    crossbar->get_PinCounts(&outputs, &inputs);
    LONG relatedOutput = -1, outputType = 0;
    crossbar->get_CrossbarPinInfo(FALSE, output, &relatedOutput, &outputType);
    // An output index of -1 skips the loop, so no step is recorded for an unidentified pin.
    for (LONG input = 0; output >= 0 && input < inputs; ++input) {
        LONG relatedInput = -1, inputType = 0;
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, input, &relatedInput, &inputType))) continue;
        // CanRoute answers S_FALSE, a success code, for an impossible route, so only S_OK counts.
        if (inputType >= kFirstAudioType || crossbar->CanRoute(output, input) != S_OK) continue;
        com::IPin* inputPin = PinOfIndex(info.pFilter, dshow::PINDIR_INPUT, input);
        if (!inputPin) continue;
        // Steps on the working path borrow the reference this call holds; the pop below removes
        // them before it is released.
        route->push_back(
            {crossbar, input, output, inputType, outputType, relatedInput, relatedOutput, depth});
        // S_FALSE means the deeper call recorded its own routes. With input 0 open and input 1 fed
        // by a second crossbar with two open inputs, all routable video, this records 1 + 2 = 3
        // routes.
        if (BuildRoutingList(inputPin, route, depth + 1) == S_OK) {
            // The end of a route: the whole chain becomes one route, with a reference per crossbar.
            for (CrossbarStep& step : *route) step.crossbar->AddRef();
            RoutingList.push_back(*route);
        }
        route->pop_back();
        inputPin->Release();
    }
    crossbar->Release();
    info.pFilter->Release();
    upstream->Release();
    return S_FALSE;
}

}  // namespace tray
