// The stream and sample interfaces of multimedia streaming: a video stream that decodes into
// DirectDraw surfaces, an audio stream that fills memory blocks, their samples, and the memory block
// object (CLSID_AMAudioData). The multimedia stream's filter (CLSID_MediaStreamFilter) is the sink
// that graph building connects these streams to.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/multimedia_stream.h"

namespace platform::dshow {

using ddraw::DDSURFACEDESC;
using ddraw::IDirectDraw;
using ddraw::IDirectDrawSurface;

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

// Update flags and completion-status flags.
constexpr DWORD SSUPDATE_ASYNC = 0x1, SSUPDATE_CONTINUOUS = 0x2;
constexpr DWORD COMPSTAT_NOUPDATEOK = 0x1, COMPSTAT_WAIT = 0x2, COMPSTAT_ABORT = 0x4;
constexpr HRESULT MS_S_NOUPDATE = 0x00040004;
constexpr HRESULT MS_E_NOTRUNNING = static_cast<HRESULT>(0x80040412);
constexpr HRESULT MS_E_BUSY = static_cast<HRESULT>(0x80040405);
constexpr HRESULT MS_E_NOTINIT = static_cast<HRESULT>(0x80040410);
constexpr DWORD DDSFF_PROGRESSIVERENDER = 0x1;

struct IStreamSample : IUnknown {
    virtual HRESULT GetMediaStream(IMediaStream** stream) = 0;
    virtual HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) = 0;
    virtual HRESULT SetSampleTimes(const STREAM_TIME* start, const STREAM_TIME* end) = 0;
    // Sync (flags 0): waits for the next frame or block. SSUPDATE_ASYNC: MS_S_PENDING at once; the
    // sample completes in CompletionStatus. Event and APC are not served (must be null).
    virtual HRESULT Update(DWORD flags, HANDLE event, void* apc, DWORD_PTR apcData) = 0;
    // COMPSTAT_WAIT waits up to `milliseconds` (INFINITE: no limit) for a pending update.
    virtual HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) = 0;

  protected:
    ~IStreamSample() = default;
};

struct IDirectDrawStreamSample : IStreamSample {
    virtual HRESULT GetSurface(IDirectDrawSurface** surface, RECT* clip) = 0;
    virtual HRESULT SetRect(const RECT* rect) = 0;

  protected:
    ~IDirectDrawStreamSample() = default;
};

struct IDirectDrawMediaStream : IMediaStream {
    // current: the stream's own picture (size, 32-bit RGB) once the file is open; desired: as current.
    virtual HRESULT GetFormat(DDSURFACEDESC* current, void** palette, DDSURFACEDESC* desired,
                              DWORD* flags) = 0;
    // Size (DDSD_WIDTH/HEIGHT) and an RGB pixel format of 24 or 32 bits (DDSD_PIXELFORMAT).
    virtual HRESULT SetFormat(const DDSURFACEDESC* format, void* palette) = 0;
    virtual HRESULT GetDirectDraw(IDirectDraw** draw) = 0;
    virtual HRESULT SetDirectDraw(IDirectDraw* draw) = 0;
    // surface null: the sample makes a system-memory surface in the stream's format.
    virtual HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                                 IDirectDrawStreamSample** sample) = 0;
    // 0 when the stream does not say.
    virtual HRESULT GetTimePerFrame(STREAM_TIME* frameTime) = 0;

  protected:
    ~IDirectDrawMediaStream() = default;
};

struct IMemoryData : IUnknown {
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
    // The file's PCM format once open; the format set with SetFormat before that.
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    // PCM, 8 or 16 bits: what the samples are filled with (converted from the file's).
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT CreateSample(IAudioData* data, DWORD flags, IAudioStreamSample** sample) = 0;

  protected:
    ~IAudioMediaStream() = default;
};

HRESULT CreateAudioData(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

}  // namespace platform::dshow
