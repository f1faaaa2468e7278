// The interfaces of filters, pins, samples and graphs, in the declared order of their methods.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/results.h"
#include "platform/win32/windef.h"

namespace platform::com {
// The stream pin, declared here for every layer that names it.
struct IPin;
}  // namespace platform::com

namespace platform::dshow {

using com::IUnknown;
using com::LPOLESTR;
using com::REFCLSID;
using com::REFIID;
using OAHWND = LONG_PTR;
using OAFilterState = LONG;
using HEVENT = LONG_PTR;

struct IBaseFilter;
struct IFilterGraph;
struct IEnumMediaTypes;
struct IReferenceClock;

enum FILTER_STATE : LONG { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : LONG { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

struct PIN_INFO {
    IBaseFilter* pFilter;  // a reference
    PIN_DIRECTION dir;
    char16_t achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    char16_t achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // a reference, or null outside a graph
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

  protected:
    ~IPersist() = default;
};

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

  protected:
    ~IMediaFilter() = default;
};

using HSEMAPHORE = LONG_PTR;

// A clock in 100-ns units; the graph's is the platform's one clock (real or virtual).
struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    // Sets `event` (a kernel event handle) once the clock reaches base + stream.
    virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event,
                               DWORD_PTR* cookie) = 0;
    // Releases `semaphore` once at start and then every period.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                   DWORD_PTR* cookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;

  protected:
    ~IReferenceClock() = default;
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, com::IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** copy) = 0;

  protected:
    ~IEnumPins() = default;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCWSTR id, com::IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPOLESTR* info) = 0;

  protected:
    ~IBaseFilter() = default;
};

struct IEnumMediaTypes : IUnknown {
    // Each type in task memory (DeleteMediaType).
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;

  protected:
    ~IEnumMediaTypes() = default;
};

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;

  protected:
    ~IMediaSample() = default;
};

struct IMemInputPin : IUnknown {
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    // S_OK when Receive may block.
    virtual HRESULT ReceiveCanBlock() = 0;

  protected:
    ~IMemInputPin() = default;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** copy) = 0;

  protected:
    ~IEnumFilters() = default;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(com::IPin* out, com::IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Reconnect(com::IPin* pin) = 0;
    virtual HRESULT Disconnect(com::IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;

  protected:
    ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph {
    virtual HRESULT Connect(com::IPin* out, com::IPin* in) = 0;
    virtual HRESULT Render(com::IPin* out) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(intptr_t file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;

  protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // VFW_S_STATE_INTERMEDIATE while a pause has not completed within the time.
    virtual HRESULT GetState(LONG milliseconds, OAFilterState* state) = 0;
    virtual HRESULT RenderFile(com::BSTR file) = 0;
    virtual HRESULT StopWhenReady() = 0;

  protected:
    ~IMediaControl() = default;
};

enum AM_SEEKING_FLAGS : DWORD {
    AM_SEEKING_NoPositioning = 0,
    AM_SEEKING_AbsolutePositioning = 1,
    AM_SEEKING_RelativePositioning = 2,
    AM_SEEKING_IncrementalPositioning = 3,
    AM_SEEKING_PositioningBitsMask = 3,
};
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 1, AM_SEEKING_CanSeekForwards = 2,
                AM_SEEKING_CanSeekBackwards = 4, AM_SEEKING_CanGetCurrentPos = 8,
                AM_SEEKING_CanGetStopPos = 16, AM_SEEKING_CanGetDuration = 32;

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;

  protected:
    ~IMediaSeeking() = default;
};

constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;

struct IMediaEventEx : IUnknown {
    virtual HRESULT GetEventHandle(HEVENT* event) = 0;
    // E_ABORT when no event came within the time.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) = 0;
    virtual HRESULT WaitForCompletion(LONG milliseconds, LONG* code) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
    // Every event posts `message` (wParam = 0, lParam = `instance`) to the window.
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;
    virtual HRESULT SetNotifyFlags(LONG flags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* flags) = 0;

  protected:
    ~IMediaEventEx() = default;
};

struct IBasicAudio : IUnknown {
    virtual HRESULT put_Volume(LONG volume) = 0;  // -10000 (silence) .. 0, hundredths of a decibel
    virtual HRESULT get_Volume(LONG* volume) = 0;
    virtual HRESULT put_Balance(LONG balance) = 0;  // -10000 .. 10000
    virtual HRESULT get_Balance(LONG* balance) = 0;

  protected:
    ~IBasicAudio() = default;
};

struct IBasicVideo : IUnknown {
    virtual HRESULT get_AvgTimePerFrame(double* seconds) = 0;
    virtual HRESULT get_SourceWidth(LONG* width) = 0;
    virtual HRESULT get_SourceHeight(LONG* height) = 0;
    virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    // A copy of the current picture as a packed DIB (header, then bottom-up rows); *size in and out.
    virtual HRESULT GetCurrentImage(LONG* size, LONG* image) = 0;

  protected:
    ~IBasicVideo() = default;
};

constexpr LONG OATRUE = -1, OAFALSE = 0;

struct IVideoWindow : IUnknown {
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG* style) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT get_Visible(LONG* visible) = 0;
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    // One side of the position (the others stay).
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;

  protected:
    ~IVideoWindow() = default;
};

struct IFileSourceFilter : IUnknown {
    virtual HRESULT Load(LPCWSTR file, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) = 0;

  protected:
    ~IFileSourceFilter() = default;
};

struct IFileSinkFilter : IUnknown {
    virtual HRESULT SetFileName(LPCWSTR file, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) = 0;

  protected:
    ~IFileSinkFilter() = default;
};

// The capabilities of one format of a capture pin (the driver's record for the format's range).
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// The formats of an output pin. Media types are handed out in task memory (DeleteMediaType).
struct IAMStreamConfig : IUnknown {
    // The format the pin connects with from now on; a connected pin reconnects with it.
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
    // The connection's type, else the format set, else the first the pin offers.
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
    // How many formats GetStreamCaps gives and the size of their capability record.
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    // S_FALSE past the last format.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;

  protected:
    ~IAMStreamConfig() = default;
};

enum CompressionCaps : LONG {
    CompressionCaps_CanQuality = 0x01,
    CompressionCaps_CanCrunch = 0x02,
    CompressionCaps_CanKeyFrame = 0x04,
    CompressionCaps_CanBFrame = 0x08,
    CompressionCaps_CanWindow = 0x10,
};

// The settings of a compressor's output pin. Quality 0 (worst) .. 1 (best); a negative value is the
// compressor's default.
struct IAMVideoCompression : IUnknown {
    virtual HRESULT put_KeyFrameRate(LONG rate) = 0;
    virtual HRESULT get_KeyFrameRate(LONG* rate) = 0;
    virtual HRESULT put_PFramesPerKeyFrame(LONG frames) = 0;
    virtual HRESULT get_PFramesPerKeyFrame(LONG* frames) = 0;
    virtual HRESULT put_Quality(double quality) = 0;
    virtual HRESULT get_Quality(double* quality) = 0;
    virtual HRESULT put_WindowSize(DWORDLONG size) = 0;
    virtual HRESULT get_WindowSize(DWORDLONG* size) = 0;
    // Texts in bytes (*cbVersion, *cbDescription in and out); any output may be null.
    virtual HRESULT GetInfo(char16_t* version, int* cbVersion, char16_t* description, int* cbDescription,
                            LONG* defaultKeyFrameRate, LONG* defaultPFramesPerKey, double* defaultQuality,
                            LONG* capabilities) = 0;
    virtual HRESULT OverrideKeyFrame(LONG frame) = 0;
    virtual HRESULT OverrideFrameSize(LONG frame, LONG size) = 0;

  protected:
    ~IAMVideoCompression() = default;
};

// The DV decoder's picture size: the full frame or a half, quarter or eighth of it on each side.
enum DVRESOLUTION : int {
    DVRESOLUTION_FULL = 1000,
    DVRESOLUTION_HALF = 1001,
    DVRESOLUTION_QUARTER = 1002,
    DVRESOLUTION_DC = 1003,
};
// Applies from the decoder's next output connection on.
struct IIPDVDec : IUnknown {
    virtual HRESULT get_IPDisplay(int* displayPix) = 0;
    virtual HRESULT put_IPDisplay(int displayPix) = 0;

  protected:
    ~IIPDVDec() = default;
};

enum { VMR_ARMODE_NONE = 0, VMR_ARMODE_LETTER_BOX = 1 };
enum { VMRMode_Windowed = 1, VMRMode_Windowless = 2, VMRMode_Renderless = 4 };

struct IVMRAspectRatioControl : IUnknown {
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;

  protected:
    ~IVMRAspectRatioControl() = default;
};

struct IVMRFilterConfig : IUnknown {
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* mode) = 0;

  protected:
    ~IVMRFilterConfig() = default;
};

