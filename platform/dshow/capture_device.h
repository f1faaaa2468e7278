// The crossbar of analog capture devices, which routes physical inputs to a capture input (its id and
// the capture dialogs' id are in guids.h).
#pragma once

#include "platform/base/guid.h"
#include "platform/com/unknown.h"
#include "platform/dshow/guids.h"

namespace platform::dshow {

// Physical connector types of crossbar pins: video below 0x1000, audio from 0x1000.
enum PhysicalConnectorType : LONG {
    PhysConn_Video_Tuner = 1,
    PhysConn_Video_Composite = 2,
    PhysConn_Video_SVideo = 3,
    PhysConn_Audio_Tuner = 0x1000,
    PhysConn_Audio_Line = 0x1001,
};

// Pin indexes count the inputs and the outputs separately, in the filter's pin order.
struct IAMCrossbar : com::IUnknown {
    virtual HRESULT get_PinCounts(LONG* outputCount, LONG* inputCount) = 0;
    // S_OK when the input can be routed to the output, S_FALSE when not.
    virtual HRESULT CanRoute(LONG outputIndex, LONG inputIndex) = 0;
    virtual HRESULT Route(LONG outputIndex, LONG inputIndex) = 0;
    virtual HRESULT get_IsRoutedTo(LONG outputIndex, LONG* inputIndex) = 0;
    // The related pin (the audio pin of a video input, and back) and the physical type.
    virtual HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* relatedIndex, LONG* physicalType) = 0;

  protected:
    ~IAMCrossbar() = default;
};

}  // namespace platform::dshow
