// Interfaces of analog capture devices: the crossbar that routes physical inputs to a capture input,
// and the id of the video-for-windows capture dialogs such devices answer (no filter of this layer
// answers it; callers ask for it and go on without).
#pragma once

#include "platform/base/guid.h"
#include "platform/com/unknown.h"
#include "platform/dshow/guids.h"

namespace platform::dshow {

constexpr IID IID_IAMCrossbar{0xC6E13380, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr IID IID_IAMVfwCaptureDialogs{
    0xD8D715A0, 0x6E5E, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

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
