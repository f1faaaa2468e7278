// The proxy over the driver: VideoProcAmp ranges and values, VideoControl, property pass-through.
#include <gtest/gtest.h>

#include <cstring>

#include "camera_fixture.h"
#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/ksproxy/proxy_filter.h"
#include "platform/ksproxy/video_devices.h"

namespace kvtest {
namespace {

using namespace platform::com;
using namespace platform::ksproxy;

// Drives the proxy's interfaces over the simulated camera and compares the answers with the
// expected driver tables and with the camera's own state. The tests get their interface on the
// capture filter's path either from the fixture's helper or by calling CreateKsProxy directly. Two
// of them end by releasing the last pointer by hand and expecting a count of zero, so a reference
// leaked by an earlier call fails the test.
class ProxyControls : public CameraFixture {
  protected:
    // Uses EXPECT because a fatal assertion cannot return from a function that has a result; on
    // failure the caller sees a null pointer and has to assert on it.
    template <typename T>
    Ptr<T> proxy(const IID& iid) {
        Ptr<T> p;
        EXPECT_EQ(CreateKsProxy(path_, iid, p.putVoid()), S_OK);
        return p;
    }
};

TEST_F(ProxyControls, ProcAmpAnswersTheDriversRangesAndValues) {
    Ptr<IAMVideoProcAmp> amp = proxy<IAMVideoProcAmp>(IID_IAMVideoProcAmp);
    ASSERT_NE(amp, nullptr);
    struct Row {
        LONG property;
        LONG min, max, step, def;
    } rows[] = {
        {VideoProcAmp_Brightness, 0, 127, 1, 36},     {VideoProcAmp_Contrast, 0, 63, 1, 32},
        {VideoProcAmp_Saturation, -100, 100, 1, 0},   {VideoProcAmp_Gamma, 0, 31, 1, 15},
        {VideoProcAmp_ColorEnable, 0, 255, 255, 255}, {VideoProcAmp_BacklightCompensation, 0, 255, 255, 255},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.property);
        // No row expects -1, so an output the call leaves unwritten fails its comparison.
        LONG min = -1, max = -1, step = -1, def = -1, caps = -1;
        ASSERT_EQ(amp->GetRange(r.property, &min, &max, &step, &def, &caps), S_OK);
        EXPECT_EQ(min, r.min);
        EXPECT_EQ(max, r.max);
        EXPECT_EQ(step, r.step);
        EXPECT_EQ(def, r.def);
        EXPECT_EQ(caps, 0);  // the driver answers no capabilities
        LONG value = -1, flags = -1;
        ASSERT_EQ(amp->Get(r.property, &value, &flags), S_OK);
        EXPECT_EQ(value, r.def);  // a fresh camera holds the defaults
    }
    // A set reaches the camera; a refused one changes nothing.
    ASSERT_EQ(amp->Set(VideoProcAmp_Brightness, 100, VideoProcAmp_Flags_Manual), S_OK);
    // Reads the simulated camera directly, which shows the value went through the driver and was
    // not just remembered by the proxy.
    EXPECT_EQ(camera_->controls().brightness, 100);
    // 128 is one above the brightness maximum of 127, and -101 below is one under the saturation
    // minimum of -100. The read that follows must still give 100.
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 128, 0), E_INVALIDARG);
    EXPECT_EQ(amp->Set(VideoProcAmp_Saturation, -101, 0), E_INVALIDARG);
    LONG value = 0, flags = 0;
    ASSERT_EQ(amp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 100);
    ASSERT_EQ(amp->Set(VideoProcAmp_Saturation, -40, 0), S_OK);
    ASSERT_EQ(amp->Get(VideoProcAmp_Saturation, &value, &flags), S_OK);
    EXPECT_EQ(value, -40);
    // The range is 0 to 255 in steps of 255, so 7 lies between the two valid values; it is
    // accepted and reads back as 255.
    ASSERT_EQ(amp->Set(VideoProcAmp_ColorEnable, 7, 0), S_OK);
    ASSERT_EQ(amp->Get(VideoProcAmp_ColorEnable, &value, &flags), S_OK);
    EXPECT_EQ(value, 255);
    // Items the driver does not serve, and missing pointers.
    LONG a, b, c, d, e;
    EXPECT_EQ(amp->GetRange(VideoProcAmp_Hue, &a, &b, &c, &d, &e), HRESULT_FROM_WIN32(1168));
    EXPECT_EQ(amp->Get(VideoProcAmp_Gain, &value, &flags), HRESULT_FROM_WIN32(1168));
    EXPECT_EQ(amp->GetRange(VideoProcAmp_Brightness, nullptr, &b, &c, &d, &e), E_POINTER);
    // detach() takes the pointer out of the Ptr without releasing it, so this Release is the only
    // one and its result is the true final count.
    EXPECT_EQ(amp.detach()->Release(), 0u);
}

