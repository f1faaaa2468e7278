// An analog capture device behind crossbars, made of small fake filters: the crossbar routing object's
// walk, and the launcher's graph steps over a device with an analog input, caption pins and a
// format that is no video type.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/moniker.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/capture_device.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/results.h"
#include "platform/ksproxy/interfaces.h"
#include "tray/camera_launcher.h"
#include "tray/crossbar.h"

namespace {

using namespace platform;
using dshow::CBaseFilter;
using dshow::CBasePin;
using dshow::CCritSec;

// Builds a capture device, crossbars and a microphone from small fake filters and runs
// tray::CCrossbar and tray::CameraLauncher over them. The filters own their pins, and the pins
// report a category and, if given one, a format. CrossbarChain wires two crossbars in front of a
// device, and the launch test hands filters to the launcher through fake monikers. Connected pins
// hold each other's filter, so connections are broken before the test gives up its references.
constexpr CLSID kFakeClass{0x2D1B1E47, 0x9C3E, 0x4E67, {0x8A, 0x51, 0x33, 0x0F, 0x6B, 0x10, 0x77, 0x01}};

// FORMAT_None says that no format block is attached, so these types differ in their major type
// alone.
dshow::CMediaType VideoType(const GUID& major = dshow::MEDIATYPE_Video) {
    dshow::CMediaType t(major);
    t.formattype = dshow::FORMAT_None;
    return t;
}

// A pin that takes any type, tells its category through the pin property set and, when asked to,
// answers IAMStreamConfig with one format.
class FakePin final : public CBasePin, public ksproxy::IKsPropertySet, public dshow::IAMStreamConfig {
  public:
    FakePin(CBaseFilter* filter, CCritSec* lock, const char16_t* name, dshow::PIN_DIRECTION direction,
            GUID category, const GUID* format)
        : CBasePin("FakePin", filter, lock, &result_, name, direction), category_(category) {
        // Without a format format_ stays empty, and the pin then does not offer IAMStreamConfig.
        if (format) format_ = std::make_unique<dshow::CMediaType>(VideoType(*format));
    }
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(com::REFIID iid, void** object) override {
        if (iid == ksproxy::IID_IKsPropertySet)
            return com::GetInterface(static_cast<ksproxy::IKsPropertySet*>(this), object);
        if (iid == dshow::IID_IAMStreamConfig && format_)
            return com::GetInterface(static_cast<dshow::IAMStreamConfig*>(this), object);
        return CBasePin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const dshow::CMediaType*) override { return S_OK; }
    // Position 0 gives the pin's format, or plain video if it has none; a higher position ends the
    // enumeration.
    HRESULT GetMediaType(int position, dshow::CMediaType* type) override {
        if (position > 0) return dshow::VFW_S_NO_MORE_ITEMS;
        *type = format_ ? *format_ : VideoType();
        return S_OK;
    }

