// Classes of the test server module: a plain object and a plug-in that exists only aggregated.
#pragma once

#include "platform/com/unknown.h"

namespace kvtest {

using platform::com::IUnknown;

constexpr CLSID CLSID_TestObject{
    0x6F1D2A10, 0x1B2C, 0x4D3E, {0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01}};
constexpr CLSID CLSID_TestPlugin{
    0x6F1D2A10, 0x1B2C, 0x4D3E, {0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02}};
constexpr IID IID_ITestValue{0x6F1D2A10, 0x1B2C, 0x4D3E, {0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x10}};
constexpr IID IID_ITestPlugin{0x6F1D2A10, 0x1B2C, 0x4D3E, {0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x11}};

struct ITestValue : IUnknown {
    virtual HRESULT GetValue(LONG* value) = 0;
    virtual HRESULT SetValue(LONG value) = 0;

  protected:
    ~ITestValue() = default;
};

struct ITestPlugin : IUnknown {
    // The value the outer object's ITestValue holds, read through the outer unknown.
    virtual HRESULT ReadOuterValue(LONG* value) = 0;

  protected:
    ~ITestPlugin() = default;
};

}  // namespace kvtest
