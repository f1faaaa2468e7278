// A proxy plug-in for tests: aggregated for the camera-control set, it takes the filter handle from
// the proxy while it is built and reads the camera's ids through it.
#pragma once

#include "platform/com/unknown.h"

namespace kvtest {

constexpr IID IID_ITestCameraIds{
    0x3D7E9A00, 0x4C1B, 0x4E2F, {0x8A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01}};

struct ITestCameraIds : platform::com::IUnknown {
    virtual HRESULT GetIds(LONG* vendorId, LONG* productId) = 0;

  protected:
    ~ITestCameraIds() = default;
};

}  // namespace kvtest
