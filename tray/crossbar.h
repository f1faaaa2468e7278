// The crossbar routing object: every video route through the crossbars in front of an analog capture
// input, found by walking upstream from that input.
#pragma once

#include <vector>

#include "platform/dshow/capture_device.h"
#include "platform/dshow/interfaces.h"

namespace tray {

// One crossbar on a route: which of its inputs feeds which of its outputs.
struct CrossbarStep {
    platform::dshow::IAMCrossbar* crossbar;  // a reference
    LONG inputIndex, outputIndex;
    LONG inputType, outputType;        // physical connector types
    LONG relatedInput, relatedOutput;  // the related pins' indexes
    int depth;                         // 0 for the crossbar next to the capture input
};
using CrossbarRoute = std::vector<CrossbarStep>;  // nearest crossbar first

class CCrossbar {
  public:
    // Walks from `startingInput` (an input pin of the capture filter); *status is the walk's result.
    CCrossbar(platform::com::IPin* startingInput, HRESULT* status);
    ~CCrossbar();
    CCrossbar(const CCrossbar&) = delete;
    CCrossbar& operator=(const CCrossbar&) = delete;

    LONG GetInputCount() const { return static_cast<LONG>(RoutingList.size()); }
    const std::vector<CrossbarRoute>& routes() const { return RoutingList; }

  private:
    // From `pin` upstream: S_OK when no crossbar feeds it (the end of a route, past at least one
    // crossbar), S_FALSE when one does (its routes are recorded), a failure when none feeds the
    // capture input itself.
    HRESULT BuildRoutingList(platform::com::IPin* pin, CrossbarRoute* route, int depth);

    platform::com::IPin* startingInput_;  // a reference
    std::vector<CrossbarRoute> RoutingList;
};

}  // namespace tray