TEST_F(ProxyControls, VideoControlOverTheDriversSet) {
    Ptr<IAMVideoControl> vc = proxy<IAMVideoControl>(IID_IAMVideoControl);
    ASSERT_NE(vc, nullptr);
    LONG caps = 0, mode = 0;
    ASSERT_EQ(vc->GetCaps(nullptr, &caps), S_OK);
    EXPECT_EQ(caps, 2);
    ASSERT_EQ(vc->GetMode(nullptr, &mode), S_OK);
    EXPECT_EQ(mode, 12);
    EXPECT_EQ(vc->SetMode(nullptr, 1), S_OK);
    EXPECT_EQ(vc->SetMode(nullptr, 4), HRESULT_FROM_WIN32(50));

    // Frame durations in units of 100 ns: 2000000 is 5 frames per second, 333333 is 30 and 111111
    // is 90. The larger size offers the first seven, down to 166666 (60 per second), the smaller
    // one all nine.
    const LONGLONG durations[] = {2000000, 1000000, 666666, 500000, 400000, 333333, 166666, 133333, 111111};
    for (const auto& [size, count] : {std::pair{SIZE{640, 480}, 7}, std::pair{SIZE{320, 240}, 9}}) {
        LONG n = 0;
        LONGLONG* list = nullptr;
        ASSERT_EQ(vc->GetFrameRateList(nullptr, 0, size, &n, &list), S_OK);
        ASSERT_EQ(n, count);
        for (LONG i = 0; i < n; ++i) EXPECT_EQ(list[i], durations[i]);
        // The list is allocated by the callee and belongs to the caller.
        CoTaskMemFree(list);
        // Without a list pointer the call still succeeds and reports the count alone.
        EXPECT_EQ(vc->GetFrameRateList(nullptr, 0, size, &n, nullptr), S_OK);
        EXPECT_EQ(n, count);
    }
    LONGLONG rate = 0;
    ASSERT_EQ(vc->GetCurrentActualFrameRate(nullptr, &rate), S_OK);
    // Checks only that the rate is one of the listed durations, not which one.
    EXPECT_NE(std::find(std::begin(durations), std::end(durations), rate), std::end(durations));
    ASSERT_EQ(vc->GetMaxAvailableFrameRate(nullptr, 0, SIZE{640, 480}, &rate), S_OK);
    EXPECT_NE(std::find(std::begin(durations), std::end(durations), rate), std::end(durations));
}

TEST_F(ProxyControls, PropertyRequestsPassThrough) {
    Ptr<IKsPropertySet> set = proxy<IKsPropertySet>(IID_IKsPropertySet);
    ASSERT_NE(set, nullptr);
    // Camera-control records: the 40-byte record as instance data after the header, value at 28.
    BYTE instance[16] = {};
    BYTE record[40] = {};
    DWORD returned = 0;
    // The 24-byte property header and the 16 instance bytes make up the 40-byte record. Offset 28
    // therefore lies four bytes into the instance part, and item 22 returns there the product id 1
    // that the fixture gave the camera.
    ASSERT_EQ(set->Get(PROPSETID_CAMCTRL, 22, instance, sizeof instance, record, sizeof record, &returned),
              S_OK);
    LONG product = 0;
    std::memcpy(&product, record + 28, 4);
    EXPECT_EQ(product, 1);
    DWORD support = 0;
    ASSERT_EQ(set->QuerySupported(PROPSETID_VIDCAP_VIDEOPROCAMP, 0, &support), S_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    ASSERT_EQ(set->QuerySupported(PROPSETID_CAMCTRL, 22, &support), S_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);
    const GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(set->QuerySupported(unknown, 0, &support), HRESULT_FROM_WIN32(1168));

    // IKsControl with a buffer too small: the size needed comes back.
    Ptr<IKsControl> control;
    ASSERT_EQ(set.as(IID_IKsControl, &control), S_OK);
    KSPROPERTY_VIDEOPROCAMP_S amp{};
    amp.Property = {{{PROPSETID_VIDCAP_VIDEOPROCAMP, 0, KSPROPERTY_TYPE_BASICSUPPORT}}};
    ULONG needed = 0;
    // With no room for data the call fails with ERROR_MORE_DATA but still fills in `needed`. That
    // size exceeds the bare description, because the range members follow it.
    EXPECT_EQ(control->KsProperty(&amp.Property, sizeof amp, nullptr, 0, &needed), HRESULT_FROM_WIN32(234));
    EXPECT_GT(needed, sizeof(KSPROPERTY_DESCRIPTION));
    EXPECT_EQ(control->KsProperty(nullptr, 0, nullptr, 0, &needed), E_INVALIDARG);
    control.reset();

    // The object's identity and the handle it keeps.
    Ptr<IKsObject> object;
    ASSERT_EQ(set.as(IID_IKsObject, &object), S_OK);
    EXPECT_NE(object->KsGetObjectHandle(), nullptr);
    Ptr<IUnknown> a, b;
    // COM requires every interface of an object to give the same IUnknown pointer, so comparing
    // the two proves a single identity.
    object.as(IID_IUnknown, &a);
    set.as(IID_IUnknown, &b);
    EXPECT_EQ(a.get(), b.get());
    // These references have to go before the final Release, or its count could not be zero.
    a.reset();
    b.reset();
    object.reset();
    EXPECT_EQ(set.detach()->Release(), 0u);
}

TEST_F(ProxyControls, UnopenableFilter) {
    // Starts non-null, so the null check below proves that the failed creation cleared the output.
    void* p = reinterpret_cast<void*>(1);
    // The fixture adds a single device and none is numbered 9, so the open's ERROR_FILE_NOT_FOUND
    // comes back as the HRESULT.
    EXPECT_EQ(CreateKsProxy("\\\\?\\ks#dev9#{65E8773D-8F56-11D0-A3B9-00A0C9223196}#GLOBAL", IID_IUnknown, &p),
              HRESULT_FROM_WIN32(2));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CreateKsProxy(path_, IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace
}  // namespace kvtest
