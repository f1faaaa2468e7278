// Multimedia streams (CLSID_AMMultiMediaStream) in read mode over a filter graph: a primary audio
// stream played by the default audio renderer, the file opened with RenderFile (filters the caller put
// in the graph first are used), state, time, duration and seeking.
#pragma once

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
constexpr HRESULT MS_S_ENDOFSTREAM = 0x00040003;
constexpr HRESULT MS_E_PURPOSEID = static_cast<HRESULT>(0x80040402);
constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x80040403);

struct IMultiMediaStream;

struct IMediaStream : IUnknown {
    virtual HRESULT GetMultiMediaStream(IMultiMediaStream** stream) = 0;
    virtual HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) = 0;
    virtual HRESULT SetSameFormat(IMediaStream* other, DWORD flags) = 0;
    virtual HRESULT AllocateSample(DWORD flags, IUnknown** sample) = 0;
    virtual HRESULT CreateSharedSample(IUnknown* existing, DWORD flags, IUnknown** sample) = 0;
    virtual HRESULT SendEndOfStream(DWORD flags) = 0;

  protected:
    ~IMediaStream() = default;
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
    // streamObject null: a stream of this object's own. Only MSPID_PrimaryAudio with
    // AMMSF_ADDDEFAULTRENDERER is served (played by the default renderer); other streams give E_NOTIMPL.
    virtual HRESULT AddMediaStream(IUnknown* streamObject, const MSPID* purpose, DWORD flags,
                                   IMediaStream** stream) = 0;
    virtual HRESULT OpenFile(LPCWSTR file, DWORD flags) = 0;
    virtual HRESULT OpenMoniker(IUnknown* context, IUnknown* moniker, DWORD flags) = 0;
    virtual HRESULT Render(DWORD flags) = 0;

  protected:
    ~IAMMultiMediaStream() = default;
};

}  // namespace platform::dshow
