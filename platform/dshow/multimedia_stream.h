// Multimedia streams (CLSID_AMMultiMediaStream) in read mode over a filter graph: a primary audio
// stream played by the default audio renderer, or primary video and audio streams whose samples the
// caller fills (a DirectDraw surface per video sample, an IAudioData block per audio sample) from the
// media stream filter the streams add to the graph; the file opened with RenderFile (filters the caller
// put in the graph first are used), state, time, duration and seeking.
//
// Read mode: a sample's Update takes the next frame (video) or the next buffer full of sound (audio)
// that reaches the stream; synchronously, or with SSUPDATE_ASYNC answering MS_S_PENDING at once, and
// CompletionStatus then tells (or waits up to the time given for) S_OK, MS_S_PENDING or
// MS_S_ENDOFSTREAM. The stream holds the graph's data until a sample asks for it; stopping the stream
// ends the updates still waiting with MS_S_NOUPDATE.
// Write mode: each stream is an output pin of the media stream filter (it answers IPin, so that the
// capture-graph builder renders it into a compressor or multiplexer); a sample's Update sends its
// picture (bottom-up RGB of the stream's format) or its valid audio bytes with the times set on it,
// complete when Update returns.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/dshow/interfaces.h"

namespace platform::dshow {

using STREAM_TIME = LONGLONG;
using MSPID = GUID;

constexpr CLSID CLSID_AMMultiMediaStream{
    0x49C47CE5, 0x9BA4, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
constexpr IID IID_IMultiMediaStream{
    0xB502D1BC, 0x9A57, 0x11D0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
constexpr IID IID_IMediaStream{0xB502D1BD, 0x9A57, 0x11D0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
constexpr IID IID_IAMMultiMediaStream{
    0xBEBE595C, 0x9A6F, 0x11D0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
constexpr MSPID MSPID_PrimaryVideo{
    0xA35FF56A, 0x9FDA, 0x11D0, {0x8F, 0xDF, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
constexpr MSPID MSPID_PrimaryAudio{
    0xA35FF56B, 0x9FDA, 0x11D0, {0x8F, 0xDF, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};

enum STREAM_TYPE : LONG { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE : LONG { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

constexpr DWORD AMMSF_NOGRAPHTHREAD = 0x1;       // Initialize
constexpr DWORD AMMSF_ADDDEFAULTRENDERER = 0x1;  // AddMediaStream
constexpr DWORD AMMSF_CREATEPEER = 0x2;
constexpr DWORD AMMSF_STOPIFNOSAMPLES = 0x4;
constexpr DWORD AMMSF_NOCLOCK = 0x4;  // OpenFile
constexpr DWORD AMMSF_RUN = 0x8;
constexpr DWORD MMSSF_HASCLOCK = 0x1;
constexpr HRESULT MS_S_PENDING = 0x00040001;
constexpr HRESULT MS_S_NOUPDATE = 0x00040002;
constexpr HRESULT MS_S_ENDOFSTREAM = 0x00040003;
constexpr HRESULT MS_E_PURPOSEID = static_cast<HRESULT>(0x80040402);
constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x80040403);
constexpr HRESULT MS_E_INCOMPATIBLE = static_cast<HRESULT>(0x80040405);
constexpr HRESULT MS_E_BUSY = static_cast<HRESULT>(0x80040406);
constexpr HRESULT MS_E_INVALIDSTREAMTYPE = static_cast<HRESULT>(0x80040409);
constexpr HRESULT MS_E_NOTRUNNING = static_cast<HRESULT>(0x8004040A);

constexpr DWORD SSUPDATE_ASYNC = 0x1;       // Update
constexpr DWORD COMPSTAT_NOUPDATEOK = 0x1;  // CompletionStatus
constexpr DWORD COMPSTAT_WAIT = 0x2;
constexpr DWORD COMPSTAT_ABORT = 0x4;
constexpr DWORD DDSFF_PROGRESSIVERENDER = 0x1;  // IDirectDrawMediaStream::GetFormat flags

constexpr CLSID CLSID_MediaStreamFilter{
    0x49C47CE0, 0x9BA4, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
constexpr CLSID CLSID_AMAudioData{
    0xF2468580, 0xAF8A, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
constexpr IID IID_IStreamSample{0xB502D1BE, 0x9A57, 0x11D0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
constexpr IID IID_IDirectDrawMediaStream{
    0xF4104FCE, 0x9A70, 0x11D0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
constexpr IID IID_IDirectDrawStreamSample{
    0xF4104FCF, 0x9A70, 0x11D0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
constexpr IID IID_IAudioMediaStream{
    0xF7537560, 0xA3BE, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
constexpr IID IID_IAudioStreamSample{
    0x345FEE00, 0xABA5, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
constexpr IID IID_IMemoryData{0x327FC560, 0xAF60, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
constexpr IID IID_IAudioData{0x54C719C0, 0xAF60, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};

struct IMultiMediaStream;
struct IStreamSample;

struct IMediaStream : IUnknown {
    virtual HRESULT GetMultiMediaStream(IMultiMediaStream** stream) = 0;
    virtual HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) = 0;
    virtual HRESULT SetSameFormat(IMediaStream* other, DWORD flags) = 0;
    // A sample of the stream's own (a surface of the stream's format; an audio data block of 100 ms).
    virtual HRESULT AllocateSample(DWORD flags, IStreamSample** sample) = 0;
    virtual HRESULT CreateSharedSample(IStreamSample* existing, DWORD flags, IStreamSample** sample) = 0;
    // Write mode: no more samples come.
    virtual HRESULT SendEndOfStream(DWORD flags) = 0;

  protected:
    ~IMediaStream() = default;
};

struct IStreamSample : IUnknown {
    virtual HRESULT GetMediaStream(IMediaStream** stream) = 0;
    // The times of the data the last update brought; `current` is the multimedia stream's time.
    virtual HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) = 0;
    virtual HRESULT SetSampleTimes(const STREAM_TIME* start, const STREAM_TIME* end) = 0;
    // `event` (may be null) is set when an update completes; APCs are not supported (E_NOTIMPL).
    virtual HRESULT Update(DWORD flags, HANDLE event, void* apc, DWORD_PTR context) = 0;
    virtual HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) = 0;

  protected:
    ~IStreamSample() = default;
};

struct IDirectDrawStreamSample : IStreamSample {
    // The surface with a reference, and the rectangle the frames go into.
    virtual HRESULT GetSurface(ddraw::IDirectDrawSurface** surface, RECT* rect) = 0;
    virtual HRESULT SetRect(const RECT* rect) = 0;

  protected:
    ~IDirectDrawStreamSample() = default;
};

struct IDirectDrawMediaStream : IMediaStream {
    // The surface format samples get (size of the stream, the pixel format set or 32-bit RGB);
    // MS_E_NOSTREAM before the stream has a size. The palette is never given (null).
    virtual HRESULT GetFormat(ddraw::DDSURFACEDESC* current, IUnknown** palette,
                              ddraw::DDSURFACEDESC* desired, DWORD* flags) = 0;
    // 16 (5-6-5 or 5-5-5 by the green mask), 24 or 32-bit RGB; a size given replaces the stream's (the
    // frames are stretched to it).
    virtual HRESULT SetFormat(const ddraw::DDSURFACEDESC* format, IUnknown* palette) = 0;
    virtual HRESULT GetDirectDraw(ddraw::IDirectDraw** directDraw) = 0;
    virtual HRESULT SetDirectDraw(ddraw::IDirectDraw* directDraw) = 0;
    // surface null: a system-memory surface of the stream's format is made for the sample.
    virtual HRESULT CreateSample(ddraw::IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                                 IDirectDrawStreamSample** sample) = 0;
    // 0 when the stream does not tell; MS_E_NOSTREAM before the file is open.
    virtual HRESULT GetTimePerFrame(STREAM_TIME* frameTime) = 0;

  protected:
    ~IDirectDrawMediaStream() = default;
};

struct IMemoryData : IUnknown {
    // A block of the caller's (data non-null, kept by the caller) or of the object's own (data null).
    virtual HRESULT SetBuffer(DWORD size, BYTE* data, DWORD flags) = 0;
    virtual HRESULT GetInfo(DWORD* length, BYTE** data, DWORD* actual) = 0;
    virtual HRESULT SetActual(DWORD actual) = 0;

  protected:
    ~IMemoryData() = default;
};

struct IAudioData : IMemoryData {
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;

  protected:
    ~IAudioData() = default;
};

struct IAudioStreamSample : IStreamSample {
    virtual HRESULT GetAudioData(IAudioData** data) = 0;

  protected:
    ~IAudioStreamSample() = default;
};

struct IAudioMediaStream : IMediaStream {
    // The format set, else the connection's; MS_E_NOSTREAM when neither exists.
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    // 8 or 16-bit PCM; reading, the file's sound is converted to it; writing, once connected, only the
    // connection's format (MS_E_INCOMPATIBLE otherwise).
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT CreateSample(IAudioData* data, DWORD flags, IAudioStreamSample** sample) = 0;

  protected:
    ~IAudioMediaStream() = default;
};

struct IMultiMediaStream : IUnknown {
    virtual HRESULT GetInformation(DWORD* flags, STREAM_TYPE* type) = 0;
    virtual HRESULT GetMediaStream(const MSPID& purpose, IMediaStream** stream) = 0;
    virtual HRESULT EnumMediaStreams(LONG index, IMediaStream** stream) = 0;
    virtual HRESULT GetState(STREAM_STATE* state) = 0;
    virtual HRESULT SetState(STREAM_STATE state) = 0;
    virtual HRESULT GetTime(STREAM_TIME* time) = 0;
    virtual HRESULT GetDuration(STREAM_TIME* duration) = 0;
    virtual HRESULT Seek(STREAM_TIME time) = 0;
    virtual HRESULT GetEndOfStreamEventHandle(HANDLE* event) = 0;

  protected:
    ~IMultiMediaStream() = default;
};

struct IAMMultiMediaStream : IMultiMediaStream {
    virtual HRESULT Initialize(STREAM_TYPE type, DWORD flags, IGraphBuilder* graph) = 0;
    virtual HRESULT GetFilterGraph(IGraphBuilder** graph) = 0;
    virtual HRESULT GetFilter(IUnknown** filter) = 0;
    // streamObject null: a stream of this object's own (for video it may be the IDirectDraw the samples'
    // surfaces come from). MSPID_PrimaryAudio with AMMSF_ADDDEFAULTRENDERER is played by the default
    // renderer; without it, and for MSPID_PrimaryVideo, the stream's samples get the data. Read mode.
    virtual HRESULT AddMediaStream(IUnknown* streamObject, const MSPID* purpose, DWORD flags,
                                   IMediaStream** stream) = 0;
    virtual HRESULT OpenFile(LPCWSTR file, DWORD flags) = 0;
    virtual HRESULT OpenMoniker(IUnknown* context, IUnknown* moniker, DWORD flags) = 0;
    virtual HRESULT Render(DWORD flags) = 0;

  protected:
    ~IAMMultiMediaStream() = default;
};

}  // namespace platform::dshow