    // IKsPropertySet: the pin category only.
    HRESULT Set(const GUID&, DWORD, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    // Answers the category query alone. A buffer shorter than a GUID, 16 bytes, is refused before
    // anything is written to it.
    HRESULT Get(const GUID& set, DWORD id, void*, DWORD, void* data, DWORD length, DWORD* returned) override {
        if (set != dshow::AMPROPSETID_Pin || id != dshow::AMPROPERTY_PIN_CATEGORY)
            return dshow::E_PROP_SET_UNSUPPORTED;
        if (length < sizeof(GUID)) return E_INVALIDARG;
        std::memcpy(data, &category_, sizeof(GUID));
        *returned = sizeof(GUID);
        return S_OK;
    }
    HRESULT QuerySupported(const GUID&, DWORD, DWORD*) override { return E_NOTIMPL; }

    // IAMStreamConfig: one format.
    HRESULT SetFormat(dshow::AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    // Hands out a newly allocated copy that the caller must free with DeleteMediaType. format_ is
    // set here, because QueryInterface gives this interface out only when there is a format.
    HRESULT GetFormat(dshow::AM_MEDIA_TYPE** type) override {
        *type = dshow::CreateMediaType(format_.get());
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    // Zero capabilities agree with GetStreamCaps, which answers S_FALSE for any index.
    HRESULT GetNumberOfCapabilities(int* count, int* size) override {
        *count = 0;
        *size = 0;
        return S_OK;
    }
    HRESULT GetStreamCaps(int, dshow::AM_MEDIA_TYPE**, BYTE*) override { return S_FALSE; }

  private:
    HRESULT result_ = S_OK;
    GUID category_;
    std::unique_ptr<dshow::CMediaType> format_;
};

// A filter whose pins the test adds one by one. It owns them, so a pointer returned by addPin is
// valid only while the filter lives. All its pins share the filter's lock.
class FakeFilter : public CBaseFilter {
  public:
    FakeFilter() : CBaseFilter("FakeFilter", nullptr, &lock_, kFakeClass) {}
    FakePin* addPin(const char16_t* name, dshow::PIN_DIRECTION direction, GUID category = dshow::GUID_NULL,
                    const GUID* format = nullptr) {
        pins_.push_back(std::make_unique<FakePin>(this, &lock_, name, direction, category, format));
        return pins_.back().get();
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? pins_[n].get() : nullptr; }
    // Breaks every connection, so that no pin holds its peer's filter.
    void disconnectAll() {
        for (auto& p : pins_) p->Disconnect();
    }

  private:
    CCritSec lock_;
    std::vector<std::unique_ptr<FakePin>> pins_;
};

// A crossbar: physical types of its inputs and outputs (pins made in that order, inputs first) and
// which input may feed which output.
class FakeCrossbar final : public FakeFilter, public dshow::IAMCrossbar {
  public:
    FakeCrossbar(std::vector<LONG> inputs, std::vector<LONG> outputs, std::vector<std::vector<bool>> routable)
        : inputs_(std::move(inputs)), outputs_(std::move(outputs)), routable_(std::move(routable)) {
        for (size_t i = 0; i < inputs_.size(); ++i) addPin(u"in", dshow::PINDIR_INPUT);
        for (size_t i = 0; i < outputs_.size(); ++i) addPin(u"out", dshow::PINDIR_OUTPUT);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(com::REFIID iid, void** object) override {
        if (iid == dshow::IID_IAMCrossbar)
            return com::GetInterface(static_cast<dshow::IAMCrossbar*>(this), object);
        return FakeFilter::NonDelegatingQueryInterface(iid, object);
    }
    FakePin* input(size_t i) { return static_cast<FakePin*>(GetPin(static_cast<int>(i))); }
    // Outputs follow the inputs in the pin list: with three inputs, output(0) is pin 3.
    FakePin* output(size_t i) { return static_cast<FakePin*>(GetPin(static_cast<int>(inputs_.size() + i))); }

    HRESULT get_PinCounts(LONG* outputCount, LONG* inputCount) override {
        *outputCount = static_cast<LONG>(outputs_.size());
        *inputCount = static_cast<LONG>(inputs_.size());
        return S_OK;
    }
    // routable_ is indexed by output first, then by input. S_FALSE is a success code, so a caller
    // must compare with S_OK; SUCCEEDED would take a refused route for a possible one.
    HRESULT CanRoute(LONG out, LONG in) override {
        if (out < 0 || in < 0 || size_t(out) >= outputs_.size() || size_t(in) >= inputs_.size())
            return E_INVALIDARG;
        return routable_[size_t(out)][size_t(in)] ? S_OK : S_FALSE;
    }
    HRESULT Route(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_IsRoutedTo(LONG, LONG*) override { return E_NOTIMPL; }
    // The related numbers are made up from the index, 100 + index for inputs and 200 + index for
    // outputs, so that a test can tell which pin was asked about: input 1 reports 101.
    HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) override {
        const std::vector<LONG>& types = isInput ? inputs_ : outputs_;
        if (index < 0 || size_t(index) >= types.size()) return E_INVALIDARG;
        *related = isInput ? 100 + index : 200 + index;
        *type = types[size_t(index)];
        return S_OK;
    }

  private:
    std::vector<LONG> inputs_, outputs_;
    std::vector<std::vector<bool>> routable_;
};

// Takes the test's own reference, since objects of the DirectShow base classes start with a count
// of zero. Each Make needs one NonDelegatingRelease later, which deletes the object if no other
// reference is left.
template <typename T>
T* Make(T* object) {
    object->NonDelegatingAddRef();
    return object;
}

// ASSERT_EQ leaves only this helper when it fails: the failure is recorded, but the calling test
// goes on.
void Connect(FakePin* out, FakePin* in) {
    dshow::CMediaType t = VideoType();
    ASSERT_EQ(out->Connect(in, &t), S_OK);
}

// Tuner and composite of an outer crossbar feed the inner crossbar's composite input; the inner one
// also has an S-Video input of its own and an audio input that no video route takes.
struct CrossbarChain {
    // The three filter pointers each stand for the reference taken by Make; analogIn belongs to
    // device and has no reference of its own.
    FakeFilter* device;
    FakePin* analogIn;
    FakeCrossbar* inner;
    FakeCrossbar* outer;

    CrossbarChain() {
        device = Make(new FakeFilter);
        analogIn = device->addPin(u"Analog Video In", dshow::PINDIR_INPUT, dshow::PIN_CATEGORY_ANALOGVIDEOIN);
        // The table lets the audio input reach the video output too, so a walk has to drop it for
        // its physical type, not for want of a route.
        inner = Make(new FakeCrossbar(
            {dshow::PhysConn_Video_Composite, dshow::PhysConn_Video_SVideo, dshow::PhysConn_Audio_Line},
            {dshow::PhysConn_Video_Composite}, {{true, true, true}}));
        // The outer S-Video input is the opposite case: its type is video, but the last entry of
        // the table is false. The outer crossbar therefore adds two routes, and with the inner
        // S-Video input the chain has three.
        outer = Make(new FakeCrossbar(
            {dshow::PhysConn_Video_Tuner, dshow::PhysConn_Video_Composite, dshow::PhysConn_Video_SVideo},
            {dshow::PhysConn_Video_Composite}, {{true, true, false}}));
        // The signal runs from the outer crossbar through inner input 0 to the device, so a walk
        // that starts at analogIn goes upstream.
        Connect(inner->output(0), analogIn);
        Connect(outer->output(0), inner->input(0));
    }
    ~CrossbarChain() {
        // All three filters are disconnected before the first release, so that none is destroyed
        // while a peer's pin still points to it.
        for (FakeFilter* f : {static_cast<FakeFilter*>(outer), static_cast<FakeFilter*>(inner), device})
            f->disconnectAll();
        outer->NonDelegatingRelease();
        inner->NonDelegatingRelease();
        device->NonDelegatingRelease();
    }
};

TEST(CrossbarRoutes, EveryVideoRouteThroughTheChainIsRecorded) {
    CrossbarChain chain;
    HRESULT status = E_FAIL;
    // The value returned by AddRef serves as a reading of the count, and the Release after it
    // restores the count. The same reading is taken again once the CCrossbar is gone, and the two
    // must match.
    const ULONG outerRefs = chain.outer->NonDelegatingAddRef();
    chain.outer->NonDelegatingRelease();
    {
        tray::CCrossbar crossbar(chain.analogIn, &status);
        EXPECT_TRUE(SUCCEEDED(status));
        ASSERT_EQ(crossbar.GetInputCount(), 3);
        // One row per route: its number of steps, the inner input, then the outer input and its
        // type. The last row's -1 and 0 are fillers, because a route of one step never reaches the
        // checks of a second step.
        struct Expected {
            size_t steps;
            LONG innerInput, outerInput, outerType;
        };
        // Depth first in input order: the outer crossbar's tuner, its composite, then the inner S-Video.
        const Expected expected[] = {{2, 0, 0, dshow::PhysConn_Video_Tuner},
                                     {2, 0, 1, dshow::PhysConn_Video_Composite},
                                     {1, 1, -1, 0}};
        for (size_t r = 0; r < 3; ++r) {
            const tray::CrossbarRoute& route = crossbar.routes()[r];
            ASSERT_EQ(route.size(), expected[r].steps) << "route " << r;
            // Step 0 is the crossbar next to the device; step 1, if present, is the one feeding
            // it.
            EXPECT_EQ(route[0].depth, 0);
            EXPECT_EQ(route[0].inputIndex, expected[r].innerInput);
            EXPECT_EQ(route[0].outputIndex, 0);
            EXPECT_EQ(route[0].outputType, dshow::PhysConn_Video_Composite);
            // Follows the numbering of FakeCrossbar: inner input 1 must show 101, and the single
            // output 0 must show 200.
            EXPECT_EQ(route[0].relatedInput, 100 + expected[r].innerInput);
            EXPECT_EQ(route[0].relatedOutput, 200);
            if (route.size() == 2) {
                EXPECT_EQ(route[1].depth, 1);
                EXPECT_EQ(route[1].inputIndex, expected[r].outerInput);
                EXPECT_EQ(route[1].inputType, expected[r].outerType);
                // The cast to IAMCrossbar comes before the one to void*, because FakeCrossbar has
                // several bases and the interface's address can differ from the object's.
                EXPECT_EQ(static_cast<void*>(route[1].crossbar),
                          static_cast<void*>(static_cast<dshow::IAMCrossbar*>(chain.outer)));
            }
        }
    }
    // The object gave back every crossbar reference it took.
    EXPECT_EQ(chain.outer->NonDelegatingAddRef(), outerRefs);
    chain.outer->NonDelegatingRelease();
}

// Covers two ways for the walk to find no crossbar: the input pin has no connection, or it is
// connected to a filter that does not offer IAMCrossbar. Both must give a failed status and no
// inputs.
TEST(CrossbarRoutes, AnInputWithoutACrossbarInFrontFails) {
    FakeFilter* device = Make(new FakeFilter);
    FakePin* in = device->addPin(u"Analog Video In", dshow::PINDIR_INPUT, dshow::PIN_CATEGORY_ANALOGVIDEOIN);
    FakeFilter* source = Make(new FakeFilter);
    FakePin* out = source->addPin(u"out", dshow::PINDIR_OUTPUT);
    // Starts as a success, so that the first failure seen must have been set by the constructor.
    HRESULT status = S_OK;
    {
        tray::CCrossbar unconnected(in, &status);
        EXPECT_TRUE(FAILED(status));
        EXPECT_EQ(unconnected.GetInputCount(), 0);
    }
    Connect(out, in);
    {
        tray::CCrossbar notACrossbar(in, &status);
        EXPECT_TRUE(FAILED(status));
        EXPECT_EQ(notACrossbar.GetInputCount(), 0);
    }
    source->disconnectAll();
    device->disconnectAll();
    source->NonDelegatingRelease();
    device->NonDelegatingRelease();
}

// A moniker that binds to a given filter and names it.
class FakeMoniker final : public com::IMoniker {
  public:
    // The filter is borrowed without AddRef, so it has to outlive each bind made through this
    // moniker.
    FakeMoniker(dshow::IBaseFilter* filter, const char16_t* name) : filter_(filter), name_(name) {}
    HRESULT QueryInterface(com::REFIID iid, void** object) override {
        // The comma expression clears the out pointer and then returns E_NOINTERFACE.
        if (iid != com::IID_IUnknown) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the test's stack
    // Gives out the prepared filter itself instead of making a new one, so the launcher sees the
    // very pins and connections the test set up.
    HRESULT BindToObject(com::IBindCtx*, com::IMoniker*, com::REFIID iid, void** object) override {
        return filter_->QueryInterface(iid, object);
    }
    // Builds a new bag for each call, with FriendlyName as its one property. VariantClear frees
    // the string allocated here, and the bag's reference passes to the caller, who must release
    // it.
    HRESULT BindToStorage(com::IBindCtx*, com::IMoniker*, com::REFIID iid, void** object) override {
        if (iid != com::IID_IPropertyBag) return E_NOINTERFACE;
        com::IPropertyBag* bag = nullptr;
        if (FAILED(com::CreateMemoryPropertyBag(&bag))) return E_OUTOFMEMORY;
        com::VARIANT v;
        com::VariantInit(&v);
        v.vt = com::VT_BSTR;
        v.bstrVal = com::SysAllocString(name_.c_str());
        bag->Write(u"FriendlyName", &v);
        com::VariantClear(&v);
        *object = bag;
        return S_OK;
    }
    HRESULT GetDisplayName(com::IBindCtx*, com::IMoniker*, com::LPOLESTR*) override { return E_NOTIMPL; }
    ULONG refs() const { return refs_; }

  private:
    dshow::IBaseFilter* filter_;
    std::u16string name_;
    // Starts at 1 for the test's own hold, so a reading above 1 shows references taken by others.
    ULONG refs_ = 1;
};

class AnalogLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        // COM has to be up before the launcher creates objects; TearDown makes the one matching
        // CoUninitialize call.
        com::CoInitialize(nullptr);
        dshow::InstallMediaClasses();
    }
    void TearDown() override { com::CoUninitialize(); }
};

TEST_F(AnalogLaunch, GraphStepsFindCrossbarCaptionsAndTheNonVideoFormat) {
    CrossbarChain chain;
    // The device's capture pin streams interleaved video with sound; it has a VBI pin.
    chain.device->addPin(u"Capture", dshow::PINDIR_OUTPUT, dshow::PIN_CATEGORY_CAPTURE,
                         &dshow::MEDIATYPE_Interleaved);
    // The first launch has this pin and expects captions; the camera of the second launch has none
    // and expects no captions.
    chain.device->addPin(u"VBI", dshow::PINDIR_OUTPUT, dshow::PIN_CATEGORY_VBI);
    FakeFilter* microphone = Make(new FakeFilter);
    microphone->addPin(u"Capture", dshow::PINDIR_OUTPUT, dshow::PIN_CATEGORY_CAPTURE,
                       &dshow::MEDIATYPE_Audio);
    FakeMoniker video(chain.device, u"Analog Tuner");
    FakeMoniker audio(microphone, u"Line In");
    {
        // The launcher sits in a block of its own, so that it is destroyed before the moniker
        // counts are read at the end and before the filters are released.
        tray::CameraLauncher launcher(u"Analog Tuner");
        ASSERT_TRUE(launcher.ChooseDevices(&video, &audio));
        // ADD_FAILURE does not stop the test, so each recorded error shows up in one run.
        for (auto& e : launcher.errors()) ADD_FAILURE() << e;
        EXPECT_TRUE(launcher.hasStreamConfig());
        EXPECT_FALSE(launcher.audioRelevant());  // the format is not a video type
        // A microphone was offered, but it stays out of the graph because the capture format is
        // interleaved.
        EXPECT_FALSE(launcher.hasAudioFilter());
        EXPECT_TRUE(launcher.captionsAvailable());
        // The same three routes as in the route test: outer tuner, outer composite and inner
        // S-Video.
        EXPECT_EQ(launcher.crossbarRoutes(), 3);
        EXPECT_EQ(launcher.videoName(), u"Analog Tuner");
    }
    {
        // A video format: the audio device joins the graph with its stream configuration.
        FakeFilter* camera = Make(new FakeFilter);
        // This is the camera's only pin; with no analog input there is nowhere to start a crossbar
        // walk, hence the 0 routes below.
        camera->addPin(u"Capture", dshow::PINDIR_OUTPUT, dshow::PIN_CATEGORY_CAPTURE,
                       &dshow::MEDIATYPE_Video);
        FakeMoniker plain(camera, u"Plain");
        {
            tray::CameraLauncher launcher(u"Plain");
            ASSERT_TRUE(launcher.ChooseDevices(&plain, &audio));
            for (auto& e : launcher.errors()) ADD_FAILURE() << e;
            EXPECT_TRUE(launcher.audioRelevant());
            EXPECT_TRUE(launcher.hasAudioFilter());
            EXPECT_FALSE(launcher.captionsAvailable());
            EXPECT_EQ(launcher.crossbarRoutes(), 0);
            // The graph is torn down first and its filters are released second. Neither step lets
            // go of the chosen moniker, so the count is 2: one for the test and one for the
            // launcher. It drops to 1 when the launcher is destroyed.
            launcher.TearDownCaptureGraph();
            launcher.ReleaseCaptureGraph();
            EXPECT_FALSE(launcher.hasAudioFilter());
            EXPECT_EQ(plain.refs(), 2u);  // the launcher still holds the chosen moniker
        }
        EXPECT_EQ(plain.refs(), 1u);
        camera->NonDelegatingRelease();
    }
    // Back at the starting count, so the launchers have released each moniker reference they took.
    EXPECT_EQ(video.refs(), 1u);
    EXPECT_EQ(audio.refs(), 1u);
    microphone->NonDelegatingRelease();
}

}  // namespace