struct ICaptureGraphBuilder : IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    // Adds the multiplexer for `type` (MEDIASUBTYPE_Avi or a writer's class id) and a file writer.
    virtual HRESULT SetOutputFileName(const GUID* type, LPCWSTR file, IBaseFilter** mux,
                                      IFileSinkFilter** sink) = 0;
    virtual HRESULT FindInterface(const GUID* category, IBaseFilter* filter, REFIID iid, void** object) = 0;
    virtual HRESULT RenderStream(const GUID* category, IUnknown* source, IBaseFilter* compressor,
                                 IBaseFilter* renderer) = 0;

  protected:
    ~ICaptureGraphBuilder() = default;
};

struct ICaptureGraphBuilder2 : IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    virtual HRESULT SetOutputFileName(const GUID* type, LPCWSTR file, IBaseFilter** mux,
                                      IFileSinkFilter** sink) = 0;
    virtual HRESULT FindInterface(const GUID* category, const GUID* mediaType, IBaseFilter* filter,
                                  REFIID iid, void** object) = 0;
    virtual HRESULT RenderStream(const GUID* category, const GUID* mediaType, IUnknown* source,
                                 IBaseFilter* compressor, IBaseFilter* renderer) = 0;
    virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                            const GUID* mediaType, BOOL unconnected, int index, com::IPin** pin) = 0;

  protected:
    ~ICaptureGraphBuilder2() = default;
};

}  // namespace platform::dshow

namespace platform::com {

struct IPin : IUnknown {
    virtual HRESULT Connect(IPin* receive, const dshow::AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const dshow::AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    // VFW_E_NOT_CONNECTED when unconnected; else the peer with a reference.
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(dshow::AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(dshow::PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(dshow::PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryId(LPOLESTR* id) = 0;
    // S_OK when the pin would accept the type, S_FALSE otherwise.
    virtual HRESULT QueryAccept(const dshow::AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(dshow::IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(dshow::REFERENCE_TIME start, dshow::REFERENCE_TIME stop, double rate) = 0;

  protected:
    ~IPin() = default;
};

}  // namespace platform::com

namespace platform::dshow {
using com::IPin;
}  // namespace platform::dshow
